#include "CrossingMarks.h"

#include <cmath>

// Every target has SSE2 (the 32-bit ones are built with -msse2 -mfpmath=sse),
// and its packed operations round exactly as the scalar ones of the frame path.
#include <emmintrin.h>

#include "ChunkPass.h"

#include "GateChannel.h"

namespace {

// Each lane takes the value of the lane lanes below it; the lowest lanes take 0.0.
template <int lanes> __m128 shiftUp(__m128 value)
{
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(value), 4 * lanes));
}

// The last frames of a chunk, from frame i on, one at a time as the frame
// path takes them; previous and running as the frames before left them.
inline uint64_t markRest(const float* input, int32_t i, int32_t frames, float previous, float running,
                         CrossingMarks& marks, float* runningPeaks)
{
    uint64_t crossings = 0;
    for (; i < frames; ++i) {
        const float sample = input[i];
        const float magnitude = std::fabs(sample);
        marks.samples[i] = sample;
        if (isZeroCrossing(previous, sample)) {
            crossings |= uint64_t{1} << i;
            running = magnitude > 0.0f ? magnitude : 0.0f;
        } else {
            running = magnitude > running ? magnitude : running;
        }
        runningPeaks[i] = running;
        previous = sample;
    }
    return crossings;
}

// A chunk expected to hold no crossing, as the last one held none: only the
// test and the region's peak, which needs no running maxima while no region
// ends. Answers false, having marked nothing, when a frame crosses after all.
CHUNK_PASS bool markNone(const float* input, int32_t frames, float previous, float peak, CrossingMarks& marks)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 before = _mm_set_ss(previous);
    __m128 peaks = _mm_set1_ps(peak);
    __m128 crossing = zero;
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 samples = _mm_loadu_ps(input + i);
        _mm_store_ps(marks.samples + i, samples);
        const __m128 rotated = _mm_shuffle_ps(samples, samples, _MM_SHUFFLE(2, 1, 0, 3));
        const __m128 previousSamples = _mm_move_ss(rotated, before);
        crossing = _mm_or_ps(crossing, _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(previousSamples, samples), zero),
                                                  _mm_cmpneq_ps(previousSamples, zero)));
        // A NaN magnitude keeps the peak, as the scalar comparison does.
        peaks = _mm_max_ps(_mm_and_ps(samples, magnitudeBits), peaks);
        before = rotated;
    }
    if (_mm_movemask_ps(crossing) != 0) return false;
    // No lane holds a NaN, nor a negative zero: the order of the maxima is free.
    peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(2, 3, 0, 1)));
    peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(1, 0, 3, 2)));
    float* const runningPeaks = marks.runningPeaks + CrossingMarks::carriedPeakIndex + 1;
    runningPeaks[i - 1] = _mm_cvtss_f32(peaks);
    const uint64_t crossings =
        markRest(input, i, frames, _mm_cvtss_f32(before), _mm_cvtss_f32(peaks), marks, runningPeaks);
    if (crossings != 0) return false;
    marks.crossings = 0;
    return true;
}

CHUNK_PASS void mark(const float* input, int32_t frames, float previous, float peak, CrossingMarks& marks)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    float* const runningPeaks = marks.runningPeaks + CrossingMarks::carriedPeakIndex + 1;
    runningPeaks[-1] = peak;
    // Lane 0 holds the sample before the group; every lane the peak before it.
    __m128 before = _mm_set_ss(previous);
    __m128 carried = _mm_set1_ps(peak);
    uint64_t crossings = 0;
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 samples = _mm_loadu_ps(input + i);
        _mm_store_ps(marks.samples + i, samples);
        // Each frame's previous sample: the one before the group, then the group's first three.
        const __m128 rotated = _mm_shuffle_ps(samples, samples, _MM_SHUFFLE(2, 1, 0, 3));
        const __m128 previousSamples = _mm_move_ss(rotated, before);
        // isZeroCrossing, four frames at once (a NaN compares not equal to zero here too).
        const __m128 crossing =
            _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(previousSamples, samples), zero), _mm_cmpneq_ps(previousSamples, zero));
        crossings |= static_cast<uint64_t>(_mm_movemask_ps(crossing)) << i;

        // The magnitudes, a NaN as 0.0: maxps answers its second operand
        // unless the first is greater. With no NaN and no negative zero left,
        // the order of the maxima is free: a running maximum in two steps,
        // each lane taking in the lanes below it up to the last crossing.
        __m128 running = _mm_max_ps(_mm_and_ps(samples, magnitudeBits), zero);
        __m128 restarted = crossing; // lanes at or after a crossing within the lanes taken in
        running = _mm_max_ps(running, _mm_andnot_ps(restarted, shiftUp<1>(running)));
        restarted = _mm_or_ps(restarted, shiftUp<1>(restarted));
        running = _mm_max_ps(running, _mm_andnot_ps(restarted, shiftUp<2>(running)));
        restarted = _mm_or_ps(restarted, shiftUp<2>(restarted));
        running = _mm_max_ps(running, _mm_andnot_ps(restarted, carried));
        _mm_store_ps(runningPeaks + i, running);
        carried = _mm_shuffle_ps(running, running, _MM_SHUFFLE(3, 3, 3, 3));
        before = rotated;
    }

    // The last few frames of a chunk one at a time.
    marks.crossings =
        crossings | markRest(input, i, frames, _mm_cvtss_f32(before), _mm_cvtss_f32(carried), marks, runningPeaks);
}

} // namespace

void markCrossings(const float* input, int32_t frames, float previous, float peak, bool expectNone,
                   CrossingMarks& marks)
{
    if (expectNone && markNone(input, frames, previous, peak, marks)) return;
    mark(input, frames, previous, peak, marks);
}
