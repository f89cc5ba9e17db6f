#include "PassUntilCrossing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

// Every target has SSE2 (the 32-bit ones are built with -msse2 -mfpmath=sse),
// and its packed operations round exactly as the scalar ones of the frame steps.
#include <emmintrin.h>

#include "GateChannel.h"

namespace {

// Masks for the first n lanes of a group: the frames of a group before its first crossing.
alignas(16) constexpr uint32_t leadingLanes[4][4] = {
    {0, 0, 0, 0},
    {~0u, 0, 0, 0},
    {~0u, ~0u, 0, 0},
    {~0u, ~0u, ~0u, 0},
};

// The lanes set in value, or else those of otherwise.
__m128 choose(__m128 lanes, __m128 value, __m128 otherwise)
{
    return _mm_or_ps(_mm_and_ps(lanes, value), _mm_andnot_ps(lanes, otherwise));
}

} // namespace

int32_t passUntilCrossing(const DelayLine& ring, ScanState& position, const float* input, float* output, int32_t frame,
                          int32_t frameCount)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 sentinel = _mm_set1_ps(ringSentinel);
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    float* const slots = ring.begin;
    float* const lastSlot = ring.end - 1;
    float* slot = position.slot;
    // Lane 0 holds the sample before the next frame; the peaks of the lanes
    // together are the region peak.
    __m128 previousSample = _mm_set_ss(position.previous);
    __m128 peaks = _mm_set_ss(position.peak);
    // Writes the locals back once the stretch ends at frame, slot.
    const auto finish = [&](int32_t end, float* endSlot) {
        // No lane holds a NaN, nor a negative zero: the order of the maxima is free.
        peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(2, 3, 0, 1)));
        peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(1, 0, 3, 2)));
        position.peak = _mm_cvtss_f32(peaks);
        position.previous = _mm_cvtss_f32(previousSample);
        position.slot = endSlot;
        return end;
    };

    for (;;) {
        // Groups of four frames, as long as the slots a group stores (slot to
        // slot + 3) and the oldest slots it puts out (slot + 1 to slot + 4) lie
        // within the ring.
        const std::ptrdiff_t groupFrames = std::min<std::ptrdiff_t>(frameCount - frame, lastSlot - slot) & ~3;
        const float* const in = input + frame;
        float* const out = output + frame;
        int32_t crossings = 0;
        std::ptrdiff_t i = 0;
        for (; i < groupFrames; i += 4) {
            const __m128 samples = _mm_loadu_ps(in + i);
            // Each frame's previous sample: the one before the group, then the group's first three.
            const __m128 rotated = _mm_shuffle_ps(samples, samples, _MM_SHUFFLE(2, 1, 0, 3));
            const __m128 previous = _mm_move_ss(rotated, previousSample);
            // isZeroCrossing, four frames at once (a NaN compares not equal to zero here too).
            crossings = _mm_movemask_ps(
                _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(previous, samples), zero), _mm_cmpneq_ps(previous, zero)));
            if (crossings != 0) break;

            // Every input is read, and every oldest slot, before the group writes
            // anything: output may be input, and each oldest slot but the last is
            // stored over within the group.
            const __m128 oldest = _mm_loadu_ps(slot + i + 1);
            _mm_storeu_ps(slot + i, samples);
            _mm_storeu_ps(out + i, _mm_andnot_ps(_mm_cmpeq_ps(oldest, sentinel), oldest));
            // maxps answers its second operand unless the first is greater, so a
            // NaN magnitude keeps the peak, as the scalar comparison does.
            peaks = _mm_max_ps(_mm_and_ps(samples, magnitudeBits), peaks);
            previousSample = rotated;
        }
        frame += static_cast<int32_t>(i);
        slot += i;

        if (crossings != 0) {
            // Only the frames of the group before its first crossing pass; the
            // other lanes write back what the ring and the output already hold.
            const int32_t passing = std::countr_zero(static_cast<uint32_t>(crossings));
            const __m128 lanes = _mm_load_ps(reinterpret_cast<const float*>(leadingLanes[passing]));
            const __m128 samples = _mm_loadu_ps(input + frame);
            const __m128 oldest = _mm_loadu_ps(slot + 1);
            const __m128 leaving = _mm_andnot_ps(_mm_cmpeq_ps(oldest, sentinel), oldest);
            _mm_storeu_ps(slot, choose(lanes, samples, _mm_loadu_ps(slot)));
            _mm_storeu_ps(output + frame, choose(lanes, leaving, _mm_loadu_ps(output + frame)));
            peaks = _mm_max_ps(_mm_and_ps(lanes, _mm_and_ps(samples, magnitudeBits)), peaks);
            return finish(frame + passing, slot + passing);
        }

        // Fewer than four frames before the end of the block or of the ring:
        // one frame at a time.
        if (frame == frameCount) break;
        const float sample = input[frame];
        if (isZeroCrossing(_mm_cvtss_f32(previousSample), sample)) break;
        *slot = sample;
        slot = slot == lastSlot ? slots : slot + 1;
        output[frame] = leavingSample(*slot);
        previousSample = _mm_set_ss(sample);
        peaks = _mm_max_ps(_mm_set_ss(std::fabs(sample)), peaks);
        ++frame;
    }
    return finish(frame, slot);
}
