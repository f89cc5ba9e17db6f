#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "BlockGrid.h"
#include "BlockRing.h"
#include "BlockSource.h"
#include "GateAnalysis.h"
#include "SoundFileWriter.h"
#include "ZeroedSamples.h"

namespace sfxhost::pipeline {

// The last stage of processing: takes each block that the effect made into
// the output ring and writes the output file.
//
// The effect's output runs `latency` frames behind its input. With
// compensation the first `latency` output frames (made before any input had
// reached the output) are dropped, so output frame n is what became of input
// frame n; without, the output is written as it comes, `latency` frames
// longer than the input, so that its last samples are kept too. Either way
// the input's length is the one the source finds. For the analysis each
// output frame is paired with the input frame `latency` frames before it,
// which the input ring still holds.
//
// Threads: the writing stage's; written() may be read on any thread.
class BlockSink {
  public:
    // What the sink works with. The grid, the source, the rings and the
    // analysis (and the writer, when there is one) must outlive it.
    struct Settings {
        audiofile::SoundFileWriter* writer; // null: the output is measured, not written
        const BlockGrid& grid;
        const BlockSource& source; // tells where a stream's input ends
        const BlockRing& input;    // the effect's input, for the analysis's pairs
        const BlockRing& output;   // the effect's output, which is written
        analysis::GateAnalysis& analysis;
        int64_t latency = 0;     // how far the effect's output runs behind its input
        bool compensate = false; // drop the first `latency` output frames
        // Where the frames to write are interleaved, room for the largest
        // block's, lent for the sink's whole life (the source's, where the
        // stages run in turn); null: the sink has room of its own.
        float* interleaved = nullptr;
    };
    explicit BlockSink(const Settings& settings);

    // Writes block `block` of the grid from the output ring; blocks come in
    // order. Throws HostError when the file cannot be written.
    void take(int64_t block);

    // Output frames written so far.
    int64_t written() const { return written_.load(std::memory_order_relaxed); }

  private:
    void pair(int64_t first, int32_t frames);
    // The input's frames, or, while its end is not yet read, more than any
    // block reaches.
    int64_t inputEnd() const;

    audiofile::SoundFileWriter* writer_; // none: the output is only measured
    BlockGrid grid_;
    const BlockSource& source_;
    const BlockRing& input_;
    const BlockRing& output_;
    analysis::GateAnalysis& analysis_;
    int64_t latency_;
    int64_t skip_;
    ZeroedSamples ownRoom_; // for interleaved_, unless lent
    float* interleaved_;    // frames to write; null for mono, written straight from the ring
    std::vector<const float*> inputs_, outputs_;
    std::atomic<int64_t> written_{0};
};

} // namespace sfxhost::pipeline
