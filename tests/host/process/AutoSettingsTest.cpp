// Auto by default: with no program, sfxhost measures the file, chooses the
// gate's settings and the channel grouping, and says what it chose; what
// --set fixes stays as set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "FileProcessor.h"
#include "HostTestFiles.h"
#include "PluginModule.h"
#include "SpeechOverNoise.h"

using namespace sfxhost::loader;
using namespace sfxhost::process;

namespace {

constexpr double closingSeconds = 0.5;

std::string autoLine(const ProcessSummary& summary)
{
    for (const std::string& line : summary.settings)
        if (line.rfind("auto: ", 0) == 0) return line;
    return "";
}

ProcessSummary processMono(const std::vector<float>& samples, const std::string& out, ProcessOptions options,
                           const ScratchFolder& folder)
{
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, SpeechOverNoise::sampleRate,
               static_cast<int64_t>(samples.size()),
               [&](int64_t frame, int) { return samples[static_cast<size_t>(frame)]; });
    const PluginModule module(NOISEGATE_MODULE);
    EXPECT_TRUE(module.valid()) << module.error();
    options.autoSettings = true;
    return processFile(module, folder / "in.wav", folder / out, options);
}

struct MonoCase {
    std::string kind;
    double rmsDb;
    std::string noiseNamed; // what the line calls the noise
    bool firstPause;        // the noise before the first word is gated within 0.35 s
};

void PrintTo(const MonoCase& test, std::ostream* out) { *out << test.kind << " at " << test.rmsDb << " dBFS"; }

std::string caseName(const testing::TestParamInfo<MonoCase>& info)
{
    return info.param.kind + "At" + std::to_string(static_cast<int>(-info.param.rmsDb)) + "dB";
}

class AutoSettings : public testing::TestWithParam<MonoCase> {};

// The pauses close within half a second and stay closed, the loud parts keep
// their level, and the first 0.5 s (noise before the first word) closes too.
TEST_P(AutoSettings, GatesEveryPauseAndKeepsTheSpeech)
{
    const MonoCase& test = GetParam();
    const SpeechOverNoise material = speechOverNoise(test.kind, test.rmsDb);
    ScratchFolder folder;
    const ProcessSummary summary = processMono(material.mixed, "out.wav", {}, folder);
    const std::string line = autoLine(summary);
    EXPECT_NE(line.find("noise: " + test.noiseNamed), std::string::npos) << line;
    // The summary line names every value used.
    const std::string summaryText = summaryLine(summary);
    for (const char* name : {"Threshold auto ", "Rel.Time auto ", "Rel.Sens. auto ", "Attack.Sens. auto "})
        EXPECT_NE(summaryText.find(name), std::string::npos) << summaryText;

    const std::vector<float> output = readAudio(folder / "out.wav").samples;
    const GatingOutcome outcome = gatingOutcome(material, output);
    EXPECT_LE(outcome.largestLoudDropDb, 1.0) << line;
    for (size_t p = 0; p < outcome.closingSeconds.size(); ++p) {
        EXPECT_GE(outcome.closingSeconds[p], 0.0) << "pause " << p << " never silent; " << line;
        EXPECT_LE(outcome.closingSeconds[p], closingSeconds) << "pause " << p << "; " << line;
    }
    // The noise before the first word (0.5 s) is silent from 0.35 s on.
    if (!test.firstPause) return;
    const auto from = static_cast<size_t>(0.35 * SpeechOverNoise::sampleRate),
               to = static_cast<size_t>(0.45 * SpeechOverNoise::sampleRate);
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(from),
                            output.begin() + static_cast<std::ptrdiff_t>(to), [](float s) { return s == 0.0f; }))
        << "the first pause is not gated; " << line;
}

// Hum crosses zero about a hundred times a second, white noise thousands of
// times: the release must be chosen for each. From the start of a file the
// envelope falls from full scale, at most a tenth of the way per crossing:
// over hum that takes about 0.4 s, longer than the first pause allows.
INSTANTIATE_TEST_SUITE_P(NoiseFloors, AutoSettings,
                         testing::Values(MonoCase{"hum", -50, "hum at about 50 Hz", false},
                                         MonoCase{"white", -40, "broadband noise", true},
                                         MonoCase{"brown", -60, "low-pitched noise", true},
                                         MonoCase{"pink", -40, "broadband noise", true},
                                         MonoCase{"hum", -40, "hum at about 50 Hz", false}),
                         caseName);

// A file longer than a minute is tried on stretches of it, spread over its
// length: the choice holds for its last minute as for its first.
TEST(AutoSettingsLong, StretchesOfALongFileChooseForAllOfIt)
{
    const SpeechOverNoise material = speechOverNoise("hum", -50);
    const size_t length = material.mixed.size();
    const size_t repeats = static_cast<size_t>(130.0 * SpeechOverNoise::sampleRate) / length + 1;
    std::vector<float> samples;
    for (size_t k = 0; k < repeats; ++k)
        samples.insert(samples.end(), material.mixed.begin(), material.mixed.end());
    ScratchFolder folder;
    const ProcessSummary summary = processMono(samples, "out.wav", {}, folder);
    ASSERT_GT(summary.frames, 2 * 60 * SpeechOverNoise::sampleRate);
    const std::string line = autoLine(summary);
    EXPECT_NE(line.find("noise: hum at about 50 Hz"), std::string::npos) << line;
    const std::vector<float> output = readAudio(folder / "out.wav").samples;
    ASSERT_EQ(output.size(), samples.size());
    for (const size_t k : {size_t{1}, repeats - 1}) {
        SCOPED_TRACE("repetition " + std::to_string(k));
        const std::vector<float> part(output.begin() + static_cast<std::ptrdiff_t>(k * length),
                                      output.begin() + static_cast<std::ptrdiff_t>((k + 1) * length));
        const GatingOutcome outcome = gatingOutcome(material, part);
        EXPECT_LE(outcome.largestLoudDropDb, 1.0) << line;
        for (size_t p = 0; p < outcome.closingSeconds.size(); ++p) {
            EXPECT_GE(outcome.closingSeconds[p], 0.0) << "pause " << p << " never silent; " << line;
            EXPECT_LE(outcome.closingSeconds[p], closingSeconds) << "pause " << p << "; " << line;
        }
    }
}

// Two microphones: a voice on each, the second voice later and 10 dB lower,
// each channel over its own noise; and a loud channel beside one of faint
// noise only. Neither is linked, and each loud channel keeps its level; a
// link that --channels fixes is named for what it costs.
TEST(AutoChannels, TwoMicrophonesAndAFaintChannelAreNotLinked)
{
    const SpeechOverNoise first = speechOverNoise("white", -60), faint = speechOverNoise("pink", -80),
                          second = speechOverNoise("pink", -60);
    const size_t frames = first.mixed.size(), shift = static_cast<size_t>(SpeechOverNoise::sampleRate) / 3;
    struct Case {
        std::string name;
        std::string reason;
        std::vector<float> right;
        bool linkCosts; // linked, channel 1 loses more than 6 dB (a second voice mostly speaks with the first)
    };
    std::vector<float> twoMics(frames), faintNoise(frames);
    for (size_t f = 0; f < frames; ++f) {
        twoMics[f] = (second.mixed[f] - second.speech[f]) + 0.316f * second.speech[(f + frames - shift) % frames];
        faintNoise[f] = faint.mixed[f] - faint.speech[f];
    }
    for (const Case& test : {Case{"two microphones", "are unrelated", twoMics, false},
                             Case{"faint", "channel 2 is quiet", faintNoise, true}}) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, SpeechOverNoise::sampleRate,
                   static_cast<int64_t>(frames), [&](int64_t frame, int channel) {
                       return channel == 0 ? first.mixed[static_cast<size_t>(frame)]
                                           : test.right[static_cast<size_t>(frame)];
                   });
        const PluginModule module(NOISEGATE_MODULE);
        ProcessOptions options;
        options.autoSettings = true;
        const ProcessSummary summary = processFile(module, folder / "in.wav", folder / "out.wav", options);
        const std::string line = autoLine(summary);
        EXPECT_NE(line.find("; channels each ("), std::string::npos) << line;
        EXPECT_NE(line.find(test.reason), std::string::npos) << line;
        EXPECT_EQ(summary.layout, "2 channels each on its own");
        const AudioData out = readAudio(folder / "out.wav");
        std::vector<float> left(frames);
        for (size_t f = 0; f < frames; ++f)
            left[f] = out.samples[2 * f];
        EXPECT_LE(gatingOutcome(first, left).largestLoudDropDb, 1.0) << line;

        // With the channels linked by --channels, the link lowers the loud
        // channel, and the summary says so.
        options.channels = sfxhost::common::ChannelGrouping::linked;
        const ProcessSummary linked = processFile(module, folder / "in.wav", folder / "linked.wav", options);
        ASSERT_EQ(linked.warnings.size(), test.linkCosts ? 1u : 0u);
        if (!test.linkCosts) continue;
        EXPECT_EQ(linked.warnings[0].rfind("channel 1 loses ", 0), 0u) << linked.warnings[0];
        EXPECT_NE(linked.warnings[0].find("--channels each"), std::string::npos) << linked.warnings[0];
    }
}

// --set of one parameter fixes it and auto chooses the rest; the line and
// the summary name the value used.
TEST(AutoSettingsFixed, OneSetParameterIsKept)
{
    const SpeechOverNoise material = speechOverNoise("hum", -50);
    ScratchFolder folder;
    ProcessOptions options;
    options.assignments = {ParameterAssignment::parse("Rel.Time=20")};
    const ProcessSummary summary = processMono(material.mixed, "out.wav", options, folder);
    const std::string line = autoLine(summary);
    EXPECT_NE(line.find("Rel.Time 20 (set)"), std::string::npos) << line;
    EXPECT_TRUE(std::any_of(summary.settings.begin(), summary.settings.end(),
                            [](const std::string& setting) { return setting.rfind("Rel.Time = 20 ", 0) == 0; }));
    const std::string summaryText = summaryLine(summary);
    EXPECT_NE(summaryText.find("Threshold auto "), std::string::npos) << summaryText;
    EXPECT_EQ(summaryText.find("Rel.Time auto"), std::string::npos) << summaryText;
}

// Without auto, a value set after "auto" replaces it, and the summary says
// no more that auto chose it.
TEST(AutoSettingsFixed, ALaterValueReplacesAuto)
{
    const SpeechOverNoise material = speechOverNoise("white", -60);
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, SpeechOverNoise::sampleRate,
               static_cast<int64_t>(material.mixed.size()),
               [&](int64_t frame, int) { return material.mixed[static_cast<size_t>(frame)]; });
    const PluginModule module(NOISEGATE_MODULE);
    ProcessOptions options;
    options.assignments = {ParameterAssignment::parse("Threshold=auto"), ParameterAssignment::parse("Threshold=-50")};
    const ProcessSummary summary = processFile(module, folder / "in.wav", folder / "out.wav", options);
    EXPECT_TRUE(summary.automatic.empty());
    EXPECT_EQ(summaryLine(summary).find("Threshold auto"), std::string::npos) << summaryLine(summary);
    EXPECT_EQ(summary.settings.back().rfind("Threshold = -50 dB", 0), 0u) << summary.settings.back();
}

// With auto on, "auto" after a value leaves the parameter to auto again: the
// last word on a parameter counts (the name in any case).
TEST(AutoSettingsFixed, ALaterAutoReplacesAValue)
{
    const SpeechOverNoise material = speechOverNoise("white", -60);
    ScratchFolder folder;
    ProcessOptions options;
    options.assignments = {ParameterAssignment::parse("Threshold=-40"), ParameterAssignment::parse("threshold=auto")};
    const ProcessSummary summary = processMono(material.mixed, "out.wav", options, folder);
    const std::string line = autoLine(summary);
    EXPECT_EQ(line.find("(set)"), std::string::npos) << line;
    EXPECT_EQ(line.find("Threshold -40 dB"), std::string::npos) << line;
    EXPECT_NE(summaryLine(summary).find("Threshold auto "), std::string::npos) << summaryLine(summary);
}

// Speech with no noise at all: the pauses are digital silence, and the
// quietest of the other windows are words. Auto names no noise, and the
// speech comes out as it went in.
TEST(AutoSettingsSilentPauses, SpeechWithoutNoiseNamesNoNoiseAndKeepsTheSpeech)
{
    const SpeechOverNoise material = speechOverNoise("white", -60);
    ScratchFolder folder;
    const ProcessSummary summary = processMono(material.speech, "out.wav", {}, folder);
    const std::string line = autoLine(summary);
    EXPECT_NE(line.find("(noise: none, the pauses are digital silence; "), std::string::npos) << line;
    EXPECT_EQ(line.find("did not close"), std::string::npos) << line;
    // Nothing of the speech is lost: what the output lacks of it stays 60 dB
    // under it (a threshold over the soft words cut them by far more).
    const std::vector<float> output = readAudio(folder / "out.wav").samples;
    ASSERT_EQ(output.size(), material.speech.size());
    double speech = 0, lost = 0;
    for (size_t f = 0; f < output.size(); ++f) {
        speech += static_cast<double>(material.speech[f]) * material.speech[f];
        lost += (static_cast<double>(material.speech[f]) - output[f]) * (material.speech[f] - output[f]);
    }
    EXPECT_LT(10 * std::log10(lost / speech + 1e-30), -60.0) << line;
}

// Speech over an offset from zero (DC at -20 dBFS, with faint noise): the
// quiet parts never cross zero, where the gate decides. The line names the
// offset for what it is, not as hum, and the speech passes unchanged.
TEST(AutoSettingsOffset, AnOffsetFromZeroIsNamedAndTheSpeechKept)
{
    const SpeechOverNoise material = speechOverNoise("white", -80);
    std::vector<float> offset = material.mixed;
    for (float& sample : offset)
        sample += 0.1f;
    ScratchFolder folder;
    const ProcessSummary summary = processMono(offset, "out.wav", {}, folder);
    const std::string line = autoLine(summary);
    EXPECT_NE(line.find("(noise: an offset from zero (DC)"), std::string::npos) << line;
    EXPECT_EQ(line.find("hum"), std::string::npos) << line;
    const std::vector<float> output = readAudio(folder / "out.wav").samples;
    ASSERT_EQ(output.size(), offset.size());
    for (const SpeechOverNoise::Span& window : material.loud)
        for (int64_t f = window.begin; f < window.end; ++f)
            ASSERT_EQ(output[static_cast<size_t>(f)], offset[static_cast<size_t>(f)]) << line;
}

// Beside a channel that holds the same over an offset, the channel that can
// close still does: the offset channel is left out of the search, named,
// and not linked (linked, it would hold its partner open).
TEST(AutoSettingsOffset, AChannelWithAnOffsetKeepsNoOtherOpen)
{
    const SpeechOverNoise material = speechOverNoise("white", -60);
    const size_t frames = material.mixed.size();
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, SpeechOverNoise::sampleRate,
               static_cast<int64_t>(frames), [&](int64_t frame, int channel) {
                   return material.mixed[static_cast<size_t>(frame)] + (channel == 1 ? 0.1f : 0.0f);
               });
    const PluginModule module(NOISEGATE_MODULE);
    ProcessOptions options;
    options.autoSettings = true;
    const ProcessSummary summary = processFile(module, folder / "in.wav", folder / "out.wav", options);
    const std::string line = autoLine(summary);
    EXPECT_NE(line.find("(noise: broadband noise"), std::string::npos) << line;
    EXPECT_NE(line.find("; channel 2 holds only an offset from zero (DC)"), std::string::npos) << line;
    EXPECT_NE(line.find("; channels each (channel 2 never closes"), std::string::npos) << line;
    const AudioData out = readAudio(folder / "out.wav");
    std::vector<float> left(frames);
    for (size_t f = 0; f < frames; ++f)
        left[f] = out.samples[2 * f];
    const GatingOutcome outcome = gatingOutcome(material, left);
    EXPECT_LE(outcome.largestLoudDropDb, 1.0) << line;
    for (size_t p = 0; p < outcome.closingSeconds.size(); ++p) {
        EXPECT_GE(outcome.closingSeconds[p], 0.0) << "pause " << p << " never silent; " << line;
        EXPECT_LE(outcome.closingSeconds[p], closingSeconds) << "pause " << p << "; " << line;
    }
}

// Noise as loud as the speech never closes, and the line says so to its
// end: it is not cut short.
TEST(AutoSettingsCrowded, TheLineIsNotCut)
{
    const SpeechOverNoise material = speechOverNoise("white", -20);
    ScratchFolder folder;
    const ProcessSummary summary = processMono(material.mixed, "out.wav", {}, folder);
    const std::string line = autoLine(summary);
    ASSERT_NE(line.find("did not close"), std::string::npos) << line;
    EXPECT_NE(line.find("and the threshold stays there to keep them)"), std::string::npos) << line;
}

// A file auto does not measure (digital silence only, or shorter than
// 0.2 s) keeps the module's own settings, and so does a parameter set to
// "auto": the run neither fails nor measures that parameter alone.
TEST(AutoSettingsDeclined, ANameSetToAutoKeepsTheModulesSetting)
{
    const SpeechOverNoise material = speechOverNoise("white", -40);
    struct Case {
        const char* name;
        std::vector<float> samples;
        const char* says;
    };
    const Case cases[] = {
        {"silence", std::vector<float>(48000, 0.0f), "holds only digital silence: the module's own settings"},
        {"0.19 s", std::vector<float>(material.mixed.begin(), material.mixed.begin() + 9120),
         "is too short to measure (less than 0.2 s): the module's own settings"},
    };
    for (const Case& test : cases) {
        ScratchFolder folder;
        ProcessOptions options;
        options.assignments = {ParameterAssignment::parse("Threshold=auto")};
        ProcessSummary summary;
        ASSERT_NO_THROW(summary = processMono(test.samples, "out.wav", options, folder)) << test.name;
        EXPECT_NE(autoLine(summary).find(test.says), std::string::npos) << test.name << ": " << autoLine(summary);
        EXPECT_TRUE(summary.automatic.empty()) << test.name << ": " << summaryLine(summary);
    }
}

// A quiet bed of chords under the speech (triads of triangle waves, 2 s
// each, faded in and out): its quietest windows are the fades between
// chords, so a threshold that closes those leaves the sustained chords in
// the pauses open. The trials over the file see the pauses stay open, and
// auto raises the threshold until they close.
TEST(AutoSettingsMusicBed, ThePausesOverSustainedChordsClose)
{
    SpeechOverNoise material = speechOverNoise("white", -200);
    const double chords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    const double rate = SpeechOverNoise::sampleRate, chordSeconds = 2.0;
    std::vector<float> bed(material.speech.size());
    double energy = 0;
    for (size_t f = 0; f < bed.size(); ++f) {
        const double t = static_cast<double>(f) / rate, within = std::fmod(t, chordSeconds);
        const auto& chord = chords[static_cast<size_t>(t / chordSeconds) % 4];
        const double fade = std::min({1.0, within / 0.3, (chordSeconds - within) / 0.5});
        double sum = 0;
        for (const double frequency : chord) {
            const double phase = std::fmod(t * frequency, 1.0);
            sum += 4 * std::fabs(phase - 0.5) - 1; // a triangle wave
        }
        bed[f] = static_cast<float>(fade * sum);
        energy += bed[f] * static_cast<double>(bed[f]);
    }
    const double gain = std::pow(10.0, -50.0 / 20) / std::sqrt(energy / static_cast<double>(bed.size()));
    for (size_t f = 0; f < bed.size(); ++f)
        material.mixed[f] = material.speech[f] + static_cast<float>(gain * bed[f]);

    ScratchFolder folder;
    const ProcessSummary summary = processMono(material.mixed, "out.wav", {}, folder);
    const std::string line = autoLine(summary);
    const GatingOutcome outcome = gatingOutcome(material, readAudio(folder / "out.wav").samples);
    EXPECT_LE(outcome.largestLoudDropDb, 1.0) << line;
    for (size_t p = 0; p < outcome.closingSeconds.size(); ++p) {
        EXPECT_GE(outcome.closingSeconds[p], 0.0) << "pause " << p << " never silent; " << line;
        EXPECT_LE(outcome.closingSeconds[p], closingSeconds) << "pause " << p << "; " << line;
    }
}

} // namespace
