/*
 * Sets a program's defaults and copies records, the four values by atomic stores and the name
 * character by character.
 */
#include "TNoiseGateProgram.h"

TNoiseGateProgram::TNoiseGateProgram()
    : threshold(0.00390625f), releaseTime(100.0f), releaseSensitivity(10.0f), attackSensitivity(50.0f), name("Init")
{
}

TNoiseGateProgram& TNoiseGateProgram::operator=(const TNoiseGateProgram& other)
{
    if (this == &other) return *this;
    storeRelaxed(threshold, other.threshold);
    storeRelaxed(releaseTime, other.releaseTime);
    storeRelaxed(releaseSensitivity, other.releaseSensitivity);
    storeRelaxed(attackSensitivity, other.attackSensitivity);
    setName(other.name);
    return *this;
}

void TNoiseGateProgram::setName(const char* text)
{
    // A 40-character text stops at length 31, the field's last slot, which takes the terminator;
    // text must not be null.
    int32_t length = 0;
    while (length < maxNameLength && text[length] != 0) {
        name[length] = text[length];
        ++length;
    }
    name[length] = 0;
}
