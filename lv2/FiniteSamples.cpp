#include "FiniteSamples.h"

#include <cstring>

#include "SamplePass.h"

SAMPLE_PASS void copyFinite(const float* source, float* destination, uint32_t count) noexcept
{
    constexpr uint32_t exponent = 0x7F800000u; // all ones: an infinity or a NaN
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, source + i, sizeof bits);
        const uint32_t finite = (bits & exponent) != exponent;
        bits &= 0u - finite; // all ones when finite, else 0
        std::memcpy(destination + i, &bits, sizeof bits);
    }
}
