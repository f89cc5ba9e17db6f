#include "GainMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "SamplePass.h"

namespace {

SAMPLE_PASS int32_t longPeakOf(const float* samples, int32_t count, int32_t largest)
{
    for (int32_t i = 0; i < count; ++i)
        largest = std::max(largest, sampleMagnitudeBits(samples + i));
    return largest;
}

// The largest magnitude, peak included (0 or more); a NaN is passed over.
float peakOf(const float* samples, int32_t count, float peak)
{
    // One sample (a host of one frame a call) without the set-up of the
    // loop that takes several at a time.
    const int32_t largest = std::bit_cast<int32_t>(peak);
    if (count == 1) return std::bit_cast<float>(std::max(largest, sampleMagnitudeBits(samples)));
    return std::bit_cast<float>(longPeakOf(samples, count, largest));
}

// The samples leaving count ring slots, replaced by the incoming ones, in
// one pass: answers peak raised by the leaving samples' magnitudes.
SAMPLE_PASS int32_t longExchange(float* slots, const float* incoming, int32_t count, int32_t largest)
{
    for (int32_t i = 0; i < count; ++i) {
        largest = std::max(largest, sampleMagnitudeBits(slots + i));
        slots[i] = incoming[i];
    }
    return largest;
}

float exchange(float* slots, const float* incoming, int32_t count, float peak)
{
    const int32_t largest = std::bit_cast<int32_t>(peak);
    if (count == 1) {
        const int32_t leaving = sampleMagnitudeBits(slots);
        slots[0] = incoming[0];
        return std::bit_cast<float>(std::max(largest, leaving));
    }
    return std::bit_cast<float>(longExchange(slots, incoming, count, largest));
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
    lastRatio = std::bit_cast<uint32_t>(1.0f);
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
        for (int32_t c = 0; c < channelCount; ++c)
            inputPeak = exchange(rings[c].get() + at, inputs[c] + done, run, inputPeak);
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
}

void GainMeter::readGain() noexcept
{
    if (!(inputPeak > 0.0f && std::isfinite(inputPeak))) return;
    const float ratio = outputPeak / inputPeak;
    if (!(ratio > 0.0f)) {
        decibels = floorDecibels;
        lastRatio = 0; // no positive ratio's pattern
    } else if (std::isfinite(ratio) && std::bit_cast<uint32_t>(ratio) != lastRatio) {
        // The same ratio reads the same: an open gate, block after block,
        // costs no logarithm.
        decibels = std::clamp(static_cast<float>(20.0 * std::log10(ratio)), floorDecibels, 0.0f);
        lastRatio = std::bit_cast<uint32_t>(ratio);
    }
}
