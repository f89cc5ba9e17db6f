#pragma once

#include <cstdint>

#include "DelayLine.h"

// The scan state of a channel on the stretch path: where it stands in its
// ring and its region, kept in locals from crossing to crossing.
struct ScanState {
    float* slot;    // receives the next sample: the ring's writePosition
    float previous; // the sample before the next frame, as the ring holds it
    float peak;     // the largest magnitude of the current region so far
};

// Passes the frames from frame up to frameCount (input and output being the
// block's buffers of one channel, ring its ring) until one is a zero crossing,
// and answers that frame, or frameCount when none is. Between two crossings a
// frame only stores its sample, takes its magnitude into the region peak and
// puts out the oldest slot, so a whole stretch goes through at once, the frames
// kept apart only by the order of their reads and writes (output may be input).
// Needs a ring of at least two slots: in a ring of one, the sample stored
// overwrites the previous one before the crossing test reads it.
int32_t passUntilCrossing(const DelayLine& ring, ScanState& position, const float* input, float* output, int32_t frame,
                          int32_t frameCount);
