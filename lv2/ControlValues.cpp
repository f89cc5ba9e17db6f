#include "ControlValues.h"

#include <bit>
#include <cmath>

#include "ParameterScales.h"
#include "ParameterTable.h"
#include "TNoiseGateProgram.h"

namespace {

constexpr float lowestDecibels = -144.0f;
constexpr float highestDecibels = -12.0f;
constexpr uint32_t bitsOfOne = 0x3F800000; // the normalized values 0 to 1 are the patterns 0 to this

float thresholdAt(uint32_t normalizedBits)
{
    return static_cast<float>(naturalFromNormalized(GateParameter::threshold, std::bit_cast<float>(normalizedBits)));
}

double decibelsAt(uint32_t normalizedBits)
{
    return displayValue(GateParameter::threshold, thresholdAt(normalizedBits));
}

} // namespace

float defaultThresholdDecibels()
{
    return static_cast<float>(displayValue(GateParameter::threshold, TNoiseGateProgram().threshold));
}

float thresholdFromDecibels(float decibels)
{
    if (std::isnan(decibels) || decibels == defaultThresholdDecibels()) return TNoiseGateProgram().threshold;
    const double wanted = std::fmin(std::fmax(decibels, lowestDecibels), highestDecibels);

    // Bisection over the float patterns of the normalized values 0 to 1, which
    // run in the order of the values: the first whose level exceeds wanted,
    // and the one before it. Near 0 whole runs of patterns give the same
    // threshold, so stepping from the law's inverse could take millions of steps.
    uint32_t low = 0, high = bitsOfOne + 1;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (decibelsAt(middle) > wanted)
            high = middle;
        else
            low = middle + 1;
    }
    const uint32_t bits = low == 0 ? 0 : low - 1;
    return thresholdAt(bits);
}

float wholeValueFromControl(int32_t index, float value)
{
    if (std::isnan(value)) {
        const TNoiseGateProgram defaults;
        switch (index) {
        case GateParameter::releaseTime: return defaults.releaseTime;
        case GateParameter::releaseSensitivity: return defaults.releaseSensitivity;
        case GateParameter::attackSensitivity: return defaults.attackSensitivity;
        default: return 0.0f;
        }
    }
    // The scale's rounding first, so that a value between two whole numbers
    // goes where the scale would take it; then through the normalized value,
    // which clamps to the range, and back.
    const auto whole = static_cast<float>(roundHalfAwayFromZero(value));
    const auto normalized = static_cast<float>(normalizedFromNatural(index, whole));
    return static_cast<float>(naturalFromNormalized(index, normalized));
}
