/*
 * Runs the effect over one block of the plan in calls of at most callFrames_ frames, working
 * directly in the two rings. An effect may have more inputs or outputs than there are channels;
 * the surplus pointers lead to silent inputs and to spare outputs that this stage never reads.
 */
#include "EffectStage.h"

#include <algorithm>

EffectStage::EffectStage(EffectInstance& effect, const BlockPlan& plan, int32_t callFrames, BlockRing& input,
                         BlockRing& output)
    : effect_(effect),
      plan_(plan),
      callFrames_(callFrames),
      input_(input),
      output_(output),
      silentInputs_(std::max(0, effect.descriptor().inputCount - input.channels()), callFrames),
      spareOutputs_(std::max(0, effect.descriptor().outputCount - output.channels()), callFrames),
      inputs_(static_cast<size_t>(effect.descriptor().inputCount)),
      outputs_(static_cast<size_t>(effect.descriptor().outputCount))
{
    // Set once, since these buffers stay where they are; the ring pointers move with each call and
    // are set in process.
    for (int c = 0; c < silentInputs_.channels(); ++c)
        inputs_[static_cast<size_t>(input.channels() + c)] = silentInputs_.channel(c);
    for (int c = 0; c < spareOutputs_.channels(); ++c)
        outputs_[static_cast<size_t>(output.channels() + c)] = spareOutputs_.channel(c);
}

void EffectStage::process(int64_t block)
{
    const int64_t first = plan_.firstFrame(block);
    const int32_t frames = plan_.framesIn(block);
    for (int32_t done = 0; done < frames; done += callFrames_) {
        // The last call may be short: 1000 frames in calls of 512 go as 512 and 488.
        const int32_t call = std::min(callFrames_, frames - done);
        for (int c = 0; c < input_.channels(); ++c) inputs_[static_cast<size_t>(c)] = input_.at(c, first + done);
        for (int c = 0; c < output_.channels(); ++c) {
            outputs_[static_cast<size_t>(c)] = output_.at(c, first + done);
            // An effect that adds to its outputs, or leaves some unwritten, must start from
            // silence.
            std::fill_n(outputs_[static_cast<size_t>(c)], call, 0.0f);
        }
        // Silence again: nothing keeps an effect from writing to its inputs.
        silentInputs_.clear(call);
        effect_.processBlock(inputs_.data(), outputs_.data(), call);
    }
}
