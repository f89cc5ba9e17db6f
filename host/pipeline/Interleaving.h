#pragma once

#include <cstdint>

#include "SampleLevels.h"

namespace sfxhost::pipeline {

// Between the interleaved frames of a sound file and the planar channels of
// an effect: frames offset to offset + frames - 1, of `channels` samples
// each. The one copy that the two layouts need each way; each also answers
// the levels of the samples it moved, so that measuring them costs no pass
// of its own.
analysis::SampleLevels deinterleave(const float* interleaved, float* const* planar, int32_t offset, int channels,
                                    int32_t frames);
analysis::SampleLevels interleave(const float* const* planar, float* interleaved, int32_t offset, int channels,
                                  int32_t frames);

} // namespace sfxhost::pipeline
