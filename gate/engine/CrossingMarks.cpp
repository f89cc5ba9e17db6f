/*
 * Compiles the marking passes for chunks of up to 64, 128 and 256 frames, each with and without
 * the pass through the ring. The type of marks selects the overload, and the flag given to
 * markChunk selects whether slot and output are used; without the ring both are null. CHUNK_PASS
 * may clone each function for AVX2.
 */
#include "CrossingMarks.h"

#include "ChunkPass.h"
#include "MarkingPasses.h"

CHUNK_PASS void markCrossings(const float* input, int32_t frames, float previous, float peak, bool dense,
                              CrossingMarks& marks)
{
    markingPasses::markChunk<false>(input, frames, previous, peak, dense, marks, nullptr, nullptr);
}

// A chunk of 256 frames stores to slot[0] through slot[255] and puts out slot[1] through
// slot[256], so the ring must hold one slot beyond those written.
CHUNK_PASS void markCrossingsIntoRing(const float* input, int32_t frames, float previous, float peak, bool dense,
                                      CrossingMarks& marks, float* slot, float* output)
{
    markingPasses::markChunk<true>(input, frames, previous, peak, dense, marks, slot, output);
}

CHUNK_PASS void markCrossings(const float* input, int32_t frames, float previous, float peak, bool dense,
                              CrossingMarksOf<1>& marks)
{
    markingPasses::markChunk<false>(input, frames, previous, peak, dense, marks, nullptr, nullptr);
}

CHUNK_PASS void markCrossingsIntoRing(const float* input, int32_t frames, float previous, float peak, bool dense,
                                      CrossingMarksOf<1>& marks, float* slot, float* output)
{
    markingPasses::markChunk<true>(input, frames, previous, peak, dense, marks, slot, output);
}

CHUNK_PASS void markCrossings(const float* input, int32_t frames, float previous, float peak, bool dense,
                              CrossingMarksOf<2>& marks)
{
    markingPasses::markChunk<false>(input, frames, previous, peak, dense, marks, nullptr, nullptr);
}

CHUNK_PASS void markCrossingsIntoRing(const float* input, int32_t frames, float previous, float peak, bool dense,
                                      CrossingMarksOf<2>& marks, float* slot, float* output)
{
    markingPasses::markChunk<true>(input, frames, previous, peak, dense, marks, slot, output);
}
