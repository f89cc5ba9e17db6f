#pragma once

#include <cctype>
#include <cstdint>
#include <string>

// Pieces of test case names, which CTest and GoogleTest show: only letters,
// digits and underscores.

// A whole number, a minus sign written as "minus".
inline std::string caseNumber(int64_t number)
{
    return number < 0 ? "minus" + std::to_string(-number) : std::to_string(number);
}

// Text as a name: letters and digits kept, a minus sign written as "minus",
// a decimal point as "_", everything from the first other character on left out.
inline std::string caseText(const std::string& text)
{
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (c == '-')
            name += "minus";
        else if (c == '.')
            name += '_';
        else
            break;
    }
    return name;
}
