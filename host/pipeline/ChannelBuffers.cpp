/*
 * Lays the channels end to end in one allocation: with a capacity of 512, channel 2 starts at
 * sample 1024.
 */
#include "ChannelBuffers.h"

#include <algorithm>

namespace sfxhost::pipeline {

ChannelBuffers::ChannelBuffers(int channels, int32_t capacity)
    : capacity_(capacity), samples_(static_cast<size_t>(channels) * static_cast<size_t>(capacity))
{
    for (int index = 0; index < channels; ++index)
        pointers_.push_back(samples_.data() + static_cast<size_t>(index) * static_cast<size_t>(capacity));
}

void ChannelBuffers::clear(int32_t frames, int firstChannel)
{
    // More frames than the capacity would run into the next channel.
    for (int index = firstChannel; index < channels(); ++index)
        std::fill_n(channel(index), frames, 0.0f);
}

} // namespace sfxhost::pipeline
