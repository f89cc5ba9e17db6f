/*
 * Renders one opened effect either as an aligned table or as JSON. Both forms read the descriptor
 * directly and gather parameters and programs through the same two helpers, which query the effect
 * again for each report. The helpers return the module's texts raw, and each form then makes them
 * fit its output: the table passes them through printedText before measuring columns, while JSON
 * keeps them until the final dump. Flag names come from one table, so both forms spell them alike.
 */
#include "InfoReport.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "EffectFlags.h"
#include "EffectInstance.h"
#include "FourCharText.h"
#include "ParameterByDisplay.h"
#include "PrintedText.h"

namespace sfxhost::cli {

namespace {

struct FlagName {
    uint32_t bit;
    const char* name;
};

// The order here is the order in which names are printed. A bit without an entry still shows, but
// as part of the hexadecimal remainder that flagList appends.
constexpr FlagName flagTable[] = {
    {EffectFlags::hasClipIndicator, "has-clip-indicator"},
    {EffectFlags::hasMeter, "has-meter"},
    {EffectFlags::canMono, "can-mono"},
    {EffectFlags::canOverwrite, "can-overwrite"},
    {EffectFlags::programsAsBlocks, "programs-as-blocks"},
    {EffectFlags::isInstrument, "instrument"},
    {EffectFlags::silentWhenStopped, "silent-when-stopped"},
    {EffectFlags::asynchronous, "asynchronous"},
    {EffectFlags::hasOwnBuffer, "has-own-buffer"},
};

std::vector<std::string> flagList(uint32_t flags)
{
    std::vector<std::string> names;
    // Collects the bits of the whole table, set or not, so that flags & ~known leaves just the
    // bits that have no name. They are joined into one entry: unknown bits 0x1000 and 0x4000 give
    // "0x5000".
    uint32_t known = 0;
    for (const FlagName& flag : flagTable) {
        known |= flag.bit;
        if (flags & flag.bit) names.emplace_back(flag.name);
    }
    if (const uint32_t unknown = flags & ~known) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", unknown);
        names.emplace_back(text);
    }
    return names;
}

// Filled by position in parameters(), so the order of the fields must match the initializer there.
struct ParameterInfo {
    int32_t index;
    std::string name, unit, text;
    float normalized;
    std::optional<parameters::DisplayRange> range; // nothing when its texts are not numbers
    std::optional<double> exact;                   // the value behind the text (parameters::exactDisplayValue)
};

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "-144 to -12 dB", or "texts" when the texts are not numbers.
std::string rangeText(const ParameterInfo& p)
{
    if (!p.range) return "texts";
    return number(p.range->lowest) + " to " + number(p.range->highest) + (p.unit.empty() ? "" : " " + p.unit);
}

// A braced initializer is evaluated left to right, so the name, unit, text and normalized value of
// a parameter are read before displayRange and exactDisplayValue work on the effect.
std::vector<ParameterInfo> parameters(loader::EffectInstance& effect)
{
    std::vector<ParameterInfo> list;
    for (int32_t index = 0; index < effect.descriptor().parameterCount; ++index)
        list.push_back({index, effect.parameterName(index), effect.parameterUnit(index), effect.parameterText(index),
                        effect.getParameter(index), parameters::displayRange(effect, index),
                        parameters::exactDisplayValue(effect, index)});
    return list;
}

// A name's position in the list is its program index, which both reports print.
std::vector<std::string> programs(loader::EffectInstance& effect)
{
    std::vector<std::string> names;
    for (int32_t index = 0; index < effect.descriptor().programCount; ++index)
        names.push_back(effect.programName(index));
    return names;
}

// The module's text, and beside it the value it stands for where that
// differs: "-48 (-48.1648)".
std::string valueText(const ParameterInfo& p)
{
    // Compares the formatted strings, not the numbers, so a difference beyond six digits adds
    // nothing. It also means that a text of "-48.0" with the exact value -48 is shown as "-48.0
    // (-48)".
    if (!p.exact || number(*p.exact) == p.text) return p.text;
    return p.text + " (" + number(*p.exact) + ")";
}

// Text that fills or exceeds the width still gets one space, so neighbouring columns never run
// together.
std::string padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

} // namespace

// Joins the entries of flagList; a value of 0 has no entries and gives "none".
std::string flagNames(uint32_t flags)
{
    std::string joined;
    for (const std::string& name : flagList(flags))
        joined += (joined.empty() ? "" : ", ") + name;
    return joined.empty() ? "none" : joined;
}

std::string infoText(loader::EffectInstance& effect)
{
    const EffectDescriptor& d = effect.descriptor();
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", d.flags);
    std::string text;
    // The label column is 12 wide, and the "parameters" and "programs" headings further down are
    // spaced by hand to the same width. A change here must be made there too.
    auto row = [&](const char* label, const std::string& value) { text += padded(label, 12) + value + "\n"; };
    row("module", common::printedText(effect.modulePath()));
    row("magic", common::fourCharText(d.magic));
    row("effect id", common::fourCharText(d.effectId));
    row("version", std::to_string(d.version));
    row("inputs", std::to_string(d.inputCount));
    row("outputs", std::to_string(d.outputCount));
    row("flags", flagNames(d.flags) + " (" + flags + ")");
    row("latency",
        std::to_string(d.latency) + " samples at " + std::to_string(effect.settings().sampleRate) + " Hz, after open");

    // The module's texts as a line shows them, so that one with a control
    // character neither breaks the table nor reaches the terminal.
    std::vector<ParameterInfo> list = parameters(effect);
    for (ParameterInfo& p : list) {
        p.name = common::printedText(p.name);
        p.unit = common::printedText(p.unit);
        p.text = common::printedText(p.text);
    }
    // The starting widths are the lengths of the headings "name", "unit", "value" and "range", so
    // a heading fits even over shorter values. Measuring has to follow the printedText loop,
    // because the replaced texts are the ones printed. Each column is then padded by 2 more: a
    // longest name of 9 gives a column of 11.
    size_t nameWidth = 4, unitWidth = 4, textWidth = 5, rangeWidth = 5;
    for (const ParameterInfo& p : list) {
        nameWidth = std::max(nameWidth, p.name.size());
        unitWidth = std::max(unitWidth, p.unit.size());
        textWidth = std::max(textWidth, valueText(p).size());
        rangeWidth = std::max(rangeWidth, rangeText(p).size());
    }
    text += "\nparameters  " + std::to_string(list.size()) + "\n";
    if (!list.empty())
        text += "  " + padded("#", 4) + padded("name", nameWidth + 2) + padded("unit", unitWidth + 2) +
                padded("value", textWidth + 2) + padded("range", rangeWidth + 2) + "normalized\n";
    for (const ParameterInfo& p : list) {
        char normalized[32];
        // Every digit a float needs: @ and this number set it again exactly.
        std::snprintf(normalized, sizeof normalized, "%.9g", static_cast<double>(p.normalized));
        text += "  " + padded(std::to_string(p.index), 4) + padded(p.name, nameWidth + 2) +
                padded(p.unit, unitWidth + 2) + padded(valueText(p), textWidth + 2) +
                padded(rangeText(p), rangeWidth + 2) + normalized + "\n";
    }

    const std::vector<std::string> names = programs(effect);
    text += "\nprograms    " + std::to_string(names.size()) + "\n";
    for (size_t index = 0; index < names.size(); ++index)
        text += "  " + padded(std::to_string(index), 4) + common::printedText(names[index]) + "\n";
    return text;
}

// The ordered JSON type keeps keys in the order they are first assigned, so the order of these
// statements is the order in the output.
std::string infoJson(loader::EffectInstance& effect)
{
    const EffectDescriptor& d = effect.descriptor();
    nlohmann::ordered_json info;
    info["module"] = effect.modulePath();
    info["magic"] = common::fourCharText(d.magic);
    info["effectId"] = common::fourCharText(d.effectId);
    info["version"] = d.version;
    info["programCount"] = d.programCount;
    info["parameterCount"] = d.parameterCount;
    info["inputCount"] = d.inputCount;
    info["outputCount"] = d.outputCount;
    info["flags"] = {{"value", d.flags}, {"names", flagList(d.flags)}};
    info["sampleRate"] = effect.settings().sampleRate;
    info["latency"] = d.latency;
    // Set to an array before the loop, so that an effect without parameters still reports an empty
    // list instead of null.
    info["parameters"] = nlohmann::ordered_json::array();
    for (const ParameterInfo& p : parameters(effect)) {
        // Pairs that each start with a string make the library build an object. The two plain
        // numbers given to "range" below become an array, such as [-144.0, -12.0].
        nlohmann::ordered_json parameter = {
            {"index", p.index}, {"name", p.name}, {"unit", p.unit}, {"text", p.text}, {"normalized", p.normalized}};
        // The range the texts show, where they are numbers, and the value
        // behind the text.
        if (p.range) parameter["range"] = {p.range->lowest, p.range->highest};
        // Left out, like "range", when there is no number, so a reader must test for the key.
        if (p.exact) parameter["value"] = *p.exact;
        info["parameters"].push_back(parameter);
    }
    // Being an array already matters to push_back below: it appends the two pairs as one object.
    info["programs"] = nlohmann::ordered_json::array();
    const std::vector<std::string> names = programs(effect);
    for (size_t index = 0; index < names.size(); ++index)
        info["programs"].push_back({{"index", index}, {"name", names[index]}});
    // Texts come from the module and need not be valid UTF-8.
    return info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace sfxhost::cli
