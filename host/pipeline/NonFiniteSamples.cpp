/*
 * Replaces infinite and NaN samples in interleaved audio with 0 and keeps a tally of them for a
 * message, or throws at the first one when refusal is on. Each buffer gets a quick bit-level scan,
 * and only one with a hit is walked sample by sample. The tallies and the first position carry
 * over from call to call, so the description covers all buffers passed to the object so far.
 */
#include "NonFiniteSamples.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "HostError.h"

namespace sfxhost::pipeline {

namespace {

// Whether any of the samples has every exponent bit set (infinite or NaN):
// integer operations only, which no floating-point mode can change and
// which cost nothing more for denormal samples, eight samples at a time in
// two vectors (a mask, a compare and an or for each).
bool anyNonFinite(const float* samples, int64_t count)
{
    using Bits = uint32_t __attribute__((vector_size(16)));
    // The largest finite float, 0x7F7FFFFF, masks to 0x7F000000 and so does not match; infinity
    // and NaN both mask to exactly this value.
    constexpr uint32_t exponent = 0x7F800000u;
    constexpr Bits exponents = {exponent, exponent, exponent, exponent};
    Bits found{};
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Bits a, b;
        std::memcpy(&a, samples + i, sizeof a);
        std::memcpy(&b, samples + i + 4, sizeof b);
        // A matching lane compares to all ones, and the or keeps it set until the end; there is no
        // early exit.
        found |= (Bits)(((a & exponents) == exponents) | ((b & exponents) == exponents));
    }
    uint32_t rest = 0;
    // The samples left after whole groups of eight: with a count of 19, indices 16 to 18.
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        rest |= static_cast<uint32_t>((bits & exponent) == exponent);
    }
    return (found[0] | found[1] | found[2] | found[3]) != 0 || rest != 0;
}

// Meaningful only for a sample already known not to be finite: anything neither NaN nor above 0 is
// named -Inf.
const char* kindOf(float sample) { return std::isnan(sample) ? "NaN" : sample > 0 ? "+Inf" : "-Inf"; }

} // namespace

void NonFiniteSamples::replace(float* interleaved, int64_t count, int channels, int64_t firstFrame,
                               const std::string& inputPath)
{
    if (anyNonFinite(interleaved, count)) replaceFound(interleaved, count, channels, firstFrame, inputPath);
}

void NonFiniteSamples::replaceFound(float* interleaved, int64_t count, int channels, int64_t firstFrame,
                                    const std::string& inputPath)
{
    for (int64_t i = 0; i < count; ++i) {
        const float sample = interleaved[i];
        if (std::isfinite(sample)) continue;
        // With firstFrame 1000 and 2 channels, index 5 is frame 1002, channel 1. The buffer must
        // start at channel 0 of firstFrame, and channels must not be 0.
        const int64_t frame = firstFrame + i / channels;
        const auto channel = static_cast<int>(i % channels);
        // Thrown before the tally and the write, so the offending sample is still in the buffer.
        if (refuse_)
            throw common::fileError(inputPath, std::string("sample ") + kindOf(sample) + " at frame " +
                                                   std::to_string(frame) + ", channel " + std::to_string(channel) +
                                                   " (--strict refuses samples that are not finite)");
        // A negative firstFrame_ means that none has been recorded yet; later finds leave the
        // position alone.
        if (firstFrame_ < 0) {
            firstFrame_ = frame;
            firstChannel_ = channel;
        }
        (std::isnan(sample) ? nan_ : sample > 0 ? positive_ : negative_) += 1;
        interleaved[i] = 0.0f;
    }
}

std::string NonFiniteSamples::describe() const
{
    if (count() == 0) return {};
    std::string kinds;
    auto add = [&](int64_t number, const char* kind) {
        if (number == 0) return;
        // Kinds with a zero tally are left out, so 2 positive and 1 NaN give "2 +Inf, 1 NaN".
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(number) + " " + kind;
    };
    add(positive_, "+Inf");
    add(negative_, "-Inf");
    add(nan_, "NaN");
    return std::to_string(count()) + (count() == 1 ? " sample is" : " samples are") + " not finite (" + kinds +
           "), the first at frame " + std::to_string(firstFrame_) + ", channel " + std::to_string(firstChannel_) +
           ": given to the effect as 0 (--strict refuses them)";
}

} // namespace sfxhost::pipeline
