/*
 * Picks the tick step for a length of time and formats tick labels in the unit that step carries.
 */
#include "PlotTimeAxis.h"

#include <cstdio>

namespace sfxhost::analysis {

TimeScale timeScale(double seconds)
{
    for (double decade = 1e-3; decade < 10; decade *= 10)
        for (double factor : {1.0, 2.0, 5.0})
            if (seconds / (factor * decade) <= 12) return {factor * decade, 1, "s"};
    for (double step : {10.0, 15.0, 30.0})
        if (seconds / step <= 12) return {step, 1, "s"};
    for (double minutes : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0})
        if (seconds / (minutes * 60) <= 12) return {minutes * 60, 60, "min"};
    // Needs no bound: doubling ends for any finite length, 100 h stopping at 16 h.
    for (double hours = 1;; hours *= 2)
        if (seconds / (hours * 3600) <= 12) return {hours * 3600, 3600, "h"};
}

std::string timeLabel(double seconds, const TimeScale& scale)
{
    const double step = scale.step / scale.unitSeconds;
    // Enough decimals to tell neighbouring ticks apart: 2 for 0.05 s, 0 for 5 min.
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds / scale.unitSeconds);
    return buffer;
}

} // namespace sfxhost::analysis
