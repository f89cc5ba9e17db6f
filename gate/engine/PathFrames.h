#pragma once

#include <cstdint>

// The frames each path of the engine has taken since its construction, all channels
// together counted once per frame. Counted once per block (and once per
// fallback frame), never per frame on the other paths.
struct PathFrames {
    uint64_t frame = 0;    // the frame path as the block's path (a ring of one slot, more than two channels)
    uint64_t small = 0;    // the frame path for a block of fewer than TNoiseGate::smallBlock frames
    uint64_t stretch = 0;  // the stretch path
    uint64_t chunk = 0;    // the chunk path, in chunks
    uint64_t fallback = 0; // the chunk path's frames that went by the frame path, one at a time
};
