#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace sfxhost::tags {

// Puts the entries in the order of their places, those of one place in the
// order they stood: a stable sort, without the temporary buffer that
// std::stable_sort takes.
template <class Entry> void sortByPlace(std::vector<std::pair<size_t, Entry>>& placed)
{
    std::vector<size_t> order(placed.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return placed[a].first != placed[b].first ? placed[a].first < placed[b].first : a < b;
    });
    std::vector<std::pair<size_t, Entry>> sorted;
    sorted.reserve(placed.size());
    for (const size_t i : order)
        sorted.push_back(std::move(placed[i]));
    placed = std::move(sorted);
}

} // namespace sfxhost::tags
