#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "GateChannel.h"
#include "GateSteps.h"
#include "TNoiseGate.h"
#include "TNoiseGateProgram.h"

// The frame path: frames from..to-1 of the block, each through every step of
// every channel in their order (the first pass of every channel, then the
// second), for any channel count and any ring, one slot included; program
// holds the values the region ends read.
void processFrameByFrame(const TNoiseGateProgram& program, GateChannel* const* channels, int32_t channelCount,
                         float** inputs, float** outputs, int32_t from, int32_t to);

// The frame path for a whole small block of count (1 or 2) channels, the
// count known to the compiler, for rings of two slots or more: a frame that
// crosses zero on no channel takes only the steps that such a frame needs.
template <int32_t count>
void processSmallBlock(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs, float** outputs,
                       int32_t frameCount);

extern template void processSmallBlock<1>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
extern template void processSmallBlock<2>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);

// leavingSample of the sample in slot, as bit patterns: the sentinel has one.
inline float leavingPattern(const float* slot)
{
    uint32_t bits;
    std::memcpy(&bits, slot, sizeof bits);
    return std::bit_cast<float>(bits == std::bit_cast<uint32_t>(ringSentinel) ? 0u : bits);
}

// A frame of count channels that certainly crosses zero on no channel, in
// rings of two slots or more: stores samples[c] into channel c's ring, takes
// its magnitude into the region peak, puts the oldest slot out into
// leaving[c] (which may be samples itself), and answers true. Answers false,
// having changed nothing, when the frame may cross on any channel. In a ring
// of two slots or more the previous sample lies in another slot than the one
// the frame stores into, so the test can come first. A frame certainly does
// not cross where the product of its sample and the previous one is positive
// or the previous sample is zero; a NaN product is no crossing either, but
// takes the long way.
template <int32_t count>
[[gnu::always_inline]] inline bool passPlainFrame(GateChannel* const* channels, const float* samples, float* leaving)
{
    float taken[count];
    for (int32_t c = 0; c < count; ++c) {
        taken[c] = samples[c];
        const float previous = *channels[c]->ring.lastPosition;
        if (!(previous * taken[c] > 0.0f) && previous != 0.0f) return false;
    }
    // Every sample of the frame is read before any slot leaves.
    for (int32_t c = 0; c < count; ++c) {
        GateChannel& channel = *channels[c];
        DelayLine& ring = channel.ring;
        *ring.writePosition = taken[c];
        ring.lastPosition = ring.writePosition;
        ring.writePosition = ring.next(ring.writePosition);
        channel.crossing = false;
        const float magnitude = std::fabs(taken[c]);
        channel.peak = magnitude > channel.peak ? magnitude : channel.peak;
        channel.sampleCount = wrappingIncrement(channel.sampleCount);
    }
    for (int32_t c = 0; c < count; ++c)
        leaving[c] = leavingPattern(channels[c]->ring.writePosition);
    return true;
}

// processBlock's way for the frame of processFrame, out of line.
template <int32_t count> [[gnu::noinline]] void processFrameAsBlock(TNoiseGate& gate, float* samples)
{
    float* channelSamples[count];
    for (int32_t c = 0; c < count; ++c)
        channelSamples[c] = samples + c;
    gate.processBlock(channelSamples, channelSamples, 1);
}

template <int32_t count> inline void TNoiseGate::processFrame(float* samples)
{
    // A frame that may cross, or one before the first frame has primed the
    // rings, takes processBlock's way.
    if (plainFrameChannels == count && passPlainFrame<count>(channels, samples, samples)) {
        frames.small += 1;
        return;
    }
    // Through a copy, so that the caller's samples may stay in registers.
    float aside[count];
    for (int32_t c = 0; c < count; ++c)
        aside[c] = samples[c];
    processFrameAsBlock<count>(*this, aside);
    for (int32_t c = 0; c < count; ++c)
        samples[c] = aside[c];
}
