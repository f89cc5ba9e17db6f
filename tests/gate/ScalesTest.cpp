// The parameter scales and texts: normalized to natural to text and back,
// rounding, clamping, and indices that name no parameter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "CaseName.h"
#include "ParameterScales.h"
#include "ParameterTable.h"
#include "TruncateToInt32.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A text buffer filled with a guard byte, to see exactly what a text request wrote.
struct GuardedText {
    static constexpr char guard = '\x5A';
    char bytes[40];
    GuardedText() { std::memset(bytes, guard, sizeof bytes); }
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
    bool untouched() const
    {
        for (char byte : bytes)
            if (byte != guard) return false;
        return true;
    }
    // The text and its terminator were written, and not a byte more.
    bool onlyTextWritten() const
    {
        const size_t length = strnlen(bytes, sizeof bytes);
        for (size_t i = length + 1; i < sizeof bytes; ++i)
            if (bytes[i] != guard) return false;
        return length < sizeof bytes;
    }
};

struct RoundTripCase {
    int32_t index;
    float normalized;
    double natural; // for the threshold, its level in decibels
    const char* text;
    float normalizedBack; // of the natural value stored as a float
};

const RoundTripCase roundTripCases[] = {
    // One normalized step of 1/132 is a decibel. Stored as floats, the levels lie
    // just off whole decibels, and the text truncates toward zero: 0.5 lies just
    // above -78 dB and shows "-77".
    {0, 0.0f, -144.0, "-144", 0.0f},
    {0, 0.25f, -111.0, "-111", 0.25f},
    {0, 0.5f, -78.0, "-77", 0.5f},
    {0, 0.75f, -45.0, "-45", 0.75f},
    {0, 1.0f, -12.0, "-12", 1.0f},
    {0, 1.1f, 1.2, "1", 1.0f}, // not clamped: the law goes on above -12 dB; reads back clamped
    {1, 0.0f, 1.0, "1", 0.0f},
    {1, 99.0f / 4999.0f, 100.0, "100", 99.0f / 4999.0f},
    {1, 0.5f, 2501.0, "2501", 2500.0f / 4999.0f}, // 2500.5 rounds away from zero
    {1, 1.0f, 5000.0, "5000", 1.0f},
    {1, -0.1f, -499.0, "-499", 0.0f},
    {2, 0.0f, 1.0, "1", 0.0f},
    {2, 0.3f, 31.0, "31", 30.0f / 99.0f}, // 30.7 rounds to 31: the whole number's image comes back
    {2, 0.5f, 51.0, "51", 50.0f / 99.0f},
    {2, 1.0f, 100.0, "100", 1.0f},
    {2, 1.1f, 110.0, "110", 1.0f},
    {3, 0.5f, 51.0, "51", 50.0f / 99.0f},
    {3, 49.0f / 99.0f, 50.0, "50", 49.0f / 99.0f},
    {3, 1.0f, 100.0, "100", 1.0f},
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, NormalizedToNaturalToTextAndBack)
{
    const RoundTripCase& c = GetParam();
    const float natural = static_cast<float>(naturalFromNormalized(c.index, c.normalized));
    if (c.index == 0)
        EXPECT_NEAR(20.0 * std::log10(natural), c.natural, 1e-5);
    else
        EXPECT_EQ(natural, c.natural);

    GuardedText text;
    writeParameterValueText(c.index, natural, text.bytes);
    EXPECT_EQ(text.text(), c.text);
    EXPECT_TRUE(text.onlyTextWritten());

    EXPECT_FLOAT_EQ(static_cast<float>(normalizedFromNatural(c.index, natural)), c.normalizedBack);
}

// Named after the parameter and the normalized value, to four places.
std::string roundTripName(const testing::TestParamInfo<RoundTripCase>& info)
{
    const char* const parameters[] = {"Threshold", "RelTime", "RelSens", "AttackSens"};
    char value[32];
    std::snprintf(value, sizeof value, "%.4f", static_cast<double>(info.param.normalized));
    return std::string(parameters[info.param.index]) + "_" + caseText(value);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, testing::ValuesIn(roundTripCases), roundTripName);

TEST(Scales, DefaultsReadAsTheirNormalizedValuesAndTexts)
{
    struct {
        int32_t index;
        float natural;
        double normalized;
        const char* text;
    } const cases[] = {
        {0, 0.00390625f, 0.726024, "-48"},
        {1, 100.0f, 99.0 / 4999.0, "100"},
        {2, 10.0f, 9.0 / 99.0, "10"},
        {3, 50.0f, 49.0 / 99.0, "50"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(normalizedFromNatural(c.index, c.natural), c.normalized, 1e-6) << c.index;
        GuardedText text;
        writeParameterValueText(c.index, c.natural, text.bytes);
        EXPECT_EQ(text.text(), c.text) << c.index;
    }
    EXPECT_NEAR(displayValue(0, 0.00390625f), -48.16, 0.01);
}

TEST(Scales, NormalizedValuesAreClampedInOrder)
{
    EXPECT_EQ(normalizedFromNatural(0, 0.0f), 0.0); // minus infinity decibels
    EXPECT_EQ(normalizedFromNatural(0, 1.0f), 1.0); // 0 dB lies above the top
    EXPECT_EQ(normalizedFromNatural(1, 6000.0f), 1.0);
    EXPECT_EQ(normalizedFromNatural(1, -3.0f), 0.0);
    EXPECT_EQ(normalizedFromNatural(2, 0.0f), 0.0);
    EXPECT_EQ(normalizedFromNatural(3, 101.0f), 1.0);
}

TEST(Scales, RoundHalfAwayFromZero)
{
    struct {
        double x;
        double rounded;
    } const cases[] = {
        {2.5, 3.0},   {-2.5, -3.0}, {0.5, 1.0},       {-0.5, -1.0},         {2.4999, 2.0},          {-2.4999, -2.0},
        {30.7, 31.0}, {0.0, 0.0},   {-1e300, -1e300}, {infinity, infinity}, {-infinity, -infinity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfAwayFromZero(c.x), c.rounded) << c.x;
    EXPECT_TRUE(std::isnan(roundHalfAwayFromZero(nan)));
}

TEST(Scales, IndicesOutsideTheTableGiveZeroAndWriteNothing)
{
    for (int32_t index : {4, -1, 1000, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(naturalFromNormalized(index, 0.5f), 0.0) << index;
        EXPECT_EQ(normalizedFromNatural(index, 0.5f), 0.0) << index;
        EXPECT_EQ(displayValue(index, 0.5f), 0.0) << index;

        GuardedText name, unit, value;
        writeParameterName(index, name.bytes);
        writeParameterUnit(index, unit.bytes);
        writeParameterValueText(index, 0.5f, value.bytes);
        EXPECT_TRUE(name.untouched()) << index;
        EXPECT_TRUE(unit.untouched()) << index;
        EXPECT_TRUE(value.untouched()) << index;
    }
}

TEST(Scales, NamesAndUnits)
{
    const char* const names[] = {"Threshold", "Rel.Time", "Rel.Sens.", "Attack.Sens."};
    const char* const units[] = {"dB", "", "", ""};
    for (int32_t index = 0; index < GateParameter::count; ++index) {
        GuardedText name, unit;
        writeParameterName(index, name.bytes);
        writeParameterUnit(index, unit.bytes);
        EXPECT_EQ(name.text(), names[index]);
        EXPECT_EQ(unit.text(), units[index]);
        EXPECT_TRUE(name.onlyTextWritten());
        EXPECT_TRUE(unit.onlyTextWritten());
    }
}

// Values no scale produces, but that a host can reach with normalized values
// far outside 0 to 1: the text saturates instead of converting undefinedly.
TEST(Scales, ValueTextsOfExtremeValuesSaturate)
{
    struct {
        int32_t index;
        float natural;
        const char* text;
    } const cases[] = {
        {0, 0.0f, "-2147483648"}, // minus infinity decibels
        {0, -1.0f, "0"},          // the logarithm of a negative level is NaN
        {0, std::numeric_limits<float>::infinity(), "2147483647"},
        {1, 1e10f, "2147483647"},
        {1, -1e10f, "-2147483648"},
        {2, -0.5f, "0"},
        {2, -1.5f, "-1"},
        {3, std::numeric_limits<float>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) {
        GuardedText text;
        writeParameterValueText(c.index, c.natural, text.bytes);
        EXPECT_EQ(text.text(), c.text) << c.index << " " << c.natural;
        EXPECT_TRUE(text.onlyTextWritten());
    }
}

TEST(TruncateToInt32, TruncatesTowardZeroSaturatesAndMapsNaNToZero)
{
    struct {
        double value;
        int32_t result;
    } const cases[] = {
        {nan, 0},
        {infinity, INT32_MAX},
        {-infinity, INT32_MIN},
        {3e9, INT32_MAX},
        {-3e9, INT32_MIN},
        {-0.5, 0},
        {-0.0, 0},
        {44100.9, 44100},
        {-44100.9, -44100},
        {2147483646.9, 2147483646},
        {2147483647.0, INT32_MAX},
        {-2147483647.9, -2147483647},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncateToInt32(c.value), c.result) << c.value;
}

} // namespace
