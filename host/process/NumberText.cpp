/*
 * Reads a text as one finite number, allowing nothing but spaces after it.
 */
#include "NumberText.h"

#include <cmath>
#include <cstdlib>

namespace sfxhost::process {

std::optional<double> parseNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ')
        ++end;
    // "3 dB" stops at the d and "1e999" overflows to infinity, so both give nothing.
    if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace sfxhost::process
