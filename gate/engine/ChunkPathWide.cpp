// The chunk path built for AVX2 (see ChunkPass.h): every header that other
// sources share is taken in first, for the baseline instruction set, so that
// only this source's own functions, and the chunk path's loop and marking
// passes, which are local to it, are built for AVX2.
#include "ChunkPathWide.h"

#if CHUNK_WIDE_BUILD

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "CrossingMarks.h"
#include "DelayLine.h"
#include "FrameMask.h"
#include "FramePath.h"
#include "GateChannel.h"
#include "GateSteps.h"
#include "RegionSpans.h"
#include "TNoiseGateProgram.h"

#pragma GCC push_options
#pragma GCC target("avx2,bmi,lzcnt,popcnt")
#define CHUNK_WIDE_LANES
#include "ChunkLoop.h"
#include "MarkingPasses.h"

ChunkRun processInChunksOfOneWide(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                  float** outputs, int32_t frameCount)
{
    return runChunks<1>(program, channels, inputs, outputs, frameCount);
}

ChunkRun processInChunksOfTwoWide(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                  float** outputs, int32_t frameCount)
{
    return runChunks<2>(program, channels, inputs, outputs, frameCount);
}

void markCrossingsWide(const float* input, int32_t frames, float previous, float peak, bool dense, CrossingMarks& marks)
{
    markingPasses::markChunk<false>(input, frames, previous, peak, dense, marks, nullptr, nullptr);
}
#pragma GCC pop_options

#endif
