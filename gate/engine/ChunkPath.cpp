/*
 * Runs a block through the chunk path for one or two channels, in whichever build the processor
 * can run. The specializations of processInChunks forward to processInChunksOfOne or
 * processInChunksOfTwo, which stand for the wide or the baseline function. Both builds take the
 * same arguments and return the same ChunkRun, so callers never see which one ran.
 */
#include "ChunkPath.h"

#include "ChunkLoop.h"
#include "ChunkPass.h"
#include "ChunkPathWide.h"

namespace {

ChunkRun processInChunksOfOneBaseline(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                      float** outputs, int32_t frameCount)
{
    return runChunks<1>(program, channels, inputs, outputs, frameCount);
}

ChunkRun processInChunksOfTwoBaseline(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                                      float** outputs, int32_t frameCount)
{
    return runChunks<2>(program, channels, inputs, outputs, frameCount);
}

} // namespace

using ChunkPathBuild = ChunkRun(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
#if CHUNK_WIDE_BUILD
// The wide build or the baseline one, picked when the module is loaded: the
// resolvers run while its symbols are bound, before any of its code.
extern "C" {
// The ifunc attribute finds its resolver by symbol name, so the resolvers have C linkage to keep
// their names unmangled. They run before the module's constructors and must not rely on any state
// set up there.
static ChunkPathBuild* pickChunksOfOne()
{
    return hasWideChunkPasses() ? processInChunksOfOneWide : processInChunksOfOneBaseline;
}
static ChunkPathBuild* pickChunksOfTwo()
{
    return hasWideChunkPasses() ? processInChunksOfTwoWide : processInChunksOfTwoBaseline;
}
}
static ChunkPathBuild processInChunksOfOne [[gnu::ifunc("pickChunksOfOne")]];
static ChunkPathBuild processInChunksOfTwo [[gnu::ifunc("pickChunksOfTwo")]];
#else
// Without the wide build, constant pointers take the same names, so the calls below read alike in
// both configurations.
static ChunkPathBuild* const processInChunksOfOne = processInChunksOfOneBaseline;
static ChunkPathBuild* const processInChunksOfTwo = processInChunksOfTwoBaseline;
#endif

template <>
ChunkRun processInChunks<1>(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                            float** outputs, int32_t frameCount)
{
    return processInChunksOfOne(program, channels, inputs, outputs, frameCount);
}

template <>
ChunkRun processInChunks<2>(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                            float** outputs, int32_t frameCount)
{
    return processInChunksOfTwo(program, channels, inputs, outputs, frameCount);
}
