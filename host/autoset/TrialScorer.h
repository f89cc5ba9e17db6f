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
// which lie in pauses, where the onsets are) is found once; a trial's
// output is then read only there.
class TrialScorer {
  public:
    // The input is kept by reference: it must outlive the scorer.
    TrialScorer(std::span<const float> input, int32_t sampleRate, double floor, double loud);

    // The score of a trial's output on this input (at least as long);
    // pauseDepthDb stays 0.
    TrialScore score(std::span<const float> output) const;

    // The most a scorer holds for an input of this many 20 ms windows.
    static int64_t bytesFor(int64_t windows);

  private:
    struct Pause {
        size_t begin, end; // windows
    };
    const float* input_;
    int32_t sampleRate_;
    size_t window_, step_;
    double loudAbove_, onsetAbove_, noisePower_;
    std::vector<size_t> loudWindows_, onsetSteps_; // their first frames
    std::vector<Pause> pauses_;
    size_t pauseWindows_ = 0;
};

} // namespace sfxhost::autoset
