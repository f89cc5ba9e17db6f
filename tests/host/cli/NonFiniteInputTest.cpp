// Input samples that are not finite (+Inf, -Inf, NaN) reach the gate as 0:
// its output is that of the clean file with zeros in their places, the
// summary's levels are those of the finite samples, a warning names the
// count and the first place, and --strict refuses such input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int rate = 48000, channels = 2;
constexpr int64_t frames = 2 * rate;

// Tone bursts of 0.2 s every 0.5 s over noise at about -60 dBFS, which the
// gate's default program silences between the bursts.
float material(int64_t frame, int channel)
{
    const bool burst = frame % 24000 < 9600;
    const double noise = static_cast<double>((frame * 7919 + channel * 13) % 61 - 30) / 30.0 * 0.001;
    return static_cast<float>(burst ? 0.5 * std::sin(static_cast<double>(frame) * 0.05) : noise);
}

struct Spoiled {
    int64_t frame;
    int channel;
};

struct NonFiniteCase {
    const char* name;
    float value;
    std::vector<Spoiled> places;
    const char* warning; // how the warning counts them
};

void PrintTo(const NonFiniteCase& test, std::ostream* out) { *out << test.name; }

constexpr float inf = std::numeric_limits<float>::infinity();

const NonFiniteCase nonFiniteCases[] = {
    {"PlusInfAtTheStart", inf, {{0, 0}}, "1 sample is not finite (1 +Inf), the first at frame 0, channel 0"},
    {"PlusInfInTheMiddle", inf, {{51000, 1}}, "1 sample is not finite (1 +Inf), the first at frame 51000, channel 1"},
    {"PlusInfAtTheEnd", inf, {{frames - 1, 0}}, "1 sample is not finite (1 +Inf), the first at frame 95999, channel 0"},
    {"MinusInfAtTheStart", -inf, {{0, 1}}, "1 sample is not finite (1 -Inf), the first at frame 0, channel 1"},
    {"MinusInfInTheMiddle", -inf, {{51000, 0}}, "1 sample is not finite (1 -Inf), the first at frame 51000, channel 0"},
    {"MinusInfAtTheEnd",
     -inf,
     {{frames - 1, 1}},
     "1 sample is not finite (1 -Inf), the first at frame 95999, channel 1"},
    {"NaNAtTheStart", std::nanf(""), {{0, 0}}, "1 sample is not finite (1 NaN), the first at frame 0, channel 0"},
    {"NaNInTheMiddle",
     std::nanf(""),
     {{51000, 0}, {51000, 1}, {70000, 0}},
     "3 samples are not finite (3 NaN), the first at frame 51000, channel 0"},
    {"NaNAtTheEnd",
     std::nanf(""),
     {{frames - 1, 0}},
     "1 sample is not finite (1 NaN), the first at frame 95999, channel 0"},
};

struct FileType {
    const char* name;
    int format;
};

void PrintTo(const FileType& type, std::ostream* out) { *out << type.name; }

const FileType fileTypes[] = {{"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT}, {"Double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE}};

class NonFiniteInput : public testing::TestWithParam<std::tuple<NonFiniteCase, FileType>> {};

// The material with zeros at the places (clean), or the value there.
void writeMaterial(const fs::path& path, int format, const NonFiniteCase& test, float value)
{
    writeAudio(path, format, channels, rate, frames, [&](int64_t frame, int channel) {
        for (const Spoiled& place : test.places)
            if (place.frame == frame && place.channel == channel) return value;
        return material(frame, channel);
    });
}

// The part of the summary after the speed, which differs from run to run.
std::string measured(const std::string& summary)
{
    const size_t at = summary.find("latency");
    return at == std::string::npos ? summary : summary.substr(at);
}

TEST_P(NonFiniteInput, ReachesTheGateAsZeroWithAWarningOrWithStrictNothing)
{
    const auto& [test, type] = GetParam();
    ScratchFolder folder;
    writeMaterial(folder / "clean.wav", type.format, test, 0.0f);
    writeMaterial(folder / "spoiled.wav", type.format, test, test.value);

    const RunResult clean =
        runSfxhost({"process", NOISEGATE_MODULE, "clean.wav", "clean-out.wav", "--sample-type", "float"},
                   RunOptions{folder.path()});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const RunResult spoiled =
        runSfxhost({"process", NOISEGATE_MODULE, "spoiled.wav", "spoiled-out.wav", "--sample-type", "float"},
                   RunOptions{folder.path()});
    ASSERT_EQ(spoiled.status, 0) << spoiled.err;
    EXPECT_NE(spoiled.err.find(std::string("spoiled.wav: ") + test.warning), std::string::npos) << spoiled.err;
    EXPECT_NE(spoiled.err.find("given to the effect as 0"), std::string::npos) << spoiled.err;
    EXPECT_EQ(clean.err.find("not finite"), std::string::npos) << clean.err;

    // Bit for bit the clean file's output; the gate silences as much, and
    // the levels are those of the finite samples.
    const AudioData a = readAudio(folder / "clean-out.wav"), b = readAudio(folder / "spoiled-out.wav");
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_EQ(a.samples[i], b.samples[i]) << "frame " << i / channels << ", channel " << i % channels;
    EXPECT_EQ(measured(spoiled.out), measured(clean.out));
    EXPECT_EQ(spoiled.out.find("inf"), std::string::npos) << spoiled.out;
    EXPECT_EQ(spoiled.out.find("nan"), std::string::npos) << spoiled.out;

    const RunResult strict = runSfxhost({"process", "--strict", NOISEGATE_MODULE, "spoiled.wav", "strict-out.wav"},
                                        RunOptions{folder.path()});
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_NE(strict.err.find("--strict refuses samples that are not finite"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(folder / "strict-out.wav"));
    EXPECT_EQ(folder.files(),
              (std::vector<std::string>{"clean-out.wav", "clean.wav", "spoiled-out.wav", "spoiled.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Process, NonFiniteInput,
                         testing::Combine(testing::ValuesIn(nonFiniteCases), testing::ValuesIn(fileTypes)),
                         [](const testing::TestParamInfo<std::tuple<NonFiniteCase, FileType>>& info) {
                             return std::string(std::get<0>(info.param).name) + "In" + std::get<1>(info.param).name;
                         });

// The reading stage finds them by the levels that it measures anyway, in
// each layout of the channels (mono read straight into the effect's buffer,
// more than two in tiles); finite samples so large that their squares
// overflow are searched too, but not counted.
TEST(NonFiniteInputLayouts, AreFoundInEveryChannelLayoutAndLargeFiniteSamplesAreKept)
{
    for (const int fileChannels : {1, 6}) {
        ScratchFolder folder;
        const int last = fileChannels - 1;
        writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, fileChannels, rate, frames,
                   [&](int64_t frame, int channel) {
                       if (frame == 51000 && channel == last) return std::nanf("");
                       if (frame == 70000 && channel == 0) return inf;
                       if (frame == 60000 && channel == last) return std::numeric_limits<float>::max();
                       if (frame == 60001 && channel == 0) return -1e20f;
                       return material(frame, channel);
                   });
        const RunResult run = runSfxhost({"process", NOISEGATE_MODULE, "in.wav", "out.wav", "--sample-type", "float"},
                                         RunOptions{folder.path()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("2 samples are not finite (1 +Inf, 1 NaN), the first at frame 51000, channel " +
                               std::to_string(last)),
                  std::string::npos)
            << fileChannels << " channels: " << run.err;
        const AudioData out = readAudio(folder / "out.wav");
        for (const float sample : out.samples)
            ASSERT_TRUE(std::isfinite(sample)) << fileChannels << " channels";
    }
}

} // namespace
