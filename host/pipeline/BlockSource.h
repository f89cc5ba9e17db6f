#pragma once

#include <cstdint>
#include <vector>

#include "BlockGrid.h"
#include "BlockRing.h"
#include "GateAnalysis.h"
#include "SoundFileReader.h"

namespace sfxhost::pipeline {

// The first stage of processing: the input file's frames, block by block of
// the grid, in the input ring's planar channels, and silence after them for
// the rest of the grid (the samples an effect still holds when the input
// ends). The analysis sees the file's frames as they come.
//
// Threads: the reading stage's. It touches only the reader, its blocks of the
// ring and the analysis's input side.
class BlockSource {
public:
    BlockSource(audiofile::SoundFileReader& reader, const BlockGrid& grid, BlockRing& ring,
                analysis::GateAnalysis& analysis);

    // Fills block `block` of the grid into its place in the ring; blocks come
    // in order. Throws HostError on a read error.
    void fill(int64_t block);

private:
    audiofile::SoundFileReader& reader_;
    BlockGrid grid_;
    BlockRing& ring_;
    analysis::GateAnalysis& analysis_;
    std::vector<float> interleaved_; // the file's frames as read; mono is read straight into the ring
    std::vector<float*> channels_;
};

} // namespace sfxhost::pipeline
