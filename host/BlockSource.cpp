#include "BlockSource.h"

#include <algorithm>

BlockSource::BlockSource(SoundFileReader& reader, int32_t blockSize, int64_t tailFrames)
    : reader_(reader),
      interleaved_(static_cast<size_t>(blockSize) * static_cast<size_t>(reader.channels())),
      tailLeft_(tailFrames)
{
}

int32_t BlockSource::fill(ChannelBuffers& block)
{
    const int channels = reader_.channels();
    const int32_t capacity = std::min<int64_t>(block.capacity(), interleaved_.size() / channels);
    int32_t frames = 0;
    if (!inputDone_) {
        frames = static_cast<int32_t>(reader_.read(interleaved_.data(), capacity));
        inputDone_ = frames < capacity;
        for (int c = 0; c < channels; ++c) {
            float* samples = block.channel(c);
            for (int32_t f = 0; f < frames; ++f) samples[f] = interleaved_[static_cast<size_t>(f * channels + c)];
        }
    }
    // The rest of the block after the input's end is tail.
    const auto tail = static_cast<int32_t>(std::min<int64_t>(capacity - frames, tailLeft_));
    if (inputDone_ && tail > 0) {
        for (int c = 0; c < channels; ++c) std::fill_n(block.channel(c) + frames, tail, 0.0f);
        tailLeft_ -= tail;
        frames += tail;
    }
    block.clear(frames, channels);
    return frames;
}
