#include "BlockSource.h"

#include <algorithm>
#include <cmath>

#include "Interleaving.h"

namespace sfxhost::pipeline {

BlockSource::BlockSource(audiofile::SoundFileReader& reader, const BlockGrid& grid, int64_t tail, BlockRing& ring,
                         analysis::GateAnalysis& analysis, bool refuseNonFinite)
    : reader_(reader), grid_(grid), tail_(tail), ring_(ring), analysis_(analysis),
      interleaved_(ring.channels() > 1 ? static_cast<size_t>(grid.largestBlock()) * static_cast<size_t>(ring.channels())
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
    float* into = interleaved_.empty() ? channels_[0] : interleaved_.data();
    if (inputFrames() < 0) {
        const int32_t wanted = reader_.lengthKnown()
                                   ? static_cast<int32_t>(std::clamp<int64_t>(reader_.frames() - first, 0, frames))
                                   : frames;
        if (wanted > 0) fromFile = static_cast<int32_t>(reader_.read(into, wanted));
        if (fromFile < frames || (reader_.lengthKnown() && reader_.framesRead() >= reader_.frames()))
            inputFrames_.store(first + fromFile, std::memory_order_release);
    }

    // Samples that are not finite show in the levels (their squares are not
    // finite, nor is any sum with them): only a run whose levels say so is
    // searched, replaced and moved again. (Finite samples large enough for
    // the sums of their squares to overflow, beyond about 10^17, do it too;
    // such a run is searched and found clean.)
    const int channels = ring_.channels();
    auto move = [&](int32_t offset, int32_t length) {
        if (interleaved_.empty()) return analysis::levelsOf(channels_[0] + offset, length);
        return deinterleave(interleaved_.data(), channels_.data(), offset, channels, length);
    };
    int32_t measured = 0;
    if (fromFile > 0) {
        analysis_.addInput(first, fromFile, [&](int32_t offset, int32_t length) {
            analysis::SampleLevels levels = move(offset, length);
            if (!std::isfinite(levels.sumOfSquares)) {
                nonFinite_.replace(into + static_cast<int64_t>(offset) * channels, int64_t{length} * channels, channels,
                                   first + offset, reader_.path());
                levels = move(offset, length);
            }
            measured = offset + length;
            return levels;
        });
    }
    // Frames that the analysis does not measure (none, while it counts the
    // frames that the reader gives).
    if (measured < fromFile) {
        nonFinite_.replace(into + static_cast<int64_t>(measured) * channels, int64_t{fromFile - measured} * channels,
                           channels, first + measured, reader_.path());
        move(measured, fromFile - measured);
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
