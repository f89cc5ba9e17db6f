#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "SampleLevels.h"

namespace sfxhost::analysis {

// Peak and mean square of a signal over all its channels.
struct LevelMeter {
    double peak = 0.0;
    double sumOfSquares = 0.0;
    int64_t samples = 0;

    double peakDb() const; // dBFS; -inf for silence
    double rmsDb() const;
};

// What an effect did to a file, gathered block by block while it runs: the
// levels before and after, how much of the file it silenced or attenuated,
// and, for the picture, each of a fixed number of spans of the file.
//
// An input frame and the output frame the effect made of it form a pair (the
// host aligns them by the effect's latency). The effective gain of a pair is
// output over input in the channel where the input is largest: a gate scales
// its linked channels alike. A pair is silenced when that output is 0.0 while
// the input is not, and attenuated when the gain lies below attenuatedBelow.
//
// Frames outside 0 to frames - 1 are ignored. For a stream, whose length is
// found only at its end, the spans start one frame long and double in length
// whenever the stream outgrows them; finish() then gives the length.
//
// Threads: addInput may run on
// one thread while addOutput and addPairs run on another, as they touch
// disjoint state; the results are read once both are done.
class GateAnalysis {
  public:
    static constexpr double attenuatedBelow = 0.999; // about -0.01 dB

    // One span of the file, for the picture: the range of the input and
    // output waveforms, and the sums behind its effective gain.
    struct Span {
        float inputMin = 0.0f, inputMax = 0.0f;
        float outputMin = 0.0f, outputMax = 0.0f;
        double pairedInputEnergy = 0.0, pairedOutputEnergy = 0.0;
        int64_t pairs = 0, silenced = 0;
    };

    // With spans 0 no picture is wanted: only the totals are kept. Frames
    // -1: a stream of unknown length.
    GateAnalysis(int channels, int64_t frames, int spans);
    // The number of frames, once all are in: the stream's length, or fewer
    // than promised when the input ended early.
    void finish(int64_t frames);

    // Input frames first to first + count - 1, and the frames of the output
    // file with those numbers, measured run by run by the pass that moves
    // them anyway: measure(offset, length) answers the SampleLevels of the
    // samples of frames first + offset to first + offset + length - 1. It is
    // called once for each frame of the range that lies in the file, in
    // order, and for no other.
    template <typename Measure> void addInput(int64_t first, int32_t count, Measure measure)
    {
        forEachRun(first, count, inputSide, [&](int span, int32_t offset, int32_t length) {
            addLevels(input_, inputSpans_, span, length, measure(offset, length));
        });
    }
    template <typename Measure> void addOutput(int64_t first, int32_t count, Measure measure)
    {
        forEachRun(first, count, outputSide, [&](int span, int32_t offset, int32_t length) {
            addLevels(output_, outputSpans_, span, length, measure(offset, length));
        });
    }
    // The pairs of input frames first to first + count - 1: channel c of the
    // input frames is input[c][0] to input[c][count - 1], and output[c] holds
    // the frames the effect made of them.
    void addPairs(int64_t first, const float* const* input, const float* const* output, int32_t count);

    // With spans kept, the range of each channel's input and output in each
    // span, for files of up to maxTracedChannels channels (0 otherwise).
    static constexpr int maxTracedChannels = 8;
    int tracedChannels() const { return traced_; }
    struct Range {
        float min = 0.0f, max = 0.0f;
    };
    Range inputRange(int channel, size_t span) const
    {
        return channelInput_[span * static_cast<size_t>(traced_) + static_cast<size_t>(channel)];
    }
    Range outputRange(int channel, size_t span) const
    {
        return channelOutput_[span * static_cast<size_t>(traced_) + static_cast<size_t>(channel)];
    }

    const LevelMeter& input() const { return input_; }
    const LevelMeter& output() const { return output_; }
    double silencedShare() const; // of all frames, 0 to 1
    double attenuatedShare() const;
    int64_t frames() const { return frames_; }
    std::vector<Span> spans() const;

  private:
    // One span's share of the input or of the output.
    struct Levels {
        float min = 0.0f, max = 0.0f;
    };
    // One span's share of the pairs.
    struct Pairs {
        double inputEnergy = 0.0, outputEnergy = 0.0;
        int64_t pairs = 0, silenced = 0;
    };

    // The input's spans, and the output's and the pairs' (each side on its
    // own thread, with spans of its own length while a stream grows).
    enum Side { inputSide, outputSide };

    // Calls visit(span, offset, length) for each run of the frames first to
    // first + count - 1 that lies in the file and in one span, offset counted
    // from first; span is -1 when no spans are kept.
    template <typename Visit> void forEachRun(int64_t first, int32_t count, Side side, Visit visit)
    {
        const int64_t end = growing_ ? first + count : std::min(first + count, frames_);
        for (int64_t frame = std::max<int64_t>(first, 0); frame < end;) {
            int span = -1;
            int64_t runEnd = end;
            if (spanCount_ > 0 && growing_) {
                int64_t& length = spanFrames_[side];
                while (frame / length >= spanCount_)
                    coarsen(side);
                span = static_cast<int>(frame / length);
                runEnd = std::min(end, (span + 1) * length);
            } else if (spanCount_ > 0) {
                // Frame f lies in span f * spans / frames; span s starts at
                // the first frame with f * spans >= s * frames.
                span = static_cast<int>(frame * spanCount_ / frames_);
                runEnd = std::min(end, ((span + 1) * frames_ + spanCount_ - 1) / spanCount_);
            }
            visit(span, static_cast<int32_t>(frame - first), static_cast<int32_t>(runEnd - frame));
            frame = runEnd;
        }
    }
    void addLevels(LevelMeter& meter, std::vector<Levels>& spans, int span, int32_t frames, const SampleLevels& levels);
    // Doubles the length of a side's spans, each pair merged into one.
    void coarsen(Side side);

    int channels_;
    int64_t frames_;
    bool growing_;
    int64_t spanFrames_[2] = {1, 1}; // while growing: the frames of a span, each side
    int spanCount_;
    LevelMeter input_, output_;
    int64_t silenced_ = 0, attenuated_ = 0;
    std::vector<Levels> inputSpans_, outputSpans_;
    std::vector<Pairs> pairSpans_;
    int traced_ = 0;
    std::vector<Range> channelInput_, channelOutput_; // span by span, channel by channel
};

} // namespace sfxhost::analysis
