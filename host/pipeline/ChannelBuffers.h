#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZeroedSamples.h"

namespace sfxhost::pipeline {

// Planar sample buffers for a number of channels, with the array of channel
// pointers that an effect's process entry takes. Allocated once, all
// silence (see ZeroedSamples); nothing reallocates them afterwards, so the
// pointers stay valid.
class ChannelBuffers {
  public:
    ChannelBuffers(int channels, int32_t capacity);
    ChannelBuffers(const ChannelBuffers&) = delete;
    ChannelBuffers& operator=(const ChannelBuffers&) = delete;

    int channels() const { return static_cast<int>(pointers_.size()); }
    int32_t capacity() const { return capacity_; }
    float** pointers() { return pointers_.data(); }
    float* channel(int index) { return pointers_[static_cast<size_t>(index)]; }
    const float* channel(int index) const { return pointers_[static_cast<size_t>(index)]; }

    // Zeros the first frames of the channels from firstChannel on.
    void clear(int32_t frames, int firstChannel = 0);

  private:
    int32_t capacity_;
    ZeroedSamples samples_;
    std::vector<float*> pointers_;
};

} // namespace sfxhost::pipeline
