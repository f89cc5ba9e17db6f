#pragma once

#include <functional>
#include <optional>

namespace sfxhost::autoset {

// The lowest threshold, in steps of 1 dB from `lowest` up to `last`, at
// which a trial of the quiet parts closes them; closed false (and found
// left at `last`) where none does. Without a hint it climbs from `lowest`.
// With a hint (as far over the floor as an earlier search found them
// closing: the other channel's, or the last recipe's, which lie close), it
// tries there first and then walks down while the trials close, or up
// until one does (2 dB; past that it climbs from the floor after all, as
// the quiet parts may close below a threshold at which they do not): the
// same threshold as the climb wherever a higher threshold closes whatever a
// lower one closes, in a few trials instead of one for every dB between the
// floor and it.
struct ClosingFound {
    double found = 0;
    bool closed = false;
    int trials = 0;
};
ClosingFound findLowestClosing(double lowest, double last, std::optional<double> hint,
                               const std::function<bool(double threshold)>& closesAt);

// The same, in fewer trials where a higher threshold closes whatever a lower
// one closes (for a short clip, whose quiet parts are a few windows and
// whose trials on the whole clip are few: a search of one trial a dB there
// costs more than all of them). With a hint it tries there and 1 dB under
// it (2 dB over it where they do not close there), as the search above; past
// that it tries `last` (where the quiet parts do not close there, none
// lower does) and halves the span between a threshold that closes and one
// that does not, or the floor. Where a threshold closes that is no
// threshold's over a lower one that does not, it may find a higher one
// than the search above.
ClosingFound findLowestClosingHalving(double lowest, double last, std::optional<double> hint,
                                      const std::function<bool(double threshold)>& closesAt);

} // namespace sfxhost::autoset
