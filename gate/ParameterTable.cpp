/*
 * Copies parameter names and units from one constant table, and formats values after displayValue
 * has put them on their display scale.
 */
#include "ParameterTable.h"

#include <cstdio>
#include <cstring>

#include "ParameterScales.h"
#include "TruncateToInt32.h"

namespace {

struct ParameterTexts {
    const char* name;
    const char* unit;
};

// Rows follow the order of the GateParameter indices, which select them directly.
constexpr ParameterTexts parameterTexts[GateParameter::count] = {
    {"Threshold", "dB"},
    {"Rel.Time", ""},
    {"Rel.Sens.", ""},
    {"Attack.Sens.", ""},
};

// Keeps the table lookups in bounds: 3 passes, -1 and 4 do not.
bool isParameter(int32_t index) { return index >= 0 && index < GateParameter::count; }

} // namespace

void writeParameterName(int32_t index, char* text)
{
    if (isParameter(index)) std::strcpy(text, parameterTexts[index].name);
}

void writeParameterUnit(int32_t index, char* text)
{
    if (isParameter(index)) std::strcpy(text, parameterTexts[index].unit);
}

void writeParameterValueText(int32_t index, float natural, char* text)
{
    // Eleven characters and the terminator hold every int32.
    constexpr std::size_t longestValueText = 12;
    // A natural threshold of 0 reaches truncateToInt32 as minus infinity.
    if (isParameter(index))
        std::snprintf(text, longestValueText, "%d", static_cast<int>(truncateToInt32(displayValue(index, natural))));
}
