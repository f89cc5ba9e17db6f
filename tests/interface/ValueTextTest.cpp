// The value texts: digits cut, never rounded; at most 8 characters and the
// terminator; values too wide for the budget leave the text as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "AudioEffect.h"

namespace {

class PlainEffect : public AudioEffect {
  public:
    PlainEffect() : AudioEffect(nullptr, 1, 1) {}
    void process(float**, float**, int32_t) override {}
};

// A guard-filled buffer: every byte a conversion does not write stays '#'.
struct GuardedText {
    GuardedText() { std::memset(bytes, '#', sizeof bytes); }
    char bytes[16];
    // What the bytes show up to the first terminator.
    std::string shown() const
    {
        const void* end = std::memchr(bytes, 0, sizeof bytes);
        return std::string(bytes, end ? static_cast<const char*>(end) : bytes + sizeof bytes);
    }
    bool untouched() const { return std::string(bytes, sizeof bytes) == std::string(sizeof bytes, '#'); }
    // Nothing beyond the 9th byte may be written.
    bool guardFromTenthByte() const { return std::string(bytes + 9, sizeof bytes - 9) == std::string(7, '#'); }
};

using Conversion = void (AudioEffect::*)(float, char*);

struct TextCase {
    const char* conversion;
    Conversion convert;
    float value;
    const char* text; // null: the text keeps what it held
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.conversion << "(" << c.value << ")"; }

constexpr Conversion floatToText = &AudioEffect::floatToText;
constexpr Conversion decibels = &AudioEffect::decibelsToText;
constexpr Conversion hertz = &AudioEffect::samplesToHertzText;
constexpr Conversion milliseconds = &AudioEffect::samplesToMillisecondsText;

const TextCase textCases[] = {
    {"float", floatToText, 0.0f, "0.000000"},
    {"float", floatToText, -0.0f, "0.000000"},
    {"float", floatToText, 1.5f, "1.500000"},
    {"float", floatToText, -1.5f, "-1.50000"},
    {"float", floatToText, 123.456f, "123.4560"},
    {"float", floatToText, 1234567.0f, "1234567."},
    {"float", floatToText, -123456.0f, "-123456."},
    {"float", floatToText, -999999.0f, "-999999."},
    {"float", floatToText, 9999999.0f, "9999999."},
    // Cut, not rounded.
    {"float", floatToText, 0.7f, "0.699999"},
    {"float", floatToText, 1.99999988f, "1.999999"},
    {"float", floatToText, 1234.5678f, "1234.567"},
    {"float", floatToText, -0.666666687f, "-0.66666"},
    {"float", floatToText, 1.0e-40f, "0.000000"},
    // Sign, digits and point would make 9 characters: the point is left out.
    {"float", floatToText, 10000000.0f, "10000000"},
    {"float", floatToText, 12345678.0f, "12345678"},
    {"float", floatToText, 99999992.0f, "99999992"}, // the widest float within the limit
    {"float", floatToText, -1000000.0f, "-1000000"},
    {"float", floatToText, -1234567.0f, "-1234567"},
    {"float", floatToText, -9999999.0f, "-9999999"}, // the negative limit itself goes on
    // Beyond the limits: refused.
    {"float", floatToText, 100000000.0f, nullptr},
    {"float", floatToText, -10000000.0f, nullptr},
    {"float", floatToText, INFINITY, nullptr},
    {"float", floatToText, -INFINITY, nullptr},
    // Not a number: every digit 0.
    {"float", floatToText, NAN, "0.000000"},
    {"float", floatToText, -NAN, "0.000000"},

    {"decibels", decibels, 0.0f, "-oo"},
    {"decibels", decibels, -0.0f, "-oo"},
    {"decibels", decibels, -1.0f, "-oo"},
    {"decibels", decibels, 1.0f, "0.000000"},
    {"decibels", decibels, 0.5f, "-6.02059"},
    {"decibels", decibels, 2.0f, "6.020599"},
    {"decibels", decibels, 1.0e-30f, "-600.000"},

    // At the constructor's rate, 44100.
    {"hertz", hertz, 100.0f, "441.0000"},
    {"hertz", hertz, 1000.0f, "44.09999"},
    {"hertz", hertz, 0.0f, "0.000000"},
    {"hertz", hertz, -0.0f, "0.000000"},
    {"hertz", hertz, -100.0f, "-441.000"},
    {"hertz", hertz, 1.0e-6f, nullptr}, // too high a frequency to show
    {"milliseconds", milliseconds, 441.0f, "10.00000"},
    {"milliseconds", milliseconds, 1000.0f, "22.67573"},
    {"milliseconds", milliseconds, 0.0f, "0.000000"},
    {"milliseconds", milliseconds, 1.0e9f, "22675736"},
    {"milliseconds", milliseconds, 1.0e10f, nullptr},
};

class ValueText : public testing::TestWithParam<TextCase> {};

TEST_P(ValueText, WritesItsTextWithinNineBytes)
{
    const TextCase& c = GetParam();
    PlainEffect effect;
    GuardedText text;
    (effect.*c.convert)(c.value, text.bytes);
    if (!c.text) {
        EXPECT_TRUE(text.untouched()) << std::string(text.bytes, sizeof text.bytes);
        return;
    }
    EXPECT_EQ(text.shown(), c.text);
    EXPECT_TRUE(text.guardFromTenthByte()) << std::string(text.bytes, sizeof text.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueText, testing::ValuesIn(textCases), [](const auto& info) {
    return std::string(info.param.conversion) + std::to_string(info.index);
});

// The unit conversions ask for the rate and hand on their result through the
// virtual table.
TEST(ValueText, UnitConversionsUseTheOverriddenRateAndFloatText)
{
    class Effect : public PlainEffect {
      public:
        float getSampleRate() override { return rate; }
        void floatToText(float value, char* text) override
        {
            shown = value;
            PlainEffect::floatToText(value, text);
        }
        float rate = 48000.0f;
        float shown = -1.0f;
    } effect;
    char text[9];

    effect.samplesToHertzText(100.0f, text);
    EXPECT_STREQ(text, "480.0000");
    effect.samplesToMillisecondsText(480.0f, text);
    EXPECT_STREQ(text, "10.00000");
    effect.decibelsToText(10.0f, text);
    EXPECT_EQ(effect.shown, 20.0f);

    // No rate: an infinite quotient is refused; no samples either gives NaN.
    effect.rate = 0.0f;
    GuardedText guarded;
    effect.samplesToMillisecondsText(441.0f, guarded.bytes);
    EXPECT_TRUE(guarded.untouched());
    effect.samplesToMillisecondsText(0.0f, text);
    EXPECT_STREQ(text, "0.000000");
}

TEST(ValueText, IntegersAreRightAlignedToSevenAndWordsBeyondEight)
{
    struct {
        int32_t value;
        const char* text;
    } const cases[] = {
        {42, "     42"},        {-5, "     -5"},        {0, "      0"},        {1234567, "1234567"},
        {12345678, "12345678"}, {99999999, "99999999"}, {-999999, "-999999"},  {-9999999, "-9999999"},
        {100000000, "Huge!"},   {INT32_MAX, "Huge!"},   {-10000000, "-Huge!"}, {INT32_MIN, "-Huge!"},
    };
    PlainEffect effect;
    for (const auto& c : cases) {
        GuardedText text;
        effect.integerToText(c.value, text.bytes);
        EXPECT_EQ(text.shown(), c.text);
        EXPECT_TRUE(text.guardFromTenthByte()) << "value " << c.value;
    }
}

} // namespace
