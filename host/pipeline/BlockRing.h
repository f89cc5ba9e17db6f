#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "ChannelBuffers.h"

namespace sfxhost::pipeline {

// Planar samples of a stream, a fixed number of blocks of it at a time: frame
// n of the stream lies at position n modulo the ring's capacity, so block k
// takes the place of block k - blocks(). The blocks are what the stages of
// processing hand to one another: allocated once, then only written over.
//
// A stream known to be shorter than the ring is held whole, in a ring of
// its own length that it never wraps around: a short file touches no more
// memory than its frames.
class BlockRing {
  public:
    // streamFrames: all the frames that will pass, where known (else -1).
    // Throws std::length_error when the ring would hold 2^31 frames or more.
    BlockRing(int channels, int32_t blockFrames, int blocks, int64_t streamFrames = -1)
        : buffers_(channels, capacityOf(blockFrames, blocks, streamFrames)), blocks_(blocks)
    {
    }

    int channels() const { return buffers_.channels(); }
    int blocks() const { return blocks_; }

    // Channel `channel` from frame `frame` of the stream on, contiguous for
    // contiguousFrom(frame) frames (a block never wraps).
    float* at(int channel, int64_t frame) { return buffers_.channel(channel) + position(frame); }
    const float* at(int channel, int64_t frame) const { return buffers_.channel(channel) + position(frame); }
    int64_t contiguousFrom(int64_t frame) const { return buffers_.capacity() - position(frame); }

  private:
    static int32_t capacityOf(int32_t blockFrames, int blocks, int64_t streamFrames)
    {
        int64_t frames = static_cast<int64_t>(blockFrames) * blocks;
        // A stream held whole, in a frame at least.
        if (streamFrames >= 0) frames = std::min(frames, std::max<int64_t>(streamFrames, 1));
        if (frames > std::numeric_limits<int32_t>::max())
            throw std::length_error("a latency this long needs more than 2^31 frames of input held back");
        return static_cast<int32_t>(frames);
    }
    int64_t position(int64_t frame) const { return frame % buffers_.capacity(); }

    ChannelBuffers buffers_;
    int blocks_;
};

} // namespace sfxhost::pipeline
