#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "GateTrial.h"

namespace sfxhost::autoset {

// Scores the trials of one input (a channel of a stretch) as scoreTrial
// does, bit for bit, but for the pause depth, which auto's choice does not
// use. What the score takes from the input alone (which windows are loud,
// which lie in pauses, where the onsets are, and the sound's energy and each
// sample's share of sound there) is found once; a trial's output is then
// read only there, and weighed by those shares.
class TrialScorer {
  public:
    // The input is kept by reference: it must outlive the scorer. The
    // shares of sound are kept for up to `weighed` frames of loud windows
    // and onsets (8 bytes each), the loud windows first; those past them
    // weigh their samples anew in each score, to the same sums.
    TrialScorer(std::span<const float> input, int32_t sampleRate, double floor, double loud,
                size_t weighed = mostWeighed);

    // The score of a trial's output on this input (at least as long);
    // pauseDepthDb stays 0.
    TrialScore score(std::span<const float> output) const;

    // The frames of a trial's output that score() reads: up to the end of
    // the last loud window, onset or pause (a trial may stop there).
    size_t framesRead() const { return framesRead_; }

    // The most a scorer holds for an input of this many 20 ms windows, but
    // for the shares of sound.
    static int64_t bytesFor(int64_t windows);

    // The frames whose shares of sound auto keeps, for all its scorers
    // together: 2 MiB, which stays in the cache from trial to trial (a
    // 1 s stereo clip's are all kept; a long file's stretches, which the
    // trials read from memory, gain little from more).
    static constexpr size_t mostWeighed = size_t{1} << 18;
    static constexpr int64_t weighedBytes = static_cast<int64_t>(mostWeighed * sizeof(double));

  private:
    struct Pause {
        size_t begin, end; // windows
    };
    // A loud window or an onset step: its first frame, the energy of the
    // input's sound there, and where its frames' shares of sound begin in
    // weights_ (none: weighed anew).
    struct Span {
        size_t first;
        double in;
        size_t weights;
    };
    static constexpr size_t unweighed = ~size_t{0};
    Span spanAt(size_t first, size_t frames, double above, size_t& budget);
    double keptEnergy(const Span& span, const float* output, size_t frames, double above) const;

    const float* input_;
    int32_t sampleRate_;
    size_t window_, step_;
    double loudAbove_, onsetAbove_, noisePower_;
    std::vector<Span> loudWindows_, onsetSteps_;
    // Per frame of a weighed span, its share of sound (0 for a sample
    // under the span's size).
    std::vector<double> weights_;
    std::vector<Pause> pauses_;
    size_t pauseWindows_ = 0;
    size_t framesRead_ = 0;
};

} // namespace sfxhost::autoset
