#include "BlockSource.h"

#include <algorithm>

#include "Interleaving.h"

namespace sfxhost::pipeline {

BlockSource::BlockSource(audiofile::SoundFileReader& reader, const BlockGrid& grid, BlockRing& ring,
                         analysis::GateAnalysis& analysis)
    : reader_(reader), grid_(grid), ring_(ring), analysis_(analysis),
      interleaved_(ring.channels() > 1 ? static_cast<size_t>(grid.blockFrames) * static_cast<size_t>(ring.channels())
                                       : 0),
      channels_(static_cast<size_t>(ring.channels()))
{
}

void BlockSource::fill(int64_t block)
{
    const int64_t first = grid_.firstFrame(block);
    const int32_t frames = grid_.framesIn(block);
    const auto fromFile = static_cast<int32_t>(std::clamp<int64_t>(reader_.frames() - first, 0, frames));
    for (int c = 0; c < ring_.channels(); ++c) channels_[static_cast<size_t>(c)] = ring_.at(c, first);

    if (fromFile > 0 && interleaved_.empty()) {
        reader_.read(channels_[0], fromFile);
        analysis_.addInput(first, fromFile, [&](int32_t offset, int32_t length) {
            return analysis::levelsOf(channels_[0] + offset, length);
        });
    } else if (fromFile > 0) {
        reader_.read(interleaved_.data(), fromFile);
        analysis_.addInput(first, fromFile, [&](int32_t offset, int32_t length) {
            return deinterleave(interleaved_.data(), channels_.data(), offset, ring_.channels(), length);
        });
    }
    for (float* samples : channels_) std::fill(samples + fromFile, samples + frames, 0.0f);
}

} // namespace sfxhost::pipeline
