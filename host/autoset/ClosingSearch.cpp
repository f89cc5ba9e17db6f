#include "ClosingSearch.h"

namespace sfxhost::autoset {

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
        from = *hint + 1;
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
