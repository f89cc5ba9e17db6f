/*
 * Allocates a channel's ring and releases it again.
 */
#include "DelayLine.h"

#include <algorithm>

// begin is declared first, so writePosition and end can derive from it.
DelayLine::DelayLine(int32_t slots)
    : begin(new float[static_cast<std::size_t>(slots)]), writePosition(begin), lastPosition(&primingValue),
      end(begin + slots), primingValue(0.0f), length(slots)
{
    std::fill(begin, end, ringSentinel);
}

DelayLine::~DelayLine() { delete[] begin; }
