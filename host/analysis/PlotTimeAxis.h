#pragma once

#include <string>

namespace sfxhost::analysis {

// The picture's time axis: ticks every `step` seconds, labelled in `unit`
// ("s", "min" or "h", the unit of the axis's title too, unitSeconds seconds
// each); the step is the smallest of 1, 2, 5 times a power of ten seconds up
// to 5 s, then 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, then 1, 2, 4, ... h
// that leaves at most a dozen steps.
struct TimeScale {
    double step;
    double unitSeconds;
    const char* unit;
};
TimeScale timeScale(double seconds);
std::string timeLabel(double seconds, const TimeScale& scale);

} // namespace sfxhost::analysis
