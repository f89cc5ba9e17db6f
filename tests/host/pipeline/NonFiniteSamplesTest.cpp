// The search for samples that are not finite finds one in every place of a
// run, in the part taken eight at a time and in the rest, and only those.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HostError.h"
#include "NonFiniteSamples.h"

using sfxhost::pipeline::NonFiniteSamples;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(NonFiniteSamples, FindsEachKindAtEveryPlaceAndLeavesTheRest)
{
    constexpr int channels = 3;
    constexpr int64_t count = 21; // two steps of eight and a rest of five
    for (const float bad : {inf, -inf, std::nanf("")}) {
        for (int64_t at = 0; at < count; ++at) {
            std::vector<float> samples(static_cast<size_t>(count));
            // The neighbours are the largest finite floats with alternating signs, so a test that
            // took big magnitudes for infinity would count too many.
            for (int64_t i = 0; i < count; ++i)
                samples[static_cast<size_t>(i)] = i == at ? bad : std::numeric_limits<float>::max() * (i % 2 ? 1 : -1);
            // The smallest subnormal must be left as it is too, so a search that flushed it to 0
            // would fail the comparison with clean.
            samples[0] = at == 0 ? bad : std::numeric_limits<float>::denorm_min();
            // Taken before replace, which works in place: the expected result differs from the
            // input at one sample only.
            const std::vector<float> clean = [&] {
                std::vector<float> copy = samples;
                copy[static_cast<size_t>(at)] = 0.0f;
                return copy;
            }();
            NonFiniteSamples found;
            found.replace(samples.data(), count, channels, 100, "in.wav");
            ASSERT_EQ(found.count(), 1) << "at " << at;
            EXPECT_EQ(samples, clean) << "at " << at;
            const std::string kind = std::isnan(bad) ? "NaN" : bad > 0 ? "+Inf" : "-Inf";
            // The run starts at frame 100 and the samples are interleaved: at = 20 gives frame 100
            // + 20 / 3 = 106, channel 20 % 3 = 2.
            EXPECT_EQ(found.describe(), "1 sample is not finite (1 " + kind + "), the first at frame " +
                                            std::to_string(100 + at / channels) + ", channel " +
                                            std::to_string(at % channels) +
                                            ": given to the effect as 0 (--strict refuses them)");

            NonFiniteSamples refusing(true);
            // The first replace left a 0 here, so the bad value goes back in before the refusing
            // object searches.
            samples[static_cast<size_t>(at)] = bad;
            EXPECT_THROW(refusing.replace(samples.data(), count, channels, 100, "in.wav"), sfxhost::common::HostError);
        }
    }
}

TEST(NonFiniteSamples, CountsAcrossRunsAndKeepsTheFirstPlace)
{
    NonFiniteSamples found;
    std::vector<float> first{0.5f, std::nanf(""), inf, 0.25f};
    std::vector<float> second{-inf, -inf, 0.0f, std::nanf("")};
    found.replace(first.data(), 4, 2, 0, "in.wav");
    // Four samples of two channels are two frames, so the second run starts at frame 2.
    found.replace(second.data(), 4, 2, 2, "in.wav");
    EXPECT_EQ(found.count(), 5);
    // Counts add up over both runs and are listed by kind, not in order of arrival; the place
    // stays that of the NaN at index 1 of the first run.
    EXPECT_EQ(found.describe(), "5 samples are not finite (1 +Inf, 2 -Inf, 2 NaN), the first at frame 0, channel 1: "
                                "given to the effect as 0 (--strict refuses them)");
    EXPECT_EQ(NonFiniteSamples().describe(), "");
}

} // namespace
