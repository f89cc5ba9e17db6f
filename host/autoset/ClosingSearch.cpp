#include "ClosingSearch.h"

#include <algorithm>
#include <cmath>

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

ClosingFound findLowestClosingHalving(double lowest, double last, std::optional<double> hint,
                                      const std::function<bool(double threshold)>& closesAt)
{
    ClosingFound result{last, false, 0};
    if (lowest > last) return result;
    auto tried = [&](double threshold) {
        ++result.trials;
        return closesAt(threshold);
    };
    // Between `open` (not closing, or under the floor) and `closing`, the
    // lowest that closes.
    auto halved = [&](double open, double closing) {
        while (closing - open > 1) {
            const double middle = open + std::floor((closing - open) / 2);
            (tried(middle) ? closing : open) = middle;
        }
        result.found = closing;
        result.closed = true;
        return result;
    };
    double open = lowest - 1;
    if (hint && *hint >= lowest && *hint <= last) {
        if (tried(*hint)) {
            if (*hint - 1 < lowest || !tried(*hint - 1)) {
                result.found = *hint;
                result.closed = true;
                return result;
            }
            return halved(open, *hint - 1);
        }
        open = *hint;
        for (double t = *hint + 1; t <= std::min(last, *hint + hintRise); t += 1) {
            if (tried(t)) return halved(open, t);
            open = t;
        }
        if (open >= last) return result;
    }
    if (!tried(last)) return result;
    return halved(open, last);
}

} // namespace sfxhost::autoset
