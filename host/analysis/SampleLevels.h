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

// Gathers SampleLevels four samples at a time, for the passes that also do
// something else with the samples. Squares are summed in single precision
// over a chunk of at most chunkVectors vectors (at most 128 terms in each
// lane, good to about 1e-5), then in double: exact enough for levels shown
// to a tenth of a decibel, at a fraction of the cost of widening every
// sample. A caller adds the vectors of a chunk, then calls endChunk().
class LevelGatherer {
  public:
    static constexpr int32_t chunkVectors = 128;

    void add(SampleVector v)
    {
        low_ = v < low_ ? v : low_;
        high_ = high_ < v ? v : high_;
        squares_ += v * v;
    }
    // Two vectors at once: the same result in fewer instructions.
    void add(SampleVector a, SampleVector b)
    {
        const SampleVector low = b < a ? b : a;
        const SampleVector high = a < b ? b : a;
        low_ = low < low_ ? low : low_;
        high_ = high_ < high ? high : high_;
        squares_ += a * a + b * b;
    }
    // Eight samples: the same result as add(a, b) of their two halves.
    [[gnu::always_inline]] void add(const WideSampleVector& v)
    {
        wideLow_ = v < wideLow_ ? v : wideLow_;
        wideHigh_ = wideHigh_ < v ? v : wideHigh_;
        const WideSampleVector squares = v * v;
        squares_ += __builtin_shufflevector(squares, squares, 0, 1, 2, 3) +
                    __builtin_shufflevector(squares, squares, 4, 5, 6, 7);
    }
    // Frames of two channels, four in each half of l and r: the same result
    // as add(l, r) of the first halves, then of the second.
    [[gnu::always_inline]] void addFrames(const WideSampleVector& l, const WideSampleVector& r)
    {
        const WideSampleVector low = r < l ? r : l;
        const WideSampleVector high = l < r ? r : l;
        wideLow_ = low < wideLow_ ? low : wideLow_;
        wideHigh_ = wideHigh_ < high ? high : wideHigh_;
        const WideSampleVector squares = l * l + r * r;
        squares_ += __builtin_shufflevector(squares, squares, 0, 1, 2, 3);
        squares_ += __builtin_shufflevector(squares, squares, 4, 5, 6, 7);
    }
    void endChunk()
    {
        sumOfSquares_ += laneSum(squares_);
        squares_ = SampleVector{};
    }
    // count samples in chunks of their own, as levelsOf() measures them: a
    // run measured in pieces of whole chunks (multiples of chunkSamples but
    // the last) gives what the run would give at once, to the bit.
    static constexpr int32_t chunkSamples = chunkVectors * sampleVectorWidth;
    [[gnu::always_inline]] void addSamples(const float* samples, int32_t count)
    {
        for (int32_t start = 0; start < count; start += chunkSamples) {
            const int32_t end = std::min(count, start + chunkSamples);
            int32_t index = start;
            for (; index + 2 * sampleVectorWidth <= end; index += 2 * sampleVectorWidth) {
                WideSampleVector v;
                loadWide(v, samples + index);
                add(v);
            }
            for (; index < end; index += sampleVectorWidth)
                add(loadSamplesPadded(samples + index, std::min(end - index, sampleVectorWidth)));
            endChunk();
        }
    }
    // After the last endChunk().
    SampleLevels levels() const
    {
        SampleLevels levels;
        for (int lane = 0; lane < sampleVectorWidth; ++lane) {
            levels.min = std::min(levels.min, low_[lane]);
            levels.max = std::max(levels.max, high_[lane]);
        }
        for (int lane = 0; lane < 2 * sampleVectorWidth; ++lane) {
            levels.min = std::min(levels.min, wideLow_[lane]);
            levels.max = std::max(levels.max, wideHigh_[lane]);
        }
        levels.sumOfSquares = sumOfSquares_;
        return levels;
    }

  private:
    // The range in four lanes and in eight (where eight samples were added
    // at once; a range does not depend on the order of its samples).
    SampleVector low_{}, high_{}, squares_{};
    WideSampleVector wideLow_{}, wideHigh_{};
    double sumOfSquares_ = 0.0;
};

// The levels of count samples.
SampleLevels levelsOf(const float* samples, int32_t count);

} // namespace sfxhost::analysis
