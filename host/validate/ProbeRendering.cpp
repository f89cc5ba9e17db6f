/*
 * Feeds an effect from a sample source in blocks, then collects or compares what comes out. The
 * run that takes a sink does the work: it draws a block size from the plan, cuts the block at the
 * requested end and at automation changes, fills the inputs, calls the effect, checks the marks
 * after the outputs and hands them on. The other run and render() build on it. The plan needs a
 * size above 0, or the loop never ends.
 */
#include "ProbeRendering.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace sfxhost::validate {

// A plan of one size draws no random number. The list must not be empty, as the remainder would
// then be taken by 0.
int32_t BlockSizes::next() { return sizes_.size() == 1 ? sizes_[0] : sizes_[nextRandom(random_) % sizes_.size()]; }

int32_t BlockSizes::largest() const { return *std::max_element(sizes_.begin(), sizes_.end()); }

namespace {

void applyAutomation(ProbedEffect& effect, const Automation& automation, int64_t change)
{
    // The state is built afresh from the seed and the change's number, so the values do not depend
    // on the blocks or draws that came before.
    uint32_t random = automation.seed ^ static_cast<uint32_t>(change * 2246822519u) ^ 0x5bd1e995u;
    for (int32_t index = 0; index < effect.parameters(); ++index)
        effect.setParameter(index, randomUnit(random));
}

// Room after every channel's frames: an effect that writes past the frames
// it was given is caught by the marks just after them, and what it wrote
// there does not reach the memory beyond, so that the check can say so.
constexpr size_t spareFrames = 16384;
constexpr size_t markFrames = 16;
constexpr uint32_t markBits = 0x7FA5A5A5; // a NaN no effect computes

void markAfter(float* channel, int32_t frames)
{
    for (size_t f = 0; f < markFrames; ++f)
        std::memcpy(channel + frames + f, &markBits, sizeof markBits);
}

bool marksKept(const float* channel, int32_t frames)
{
    // Bits are compared because the mark is a NaN, which as a float is unequal even to itself.
    for (size_t f = 0; f < markFrames; ++f)
        if (std::memcmp(channel + frames + f, &markBits, sizeof markBits) != 0) return false;
    return true;
}

} // namespace

Rendering::Rendering(ProbedEffect& effect, SampleSource& source, BlockSizes plan, const RenderOptions& options)
    : effect_(effect), source_(source), plan_(std::move(plan)), options_(options)
{
    const auto capacity = static_cast<size_t>(std::max(plan_.largest(), 1));
    // In place the effect writes into these buffers, so there must be one for each output too: 1
    // input and 2 outputs need 2.
    in_.assign(static_cast<size_t>(std::max(effect.inputs(), effect.outputs())),
               std::vector<float>(capacity + spareFrames));
    out_.assign(static_cast<size_t>(effect.outputs()), std::vector<float>(capacity + spareFrames));
    for (auto& channel : in_)
        inputs_.push_back(channel.data());
    for (auto& channel : out_)
        outputs_.push_back(channel.data());
}

void Rendering::run(int64_t frames, const Sink& sink)
{
    float** outputs = options_.inPlace ? inputs_.data() : outputs_.data();
    const int64_t interval = options_.automation.interval;
    const int64_t end = done_ + frames;
    while (done_ < end) {
        // A block cut short earlier is finished before a new size is drawn: after run(300) in
        // blocks of 512, the next call starts with the 212 frames left.
        if (pending_ == 0) {
            pending_ = plan_.next();
            // An empty block reaches the effect too, but it moves no frame, so the loop draws
            // again.
            if (pending_ == 0) {
                effect_.processOverwrite(inputs_.data(), outputs, 0);
                continue;
            }
        }
        int64_t chunk = std::min<int64_t>(pending_, end - done_);
        if (interval > 0) {
            // With an interval of 8192 and 512 frames pending at frame 8000, 192 are sent, change
            // 1 is made at frame 8192 and the other 320 follow.
            if (done_ % interval == 0) applyAutomation(effect_, options_.automation, done_ / interval);
            chunk = std::min(chunk, interval - done_ % interval);
        }
        const auto count = static_cast<int32_t>(chunk);
        source_.fill(inputs_.data(), effect_.inputs(), count);
        for (size_t c = static_cast<size_t>(effect_.inputs()); c < inputs_.size(); ++c)
            std::fill_n(inputs_[c], count, 0.0f);
        if (!options_.inPlace)
            for (float* channel : outputs_)
                std::fill_n(channel, count, 0.0f);
        // The marks are set anew for each chunk, as they sit right after its last frame, where a
        // longer chunk may have left samples.
        for (int32_t c = 0; c < effect_.outputs(); ++c)
            markAfter(outputs[c], count);
        effect_.processOverwrite(inputs_.data(), outputs, count);
        for (int32_t c = 0; c < effect_.outputs(); ++c)
            if (!marksKept(outputs[c], count))
                throw CheckFailure("given a block of " + std::to_string(count) +
                                   " frames, it wrote past its end in output " + std::to_string(c));
        sink(outputs, count);
        done_ += count;
        pending_ -= count;
    }
}

Channels Rendering::run(int64_t frames)
{
    Channels result(static_cast<size_t>(effect_.outputs()));
    for (auto& channel : result)
        channel.reserve(static_cast<size_t>(frames));
    run(frames, [&](float* const* outputs, int32_t count) {
        for (size_t c = 0; c < result.size(); ++c)
            result[c].insert(result[c].end(), outputs[c], outputs[c] + count);
    });
    return result;
}

Channels render(ProbedEffect& effect, SampleSource& source, int64_t frames, BlockSizes plan,
                const RenderOptions& options)
{
    return Rendering(effect, source, std::move(plan), options).run(frames);
}

std::string firstDifference(const Channels& first, const Channels& second)
{
    if (first.size() != second.size()) return "different channel counts";
    for (size_t c = 0; c < first.size(); ++c) {
        const size_t length = std::min(first[c].size(), second[c].size());
        for (size_t f = 0; f < length; ++f) {
            // Compared as bits, 0.0 and -0.0 count as different.
            if (std::memcmp(&first[c][f], &second[c][f], sizeof(float)) == 0) continue;
            std::ostringstream text;
            // Nine digits are enough to tell two different floats apart.
            text.precision(9);
            text << "channel " << c << ", frame " << f << ": " << first[c][f] << " against " << second[c][f];
            return text.str();
        }
        if (first[c].size() != second[c].size()) return "different lengths";
    }
    return {};
}

} // namespace sfxhost::validate
