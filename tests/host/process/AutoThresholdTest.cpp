// Threshold=auto on speech over noise floors of every common kind and level:
// the threshold it chooses gates the pauses to digital silence and keeps the
// speech, and where the noise lies too close to the speech for both, it keeps
// the speech and says so.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FileProcessor.h"
#include "HostTestFiles.h"
#include "PluginModule.h"
#include "SpeechOverNoise.h"

using namespace sfxhost::loader;
using namespace sfxhost::parameters;
using namespace sfxhost::process;

namespace {

struct AutoCase {
    std::string kind;
    double rmsDb;
    int threshold;    // what auto chooses, in dB
    bool crowded;     // the noise lies too close to the speech for a threshold 10 dB above it
    bool pausesClose; // within the closing time; false where the noise is too close to the speech for that
    std::vector<std::string> more = {}; // further --set assignments
};

void PrintTo(const AutoCase& test, std::ostream* out)
{
    *out << test.kind << " noise at " << test.rmsDb << " dBFS RMS";
}

std::string caseName(const testing::TestParamInfo<AutoCase>& info)
{
    return info.param.kind + "At" + std::to_string(static_cast<int>(-info.param.rmsDb)) + "dB";
}

// What the gate needs to close, from the end of a word.
constexpr double closingSeconds = 0.5;

class AutoThreshold : public testing::TestWithParam<AutoCase> {};

TEST_P(AutoThreshold, GatesThePausesAndKeepsTheSpeech)
{
    const AutoCase& test = GetParam();
    const SpeechOverNoise material = speechOverNoise(test.kind, test.rmsDb);
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, SpeechOverNoise::sampleRate,
               static_cast<int64_t>(material.mixed.size()),
               [&](int64_t frame, int) { return material.mixed[static_cast<size_t>(frame)]; });
    const PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    ProcessOptions options;
    options.assignments = {ParameterAssignment::parse("Threshold=auto")};
    for (const std::string& assignment : test.more)
        options.assignments.push_back(ParameterAssignment::parse(assignment));

    const ProcessSummary summary = processFile(module, folder / "in.wav", folder / "out.wav", options);

    ASSERT_EQ(summary.settings.size(), 1 + test.more.size());
    const std::string& setting = summary.settings[0];
    EXPECT_NE(setting.find("Threshold = " + std::to_string(test.threshold) + " dB"), std::string::npos) << setting;
    EXPECT_EQ(setting.find("slow to close") != std::string::npos, test.crowded) << setting;
    // The line that process and batch print for the file names the choice.
    const std::string line = summaryLine(summary);
    EXPECT_NE(line.find("; Threshold auto " + std::to_string(test.threshold) + " dB; silenced"), std::string::npos)
        << line;
    const GatingOutcome outcome = gatingOutcome(material, readAudio(folder / "out.wav").samples);
    EXPECT_LE(outcome.largestLoudDropDb, 1.0);
    if (!test.pausesClose) return;
    for (size_t p = 0; p < outcome.closingSeconds.size(); ++p) {
        EXPECT_GE(outcome.closingSeconds[p], 0.0) << "pause " << p << " never silent";
        EXPECT_LE(outcome.closingSeconds[p], closingSeconds) << "pause " << p;
    }
}

// The speech's loud parts peak at about -9 dBFS: the threshold lies 10 dB
// above the noise floor, but between 45 and 25 dB below them. Pink noise at
// -40 dBFS leaves no threshold that both keeps the speech and closes the
// gate within the closing time; auto keeps the speech. Hum crosses zero only
// about a hundred times a second, and the gate counts its release in
// crossings: it closes in time with a shorter and quicker release.
INSTANTIATE_TEST_SUITE_P(
    NoiseFloors, AutoThreshold,
    testing::Values(AutoCase{"white", -40, -34, true, true}, AutoCase{"pink", -40, -34, true, false},
                    AutoCase{"brown", -40, -34, true, true}, AutoCase{"white", -55, -45, false, true},
                    AutoCase{"pink", -55, -46, false, true}, AutoCase{"brown", -55, -47, false, true},
                    AutoCase{"white", -80, -54, false, true}, AutoCase{"pink", -80, -54, false, true},
                    AutoCase{"brown", -80, -54, false, true},
                    AutoCase{"hum", -60, -50, false, true, {"Rel.Sens.=100", "Rel.Time=20"}}),
    caseName);

} // namespace
