#include "NonFiniteSamples.h"

#include <cmath>
#include <cstring>

#include "HostError.h"

namespace sfxhost::pipeline {

namespace {

// Whether any of the samples has every exponent bit set (infinite or NaN):
// integer operations only, which the compiler vectorizes, and which no
// floating-point mode or trap can change.
bool anyNonFinite(const float* samples, int64_t count)
{
    constexpr uint32_t exponent = 0x7F800000u;
    uint32_t found = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        found |= static_cast<uint32_t>((bits & exponent) == exponent);
    }
    return found != 0;
}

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
        const int64_t frame = firstFrame + i / channels;
        const auto channel = static_cast<int>(i % channels);
        if (refuse_)
            throw common::fileError(inputPath, std::string("sample ") + kindOf(sample) + " at frame " +
                                                   std::to_string(frame) + ", channel " + std::to_string(channel) +
                                                   " (--strict refuses samples that are not finite)");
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
