#pragma once

#include <algorithm>
#include <cstdint>

namespace sfxhost::pipeline {

// How the frames that pass through an effect are cut into blocks for reading,
// processing and writing. Each stage moves a whole block at a time, so the
// cost of a hand-over is spread over many frames; the effect's calls are cut
// from the block, as many full calls as fit.
struct BlockGrid {
    // The size a block is aimed at: large enough that a file's per-block
    // costs vanish beside its per-sample ones, small enough that a few
    // blocks of two channels stay in a core's cache.
    static constexpr int32_t targetFrames = 16384;

    // The frames of a stream whose end is found only by reading it.
    static constexpr int64_t unknownLength = -1;

    int32_t blockFrames = targetFrames;
    int64_t frames = 0; // all frames that pass, input and tail; or unknownLength

    // The largest multiple of callFrames that fits the target, or callFrames
    // when it alone is larger, so that every call but the last one is full.
    // Files of more than two channels aim at the samples of a stereo block,
    // so that the rings of many channels stay as small. A share above 1 aims
    // at that part of the target.
    static BlockGrid forCalls(int32_t callFrames, int64_t frames, int channels = 2, int32_t share = 1)
    {
        const int32_t aim = targetFrames / share;
        const int32_t target = channels <= 2 ? aim : std::max(1, 2 * aim / channels);
        return BlockGrid{callFrames * std::max<int32_t>(1, target / callFrames), frames};
    }

    bool lengthKnown() const { return frames >= 0; }
    // The blocks of `passing` frames; of the plan's own, when it knows them.
    int64_t blocksOf(int64_t passing) const { return (passing + blockFrames - 1) / blockFrames; }
    int64_t blocks() const { return blocksOf(frames); }
    // The most frames a block holds: a short stream's all, in a frame at least.
    int32_t largestBlock() const
    {
        return lengthKnown() ? static_cast<int32_t>(std::clamp<int64_t>(frames, 1, blockFrames)) : blockFrames;
    }
    int64_t firstFrame(int64_t block) const { return block * blockFrames; }
    // Every block of a stream of unknown length is whole.
    int32_t framesIn(int64_t block) const
    {
        if (!lengthKnown()) return blockFrames;
        return static_cast<int32_t>(std::min<int64_t>(blockFrames, frames - firstFrame(block)));
    }
};

} // namespace sfxhost::pipeline
