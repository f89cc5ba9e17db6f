// Between a file's interleaved frames and an effect's planar channels: every
// sample where it belongs, nothing written outside the frames asked for, and
// the levels of the samples moved, for counts around the vector width and
// the chunks in which squares are summed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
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

// The levels as the passes gather them, one sample at a time: squares summed
// in single precision in eight lanes (lane = frame within a step of eight,
// or sample within eight for mono and for the frames left after the tiles),
// each chunk's lanes then in double, in the order that the channel count and
// the run fix; the range over every sample with NaN passed over.
class ScalarLevels {
  public:
    void sample(float x)
    {
        min_ = x < min_ ? x : min_;
        max_ = max_ < x ? x : max_;
    }
    // lane += a * a + b * b (in single precision), or lane += a * a.
    void squares(int lane, float a, float b) { lanes_[lane] += a * a + b * b; }
    void square(int lane, float a) { lanes_[lane] += a * a; }
    void endChunk()
    {
        sum_ += ((static_cast<double>(lanes_[0]) + lanes_[1]) + (static_cast<double>(lanes_[2]) + lanes_[3])) +
                ((static_cast<double>(lanes_[4]) + lanes_[5]) + (static_cast<double>(lanes_[6]) + lanes_[7]));
        std::fill(std::begin(lanes_), std::end(lanes_), 0.0f);
    }
    SampleLevels levels() const { return SampleLevels{min_, max_, sum_}; }

  private:
    float min_ = 0.0f, max_ = 0.0f;
    float lanes_[8] = {};
    double sum_ = 0.0;
};

SampleLevels scalarLevels(const float* frames, int channels, int32_t count)
{
    ScalarLevels levels;
    for (int64_t i = 0; i < int64_t{count} * channels; ++i)
        levels.sample(frames[i]);
    auto at = [&](int64_t f, int c) { return frames[f * channels + c]; };
    // Consecutive samples from `from` to `to` - 1, in steps of eight.
    auto samplesOneByOne = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i)
            levels.square(static_cast<int>((i - from) % 8), frames[i]);
    };
    if (channels == 1) {
        for (int64_t start = 0; start < count; start += 1024) {
            const int64_t end = std::min<int64_t>(count, start + 1024);
            int64_t i = start;
            for (; i + 16 <= end; i += 16)
                for (int lane = 0; lane < 8; ++lane)
                    levels.squares(lane, frames[i + lane], frames[i + 8 + lane]);
            samplesOneByOne(i, end);
            levels.endChunk();
        }
    } else if (channels == 2) {
        for (int64_t start = 0; start < count; start += 512) {
            const int64_t end = std::min<int64_t>(count, start + 512);
            for (int64_t f = start; f < end; ++f)
                levels.squares(static_cast<int>((f - start) % 8), at(f, 0), at(f, 1));
            levels.endChunk();
        }
    } else {
        // Pieces of whole tiles of eight frames; in each, the channels past
        // the last multiple of four first, then four at a time, each tile's
        // channels two at a time; the frames that no tile covers (where the
        // channels are not a multiple of four, a tile needs the frame after
        // it in the run) sample by sample.
        const int64_t piece = std::max(1, 128 / channels) * 8;
        const int whole = channels / 4 * 4;
        for (int64_t start = 0; start < count; start += piece) {
            const int64_t to = std::min<int64_t>(count, start + piece);
            const int64_t end = std::min<int64_t>(to, count - (channels % 4 == 0 ? 0 : 1));
            const int64_t tiled = end <= start ? start : start + (end - start) / 8 * 8;
            auto group = [&](int first, int real) {
                for (int64_t f = start; f < tiled; ++f) {
                    const int lane = static_cast<int>((f - start) % 8);
                    for (int r = 0; r + 1 < real; r += 2)
                        levels.squares(lane, at(f, first + r), at(f, first + r + 1));
                    if (real % 2 == 1) levels.square(lane, at(f, first + real - 1));
                }
            };
            if (channels > whole) group(whole, channels - whole);
            for (int c = 0; c < whole; c += 4)
                group(c, 4);
            samplesOneByOne(tiled * channels, to * channels);
            levels.endChunk();
        }
    }
    return levels.levels();
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Equal to the bit, NaN for NaN.
void expectSameLevels(const SampleLevels& got, const SampleLevels& want, const std::string& what)
{
    EXPECT_TRUE(sameBits(got.min, want.min)) << what << ": min " << got.min << ", not " << want.min;
    EXPECT_TRUE(sameBits(got.max, want.max)) << what << ": max " << got.max << ", not " << want.max;
    if (std::isnan(want.sumOfSquares))
        EXPECT_TRUE(std::isnan(got.sumOfSquares)) << what;
    else
        EXPECT_EQ(got.sumOfSquares, want.sumOfSquares) << what;
}

// Samples of every kind: a swing over many octaves of level, and now and
// then NaN, infinities, subnormals, signed zeros and the largest floats.
float specialSampleAt(int64_t frame, int channel, bool special)
{
    const double swing = std::sin(0.0137 * static_cast<double>(frame) * (channel + 1) + channel);
    float x = static_cast<float>(swing * std::pow(10.0, -static_cast<double>((frame / 97 + channel) % 9)));
    if (!special) return x;
    switch ((frame * 7 + channel * 13) % 101) {
    case 3: return std::numeric_limits<float>::quiet_NaN();
    case 11: return std::numeric_limits<float>::infinity();
    case 19: return -std::numeric_limits<float>::infinity();
    case 23: return std::numeric_limits<float>::denorm_min() * static_cast<float>(frame % 50 + 1);
    case 29: return -std::numeric_limits<float>::denorm_min();
    case 31: return -0.0f;
    case 37: return 0.0f;
    case 41: return std::numeric_limits<float>::max();
    default: return x;
    }
}

// Every channel count from 1 to 32, each at lengths around a tile, a chunk
// of squares and a piece, and past several of each: the samples moved bit
// for bit and nothing else written or read, and both ways' levels those of the
// rendering above, to the bit, with special values and without (where the
// sums stay finite).
TEST(InterleavingKernels, MatchAScalarRenderingForEveryChannelCount)
{
    for (int channels = 1; channels <= 32; ++channels) {
        const int32_t piece = channels <= 2 ? 1024 / channels : std::max(1, 128 / channels) * 8;
        std::vector<int32_t> lengths = {0, 1, 7, 8, 9, 15, 16, 17, 63, 65, piece - 1, piece, piece + 1, 3 * piece + 9};
        lengths.push_back(channels <= 8 ? 5003 : 1201);
        for (const bool special : {false, true})
            for (const int32_t frames : lengths) {
                // With the special values, the run ends where the buffers
                // end, so that a read past it is one past them.
                const int32_t offset = frames % 3;
                const int32_t total = offset + frames + (special ? 0 : 3);
                const std::string what = std::to_string(channels) + " channels, " + std::to_string(frames) +
                                         " frames from " + std::to_string(offset) + (special ? ", special" : "");
                std::vector<float> interleaved(static_cast<size_t>(total) * static_cast<size_t>(channels));
                for (int64_t f = 0; f < total; ++f)
                    for (int c = 0; c < channels; ++c)
                        interleaved[static_cast<size_t>(f * channels + c)] = specialSampleAt(f, c, special);
                const float* moved = interleaved.data() + static_cast<ptrdiff_t>(offset) * channels;
                const SampleLevels want = scalarLevels(moved, channels, frames);

                std::vector<std::vector<float>> planar(static_cast<size_t>(channels),
                                                       std::vector<float>(static_cast<size_t>(total), untouched));
                std::vector<float*> into;
                for (auto& channel : planar)
                    into.push_back(channel.data());
                expectSameLevels(deinterleave(interleaved.data(), into.data(), offset, channels, frames), want,
                                 what + ", deinterleave");
                for (int c = 0; c < channels; ++c)
                    for (int32_t f = 0; f < total; ++f) {
                        const bool inRun = f >= offset && f < offset + frames;
                        ASSERT_TRUE(sameBits(planar[static_cast<size_t>(c)][static_cast<size_t>(f)],
                                             inRun ? interleaved[static_cast<size_t>(f * channels + c)] : untouched))
                            << what << ": frame " << f << ", channel " << c;
                    }

                std::vector<float> joined(interleaved.size(), untouched);
                const std::vector<const float*> from(into.begin(), into.end());
                expectSameLevels(interleave(from.data(), joined.data(), offset, channels, frames), want,
                                 what + ", interleave");
                for (size_t i = 0; i < joined.size(); ++i) {
                    const auto f = static_cast<int32_t>(i / static_cast<size_t>(channels));
                    const bool inRun = f >= offset && f < offset + frames;
                    ASSERT_TRUE(sameBits(joined[i], inRun ? interleaved[i] : untouched)) << what << ": sample " << i;
                }
                if (!special && frames > 0) {
                    EXPECT_TRUE(std::isfinite(want.sumOfSquares)) << what;
                }
            }
    }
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
