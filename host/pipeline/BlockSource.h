#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "BlockGrid.h"
#include "BlockRing.h"
#include "GateAnalysis.h"
#include "NonFiniteSamples.h"
#include "SoundFileReader.h"
#include "ZeroedSamples.h"

namespace sfxhost::pipeline {

// The first stage of processing: the input file's frames, block by block of
// the grid, in the input ring's planar channels, and silence after them for
// the rest of the grid (the samples an effect still holds when the input
// ends). The analysis sees the file's frames as they come.
//
// Samples that are not finite are replaced by 0 as they are read (see
// NonFiniteSamples), before the effect and the analysis see them; with
// refuseNonFinite the first is an error.
//
// The input ends where the reader's frames end: at the length its header
// gives, or, for a stream or a damaged file, wherever reading finds the end;
// inputFrames() tells it from then on.
//
// Threads: the reading stage's. It touches only the reader, its blocks of the
// ring and the analysis's input side; inputFrames() and blocks() may be read
// on any thread.
class BlockSource {
  public:
    // tail: the frames of silence that follow the input.
    BlockSource(audiofile::SoundFileReader& reader, const BlockGrid& grid, int64_t tail, BlockRing& ring,
                analysis::GateAnalysis& analysis, bool refuseNonFinite = false);

    // Fills block `block` of the grid into its place in the ring; blocks come
    // in order. Throws HostError on a read error.
    void fill(int64_t block);

    // The input's frames once its end has been read, else -1.
    int64_t inputFrames() const { return inputFrames_.load(std::memory_order_acquire); }
    // The blocks of the input and its tail once the input's end has been
    // read, else -1.
    int64_t blocks() const;
    // What was replaced; read once the stage has ended.
    const NonFiniteSamples& nonFinite() const { return nonFinite_; }
    // Where a block's frames are read before they are moved into the ring
    // (the largest block's, interleaved), or null for mono, which is read
    // straight into it. Free between fill() and the next: a sink whose stage
    // runs in turn with this one may write its frames there.
    float* interleavedFrames() { return interleaved_.data(); }

  private:
    audiofile::SoundFileReader& reader_;
    BlockGrid grid_;
    int64_t tail_;
    BlockRing& ring_;
    analysis::GateAnalysis& analysis_;
    ZeroedSamples interleaved_; // the file's frames as read; mono is read straight into the ring
    std::vector<float*> channels_;
    std::atomic<int64_t> inputFrames_{-1};
    NonFiniteSamples nonFinite_;
};

} // namespace sfxhost::pipeline
