#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sfxhost::common {

// The "did you mean" of a misspelt name: the known name nearest to what was
// typed, by edits of single characters (insertion, deletion, substitution,
// ignoring case), when it lies near enough to be what was meant: at most a
// third of the typed name's length, and at least one edit; else the one
// name that starts with what was typed (any case: "thresh" for "Threshold").
// Nothing when no name is that near or two are equally near.
std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& names);

// " (did you mean NAME?)" for nearestName's answer, or nothing.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& names);

} // namespace sfxhost::common
