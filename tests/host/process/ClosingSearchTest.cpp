// Auto's search for the lowest threshold that closes the quiet parts starts
// at what an earlier search found: wherever a higher threshold closes what a
// lower one closes, it must find what the climb from the floor finds, with
// or without a hint, wherever the hint lies, in fewer trials when the hint
// is close; and where the quiet parts close under a hint at which they do
// not, it must find them closing there.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ClosingSearch.h"

using sfxhost::autoset::ClosingFound;
using sfxhost::autoset::findLowestClosing;
using sfxhost::autoset::findLowestClosingHalving;

TEST(ClosingSearch, FindsWhatTheClimbFinds)
{
    constexpr double lowest = -60, last = -30;
    // Where the trials close from (none: 0, above every threshold tried).
    for (const double closesFrom : {-60.0, -59.0, -45.0, -31.0, -30.0, 0.0}) {
        std::vector<double> climbed;
        const ClosingFound climb = findLowestClosing(lowest, last, std::nullopt, [&](double t) {
            climbed.push_back(t);
            return t >= closesFrom;
        });
        EXPECT_EQ(climb.closed, closesFrom <= last);
        if (climb.closed) {
            EXPECT_EQ(climb.found, closesFrom);
        }
        EXPECT_EQ(climb.trials, static_cast<int>(climbed.size()));
        for (const double hint : {-70.0, -60.0, -59.0, -46.0, -45.0, -44.0, -40.0, -30.0, -20.0}) {
            SCOPED_TRACE("closes from " + std::to_string(closesFrom) + ", hint " + std::to_string(hint));
            std::vector<double> tried;
            const ClosingFound hinted = findLowestClosing(lowest, last, hint, [&](double t) {
                tried.push_back(t);
                EXPECT_GE(t, lowest);
                EXPECT_LE(t, last);
                return t >= closesFrom;
            });
            EXPECT_EQ(hinted.closed, climb.closed);
            if (climb.closed) {
                EXPECT_EQ(hinted.found, climb.found);
            }
            EXPECT_EQ(hinted.trials, static_cast<int>(tried.size()));
            // Each threshold once.
            for (size_t k = 0; k < tried.size(); ++k)
                for (size_t j = 0; j < k; ++j)
                    EXPECT_NE(tried[j], tried[k]);
            // A hint one away from where they close takes two trials.
            if (closesFrom > lowest && closesFrom <= last && (hint == closesFrom || hint == closesFrom - 1)) {
                EXPECT_EQ(hinted.trials, 2);
            }
        }
    }
    // Where they close below a threshold at which they do not (a slower
    // release below it): a hint over that finds what the climb finds.
    auto pocket = [](double t) { return t == -47 || t >= -35; };
    const ClosingFound climb = findLowestClosing(lowest, last, std::nullopt, pocket);
    EXPECT_EQ(climb.found, -47);
    for (const double hint : {-46.0, -45.0, -40.0}) {
        SCOPED_TRACE("a pocket under the hint " + std::to_string(hint));
        const ClosingFound hinted = findLowestClosing(lowest, last, hint, pocket);
        EXPECT_TRUE(hinted.closed);
        EXPECT_EQ(hinted.found, -47);
    }
    // Nothing to try.
    EXPECT_EQ(findLowestClosing(-20, -30, -25.0, [](double) { return true; }).trials, 0);
}

// A short clip's search halves the span instead: where a higher threshold
// closes what a lower one closes it finds what the climb finds, with or
// without a hint, each threshold once and within the span, in a few trials
// (one where nothing closes, two where the hint is one away).
TEST(ClosingSearch, HalvingFindsWhatTheClimbFindsInFewTrials)
{
    constexpr double lowest = -60, last = -30;
    for (const double closesFrom : {-60.0, -59.0, -45.0, -31.0, -30.0, 0.0})
        for (const std::optional<double> hint : std::vector<std::optional<double>>{
                 std::nullopt, -70.0, -60.0, -59.0, -46.0, -45.0, -44.0, -40.0, -31.0, -30.0, -20.0}) {
            SCOPED_TRACE("closes from " + std::to_string(closesFrom) + ", hint " +
                         (hint ? std::to_string(*hint) : std::string("none")));
            std::vector<double> tried;
            const ClosingFound found = findLowestClosingHalving(lowest, last, hint, [&](double t) {
                tried.push_back(t);
                EXPECT_GE(t, lowest);
                EXPECT_LE(t, last);
                return t >= closesFrom;
            });
            EXPECT_EQ(found.closed, closesFrom <= last);
            if (found.closed) {
                EXPECT_EQ(found.found, closesFrom);
            }
            EXPECT_EQ(found.trials, static_cast<int>(tried.size()));
            for (size_t k = 0; k < tried.size(); ++k)
                for (size_t j = 0; j < k; ++j)
                    EXPECT_NE(tried[j], tried[k]);
            // Halving 31 thresholds takes 5 trials, besides the hint's.
            EXPECT_LE(found.trials, 9);
            const bool hintInside = hint && *hint >= lowest && *hint <= last;
            if (closesFrom > last && !hintInside) {
                EXPECT_EQ(found.trials, 1);
            }
            if (closesFrom > lowest && closesFrom <= last && (hint == closesFrom || hint == closesFrom - 1)) {
                EXPECT_EQ(found.trials, 2);
            }
        }
    EXPECT_EQ(findLowestClosingHalving(-20, -30, -25.0, [](double) { return true; }).trials, 0);
    // One threshold to try.
    const ClosingFound one = findLowestClosingHalving(-30, -30, std::nullopt, [](double) { return true; });
    EXPECT_TRUE(one.closed);
    EXPECT_EQ(one.found, -30);
    EXPECT_EQ(one.trials, 1);
}
