/*
 * Picks the one known name that a mistyped one probably meant. Edit distance decides first; only
 * when no name is near enough does a search for a unique beginning follow. Either step gives
 * nothing rather than choose between two different names.
 */
#include "NameSuggestion.h"

#include <algorithm>
#include <cctype>

namespace sfxhost::common {

namespace {

size_t editDistance(const std::string& a, const std::string& b)
{
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // One row of the distance table is enough: row[j] is the cost of turning the part of a read so
    // far into the first j characters of b, and diagonal saves the previous row's value that row[j
    // - 1] has already lost.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& names)
{
    // Six typed characters allow 2 edits, so "Thresh" is too far from "Threshold" (3) and is found
    // by its beginning below.
    const size_t allowed = std::max<size_t>(1, typed.size() / 3);
    std::optional<std::string> best;
    size_t bestDistance = allowed + 1;
    bool tie = false;
    for (const std::string& name : names) {
        const size_t distance = editDistance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
            // A nearer name cancels a tie between farther ones.
            tie = false;
        } else if (best && distance == bestDistance && name != *best) {
            tie = true;
        }
    }
    if (tie) return std::nullopt;
    if (best) return best;
    // The start of a name ("Thresh" for "Threshold"), where only one name
    // starts so.
    std::optional<std::string> started;
    for (const std::string& name : names)
        if (!typed.empty() && typed.size() < name.size() && editDistance(typed, name.substr(0, typed.size())) == 0) {
            if (started && *started != name) return std::nullopt;
            started = name;
        }
    return started;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& names)
{
    const std::optional<std::string> name = nearestName(typed, names);
    return name ? " (did you mean " + *name + "?)" : "";
}

} // namespace sfxhost::common
