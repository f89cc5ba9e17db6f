#include "FiniteSamples.h"

#include <cstring>

#include "SamplePass.h"

namespace {

inline void copyOne(const float* source, float* destination)
{
    constexpr uint32_t exponent = 0x7F800000u; // all ones: an infinity or a NaN
    uint32_t bits;
    std::memcpy(&bits, source, sizeof bits);
    const uint32_t finite = (bits & exponent) != exponent;
    bits &= 0u - finite; // all ones when finite, else 0
    std::memcpy(destination, &bits, sizeof bits);
}

SAMPLE_PASS void copyMany(const float* source, float* destination, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        copyOne(source + i, destination + i);
}

} // namespace

void copyFinite(const float* source, float* destination, uint32_t count) noexcept
{
    // One sample (a host of one frame a call) without the set-up of the
    // loop that takes several at a time.
    if (count == 1)
        copyOne(source, destination);
    else
        copyMany(source, destination, count);
}
