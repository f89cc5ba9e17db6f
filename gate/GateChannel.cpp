/*
 * Starts a channel with no region begun: while regionStart is null, a crossing ends none.
 */
#include "GateChannel.h"

GateChannel::GateChannel(int32_t ringLength, int32_t minimumRegionLength)
    : GateState{1.0f, 0, 1.0f, true}, delay(ringLength), peak(0.0f), regionStart(nullptr), currentSample(0.0f),
      minRegionLength(minimumRegionLength), regionStartIndex(0), sampleCount(0), crossing(false)
{
}
