// The ring that keeps the last seconds of the live input for auto: what it
// gives back across its end, and a copy taken while the audio thread writes.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "InputCapture.h"

namespace {

using sfxhost::live::InputCapture;

// Writes frames from..to-1 in periods of `period`, channel 0 holding the
// frame's number and channel 1 its negative.
void writeFrames(InputCapture& capture, int from, int to, int period)
{
    std::array<std::vector<float>, 2> buffers{std::vector<float>(static_cast<size_t>(period)),
                                              std::vector<float>(static_cast<size_t>(period))};
    for (int at = from; at < to; at += period) {
        const int frames = std::min(period, to - at);
        for (int f = 0; f < frames; ++f) {
            buffers[0][static_cast<size_t>(f)] = static_cast<float>(at + f);
            buffers[1][static_cast<size_t>(f)] = -static_cast<float>(at + f);
        }
        const float* channels[] = {buffers[0].data(), buffers[1].data()};
        capture.write(channels, static_cast<uint32_t>(frames));
    }
}

TEST(InputCapture, GivesTheLastFramesAcrossTheRingsEnd)
{
    // One second at 1000 Hz and the margin of two: 3001 slots.
    InputCapture capture(2, 1.0, 1000);
    EXPECT_EQ(capture.last(10), (std::vector<std::vector<float>>{{}, {}}));
    writeFrames(capture, 0, 10000, 64);
    struct Case {
        size_t asked;
        int first, count;
    };
    // Never more than the ring holds but one slot.
    for (const Case& test : {Case{1000, 9000, 1000}, Case{1, 9999, 1}, Case{5000, 7000, 3000}}) {
        SCOPED_TRACE(test.asked);
        const std::vector<std::vector<float>> last = capture.last(test.asked);
        ASSERT_EQ(last.size(), 2u);
        ASSERT_EQ(last[0].size(), static_cast<size_t>(test.count));
        for (int k = 0; k < test.count; ++k) {
            ASSERT_EQ(last[0][static_cast<size_t>(k)], static_cast<float>(test.first + k)) << k;
            ASSERT_EQ(last[1][static_cast<size_t>(k)], -static_cast<float>(test.first + k)) << k;
        }
    }
    capture.clear();
    EXPECT_EQ(capture.last(10)[0].size(), 0u);
}

// The audio thread writes a period every millisecond (real time at 64 kHz)
// while the control thread copies: every copy holds consecutive frames.
TEST(InputCapture, ACopyWhileTheAudioThreadWritesHoldsConsecutiveFrames)
{
    constexpr int period = 64;
    InputCapture capture(2, 0.05, 64000);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int at = 0; !stop.load(); at += period) {
            writeFrames(capture, at, at + period, period);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int copies = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
         std::chrono::steady_clock::now() < until; ++copies) {
        const std::vector<std::vector<float>> last = capture.last(3200);
        for (size_t k = 1; k < last[0].size(); ++k) {
            ASSERT_EQ(last[0][k], last[0][k - 1] + 1.0f) << "copy " << copies << ", frame " << k;
            ASSERT_EQ(last[1][k], -last[0][k]);
        }
    }
    stop = true;
    audio.join();
    EXPECT_GT(copies, 0);
}

} // namespace
