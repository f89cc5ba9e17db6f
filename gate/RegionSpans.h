#pragma once

#include <cstdint>

// SSE2 on every target; its packed products round as the scalar ones do.
#include <emmintrin.h>

// The treatments of a span of slots of a finished region, four slots at a
// time. A span of four or more ends with a group that may overlap the one
// before: it is computed from the slots as they were, so every slot is treated
// once, and the span needs no loop over its last few slots.

// Sets every slot from from up to the slot before to to 0.0.
inline void silenceSpan(float* from, float* to)
{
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
    if (to - from < 4) {
        for (; from != to; ++from)
            *from = *from * gain;
        return;
    }
    const __m128 gains = _mm_set1_ps(gain);
    float* const lastGroup = to - 4;
    const __m128 last = _mm_loadu_ps(lastGroup);
    for (; from < lastGroup; from += 4)
        _mm_storeu_ps(from, _mm_mul_ps(_mm_loadu_ps(from), gains));
    _mm_storeu_ps(lastGroup, _mm_mul_ps(last, gains));
}
