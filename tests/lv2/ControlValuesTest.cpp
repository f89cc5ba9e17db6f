// The controls as natural values: whole decibels on the edge of their text,
// levels between, the range's ends, the default, and the whole-number controls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ControlValues.h"
#include "ParameterScales.h"
#include "ParameterTable.h"
#include "TNoiseGateProgram.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Reads the displayed text back as a number. atoi() gives 0 for text without a leading number,
// which matches none of the levels tested here.
int32_t textOf(float threshold)
{
    char text[16] = {};
    writeParameterValueText(GateParameter::threshold, threshold, text);
    return std::atoi(text);
}

double decibelsOf(float threshold) { return displayValue(GateParameter::threshold, threshold); }

TEST(ControlValues, WholeDecibelsReadAsTheirTextAndRise)
{
    // Covers all 133 whole levels, both ends included.
    for (int32_t decibels = -144; decibels <= -12; ++decibels) {
        SCOPED_TRACE(decibels);
        const float threshold = thresholdFromDecibels(static_cast<float>(decibels));
        EXPECT_EQ(textOf(threshold), decibels);
        EXPECT_LE(decibelsOf(threshold), decibels);
        // With the check above, this puts the level for -60 above -60.001 and at most at -60: on
        // the lower side of the whole number, yet close enough that the text must still read -60.
        EXPECT_GT(decibelsOf(threshold), decibels - 0.001);
        // The top is left out because -11.5 would be held at the -12 threshold, and the two would
        // be equal.
        if (decibels < -12) {
            EXPECT_LT(threshold, thresholdFromDecibels(static_cast<float>(decibels) + 0.5f));
        }
    }
}

TEST(ControlValues, LevelsBetweenWholeDecibelsLandJustBelowThem)
{
    // The same one-sided rule with a tolerance ten times tighter: -60.5 must land above -60.5001
    // and not over -60.5.
    for (float decibels : {-143.9f, -100.75f, -60.5f, -50.3f, -48.2f, -20.01f, -12.25f}) {
        SCOPED_TRACE(decibels);
        const double level = decibelsOf(thresholdFromDecibels(decibels));
        EXPECT_LE(level, decibels);
        EXPECT_GT(level, decibels - 1e-4);
    }
}

TEST(ControlValues, ThresholdEndsDefaultAndNaN)
{
    const float lowest = thresholdFromDecibels(-144.0f), highest = thresholdFromDecibels(-12.0f);
    struct Case {
        float decibels;
        float threshold;
    };
    // Levels outside the range, infinities included, end at the nearer limit. NaN has no nearer
    // limit, as it fails every ordered comparison, so it is expected to give the default
    // threshold, 0.00390625. That is 1/256, which a float holds exactly, so the cases can be
    // compared with EXPECT_EQ.
    const Case cases[] = {
        {-200.0f, lowest},   {-infinity, lowest}, {-144.5f, lowest},  {0.0f, highest},
        {infinity, highest}, {-11.0f, highest},   {nan, 0.00390625f}, {defaultThresholdDecibels(), 0.00390625f},
    };
    for (const Case& test : cases)
        EXPECT_EQ(thresholdFromDecibels(test.decibels), test.threshold) << test.decibels;
    // The scale's own ends.
    EXPECT_EQ(lowest, static_cast<float>(naturalFromNormalized(GateParameter::threshold, 0.0f)));
    EXPECT_EQ(highest, static_cast<float>(naturalFromNormalized(GateParameter::threshold, 1.0f)));
    // The default's neighbours go through the scale like any other level.
    EXPECT_NE(thresholdFromDecibels(std::nextafter(defaultThresholdDecibels(), 0.0f)), 0.00390625f);
    // 20 * log10(1/256) is about -48.1648, the default threshold in decibels. EXPECT_FLOAT_EQ
    // leaves room for a few units of float rounding.
    EXPECT_FLOAT_EQ(defaultThresholdDecibels(), -48.1647987f);
}

// Checks chosen edge cases first, then each whole number from 1 up to 5000 for index 1 and up to
// 100 for indices 2 and 3. The ASSERT in that sweep stops at the first mismatch instead of
// reporting thousands.
TEST(ControlValues, WholeValuesRoundAsTheScaleAndStayInRange)
{
    using namespace GateParameter;
    struct Case {
        int32_t index;
        float value;
        float natural;
    };
    // Halves round up: 100.5 gives 101, where rounding to even would give 100. The result must
    // also stay in range, so 0.49 rounds to 0 but comes back as 1, and 6000 comes back as 5000.
    // 1e30 and the infinities don't fit an int32_t, so they have to be limited before any
    // conversion to one. NaN gives a separate value for each control: 100, 10 and 50.
    const Case cases[] = {
        {releaseTime, 100.0f, 100.0f},       {releaseTime, 100.4f, 100.0f},
        {releaseTime, 100.5f, 101.0f},       {releaseTime, 1.0f, 1.0f},
        {releaseTime, 5000.0f, 5000.0f},     {releaseTime, 0.0f, 1.0f},
        {releaseTime, -7.0f, 1.0f},          {releaseTime, 6000.0f, 5000.0f},
        {releaseTime, infinity, 5000.0f},    {releaseTime, -infinity, 1.0f},
        {releaseTime, nan, 100.0f},          {releaseSensitivity, 1.5f, 2.0f},
        {releaseSensitivity, 0.49f, 1.0f},   {releaseSensitivity, 100.49f, 100.0f},
        {releaseSensitivity, 1e30f, 100.0f}, {releaseSensitivity, nan, 10.0f},
        {attackSensitivity, 99.5f, 100.0f},  {attackSensitivity, 37.0f, 37.0f},
        {attackSensitivity, nan, 50.0f},
    };
    // EXPECT_EQ goes on after a failure, so the index and value in the message tell which row
    // failed.
    for (const Case& test : cases)
        EXPECT_EQ(wholeValueFromControl(test.index, test.value), test.natural)
            << "index " << test.index << ", value " << test.value;
    // Every whole number of each range comes back as itself.
    for (int32_t index : {1, 2, 3})
        for (int32_t value = 1; value <= (index == 1 ? 5000 : 100); ++value)
            ASSERT_EQ(wholeValueFromControl(index, static_cast<float>(value)), static_cast<float>(value));
}

} // namespace
