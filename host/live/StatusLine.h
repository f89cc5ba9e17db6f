#pragma once

#include <string>

#include "LiveProcessor.h"

namespace sfxhost::live {

// The status line of `sfxhost live`, one line of at most 80 columns:
//   in  -23.1  -24.0 dB   out  -23.1  -24.0 dB   gate open    xruns 0   latency 125.0 ms
// Levels are the peaks since the previous line, in dBFS ("-inf" for
// silence). The gate shows "closed" when input arrives and no output leaves,
// "open" when output leaves, and "-" when there is no input either.
std::string statusLine(const LiveReading& reading, int inputs, int outputs, uint64_t xruns, double sampleRate);

// What the status line calls silence: below -120 dBFS.
inline constexpr float statusSilence = 1e-6f;

} // namespace sfxhost::live
