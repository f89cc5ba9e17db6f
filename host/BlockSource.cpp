/*
 * Fills one block of the ring from the file and pads with zeros what the file cannot supply. More
 * than one channel goes through an interleaved buffer and is split after the analysis has seen it.
 */
#include "BlockSource.h"

#include <algorithm>

#include "Interleaving.h"

BlockSource::BlockSource(SoundFileReader& reader, const BlockPlan& plan, BlockRing& ring, GateAnalysis& analysis)
    : reader_(reader),
      plan_(plan),
      ring_(ring),
      analysis_(analysis),
      interleaved_(ring.channels() > 1 ? static_cast<size_t>(plan.blockFrames) * static_cast<size_t>(ring.channels())
                                       : 0),
      channels_(static_cast<size_t>(ring.channels()))
{
}

void BlockSource::fill(int64_t block)
{
    const int64_t first = plan_.firstFrame(block);
    const int32_t frames = plan_.framesIn(block);
    // The clamp covers a block partly or wholly past the end: of 1000 frames, a 512-frame block
    // starting at 512 takes 488, and one starting at 1024 takes 0, not -24.
    const auto fromFile = static_cast<int32_t>(std::clamp<int64_t>(reader_.frames() - first, 0, frames));
    for (int c = 0; c < ring_.channels(); ++c) channels_[static_cast<size_t>(c)] = ring_.at(c, first);

    if (fromFile > 0) {
        float* interleaved = interleaved_.empty() ? channels_[0] : interleaved_.data();
        reader_.read(interleaved, fromFile);
        analysis_.addInput(first, interleaved, fromFile);
        if (!interleaved_.empty()) deinterleave(interleaved, channels_.data(), ring_.channels(), fromFile);
    }
    for (float* samples : channels_) std::fill(samples + fromFile, samples + frames, 0.0f);
}
