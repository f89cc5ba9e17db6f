#include "ClosingSearch.h"

#include <algorithm>

namespace sfxhost::autoset {

namespace {

// Above a hint whose trial does not close, the search tries this many dB
// before it climbs from the floor after all.
constexpr double hintRise = 2;

} // namespace

ClosingFound findLowestClosing(double lowest, double last, std::optional<double> hint,
                               const std::function<bool(double threshold)>& closesAt)
{
    ClosingFound result{last, false, 0};
    auto tried = [&](double threshold) {
        ++result.trials;
        return closesAt(threshold);
    };
    double from = lowest;
    if (hint && *hint > lowest && *hint <= last) {
        if (tried(*hint)) {
            double t = *hint;
            while (t - 1 >= lowest && tried(t - 1))
                t -= 1;
            result.found = t;
            result.closed = true;
            return result;
        }
        // Just over the hint; past that, from the floor after all (where
        // the quiet parts close below a threshold at which they do not),
        // leaving out what was tried.
        for (double t = *hint + 1; t <= std::min(last, *hint + hintRise); t += 1)
            if (tried(t)) {
                result.found = t;
                result.closed = true;
                return result;
            }
        for (double t = lowest; t < *hint; t += 1)
            if (tried(t)) {
                result.found = t;
                result.closed = true;
                return result;
            }
        from = *hint + hintRise + 1;
    }
    for (double t = from; t <= last; t += 1)
        if (tried(t)) {
            result.found = t;
            result.closed = true;
            break;
        }
    return result;
}

} // namespace sfxhost::autoset
