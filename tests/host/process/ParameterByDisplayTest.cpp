// Parameters set by the value their text shows, found by bisection through
// the effect's own texts, and the noise floor that "auto" starts from.

#include <gtest/gtest.h>

#include <cmath>

#include "EffectInstance.h"
#include "HostError.h"
#include "HostTestFiles.h"
#include "NoiseFloorMeasurement.h"
#include "ParameterByDisplay.h"
#include "PluginModule.h"
#include "SoundFileReader.h"

using namespace sfxhost::common;
using namespace sfxhost::loader;
using namespace sfxhost::audiofile;
using namespace sfxhost::parameters;
using namespace sfxhost::process;

namespace {

// The natural value behind a normalized one, by each module's own scale.
using NaturalValue = double (*)(float normalized);

// Maps 0 to 1 onto -200 to 200 %: 0.375 gives 0.375 * 4 - 2 = -0.5, which is -50. The scaling runs
// in float and widens only afterwards, so float rounding is part of the result.
double delayGain(float v) { return static_cast<double>(v * 4.0f - 2.0f) * 100.0; }
// Maps 0 to 1 onto -144 to -12 dB; -50 lies at 94 / 132, about 0.712.
double delayLevel(float v) { return static_cast<double>(v) * 132.0 - 144.0; }
// The gate stores its threshold as a float amplitude; its text is the level of that.
double gateThreshold(float v)
{
    // The factor 0.05 is the division by 20 that turns decibels into an amplitude. Narrowing to
    // float before taking the logarithm again brings in the rounding of the stored amplitude;
    // without it the function would just return the level it computed.
    const auto amplitude = static_cast<float>(std::pow(10.0, (static_cast<double>(v) * 132.0 - 144.0) * 0.05));
    return 20.0 * std::log10(static_cast<double>(amplitude));
}
double roundHalfAway(double x) { return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }
// Whole numbers from 1 to 5000: 0.5 gives 2500.5, which rounds to 2501.
double gateReleaseTime(float v) { return roundHalfAway(1.0 + 4999.0 * static_cast<double>(v)); }
double gateSensitivity(float v) { return roundHalfAway(1.0 + 99.0 * static_cast<double>(v)); }

// One value to set by its text. The natural function has to be the scale of that very parameter,
// since the landing point is judged through it.
struct DisplayCase {
    const char* name;
    const char* parameter;
    double value;
    NaturalValue natural;
    double tolerance; // how far the natural value may lie from value
};

// Sets the value on a fresh effect and checks the result twice, by the text the effect then shows
// and by the natural value of the normalized number that was returned.
void expectLandsOnValue(const char* modulePath, const DisplayCase& test)
{
    const PluginModule module(modulePath);
    EffectInstance effect(module, StreamSettings{});
    const int32_t index = findParameter(effect, test.parameter);
    // What the effect reads back is the normalized image of what it stored (a
    // whole-number parameter answers (n - 1) / (top - 1)), not the value sent,
    // so the text and the natural value are what tell.
    const float normalized = setParameterByDisplay(effect, index, test.value);
    // strtod reads the leading number and ignores what follows it. This check alone would pass
    // anywhere in the stretch of positions that show the same number; the next one pins the place
    // within that stretch.
    EXPECT_EQ(std::strtod(effect.parameterText(index).c_str(), nullptr), test.value);
    EXPECT_NEAR(test.natural(normalized), test.value, test.tolerance) << "normalized " << normalized;
}

void PrintTo(const DisplayCase& test, std::ostream* out) { *out << test.name; }

class DelayDisplayValues : public testing::TestWithParam<DisplayCase> {};

// The edge toward zero of the stretch reading the value: -50 is -50.0, not
// -50.9; 150 is 150.0, not 150.9; 0 is the middle of the stretch reading 0.
TEST_P(DelayDisplayValues, LandOnTheValueItself) { expectLandsOnValue(DELAY_MODULE, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Parameters, DelayDisplayValues,
                         testing::Values(DisplayCase{"GainNegative", "Gain", -50, delayGain, 0.001},
                                         DisplayCase{"GainPositive", "Gain", 150, delayGain, 0.001},
                                         DisplayCase{"GainZero", "Gain", 0, delayGain, 0.001},
                                         DisplayCase{"GainLowest", "Gain", -200, delayGain, 0.001},
                                         DisplayCase{"GainHighest", "Gain", 200, delayGain, 0.001},
                                         DisplayCase{"LevelMiddle", "Level", -50, delayLevel, 0.0001},
                                         DisplayCase{"LevelLowest", "Level", -144, delayLevel, 0.0001},
                                         DisplayCase{"LevelHighest", "Level", -12, delayLevel, 0.0001}),
                         [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

class GateDisplayValues : public testing::TestWithParam<DisplayCase> {};

TEST_P(GateDisplayValues, LandOnTheValueItself) { expectLandsOnValue(NOISEGATE_MODULE, GetParam()); }

// The release and sensitivity rows can ask for a tolerance of 0 because their natural functions
// round to whole numbers: Rel.Time 200 comes from about 199 / 4999 and has to give exactly 200.
// Threshold passes through a float amplitude and a logarithm, so it needs some room.
INSTANTIATE_TEST_SUITE_P(Parameters, GateDisplayValues,
                         testing::Values(DisplayCase{"ThresholdMiddle", "Threshold", -50, gateThreshold, 0.01},
                                         DisplayCase{"ThresholdDefault", "Threshold", -48, gateThreshold, 0.01},
                                         DisplayCase{"ThresholdLowest", "Threshold", -144, gateThreshold, 0.01},
                                         DisplayCase{"ThresholdHighest", "Threshold", -12, gateThreshold, 0.01},
                                         DisplayCase{"ReleaseTime", "Rel.Time", 200, gateReleaseTime, 0},
                                         DisplayCase{"ReleaseTimeLowest", "Rel.Time", 1, gateReleaseTime, 0},
                                         DisplayCase{"ReleaseTimeHighest", "Rel.Time", 5000, gateReleaseTime, 0},
                                         DisplayCase{"ReleaseSensitivity", "Rel.Sens.", 30, gateSensitivity, 0},
                                         DisplayCase{"ReleaseSensitivityHighest", "Rel.Sens.", 100, gateSensitivity, 0},
                                         DisplayCase{"AttackSensitivity", "Attack.Sens.", 75, gateSensitivity, 0},
                                         DisplayCase{"AttackSensitivityLowest", "Attack.Sens.", 1, gateSensitivity, 0}),
                         [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

// Two values lie a whole step outside the range and 200.5 only half a step, so it must not be
// pulled back to 200. NaN is listed because every ordered comparison with it is false, which lets
// it slip past a plain check against both ends.
TEST(DisplayValues, OutsideTheTextsAreUsageErrors)
{
    const PluginModule module(DELAY_MODULE);
    EffectInstance effect(module, StreamSettings{});
    for (const double value : {201.0, -201.0, 200.5, std::nan("")})
        try {
            setParameterNear(effect, 0, value);
            ADD_FAILURE() << value << " was set";
        } catch (const HostError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage);
            EXPECT_NE(std::string(error.what()).find("Gain (-200 to 200 %)"), std::string::npos) << error.what();
        }
    // The same effect went through all four attempts, so this one check covers each of them.
    EXPECT_EQ(effect.parameterText(0), "-100") << "a failed search leaves the value as it was";
}

// Unlike DisplayCase, this keeps the value asked for apart from the one reached, as the two differ
// where the effect holds whole numbers: 100.4 asked, 100 landed.
struct NearCase {
    const char* name;
    const char* module;
    const char* parameter;
    double value;
    double landed; // what the effect holds
    NaturalValue natural;
    double tolerance;
};

void PrintTo(const NearCase& test, std::ostream* out) { *out << test.name; }

class ValuesBetweenWholeNumbers : public testing::TestWithParam<NearCase> {};

// A parameter that holds fractions takes the value itself; one that holds
// whole numbers takes the nearest, a half away from zero.
TEST_P(ValuesBetweenWholeNumbers, LandOnTheNearestValueTheEffectHolds)
{
    const NearCase& test = GetParam();
    const PluginModule module(test.module);
    EffectInstance effect(module, StreamSettings{});
    const int32_t index = findParameter(effect, test.parameter);
    // The natural scale of a row fits only the parameter of exactly this name, so a module
    // answering with another name is skipped instead of being measured against the wrong scale.
    if (effect.parameterName(index) != test.parameter) GTEST_SKIP() << "needs the noise gate, not the placeholder";
    const DisplaySetting setting = setParameterNear(effect, index, test.value);
    // The reported landing value must match exactly; only the natural value worked out from the
    // normalized float is allowed rounding.
    EXPECT_EQ(setting.landed, test.landed);
    EXPECT_NEAR(test.natural(setting.normalized), test.landed, test.tolerance) << "normalized " << setting.normalized;
}

// Gain -0.25 and 0.75 both lie in the stretch that reads 0, so the text cannot tell them apart and
// the position has to be worked out more finely. For whole numbers, 100.4 goes down, 100.5 goes up
// to 101, and 4999.9 reaches the top of the range.
INSTANTIATE_TEST_SUITE_P(
    Parameters, ValuesBetweenWholeNumbers,
    testing::Values(NearCase{"GainFraction", DELAY_MODULE, "Gain", 33.5, 33.5, delayGain, 0.001},
                    NearCase{"GainBelowZero", DELAY_MODULE, "Gain", -0.25, -0.25, delayGain, 0.001},
                    NearCase{"GainAboveZero", DELAY_MODULE, "Gain", 0.75, 0.75, delayGain, 0.001},
                    NearCase{"LevelFraction", DELAY_MODULE, "Level", -40.5, -40.5, delayLevel, 0.0001},
                    NearCase{"ThresholdFraction", NOISEGATE_MODULE, "Threshold", -40.5, -40.5, gateThreshold, 0.001},
                    NearCase{"ThresholdNearTop", NOISEGATE_MODULE, "Threshold", -12.25, -12.25, gateThreshold, 0.001},
                    NearCase{"ReleaseTimeDown", NOISEGATE_MODULE, "Rel.Time", 100.4, 100, gateReleaseTime, 0},
                    NearCase{"ReleaseTimeHalfUp", NOISEGATE_MODULE, "Rel.Time", 100.5, 101, gateReleaseTime, 0},
                    NearCase{"ReleaseTimeUp", NOISEGATE_MODULE, "Rel.Time", 4999.9, 5000, gateReleaseTime, 0},
                    NearCase{"SensitivityDown", NOISEGATE_MODULE, "Rel.Sens.", 1.2, 1, gateSensitivity, 0}),
    [](const testing::TestParamInfo<NearCase>& info) { return info.param.name; });

TEST(DisplayValues, ParametersAreFoundByNameInAnyCaseOrByIndex)
{
    const PluginModule module(DELAY_MODULE);
    EffectInstance effect(module, StreamSettings{});
    EXPECT_EQ(findParameter(effect, "Level"), 1);
    EXPECT_EQ(findParameter(effect, "level"), 1);
    EXPECT_EQ(findParameter(effect, "1"), 1);
    try {
        // One missing letter is close enough to earn a suggestion; "Volume" below resembles
        // neither name, so its message lists the parameters with their indexes and ranges instead.
        findParameter(effect, "Levl");
        ADD_FAILURE() << "found";
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find("unknown parameter \"Levl\" (did you mean Level?)"), std::string::npos)
            << error.what();
    }
    try {
        findParameter(effect, "Volume");
        ADD_FAILURE() << "found";
    } catch (const HostError& error) {
        EXPECT_EQ(error.status(), ExitStatus::usage);
        EXPECT_NE(std::string(error.what()).find("0 Gain (-200 to 200 %), 1 Level (-144 to -12 dB)"), std::string::npos)
            << error.what();
    }
}

// Noise whose RMS level is 0.001 (-60 dBFS) in the quietest 20 ms windows,
// and higher in a few, under bursts at 0.5 in a third of the file.
float knownFloor(int64_t frame, int)
{
    // The pattern repeats every 6000 frames: 2000 of burst, 1000 of noise at 0.002, 3000 at 0.001.
    // The sign flips on every frame while the size stays, so a window within one stretch has an
    // RMS equal to its amplitude, and 0.001 is exactly -60 dB.
    if (frame % 6000 < 2000) return frame % 2 ? 0.5f : -0.5f;
    const float noise = frame % 2 ? 0.001f : -0.001f;
    return frame % 6000 < 3000 ? 2.0f * noise : noise;
}

TEST(NoiseFloorMeasure, FindsTheRmsOfTheQuietestTenthAndThePeakOfTheLoudestTenth)
{
    ScratchFolder folder;
    // Samples are stored as float because 16 bits would round 0.001 to 33 / 32768, about 0.06 dB
    // too high for the tolerance below. Of the 300 windows, 144 lie wholly in the quiet noise and
    // 96 wholly in bursts, so the quietest and the loudest 30 are free of windows that straddle
    // two levels.
    writeAudio(folder / "floor.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8000, 48000, knownFloor);
    SoundFileReader reader(folder / "floor.wav");
    const NoiseFloor floor = measureNoiseFloor(reader);
    EXPECT_NEAR(floor.levelDb, -60.0, 1e-4);
    EXPECT_NEAR(floor.loudDb, 20.0 * std::log10(0.5), 1e-4);
    // At 8000 Hz a 20 ms window is 160 frames, which makes 300 windows with nothing left over.
    EXPECT_EQ(floor.windows, 48000 / 160);

    // The reader is back at the start.
    std::vector<float> first(2);
    // The read counts in frames, so one frame fills both floats of this two-channel file.
    ASSERT_EQ(reader.read(first.data(), 1), 1);
    EXPECT_EQ(first[0], knownFloor(0, 0));
}

// With every sample zero there is no finite level in decibels, so the measurement has to throw
// instead of returning a floor.
TEST(NoiseFloorMeasure, DigitalSilenceHasNone)
{
    ScratchFolder folder;
    writeAudio(folder / "silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000,
               [](int64_t, int) { return 0.0f; });
    SoundFileReader reader(folder / "silence.wav");
    EXPECT_THROW(measureNoiseFloor(reader), HostError);
}

} // namespace
