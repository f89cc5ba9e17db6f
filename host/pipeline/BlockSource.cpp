#include "BlockSource.h"

#include <algorithm>

#include "Interleaving.h"

namespace sfxhost::pipeline {

BlockSource::BlockSource(audiofile::SoundFileReader& reader, const BlockGrid& grid, int64_t tail, BlockRing& ring,
                         analysis::GateAnalysis& analysis, bool refuseNonFinite)
    : reader_(reader), grid_(grid), tail_(tail), ring_(ring), analysis_(analysis),
      interleaved_(ring.channels() > 1 ? static_cast<size_t>(grid.blockFrames) * static_cast<size_t>(ring.channels())
                                       : 0),
      channels_(static_cast<size_t>(ring.channels())), nonFinite_(refuseNonFinite)
{
}

void BlockSource::fill(int64_t block)
{
    const int64_t first = grid_.firstFrame(block);
    const int32_t frames = grid_.framesIn(block);
    for (int c = 0; c < ring_.channels(); ++c)
        channels_[static_cast<size_t>(c)] = ring_.at(c, first);

    int32_t fromFile = 0;
    if (inputFrames() < 0) {
        const int32_t wanted = reader_.lengthKnown()
                                   ? static_cast<int32_t>(std::clamp<int64_t>(reader_.frames() - first, 0, frames))
                                   : frames;
        float* into = interleaved_.empty() ? channels_[0] : interleaved_.data();
        if (wanted > 0) fromFile = static_cast<int32_t>(reader_.read(into, wanted));
        nonFinite_.replace(into, int64_t{fromFile} * ring_.channels(), ring_.channels(), first, reader_.path());
        if (fromFile < frames || (reader_.lengthKnown() && reader_.framesRead() >= reader_.frames()))
            inputFrames_.store(first + fromFile, std::memory_order_release);
    }

    if (fromFile > 0 && interleaved_.empty()) {
        analysis_.addInput(first, fromFile, [&](int32_t offset, int32_t length) {
            return analysis::levelsOf(channels_[0] + offset, length);
        });
    } else if (fromFile > 0) {
        analysis_.addInput(first, fromFile, [&](int32_t offset, int32_t length) {
            return deinterleave(interleaved_.data(), channels_.data(), offset, ring_.channels(), length);
        });
    }
    for (float* samples : channels_)
        std::fill(samples + fromFile, samples + frames, 0.0f);
}

int64_t BlockSource::blocks() const
{
    const int64_t input = inputFrames();
    return input < 0 ? -1 : grid_.blocksOf(input + tail_);
}

} // namespace sfxhost::pipeline
