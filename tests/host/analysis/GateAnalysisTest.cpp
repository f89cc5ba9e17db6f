// The analysis behind the summary and the picture, four or eight samples at a time,
// against a plain frame-by-frame rendering of what it measures: on material
// with silence, signed zeros, NaN and infinity, gains at the attenuation
// limit, blocks of every remainder by the vector width, blocks that begin
// before the file or end after it, and spans that do not divide the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "GateAnalysis.h"
#include "SampleLevels.h"

using namespace sfxhost::analysis;

namespace {

constexpr int64_t frames = 3001;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Planar input and output of `channels` channels: a swinging signal with
// stretches of silence, special values here and there, and gains that
// silence it, attenuate it or leave it, near 0.999 too.
struct Material {
    int channels;
    std::vector<std::vector<float>> input, output;

    // gainFrames: the frames of each gain in turn.
    Material(int channelCount, int64_t gainFrames) : channels(channelCount)
    {
        const float gains[] = {1.0f, 0.0f, 0.5f, 0.9989f, 0.9991f, -1.0f, 1.5f};
        input.assign(static_cast<size_t>(channels), std::vector<float>(frames));
        output = input;
        for (int64_t f = 0; f < frames; ++f) {
            const float gain = gains[(f / gainFrames) % 7];
            for (int c = 0; c < channels; ++c) {
                float x = static_cast<float>(std::sin(0.01 * static_cast<double>(f) * (c + 1))) * 0.8f;
                if ((f / 50) % 6 == 1) x = 0.0f;
                if (f % 97 == 5) x = -0.0f;
                // Equal magnitudes, the loudest of the frame: of equal inputs
                // the first is the loudest, which its output (silence, where
                // the last channel's is not) tells apart.
                if (f % 211 == 17 && channels > 1 && (c == 0 || c == channels - 1)) x = c == 0 ? 0.95f : -0.95f;
                input[static_cast<size_t>(c)][static_cast<size_t>(f)] = x;
                output[static_cast<size_t>(c)][static_cast<size_t>(f)] = x * gain;
                if (f % 211 == 17 && channels > 1 && c == 0) output[0][static_cast<size_t>(f)] = 0.0f;
            }
        }
        input[0][1234] = nan;
        output[0][2345] = nan;
        input[static_cast<size_t>(channels - 1)][777] = -infinity;
        output[0][1500] = infinity;
    }

    float in(int64_t f, int c) const { return input[static_cast<size_t>(c)][static_cast<size_t>(f)]; }
    float out(int64_t f, int c) const { return output[static_cast<size_t>(c)][static_cast<size_t>(f)]; }
    std::vector<float> interleaved(const std::vector<std::vector<float>>& planar) const
    {
        std::vector<float> frames_(static_cast<size_t>(frames * channels));
        for (int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                frames_[static_cast<size_t>(f * channels + c)] = planar[static_cast<size_t>(c)][static_cast<size_t>(f)];
        return frames_;
    }
};

// What the analysis measures, frame by frame.
struct Expected {
    LevelMeter input, output;
    int64_t silenced = 0, attenuated = 0;
    std::vector<GateAnalysis::Span> spans;
};

void addLevel(LevelMeter& meter, float& low, float& high, float sample)
{
    meter.peak = std::max(meter.peak, std::fabs(static_cast<double>(sample)));
    meter.sumOfSquares += static_cast<double>(sample) * sample;
    ++meter.samples;
    low = std::min(low, sample);
    high = std::max(high, sample);
}

Expected expectedFor(const Material& m, int spanCount)
{
    Expected e;
    e.spans.resize(static_cast<size_t>(std::max(spanCount, 1)));
    for (int64_t f = 0; f < frames; ++f) {
        GateAnalysis::Span& span = e.spans[static_cast<size_t>(spanCount > 0 ? f * spanCount / frames : 0)];
        int loudest = 0;
        for (int c = 0; c < m.channels; ++c) {
            addLevel(e.input, span.inputMin, span.inputMax, m.in(f, c));
            addLevel(e.output, span.outputMin, span.outputMax, m.out(f, c));
            if (std::fabs(m.in(f, c)) > std::fabs(m.in(f, loudest))) loudest = c;
        }
        const double in = std::fabs(static_cast<double>(m.in(f, loudest)));
        const double out = std::fabs(static_cast<double>(m.out(f, loudest)));
        if (in == 0.0) continue;
        ++span.pairs;
        span.pairedInputEnergy += in * in;
        span.pairedOutputEnergy += out * out;
        if (out == 0.0) {
            ++e.silenced;
            ++span.silenced;
        } else if (out / in < GateAnalysis::attenuatedBelow) {
            ++e.attenuated;
        }
    }
    if (spanCount == 0) e.spans.clear();
    return e;
}

// Sums taken in another order agree to about 1e-5; NaN and infinity stay.
void expectSum(double actual, double expected, const char* what)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected) << what;
        return;
    }
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-5) << what;
}

struct AnalysisCase {
    const char* name;
    int channels;
    int spans;
    int64_t gainFrames = 13; // long stretches leave whole chunks of pairs unfaded
};

void PrintTo(const AnalysisCase& test, std::ostream* out) { *out << test.name; }

class Analysis : public testing::TestWithParam<AnalysisCase> {};

TEST_P(Analysis, MeasuresWhatAFrameByFrameRenderingMeasures)
{
    const Material material(GetParam().channels, GetParam().gainFrames);
    const int channels = material.channels;
    const Expected expected = expectedFor(material, GetParam().spans);
    const std::vector<float> input = material.interleaved(material.input);
    const std::vector<float> output = material.interleaved(material.output);

    // Blocks of every remainder by 4 and 8, around span borders, one before
    // the file's start and one that runs past its end: frames outside the
    // file are neither measured nor counted.
    GateAnalysis analysis(channels, frames, GetParam().spans);
    auto add = [&](int64_t first, int32_t count) {
        auto measured = [&](const std::vector<float>& samples) {
            return [&samples, first, channels](int32_t offset, int32_t length) {
                EXPECT_GE(first + offset, 0);
                EXPECT_LE(first + offset + length, frames);
                return levelsOf(samples.data() + (first + offset) * channels, length * channels);
            };
        };
        analysis.addInput(first, count, measured(input));
        analysis.addOutput(first, count, measured(output));
        if (first < 0) return;
        const float* in[16];
        const float* out[16];
        for (int c = 0; c < channels; ++c) {
            in[c] = material.input[static_cast<size_t>(c)].data() + first;
            out[c] = material.output[static_cast<size_t>(c)].data() + first;
        }
        analysis.addPairs(first, in, out, count);
    };
    add(-16, 16);
    const int32_t sizes[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 64, 1000};
    int64_t first = 0;
    for (size_t i = 0; first < frames - 9; ++i) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(sizes[i % std::size(sizes)], frames - 9 - first));
        add(first, count);
        first += count;
    }
    add(first, 24);

    EXPECT_EQ(analysis.input().peak, expected.input.peak);
    EXPECT_EQ(analysis.output().peak, expected.output.peak);
    EXPECT_EQ(analysis.input().samples, expected.input.samples);
    EXPECT_EQ(analysis.output().samples, expected.output.samples);
    expectSum(analysis.input().sumOfSquares, expected.input.sumOfSquares, "input sum of squares");
    expectSum(analysis.output().sumOfSquares, expected.output.sumOfSquares, "output sum of squares");
    EXPECT_EQ(analysis.silencedShare(), static_cast<double>(expected.silenced) / frames);
    EXPECT_EQ(analysis.attenuatedShare(), static_cast<double>(expected.attenuated) / frames);
    EXPECT_GT(expected.silenced, 0);
    EXPECT_GT(expected.attenuated, 0);

    const std::vector<GateAnalysis::Span> spans = analysis.spans();
    ASSERT_EQ(spans.size(), expected.spans.size());
    for (size_t s = 0; s < spans.size(); ++s) {
        const GateAnalysis::Span& got = spans[s];
        const GateAnalysis::Span& want = expected.spans[s];
        EXPECT_EQ(got.inputMin, want.inputMin) << "span " << s;
        EXPECT_EQ(got.inputMax, want.inputMax) << "span " << s;
        EXPECT_EQ(got.outputMin, want.outputMin) << "span " << s;
        EXPECT_EQ(got.outputMax, want.outputMax) << "span " << s;
        EXPECT_EQ(got.pairs, want.pairs) << "span " << s;
        EXPECT_EQ(got.silenced, want.silenced) << "span " << s;
        expectSum(got.pairedInputEnergy, want.pairedInputEnergy, "paired input energy");
        expectSum(got.pairedOutputEnergy, want.pairedOutputEnergy, "paired output energy");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Material, Analysis,
    testing::Values(AnalysisCase{"Mono", 1, 0}, AnalysisCase{"Stereo", 2, 0}, AnalysisCase{"MonoWithSpans", 1, 7},
                    AnalysisCase{"StereoWithSpans", 2, 7}, AnalysisCase{"StereoWithMoreSpansThanFrames", 2, 5000},
                    AnalysisCase{"MonoInLongStretches", 1, 0, 600}, AnalysisCase{"StereoInLongStretches", 2, 0, 600},
                    AnalysisCase{"ThreeChannels", 3, 0}, AnalysisCase{"FourChannels", 4, 0},
                    AnalysisCase{"FourChannelsInLongStretches", 4, 0, 600},
                    AnalysisCase{"FiveChannelsInLongStretches", 5, 0, 600}, AnalysisCase{"SixChannels", 6, 0},
                    AnalysisCase{"SixChannelsInLongStretches", 6, 0, 600},
                    AnalysisCase{"SixChannelsWithSpans", 6, 7, 600}, AnalysisCase{"EightChannels", 8, 0},
                    AnalysisCase{"EightChannelsInLongStretches", 8, 0, 600},
                    AnalysisCase{"NineChannelsInLongStretches", 9, 0, 600}, AnalysisCase{"SixteenChannels", 16, 0},
                    AnalysisCase{"SixteenChannelsInLongStretches", 16, 0, 600}),
    [](const testing::TestParamInfo<AnalysisCase>& info) { return info.param.name; });

} // namespace
