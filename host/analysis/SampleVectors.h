#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sfxhost::analysis {

// Four samples at once, for the passes that look at every sample of a file.
// The compiler's vector extensions make them plain SIMD instructions wherever
// the target has them; their comparisons and selections keep the semantics
// of the scalar expressions they are written as (NaN included), so that a
// result does not depend on whether it was computed four at a time.
using SampleVector = float __attribute__((vector_size(16)));
using SampleMask = int32_t __attribute__((vector_size(16))); // lanes of -1 (true) or 0

inline constexpr int sampleVectorWidth = 4;

// Eight samples at once, for the loops whose AVX2 build does them in one
// instruction (the baseline build in two). Helpers take them by reference
// and are always inlined: passed by value, such a vector is passed
// differently with and without AVX.
using WideSampleVector = float __attribute__((vector_size(32)));
using WideSampleMask = int32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void loadWide(WideSampleVector& vector, const float* samples)
{
    std::memcpy(&vector, samples, sizeof vector);
}

[[gnu::always_inline]] inline void storeWide(float* samples, const WideSampleVector& vector)
{
    std::memcpy(samples, &vector, sizeof vector);
}

// The first count (0 to 8) samples, and silence in the other lanes.
[[gnu::always_inline]] inline void loadWidePadded(WideSampleVector& vector, const float* samples, int32_t count)
{
    vector = WideSampleVector{};
    for (int32_t lane = 0; lane < count; ++lane)
        vector[lane] = samples[lane];
}

// Marks a pass over every sample of a file. On x86-64 such a pass is built
// twice, for the baseline instruction set and for AVX2, and the program picks
// one when it starts by what the processor has: the same operations, with
// three-operand instructions that need no copies, so fewer of them. The
// results are the same either way. (Not under ThreadSanitizer: the choice is
// made before its run-time starts, by code that it would instrument.)
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define SAMPLE_PASS __attribute__((target_clones("avx2", "default")))
#define SAMPLE_PASS_VERSIONS 1 // a pass may also be written twice, target("avx2") and target("default")
#else
#define SAMPLE_PASS
#define SAMPLE_PASS_VERSIONS 0
#endif

// The smaller and the larger of each lane, as the scalar expressions
// `v < low ? v : low` and `high < v ? v : high` (NaN in v leaves the other).
// Where vectors are four samples wide and no build for wider ones is made,
// each half goes on its own: the compiler would take the lanes of eight one
// by one.
#if SAMPLE_PASS_VERSIONS || defined(__AVX__)
[[gnu::always_inline]] inline void lowerTo(WideSampleVector& low, const WideSampleVector& v)
{
    low = v < low ? v : low;
}
[[gnu::always_inline]] inline void raiseTo(WideSampleVector& high, const WideSampleVector& v)
{
    high = high < v ? v : high;
}
#else
[[gnu::always_inline]] inline void lowerTo(WideSampleVector& low, const WideSampleVector& v)
{
    const SampleVector a = __builtin_shufflevector(v, v, 0, 1, 2, 3), b = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const SampleVector la = __builtin_shufflevector(low, low, 0, 1, 2, 3);
    const SampleVector lb = __builtin_shufflevector(low, low, 4, 5, 6, 7);
    low = __builtin_shufflevector(a < la ? a : la, b < lb ? b : lb, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline void raiseTo(WideSampleVector& high, const WideSampleVector& v)
{
    const SampleVector a = __builtin_shufflevector(v, v, 0, 1, 2, 3), b = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const SampleVector ha = __builtin_shufflevector(high, high, 0, 1, 2, 3);
    const SampleVector hb = __builtin_shufflevector(high, high, 4, 5, 6, 7);
    high = __builtin_shufflevector(ha < a ? a : ha, hb < b ? b : hb, 0, 1, 2, 3, 4, 5, 6, 7);
}
#endif

inline SampleVector loadSamples(const float* samples)
{
    SampleVector vector;
    std::memcpy(&vector, samples, sizeof vector);
    return vector;
}

// The first count (0 to 4) samples, and silence in the other lanes.
inline SampleVector loadSamplesPadded(const float* samples, int32_t count)
{
    SampleVector vector{};
    for (int32_t lane = 0; lane < count; ++lane)
        vector[lane] = samples[lane];
    return vector;
}

inline void storeSamples(float* samples, SampleVector vector) { std::memcpy(samples, &vector, sizeof vector); }

// |v|, lane by lane: the sign bit cleared.
inline SampleVector magnitudes(SampleVector v)
{
    return reinterpret_cast<SampleVector>(reinterpret_cast<SampleMask>(v) & 0x7fffffff);
}

// |v|, lane by lane, in place.
[[gnu::always_inline]] inline void takeMagnitudes(WideSampleVector& v)
{
    v = reinterpret_cast<WideSampleVector>(reinterpret_cast<WideSampleMask>(v) & 0x7fffffff);
}

// The lanes of a where mask is true, of b elsewhere.
inline SampleVector select(SampleMask mask, SampleVector a, SampleVector b)
{
    return reinterpret_cast<SampleVector>((reinterpret_cast<SampleMask>(a) & mask) |
                                          (reinterpret_cast<SampleMask>(b) & ~mask));
}

inline bool anyLane(SampleMask mask)
{
#if defined(__SSE2__)
    // One instruction where the compiler would otherwise shuffle.
    return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// The lanes' sum, in double precision.
inline double laneSum(SampleVector v)
{
    return (static_cast<double>(v[0]) + v[1]) + (static_cast<double>(v[2]) + v[3]);
}

} // namespace sfxhost::analysis
