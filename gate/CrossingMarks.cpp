#include "CrossingMarks.h"

#include <cmath>

// Every target has SSE2 (the 32-bit ones are built with -msse2 -mfpmath=sse),
// and its packed operations round exactly as the scalar ones of the frame path.
#include <emmintrin.h>

#include "ChunkPass.h"
#if CHUNK_PASS_VERSIONS
#include <immintrin.h>
#endif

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

CHUNK_PASS_BASELINE void mark(const float* input, int32_t frames, float previous, float peak, CrossingMarks& marks)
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

#if CHUNK_PASS_VERSIONS
// The lane that lane takes its value from when each lane takes the one lanes below it.
constexpr int laneBelow(int lane, int lanes) { return lane < lanes ? 0 : lane - lanes; }

// Each lane takes the value of the lane lanes below it; the lowest lanes take lane 0.
template <int lanes> CHUNK_PASS_AVX2 inline __m256 shiftUp8(__m256 value)
{
    const __m256i from =
        _mm256_setr_epi32(laneBelow(0, lanes), laneBelow(1, lanes), laneBelow(2, lanes), laneBelow(3, lanes),
                          laneBelow(4, lanes), laneBelow(5, lanes), laneBelow(6, lanes), laneBelow(7, lanes));
    return _mm256_permutevar8x32_ps(value, from);
}

// Eight frames: their samples and the samples before them; answers their crossings.
CHUNK_PASS_AVX2 inline uint32_t markEight(__m256 samples, __m256 previousSamples, __m256& carried, float* copy,
                                          float* runningPeaks)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 magnitudeBits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    _mm256_storeu_ps(copy, samples);
    const __m256 crossing = _mm256_and_ps(_mm256_cmp_ps(_mm256_mul_ps(previousSamples, samples), zero, _CMP_LE_OS),
                                          _mm256_cmp_ps(previousSamples, zero, _CMP_NEQ_UQ));
    // As four frames at a time, in three steps. The lanes below each step's
    // reach take lane 0, which changes nothing: their flags and maxima take
    // in lane 0 already.
    __m256 running = _mm256_max_ps(_mm256_and_ps(samples, magnitudeBits), zero);
    __m256 restarted = crossing;
    running = _mm256_max_ps(running, _mm256_andnot_ps(restarted, shiftUp8<1>(running)));
    restarted = _mm256_or_ps(restarted, shiftUp8<1>(restarted));
    running = _mm256_max_ps(running, _mm256_andnot_ps(restarted, shiftUp8<2>(running)));
    restarted = _mm256_or_ps(restarted, shiftUp8<2>(restarted));
    running = _mm256_max_ps(running, _mm256_andnot_ps(restarted, shiftUp8<4>(running)));
    restarted = _mm256_or_ps(restarted, shiftUp8<4>(restarted));
    running = _mm256_max_ps(running, _mm256_andnot_ps(restarted, carried));
    _mm256_storeu_ps(runningPeaks, running);
    carried = _mm256_permutevar8x32_ps(running, _mm256_set1_epi32(7));
    return static_cast<uint32_t>(_mm256_movemask_ps(crossing));
}

// Eight frames at a time: the previous samples of a group after the first
// are the input itself, one frame back.
CHUNK_PASS_AVX2 void mark(const float* input, int32_t frames, float previous, float peak, CrossingMarks& marks)
{
    float* const runningPeaks = marks.runningPeaks + CrossingMarks::carriedPeakIndex + 1;
    runningPeaks[-1] = peak;
    __m256 carried = _mm256_set1_ps(peak);
    uint64_t crossings = 0;
    int32_t i = 0;
    if (frames >= 8) {
        const __m256 samples = _mm256_loadu_ps(input);
        const __m256 previousSamples = _mm256_blend_ps(shiftUp8<1>(samples), _mm256_set1_ps(previous), 0x01);
        crossings = markEight(samples, previousSamples, carried, marks.samples, runningPeaks);
        for (i = 8; i + 8 <= frames; i += 8)
            crossings |= static_cast<uint64_t>(markEight(_mm256_loadu_ps(input + i), _mm256_loadu_ps(input + i - 1),
                                                         carried, marks.samples + i, runningPeaks + i))
                         << i;
        previous = input[i - 1];
    }
    marks.crossings = crossings | markRest(input, i, frames, previous, _mm256_cvtss_f32(carried), marks, runningPeaks);
}
#endif

} // namespace

void markCrossings(const float* input, int32_t frames, float previous, float peak, CrossingMarks& marks)
{
    mark(input, frames, previous, peak, marks);
}
