#pragma once

#include <cstdint>

#include "DelayLine.h"

// Whether a frame whose sample follows previous is a zero crossing. A crossing
// needs a non-zero previous sample: a run of zeros crosses once, at its first
// zero. A NaN product is no crossing; a product that underflows to zero is one.
inline bool isZeroCrossing(float previous, float sample) { return previous * sample <= 0.0f && previous != 0.0f; }

// A channel's gate, as its region ends leave it. Only the channel's own
// regions change it; the link of the channels reads gain and fadeFinished.
struct GateState {
    float envelope;       // the smoothed region peak; starts above every threshold
    int32_t releaseCount; // region ends since the envelope fell below the threshold; wraps
    float gain;           // the fade gain
    bool fadeFinished;    // the fade has run its course (or never began)
};

// The state of one channel of the gate: its ring, the region being collected
// and its gate. Between blocks every field is up to date; within a block the
// engine may keep some in locals (see TNoiseGate.cpp).
struct GateChannel : GateState {
    // A channel with a ring of ringLength slots (at least 1). Throws
    // std::bad_alloc when the ring cannot be allocated.
    explicit GateChannel(int32_t ringLength);

    DelayLine ring;
    float peak;               // the largest magnitude of the current region so far (a NaN counts as 0.0)
    float* regionStart;       // the slot of the sample that began the current region; null before the first crossing
    float currentSample;      // the frame path only: a frame's input, from its first pass to its second
    int32_t regionStartIndex; // sampleCount at the sample that began the current region
    int32_t sampleCount;      // frames processed since construction; wraps
    bool crossing;            // the last frame processed was a zero crossing
    // The chunk path: the channel's last chunk crossed often, so that its next
    // is likely to (only the speed depends on it).
    bool denseChunks;
};
