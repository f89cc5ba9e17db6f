/*
 * Sets up a channel's state before its first frame.
 */
#include "GateChannel.h"

// A true fadeFinished counts as silence despite gain 1.0, until a region end opens the gate.
GateChannel::GateChannel(int32_t ringLength)
    : GateState{1.0f, 0, 1.0f, true}, ring(ringLength), peak(0.0f), regionStart(nullptr), currentSample(0.0f),
      regionStartIndex(0), sampleCount(0), crossing(false), denseChunks(false)
{
}
