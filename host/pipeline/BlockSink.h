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

// The last stage of processing, in two steps: prepare() takes each block
// that the effect made into the output ring, on the effect's thread while
// the block is fresh in its cache: it measures it, pairs it with its input,
// interleaves it into its place among the blocks that wait to be written,
// and lets the writer measure what it keeps of the samples (the peaks of a
// float WAV); write() then hands those bytes to the writer, on a thread of
// its own, which does nothing else.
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
// Threads: prepare() runs on the processing stage's thread, write() on the
// writing stage's, each taking the blocks in order, a block prepared before
// it is written (the pipeline's hand-over orders the two); written() may be
// read on any thread.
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
        // The blocks that may be prepared and not yet written (the
        // pipeline's outputBlocks()). Mono is written straight from the
        // output ring, which must hold as many.
        int blocks = 1;
        // Where the frames to write are interleaved, room for the largest
        // block's, lent for the sink's whole life (the source's, where the
        // stages run in turn and one block is prepared at a time); null:
        // the sink has room of its own.
        float* interleaved = nullptr;
    };
    explicit BlockSink(const Settings& settings);

    // The blocks the output ring must hold for a sink of `blocks` blocks
    // on the way: the effect's frames are interleaved out of it at once,
    // but mono is written from it.
    static int outputRingBlocks(int channels, int blocks) { return channels > 1 ? 1 : blocks; }

    // Takes block `block` of the grid from the output ring; blocks come in
    // order. Throws what the writer's measuring throws.
    void prepare(int64_t block);
    // Writes block `block`, prepared before; blocks come in order. Throws
    // HostError when the file cannot be written.
    void write(int64_t block);

    // Output frames written so far.
    int64_t written() const { return written_.load(std::memory_order_relaxed); }

  private:
    void pair(int64_t first, int32_t frames);
    // The input's frames, or, while its end is not yet read, more than any
    // block reaches.
    int64_t inputEnd() const;

    // A block prepared: the frames to write, interleaved.
    struct Prepared {
        const float* frames = nullptr;
        int32_t count = 0;
    };

    audiofile::SoundFileWriter* writer_; // none: the output is only measured
    BlockGrid grid_;
    const BlockSource& source_;
    const BlockRing& input_;
    const BlockRing& output_;
    analysis::GateAnalysis& analysis_;
    int64_t latency_;
    int64_t skip_;
    ZeroedSamples ownRoom_; // for interleaved_, unless lent
    float* interleaved_;    // the blocks' frames to write; null for mono, written straight from the ring
    size_t blockSamples_;   // the room of a block in interleaved_
    std::vector<Prepared> prepared_;
    std::vector<const float*> inputs_, outputs_;
    std::atomic<int64_t> written_{0};
};

} // namespace sfxhost::pipeline
