// The one number parser of the command line and of effects' display texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NumberText.h"

using namespace sfxhost::parameters;

namespace {

// An empty number marks a text the parser has to refuse, so accepted and refused texts share one
// table.
struct NumberCase {
    const char* text;
    std::optional<double> number;
};

TEST(NumberText, TakesWholeTextsOfFiniteNumbersOnly)
{
    // Blanks around a number are accepted, a unit after it is not. "1e999" is well formed but too
    // large for a double, so it is refused like "inf". The "-0" row compares equal to 0.0 as well,
    // so it does not pin the sign.
    const NumberCase cases[] = {
        {"-50", -50.0},          {"0.25", 0.25},         {" 12 ", 12.0},
        {"1e3", 1000.0},         {"-0", -0.0},           {"", std::nullopt},
        {" ", std::nullopt},     {"12dB", std::nullopt}, {"12 dB", std::nullopt},
        {"nan", std::nullopt},   {"inf", std::nullopt},  {"-inf", std::nullopt},
        {"1e999", std::nullopt}, {"@0.5", std::nullopt}, {"auto", std::nullopt},
    };
    for (const NumberCase& test : cases) {
        SCOPED_TRACE(std::string("\"") + test.text + "\"");
        EXPECT_EQ(parseNumber(test.text), test.number);
    }
}

TEST(NumberText, SplitsANumberFromTheUnitAfterIt)
{
    const std::optional<LeadingNumber> spaced = parseLeadingNumber("-40.5 dB");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->number, -40.5);
    EXPECT_EQ(spaced->rest, "dB");
    // The blank before a unit is dropped from rest, so both spellings leave "dB".
    const std::optional<LeadingNumber> joined = parseLeadingNumber("-40dB");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->number, -40.0);
    EXPECT_EQ(joined->rest, "dB");
    EXPECT_FALSE(parseLeadingNumber("dB -40"));
    EXPECT_FALSE(parseLeadingNumber("inf dB"));
}

} // namespace
