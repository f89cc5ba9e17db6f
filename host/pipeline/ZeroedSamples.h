#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace sfxhost::pipeline {

// Samples that start as 0.0f, allocated once. They come from calloc, which
// takes a large block straight from the system, whose fresh pages are zero
// already: no pass of its own clears them, and a page is first touched where
// the samples are first written, not all at once before. (An all-zero float
// is 0.0f.)
class ZeroedSamples {
  public:
    ZeroedSamples() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ZeroedSamples(size_t count);

    float* data() const { return samples_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    struct Release {
        void operator()(float* samples) const { std::free(samples); }
    };
    std::unique_ptr<float[], Release> samples_;
    size_t size_ = 0;
};

} // namespace sfxhost::pipeline
