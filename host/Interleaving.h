#pragma once

#include <cstdint>

// Between the interleaved frames of a sound file and the planar channels of
// an effect: frames frames of `channels` samples each. The one copy that the
// two layouts need each way.
void deinterleave(const float* interleaved, float* const* planar, int channels, int32_t frames);
void interleave(const float* const* planar, float* interleaved, int channels, int32_t frames);
