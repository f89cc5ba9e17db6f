#pragma once

#include <cstdint>
#include <vector>

// Peak and mean square of a signal over all its channels.
struct LevelMeter {
    double peak = 0.0;
    double sumOfSquares = 0.0;
    int64_t samples = 0;

    void add(float sample);
    double peakDb() const;  // dBFS; -inf for silence
    double rmsDb() const;
};

// What an effect did to a file, gathered frame by frame while it runs: the
// levels before and after, how much of the file it silenced or attenuated,
// and, for the picture, each of a fixed number of spans of the file.
//
// An input frame and the output frame the effect made of it form a pair (the
// host aligns them by the effect's latency). The effective gain of a pair is
// output over input in the channel where the input is largest: a gate scales
// its linked channels alike. A pair is silenced when that output is 0.0 while
// the input is not, and attenuated when the gain lies below attenuatedBelow.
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

    GateAnalysis(int channels, int64_t frames, int spans);

    // Frame number `frame` of the input, of the output file, and a pair whose
    // input is frame `frame` of the input; each frame is `channels` samples.
    // Frames outside 0 to frames - 1 are ignored.
    void addInput(int64_t frame, const float* samples);
    void addOutput(int64_t frame, const float* samples);
    void addPair(int64_t frame, const float* input, const float* output);

    const LevelMeter& input() const { return input_; }
    const LevelMeter& output() const { return output_; }
    double silencedShare() const;   // of all frames, 0 to 1
    double attenuatedShare() const;
    int64_t frames() const { return frames_; }
    const std::vector<Span>& spans() const { return spans_; }

private:
    Span& spanOf(int64_t frame);

    int channels_;
    int64_t frames_;
    LevelMeter input_, output_;
    int64_t silenced_ = 0, attenuated_ = 0;
    std::vector<Span> spans_;
};
