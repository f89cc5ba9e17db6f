#pragma once

#include <optional>
#include <string>

namespace sfxhost::parameters {

// A number at the start of a text, as the command line and an effect's
// display texts write them: a decimal (or strtod's other forms), finite,
// perhaps preceded by spaces; rest is what follows it after any spaces
// ("-40 dB" is -40 and "dB"). Empty when the text does not begin with such a
// number.
struct LeadingNumber {
    double number = 0.0;
    std::string rest;
};
std::optional<LeadingNumber> parseLeadingNumber(const std::string& text);

// A text that is a number and nothing else but spaces.
std::optional<double> parseNumber(const std::string& text);

} // namespace sfxhost::parameters
