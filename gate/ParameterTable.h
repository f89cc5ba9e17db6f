#pragma once

#include <cstdint>

// The gate's four parameters by index.
namespace GateParameter {
enum : int32_t {
    threshold = 0,
    releaseTime = 1,
    releaseSensitivity = 2,
    attackSensitivity = 3,
    count = 4,
};
} // namespace GateParameter

// The texts the host asks for. Each writes a zero-terminated text of at most
// 12 characters ("Attack.Sens.", "-2147483648") into the host's buffer; an
// index outside 0 to 3 writes nothing and leaves the buffer as it was.

// "Threshold", "Rel.Time", "Rel.Sens.", "Attack.Sens.".
void writeParameterName(int32_t index, char* text);
// "dB" for the threshold, the empty text for the others.
void writeParameterUnit(int32_t index, char* text);
// The display value of natural, truncated toward zero to a whole number: the
// threshold in whole decibels (-48.16 dB shows "-48"), the others as they are.
void writeParameterValueText(int32_t index, float natural, char* text);
