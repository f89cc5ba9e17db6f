// The chunk path's marking pass against the frame path's rules, frame by
// frame: the crossings, the copy of the input (or its store in the ring with
// the output of the oldest slots) and the region peaks it hands to the region
// ends, on chunks of every length with the awkward values
// (NaN, zeros of both signs, infinities, the sentinel, products that
// underflow), with few crossings and with many.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "ChunkPathWide.h"
#include "CrossingMarks.h"
#include "GateChannel.h"
#include "PseudoRandom.h"

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float floatMax = std::numeric_limits<float>::max();

float anySample(PseudoRandom& random)
{
    const float values[] = {nan, 0.0f, -0.0f, infinity, -infinity, floatMax, 1e-30f, -3e-41f, 0.25f, -0.5f};
    if (random.chance(30)) return values[random.between(0, 9)];
    return static_cast<float>(random.between(-32768, 32767)) / 32768.0f;
}

// The marks of chunks of up to 64 * wordCount frames, their crossings in
// wordCount words.
template <int32_t wordCount> void checkMarksFollowTheFrameByFrameRules(uint32_t seed)
{
    constexpr int32_t chunkFrames = CrossingMarksOf<wordCount>::frames;
    PseudoRandom random(seed);
    CrossingMarksOf<wordCount> marks;
    for (int32_t round = 0; round < 20000; ++round) {
        const int32_t frames = random.between(1, chunkFrames);
        // A third of the chunks keep one sign, so that many hold no crossing or few.
        const bool oneSign = random.chance(33);
        float input[chunkFrames];
        for (int32_t i = 0; i < frames; ++i)
            input[i] = oneSign ? std::fabs(anySample(random)) + 1e-3f : anySample(random);
        const float previous = random.chance(10) ? anySample(random) : (oneSign ? 0.5f : -0.5f);
        const bool dense = random.chance(50);
        const float peak = random.chance(50) ? 0.0f : std::fabs(static_cast<float>(random.between(0, 100)) / 64.0f);

        // Half the chunks go into a ring of frames + 1 slots, some holding the sentinel.
        const bool intoRing = random.chance(50);
        float slots[chunkFrames + 1], output[chunkFrames];
        for (int32_t i = 0; i <= frames; ++i)
            slots[i] = random.chance(20) ? ringSentinel : anySample(random);
        float oldest[chunkFrames + 1];
        std::copy(slots, slots + frames + 1, oldest);
        if (intoRing)
            markCrossingsIntoRing(input, frames, previous, peak, dense, marks, slots, output);
        else
            markCrossings(input, frames, previous, peak, dense, marks);

        FrameMaskOf<wordCount> crossings = FrameMaskOf<wordCount>::none();
        float before = previous, running = peak;
        for (int32_t i = 0; i < frames; ++i) {
            const float magnitude = std::fabs(input[i]);
            if (isZeroCrossing(before, input[i])) {
                crossings.set(i);
                ASSERT_EQ(std::bit_cast<uint32_t>(marks.peakBefore(i)), std::bit_cast<uint32_t>(running))
                    << "round " << round << ", frame " << i;
                running = magnitude > 0.0f ? magnitude : 0.0f;
            } else {
                running = magnitude > running ? magnitude : running;
            }
            if (intoRing) {
                ASSERT_EQ(std::bit_cast<uint32_t>(slots[i]), std::bit_cast<uint32_t>(input[i]));
                ASSERT_EQ(std::bit_cast<uint32_t>(output[i]), std::bit_cast<uint32_t>(leavingSample(oldest[i + 1])))
                    << "round " << round << ", frame " << i;
            } else {
                ASSERT_EQ(std::bit_cast<uint32_t>(marks.samples[i]), std::bit_cast<uint32_t>(input[i]));
            }
            before = input[i];
        }
        ASSERT_EQ(marks.crossings, crossings) << "round " << round;
        int32_t count = 0;
        for (const uint64_t word : crossings.words)
            count += std::popcount(word);
        ASSERT_EQ(marks.count, count) << "round " << round;
        ASSERT_EQ(std::bit_cast<uint32_t>(marks.peakBefore(frames)), std::bit_cast<uint32_t>(running))
            << "round " << round;
    }
}

TEST(CrossingMarks, FollowTheFrameByFrameRules)
{
    checkMarksFollowTheFrameByFrameRules<4>(5);
    checkMarksFollowTheFrameByFrameRules<2>(7);
    checkMarksFollowTheFrameByFrameRules<1>(13);
}

// The chunk path's build for AVX2 marks every chunk as the baseline build
// does: the same crossings, copy and region peaks, bit for bit.
TEST(CrossingMarks, TheWideBuildMarksAsTheBaselineDoes)
{
#if CHUNK_WIDE_BUILD
    if (!hasWideChunkPasses()) GTEST_SKIP() << "the processor runs the baseline build only";
    PseudoRandom random(11);
    CrossingMarks baseline, wide;
    for (int32_t round = 0; round < 20000; ++round) {
        const int32_t frames = random.between(1, chunkFrames);
        const bool oneSign = random.chance(33);
        float input[chunkFrames];
        for (int32_t i = 0; i < frames; ++i)
            input[i] = oneSign ? std::fabs(anySample(random)) + 1e-3f : anySample(random);
        const float previous = random.chance(10) ? anySample(random) : (oneSign ? 0.5f : -0.5f);
        const bool dense = random.chance(50);
        const float peak = random.chance(50) ? 0.0f : std::fabs(static_cast<float>(random.between(0, 100)) / 64.0f);
        markCrossings(input, frames, previous, peak, dense, baseline);
        markCrossingsWide(input, frames, previous, peak, dense, wide);

        ASSERT_EQ(wide.crossings, baseline.crossings) << "round " << round;
        ASSERT_EQ(wide.count, baseline.count) << "round " << round;
        for (int32_t i = 0; i < frames; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(wide.samples[i]), std::bit_cast<uint32_t>(baseline.samples[i]));
        // The peaks that region ends read: before each crossing and after the last frame.
        for (int32_t i = 0; i <= frames; ++i) {
            if (i < frames && !baseline.crossings.has(i)) continue;
            ASSERT_EQ(std::bit_cast<uint32_t>(wide.peakBefore(i)), std::bit_cast<uint32_t>(baseline.peakBefore(i)))
                << "round " << round << ", frame " << i;
        }
    }
#else
    GTEST_SKIP() << "this build has the baseline passes alone";
#endif
}

} // namespace
