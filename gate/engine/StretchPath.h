#pragma once

#include <cstdint>

#include "GateChannel.h"
#include "TNoiseGateProgram.h"

// The stretch path, for count (1 or 2) channels and rings of two slots or
// more: each channel on its own from crossing to crossing (passUntilCrossing),
// the crossings of all channels taken in the order of their frames. Answers
// the zero crossings of all channels in the block.
template <int32_t count>
int32_t processStretchByStretch(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                float** outputs, int32_t frameCount);

extern template int32_t processStretchByStretch<1>(const TNoiseGateProgram&, GateChannel* const*, float**, float**,
                                                   int32_t);
extern template int32_t processStretchByStretch<2>(const TNoiseGateProgram&, GateChannel* const*, float**, float**,
                                                   int32_t);
