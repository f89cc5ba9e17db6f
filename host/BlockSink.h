#pragma once

#include <cstdint>
#include <vector>

#include "ChannelBuffers.h"
#include "GateAnalysis.h"
#include "SoundFileWriter.h"

// The last stage of processing: takes each block that the effect made, with
// the input block it came from, and writes the output file.
//
// The effect's output runs `latency` frames behind its input. With
// compensation the first `latency` output frames (made before any input had
// reached the output) are dropped, so output frame n is what became of input
// frame n; without, the output is written as it comes. Either way exactly
// `frames` frames are written, the input's length. Input and output frames are
// paired by the latency for the analysis.
//
// Like BlockSource it shares only the blocks with the other stages, so that it
// can move to a writing thread of its own.
class BlockSink {
public:
    BlockSink(SoundFileWriter& writer, GateAnalysis& analysis, int channels, int32_t blockSize, int64_t frames,
              int64_t latency, bool compensate);

    // One block: frameCount frames of input and of the effect's output.
    // Throws HostError when the file cannot be written.
    void take(const ChannelBuffers& input, const ChannelBuffers& output, int32_t frameCount);

    // Output frames written so far.
    int64_t written() const { return written_; }
    bool complete() const { return written_ == frames_; }

private:
    SoundFileWriter& writer_;
    GateAnalysis& analysis_;
    int channels_;
    int64_t frames_;
    int64_t latency_;
    int64_t skip_;
    int64_t received_ = 0; // frames of effect output taken so far
    int64_t written_ = 0;
    std::vector<float> history_;     // the last latency + 1 input frames, interleaved, for pairing
    std::vector<float> interleaved_; // a block of output frames to write
    std::vector<float> produced_;    // one output frame
};
