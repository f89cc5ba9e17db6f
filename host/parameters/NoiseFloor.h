#pragma once

#include <cstdint>

namespace sfxhost::parameters {

// The two levels of a recording that "auto" places a threshold between
// (process/NoiseFloorMeasurement.h measures them in a file),
// measured over its short windows (windows of digital silence left out: they
// are no noise):
// - the noise floor: the RMS level that the quietest tenth of the windows
//   stay under, which is what a level meter shows in the pauses;
// - the loud level: the peak level that the loudest tenth of the windows
//   reach, over all channels.
struct NoiseFloor {
    static constexpr double windowSeconds = 0.02;
    static constexpr double quietShare = 0.1;
    static constexpr double loudShare = 0.1;

    double levelDb = 0.0; // the noise floor, dBFS RMS
    double loudDb = 0.0;  // the loud level, dBFS peak
    int64_t windows = 0;  // windows measured
};

} // namespace sfxhost::parameters
