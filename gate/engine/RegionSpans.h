#pragma once

#include <cstddef>
#include <cstring>

// SSE2 on every target; its packed products round as the scalar ones do.
#include <emmintrin.h>

// The treatments of a span of slots of a finished region, several slots at a
// time (scaling through the compiler's vector extensions: two SSE2
// operations for eight slots, or one AVX2 operation in a pass built for it). A span ends with a group that may
// overlap the one before: it is computed from the slots as they were, so
// every slot is treated once, and the span needs no loop over its last few
// slots.

using EightSlots = float __attribute__((vector_size(32)));
using FourSlots = float __attribute__((vector_size(16)));

// Sets every slot from from up to the slot before to to 0.0.
inline void silenceSpan(float* from, float* to)
{
    if (to - from >= 8) {
        const EightSlots zero{};
        float* const lastGroup = to - 8;
        for (; from < lastGroup; from += 8)
            std::memcpy(from, &zero, sizeof zero);
        std::memcpy(lastGroup, &zero, sizeof zero);
        return;
    }
    if (to - from < 4) {
        for (; from != to; ++from)
            *from = 0.0f;
        return;
    }
    const __m128 zero = _mm_setzero_ps();
    float* const lastGroup = to - 4;
    for (; from < lastGroup; from += 4)
        _mm_storeu_ps(from, zero);
    _mm_storeu_ps(lastGroup, zero);
}

// Multiplies every slot from from up to the slot before to by gain.
inline void scaleSpan(float* from, float* to, float gain)
{
    const std::ptrdiff_t count = to - from;
    if (count >= 8) {
        float* const lastGroup = to - 8;
        EightSlots last, group;
        std::memcpy(&last, lastGroup, sizeof last);
        for (; from < lastGroup; from += 8) {
            std::memcpy(&group, from, sizeof group);
            group *= gain;
            std::memcpy(from, &group, sizeof group);
        }
        last *= gain;
        std::memcpy(lastGroup, &last, sizeof last);
    } else if (count >= 4) {
        FourSlots first, last;
        std::memcpy(&first, from, sizeof first);
        std::memcpy(&last, to - 4, sizeof last);
        first *= gain;
        last *= gain;
        std::memcpy(from, &first, sizeof first);
        std::memcpy(to - 4, &last, sizeof last);
    } else {
        for (; from != to; ++from)
            *from = *from * gain;
    }
}
