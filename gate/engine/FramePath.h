#pragma once

#include <cstdint>

#include "GateChannel.h"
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
