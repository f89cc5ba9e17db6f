// The value texts: at most 8 characters and the terminator, so a 9-byte
// buffer always suffices and nothing writes past its 9th byte.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioEffect.h"

namespace {

template <std::size_t N> void writeFixed(char* text, const char (&fixed)[N])
{
    static_assert(N <= 9);
    std::memcpy(text, fixed, N);
}

// The last decimal digit of a non-negative whole or fractional number. NaN
// gives '0' rather than an undefined conversion.
char lastDigit(double x)
{
    const double digit = std::trunc(std::fmod(x, 10.0));
    return static_cast<char>('0' + (digit >= 0.0 && digit <= 9.0 ? static_cast<int>(digit) : 0));
}

// Exact powers of ten, so that the fraction scaling does not depend on the
// run-time library's pow.
constexpr double powersOfTen[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

constexpr int textBudget = 8;

} // namespace

void AudioEffect::decibelsToText(float value, char* text)
{
    if (value <= 0.0f) {
        writeFixed(text, "-oo");
        return;
    }
    floatToText(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text);
}

void AudioEffect::samplesToHertzText(float samples, char* text)
{
    const float rate = getSampleRate();
    floatToText(samples == 0.0f ? 0.0f : rate / samples, text);
}

void AudioEffect::samplesToMillisecondsText(float samples, char* text)
{
    const double milliSamples = static_cast<double>(samples) * 1000.0;
    const float rate = getSampleRate();
    // No test of the rate: 0 gives an infinite quotient, which floatToText
    // refuses, or NaN with no samples either.
    floatToText(static_cast<float>(milliSamples / static_cast<double>(rate)), text);
}

// Digits are cut, never rounded: the integer digits come from repeated
// multiplication by 0.1 (not division, and without flooring again), the
// fraction digits from the fraction scaled to the characters left.
void AudioEffect::floatToText(float value, char* text)
{
    double v = value;
    const bool negative = v < 0.0; // negative zero counts as not negative
    if (negative) v = -v;
    // Wider values do not fit; infinities land here too, NaN does not.
    if (v > (negative ? 9999999.0 : 99999999.0)) return;

    // Integer digits, last to first. v is at most 99999999, so there are at
    // most 8 of them: after 8 scalings the part is below 1.
    char integerDigits[textBudget];
    int integerCount = 0;
    double integer = std::floor(v);
    do {
        integerDigits[integerCount++] = lastDigit(integer);
        integer *= 0.1;
    } while (integer >= 1.0);

    char number[textBudget + 1];
    int length = 0;
    if (negative) number[length++] = '-';
    while (integerCount > 0)
        number[length++] = integerDigits[--integerCount];
    // A point that would be a 9th character is left out: "12345678", "-1234567".
    if (length < textBudget) number[length++] = '.';

    const int fractionCount = textBudget - length;
    double fraction = std::fmod(v, 1.0) * powersOfTen[fractionCount];
    for (int position = textBudget - 1; position >= length; --position) {
        if (fraction > 0.0) {
            number[position] = lastDigit(fraction);
            fraction *= 0.1;
        } else {
            number[position] = '0';
        }
    }
    number[textBudget] = 0;
    std::memcpy(text, number, sizeof number);
}

// "%7d" of values from -9999999 to 99999999 has at most 8 characters; wider
// values in either direction are shown as a word.
void AudioEffect::integerToText(int32_t value, char* text)
{
    if (value >= 100000000) {
        writeFixed(text, "Huge!");
    } else if (value <= -10000000) {
        writeFixed(text, "-Huge!");
    } else {
        std::snprintf(text, textBudget + 1, "%7d", static_cast<int>(value));
    }
}
