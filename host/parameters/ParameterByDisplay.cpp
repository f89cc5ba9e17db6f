#include "ParameterByDisplay.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "EffectInstance.h"
#include "HostError.h"
#include "NameSuggestion.h"
#include "NumberText.h"

namespace sfxhost::parameters {

namespace {

// The float values 0.0 to 1.0 in order are the bit patterns 0 to 0x3F800000
// read as integers: bisection over the patterns visits every float between.
constexpr uint32_t bitsOfOne = 0x3F800000;

float floatOfBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::optional<double> textAt(loader::EffectInstance& effect, int32_t index, uint32_t bits)
{
    effect.setParameter(index, floatOfBits(bits));
    return parseNumber(effect.parameterText(index));
}

// The first pattern from 0 to bitsOfOne for which holds() is true (holds()
// must be false up to some pattern and true from there on), or bitsOfOne + 1
// when it never is.
uint32_t firstWhere(const std::function<bool(uint32_t)>& holds)
{
    uint32_t low = 0, high = bitsOfOne + 1;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

std::string formatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Whether the effect holds values between the normalized edges of two
// neighbouring whole numbers: it reads back what it was sent, within a
// hundredth of the stretch, a quarter and three quarters of the way along.
bool holdsBetween(loader::EffectInstance& effect, int32_t index, double lowEdge, double highEdge)
{
    const double stretch = highEdge - lowEdge;
    auto holds = [&](double share) {
        const auto at = static_cast<float>(lowEdge + share * stretch);
        effect.setParameter(index, at);
        return std::fabs(static_cast<double>(effect.getParameter(index)) - static_cast<double>(at)) <=
               0.01 * std::fabs(stretch);
    };
    return holds(0.25) && holds(0.75);
}

} // namespace

int32_t findParameter(loader::EffectInstance& effect, const std::string& name)
{
    const int32_t count = effect.descriptor().parameterCount;
    for (int32_t index = 0; index < count; ++index)
        if (effect.parameterName(index) == name) return index;
    for (int32_t index = 0; index < count; ++index)
        if (strcasecmp(effect.parameterName(index).c_str(), name.c_str()) == 0) return index;
    const std::optional<double> index = parseNumber(name);
    if (index && *index == std::floor(*index) && *index >= 0 && *index < count) return static_cast<int32_t>(*index);

    std::string known;
    std::vector<std::string> names;
    for (int32_t index = 0; index < count; ++index) {
        known += (index ? ", " : "") + std::to_string(index) + " " + describeParameter(effect, index);
        names.push_back(effect.parameterName(index));
    }
    throw common::usageError("unknown parameter \"" + name + "\"" + common::didYouMean(name, names) +
                             "; the effect has " + (count ? known : std::string("no parameters")));
}

std::optional<DisplayRange> displayRange(loader::EffectInstance& effect, int32_t index)
{
    const float kept = effect.getParameter(index);
    const std::optional<double> atZero = textAt(effect, index, 0);
    const std::optional<double> atOne = textAt(effect, index, bitsOfOne);
    effect.setParameter(index, kept);
    if (!atZero || !atOne) return std::nullopt;
    return DisplayRange{std::min(*atZero, *atOne), std::max(*atZero, *atOne)};
}

std::string describeParameter(loader::EffectInstance& effect, int32_t index)
{
    const std::string name = effect.parameterName(index);
    const std::string unit = effect.parameterUnit(index);
    const std::optional<DisplayRange> range = displayRange(effect, index);
    if (!range) return name + " (texts that are not numbers; set it with " + name + "=@NORMALIZED)";
    return name + " (" + formatNumber(range->lowest) + " to " + formatNumber(range->highest) +
           (unit.empty() ? "" : " " + unit) + ")";
}

float setParameterByDisplay(loader::EffectInstance& effect, int32_t index, double value)
{
    const float kept = effect.getParameter(index);
    const std::optional<double> atZero = textAt(effect, index, 0);
    const std::optional<double> atOne = textAt(effect, index, bitsOfOne);
    auto unreachable = [&] {
        effect.setParameter(index, kept);
        return common::usageError(effect.parameterName(index) + " cannot show " + formatNumber(value) + ": it takes " +
                                  describeParameter(effect, index));
    };
    if (!atZero || !atOne) throw unreachable();
    const bool rising = *atOne >= *atZero;

    // Texts as a function of the pattern, compared with value; for falling
    // texts the comparisons turn round, so that "below" always means "nearer
    // to the low end of the pattern range".
    auto text = [&](uint32_t bits) { return textAt(effect, index, bits).value_or(std::nan("")); };
    auto beyond = [&](uint32_t bits) { // the text has passed value, going up the patterns
        const double shown = text(bits);
        return rising ? shown > value : shown < value;
    };
    auto reached = [&](uint32_t bits) { // the text has reached value or passed it
        const double shown = text(bits);
        return rising ? shown >= value : shown <= value;
    };
    const uint32_t firstReading = firstWhere(reached);
    const uint32_t lastReading = firstWhere(beyond) - 1; // wraps when even pattern 0 is beyond: then empty
    if (firstReading > bitsOfOne || lastReading > bitsOfOne || firstReading > lastReading) throw unreachable();

    // The edge toward zero: where the texts change from value to a number
    // nearer to zero.
    uint32_t chosen;
    if (value == 0.0) {
        const double middle = (static_cast<double>(floatOfBits(firstReading)) + floatOfBits(lastReading)) / 2.0;
        const auto middleFloat = static_cast<float>(middle);
        std::memcpy(&chosen, &middleFloat, sizeof chosen);
    } else {
        const bool zeroLiesBelow = (value > 0.0) == rising;
        chosen = zeroLiesBelow ? firstReading : lastReading;
    }
    if (text(chosen) != value) throw unreachable();
    effect.setParameter(index, floatOfBits(chosen));
    return floatOfBits(chosen);
}

DisplaySetting setParameterNear(loader::EffectInstance& effect, int32_t index, double value)
{
    const std::optional<DisplayRange> range = displayRange(effect, index);
    if (!range || !(value >= range->lowest && value <= range->highest))
        throw common::usageError(effect.parameterName(index) + " cannot be " + formatNumber(value) + ": it takes " +
                                 describeParameter(effect, index));
    const double low = std::floor(value), high = std::ceil(value);
    if (low == high) return {setParameterByDisplay(effect, index, value), value};

    // The value the parameter holds already (the threshold's default
    // -48.1648 dB behind its text "-48", which no normalized value sent
    // reaches again): left as it is.
    if (const std::optional<double> exact = exactDisplayValue(effect, index);
        exact && formatNumber(*exact) == formatNumber(value))
        return {effect.getParameter(index), value};

    const double lowEdge = setParameterByDisplay(effect, index, low);
    const double highEdge = setParameterByDisplay(effect, index, high);
    const double stretch = highEdge - lowEdge;
    if (holdsBetween(effect, index, lowEdge, highEdge)) {
        const auto normalized = static_cast<float>(lowEdge + (value - low) * stretch);
        effect.setParameter(index, normalized);
        return {normalized, value};
    }
    // Whole numbers only; a half goes away from zero.
    const double share = value - low;
    const double nearest = share > 0.5 || (share == 0.5 && value > 0) ? high : low;
    return {setParameterByDisplay(effect, index, nearest), nearest};
}

std::optional<double> exactDisplayValue(loader::EffectInstance& effect, int32_t index)
{
    const std::optional<double> shown = parseNumber(effect.parameterText(index));
    if (!shown || *shown != std::floor(*shown) || *shown == 0.0) return shown;
    // A twin of the effect in the same program is probed, as probing sets
    // the parameter, and the value sent back would not be the one it held.
    const float current = effect.getParameter(index);
    loader::EffectInstance twin(effect.module(), effect.settings());
    const int32_t program = effect.getProgram();
    if (program >= 0 && program < twin.descriptor().programCount) twin.setProgram(program);
    if (twin.getParameter(index) != current) return std::nullopt;
    // Texts cut toward zero: the value lies between the text's number and the
    // next whole number away from zero.
    const double low = *shown < 0.0 ? *shown - 1.0 : *shown;
    try {
        const double lowEdge = setParameterByDisplay(twin, index, low);
        const double highEdge = setParameterByDisplay(twin, index, low + 1.0);
        if (lowEdge == highEdge || !holdsBetween(twin, index, lowEdge, highEdge)) return shown;
        const double value = low + (static_cast<double>(current) - lowEdge) / (highEdge - lowEdge);
        return value >= low && value <= low + 1.0 ? value : *shown;
    } catch (const common::HostError&) {
        return shown; // the next whole number lies beyond the range
    }
}

} // namespace sfxhost::parameters
