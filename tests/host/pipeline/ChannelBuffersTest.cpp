// Channel buffers and the rings made of them start as silence wherever
// their memory comes from: an effect that cannot build its channels leaves
// its outputs as it found them, and what the ring held first must be 0.
// Memory that held other samples before (small blocks come back from the
// heap, large ones from the system) is given silent too.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BlockRing.h"
#include "ChannelBuffers.h"

using namespace sfxhost::pipeline;

namespace {

// Blocks of the sizes the buffers will take, filled with a pattern and
// released, so that the buffers are likely to get the same memory.
void leaveOldSamples(size_t bytes)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
        void* block = std::malloc(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, bytes);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        std::free(block);
}

TEST(ChannelBuffers, StartAsSilenceInMemoryUsedBefore)
{
    // Below and far above the size that the heap hands out of its own.
    for (const int32_t capacity : {int32_t{64}, int32_t{1000}, int32_t{16384}, int32_t{1} << 20}) {
        SCOPED_TRACE(capacity);
        constexpr int channels = 3;
        leaveOldSamples(static_cast<size_t>(channels) * static_cast<size_t>(capacity) * sizeof(float));
        ChannelBuffers buffers(channels, capacity);
        BlockRing ring(channels, capacity, 2);
        for (int c = 0; c < channels; ++c)
            for (int32_t f = 0; f < capacity; ++f) {
                ASSERT_EQ(buffers.channel(c)[f], 0.0f) << "channel " << c << " frame " << f;
                ASSERT_EQ(ring.at(c, f)[0], 0.0f) << "ring channel " << c << " frame " << f;
                ASSERT_EQ(ring.at(c, capacity + f)[0], 0.0f) << "ring channel " << c << " frame " << capacity + f;
            }
    }
}

} // namespace
