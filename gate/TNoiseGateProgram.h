#pragma once

#include <atomic>
#include <cstdint>

// One program of the noise gate: the natural values of the four parameters
// and a name. The engine works on the values of its own record; the plug-in
// keeps sixteen more, one per program, and copies the selected one over.
//
// The engine's record is shared between two threads: the host's control
// thread copies programs over it while the audio thread reads it. Both go
// through relaxed atomic accesses (operator= and valuesNow), each
// the same single 32-bit move as a plain one, so that every value read is
// either the old or the new one, with no lock and no fence on the audio path.
struct TNoiseGateProgram {
    // The name field holds at most this many characters before its terminator.
    static constexpr int32_t maxNameLength = 31;

    // The defaults: -48.16 dB, 100 crossings, 10, 50, named "Init".
    TNoiseGateProgram();
    TNoiseGateProgram(const TNoiseGateProgram& other) = default;

    // Copies value by value, each a relaxed atomic store, so that a copy
    // landing while a block is processed shows every value either old or new;
    // then the name up to its terminator.
    TNoiseGateProgram& operator=(const TNoiseGateProgram& other);

    // The four values as the engine reads them on the audio thread, together,
    // each by a relaxed atomic load; it reads them where it uses them, at
    // each region end (the chunk path once per channel and chunk of up to 64
    // frames).
    struct Values {
        float threshold;
        float releaseTime;
        float releaseSensitivity;
        float attackSensitivity;
    };
    Values valuesNow() const
    {
        return {loadRelaxed(threshold), loadRelaxed(releaseTime), loadRelaxed(releaseSensitivity),
                loadRelaxed(attackSensitivity)};
    }

    // Keeps the first maxNameLength characters of text; never writes past the field.
    void setName(const char* text);

    float threshold;              // linear amplitude, 1.0 is full scale (0 dB)
    float releaseTime;            // fade length, counted in zero crossings
    float releaseSensitivity;     // times 0.001: the envelope's release coefficient
    float attackSensitivity;      // times 1/300: the envelope's attack coefficient
    char name[maxNameLength + 1]; // always terminated within the field

  private:
    static_assert(std::atomic_ref<float>::is_always_lock_free);
    static float loadRelaxed(const float& value)
    {
        // The record itself is never const: the const is the reader's view.
        return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
    }
    static void storeRelaxed(float& field, float value)
    {
        std::atomic_ref<float>(field).store(value, std::memory_order_relaxed);
    }
};
