#pragma once

#include <bit>
#include <cstdint>

// Copies count samples from source to destination (which do not overlap),
// each finite one as it is, bit for bit (-0.0 and denormals included), and
// +Inf, -Inf and every NaN as 0.0. Branch-free over the bit patterns, so that
// the compiler can take several samples at a time; allocates nothing.
void copyFinite(const float* source, float* destination, uint32_t count) noexcept;

// One sample as copyFinite copies it: itself when finite, else 0.0.
inline float finiteSample(float sample) noexcept
{
    constexpr uint32_t exponent = 0x7F800000u; // all ones: an infinity or a NaN
    const auto bits = std::bit_cast<uint32_t>(sample);
    return std::bit_cast<float>((bits & exponent) != exponent ? bits : 0u);
}

// The same, setting magnitude to the pattern of the result's magnitude.
inline float finiteSample(float sample, int32_t& magnitude) noexcept
{
    constexpr uint32_t exponent = 0x7F800000u;
    const uint32_t bits = std::bit_cast<uint32_t>(sample);
    const uint32_t absolute = bits & 0x7FFFFFFFu;
    const bool finite = absolute < exponent;
    magnitude = finite ? static_cast<int32_t>(absolute) : 0;
    return std::bit_cast<float>(finite ? bits : 0u);
}
