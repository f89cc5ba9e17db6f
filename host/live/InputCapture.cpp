/*
 * Keeps recent input in one ring per channel, all sharing a single count of frames written. The
 * writer fills the slots and then publishes the count; the reader copies backwards from that
 * count, then reads it again to learn how far the writer moved meanwhile.
 */
#include "InputCapture.h"

#include <algorithm>
#include <cmath>

namespace sfxhost::live {

// Ten seconds at 48000 Hz give (10 + 2) * 48000 + 1 = 576001 slots. At least one channel is kept,
// and negative seconds count as none.
InputCapture::InputCapture(int channels, double seconds, uint32_t sampleRate)
    : rings_(static_cast<size_t>(std::max(channels, 1))),
      capacity_(static_cast<size_t>(std::ceil((std::max(seconds, 0.0) + marginSeconds) * sampleRate)) + 1)
{
    for (std::vector<float>& ring : rings_)
        ring.assign(capacity_, 0.0f);
}

void InputCapture::write(const float* const* inputs, uint32_t frames) noexcept
{
    const uint64_t written = written_.load(std::memory_order_relaxed);
    const auto start = static_cast<size_t>(written % capacity_);
    for (size_t channel = 0; channel < rings_.size(); ++channel) {
        float* ring = rings_[channel].data();
        const float* input = inputs[channel];
        size_t position = start;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            ring[position] = input[frame];
            if (++position == capacity_) position = 0;
        }
    }
    // Release order makes the samples above visible to a reader that sees the new count.
    written_.store(written + frames, std::memory_order_release);
}

std::vector<std::vector<float>> InputCapture::last(size_t frames) const
{
    const uint64_t before = written_.load(std::memory_order_acquire);
    const uint64_t margin = capacity_ - std::min<size_t>(capacity_, frames);
    const uint64_t count = std::min<uint64_t>({frames, before, capacity_ - 1});
    std::vector<std::vector<float>> copy(rings_.size());
    for (size_t channel = 0; channel < rings_.size(); ++channel) {
        copy[channel].resize(static_cast<size_t>(count));
        for (uint64_t k = 0; k < count; ++k)
            copy[channel][static_cast<size_t>(k)] =
                rings_[channel][static_cast<size_t>((before - count + k) % capacity_)];
    }
    // Frames the writer may have reached while they were copied.
    const uint64_t after = written_.load(std::memory_order_acquire);
    if (after - before > margin) {
        // The oldest frames are overwritten first, so the loss comes off the front. With 576001
        // slots and 480000 frames asked for, the margin is 96001; a writer that advanced 96101
        // costs the first 100.
        const auto lost = static_cast<size_t>(std::min<uint64_t>(count, after - before - margin));
        for (std::vector<float>& channel : copy)
            channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(lost));
    }
    return copy;
}

} // namespace sfxhost::live
