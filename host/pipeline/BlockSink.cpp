#include "BlockSink.h"

#include <algorithm>

#include "Interleaving.h"

namespace sfxhost::pipeline {

BlockSink::BlockSink(const Settings& settings)
    : writer_(settings.writer), grid_(settings.grid), input_(settings.input), output_(settings.output),
      analysis_(settings.analysis), frames_(settings.frames), latency_(settings.latency),
      skip_(settings.compensate ? settings.latency : 0),
      outputFrames_(settings.compensate ? settings.frames : settings.frames + settings.latency),
      interleaved_(output_.channels() > 1
                       ? static_cast<size_t>(grid_.blockFrames) * static_cast<size_t>(output_.channels())
                       : 0),
      inputs_(static_cast<size_t>(output_.channels())), outputs_(static_cast<size_t>(output_.channels()))
{
}

void BlockSink::take(int64_t block)
{
    const int64_t first = grid_.firstFrame(block);
    const int32_t frames = grid_.framesIn(block);
    pair(first, frames);

    // The effect's frames that are frames of the output file.
    const int64_t begin = std::max(first, skip_);
    const int64_t end = std::min(first + frames, outputFrames_ + skip_);
    if (begin >= end) return;
    const auto count = static_cast<int32_t>(end - begin);
    for (int c = 0; c < output_.channels(); ++c) outputs_[static_cast<size_t>(c)] = output_.at(c, begin);
    if (interleaved_.empty()) {
        analysis_.addOutput(begin - skip_, count, [&](int32_t offset, int32_t length) {
            return analysis::levelsOf(outputs_[0] + offset, length);
        });
        writer_.write(outputs_[0], count);
    } else {
        analysis_.addOutput(begin - skip_, count, [&](int32_t offset, int32_t length) {
            return interleave(outputs_.data(), interleaved_.data(), offset, output_.channels(), length);
        });
        // The analysis measures the frames of the input's length; with the
        // latency kept, the frames past them are moved here.
        const auto measured = static_cast<int32_t>(std::clamp<int64_t>(frames_ - (begin - skip_), 0, count));
        if (measured < count)
            interleave(outputs_.data(), interleaved_.data(), measured, output_.channels(), count - measured);
        writer_.write(interleaved_.data(), count);
    }
    written_.store(written() + count, std::memory_order_relaxed);
}

// The effect's frames first to first + frames - 1 with the input frames they
// were made of, in runs that do not wrap around the input ring.
void BlockSink::pair(int64_t first, int32_t frames)
{
    int64_t source = std::max<int64_t>(first - latency_, 0);
    const int64_t sourceEnd = std::min(first + frames - latency_, frames_);
    while (source < sourceEnd) {
        const auto run = static_cast<int32_t>(std::min(sourceEnd - source, input_.contiguousFrom(source)));
        for (int c = 0; c < input_.channels(); ++c) {
            inputs_[static_cast<size_t>(c)] = input_.at(c, source);
            outputs_[static_cast<size_t>(c)] = output_.at(c, source + latency_);
        }
        analysis_.addPairs(source, inputs_.data(), outputs_.data(), run);
        source += run;
    }
}

} // namespace sfxhost::pipeline
