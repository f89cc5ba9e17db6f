/*
 * Runs each effect over a block of the input ring, straight into the output ring. A lane per
 * effect keeps its pin pointers: those beyond its ring channels are set once at construction,
 * while process() sets the ring ones anew for each call.
 */
#include "EffectStage.h"

#include <algorithm>

#include "EffectFlags.h"

namespace sfxhost::pipeline {

// The effect needs at least channels.count pins on either side, since process() indexes both
// arrays up to that count.
EffectStage::Lane::Lane(const EffectLane& lane, int32_t callFrames)
    : effect(lane.effect), channels(lane.channels),
      silentInputs(std::max(0, lane.effect.descriptor().inputCount - lane.channels.count), callFrames),
      spareOutputs(std::max(0, lane.effect.descriptor().outputCount - lane.channels.count), callFrames),
      inputs(static_cast<size_t>(lane.effect.descriptor().inputCount)),
      outputs(static_cast<size_t>(lane.effect.descriptor().outputCount)),
      replacesOutputs((lane.effect.descriptor().flags & EffectFlags::canOverwrite) != 0)
{
    // With 4 input pins and 2 channels, pins 2 and 3 get silence.
    for (int c = 0; c < silentInputs.channels(); ++c)
        inputs[static_cast<size_t>(channels.count + c)] = silentInputs.channel(c);
    for (int c = 0; c < spareOutputs.channels(); ++c)
        outputs[static_cast<size_t>(channels.count + c)] = spareOutputs.channel(c);
}

EffectStage::EffectStage(const std::vector<EffectLane>& lanes, const BlockGrid& grid, int32_t callFrames,
                         BlockRing& input, BlockRing& output)
    : grid_(grid), callFrames_(callFrames), input_(input), output_(output)
{
    // Held by pointer, since a lane's ChannelBuffers can be neither copied nor moved.
    for (const EffectLane& lane : lanes)
        lanes_.push_back(std::make_unique<Lane>(lane, callFrames));
}

void EffectStage::process(int64_t block)
{
    const int64_t first = grid_.firstFrame(block);
    const int32_t frames = grid_.framesIn(block);
    // 1000 frames with callFrames_ at 480 make calls of 480, 480 and 40; callFrames_ must be
    // positive for the loop to end.
    for (int32_t done = 0; done < frames; done += callFrames_) {
        const int32_t call = std::min(callFrames_, frames - done);
        for (const std::unique_ptr<Lane>& lane : lanes_) {
            for (int c = 0; c < lane->channels.count; ++c) {
                const int channel = lane->channels.first + c;
                lane->inputs[static_cast<size_t>(c)] = input_.at(channel, first + done);
                lane->outputs[static_cast<size_t>(c)] = output_.at(channel, first + done);
                if (!lane->replacesOutputs) std::fill_n(lane->outputs[static_cast<size_t>(c)], call, 0.0f);
            }
            // Silence again: nothing keeps an effect from writing to its inputs.
            lane->silentInputs.clear(call);
            lane->effect.processOverwrite(lane->inputs.data(), lane->outputs.data(), call);
        }
    }
}

} // namespace sfxhost::pipeline
