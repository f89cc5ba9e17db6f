// The one number parser of the command line and of effects' display texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NumberText.h"

using namespace sfxhost::process;

namespace {

struct NumberCase {
    const char* text;
    std::optional<double> number;
};

TEST(NumberText, TakesWholeTextsOfFiniteNumbersOnly)
{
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

} // namespace
