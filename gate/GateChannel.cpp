#include "GateChannel.h"

GateChannel::GateChannel(int32_t ringLength, int32_t minimumRegionLength)
    : delay(ringLength),
      peak(0.0f),
      envelope(1.0f),
      releaseCount(0),
      regionStart(nullptr),
      gain(1.0f),
      currentSample(0.0f),
      minRegionLength(minimumRegionLength),
      regionStartIndex(0),
      sampleCount(0),
      fadeFinished(true),
      crossing(false)
{
}
