/*
 * Turns NAME=VALUE settings into parameter changes on an effect and into report lines.
 * applyAssignments takes them in order, finds the parameter and branches on the value: "auto"
 * measures the input and derives a level, "@" sends a normalized number, and anything else is read
 * in display units. The describing functions read the effect's text back, so they must run after
 * the parameter is set. Bad input throws a usage error, and the assignments before it stay
 * applied.
 */
#include "ParameterAssignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <strings.h>

#include "EffectInstance.h"
#include "HostError.h"
#include "NumberText.h"
#include "ParameterByDisplay.h"

namespace sfxhost::parameters {

namespace {

// A number in the parameter's display units, with its unit after it or not
// ("-40dB", "-40 dB", "-40"); the unit in any case.
std::optional<double> parseValue(loader::EffectInstance& effect, int32_t index, const ParameterAssignment& assignment)
{
    const std::string& text = assignment.value;
    const std::optional<LeadingNumber> leading = parseLeadingNumber(text);
    if (!leading) return std::nullopt;
    // A bare number is taken to be in the parameter's own unit, so it also suits a parameter that
    // has none.
    if (leading->rest.empty()) return leading->number;
    const std::string unit = effect.parameterUnit(index);
    if (!unit.empty() && strcasecmp(leading->rest.c_str(), unit.c_str()) == 0) return leading->number;
    // A level in dB of the samples is one relative to full scale.
    if (strcasecmp(unit.c_str(), "dB") == 0 && strcasecmp(leading->rest.c_str(), "dBFS") == 0) return leading->number;
    // A number with a foreign unit throws here, as "-40 ms" does for a parameter in dB, while a
    // text without a number returns nothing and the caller reports it.
    throw common::usageError("--set " + assignment.name + "=" + text + ": " + effect.parameterName(index) +
                             (unit.empty() ? std::string(" has no unit") : " is in " + unit) + ", not \"" +
                             leading->rest + "\"");
}

std::string formatValue(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string describeSetting(loader::EffectInstance& effect, int32_t index, float normalized)
{
    const std::string unit = effect.parameterUnit(index);
    char line[160];
    std::snprintf(line, sizeof line, "%s = %s%s%s (normalized %.7g)", effect.parameterName(index).c_str(),
                  effect.parameterText(index).c_str(), unit.empty() ? "" : " ", unit.c_str(),
                  static_cast<double>(normalized));
    return line;
}

// A value set by number: the number it holds, and what the effect's text
// shows when that differs, or the value asked for when the effect holds
// another.
std::string describeLanding(loader::EffectInstance& effect, int32_t index, const DisplaySetting& setting, double asked)
{
    const std::string shown = effect.parameterText(index);
    // The short form needs text, held value and asked value to agree. Asked for -40.5, an effect
    // that holds fractions but shows "-40" gets "the effect shows -40"; one that holds whole
    // numbers only lands on -41 and gets "the nearest it holds to -40.5".
    if (std::strtod(shown.c_str(), nullptr) == setting.landed && setting.landed == asked)
        return describeSetting(effect, index, setting.normalized);
    const std::string unit = effect.parameterUnit(index);
    char line[200];
    std::snprintf(line, sizeof line, "%s = %s%s%s (normalized %.7g; %s%s)", effect.parameterName(index).c_str(),
                  formatValue(setting.landed).c_str(), unit.empty() ? "" : " ", unit.c_str(),
                  static_cast<double>(setting.normalized),
                  setting.landed == asked ? "the effect shows " : "the nearest it holds to ",
                  (setting.landed == asked ? shown : formatValue(asked)).c_str());
    return line;
}

std::string applyAuto(loader::EffectInstance& effect, int32_t index, const std::function<NoiseFloor()>& measure)
{
    const std::string name = effect.parameterName(index);
    if (effect.parameterUnit(index) != "dB")
        throw common::usageError(name + "=auto: auto sets a level in dB, and " + name + " is not one");
    // The range is checked before measuring, so a parameter whose texts are not numbers is refused
    // without calling measure.
    const std::optional<DisplayRange> range = displayRange(effect, index);
    if (!range) throw common::usageError(name + "=auto: " + describeParameter(effect, index));

    const NoiseFloor floor = measure();
    const double aboveNoise = floor.levelDb + autoMarginDb;
    // highest lies above lowest because the headroom (25) is smaller than the depth (45);
    // std::clamp below needs that order.
    const double highest = floor.loudDb - autoHeadroomDb, lowest = floor.loudDb - autoDepthDb;
    // The nearest whole number of dB: texts show whole numbers.
    const double wanted = std::round(std::clamp(aboveNoise, lowest, highest));
    // Keeps the level within what the texts can show, since setParameterByDisplay throws for a
    // number it cannot reach.
    const double chosen = std::clamp(wanted, range->lowest, range->highest);
    const float normalized = setParameterByDisplay(effect, index, chosen);

    char line[320];
    std::snprintf(line, sizeof line,
                  "noise floor %.1f dBFS RMS, loud parts %.1f dBFS peak (the quietest and the loudest %.0f %% of "
                  "%lld windows of %.0f ms); ",
                  floor.levelDb, floor.loudDb, NoiseFloor::quietShare * 100.0, static_cast<long long>(floor.windows),
                  NoiseFloor::windowSeconds * 1000.0);
    std::string text = line + describeSetting(effect, index, normalized);
    // Tests the unrounded level against the same limits as the clamp, so the reason reported is
    // the one that decided.
    if (aboveNoise > highest)
        std::snprintf(line, sizeof line,
                      ", %.0f dB below the loud parts: the noise lies so close to them that the gate may be slow to "
                      "close in the pauses",
                      autoHeadroomDb);
    else if (aboveNoise < lowest)
        std::snprintf(line, sizeof line, ", %.0f dB below the loud parts", autoDepthDb);
    else
        std::snprintf(line, sizeof line, ", %.0f dB above the noise floor", autoMarginDb);
    text += line;
    // An exact comparison is enough: clamp returns wanted itself unless the range cut it off.
    if (chosen != wanted) {
        std::snprintf(line, sizeof line, ", the nearest it takes to %.0f dB", wanted);
        text += line;
    }
    return text;
}

} // namespace

ParameterAssignment ParameterAssignment::parse(const std::string& text)
{
    // Splits at the first "=", so the value may contain more of them. An empty name is refused
    // here; an empty value passes and is refused by applyAssignments as not a number.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw common::usageError("--set " + text + ": expected NAME=VALUE, NAME=@NORMALIZED or NAME=auto");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::vector<std::string> applyAssignments(loader::EffectInstance& effect,
                                          const std::vector<ParameterAssignment>& assignments,
                                          const std::function<NoiseFloor()>& measureNoiseFloor,
                                          std::vector<std::string>* chosen)
{
    std::vector<std::string> lines;
    for (const ParameterAssignment& assignment : assignments) {
        const int32_t index = findParameter(effect, assignment.name);
        if (assignment.value == "auto") {
            lines.push_back(applyAuto(effect, index, measureNoiseFloor));
            // Stored under the effect's own name for the parameter, not the one typed, so that a
            // later assignment by index or in other case still finds the entry.
            if (chosen)
                chosen->push_back(effect.parameterName(index) + " auto " + effect.parameterText(index) + " " +
                                  effect.parameterUnit(index));
            continue;
        }
        // A value set after "auto" replaces what auto chose.
        if (chosen) {
            const std::string prefix = effect.parameterName(index) + " auto ";
            // rfind from position 0 matches only at the start of the entry.
            std::erase_if(*chosen, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
        }
        float normalized;
        if (!assignment.value.empty() && assignment.value[0] == '@') {
            const std::optional<double> raw = parseNumber(assignment.value.substr(1));
            // The range is tested on the double, before narrowing to float could round a number
            // just above 1 down to 1.
            if (!raw || *raw < 0.0 || *raw > 1.0)
                throw common::usageError("--set " + assignment.name + "=" + assignment.value +
                                         ": a normalized value lies from 0 to 1");
            normalized = static_cast<float>(*raw);
            // The value it holds already (`info` shows every digit) leaves it
            // as it is: an effect may store the value sent back a little
            // differently (the threshold's default, 2^-8, is reached only so).
            if (normalized != effect.getParameter(index)) effect.setParameter(index, normalized);
        } else {
            const std::optional<double> value = parseValue(effect, index, assignment);
            if (!value)
                throw common::usageError("--set " + assignment.name + "=" + assignment.value +
                                         ": not a number, @NORMALIZED or auto");
            // Throws when the value lies outside the range the texts show; otherwise landed may
            // differ from the value asked for, which describeLanding reports.
            const DisplaySetting setting = setParameterNear(effect, index, *value);
            lines.push_back(describeLanding(effect, index, setting, *value));
            continue;
        }
        // Only the "@" branch gets here, as the other two add their own line and continue.
        lines.push_back(describeSetting(effect, index, normalized));
    }
    return lines;
}

} // namespace sfxhost::parameters
