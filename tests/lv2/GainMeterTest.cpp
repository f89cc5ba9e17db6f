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
    for (float gain : gains) {
        std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
        for (int32_t i = 0; i < blockSize; ++i) {
            left[static_cast<size_t>(i)] = std::sin(static_cast<float>(frame + i) * 0.3f);
            right[static_cast<size_t>(i)] = 0.5f * left[static_cast<size_t>(i)];
            history.push_back(left[static_cast<size_t>(i)]);
        }
        if (frameCalls) {
            float* channels[] = {left.data(), right.data()};
            meter.takeInputFrame<2>(channels);
            const float delayed = frame < delay ? 0.0f : history[static_cast<size_t>(frame - delay)];
            left[0] = delayed * gain;
            right[0] = 0.5f * delayed * gain;
            meter.measureOutputFrame<2>(channels);
            meter.finishBlock();
            answers.push_back(meter.gainDecibels());
            frame += 1;
            continue;
        }
        meter.startBlock();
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

// A block that reaches the engine in pieces reads as the whole block.
TEST(GainMeter, ABlockInPiecesReadsAsTheWholeBlock)
{
    const float pattern[] = {1.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
    std::vector<float> gains;
    for (float gain : pattern)
        gains.insert(gains.end(), 3, gain);
    for (int32_t delay : {0, 5, 300})
        for (int32_t pieceSize : {1, 7, 64}) {
            SCOPED_TRACE("delay " + std::to_string(delay) + ", pieces of " + std::to_string(pieceSize));
            EXPECT_EQ(readings(delay, 200, gains, pieceSize), readings(delay, 200, gains));
        }
}

// The one-frame calls read as a block of one frame taken in and measured whole.
TEST(GainMeter, OneFrameCallsReadAsBlocksOfOneFrame)
{
    const float pattern[] = {1.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
    std::vector<float> gains;
    for (float gain : pattern)
        gains.insert(gains.end(), 40, gain);
    for (int32_t delay : {0, 1, 5, 64}) {
        SCOPED_TRACE("delay " + std::to_string(delay));
        EXPECT_EQ(readings(delay, 1, gains, 0, true), readings(delay, 1, gains));
    }
}

TEST(GainMeter, ReadsTheGainOfTheDelayedInputAtEveryBlockSize)
{
    const float pattern[] = {1.0f, 0.5f, 0.1f, 0.0f, 1.0f, 0.25f, 0.0f, 1.0f};
    for (int32_t delay : {0, 1, 5, 64})
        for (int32_t blockSize : {1, 3, 64, 200}) {
            SCOPED_TRACE("delay " + std::to_string(delay) + ", blocks of " + std::to_string(blockSize));
            // Each gain for about a hundred frames, so that the gains outlast the delay.
            std::vector<float> gains;
            for (float gain : pattern)
                gains.insert(gains.end(), static_cast<size_t>(100 / blockSize + 1), gain);
            const std::vector<float> answers = readings(delay, blockSize, gains);
            for (size_t n = 0; n < gains.size(); ++n) {
                const int64_t first = static_cast<int64_t>(n) * blockSize, last = first + blockSize - 1;
                if (last < delay) {
                    EXPECT_EQ(answers[n], 0.0f) << "block " << n << ", before the delayed input arrives";
                } else if (first > delay) {
                    const float expected = gains[n] == 0.0f ? GainMeter::floorDecibels : 20.0f * std::log10(gains[n]);
                    EXPECT_NEAR(answers[n], expected, 1e-4f) << "block " << n;
                }
            }
        }
}

TEST(GainMeter, SilentOrNonFiniteInputKeepsTheLastReading)
{
    GainMeter meter;
    ASSERT_TRUE(meter.allocate(1, 0));
    float block[4] = {0.5f, -0.5f, 0.5f, -0.5f};
    float* channels[] = {block};
    meter.startBlock();
    meter.takeInput(channels, 4);
    for (float& sample : block)
        sample *= 0.5f;
    meter.measureOutput(channels, 4);
    meter.finishBlock();
    const float half = meter.gainDecibels();
    EXPECT_NEAR(half, -6.0206f, 1e-3f);

    for (float input : {0.0f, INFINITY, NAN}) {
        float silent[4] = {input, input, input, input};
        float* silentChannels[] = {silent};
        meter.startBlock();
        meter.takeInput(silentChannels, 4);
        meter.measureOutput(silentChannels, 4);
        meter.finishBlock();
        EXPECT_EQ(meter.gainDecibels(), half) << input;
    }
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
