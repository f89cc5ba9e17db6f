// Files through effects, with sfxhost's parts linked in: lengths, alignment
// and sample types kept, the output equal to the effect driven directly, and
// the order in which the effect is driven.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EffectInstance.h"
#include "FileProcessor.h"
#include "HostError.h"
#include "HostTestFiles.h"
#include "PluginModule.h"
#include "ProcessSummary.h"

using namespace sfxhost::common;
using namespace sfxhost::loader;
using namespace sfxhost::process;
using sfxhost::common::ChannelGrouping;

namespace {

constexpr int rate = 8000;        // the delay module's latency: rate / 100 = 80 frames
constexpr int64_t frames = 12345; // not a multiple of any block size used

std::string delayEvents()
{
    void* handle = dlopen(DELAY_MODULE, RTLD_NOW | RTLD_NOLOAD);
    auto events = handle ? reinterpret_cast<const char* (*)()>(dlsym(handle, "delayEffectEvents")) : nullptr;
    std::string text = events ? events() : "(module not loaded)";
    if (handle) dlclose(handle);
    return text;
}

void clearDelayEvents()
{
    void* handle = dlopen(DELAY_MODULE, RTLD_NOW | RTLD_NOLOAD);
    auto clear = handle ? reinterpret_cast<void (*)()>(dlsym(handle, "delayEffectClearEvents")) : nullptr;
    if (clear) clear();
    if (handle) dlclose(handle);
}

ProcessOptions withBlock(int32_t blockSize)
{
    ProcessOptions options;
    options.blockSize = blockSize;
    return options;
}

struct FormatCase {
    const char* name;
    const char* extension;
    int format;
    int channels;
};

void PrintTo(const FormatCase& test, std::ostream* out) { *out << test.name; }

class SampleFormats : public testing::TestWithParam<FormatCase> {};

// The delay module inverts: with the latency compensated, output frame n is
// exactly minus input frame n, in every sample type, and the file keeps the
// input's length, rate, channels and sample type; nothing to warn of.
TEST_P(SampleFormats, KeepLengthAlignmentAndSampleType)
{
    const FormatCase& format = GetParam();
    ScratchFolder folder;
    const auto input = folder / (std::string("in.") + format.extension);
    const auto output = folder / (std::string("out.") + format.extension);
    writeAudio(input, format.format, format.channels, rate, frames);

    const PluginModule module(DELAY_MODULE);
    const ProcessSummary summary = processFile(module, input, output, withBlock(512));
    // A sound FLAC's audio matches its checksum.
    EXPECT_EQ(summary.warnings, std::vector<std::string>{});

    const AudioData in = readAudio(input), out = readAudio(output);
    ASSERT_EQ(out.frames(), in.frames());
    EXPECT_EQ(out.channels, in.channels);
    EXPECT_EQ(out.sampleRate, rate);
    EXPECT_EQ(out.format, in.format);
    for (int64_t f = 0; f < in.frames(); ++f)
        for (int c = 0; c < in.channels; ++c)
            ASSERT_EQ(out.at(f, c), -in.at(f, c)) << "frame " << f << " channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Files, SampleFormats,
                         testing::Values(FormatCase{"Wav16Mono", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
                                         FormatCase{"Wav16Stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
                                         FormatCase{"Wav24Mono", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
                                         FormatCase{"Wav24Stereo", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
                                         FormatCase{"WavFloatMono", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
                                         FormatCase{"WavFloatStereo", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
                                         FormatCase{"Flac16Mono", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
                                         FormatCase{"Flac16Stereo", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
                                         FormatCase{"Flac24Mono", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1},
                                         FormatCase{"Flac24Stereo", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// The effect driven by hand in one block over the whole input and latency
// frames of silence after it.
std::vector<std::vector<float>> drivenDirectly(const char* modulePath, const AudioData& in, int32_t& latency)
{
    const PluginModule module(modulePath);
    // Room for any latency up to a quarter of a second (the gate's is an eighth).
    const int32_t length = static_cast<int32_t>(in.frames()) + in.sampleRate / 4;
    EffectInstance effect(module, StreamSettings{in.sampleRate, length, in.channels});
    effect.resume();
    latency = effect.descriptor().latency;
    const int32_t fed = static_cast<int32_t>(in.frames()) + latency;
    std::vector<std::vector<float>> inputs(static_cast<size_t>(effect.descriptor().inputCount),
                                           std::vector<float>(static_cast<size_t>(fed)));
    std::vector<std::vector<float>> outputs(static_cast<size_t>(effect.descriptor().outputCount),
                                            std::vector<float>(static_cast<size_t>(fed)));
    for (int64_t f = 0; f < in.frames(); ++f)
        for (int c = 0; c < in.channels; ++c)
            inputs[static_cast<size_t>(c)][static_cast<size_t>(f)] = in.at(f, c);
    std::vector<float*> inputPointers, outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
    effect.processOverwrite(inputPointers.data(), outputPointers.data(), fed);
    effect.suspend();
    return outputs;
}

struct DirectCase {
    const char* name;
    const char* module;
    int channels;
    int32_t blockSize;
    bool keepLatency = false;
    bool overlap = true; // reading and writing on threads of their own
    int sampleRate = rate;
    int64_t frames = ::frames;
    bool unknownLength = false; // a FLAC whose header does not give its length
};

void PrintTo(const DirectCase& test, std::ostream* out) { *out << test.name; }

class HostOutput : public testing::TestWithParam<DirectCase> {};

// Whatever the block size, the file is the effect's own output moved earlier
// by its latency (or, kept, as it came), cut to the input's length.
TEST_P(HostOutput, IsTheEffectDrivenDirectlyShiftedByItsLatency)
{
    const DirectCase& test = GetParam();
    ScratchFolder folder;
    const auto input = folder / (test.unknownLength ? "in.flac" : "in.wav");
    if (test.unknownLength)
        writeUnknownLengthFlac(input, test.channels, test.sampleRate, test.frames);
    else
        writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, test.channels, test.sampleRate, test.frames);
    const AudioData in = readAudio(input);
    int32_t latency = 0;
    const auto direct = drivenDirectly(test.module, in, latency);

    ProcessOptions options = withBlock(test.blockSize);
    options.keepLatency = test.keepLatency;
    options.overlap = test.overlap;
    const PluginModule module(test.module);
    const ProcessSummary summary = processFile(module, input, folder / "out.wav", options);
    EXPECT_EQ(summary.latency, latency);
    EXPECT_EQ(summary.frames, test.frames);

    const AudioData out = readAudio(folder / "out.wav");
    // Kept, the latency lengthens the output: its last frames are the input's last.
    ASSERT_EQ(out.frames(), in.frames() + (test.keepLatency ? latency : 0));
    const int32_t shift = test.keepLatency ? 0 : latency;
    for (int64_t f = 0; f < out.frames(); ++f)
        for (int c = 0; c < test.channels; ++c)
            ASSERT_EQ(out.at(f, c), direct[static_cast<size_t>(c)][static_cast<size_t>(f + shift)])
                << "frame " << f << " channel " << c;
}

// A latency of several of the host's blocks (40000 frames at 4 MHz, 23999 for
// the gate at 192 kHz), in files longer than the input it holds back.
INSTANTIATE_TEST_SUITE_P(
    Modules, HostOutput,
    testing::Values(DirectCase{"DelayStereoBlock512", DELAY_MODULE, 2, 512},
                    DirectCase{"DelayMonoBlock1", DELAY_MODULE, 1, 1},
                    DirectCase{"DelayStereoBlock79", DELAY_MODULE, 2, 79},
                    DirectCase{"DelayStereoBlock79InTurn", DELAY_MODULE, 2, 79, false, false},
                    DirectCase{"DelayStereoLatencyKept", DELAY_MODULE, 2, 512, true},
                    DirectCase{"DelayLatencyOfBlocks", DELAY_MODULE, 2, 1000, false, true, 4000000, 300000},
                    DirectCase{"DelayLatencyOfBlocksKept", DELAY_MODULE, 1, 1000, true, true, 4000000, 300000},
                    DirectCase{"DelayLatencyOfBlocksInTurn", DELAY_MODULE, 2, 1000, false, false, 4000000, 300000},
                    DirectCase{"GateMonoBlock512", NOISEGATE_MODULE, 1, 512},
                    DirectCase{"GateMonoBlock100", NOISEGATE_MODULE, 1, 100},
                    DirectCase{"GateMonoLatencyKept", NOISEGATE_MODULE, 1, 512, true},
                    DirectCase{"GateStereo192kHz", NOISEGATE_MODULE, 2, 512, false, true, 192000, 200000},
                    // Read to the end: in a block, at a block's end, with the
                    // tail ending at a block's end, the latency kept, and a
                    // latency of more than a block.
                    DirectCase{"UnknownLengthBlock79", DELAY_MODULE, 2, 79, false, true, rate, frames, true},
                    DirectCase{"UnknownLengthInTurn", DELAY_MODULE, 2, 79, false, false, rate, frames, true},
                    DirectCase{"UnknownLengthEndingABlock", DELAY_MODULE, 1, 512, false, true, rate, 16384, true},
                    DirectCase{"UnknownLengthTailEndingABlock", DELAY_MODULE, 1, 512, false, true, rate, 32768 - 80,
                               true},
                    DirectCase{"UnknownLengthLatencyKept", DELAY_MODULE, 2, 512, true, true, rate, frames, true},
                    DirectCase{"UnknownLengthGate192kHz", NOISEGATE_MODULE, 2, 512, false, true, 192000, 200000, true}),
    [](const testing::TestParamInfo<DirectCase>& info) { return info.param.name; });

// The channels from first to first + count - 1 of a file, as a file of their own.
AudioData channelsOf(const AudioData& in, int first, int count)
{
    AudioData part{count, in.sampleRate, in.format, {}};
    for (int64_t f = 0; f < in.frames(); ++f)
        for (int c = first; c < first + count; ++c)
            part.samples.push_back(in.at(f, c));
    return part;
}

// A loud tone in channel 0 throughout; in channel 1 a loud tone for a
// quarter of a second, then a quiet one (-60 dB) that the gate closes on.
float loudBesideQuiet(int64_t frame, int channel)
{
    const double level = channel == 0 || frame < 2000 ? 0.5 : 0.001;
    const double tone = level * std::sin((channel == 0 ? 0.03 : 0.16) * static_cast<double>(frame));
    return static_cast<float>(std::round(tone * 32768.0) / 32768.0);
}

struct GroupingCase {
    const char* name;
    int channels;
    ChannelGrouping grouping;
    int groupSize; // channels per effect, the last group maybe fewer
    int32_t blockSize;
    Signal signal = testSignal;
};

void PrintTo(const GroupingCase& test, std::ostream* out) { *out << test.name; }

class ChannelGroups : public testing::TestWithParam<GroupingCase> {};

// Each group of channels comes out as if it were a file of its own through
// an effect of its own: the effects run in lockstep, aligned to the frame.
TEST_P(ChannelGroups, EachGroupIsItsOwnEffectDrivenDirectly)
{
    const GroupingCase& test = GetParam();
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, test.channels, rate, frames, test.signal);
    const AudioData in = readAudio(folder / "in.wav");

    ProcessOptions options = withBlock(test.blockSize);
    options.channels = test.grouping;
    const PluginModule module(NOISEGATE_MODULE);
    processFile(module, folder / "in.wav", folder / "out.wav", options);
    const AudioData out = readAudio(folder / "out.wav");
    ASSERT_EQ(out.channels, test.channels);
    ASSERT_EQ(out.frames(), in.frames());

    for (int first = 0; first < test.channels; first += test.groupSize) {
        const int count = std::min(test.groupSize, test.channels - first);
        int32_t latency = 0;
        const auto direct = drivenDirectly(NOISEGATE_MODULE, channelsOf(in, first, count), latency);
        for (int64_t f = 0; f < out.frames(); ++f)
            for (int c = 0; c < count; ++c)
                ASSERT_EQ(out.at(f, first + c), direct[static_cast<size_t>(c)][static_cast<size_t>(f + latency)])
                    << "frame " << f << " channel " << first + c;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChannelGroups,
                         testing::Values(GroupingCase{"FiveInPairs", 5, ChannelGrouping::pairs, 2, 512},
                                         GroupingCase{"SixInPairsByDefault", 6, ChannelGrouping::automatic, 2, 512},
                                         GroupingCase{"EightInPairsBlock79", 8, ChannelGrouping::pairs, 2, 79},
                                         GroupingCase{"FiveEach", 5, ChannelGrouping::each, 1, 100},
                                         GroupingCase{"StereoEach", 2, ChannelGrouping::each, 1, 512, loudBesideQuiet},
                                         GroupingCase{"StereoLinked", 2, ChannelGrouping::linked, 2, 512,
                                                      loudBesideQuiet}),
                         [](const testing::TestParamInfo<GroupingCase>& info) { return info.param.name; });

// Linked, the quiet channel's closing lowers the loud one beside it; each on
// its own, the loud one passes untouched.
TEST(ChannelGroups, EachKeepsALoudChannelFromBeingLoweredByAQuietOne)
{
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, frames, loudBesideQuiet);
    const AudioData in = readAudio(folder / "in.wav");
    const PluginModule module(NOISEGATE_MODULE);
    auto loudChannelChanged = [&](ChannelGrouping grouping) {
        ProcessOptions options;
        options.channels = grouping;
        processFile(module, folder / "in.wav", folder / "out.wav", options);
        const AudioData out = readAudio(folder / "out.wav");
        int64_t changed = 0;
        for (int64_t f = 0; f < in.frames(); ++f)
            changed += out.at(f, 0) != in.at(f, 0);
        std::filesystem::remove(folder / "out.wav");
        return changed;
    };
    {
        EffectInstance probe(module, StreamSettings{});
        if (probe.parameterName(0) != "Threshold") GTEST_SKIP() << "needs the noise gate, not the placeholder";
    }
    EXPECT_GT(loudChannelChanged(ChannelGrouping::linked), 0);
    EXPECT_EQ(loudChannelChanged(ChannelGrouping::each), 0);
}

// The contract: open (asking the rate, answered with the file's), the rate
// and block size, resume (the second input connected exactly for stereo),
// processing only between resume and suspend, in blocks no larger than
// announced, with a silent second input for mono; then suspend and close.
TEST(HostContract, DrivesTheEffectInOrderWithTheFilesRateAndChannels)
{
    for (const int channels : {1, 2}) {
        ScratchFolder folder;
        writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 11025, frames);
        const PluginModule module(DELAY_MODULE);
        clearDelayEvents();
        processFile(module, folder / "in.wav", folder / "out.wav", withBlock(256));
        EXPECT_EQ(delayEvents(), "open rate=11025;setSampleRate 11025;setBlockSize 256;resume rate=11025 stereo=" +
                                     std::to_string(channels - 1) + ";suspend;close;");
    }
}

// Samples beyond full scale clip at the integer limits instead of wrapping
// around to the other sign, and are counted.
TEST(HostOutput, ClipsIntegerSamplesBeyondFullScale)
{
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, frames);
    ProcessOptions options;
    options.assignments = {{"Gain", "@1"}}; // times 2
    const PluginModule module(DELAY_MODULE);
    const ProcessSummary summary = processFile(module, folder / "in.wav", folder / "out.wav", options);

    const AudioData in = readAudio(folder / "in.wav"), out = readAudio(folder / "out.wav");
    int clipped = 0;
    for (int64_t f = 0; f < in.frames(); ++f) {
        const float doubled = 2.0f * in.at(f, 0);
        if (doubled >= 1.0f) {
            ASSERT_EQ(out.at(f, 0), 32767.0f / 32768.0f) << "frame " << f;
            ++clipped;
        } else if (doubled <= -1.0f) {
            ASSERT_EQ(out.at(f, 0), -1.0f) << "frame " << f;
            ++clipped;
        } else {
            ASSERT_EQ(out.at(f, 0), doubled) << "frame " << f;
        }
    }
    EXPECT_GT(clipped, 0);
    // Said so, with the peak of what the file holds.
    const std::string outPath = (folder / "out.wav").string();
    EXPECT_EQ(summary.warnings,
              std::vector<std::string>{outPath + ": " + std::to_string(clipped) +
                                       " samples clipped at full scale (--sample-type float keeps them)"});
    EXPECT_EQ(summary.after.peak, 1.0);
}

// Float samples too large for their squares to be counted (beyond about
// 1.8e19) give a level past every figure: the line says so, where it called
// such a file silent ("RMS -inf -> -inf dBFS").
TEST(HostOutput, NamesALevelPastEveryFigureAsSuch)
{
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, frames,
               [](int64_t frame, int) { return frame % 100 == 7 ? 1e30f : 0.25f; });
    const PluginModule module(DELAY_MODULE);
    const std::string line = summaryLine(processFile(module, folder / "in.wav", folder / "out.wav", {}));
    EXPECT_NE(line.find("; peak 600.0 -> 600.0 dBFS, RMS +inf -> +inf dBFS"), std::string::npos) << line;
}

// Many effects of one module at once, each with its own stream: requests are
// answered for the instance that sent them.
TEST(HostContract, AnswersEachOfSeveralInstancesWithItsOwnStream)
{
    const PluginModule module(DELAY_MODULE);
    EffectInstance slow(module, StreamSettings{8000, 64, 1});
    EffectInstance fast(module, StreamSettings{48000, 64, 2});
    slow.resume();
    fast.resume();
    EXPECT_EQ(slow.descriptor().latency, 80);
    EXPECT_EQ(fast.descriptor().latency, 480);
}

} // namespace
