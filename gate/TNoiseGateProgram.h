#pragma once

#include <cstdint>

// One program of the noise gate: the natural values of the four parameters
// and a name. The engine works on the values of its own record; the plug-in
// keeps sixteen more, one per program, and copies the selected one over.
struct TNoiseGateProgram {
    // The name field holds at most this many characters before its terminator.
    static constexpr int32_t maxNameLength = 31;

    // The defaults: -48.16 dB, 100 crossings, 10, 50, named "Init".
    TNoiseGateProgram();
    TNoiseGateProgram(const TNoiseGateProgram& other) = default;

    // Copies value by value, each a single 32-bit store, so that a copy landing
    // while a block is processed shows every value either old or new; then the
    // name up to its terminator.
    TNoiseGateProgram& operator=(const TNoiseGateProgram& other);

    // Keeps the first maxNameLength characters of text; never writes past the field.
    void setName(const char* text);

    float threshold;              // linear amplitude, 1.0 is full scale (0 dB)
    float releaseTime;            // fade length, counted in zero crossings
    float releaseSensitivity;     // times 0.001: the envelope's release coefficient
    float attackSensitivity;      // times 1/300: the envelope's attack coefficient
    char name[maxNameLength + 1]; // always terminated within the field
};
