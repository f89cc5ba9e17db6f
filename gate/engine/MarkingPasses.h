#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every target has SSE2 (the 32-bit ones are built with -msse2 -mfpmath=sse),
// and its packed operations round exactly as the scalar ones of the frame path.
#include <emmintrin.h>

#include "CrossingMarks.h"
#include "GateChannel.h"

// The chunk path's marking passes (see markCrossings in CrossingMarks.h), as
// functions that are always inlined, so that each is built for the
// instruction set of the pass it is taken into (see ChunkPass.h). They are
// local to each source that takes them in: the wide build of the chunk path
// (ChunkPathWide.cpp) takes them in for AVX2 with CHUNK_WIDE_LANES defined,
// and no copy of them built for AVX2 is ever shared with another source.
namespace {
namespace markingPasses {

// Where a marking pass leaves the chunk's samples: in the marks' copy, or
// in the ring at once, the chunk's store and output done in the same pass
// (frame i stores its sample in slot[i] and puts out slot[i + 1], read
// before it is stored over; one never written since start holds the
// sentinel, which leaves as 0.0). Every input of a group is read before its
// outputs are written, so output may be input.
template <bool intoTheRing> struct ChunkCopy {
    static constexpr bool intoRing = intoTheRing;
    float* samples; // the marks' copy, or the chunk's first slot in the ring
    float* output;  // with the ring: the chunk's output
};

// One frame's copy.
template <typename Copy> [[gnu::always_inline]] inline void copyFrame(const Copy& copy, int32_t i, float sample)
{
    if constexpr (Copy::intoRing) copy.output[i] = leavingSample(copy.samples[i + 1]);
    copy.samples[i] = sample;
}

// The last frames of a dense chunk, from frame i on, one at a time as the
// frame path takes them; previous and running as the frames before left them.
template <typename Mask, typename Copy>
[[gnu::always_inline]] inline Mask markRest(const float* input, int32_t i, int32_t frames, float previous,
                                            float running, const Copy& copy, float* runningPeaks)
{
    Mask crossings = Mask::none();
    for (; i < frames; ++i) {
        const float sample = input[i];
        const float magnitude = std::fabs(sample);
        copyFrame(copy, i, sample);
        if (isZeroCrossing(previous, sample)) {
            crossings.set(i);
            running = magnitude > 0.0f ? magnitude : 0.0f;
        } else {
            running = magnitude > running ? magnitude : running;
        }
        runningPeaks[i] = running;
        previous = sample;
    }
    return crossings;
}

// Eight frames as one vector (one AVX2 register in a pass built for AVX2,
// two SSE2 registers otherwise), its lanes as floats or as masks.
using EightSamples = float __attribute__((vector_size(32)));
using EightMasks = int32_t __attribute__((vector_size(32)));

// The helpers below take and answer eight-frame vectors by value; they are
// always inlined, so how such vectors would pass between functions built
// without AVX never matters (the compiler notes that at the file's end, so
// the note stays off for the whole file).
#pragma GCC diagnostic ignored "-Wpsabi"

// A comparison or a choice of eight lanes, taken by operation: at once in
// the wide build, and in two halves of four lanes otherwise, as SSE2 compares
// four lanes at a time (taken as eight, the compiler would compare them one
// by one). Every lane comes out the same either way.
template <typename Operation, typename... Vectors>
[[gnu::always_inline]] inline auto byHalves(Operation operation, Vectors... vectors)
{
#ifdef CHUNK_WIDE_LANES
    return operation(vectors...);
#else
    const auto low = operation(__builtin_shufflevector(vectors, vectors, 0, 1, 2, 3)...);
    const auto high = operation(__builtin_shufflevector(vectors, vectors, 4, 5, 6, 7)...);
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}

// The larger of a and b, lane by lane, as maxps takes it: b unless a is
// greater, so a NaN in a keeps b.
[[gnu::always_inline]] inline EightSamples largerOf(EightSamples a, EightSamples b)
{
    return byHalves(
        [](auto x, auto y) __attribute__((always_inline)) { return x > y ? x : y; }, a, b);
}

// The lanes of value where set is clear, 0.0 where it is set.
[[gnu::always_inline]] inline EightSamples clearedWhere(EightMasks set, EightSamples value)
{
    return reinterpret_cast<EightSamples>(reinterpret_cast<EightMasks>(value) & ~set);
}

// Each lane takes the value of the lane lanes below it, the lowest lanes
// those of the highest.
template <int lanes, typename Vector> [[gnu::always_inline]] inline Vector rotateUpEight(Vector value)
{
    if constexpr (lanes == 1)
        return __builtin_shufflevector(value, value, 7, 0, 1, 2, 3, 4, 5, 6);
    else if constexpr (lanes == 2)
        return __builtin_shufflevector(value, value, 6, 7, 0, 1, 2, 3, 4, 5);
    else
        return __builtin_shufflevector(value, value, 4, 5, 6, 7, 0, 1, 2, 3);
}

// The running peak of eight frames: each lane's magnitude (a NaN as 0.0, as
// maxps takes it: it answers its second operand unless the first is greater)
// taken up with the lanes below it, back to the last crossing within the
// group, and with lane 0 of `carried`, the peak before the group, where no
// crossing lies between. With no NaN and no negative zero left, the order of
// the maxima is free: `carried` goes into lane 0 unless a region begins there,
// and three rotated steps cover the eight lanes, lane 0 counting as the
// start of a region so that nothing comes round from the highest lanes.
[[gnu::always_inline]] inline EightSamples runningPeakOfEight(EightSamples samples, EightMasks crossing,
                                                              EightSamples carried)
{
    const EightMasks firstLane = {-1, 0, 0, 0, 0, 0, 0, 0};
    const EightSamples magnitudes = reinterpret_cast<EightSamples>(reinterpret_cast<EightMasks>(samples) & 0x7FFFFFFF);
    EightSamples running = byHalves(
        [](auto x) __attribute__((always_inline)) { return x > 0.0f ? x : decltype(x){}; }, magnitudes);
    running = largerOf(running, clearedWhere(crossing | ~firstLane, carried));
    EightMasks restarted = crossing | firstLane; // lanes at or after a region's start within the lanes taken in
    running = largerOf(running, clearedWhere(restarted, rotateUpEight<1>(running)));
    restarted |= rotateUpEight<1>(restarted);
    running = largerOf(running, clearedWhere(restarted, rotateUpEight<2>(running)));
    restarted |= rotateUpEight<2>(restarted);
    return largerOf(running, clearedWhere(restarted, rotateUpEight<4>(running)));
}

// isZeroCrossing for eight frames, before holding the sample before the
// group in lane 7 (a NaN compares not equal to zero here too).
[[gnu::always_inline]] inline EightMasks crossingsOfEight(EightSamples samples, EightSamples before)
{
    // Each frame's previous sample: the one before the group, then the group's first seven.
    const EightSamples previousSamples = __builtin_shufflevector(samples, before, 15, 0, 1, 2, 3, 4, 5, 6);
    return byHalves(
        [](auto previous, auto sample)
            __attribute__((always_inline)) { return (previous * sample <= 0.0f) & (previous != 0.0f); },
        previousSamples, samples);
}

// The lanes set in a mask of eight, as the low eight bits: one movemask of
// eight lanes in the wide build, two of four lanes otherwise.
[[gnu::always_inline]] inline uint32_t bitsOfEight(EightMasks mask)
{
#ifdef CHUNK_WIDE_LANES
    return static_cast<uint32_t>(_mm256_movemask_ps(__m256(mask)));
#else
    const __m128 low = _mm_castsi128_ps(__m128i(__builtin_shufflevector(mask, mask, 0, 1, 2, 3)));
    const __m128 high = _mm_castsi128_ps(__m128i(__builtin_shufflevector(mask, mask, 4, 5, 6, 7)));
    return static_cast<uint32_t>(_mm_movemask_ps(low)) | static_cast<uint32_t>(_mm_movemask_ps(high)) << 4;
#endif
}

// The bits set in a chunk's crossing mask: the wide build has a population
// count of its own.
template <int32_t wordCount> [[gnu::always_inline]] inline int32_t bitsSet(const FrameMaskOf<wordCount>& mask)
{
#ifdef CHUNK_WIDE_LANES
    int32_t count = 0;
    for (int32_t w = 0; w < wordCount; ++w)
        count += __builtin_popcountll(mask.words[w]);
    return count;
#else
    return crossingCount(mask);
#endif
}

// The crossing bits of a chunk's groups of eight frames, a byte each: a
// group's bits are one store, and the bytes in order are the mask's words,
// as every target is little-endian.
template <typename Mask> struct GroupBits {
    static_assert(std::endian::native == std::endian::little);
    uint8_t bytes[Mask::frames / 8];

    Mask mask() const
    {
        Mask mask;
        static_assert(sizeof mask.words == sizeof bytes);
        std::memcpy(mask.words, bytes, sizeof bytes);
        return mask;
    }
};

// The lanes of eight slots that hold the sentinel.
[[gnu::always_inline]] inline EightMasks leftAsSentinel(EightSamples slots)
{
    return byHalves(
        [](auto lanes) __attribute__((always_inline)) { return lanes == ringSentinel; }, slots);
}

// Eight frames' copy, from frame i on.
template <typename Copy>
[[gnu::always_inline]] inline void copyEight(const Copy& copy, int32_t i, const EightSamples& samples)
{
    if constexpr (Copy::intoRing) {
        EightSamples oldest;
        std::memcpy(&oldest, copy.samples + i + 1, sizeof oldest);
        const EightMasks leaving = reinterpret_cast<EightMasks>(oldest) & ~leftAsSentinel(oldest);
        std::memcpy(copy.output + i, &leaving, sizeof leaving);
    }
    std::memcpy(copy.samples + i, &samples, sizeof samples);
}

// The running peaks of a chunk with many crossings: for every frame, eight
// at a time, the largest magnitude of its region up to it.
template <typename Marks>
[[gnu::always_inline]] inline void markRunningPeaks(const Marks& marks, const float* chunkSamples, int32_t frames,
                                                    float peak, float* runningPeaks)
{
    const EightMasks laneBits = {1, 2, 4, 8, 16, 32, 64, 128};
    EightSamples carried = EightSamples{} + peak;
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const EightMasks crossing = (EightMasks{} + static_cast<int32_t>(marks.crossings.eightFrom(i))) & laneBits;
        EightSamples samples;
        std::memcpy(&samples, chunkSamples + i, sizeof samples);
        const EightSamples running = runningPeakOfEight(samples, crossing != 0, carried);
        std::memcpy(runningPeaks + i, &running, sizeof running);
        carried = rotateUpEight<1>(running);
    }
    float running = carried[0];
    for (; i < frames; ++i) {
        const float magnitude = std::fabs(chunkSamples[i]);
        if (marks.crossings.has(i))
            running = magnitude > 0.0f ? magnitude : 0.0f;
        else
            running = magnitude > running ? magnitude : running;
        runningPeaks[i] = running;
    }
}

// A chunk expected to cross often: the crossings and the running peak of
// every frame in one pass, eight frames at a time.
template <typename Marks, typename Copy>
[[gnu::always_inline]] inline void markDense(const float* input, int32_t frames, float previous, float peak,
                                             Marks& marks, const Copy& copy)
{
    using Mask = typename Marks::Mask;
    float* const runningPeaks = marks.runningPeaks + Marks::carriedPeakIndex + 1;
    runningPeaks[-1] = peak;
    // Lane 7 holds the sample before the group, lane 0 the peak before it
    // (the last lane of the group before, rotated into the first).
    EightSamples before = EightSamples{} + previous;
    EightSamples carried = EightSamples{} + peak;
    GroupBits<Mask> groupBits{};
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        EightSamples samples;
        std::memcpy(&samples, input + i, sizeof samples);
        copyEight(copy, i, samples);
        const EightMasks crossing = crossingsOfEight(samples, before);
        groupBits.bytes[i >> 3] = static_cast<uint8_t>(bitsOfEight(crossing));

        const EightSamples running = runningPeakOfEight(samples, crossing, carried);
        std::memcpy(runningPeaks + i, &running, sizeof running);
        carried = rotateUpEight<1>(running);
        before = samples;
    }

    // The last few frames of a chunk one at a time.
    marks.crossings = groupBits.mask() | markRest<Mask>(input, i, frames, before[7], carried[0], copy, runningPeaks);
    marks.count = bitsSet(marks.crossings);
}

// The magnitudes of the eight samples from samples on.
[[gnu::always_inline]] inline EightSamples magnitudesOfEight(const float* samples)
{
    EightSamples group;
    std::memcpy(&group, samples, sizeof group);
    return reinterpret_cast<EightSamples>(reinterpret_cast<EightMasks>(group) & 0x7FFFFFFF);
}

// The largest of start (never a NaN) and the magnitudes of samples from up to
// to, a NaN as 0.0. With no NaN and no negative zero taken in, the order of
// the maxima is free, and a sample taken twice changes nothing, so the last
// group may overlap the one before. maxps answers its second operand unless
// the first is greater, so a NaN magnitude keeps the peak, as the scalar
// comparison does.
[[gnu::always_inline]] inline float largestMagnitude(const float* samples, int32_t from, int32_t to, float start)
{
    const int32_t count = to - from;
    if (count < 4) {
        float peak = start;
        for (int32_t i = from; i < to; ++i) {
            const float magnitude = std::fabs(samples[i]);
            peak = magnitude > peak ? magnitude : peak;
        }
        return peak;
    }
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_set1_ps(start);
    if (count < 8) {
        peaks = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + from), magnitudeBits), peaks);
        peaks = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + to - 4), magnitudeBits), peaks);
    } else {
        EightSamples eightPeaks = EightSamples{} + start;
        for (int32_t i = from; i + 8 < to; i += 8)
            eightPeaks = largerOf(magnitudesOfEight(samples + i), eightPeaks);
        eightPeaks = largerOf(magnitudesOfEight(samples + to - 8), eightPeaks);
        peaks = _mm_max_ps(__m128(__builtin_shufflevector(eightPeaks, eightPeaks, 0, 1, 2, 3)),
                           __m128(__builtin_shufflevector(eightPeaks, eightPeaks, 4, 5, 6, 7)));
    }
    peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(2, 3, 0, 1)));
    peaks = _mm_max_ps(peaks, _mm_shuffle_ps(peaks, peaks, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(peaks);
}

// A chunk expected to cross seldom: first the crossings alone, then the peaks
// only where they are read, unless the chunk crosses often after all.
template <typename Marks, typename Copy>
[[gnu::always_inline]] inline void markSparse(const float* input, int32_t frames, float previous, float peak,
                                              Marks& marks, const Copy& copy)
{
    using Mask = typename Marks::Mask;
    // The crossings and the copy, eight frames at a time.
    EightSamples before = EightSamples{} + previous; // lane 7: the sample before the group
    GroupBits<Mask> groupBits{};
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        EightSamples samples;
        std::memcpy(&samples, input + i, sizeof samples);
        copyEight(copy, i, samples);
        groupBits.bytes[i >> 3] = static_cast<uint8_t>(bitsOfEight(crossingsOfEight(samples, before)));
        before = samples;
    }
    Mask crossings = groupBits.mask();
    float previousSample = before[7];
    for (; i < frames; ++i) {
        const float sample = input[i];
        copyFrame(copy, i, sample);
        if (isZeroCrossing(previousSample, sample)) crossings.set(i);
        previousSample = sample;
    }
    marks.crossings = crossings;
    marks.count = bitsSet(crossings);

    // The peaks: runningPeaks[i] for frame i, and the carried one before frame 0.
    float* const runningPeaks = marks.runningPeaks + Marks::carriedPeakIndex + 1;
    runningPeaks[-1] = peak;
    if (marks.count > denseCrossings<Mask::frames / 64>) {
        markRunningPeaks(marks, copy.samples, frames, peak, runningPeaks);
        return;
    }
    // The region open before the chunk goes on from the carried peak; a
    // region begun in it starts from its first sample, a NaN as 0.0.
    int32_t from = 0;
    float start = peak;
    for (Mask bits = crossings; bits.any(); bits.clearFirst()) {
        const int32_t x = bits.first();
        runningPeaks[x - 1] = largestMagnitude(copy.samples, from, x, start);
        from = x;
        start = 0.0f;
    }
    runningPeaks[frames - 1] = largestMagnitude(copy.samples, from, frames, start);
}

// A chunk's marks (see markCrossings), its samples copied into the marks, or
// with intoRing stored in the ring from slot on and the oldest put out into
// output (see markCrossingsIntoRing).
template <bool intoRing, typename Marks>
[[gnu::always_inline]] inline void markChunk(const float* input, int32_t frames, float previous, float peak, bool dense,
                                             Marks& marks, float* slot, float* output)
{
    const ChunkCopy<intoRing> copy{intoRing ? slot : marks.samples, output};
    if (dense)
        markDense(input, frames, previous, peak, marks, copy);
    else
        markSparse(input, frames, previous, peak, marks, copy);
}

} // namespace markingPasses
} // namespace
