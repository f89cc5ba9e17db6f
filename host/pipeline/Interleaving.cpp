#include "Interleaving.h"

#include <algorithm>

namespace sfxhost::pipeline {

// Stereo, the case that matters, in vector shuffles with the levels gathered
// on the way; any other count channel by channel, then measured.

namespace {

constexpr int32_t stereoChunkFrames = analysis::LevelGatherer::chunkVectors * analysis::sampleVectorWidth / 2;

// The interleaved samples of the frames of a chunk that no whole vector
// covered.
inline void gatherRest(analysis::LevelGatherer& gatherer, const float* interleaved, int32_t samples)
{
    for (int32_t index = 0; index < samples; index += analysis::sampleVectorWidth)
        gatherer.add(
            analysis::loadSamplesPadded(interleaved + index, std::min(samples - index, analysis::sampleVectorWidth)));
}

} // namespace

SAMPLE_PASS analysis::SampleLevels deinterleave(const float* interleaved, float* const* planar, int32_t offset,
                                                int channels, int32_t frames)
{
    const float* __restrict in = interleaved + static_cast<int64_t>(offset) * channels;
    if (channels != 2) {
        for (int c = 0; c < channels; ++c) {
            float* __restrict samples = planar[c] + offset;
            for (int32_t f = 0; f < frames; ++f)
                samples[f] = in[static_cast<int64_t>(f) * channels + c];
        }
        return analysis::levelsOf(in, frames * channels);
    }

    float* __restrict left = planar[0] + offset;
    float* __restrict right = planar[1] + offset;
    analysis::LevelGatherer gatherer;
    for (int32_t start = 0; start < frames; start += stereoChunkFrames) {
        const int32_t end = std::min(frames, start + stereoChunkFrames);
        int32_t f = start;
        for (; f + analysis::sampleVectorWidth <= end; f += analysis::sampleVectorWidth) {
            const analysis::SampleVector a = analysis::loadSamples(in + 2 * f);
            const analysis::SampleVector b = analysis::loadSamples(in + 2 * f + analysis::sampleVectorWidth);
            gatherer.add(a, b);
            analysis::storeSamples(left + f, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            analysis::storeSamples(right + f, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
        gatherRest(gatherer, in + 2 * f, 2 * (end - f));
        for (; f < end; ++f) {
            left[f] = in[2 * f];
            right[f] = in[2 * f + 1];
        }
        gatherer.endChunk();
    }
    return gatherer.levels();
}

SAMPLE_PASS analysis::SampleLevels interleave(const float* const* planar, float* interleaved, int32_t offset,
                                              int channels, int32_t frames)
{
    float* __restrict out = interleaved + static_cast<int64_t>(offset) * channels;
    if (channels != 2) {
        for (int c = 0; c < channels; ++c) {
            const float* __restrict samples = planar[c] + offset;
            for (int32_t f = 0; f < frames; ++f)
                out[static_cast<int64_t>(f) * channels + c] = samples[f];
        }
        return analysis::levelsOf(out, frames * channels);
    }

    const float* __restrict left = planar[0] + offset;
    const float* __restrict right = planar[1] + offset;
    analysis::LevelGatherer gatherer;
    for (int32_t start = 0; start < frames; start += stereoChunkFrames) {
        const int32_t end = std::min(frames, start + stereoChunkFrames);
        int32_t f = start;
        for (; f + analysis::sampleVectorWidth <= end; f += analysis::sampleVectorWidth) {
            const analysis::SampleVector l = analysis::loadSamples(left + f);
            const analysis::SampleVector r = analysis::loadSamples(right + f);
            gatherer.add(l, r);
            analysis::storeSamples(out + 2 * f, __builtin_shufflevector(l, r, 0, 4, 1, 5));
            analysis::storeSamples(out + 2 * f + analysis::sampleVectorWidth,
                                   __builtin_shufflevector(l, r, 2, 6, 3, 7));
        }
        for (int32_t rest = f; rest < end; ++rest) {
            out[2 * rest] = left[rest];
            out[2 * rest + 1] = right[rest];
        }
        gatherRest(gatherer, out + 2 * f, 2 * (end - f));
        gatherer.endChunk();
    }
    return gatherer.levels();
}

} // namespace sfxhost::pipeline
