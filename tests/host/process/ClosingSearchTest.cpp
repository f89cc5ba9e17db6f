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
