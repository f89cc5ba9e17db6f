// The picture's time axis: ticks whose labels are in the unit its title
// names, a dozen at most, on files from milliseconds to hours long.

#include <gtest/gtest.h>

#include <cstring>

#include "GainPlot.h"

using namespace sfxhost::analysis;

namespace {

struct AxisCase {
    double seconds;
    double step;
    const char* unit;
    double labelled;   // a tick's time in seconds
    const char* label; // and its label
};

TEST(PlotTimeAxis, TicksMatchTheUnitOfTheAxis)
{
    const AxisCase cases[] = {
        {0.05, 0.005, "s", 0.045, "0.045"},
        {9.2, 1, "s", 9, "9"},
        {90, 10, "s", 80, "80"},
        {600, 60, "min", 540, "9"},
        {1500, 300, "min", 1500, "25"},
        {9000, 900, "min", 8100, "135"},
        {30000, 3600, "h", 28800, "8"},
        {200000, 28800, "h", 172800, "48"},
    };
    for (const AxisCase& test : cases) {
        const TimeScale scale = timeScale(test.seconds);
        EXPECT_EQ(scale.step, test.step) << test.seconds << " s";
        EXPECT_STREQ(scale.unit, test.unit) << test.seconds << " s";
        EXPECT_LE(test.seconds / scale.step, 12) << test.seconds << " s";
        EXPECT_EQ(timeLabel(test.labelled, scale), test.label) << test.seconds << " s";
    }
}

} // namespace
