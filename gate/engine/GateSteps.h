#pragma once

#include <bit>
#include <cstdint>

#include "GateChannel.h"
#include "RegionSpans.h"
#include "TNoiseGateProgram.h"

// The steps that every path of the engine shares (see TNoiseGate.cpp for the
// map of steps to paths): the wrapping counters, the link of the channels,
// the end of a region with its envelope, decision and fade, and the begin of
// the next region.

// The coefficient factors, as single-precision constants: the release
// coefficient runs from 0.001 to 0.1, the attack coefficient from 1/300 to 1/3.
inline constexpr float releaseFactor = 0.001f;
inline constexpr float attackFactor = 0.0033333334f;
static_assert(std::bit_cast<uint32_t>(releaseFactor) == 0x3A83126Fu);
static_assert(std::bit_cast<uint32_t>(attackFactor) == 0x3B5A740Eu);

// The frame and release counters wrap modulo 2^32 instead of overflowing.
inline int32_t wrappingIncrement(int32_t count) { return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u); }

inline int32_t wrappingDifference(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

inline int32_t wrappingSum(int32_t count, int32_t frames)
{
    return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(frames));
}

// What the channels' gates make of a finished region of any channel: silence
// needs every channel's fade finished; otherwise the deepest fade among the
// channels sets the gain of all.
struct Link {
    bool silence;
    float gain;

    bool passes() const { return !silence && gain == 1.0f; }
    // Treats the slots from from up to the slot before to. A NaN gain scales too.
    void treat(float* from, float* to) const
    {
        if (silence)
            silenceSpan(from, to);
        else if (gain != 1.0f)
            scaleSpan(from, to, gain);
    }
};

// The link of count gates, gateOf(c) answering channel c's.
template <typename GateOf> Link linkOf(int32_t count, GateOf gateOf)
{
    Link link{gateOf(0).fadeFinished, gateOf(0).gain};
    for (int32_t other = 1; other < count; ++other) {
        const GateState& gate = gateOf(other);
        if (!gate.fadeFinished) link.silence = false;
        if (gate.gain < link.gain) link.gain = gate.gain;
    }
    return link;
}

// Every path: the envelope takes in the peak of a finished region of
// regionLength samples.
inline void updateEnvelope(const TNoiseGateProgram::Values& program, GateState& gate, float regionPeak,
                           int32_t regionLength)
{
    // Every region updates the envelope, however short: broadband noise
    // crosses zero every two or three samples, so with any minimum length a
    // noise floor below the threshold would never bring the envelope down and
    // the gate would stay open on hiss. Only a region whose length reads as
    // negative (one that ran past 2^31 samples) and whose peak stays below
    // the threshold leaves the envelope alone.
    if (regionLength >= 0 || regionPeak > program.threshold) {
        const float coefficient = program.threshold > regionPeak ? program.releaseSensitivity * releaseFactor
                                                                 : program.attackSensitivity * attackFactor;
        gate.envelope = (1.0f - coefficient) * gate.envelope + coefficient * regionPeak;
    }
}

// Every path: the decision and the fade that follow the envelope's update.
// Answers whether gain or fadeFinished may have changed.
inline bool decideGate(const TNoiseGateProgram::Values& program, GateState& gate)
{
    // An envelope at or above the threshold opens the gate; below it the
    // release count runs. A NaN envelope decides nothing: a fade under
    // way goes on, none begins.
    bool changed = false;
    if (gate.envelope >= program.threshold) {
        if (gate.fadeFinished || gate.gain != 1.0f) changed = true;
        gate.releaseCount = 0;
        gate.fadeFinished = false;
        gate.gain = 1.0f;
    } else if (program.threshold > gate.envelope || gate.releaseCount != 0) {
        gate.releaseCount = wrappingIncrement(gate.releaseCount);
    }

    // The fade steps down linearly, one step per region end, over
    // releaseTime region ends, and then holds its last gain.
    if (gate.releaseCount != 0 && !gate.fadeFinished) {
        changed = true;
        const float steps = static_cast<float>(gate.releaseCount);
        const float tenfoldReleaseTime = program.releaseTime * 10.0f;
        if (program.releaseTime > steps)
            gate.gain = (tenfoldReleaseTime - steps * 10.0f) / tenfoldReleaseTime;
        else
            gate.fadeFinished = true;
    }
    return changed;
}

// Every path: a region of regionLength samples and peak regionPeak ends for
// gate, with the program's values: the envelope, the decision and the fade.
// Answers whether gain or fadeFinished may have changed.
inline bool endRegion(const TNoiseGateProgram::Values& program, GateState& gate, float regionPeak, int32_t regionLength)
{
    updateEnvelope(program, gate, regionPeak, regionLength);
    return decideGate(program, gate);
}

// Every path: the channel's next region begins with the sample in slot, the
// channel's sampleCount-th.
inline void beginRegion(GateChannel& channel, float* slot, int32_t sampleCount)
{
    channel.regionStart = slot;
    channel.regionStartIndex = sampleCount;
    channel.peak = 0.0f;
}

// The frame and stretch paths: the finished region of channel, from
// regionStart up to the slot before crossingSlot, treated with the link of
// the count channels as they stand.
inline void treatRegion(GateChannel* const* channels, int32_t count, GateChannel& channel, float* crossingSlot)
{
    const Link link = linkOf(count, [channels](int32_t c) -> const GateState& { return *channels[c]; });
    if (!link.passes())
        channel.ring.scanRegion(channel.regionStart, crossingSlot,
                                [&link](float* from, float* to) { link.treat(from, to); });
}
