/*
 * Counts levels by their decibels and reads back the level that a share of them stays under,
 * without keeping the levels. A count goes to a bin and to its group, whose bins are set up in
 * counts_ when first hit; a query walks the groups first, then the bins of one group. Extremes
 * kept beside the counts bound the answer.
 */
#include "LevelHistogram.h"

#include <algorithm>
#include <cmath>

namespace sfxhost::autoset {

LevelHistogram::LevelHistogram()
    : groupCounts_(static_cast<size_t>(groups)), groupStart_(static_cast<size_t>(groups), -1)
{
    // Never more than every bin: the memory stays as it was counted.
    counts_.reserve(static_cast<size_t>(bins));
}

void LevelHistogram::add(double level)
{
    // The negated test turns away NaN as well as zero and below.
    if (!(level > 0)) return;
    const double position = std::floor((20.0 * std::log10(level) - lowestDb) / binDb);
    // A level of 0.5 is about -6.02 dB, which gives bin 23397: place 97 of group 233.
    const auto bin = static_cast<size_t>(std::clamp(position, 0.0, static_cast<double>(bins - 1)));
    const size_t group = bin / binsPerGroup;
    if (groupStart_[group] < 0) {
        groupStart_[group] = static_cast<int32_t>(counts_.size());
        counts_.resize(counts_.size() + binsPerGroup);
    }
    ++counts_[static_cast<size_t>(groupStart_[group]) + bin % binsPerGroup];
    ++groupCounts_[group];
    ++count_;
    if (bin == 0) belowGreatest_ = std::max(belowGreatest_, level);
    if (bin == static_cast<size_t>(bins - 1)) aboveLeast_ = std::min(aboveLeast_, level);
    least_ = std::min(least_, level);
    greatest_ = std::max(greatest_, level);
}

double LevelHistogram::shareStaysUnder(double share) const
{
    if (count_ == 0) return 0;
    const auto wanted = static_cast<int64_t>(std::ceil(static_cast<double>(count_) * share));
    const int64_t rank = std::clamp<int64_t>(wanted, 1, count_);
    int64_t before = 0;
    size_t group = 0;
    // rank is at most count_, so this ends, and at a group that holds a level: its start is not
    // -1.
    while (before + groupCounts_[group] < rank)
        before += groupCounts_[group++];
    const uint32_t* count = counts_.data() + groupStart_[group];
    size_t bin = group * binsPerGroup;
    while (before + count[bin % binsPerGroup] < rank)
        before += count[bin++ % binsPerGroup];
    // The second of 4 levels in a bin sits at (2 - 0.5) / 4 = 0.375 of its width.
    const double within = (static_cast<double>(rank - before) - 0.5) / static_cast<double>(count[bin % binsPerGroup]);
    // The edges hold levels of any distance beyond the range: from the least
    // (or to the greatest) counted in them.
    double bottom = lowestDb + static_cast<double>(bin) * binDb, top = bottom + binDb;
    if (bin == 0) {
        bottom = 20.0 * std::log10(least_);
        top = 20.0 * std::log10(belowGreatest_);
    }
    if (bin == static_cast<size_t>(bins - 1)) {
        bottom = 20.0 * std::log10(aboveLeast_);
        top = 20.0 * std::log10(greatest_);
    }
    const double decibels = bottom + within * (top - bottom);
    return std::clamp(std::pow(10.0, decibels / 20.0), least_, greatest_);
}

} // namespace sfxhost::autoset
