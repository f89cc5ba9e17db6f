#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "BlockGrid.h"
#include "BlockRing.h"
#include "ChannelBuffers.h"
#include "ChannelGrouping.h"
#include "EffectInstance.h"

namespace sfxhost::pipeline {

// One effect of the stage and the channels of the rings it processes.
struct EffectLane {
    loader::EffectInstance& effect;
    common::ChannelGroup channels;
};

// The middle stage of processing: the effects over each block of the input
// ring, into the same block of the output ring, in calls of callFrames frames
// (the last one shorter). Every effect gets the same calls in turn, so all
// stay in lockstep and their outputs stay aligned frame by frame. The
// effects' buffers are the rings' own. Inputs an effect has beyond its
// channels get silence; outputs beyond them are dropped.
//
// An effect that declares that it can overwrite (the can-overwrite flag)
// replaces every sample of its outputs in each call, and is handed the ring
// as it is: zeroing it first would cost a pass of its own over every block.
// Any other effect's outputs are zeroed before each call, so that a sample
// that it leaves unwritten is silent, not what the ring held before. (The
// gate leaves its outputs unwritten only when it could not build its
// channels, and then in every call: the ring's first contents, silence,
// stay.)
//
// Threads: the processing stage's, the one that drives the effects.
class EffectStage {
  public:
    EffectStage(const std::vector<EffectLane>& lanes, const BlockGrid& grid, int32_t callFrames, BlockRing& input,
                BlockRing& output);

    void process(int64_t block);

  private:
    // What one effect is handed: its ring channels, silence and spare
    // outputs for the rest of its pins.
    struct Lane {
        Lane(const EffectLane& lane, int32_t callFrames);
        loader::EffectInstance& effect;
        common::ChannelGroup channels;
        ChannelBuffers silentInputs, spareOutputs;
        std::vector<float*> inputs, outputs;
        bool replacesOutputs; // writes every output sample; not zeroed first
    };

    std::vector<std::unique_ptr<Lane>> lanes_;
    BlockGrid grid_;
    int32_t callFrames_;
    BlockRing& input_;
    BlockRing& output_;
};

} // namespace sfxhost::pipeline
