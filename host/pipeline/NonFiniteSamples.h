#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::pipeline {

// Samples of the input that are not finite (+Inf, -Inf, NaN): counted, the
// first one's place kept, and each replaced by 0 before an effect or a
// measurement sees it, so that one such sample neither holds a gate open
// for the rest of a file nor spoils its levels. A float or double file can
// hold them; decoded integer samples never are.
//
// The replacing pass costs a compare per sample over blocks that hold
// none; only a block that holds one is gone through again. (The reading
// stage calls it only for runs whose levels show such a sample.)
class NonFiniteSamples {
  public:
    // With refuse, the first such sample is an error instead.
    explicit NonFiniteSamples(bool refuse = false) : refuse_(refuse) {}

    // Replaces those of count interleaved samples of `channels` channels,
    // the first of them at frame firstFrame. Throws HostError (failed),
    // naming inputPath, at the first one when refusing.
    void replace(float* interleaved, int64_t count, int channels, int64_t firstFrame, const std::string& inputPath);

    int64_t count() const { return positive_ + negative_ + nan_; }
    // The counts and the first one's place, as the summary's warning gives
    // them ("3 samples are not finite (1 +Inf, 1 -Inf, 1 NaN), the first
    // at frame 1000, channel 0: given to the effect as 0"), or "" for none.
    std::string describe() const;

  private:
    void replaceFound(float* interleaved, int64_t count, int channels, int64_t firstFrame,
                      const std::string& inputPath);

    bool refuse_;
    int64_t positive_ = 0, negative_ = 0, nan_ = 0;
    int64_t firstFrame_ = -1;
    int firstChannel_ = -1;
};

} // namespace sfxhost::pipeline
