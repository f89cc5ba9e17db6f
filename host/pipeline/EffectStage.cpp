#include "EffectStage.h"

#include <algorithm>

namespace sfxhost::pipeline {

EffectStage::EffectStage(loader::EffectInstance& effect, const BlockGrid& grid, int32_t callFrames, BlockRing& input,
                         BlockRing& output)
    : effect_(effect), grid_(grid), callFrames_(callFrames), input_(input), output_(output),
      silentInputs_(std::max(0, effect.descriptor().inputCount - input.channels()), callFrames),
      spareOutputs_(std::max(0, effect.descriptor().outputCount - output.channels()), callFrames),
      inputs_(static_cast<size_t>(effect.descriptor().inputCount)),
      outputs_(static_cast<size_t>(effect.descriptor().outputCount))
{
    for (int c = 0; c < silentInputs_.channels(); ++c)
        inputs_[static_cast<size_t>(input.channels() + c)] = silentInputs_.channel(c);
    for (int c = 0; c < spareOutputs_.channels(); ++c)
        outputs_[static_cast<size_t>(output.channels() + c)] = spareOutputs_.channel(c);
}

void EffectStage::process(int64_t block)
{
    const int64_t first = grid_.firstFrame(block);
    const int32_t frames = grid_.framesIn(block);
    for (int32_t done = 0; done < frames; done += callFrames_) {
        const int32_t call = std::min(callFrames_, frames - done);
        for (int c = 0; c < input_.channels(); ++c) inputs_[static_cast<size_t>(c)] = input_.at(c, first + done);
        for (int c = 0; c < output_.channels(); ++c) {
            outputs_[static_cast<size_t>(c)] = output_.at(c, first + done);
            std::fill_n(outputs_[static_cast<size_t>(c)], call, 0.0f);
        }
        // Silence again: nothing keeps an effect from writing to its inputs.
        silentInputs_.clear(call);
        effect_.processOverwrite(inputs_.data(), outputs_.data(), call);
    }
}

} // namespace sfxhost::pipeline
