#include "GainMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "SamplePass.h"

namespace {

// The largest magnitude, peak included (0 or more); a NaN is passed over.
// Over magnitudes, which are never negative, the order of the bit patterns
// as integers is the order of the values, infinity above every finite one and
// the NaNs above it: so the loop is an integer maximum, which the compiler
// takes several samples at a time, and its result is the float loop's.
SAMPLE_PASS float peakOf(const float* samples, int32_t count, float peak)
{
    constexpr int32_t infinity = 0x7F800000;
    int32_t largest = std::bit_cast<int32_t>(peak);
    for (int32_t i = 0; i < count; ++i) {
        int32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        int32_t magnitude = bits & 0x7FFFFFFF;
        magnitude = magnitude > infinity ? 0 : magnitude;
        largest = std::max(largest, magnitude);
    }
    return std::bit_cast<float>(largest);
}

} // namespace

bool GainMeter::allocate(int32_t channels, int32_t samples) noexcept
{
    channelCount = 0;
    for (auto& ring : rings)
        ring.reset();
    if (channels < 1 || channels > 2 || samples < 0) return false;
    for (int32_t c = 0; c < channels; ++c) {
        rings[c].reset(new (std::nothrow) float[static_cast<size_t>(samples)]);
        if (!rings[c]) {
            for (auto& ring : rings)
                ring.reset();
            return false;
        }
    }
    channelCount = channels;
    delay = samples;
    reset();
    return true;
}

void GainMeter::reset() noexcept
{
    for (int32_t c = 0; c < channelCount; ++c)
        std::fill_n(rings[c].get(), delay, 0.0f);
    position = 0;
    startBlock();
    decibels = 0.0f;
}

void GainMeter::takeInput(float* const* inputs, int32_t frames) noexcept
{
    if (delay == 0) {
        for (int32_t c = 0; c < channelCount; ++c)
            inputPeak = peakOf(inputs[c], frames, inputPeak);
        return;
    }
    // The block in runs of slots up to the ring's end: each run's oldest
    // samples leave, the block's samples take their place. Frames beyond
    // the ring's length pass through it within the block.
    int32_t done = 0;
    int32_t at = position;
    while (done < frames) {
        const int32_t run = std::min(frames - done, delay - at);
        for (int32_t c = 0; c < channelCount; ++c) {
            float* slots = rings[c].get() + at;
            inputPeak = peakOf(slots, run, inputPeak);
            std::copy_n(inputs[c] + done, run, slots);
        }
        done += run;
        at += run;
        if (at == delay) at = 0;
    }
    position = at;
}

void GainMeter::measureOutput(float* const* outputs, int32_t frames) noexcept
{
    for (int32_t c = 0; c < channelCount; ++c)
        outputPeak = peakOf(outputs[c], frames, outputPeak);
    if (inputPeak > 0.0f && std::isfinite(inputPeak)) {
        const float ratio = outputPeak / inputPeak;
        if (!(ratio > 0.0f))
            decibels = floorDecibels;
        else if (std::isfinite(ratio))
            decibels = std::clamp(static_cast<float>(20.0 * std::log10(ratio)), floorDecibels, 0.0f);
    }
}
