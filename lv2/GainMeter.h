#pragma once

#include <cstdint>
#include <memory>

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
    // same peaks.
    void takeInputFrame(float* const* inputs) noexcept;
    void measureOutputFrame(float* const* outputs) noexcept;

    // After the block's last piece: the gain in dB of the block's output over
    // the delayed input that left with it.
    void finishBlock() noexcept;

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
    uint32_t lastRatio = 0x3F800000u; // the ratio decibels was computed from: 1.0 (0 dB) at first
};
