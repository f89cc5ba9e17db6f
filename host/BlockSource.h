#pragma once

#include <cstdint>
#include <vector>

#include "ChannelBuffers.h"
#include "SoundFileReader.h"

// The first stage of processing: the input file's frames, block by block, in
// an effect's planar input buffers, followed by tailFrames frames of silence
// (the samples an effect still holds when the input ends). Channels of the
// buffers beyond the file's are kept silent.
//
// It shares nothing with the later stages but the blocks it fills, so it can
// move to a reading thread of its own.
class BlockSource {
public:
    BlockSource(SoundFileReader& reader, int32_t blockSize, int64_t tailFrames);

    // Fills the next block (at most the buffers' capacity) and answers its
    // frame count; 0 when input and tail are done. Throws HostError on a read
    // error.
    int32_t fill(ChannelBuffers& block);

private:
    SoundFileReader& reader_;
    std::vector<float> interleaved_;
    int64_t tailLeft_;
    bool inputDone_ = false;
};
