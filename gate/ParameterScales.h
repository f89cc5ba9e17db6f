#pragma once

#include <cstdint>

// The scales between the host's normalized parameter values (0 to 1) and the
// natural values the gate stores and works with, in double precision. Index 0
// is the threshold (decibel law, -144 dB to -12 dB), 1 the release time (1 to
// 5000), 2 and 3 the sensitivities (1 to 100). Every other index gives 0.

// Halves go away from zero: 2.5 gives 3, -2.5 gives -3. NaN stays NaN.
double roundHalfAwayFromZero(double x);

// Not clamped: a value outside 0 to 1 continues the law.
double naturalFromNormalized(int32_t index, float normalized);

// Clamped to 0 to 1; a threshold of 0 (minus infinity decibels) gives 0.
double normalizedFromNatural(int32_t index, float natural);

// The number the value text shows: decibels for the threshold, the value itself otherwise.
double displayValue(int32_t index, float natural);
