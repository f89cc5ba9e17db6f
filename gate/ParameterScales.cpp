#include "ParameterScales.h"

#include <cmath>

#include "ParameterTable.h"

namespace {

// The top of the linear scales; their bottom is 1.
double linearTop(int32_t index) { return index == GateParameter::releaseTime ? 5000.0 : 100.0; }

bool isLinear(int32_t index)
{
    return index >= GateParameter::releaseTime && index <= GateParameter::attackSensitivity;
}

} // namespace

double roundHalfAwayFromZero(double x) { return x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

double naturalFromNormalized(int32_t index, float normalized)
{
    const double v = normalized;
    // One normalized step of 1/132 is one decibel: 0 is -144 dB, 1 is -12 dB.
    if (index == GateParameter::threshold) return std::pow(10.0, (v * 132.0 - 144.0) * 0.05);
    if (isLinear(index)) return roundHalfAwayFromZero(1.0 + (linearTop(index) - 1.0) * v);
    return 0.0;
}

double normalizedFromNatural(int32_t index, float natural)
{
    const double x = natural;
    double y;
    // A multiplication by the double nearest 1/132, not a division by 132:
    // the two differ in the last bit for some levels.
    if (index == GateParameter::threshold)
        y = (20.0 * std::log10(x) + 144.0) * 0.007575757575757576;
    else if (isLinear(index))
        y = (x - 1.0) / (linearTop(index) - 1.0);
    else
        return 0.0;

    if (y < 0.0) return 0.0;
    if (y > 1.0) return 1.0;
    return y;
}

double displayValue(int32_t index, float natural)
{
    if (index == GateParameter::threshold) return 20.0 * std::log10(static_cast<double>(natural));
    if (isLinear(index)) return natural;
    return 0.0;
}
