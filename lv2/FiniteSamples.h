#pragma once

#include <cstdint>

// Copies count samples from source to destination (which do not overlap),
// each finite one as it is, bit for bit (-0.0 and denormals included), and
// +Inf, -Inf and every NaN as 0.0. Branch-free over the bit patterns, so that
// the compiler can take several samples at a time; allocates nothing.
void copyFinite(const float* source, float* destination, uint32_t count) noexcept;
