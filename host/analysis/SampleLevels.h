#pragma once

#include <algorithm>
#include <cstdint>

#include "SampleVectors.h"

namespace sfxhost::analysis {

// What the levels of a run of samples are made of: their range (with 0, so
// that min <= 0 <= max) and the sum of their squares. A NaN sample changes
// neither end of the range, as with std::min and std::max.
struct SampleLevels {
    float min = 0.0f, max = 0.0f;
    double sumOfSquares = 0.0;
};

// Gathers SampleLevels eight samples at a time, for the passes that also do
// something else with the samples. Squares are summed in single precision
// in eight lanes over a chunk of at most chunkVectors vectors (at most 128
// terms in each lane, good to about 1e-5), then in double: exact enough for
// levels shown to a tenth of a decibel, at a fraction of the cost of
// widening every sample. The order of the sums is fixed by the calls alone,
// so that every build and processor gives the same levels to the bit. A
// caller adds the vectors of a chunk, then calls endChunk().
class LevelGatherer {
  public:
    static constexpr int32_t chunkVectors = 128;
    static constexpr int32_t chunkSamples = chunkVectors * 2 * sampleVectorWidth;

    [[gnu::always_inline]] void add(const WideSampleVector& v)
    {
        lowerTo(low_, v);
        raiseTo(high_, v);
        squares_ += v * v;
    }
    // Two vectors at once: the same range, the squares summed as a + b.
    [[gnu::always_inline]] void add(const WideSampleVector& a, const WideSampleVector& b)
    {
        WideSampleVector low = a, high = a;
        lowerTo(low, b);
        raiseTo(high, b);
        lowerTo(low_, low);
        raiseTo(high_, high);
        squares_ += a * a + b * b;
    }
    // Puts back in frame order the squares of vectors added with their
    // lanes in the order 0 1 4 5 2 3 6 7 (that order is its own inverse):
    // called before the chunk's other vectors, it leaves every lane's sum
    // as it would be.
    void reorderSquares() { squares_ = __builtin_shufflevector(squares_, squares_, 0, 1, 4, 5, 2, 3, 6, 7); }
    // The same for vectors added with their lanes in the order 0 2 4 6 1 3
    // 5 7 (the even frames, then the odd ones).
    void reorderSquaresFromEvenOdd() { squares_ = __builtin_shufflevector(squares_, squares_, 0, 4, 1, 5, 2, 6, 3, 7); }
    void endChunk()
    {
        sumOfSquares_ += laneSum(__builtin_shufflevector(squares_, squares_, 0, 1, 2, 3)) +
                         laneSum(__builtin_shufflevector(squares_, squares_, 4, 5, 6, 7));
        squares_ = WideSampleVector{};
    }
    // count samples in chunks of their own, as levelsOf() measures them: a
    // run measured in pieces of whole chunks (multiples of chunkSamples but
    // the last) gives what the run would give at once, to the bit.
    [[gnu::always_inline]] void addSamples(const float* samples, int32_t count)
    {
        constexpr int32_t wide = 2 * sampleVectorWidth;
        for (int32_t start = 0; start < count; start += chunkSamples) {
            const int32_t end = std::min(count, start + chunkSamples);
            int32_t index = start;
            for (; index + 2 * wide <= end; index += 2 * wide) {
                WideSampleVector a, b;
                loadWide(a, samples + index);
                loadWide(b, samples + index + wide);
                add(a, b);
            }
            for (; index < end; index += wide) {
                WideSampleVector v;
                loadWidePadded(v, samples + index, std::min(end - index, wide));
                add(v);
            }
            endChunk();
        }
    }
    // After the last endChunk().
    SampleLevels levels() const
    {
        SampleLevels levels;
        for (int lane = 0; lane < 2 * sampleVectorWidth; ++lane) {
            levels.min = std::min(levels.min, low_[lane]);
            levels.max = std::max(levels.max, high_[lane]);
        }
        levels.sumOfSquares = sumOfSquares_;
        return levels;
    }

  private:
    WideSampleVector low_{}, high_{}, squares_{};
    double sumOfSquares_ = 0.0;
};

// The levels of count samples.
SampleLevels levelsOf(const float* samples, int32_t count);

} // namespace sfxhost::analysis
