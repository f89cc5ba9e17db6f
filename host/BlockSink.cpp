/*
 * Takes each block apart frame by frame: the input goes to the level meter, an output frame is
 * paired with the input it came from, and the frames to keep are packed for one write per block. A
 * short ring of past input frames makes the pairing possible across block borders. Frames are
 * numbered by a running count, so blocks must come in order.
 */
#include "BlockSink.h"

#include <algorithm>

BlockSink::BlockSink(SoundFileWriter& writer, GateAnalysis& analysis, int channels, int32_t blockSize,
                     int64_t frames, int64_t latency, bool compensate)
    : writer_(writer),
      analysis_(analysis),
      channels_(channels),
      frames_(frames),
      latency_(latency),
      skip_(compensate ? latency : 0),
      history_(static_cast<size_t>(latency + 1) * static_cast<size_t>(channels)),
      interleaved_(static_cast<size_t>(blockSize) * static_cast<size_t>(channels)),
      produced_(static_cast<size_t>(channels))
{
}

void BlockSink::take(const ChannelBuffers& input, const ChannelBuffers& output, int32_t frameCount)
{
    const auto historyFrames = static_cast<int64_t>(history_.size()) / channels_;
    int32_t pending = 0;
    float* produced = produced_.data();
    for (int32_t f = 0; f < frameCount; ++f) {
        const int64_t frame = received_ + f;
        // The ring has latency + 1 slots, so the oldest input still needed survives the newest:
        // with latency 2, frame 5 goes to slot 2 while frame 3 is read from slot 0.
        float* arrived = &history_[static_cast<size_t>((frame % historyFrames) * channels_)];
        for (int c = 0; c < channels_; ++c) {
            arrived[c] = input.channel(c)[f];
            produced[c] = output.channel(c)[f];
        }
        analysis_.addInput(frame, arrived);

        const int64_t source = frame - latency_;
        if (source >= 0) analysis_.addPair(source, &history_[static_cast<size_t>((source % historyFrames) * channels_)],
                                           produced);

        const int64_t target = frame - skip_;
        if (target >= 0 && target < frames_) {
            analysis_.addOutput(target, produced);
            std::copy_n(produced, channels_, &interleaved_[static_cast<size_t>(pending * channels_)]);
            ++pending;
        }
    }
    received_ += frameCount;
    if (pending > 0) writer_.write(interleaved_.data(), pending);
    written_ += pending;
}
