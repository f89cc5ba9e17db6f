#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace sfxhost::autoset {

// Levels (linear, over 0) counted in bins of 0.01 dB from -240 to +60 dBFS,
// where every sample format's levels lie: the quietest window of a 32-bit
// integer file is about -216 dBFS. Quieter and louder levels are counted in
// the first and the last bin. It takes the same memory however many levels
// it counts (up to 2^32 - 1 a bin: 2.7 years of 20 ms windows). The bins of
// each dB are counted together as well, and kept only once a level falls
// into that dB: a short clip's few levels set up and walk a few hundred
// counts, not thirty thousand.
class LevelHistogram {
  public:
    static constexpr double lowestDb = -240.0;
    static constexpr double highestDb = 60.0;
    static constexpr double binDb = 0.01;
    static constexpr int bins = 30000;
    static constexpr int binsPerGroup = 100;
    static constexpr int groups = bins / binsPerGroup;
    static constexpr int64_t bytes =
        int64_t{bins} * sizeof(uint32_t) + int64_t{groups} * (sizeof(uint32_t) + sizeof(int32_t));

    LevelHistogram();

    void add(double level);
    int64_t count() const { return count_; }

    // The level that the given share of the levels stay under, as the
    // ceil(count × share)-th smallest of them; within the bin that holds it,
    // placed as if its levels were spread evenly over the bin, and never
    // beyond the least and the greatest level counted. 0 when empty.
    double shareStaysUnder(double share) const;

  private:
    // Per dB its count and where its bins start in counts_ (-1 until a level
    // falls into it).
    std::vector<uint32_t> groupCounts_;
    std::vector<int32_t> groupStart_;
    std::vector<uint32_t> counts_;
    int64_t count_ = 0;
    double least_ = std::numeric_limits<double>::infinity();
    double greatest_ = 0;
    double belowGreatest_ = 0, aboveLeast_ = std::numeric_limits<double>::infinity(); // in the edge bins
};

} // namespace sfxhost::autoset
