#pragma once

#include <cstdint>

#include "GateChannel.h"
#include "TNoiseGateProgram.h"

// What a block on the chunk path did besides its output.
struct ChunkRun {
    int32_t crossings;      // the zero crossings of all channels in the chunks
    int32_t fallbackFrames; // the frames that went by the frame path, one at a time
};

// The chunk path, for count (1 or 2) channels and rings of two slots or more:
// the block in chunks of up to chunkFrames frames, all in one pass. One pass
// marks a chunk's crossings and region peaks and, unless a treatment could
// reach a sample the chunk puts out, stores and puts out the chunk (see
// markCrossingsIntoRing); each channel runs through its region ends on its
// own, and the finished regions are treated with the link as it stands at
// each region end, in the ring, or in the chunk's copy, which is stored and
// put out after them. A frame at the ring's last slot, and the crossing that
// ends a region as long as a whole number of rings, go by the frame path.
template <int32_t count>
ChunkRun processInChunks(const TNoiseGateProgram& program, GateChannel* const* channels, float** inputs,
                         float** outputs, int32_t frameCount);

template <> ChunkRun processInChunks<1>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
template <> ChunkRun processInChunks<2>(const TNoiseGateProgram&, GateChannel* const*, float**, float**, int32_t);
