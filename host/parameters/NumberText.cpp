/*
 * Splits a text with strtod into a finite number and the rest; parseNumber builds on this and
 * accepts only an empty rest.
 */
#include "NumberText.h"

#include <cmath>
#include <cstdlib>

namespace sfxhost::parameters {

std::optional<LeadingNumber> parseLeadingNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // strtod leaves end at begin when it converts nothing; "inf", "nan" and an overflow such as
    // 1e999 fail the second test.
    if (end == begin || !std::isfinite(value)) return std::nullopt;
    while (*end == ' ')
        ++end;
    return LeadingNumber{value, end};
}

std::optional<double> parseNumber(const std::string& text)
{
    const std::optional<LeadingNumber> leading = parseLeadingNumber(text);
    if (!leading || !leading->rest.empty()) return std::nullopt;
    return leading->number;
}

} // namespace sfxhost::parameters
