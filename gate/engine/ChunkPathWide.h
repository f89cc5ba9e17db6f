#pragma once

#include <cstdint>

#include "ChunkPass.h"
#include "ChunkPath.h"
#include "CrossingMarks.h"

// The chunk path built for AVX2 (see ChunkPass.h), where the build has it:
// the same as processInChunks and markCrossings, bit for bit, for a processor
// of which hasWideChunkPasses says that it runs them. They are hidden within
// whatever links the engine, so that the choice made while it is loaded
// reaches them without a relocation of their own.
#if CHUNK_WIDE_BUILD
// Whether the processor runs the wide build; also from a resolver that runs
// while the module is loaded, before its constructors.
inline bool hasWideChunkPasses()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("lzcnt") &&
           __builtin_cpu_supports("popcnt");
}

#pragma GCC visibility push(hidden)
ChunkRun processInChunksOfOneWide(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                  float** outputs, int32_t frameCount);
ChunkRun processInChunksOfTwoWide(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                  float** outputs, int32_t frameCount);
void markCrossingsWide(const float* input, int32_t frames, float previous, float peak, bool dense,
                       CrossingMarks& marks);
#pragma GCC visibility pop
#endif
