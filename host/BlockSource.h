#pragma once

#include <cstdint>
#include <vector>

#include "BlockPlan.h"
#include "BlockRing.h"
#include "GateAnalysis.h"
#include "SoundFileReader.h"

// The first stage of processing: the input file's frames, block by block of
// the plan, in the input ring's planar channels, and silence after them for
// the rest of the plan (the samples an effect still holds when the input
// ends). The analysis sees the file's frames as they come.
//
// Threads: the reading stage's. It touches only the reader, its blocks of the
// ring and the analysis's input side.
class BlockSource {
public:
    BlockSource(SoundFileReader& reader, const BlockPlan& plan, BlockRing& ring, GateAnalysis& analysis);

    // Fills block `block` of the plan into its place in the ring; blocks come
    // in order. Throws HostError on a read error.
    void fill(int64_t block);

private:
    SoundFileReader& reader_;
    BlockPlan plan_;
    BlockRing& ring_;
    GateAnalysis& analysis_;
    std::vector<float> interleaved_; // the file's frames as read; mono is read straight into the ring
    std::vector<float*> channels_;
};
