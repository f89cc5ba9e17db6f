// What auto measures of a file: the windows' levels binned, not kept, so
// that the measurement takes the same memory however long the input and
// however many its channels; the levels that a share of the windows stay
// under as the exact ones within the bins' width.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of the heap in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "AutoMeasurement.h"
#include "LevelHistogram.h"

using namespace sfxhost::autoset;

namespace {

double decibels(double level) { return 20 * std::log10(level); }

// The exact level that the share stays under: the ceil(n × share)-th smallest.
double exactShare(std::vector<double> levels, double share)
{
    std::sort(levels.begin(), levels.end());
    const auto rank = static_cast<size_t>(std::ceil(static_cast<double>(levels.size()) * share));
    return levels[std::clamp<size_t>(rank, 1, levels.size()) - 1];
}

struct Distribution {
    std::string name;
    std::function<double(std::mt19937&)> level; // a linear level
    double withinDb;                            // how close the binned share must come
};

} // namespace

// A table of distributions of window levels: the binned share agrees with
// the exact one within a bin (0.01 dB), and at the edges of the range stays
// within the levels counted.
TEST(LevelHistogram, SharesAgreeWithTheExactOnes)
{
    auto fromDb = [](double db) { return std::pow(10.0, db / 20); };
    const std::vector<Distribution> table = {
        {"uniform in dB over 120 dB",
         [&](std::mt19937& r) { return fromDb(std::uniform_real_distribution<>(-130, -10)(r)); }, 0.01},
        {"normal in dB (noise floor)", [&](std::mt19937& r) { return fromDb(std::normal_distribution<>(-62, 1.5)(r)); },
         0.01},
        {"speech and pauses: two modes",
         [&](std::mt19937& r) {
             return fromDb(std::bernoulli_distribution(0.3)(r) ? std::normal_distribution<>(-70, 2)(r)
                                                               : std::normal_distribution<>(-20, 6)(r));
         },
         0.01},
        {"one level only", [&](std::mt19937&) { return 0.0123; }, 1e-9},
        {"two levels", [&](std::mt19937& r) { return std::bernoulli_distribution(0.5)(r) ? 0.5 : 1e-4; }, 0.01},
        {"24-bit rounding: a few steps",
         [&](std::mt19937& r) { return std::uniform_int_distribution<>(1, 4)(r) / 8388608.0 / 31; }, 0.01},
        {"louder than full scale (float files)",
         [&](std::mt19937& r) { return fromDb(std::uniform_real_distribution<>(0, 50)(r)); }, 0.01},
    };
    for (const Distribution& distribution : table)
        for (const int count : {1, 7, 1000, 200000}) {
            std::mt19937 random(static_cast<unsigned>(count));
            LevelHistogram histogram;
            std::vector<double> levels;
            for (int i = 0; i < count; ++i) {
                levels.push_back(distribution.level(random));
                histogram.add(levels.back());
            }
            EXPECT_EQ(histogram.count(), count);
            for (const double share : {0.0, 0.1, 0.5, 0.9, 1.0}) {
                const double exact = exactShare(levels, share), binned = histogram.shareStaysUnder(share);
                EXPECT_NEAR(decibels(binned), decibels(exact), distribution.withinDb)
                    << distribution.name << ", " << count << " levels, share " << share;
            }
        }
    // Beyond the range: counted at its edges, answered within what came.
    LevelHistogram extremes;
    for (const double level : {1e-300, 1e-290, 1e-280, 1e10})
        extremes.add(level);
    extremes.add(0.0); // digital silence is no level
    EXPECT_EQ(extremes.count(), 4);
    EXPECT_GE(extremes.shareStaysUnder(0.1), 1e-300);
    EXPECT_LE(extremes.shareStaysUnder(0.1), 1e-280);
    EXPECT_EQ(extremes.shareStaysUnder(1.0), 1e10);
    EXPECT_EQ(LevelHistogram().shareStaysUnder(0.5), 0.0);
}

namespace {

// The heap in use now, where the build can tell (-1 where not).
int64_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<int64_t>(heap.uordblks + heap.hblkhd); // the small blocks and the mapped ones
#else
    return -1;
#endif
}

// Speech-like bursts over noise on every channel, made as they are read:
// no file, no memory of its own.
struct SyntheticInput {
    int channels;
    int32_t rate;
    int64_t frames;
    int64_t at = 0;
    uint32_t noise = 1;
    int64_t largestHeap = 0; // the most the heap held while the measurement read

    int64_t read(float* interleaved, int64_t wanted)
    {
        const int64_t taken = std::min(wanted, frames - at);
        for (int64_t f = 0; f < taken; ++f) {
            const int64_t frame = at + f;
            const bool speaking = (frame / rate) % 3 != 0; // 2 s of speech, 1 s of pause
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.002;
                const double voice = speaking ? 0.3 * std::sin(0.07 * static_cast<double>(frame) * (c + 1)) : 0.0;
                interleaved[f * channels + c] = static_cast<float>(hiss + voice);
            }
        }
        at += taken;
        if ((at / std::max<int64_t>(wanted, 1)) % 512 == 0) largestHeap = std::max(largestHeap, heapInUse());
        return taken;
    }
};

} // namespace

// An hour of 16 channels (made as it is read, at a low rate to keep the
// test quick: the windows are what counts) is measured within the bound
// that the memory budget reckons with, and in no more memory than two
// minutes of it: 180,000 windows a channel, which kept as they were would
// take 46 MB.
TEST(AutoMeasurement, MemoryStaysBoundedHoweverLongTheInput)
{
    if (heapInUse() < 0) GTEST_SKIP() << "this build cannot tell the heap in use";
    constexpr int channels = 16;
    constexpr int32_t rate = 2000;
    int64_t largest[2] = {};
    int64_t seconds[2] = {120, 3600};
    for (int run = 0; run < 2; ++run) {
        SyntheticInput input{channels, rate, seconds[run] * rate};
        const int64_t before = heapInUse();
        input.largestHeap = before;
        int64_t held = 0;
        {
            const AutoMeasurement measured =
                measureForAuto([&](float* interleaved, int64_t frames) { return input.read(interleaved, frames); },
                               rate, channels, input.frames);
            held = heapInUse() - before;
            ASSERT_EQ(measured.windows, seconds[run] * 50);
            ASSERT_EQ(measured.channel.size(), size_t{channels});
            for (const AutoMeasurement::Channel& channel : measured.channel) {
                EXPECT_NEAR(channel.floorDb, -65, 3); // the hiss of the pauses
                EXPECT_NEAR(channel.loudDb, -10.5, 1);
            }
        }
        largest[run] = std::max(input.largestHeap, before + held) - before;
        EXPECT_LE(largest[run], autoMemoryNeeded(rate, channels, input.frames))
            << seconds[run] << " s: the budget's estimate must cover what the measurement holds";
    }
    EXPECT_LE(largest[1], largest[0] + (int64_t{1} << 20))
        << "an hour takes " << largest[1] << " bytes, two minutes " << largest[0];
    // The estimate no longer grows with the length once the trials are full.
    EXPECT_EQ(autoMemoryNeeded(48000, 32, int64_t{24} * 3600 * 48000),
              autoMemoryNeeded(48000, 32, int64_t{3600} * 48000));
    EXPECT_LT(autoMemoryNeeded(48000, 32, int64_t{24} * 3600 * 48000), int64_t{64} << 20);
}
