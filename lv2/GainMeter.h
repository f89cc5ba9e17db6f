#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

// A sample's magnitude as the bit pattern of a float, 0 for a NaN. Over
// magnitudes, which are never negative, the order of the bit patterns as
// integers is the order of the values, infinity above every finite one: so
// peaks are integer maxima, which the compiler takes several samples at a
// time, and equal the float comparison's that passes over NaN.
inline int32_t sampleMagnitudeBits(const float* sample)
{
    constexpr int32_t infinity = 0x7F800000;
    int32_t bits;
    std::memcpy(&bits, sample, sizeof bits);
    const int32_t magnitude = bits & 0x7FFFFFFF;
    return magnitude > infinity ? 0 : magnitude;
}

// The gain the gate applied to the samples that left it in a block, for the
// plug-in's meter: the peak of the output over the peak of the same samples
// as they came in, one look-ahead earlier, in dB. 0 dB is an open gate, the
// floor (-144 dB) a closed one; in a fade the value lies between. A block
// whose delayed input is silent (or not finite) keeps the last value.
//
// It keeps its own copy of the last look-ahead of every channel's input, the
// engine's rings being the engine's business.
class GainMeter {
  public:
    static constexpr float floorDecibels = -144.0f;

    // Rings of delay samples for channelCount channels (at most 2). Answers
    // false, holding nothing, when memory ran out. Allocates.
    bool allocate(int32_t channelCount, int32_t delay) noexcept;

    // Empty rings and an open gate: what the engine's start leaves.
    void reset() noexcept;

    // A block begins; the host's block may reach the engine in several
    // pieces, each taken in and measured in turn, and finishBlock reads the
    // whole block.
    void startBlock() noexcept
    {
        inputPeak = 0.0f;
        outputPeak = 0.0f;
    }

    // Before the engine processes a piece (whose outputs may be its inputs):
    // takes the piece's input in and notes the peak of the delayed input
    // that leaves with it.
    void takeInput(float* const* inputs, int32_t frames) noexcept;

    // After the engine: takes the piece's output in.
    void measureOutput(float* const* outputs, int32_t frames) noexcept;

    // A block of one frame (a host of one frame a call), taken in, processed
    // by the engine between the two calls and measured as a block of one
    // piece: startBlock, takeInput and measureOutput in fewer steps, with the
    // same peaks. Inline, so that the plug-in's call of one frame makes no
    // calls for them; count is the channel count the meter was allocated for.
    template <int32_t count> void takeInputFrame(float* const* inputs) noexcept
    {
        // The peaks start from 0, the pattern of 0.0f, as startBlock leaves them.
        int32_t largest = 0;
        if (delay == 0) {
            for (int32_t c = 0; c < count; ++c)
                largest = std::max(largest, sampleMagnitudeBits(inputs[c]));
        } else {
            for (int32_t c = 0; c < count; ++c) {
                float* const slot = rings[c].get() + position;
                largest = std::max(largest, sampleMagnitudeBits(slot));
                *slot = inputs[c][0];
            }
            position = position + 1 == delay ? 0 : position + 1;
        }
        inputPeak = std::bit_cast<float>(largest);
        outputPeak = 0.0f;
    }

    template <int32_t count> void measureOutputFrame(float* const* outputs) noexcept
    {
        int32_t largest = 0;
        for (int32_t c = 0; c < count; ++c)
            largest = std::max(largest, sampleMagnitudeBits(outputs[c]));
        outputPeak = std::bit_cast<float>(largest);
    }

    // After the block's last piece: the gain in dB of the block's output over
    // the delayed input that left with it. An open gate puts out the delayed
    // input as it came, so a block whose output peak is its finite, positive
    // input peak reads 0 dB, and when that is the gain read last, nothing
    // changes and no ratio is taken.
    void finishBlock() noexcept
    {
        if (std::bit_cast<uint32_t>(outputPeak) == std::bit_cast<uint32_t>(inputPeak) && lastRatio == unitRatio &&
            inputPeak > 0.0f && inputPeak <= std::numeric_limits<float>::max())
            return;
        readGain();
    }

    // The gain of the last block finished, in dB.
    float gainDecibels() const noexcept { return decibels; }

  private:
    int32_t channelCount = 0;
    int32_t delay = 0;
    int32_t position = 0; // the ring slot that holds the oldest input
    std::unique_ptr<float[]> rings[2];
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    float decibels = 0.0f;
    static constexpr uint32_t unitRatio = 0x3F800000u; // 1.0's pattern
    uint32_t lastRatio = unitRatio;                    // the ratio decibels was computed from: 1.0 (0 dB) at first

    // finishBlock's reading of any other block.
    void readGain() noexcept;
};
