#pragma once

#include <cstdint>

// A small pseudo-random generator in integer arithmetic only (xorshift32), so
// that a seed gives the same sequence on every target.
class PseudoRandom {
  public:
    explicit PseudoRandom(uint32_t seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}

    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // Uniform enough for tests, from low to high, both included (high - low < 2^31).
    int32_t between(int32_t low, int32_t high)
    {
        return low + static_cast<int32_t>(next() % (static_cast<uint32_t>(high - low) + 1u));
    }

    // True percent times in a hundred.
    bool chance(int32_t percent) { return between(0, 99) < percent; }

  private:
    uint32_t state;
};
