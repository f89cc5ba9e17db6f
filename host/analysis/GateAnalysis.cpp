#include "GateAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "SampleVectors.h"

namespace sfxhost::analysis {

namespace {

// The pairs' energies are summed like the levels' squares (see
// LevelGatherer), in chunks of this many vectors.
constexpr int32_t vectorsPerChunk = LevelGatherer::chunkVectors;

// Runs step(load) over the vectors of count items, two at a time where it
// can, in chunks, and finishChunk() after each chunk; load(pointer) reads the
// vector at pointer + the current index, zero-filled past count.
template <typename Step, typename FinishChunk>
[[gnu::always_inline]] inline void forEachVector(int32_t count, Step step, FinishChunk finishChunk)
{
    constexpr int32_t pairWidth = 2 * sampleVectorWidth;
    const int32_t whole = count - count % pairWidth;
    int32_t index = 0;
    while (index < whole) {
        const int32_t chunkEnd = std::min(whole, index + vectorsPerChunk * sampleVectorWidth);
        for (; index < chunkEnd; index += pairWidth) {
            step([index](const float* samples) { return loadSamples(samples + index); });
            step([index](const float* samples) { return loadSamples(samples + index + sampleVectorWidth); });
        }
        finishChunk();
    }
    for (; index < count; index += sampleVectorWidth)
        step([index, rest = std::min(count - index, sampleVectorWidth)](const float* samples) {
            return loadSamplesPadded(samples + index, rest);
        });
    finishChunk();
}

struct RunPairs {
    double inputEnergy = 0.0, outputEnergy = 0.0;
    int64_t pairs = 0, silenced = 0, attenuated = 0;
};

// The pairs of count frames. The energies are summed only when the spans
// need them; knownChannels, where not 0, is the channel count, known to the
// compiler.
template <bool withEnergy, int knownChannels>
[[gnu::always_inline]] inline RunPairs pairsAs(const float* const* input, const float* const* output, int32_t offset,
                                               int anyChannels, int32_t count)
{
    const int channels = knownChannels > 0 ? knownChannels : anyChannels;
    SampleMask pairs{}, silenced{};
    SampleVector inputEnergy{}, outputEnergy{};
    RunPairs run;
    forEachVector(
        count,
        [&](auto load) {
            // The input's magnitude in the loudest channel (the first of
            // equals), and the output's in that channel.
            SampleVector level = magnitudes(load(input[0] + offset));
            SampleVector made = load(output[0] + offset);
            for (int c = 1; c < channels; ++c) {
                const SampleVector candidate = magnitudes(load(input[c] + offset));
                const SampleMask louder = candidate > level;
                level = candidate > level ? candidate : level;
                made = select(louder, load(output[c] + offset), made);
            }
            made = magnitudes(made);
            const SampleMask live = level != 0.0f; // silence in tells nothing about the gain
            const SampleMask madeSomething = made != 0.0f;
            silenced -= live & ~madeSomething;
            // A gain below 1 (and so a lower output that is not 0) is rare
            // enough outside fades to be judged lane by lane, exactly.
            const SampleMask lowered = (made < level) & madeSomething;
            if (anyLane(lowered))
                for (int lane = 0; lane < sampleVectorWidth; ++lane)
                    if (lowered[lane] && static_cast<double>(made[lane]) / static_cast<double>(level[lane]) <
                                             GateAnalysis::attenuatedBelow)
                        ++run.attenuated;
            if constexpr (withEnergy) {
                pairs -= live;
                inputEnergy += select(live, level * level, SampleVector{});
                outputEnergy += select(live, made * made, SampleVector{});
            }
        },
        [&] {
            if constexpr (withEnergy) {
                run.inputEnergy += laneSum(inputEnergy);
                run.outputEnergy += laneSum(outputEnergy);
                inputEnergy = outputEnergy = SampleVector{};
            }
        });
    for (int lane = 0; lane < sampleVectorWidth; ++lane) {
        run.pairs += pairs[lane];
        run.silenced += silenced[lane];
    }
    return run;
}

// The pairs of count frames without their energies (no spans kept), eight
// frames at a time: the silenced ones counted lane by lane, and whether any
// was lowered only noted; a chunk that holds a lowered pair (a fade) is
// gone through again by pairsAs, which judges each exactly. The counts are
// those of pairsAs, in whatever order they are made. A pair is lowered or
// silenced where the output's magnitude is below the input's (neither is
// NaN then, and the input is not 0), silenced where it is also 0, so where
// its bits are: a chunk in which no pair below its input has an output
// with a bit set holds silenced pairs only, and those are the pairs below.
// The magnitude of the input in the loudest channel (the first of equals) of
// the eight frames from `at` on, and the output's magnitude in that channel.
template <int knownChannels>
[[gnu::always_inline]] inline void loudestOf(const float* const* input, const float* const* output, int32_t at,
                                             int channels, WideSampleVector& level, WideSampleVector& made)
{
    loadWide(level, input[0] + at);
    loadWide(made, output[0] + at);
    takeMagnitudes(level);
#pragma GCC unroll 8
    for (int c = 1; c < (knownChannels > 0 ? knownChannels : channels); ++c) {
        WideSampleVector candidate, other;
        loadWide(candidate, input[c] + at);
        loadWide(other, output[c] + at);
        takeMagnitudes(candidate);
        const WideSampleMask louder = candidate > level;
        level = louder ? candidate : level;
        made = louder ? other : made;
    }
    takeMagnitudes(made);
}

// The silenced and attenuated pairs of count frames (a multiple of eight),
// judged as pairsAs judges them: a pair below its input whose output is not
// 0 is lowered, and attenuated where the ratio of the two, in double
// precision, is below attenuatedBelow (the same quotients, four at a time).
template <int knownChannels>
[[gnu::always_inline]] inline void judgePairs(const float* const* input, const float* const* output, int32_t offset,
                                              int channels, int32_t count, RunPairs& run)
{
    using Doubles = double __attribute__((vector_size(32)));
    using DoubleMask = int64_t __attribute__((vector_size(32)));
    constexpr int32_t wide = 2 * sampleVectorWidth;
    WideSampleMask silenced{}; // counts, lane by lane
    DoubleMask attenuated{};
    // Four frames' ratios, each the quotient of the two in double precision
    // (of every lane: those not lowered are left out after).
    auto countAttenuated = [&](const SampleVector& made, const SampleVector& level, const SampleMask& lowered) {
        const Doubles ratio = __builtin_convertvector(made, Doubles) / __builtin_convertvector(level, Doubles);
        attenuated -= (ratio < GateAnalysis::attenuatedBelow) & __builtin_convertvector(lowered, DoubleMask);
    };
    for (int32_t index = 0; index < count; index += wide) {
        WideSampleVector level, made;
        loudestOf<knownChannels>(input, output, offset + index, channels, level, made);
        const WideSampleMask lower = made < level;
        const WideSampleMask nothing = made == 0.0f;
        silenced -= lower & nothing;
        const WideSampleMask lowered = lower & ~nothing;
        countAttenuated(__builtin_shufflevector(made, made, 0, 1, 2, 3),
                        __builtin_shufflevector(level, level, 0, 1, 2, 3),
                        __builtin_shufflevector(lowered, lowered, 0, 1, 2, 3));
        countAttenuated(__builtin_shufflevector(made, made, 4, 5, 6, 7),
                        __builtin_shufflevector(level, level, 4, 5, 6, 7),
                        __builtin_shufflevector(lowered, lowered, 4, 5, 6, 7));
    }
    for (int lane = 0; lane < wide; ++lane)
        run.silenced += silenced[lane];
    for (int lane = 0; lane < wide / 2; ++lane)
        run.attenuated += attenuated[lane];
}

// The loudest input's magnitude and the output in its channel (not yet its
// magnitude) of count frames (a multiple of eight) from `at` on, into
// level and made, for many channels: four channels at a time over all the
// frames, each four taking up where the four before left off, so that the
// pointers of four channels stay in registers. The channels go in order,
// so the first of equals is chosen, as loudestOf() chooses it.
[[gnu::always_inline]] inline void loudestInFours(const float* const* input, const float* const* output, int32_t at,
                                                  int channels, int32_t count, WideSampleVector* level,
                                                  WideSampleVector* made)
{
    constexpr int32_t wide = 2 * sampleVectorWidth;
    auto four = [&](int first, auto real, auto initial) {
        const float* in[4] = {};
        const float* out[4] = {};
        for (int r = 0; r < real; ++r) {
            in[r] = input[first + r] + at;
            out[r] = output[first + r] + at;
        }
        for (int32_t v = 0; v < count / wide; ++v) {
            WideSampleVector l, m;
            if constexpr (initial) {
                loadWide(l, in[0] + v * wide);
                loadWide(m, out[0] + v * wide);
                takeMagnitudes(l);
            } else {
                l = level[v];
                m = made[v];
            }
            for (int r = initial ? 1 : 0; r < real; ++r) {
                WideSampleVector candidate, other;
                loadWide(candidate, in[r] + v * wide);
                loadWide(other, out[r] + v * wide);
                takeMagnitudes(candidate);
                const WideSampleMask louder = candidate > l;
                l = louder ? candidate : l;
                m = louder ? other : m;
            }
            level[v] = l;
            made[v] = m;
        }
    };
    four(0, std::integral_constant<int, 4>{}, std::true_type{});
    int first = 4;
    for (; first + 4 <= channels; first += 4)
        four(first, std::integral_constant<int, 4>{}, std::false_type{});
    switch (channels - first) {
    case 1: four(first, std::integral_constant<int, 1>{}, std::false_type{}); break;
    case 2: four(first, std::integral_constant<int, 2>{}, std::false_type{}); break;
    case 3: four(first, std::integral_constant<int, 3>{}, std::false_type{}); break;
    default: break;
    }
}

// knownChannels 0: any count of at least four, in fours.
template <int knownChannels>
[[gnu::always_inline]] inline RunPairs countPairs(const float* const* input, const float* const* output, int32_t offset,
                                                  int anyChannels, int32_t count)
{
    const int channels = knownChannels > 0 ? knownChannels : anyChannels;
    constexpr int32_t wide = 2 * sampleVectorWidth;
    constexpr int32_t chunk = 512;
    RunPairs run;
    WideSampleMask silencedBefore{}; // counts, lane by lane, of the chunks without a lowered pair
    int32_t start = 0;
    for (; start + wide <= count; start += chunk) {
        const int32_t end = start + std::min(chunk, (count - start) / wide * wide);
        WideSampleMask below{};   // counts, lane by lane
        WideSampleMask lowered{}; // the outputs' bits of the pairs below
        if constexpr (knownChannels > 0) {
#pragma GCC unroll 4
            for (int32_t index = start; index < end; index += wide) {
                WideSampleVector level, made;
                loudestOf<knownChannels>(input, output, offset + index, channels, level, made);
                const WideSampleMask lower = made < level;
                below -= lower;
                lowered |= lower & reinterpret_cast<WideSampleMask>(made);
            }
        } else {
            WideSampleVector levels[chunk / wide], made[chunk / wide];
            loudestInFours(input, output, offset + start, channels, end - start, levels, made);
            for (int32_t v = 0; v < (end - start) / wide; ++v) {
                WideSampleVector magnitude = made[v];
                takeMagnitudes(magnitude);
                const WideSampleMask lower = magnitude < levels[v];
                below -= lower;
                lowered |= lower & reinterpret_cast<WideSampleMask>(magnitude);
            }
        }
        if (anyLane(__builtin_shufflevector(lowered, lowered, 0, 1, 2, 3) |
                    __builtin_shufflevector(lowered, lowered, 4, 5, 6, 7)))
            judgePairs<knownChannels>(input, output, offset + start, channels, end - start, run);
        else
            silencedBefore += below;
        if (end - start < chunk) {
            start = end;
            break;
        }
    }
    for (int lane = 0; lane < wide; ++lane)
        run.silenced += silencedBefore[lane];
    if (start < count) {
        const RunPairs rest = pairsAs<false, knownChannels>(input, output, offset + start, anyChannels, count - start);
        run.silenced += rest.silenced;
        run.attenuated += rest.attenuated;
    }
    return run;
}

// Mono and stereo, the cases that matter, unrolled; without spans, 3 to 8
// channels too, and more in fours.
SAMPLE_PASS RunPairs pairsOf(const float* const* input, const float* const* output, int32_t offset, int channels,
                             int32_t count, bool withEnergy)
{
    switch (channels) {
    case 1:
        return withEnergy ? pairsAs<true, 1>(input, output, offset, channels, count)
                          : countPairs<1>(input, output, offset, channels, count);
    case 2:
        return withEnergy ? pairsAs<true, 2>(input, output, offset, channels, count)
                          : countPairs<2>(input, output, offset, channels, count);
    default: break;
    }
    if (withEnergy) return pairsAs<true, 0>(input, output, offset, channels, count);
    switch (channels) {
    case 3: return countPairs<3>(input, output, offset, channels, count);
    case 4: return countPairs<4>(input, output, offset, channels, count);
    case 5: return countPairs<5>(input, output, offset, channels, count);
    case 6: return countPairs<6>(input, output, offset, channels, count);
    case 7: return countPairs<7>(input, output, offset, channels, count);
    case 8: return countPairs<8>(input, output, offset, channels, count);
    default: return countPairs<0>(input, output, offset, channels, count);
    }
}

} // namespace

double LevelMeter::peakDb() const
{
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double LevelMeter::rmsDb() const
{
    if (samples == 0 || sumOfSquares <= 0.0) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(sumOfSquares / static_cast<double>(samples));
}

GateAnalysis::GateAnalysis(int channels, int64_t frames, int spans)
    : channels_(channels), frames_(std::max<int64_t>(frames, 0)), growing_(frames < 0), spanCount_(std::max(spans, 0)),
      inputSpans_(static_cast<size_t>(spanCount_)), outputSpans_(static_cast<size_t>(spanCount_)),
      pairSpans_(static_cast<size_t>(spanCount_)),
      traced_(spanCount_ > 0 && channels <= maxTracedChannels ? channels : 0),
      channelInput_(static_cast<size_t>(spanCount_) * static_cast<size_t>(traced_)),
      channelOutput_(channelInput_.size())
{
}

void GateAnalysis::addLevels(LevelMeter& meter, std::vector<Levels>& spans, int span, int32_t frames,
                             const SampleLevels& levels)
{
    meter.peak = std::max({meter.peak, -static_cast<double>(levels.min), static_cast<double>(levels.max)});
    meter.sumOfSquares += levels.sumOfSquares;
    meter.samples += static_cast<int64_t>(frames) * channels_;
    if (span < 0) return;
    Levels& range = spans[static_cast<size_t>(span)];
    range.min = std::min(range.min, levels.min);
    range.max = std::max(range.max, levels.max);
}

void GateAnalysis::finish(int64_t frames) { frames_ = frames; }

namespace {

template <typename Span, typename Merge> void mergePairs(std::vector<Span>& spans, Merge merge)
{
    for (size_t s = 0; s < spans.size(); ++s) {
        const Span first = 2 * s < spans.size() ? spans[2 * s] : Span{};
        const Span second = 2 * s + 1 < spans.size() ? spans[2 * s + 1] : Span{};
        spans[s] = merge(first, second);
    }
}

} // namespace

void GateAnalysis::coarsen(Side side)
{
    auto levels = [](const Levels& a, const Levels& b) {
        return Levels{std::min(a.min, b.min), std::max(a.max, b.max)};
    };
    if (side == inputSide) {
        mergePairs(inputSpans_, levels);
    } else {
        mergePairs(outputSpans_, levels);
        mergePairs(pairSpans_, [](const Pairs& a, const Pairs& b) {
            return Pairs{a.inputEnergy + b.inputEnergy, a.outputEnergy + b.outputEnergy, a.pairs + b.pairs,
                         a.silenced + b.silenced};
        });
    }
    spanFrames_[side] *= 2;
}

void GateAnalysis::addPairs(int64_t first, const float* const* input, const float* const* output, int32_t count)
{
    forEachRun(first, count, outputSide, [&](int span, int32_t offset, int32_t length) {
        const RunPairs run = pairsOf(input, output, offset, channels_, length, span >= 0);
        silenced_ += run.silenced;
        attenuated_ += run.attenuated;
        if (span < 0) return;
        for (int c = 0; c < traced_; ++c) {
            const size_t at = static_cast<size_t>(span) * static_cast<size_t>(traced_) + static_cast<size_t>(c);
            for (const auto& [samples, range] : {std::pair{input[c] + offset, &channelInput_[at]},
                                                 std::pair{output[c] + offset, &channelOutput_[at]}}) {
                const auto [low, high] = std::minmax_element(samples, samples + length);
                range->min = std::min(range->min, *low);
                range->max = std::max(range->max, *high);
            }
        }
        Pairs& pairs = pairSpans_[static_cast<size_t>(span)];
        pairs.inputEnergy += run.inputEnergy;
        pairs.outputEnergy += run.outputEnergy;
        pairs.pairs += run.pairs;
        pairs.silenced += run.silenced;
    });
}

double GateAnalysis::silencedShare() const
{
    return frames_ > 0 ? static_cast<double>(silenced_) / static_cast<double>(frames_) : 0.0;
}

double GateAnalysis::attenuatedShare() const
{
    return frames_ > 0 ? static_cast<double>(attenuated_) / static_cast<double>(frames_) : 0.0;
}

std::vector<GateAnalysis::Span> GateAnalysis::spans() const
{
    std::vector<Span> spans(static_cast<size_t>(spanCount_));
    for (size_t s = 0; s < spans.size(); ++s) {
        spans[s] =
            Span{inputSpans_[s].min,        inputSpans_[s].max,         outputSpans_[s].min, outputSpans_[s].max,
                 pairSpans_[s].inputEnergy, pairSpans_[s].outputEnergy, pairSpans_[s].pairs, pairSpans_[s].silenced};
    }
    if (!growing_ || spans.empty()) return spans;

    // A stream's spans: both sides at the length of the longer, then spread
    // over every span of the picture.
    GateAnalysis coarse = *this;
    while (coarse.spanFrames_[inputSide] < coarse.spanFrames_[outputSide])
        coarse.coarsen(inputSide);
    while (coarse.spanFrames_[outputSide] < coarse.spanFrames_[inputSide])
        coarse.coarsen(outputSide);
    coarse.growing_ = false;
    const std::vector<Span> filled = coarse.spans();
    const int64_t length = coarse.spanFrames_[inputSide];
    const int64_t used = std::clamp<int64_t>((frames_ + length - 1) / length, 1, spanCount_);
    for (size_t s = 0; s < spans.size(); ++s)
        spans[s] = filled[static_cast<size_t>(static_cast<int64_t>(s) * used / spanCount_)];
    return spans;
}

} // namespace sfxhost::analysis
