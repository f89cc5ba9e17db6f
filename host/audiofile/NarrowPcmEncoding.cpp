#include "NarrowPcmEncoding.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sfxhost::audiofile {

static_assert(std::endian::native == std::endian::little, "16-bit samples are stored as the host holds them");

// In single precision a float scaled by 2^7 or 2^15 stays exact (or becomes
// infinite where it is far out of range: clipped either way); below 2^22 in
// size, adding and taking away 1.5 x 2^23 rounds it to the nearest integer,
// ties to even. Anything larger, infinite or NaN is clipped.
NarrowEncoding encodeNarrowPcm(const float* samples, size_t count, int bits, unsigned char* bytes)
{
    const auto scale = static_cast<float>(1 << (bits - 1));
    const float lowest = -scale, highest = scale - 1.0f;
    constexpr float magic = 12582912.0f; // 1.5 × 2^23
    int64_t clipped = 0;
    float largestHeld = 0.0f, lowestHeld = 0.0f;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight at a time. max(x, lowest) gives lowest for a NaN x, which then
    // differs from x and so counts as clipped, as does an infinite x.
    const __m128 scales = _mm_set1_ps(scale), magics = _mm_set1_ps(magic), lows = _mm_set1_ps(lowest),
                 highs = _mm_set1_ps(highest);
    __m128i clippedLanes = _mm_setzero_si128();
    __m128 largestLanes = _mm_setzero_ps(), lowestLanes = _mm_setzero_ps();
    const __m128i unsignedOffset = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 8 <= count; i += 8) {
        const __m128 first = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(samples + i), scales), magics), magics);
        const __m128 second = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(samples + i + 4), scales), magics), magics);
        const __m128 firstHeld = _mm_min_ps(_mm_max_ps(first, lows), highs);
        const __m128 secondHeld = _mm_min_ps(_mm_max_ps(second, lows), highs);
        clippedLanes = _mm_sub_epi32(clippedLanes, _mm_castps_si128(_mm_cmpneq_ps(firstHeld, first)));
        clippedLanes = _mm_sub_epi32(clippedLanes, _mm_castps_si128(_mm_cmpneq_ps(secondHeld, second)));
        largestLanes = _mm_max_ps(largestLanes, _mm_max_ps(firstHeld, secondHeld));
        lowestLanes = _mm_min_ps(lowestLanes, _mm_min_ps(firstHeld, secondHeld));
        // Whole numbers within the type's range: converted and packed exactly.
        const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(firstHeld), _mm_cvttps_epi32(secondHeld));
        if (bits == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 2 * i), words);
        } else {
            const __m128i octets = _mm_xor_si128(_mm_packs_epi16(words, words), unsignedOffset);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i), octets);
        }
    }
    alignas(16) int32_t clippedCounts[4];
    alignas(16) float largests[4], lowests[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(clippedCounts), clippedLanes);
    _mm_store_ps(largests, largestLanes);
    _mm_store_ps(lowests, lowestLanes);
    for (int lane = 0; lane < 4; ++lane) {
        clipped += clippedCounts[lane];
        largestHeld = std::max(largestHeld, largests[lane]);
        lowestHeld = std::min(lowestHeld, lowests[lane]);
    }
#endif
    for (; i < count; ++i) {
        const float rounded = (samples[i] * scale + magic) - magic;
        float held = rounded > lowest ? rounded : lowest;
        held = held < highest ? held : highest;
        clipped += held != rounded;
        largestHeld = std::max(largestHeld, held);
        lowestHeld = std::min(lowestHeld, held);
        const auto value = static_cast<int32_t>(held);
        if (bits == 16) {
            bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
        } else {
            bytes[i] = static_cast<unsigned char>((value & 0xFF) ^ 0x80);
        }
    }
    return NarrowEncoding{clipped, static_cast<int32_t>(std::max(largestHeld, -lowestHeld))};
}

} // namespace sfxhost::audiofile
