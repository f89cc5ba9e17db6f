#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sfxhost::autoset {

// What auto measures of a file before it chooses settings: the stretches of
// it that the trial runs go through, and per channel the levels and the zero
// crossings of its quiet parts, over windows of 20 ms. The windows' levels
// are binned as they come (LevelHistogram.h), not kept: the measurement
// takes the same memory however long the input.
struct AutoMeasurement {
    static constexpr double windowSeconds = 0.02;
    // A file up to this long is tried whole; of a longer one, stretches of
    // stretchSeconds spread evenly over it, as many as fit in this.
    static constexpr double trialSeconds = 60.0;
    static constexpr double stretchSeconds = 10.0;
    // But no more samples than this (the times shrink at high rates and for
    // many channels).
    static constexpr int64_t trialSamples = 60 * 48000 * 2;

    struct Channel {
        double floorDb = -200;         // RMS level that the quietest tenth of the windows stay under
        double loudDb = -200;          // peak level that the loudest tenth of the windows reach
        double crossingsPerSecond = 0; // zero crossings a second in the median quiet window
        std::vector<float> quiet;      // the quiet windows (RMS at most 6 dB over the floor), joined, up to 4 s
        bool silent = true;            // nothing but digital silence
        // A tenth of the windows or more are digital silence (speech with no
        // noise at all): no floor (-200) and no quiet windows.
        bool silentPauses = false;
    };

    int32_t sampleRate = 0;
    int channels = 0;
    int64_t windows = 0; // whole windows read (a shorter end is left out)
    // The stretches, each a channel after another (stretch[c][frame]).
    std::vector<std::vector<std::vector<float>>> stretches;
    std::vector<Channel> channel;
    // How alike the channels are, where there are two or more: the
    // correlation of channels 2k and 2k+1 over the windows where both are
    // loud (1 the same signal, 0 unrelated), per pair.
    std::vector<double> pairCorrelation;
};

// Reads the whole input and rewinds it; the input must be able to rewind.
// Reads interleaved frames, up to the count asked for; 0 at the end.
using FrameSource = std::function<int64_t(float* interleaved, int64_t frames)>;

// The measurement of what `read` gives: sampleRate, channels, and
// totalFrames, the length where it is known in advance (else 0).
AutoMeasurement measureForAuto(const FrameSource& read, int32_t sampleRate, int channels, int64_t totalFrames);
// The most that measureForAuto holds for an input of this rate, channels
// and totalFrames (as given to it), together with one trial run on what it
// measured: the stretches, the quiet windows, the levels binned per channel
// (LevelHistogram.h), the levels of the stretches' windows and a trial's
// output. However long the input, no more
// than about 2 x trialSamples samples and 290 KB per channel.
int64_t autoMemoryNeeded(int32_t sampleRate, int channels, int64_t totalFrames);

// The same for samples in memory (channel[c][frame]; up to trialSeconds of
// them are tried).
AutoMeasurement measureForAuto(const std::vector<std::vector<float>>& channels, int32_t sampleRate);

} // namespace sfxhost::autoset
