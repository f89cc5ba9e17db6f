#pragma once

#include <cstdint>
#include <vector>

#include "BlockGrid.h"
#include "BlockRing.h"
#include "ChannelBuffers.h"
#include "EffectInstance.h"

namespace sfxhost::pipeline {

// The middle stage of processing: the effect over each block of the input
// ring, into the same block of the output ring, in calls of callFrames frames
// (the last one shorter). The effect's buffers are the rings' own. Inputs it
// has beyond the file's channels get silence; outputs beyond them are
// dropped; an output channel that it leaves unwritten is silent, not what the
// ring held before.
//
// Threads: the processing stage's, the one that drives the effect.
class EffectStage {
public:
    EffectStage(loader::EffectInstance& effect, const BlockGrid& grid, int32_t callFrames, BlockRing& input,
                BlockRing& output);

    void process(int64_t block);

private:
    loader::EffectInstance& effect_;
    BlockGrid grid_;
    int32_t callFrames_;
    BlockRing& input_;
    BlockRing& output_;
    ChannelBuffers silentInputs_, spareOutputs_;
    std::vector<float*> inputs_, outputs_;
};

} // namespace sfxhost::pipeline
