// The meter against outputs made as the gate makes them: the input one
// delay later, times a gain.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GainMeter.h"

namespace {

// A block of outputs that are the inputs delay frames earlier times gain,
// for a run of blocks of the given size, each taken in and measured in
// pieces of up to pieceSize frames (the whole block when 0), in place;
// answers the meter's reading after each block.
// frameCalls: blocks of one frame each through the meter's one-frame calls.
std::vector<float> readings(int32_t delay, int32_t blockSize, const std::vector<float>& gains, int32_t pieceSize = 0,
                            bool frameCalls = false)
{
    GainMeter meter;
    EXPECT_TRUE(meter.allocate(2, delay));
    const int32_t piece = pieceSize > 0 ? pieceSize : blockSize;
    std::vector<float> history; // every input sample of channel 0 so far
    std::vector<float> answers;
    int64_t frame = 0;
    const auto peakOf = [](const float* left, const float* right) {
        return std::max(sampleMagnitudeBits(left), sampleMagnitudeBits(right));
    };
    for (float gain : gains) {
        std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
        for (int32_t i = 0; i < blockSize; ++i) {
            left[static_cast<size_t>(i)] = std::sin(static_cast<float>(frame + i) * 0.3f);
            right[static_cast<size_t>(i)] = 0.5f * left[static_cast<size_t>(i)];
            history.push_back(left[static_cast<size_t>(i)]);
        }
        if (frameCalls) {
            meter.takeInputFrame(peakOf(&left[0], &right[0]));
            const float delayed = frame < delay ? 0.0f : history[static_cast<size_t>(frame - delay)];
            left[0] = delayed * gain;
            right[0] = 0.5f * delayed * gain;
            meter.measureOutputFrame(peakOf(&left[0], &right[0]));
            meter.finishBlock();
            answers.push_back(meter.gainDecibels());
            frame += 1;
            continue;
        }
        for (int32_t start = 0; start < blockSize; start += piece) {
            const int32_t count = std::min(piece, blockSize - start);
            float* channels[] = {left.data() + start, right.data() + start};
            meter.takeInput(channels, count);
            for (int32_t i = start; i < start + count; ++i) {
                const int64_t from = frame + i - delay;
                const float delayed = from < 0 ? 0.0f : history[static_cast<size_t>(from)];
                left[static_cast<size_t>(i)] = delayed * gain;
                right[static_cast<size_t>(i)] = 0.5f * delayed * gain;
            }
            meter.measureOutput(channels, count);
        }
        meter.finishBlock();
        answers.push_back(meter.gainDecibels());
        frame += blockSize;
    }
    return answers;
}

// A block that reaches the engine in pieces reads as the whole block, for
// blocks up to the largest piece, past the ring of tiles of every delay.
TEST(GainMeter, ABlockInPiecesReadsAsTheWholeBlock)
{
    const float pattern[] = {1.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
    std::vector<float> gains;
    for (float gain : pattern)
        gains.insert(gains.end(), 3, gain);
    for (int32_t blockSize : {200, GainMeter::largestPiece})
        for (int32_t delay : {0, 5, 300, 5999})
            for (int32_t pieceSize : {1, 7, 64}) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize) + ", delay " + std::to_string(delay) +
                             ", pieces of " + std::to_string(pieceSize));
                EXPECT_EQ(readings(delay, blockSize, gains, pieceSize), readings(delay, blockSize, gains));
            }
}

// The one-frame calls read as a block of one frame taken in and measured whole.
TEST(GainMeter, OneFrameCallsReadAsBlocksOfOneFrame)
{
    const float pattern[] = {1.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
    std::vector<float> gains;
    for (float gain : pattern)
        gains.insert(gains.end(), 100, gain);
    for (int32_t delay : {0, 1, 5, 64, 100}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        EXPECT_EQ(readings(delay, 1, gains, 0, true), readings(delay, 1, gains));
    }
}

// After each block the meter reads the tiles that finished leaving in it:
// the gain of their samples wherever it held over all of them, the last
// reading where no tile finished. Blocks of a whole number of tiles read
// their own samples.
TEST(GainMeter, ReadsTheGainOfTheDelayedInputAtEveryBlockSize)
{
    constexpr int64_t tile = GainMeter::tileFrames;
    const float pattern[] = {1.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
    for (int32_t delay : {0, 1, 5, 64, 100})
        for (int32_t blockSize : {1, 3, 64, 128, 200}) {
            SCOPED_TRACE("delay " + std::to_string(delay) + ", blocks of " + std::to_string(blockSize));
            // Each gain for about two hundred frames, so that the gains outlast the delay and a tile.
            std::vector<float> gains;
            for (float gain : pattern)
                gains.insert(gains.end(), static_cast<size_t>(200 / blockSize + 1), gain);
            const std::vector<float> answers = readings(delay, blockSize, gains);
            int32_t checked = 0;
            for (size_t n = 0; n < gains.size(); ++n) {
                const int64_t first = static_cast<int64_t>(n) * blockSize, end = first + blockSize;
                // The tiles that finished in the block: output frames from..to-1.
                const int64_t from = first / tile * tile, to = end / tile * tile;
                const float previous = n == 0 ? 0.0f : answers[n - 1];
                if (from == to || to <= delay) {
                    EXPECT_EQ(answers[n], previous) << "block " << n << ", no tile of the delayed input finished";
                    continue;
                }
                const float gain = gains[static_cast<size_t>(from / blockSize)];
                if (from < delay || gains[static_cast<size_t>((to - 1) / blockSize)] != gain) continue;
                bool held = true;
                for (int64_t block = from / blockSize; block <= (to - 1) / blockSize; ++block)
                    held = held && gains[static_cast<size_t>(block)] == gain;
                if (!held) continue;
                const float expected = gain == 0.0f ? GainMeter::floorDecibels : 20.0f * std::log10(gain);
                EXPECT_NEAR(answers[n], expected, 1e-4f) << "block " << n;
                ++checked;
            }
            // Every gain of the pattern was read at least once.
            EXPECT_GE(checked, static_cast<int32_t>(std::size(pattern))) << "readings checked";
            if (blockSize % tile == 0 && delay == 0) {
                EXPECT_EQ(checked, static_cast<int32_t>(gains.size()));
            }
        }
}

// A tile whose delayed input is silent or not finite, or whose output is
// not finite, keeps the last reading.
TEST(GainMeter, SilentOrNonFiniteSamplesKeepTheLastReading)
{
    constexpr int32_t tile = GainMeter::tileFrames;
    GainMeter meter;
    ASSERT_TRUE(meter.allocate(1, 0));
    const auto runTile = [&meter](float input, float output) {
        std::vector<float> block(tile);
        for (int32_t i = 0; i < tile; ++i)
            block[static_cast<size_t>(i)] = i % 2 ? -input : input;
        float* channels[] = {block.data()};
        meter.takeInput(channels, tile);
        for (int32_t i = 0; i < tile; ++i)
            block[static_cast<size_t>(i)] = i % 2 ? -output : output;
        meter.measureOutput(channels, tile);
        meter.finishBlock();
        return meter.gainDecibels();
    };
    const float half = runTile(0.5f, 0.25f);
    EXPECT_NEAR(half, -6.0206f, 1e-3f);

    const struct {
        float input, output;
    } cases[] = {{0.0f, 0.0f}, {INFINITY, INFINITY}, {NAN, NAN}, {0.5f, NAN}, {0.5f, INFINITY}, {NAN, 0.25f}};
    for (const auto& c : cases)
        EXPECT_EQ(runTile(c.input, c.output), half) << c.input << " to " << c.output;
    EXPECT_EQ(runTile(0.5f, 0.0f), GainMeter::floorDecibels);
    meter.reset();
    EXPECT_EQ(meter.gainDecibels(), 0.0f);
}

TEST(GainMeter, RefusesChannelCountsItCannotHold)
{
    GainMeter meter;
    EXPECT_FALSE(meter.allocate(0, 10));
    EXPECT_FALSE(meter.allocate(3, 10));
    EXPECT_FALSE(meter.allocate(1, -1));
    EXPECT_TRUE(meter.allocate(1, 10));
}

} // namespace
