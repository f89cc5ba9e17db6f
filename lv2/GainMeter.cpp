#include "GainMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "SamplePass.h"

namespace {

// The largest magnitude of count frames of count channels and largest.
template <int32_t channels>
[[gnu::always_inline]] inline int32_t peakOf(const float* const* samples, int32_t from, int32_t count, int32_t largest)
{
    for (int32_t i = from; i < from + count; ++i) {
        int32_t frame = sampleMagnitudeBits(samples[0] + i);
        if constexpr (channels == 2) frame = std::max(frame, sampleMagnitudeBits(samples[1] + i));
        largest = std::max(largest, frame);
    }
    return largest;
}

// A piece's frames in tiles, several samples at a time: the first run of
// first frames (the rest of the tile under way), then runs of
// GainMeter::tileFrames, the last one shorter; peaks[i] receives the i-th
// run's peak over every channel.
template <int32_t channels>
[[gnu::always_inline]] inline void tilePeaksOf(const float* const* samples, int32_t frames, int32_t first,
                                               int32_t* peaks)
{
    constexpr int32_t tile = GainMeter::tileFrames;
    int32_t done = std::min(first, frames);
    peaks[0] = peakOf<channels>(samples, 0, done, 0);
    for (int32_t i = 1; done < frames; ++i, done += tile)
        peaks[i] = frames - done >= tile ? peakOf<channels>(samples, done, tile, 0)
                                         : peakOf<channels>(samples, done, frames - done, 0);
}

SAMPLE_PASS void monoTilePeaks(const float* const* samples, int32_t frames, int32_t first, int32_t* peaks)
{
    tilePeaksOf<1>(samples, frames, first, peaks);
}

SAMPLE_PASS void stereoTilePeaks(const float* const* samples, int32_t frames, int32_t first, int32_t* peaks)
{
    tilePeaksOf<2>(samples, frames, first, peaks);
}

// A piece's frames of count channels into a tile peak: in runs up to each
// tile's end, where finish takes the tile (which starts the next one).
template <typename Finish>
void takeTiles(const float* const* channels, int32_t count, int32_t frames, int32_t& peak, int32_t& left, Finish finish)
{
    if (frames == 1) {
        // A piece of one frame without the set-up of the loops.
        for (int32_t c = 0; c < count; ++c)
            peak = std::max(peak, sampleMagnitudeBits(channels[c]));
        if (--left == 0) finish();
        return;
    }
    int32_t peaks[GainMeter::largestPiece / GainMeter::tileFrames + 2];
    for (int32_t from = 0; from < frames; from += GainMeter::largestPiece) {
        // Longer pieces than the plug-in's, a largest piece at a time.
        const int32_t part = std::min(frames - from, GainMeter::largestPiece);
        const float* samples[2] = {channels[0] + from, channels[count - 1] + from};
        if (count == 1)
            monoTilePeaks(samples, part, left, peaks);
        else
            stereoTilePeaks(samples, part, left, peaks);
        for (int32_t done = 0, i = 0; done < part; ++i) {
            const int32_t run = std::min(part - done, left);
            peak = std::max(peak, peaks[i]);
            done += run;
            left -= run;
            if (left == 0) finish();
        }
    }
}

} // namespace

bool GainMeter::allocate(int32_t channels, int32_t frames) noexcept
{
    channelCount = 0;
    tilePeaks.reset();
    if (channels < 1 || channels > 2 || frames < 0) return false;
    // The tiles that a look-ahead and a piece span, and two tiles' ends.
    const int64_t tiles = (static_cast<int64_t>(frames) + largestPiece) / tileFrames + 2;
    tilePeaks.reset(new (std::nothrow) int32_t[static_cast<size_t>(tiles)]);
    if (!tilePeaks) return false;
    tileCount = static_cast<int32_t>(tiles);
    channelCount = channels;
    delay = frames;
    reset();
    return true;
}

void GainMeter::reset() noexcept
{
    // Output tile k leaves from output frame k * tileFrames; its input came
    // in delay frames earlier, so the input's tiles begin delay frames
    // before the reset, where the ring reads silence.
    std::fill_n(tilePeaks.get(), tileCount, 0);
    inputTilePeak = 0;
    inputLeft = tileFrames - delay % tileFrames;
    writeTile = tileCount > 0 ? delay / tileFrames % tileCount : 0;
    outputTilePeak = 0;
    outputLeft = tileFrames;
    readTile = 0;
    blockInputPeak = 0;
    blockOutputPeak = 0;
    decibels = 0.0f;
    lastRatio = unitRatio;
}

void GainMeter::finishInputTile() noexcept
{
    tilePeaks[writeTile] = inputTilePeak;
    writeTile = writeTile + 1 == tileCount ? 0 : writeTile + 1;
    inputTilePeak = 0;
    inputLeft = tileFrames;
}

void GainMeter::finishOutputTile() noexcept
{
    blockInputPeak = std::max(blockInputPeak, tilePeaks[readTile]);
    blockOutputPeak = std::max(blockOutputPeak, outputTilePeak);
    readTile = readTile + 1 == tileCount ? 0 : readTile + 1;
    outputTilePeak = 0;
    outputLeft = tileFrames;
}

void GainMeter::takeInput(const float* const* inputs, int32_t frames) noexcept
{
    takeTiles(inputs, channelCount, frames, inputTilePeak, inputLeft, [this] { finishInputTile(); });
}

void GainMeter::measureOutput(const float* const* outputs, int32_t frames) noexcept
{
    takeTiles(outputs, channelCount, frames, outputTilePeak, outputLeft, [this] { finishOutputTile(); });
}

void GainMeter::readGain() noexcept
{
    const int32_t inputBits = blockInputPeak, outputBits = blockOutputPeak;
    blockInputPeak = 0;
    blockOutputPeak = 0;
    // A silent delayed input, or a sample that is not finite (whose pattern
    // is infinity's or above), reads nothing.
    constexpr int32_t infinity = 0x7F800000;
    if (inputBits == 0 || inputBits >= infinity || outputBits >= infinity) return;
    const auto inputPeak = std::bit_cast<float>(inputBits);
    const auto outputPeak = std::bit_cast<float>(outputBits);
    const float ratio = outputPeak / inputPeak;
    if (!(ratio > 0.0f)) {
        decibels = floorDecibels;
        lastRatio = 0; // no positive ratio's pattern
    } else if (std::isfinite(ratio) && std::bit_cast<uint32_t>(ratio) != lastRatio) {
        // The same ratio reads the same: an open gate, block after block,
        // costs no logarithm.
        decibels = std::clamp(static_cast<float>(20.0 * std::log10(ratio)), floorDecibels, 0.0f);
        lastRatio = std::bit_cast<uint32_t>(ratio);
    }
}
