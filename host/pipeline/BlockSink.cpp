#include "BlockSink.h"

#include <algorithm>
#include <limits>

#include "Interleaving.h"

namespace sfxhost::pipeline {

BlockSink::BlockSink(const Settings& settings)
    : writer_(settings.writer), grid_(settings.grid), source_(settings.source), input_(settings.input),
      output_(settings.output), analysis_(settings.analysis), latency_(settings.latency),
      skip_(settings.compensate ? settings.latency : 0),
      blockSamples_(static_cast<size_t>(settings.grid.largestBlock()) *
                    static_cast<size_t>(settings.output.channels())),
      prepared_(static_cast<size_t>(settings.interleaved ? 1 : std::max(settings.blocks, 1))),
      inputs_(static_cast<size_t>(settings.output.channels())),
      outputs_(static_cast<size_t>(settings.output.channels()))
{
    const bool interleaving = settings.output.channels() > 1;
    if (interleaving && !settings.interleaved) ownRoom_ = ZeroedSamples(blockSamples_ * prepared_.size());
    interleaved_ = !interleaving ? nullptr : settings.interleaved ? settings.interleaved : ownRoom_.data();
    if (writer_) writer_->measureApart();
}

void BlockSink::prepare(int64_t block)
{
    const int64_t first = grid_.firstFrame(block);
    const int32_t frames = grid_.framesIn(block);
    pair(first, frames);

    Prepared& prepared = prepared_[static_cast<size_t>(block % static_cast<int64_t>(prepared_.size()))];
    prepared.count = 0;
    // The effect's frames that are frames of the output file.
    const int64_t begin = std::max(first, skip_);
    // Compensated or not, the output ends `latency` frames of the effect's
    // after the input's end.
    const int64_t end = std::min(first + frames, inputEnd() + latency_);
    if (begin >= end) return;
    const auto count = static_cast<int32_t>(end - begin);
    for (int c = 0; c < output_.channels(); ++c)
        outputs_[static_cast<size_t>(c)] = output_.at(c, begin);
    // The frames of the input's length, which the analysis measures.
    const auto measured = static_cast<int32_t>(std::clamp<int64_t>(inputEnd() - (begin - skip_), 0, count));
    if (!interleaved_) {
        analysis_.addOutput(begin - skip_, measured, [&](int32_t offset, int32_t length) {
            return analysis::levelsOf(outputs_[0] + offset, length);
        });
        prepared.frames = outputs_[0];
    } else {
        float* into = interleaved_ + static_cast<size_t>(&prepared - prepared_.data()) * blockSamples_;
        analysis_.addOutput(begin - skip_, measured, [&](int32_t offset, int32_t length) {
            return interleave(outputs_.data(), into, offset, output_.channels(), length);
        });
        // The analysis measures the frames of the input's length; with the
        // latency kept, the frames past them are moved here.
        if (measured < count) interleave(outputs_.data(), into, measured, output_.channels(), count - measured);
        prepared.frames = into;
    }
    prepared.count = count;
    if (writer_) writer_->measure(prepared.frames, count);
}

void BlockSink::write(int64_t block)
{
    const Prepared& prepared = prepared_[static_cast<size_t>(block % static_cast<int64_t>(prepared_.size()))];
    if (prepared.count == 0) return;
    if (writer_) writer_->write(prepared.frames, prepared.count);
    written_.store(written() + prepared.count, std::memory_order_relaxed);
}

// A block is written after it was read, so the source has found the end by
// then if the end lies in it or before it.
int64_t BlockSink::inputEnd() const
{
    const int64_t input = source_.inputFrames();
    return input >= 0 ? input : std::numeric_limits<int64_t>::max() / 2;
}

// The effect's frames first to first + frames - 1 with the input frames they
// were made of, in runs that do not wrap around the input ring.
void BlockSink::pair(int64_t first, int32_t frames)
{
    int64_t source = std::max<int64_t>(first - latency_, 0);
    const int64_t sourceEnd = std::min(first + frames - latency_, inputEnd());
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
