#pragma once

#include <cstdint>
#include <limits>

// The one conversion from floating point to int32 in the gate: truncates
// toward zero, saturates at the int32 limits, and gives 0 for NaN, so that no
// value a host sends (a sample rate, a parameter) makes the conversion undefined.
// A float argument widens to double exactly.
constexpr int32_t truncateToInt32(double value) noexcept
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
