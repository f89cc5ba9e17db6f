// Between a file's interleaved frames and an effect's planar channels: every
// sample where it belongs, nothing written outside the frames asked for, and
// the levels of the samples moved, for counts around the vector width and
// the chunks in which squares are summed.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Interleaving.h"
#include "SampleLevels.h"

using namespace sfxhost::analysis;
using namespace sfxhost::pipeline;

namespace {

constexpr float untouched = 42.0f;

struct LayoutCase {
    int channels;
    int32_t offset;
    int32_t frames;
};

class Interleaving : public testing::TestWithParam<LayoutCase> {};

float sampleAt(int64_t frame, int channel)
{
    return static_cast<float>(std::sin(0.37 * static_cast<double>(frame) + channel)) * (channel % 2 ? -0.9f : 0.7f);
}

// The levels of the samples moved, to the bit where exact is given (both
// ways give the same frames the same levels, in whatever order each sums
// them).
void expectLevels(const SampleLevels& got, const float* samples, int32_t count, const SampleLevels* exact = nullptr)
{
    SampleLevels want;
    for (int32_t i = 0; i < count; ++i) {
        want.min = std::min(want.min, samples[i]);
        want.max = std::max(want.max, samples[i]);
        want.sumOfSquares += static_cast<double>(samples[i]) * samples[i];
    }
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_NEAR(got.sumOfSquares, want.sumOfSquares, want.sumOfSquares * 1e-6);
    if (exact) {
        EXPECT_EQ(got.sumOfSquares, exact->sumOfSquares);
    }
}

TEST_P(Interleaving, MovesEverySampleOnceAndMeasuresThem)
{
    const auto [channels, offset, frames] = GetParam();
    const int32_t total = offset + frames + 5; // room before and after the frames moved
    std::vector<float> interleaved(static_cast<size_t>(total * channels));
    for (int64_t f = 0; f < total; ++f)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<size_t>(f * channels + c)] = sampleAt(f, c);

    std::vector<std::vector<float>> planar(static_cast<size_t>(channels),
                                           std::vector<float>(static_cast<size_t>(total), untouched));
    std::vector<float*> pointers;
    for (auto& channel : planar)
        pointers.push_back(channel.data());
    const SampleLevels split = deinterleave(interleaved.data(), pointers.data(), offset, channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int32_t f = 0; f < total; ++f) {
            const bool moved = f >= offset && f < offset + frames;
            ASSERT_EQ(planar[static_cast<size_t>(c)][static_cast<size_t>(f)], moved ? sampleAt(f, c) : untouched)
                << "frame " << f << " channel " << c;
        }
    expectLevels(split, interleaved.data() + static_cast<ptrdiff_t>(offset) * channels, frames * channels);
    if (channels == 1) {
        EXPECT_EQ(split.sumOfSquares, levelsOf(interleaved.data() + offset, frames).sumOfSquares);
    }

    std::vector<float> joined(interleaved.size(), untouched);
    const std::vector<const float*> sources(pointers.begin(), pointers.end());
    const SampleLevels join = interleave(sources.data(), joined.data(), offset, channels, frames);
    for (int32_t f = 0; f < total; ++f)
        for (int c = 0; c < channels; ++c) {
            const bool moved = f >= offset && f < offset + frames;
            ASSERT_EQ(joined[static_cast<size_t>(f * channels + c)], moved ? sampleAt(f, c) : untouched)
                << "frame " << f << " channel " << c;
        }
    expectLevels(join, interleaved.data() + static_cast<ptrdiff_t>(offset) * channels, frames * channels, &split);
}

// A chunk of squares is 1024 samples: 512 stereo frames. More channels go in
// tiles of 8 frames, 4 channels at a time, and are measured in pieces of
// 168 frames (6 channels), 64 (16) or 8 (from 128 on).
INSTANTIATE_TEST_SUITE_P(Counts, Interleaving,
                         testing::Values(LayoutCase{2, 0, 0}, LayoutCase{2, 0, 1}, LayoutCase{2, 3, 3},
                                         LayoutCase{2, 0, 4}, LayoutCase{2, 1, 5}, LayoutCase{2, 0, 255},
                                         LayoutCase{2, 0, 256}, LayoutCase{2, 7, 257}, LayoutCase{2, 2, 1029},
                                         LayoutCase{1, 0, 1}, LayoutCase{1, 3, 1029}, LayoutCase{3, 1, 300},
                                         LayoutCase{3, 0, 8}, LayoutCase{3, 0, 9}, LayoutCase{4, 0, 8},
                                         LayoutCase{5, 2, 17}, LayoutCase{6, 0, 7}, LayoutCase{6, 1, 9},
                                         LayoutCase{6, 3, 1029}, LayoutCase{7, 0, 513}, LayoutCase{8, 2, 600},
                                         LayoutCase{9, 0, 130}, LayoutCase{16, 1, 1029}, LayoutCase{32, 0, 41},
                                         LayoutCase{64, 3, 37}, LayoutCase{130, 0, 17}, LayoutCase{2, 0, 1031}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::to_string(info.param.channels) + "Channels" +
                                    std::to_string(info.param.frames) + "FramesFrom" +
                                    std::to_string(info.param.offset);
                         });

} // namespace
