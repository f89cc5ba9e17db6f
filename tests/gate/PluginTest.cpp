// The noise gate as a host meets it: descriptor, parameters, programs and
// names, latency, resume and suspend, and the two process entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "EffectFlags.h"
#include "EffectOpcode.h"
#include "FourCharCode.h"
#include "HostOpcode.h"
#include "TSfxNoiseGate.h"
#include "TestHost.h"

namespace {

// Equal values in all four fields (names aside).
bool sameValues(const TNoiseGateProgram& a, const TNoiseGateProgram& b)
{
    // Exact comparison is enough here because the values are stored and copied between program and
    // engine, never recomputed. Two infinite release times count as equal; a NaN in either program
    // would make the result false.
    return a.threshold == b.threshold && a.releaseTime == b.releaseTime &&
           a.releaseSensitivity == b.releaseSensitivity && a.attackSensitivity == b.attackSensitivity;
}

// Shared fixture. Each test gets a fresh host and gate, and mostly drives the gate through the
// descriptor's function pointers, as a host would; direct calls on the gate serve to inspect the
// state behind them.
class Plugin : public testing::Test {
  protected:
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return descriptor->dispatchEntry(descriptor, opcode, index, value, pointer, opt);
    }
    // Asks for a string by opcode. The buffer is filled with 'x' first, so an opcode that writes
    // nothing yields 64 'x' characters, which the tests for bad indices rely on. The bounded
    // length keeps the read inside the buffer when no terminator was written.
    std::string text(int32_t opcode, int32_t index = 0)
    {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        dispatch(opcode, index, 0, buffer);
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    }
    // Declaration order matters: the host is built before the gate and destroyed after it, and the
    // descriptor pointer can only be taken once the gate exists.
    TestHost host;
    TSfxNoiseGate gate{TestHost::callback};
    EffectDescriptor* descriptor = gate.getDescriptor();
};

TEST_F(Plugin, DescriptorAfterConstruction)
{
    EXPECT_EQ(descriptor->programCount, 16);
    EXPECT_EQ(descriptor->parameterCount, 4);
    EXPECT_EQ(descriptor->inputCount, 2);
    EXPECT_EQ(descriptor->outputCount, 2);
    EXPECT_EQ(descriptor->flags, 24u);
    // Checks the same field twice on purpose: the literal 24 pins the binary value a host sees,
    // the named flags pin its meaning. The identifier below is pinned the same way, with the first
    // character in the highest byte.
    EXPECT_EQ(descriptor->flags, uint32_t{EffectFlags::canMono | EffectFlags::canOverwrite});
    EXPECT_EQ(descriptor->effectId, fourCharCode("QdNG"));
    EXPECT_EQ(descriptor->effectId, 0x51644E47);
    EXPECT_EQ(descriptor->latency, 0);
    EXPECT_TRUE(host.requests.empty()); // construction asks the host nothing
}

TEST_F(Plugin, ValuesAndTextsAfterConstruction)
{
    EXPECT_EQ(dispatch(EffectOpcode::getProgram), 0);
    EXPECT_EQ(text(EffectOpcode::getProgramName), "Init");
    // Three of these images follow from (value - lowest) / (highest - lowest). The release time
    // runs from 1 to 5000, so 100 gives 99/4999; the sensitivities run from 1 to 100, so 10 gives
    // 9/99 and 50 gives 49/99.
    const float normalized[] = {0.726024f, 99.0f / 4999.0f, 9.0f / 99.0f, 49.0f / 99.0f};
    const char* const values[] = {"-48", "100", "10", "50"};
    const char* const names[] = {"Threshold", "Rel.Time", "Rel.Sens.", "Attack.Sens."};
    const char* const units[] = {"dB", "", "", ""};
    for (int32_t index = 0; index < 4; ++index) {
        EXPECT_NEAR(descriptor->getParameterEntry(descriptor, index), normalized[index], 1e-6) << index;
        EXPECT_EQ(text(EffectOpcode::getParameterText, index), values[index]);
        EXPECT_EQ(text(EffectOpcode::getParameterName, index), names[index]);
        EXPECT_EQ(text(EffectOpcode::getParameterUnit, index), units[index]);
    }
    EXPECT_TRUE(sameValues(gate.engine(), TNoiseGateProgram{}));
}

TEST_F(Plugin, ParametersStoreNaturalValuesAndReadBackTheirImage)
{
    struct {
        int32_t index;
        float normalized;
        const char* text;
        float readBack;
    } const cases[] = {
        {2, 0.5f, "51", 50.0f / 99.0f},
        {2, 0.3f, "31", 30.0f / 99.0f},
        {1, 0.5f, "2501", 2500.0f / 4999.0f},
        {3, 1.0f, "100", 1.0f},
        {0, 0.5f, "-77", 0.5f},
        {1, 1e38f, "2147483647", 1.0f}, // beyond the float range: an infinite release time
    };
    for (const auto& c : cases) {
        descriptor->setParameterEntry(descriptor, c.index, c.normalized);
        EXPECT_EQ(text(EffectOpcode::getParameterText, c.index), c.text) << c.index << " " << c.normalized;
        EXPECT_FLOAT_EQ(descriptor->getParameterEntry(descriptor, c.index), c.readBack);
    }
}

TEST_F(Plugin, IndicesOutsideTheParametersChangeNothingAndWriteNothing)
{
    const TNoiseGateProgram before = gate.engine();
    // 4 is the first index past the four parameters, and -1 checks the lower bound.
    for (int32_t index : {4, 7, -1}) {
        descriptor->setParameterEntry(descriptor, index, 0.5f);
        EXPECT_EQ(descriptor->getParameterEntry(descriptor, index), 0.0f);
        EXPECT_EQ(text(EffectOpcode::getParameterText, index), std::string(64, 'x'));
        EXPECT_EQ(text(EffectOpcode::getParameterName, index), std::string(64, 'x'));
        EXPECT_EQ(text(EffectOpcode::getParameterUnit, index), std::string(64, 'x'));
    }
    EXPECT_TRUE(sameValues(gate.engine(), before));
}

TEST_F(Plugin, EachProgramKeepsItsOwnValuesAndTheEngineFollowsTheCurrentOne)
{
    dispatch(EffectOpcode::setProgram, 0, 3);
    EXPECT_EQ(dispatch(EffectOpcode::getProgram), 3);
    descriptor->setParameterEntry(descriptor, 0, 0.25f);
    // Taken from the engine, not from the program, so the later comparison shows that switching
    // away and back loads the edited value into the engine again.
    const float programThreeThreshold = gate.engine().threshold;
    EXPECT_NE(programThreeThreshold, TNoiseGateProgram{}.threshold);

    dispatch(EffectOpcode::setProgram, 0, 0);
    EXPECT_TRUE(sameValues(gate.engine(), TNoiseGateProgram{}));
    EXPECT_EQ(text(EffectOpcode::getParameterText, 0), "-48");

    dispatch(EffectOpcode::setProgram, 0, 3);
    EXPECT_EQ(gate.engine().threshold, programThreeThreshold);
    EXPECT_EQ(text(EffectOpcode::getParameterText, 0), "-111");
}

TEST_F(Plugin, ProgramNumbersOutsideTheBankAreIgnored)
{
    dispatch(EffectOpcode::setProgram, 0, 5);
    // Moves program 5 away from the defaults. Without this, a wrong switch to an untouched program
    // would leave equal values and go unnoticed.
    descriptor->setParameterEntry(descriptor, 1, 1.0f);
    const TNoiseGateProgram before = gate.engine();
    for (int32_t program : {16, -1, 1000, std::numeric_limits<int32_t>::min()}) {
        // Both ways in must reject the number: the direct method and the opcode that carries it in
        // the value argument. 16 is the first number past the bank.
        gate.setProgram(program);
        dispatch(EffectOpcode::setProgram, 0, program);
        EXPECT_EQ(dispatch(EffectOpcode::getProgram), 5) << program;
        EXPECT_TRUE(sameValues(gate.engine(), before)) << program;
    }
}

TEST_F(Plugin, NamesBelongToTheirProgramAndFitTheirField)
{
    char name[] = "Lead vocal";
    dispatch(EffectOpcode::setProgram, 0, 2);
    const TNoiseGateProgram before = gate.engine();
    dispatch(EffectOpcode::setProgramName, 0, 0, name);
    EXPECT_TRUE(sameValues(gate.engine(), before));
    dispatch(EffectOpcode::setProgram, 0, 9);
    EXPECT_EQ(text(EffectOpcode::getProgramName), "Init");
    dispatch(EffectOpcode::setProgram, 0, 2);
    EXPECT_EQ(text(EffectOpcode::getProgramName), "Lead vocal");

    // A name longer than the field keeps its first 31 characters; the host's
    // buffer receives at most 32 bytes.
    std::string longName(40, 'n');
    dispatch(EffectOpcode::setProgramName, 0, 0, longName.data());
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    dispatch(EffectOpcode::getProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), std::string(31, 'n'));
    // The 31 characters and their terminator occupy bytes 0 to 31, so byte 32 is the first one
    // that must keep its fill.
    EXPECT_EQ(buffer[32], 'x');
}

TEST_F(Plugin, OpenReportsTheLatencyOfTheHostsRate)
{
    host.answer(HostOpcode::sampleRate, 48000);
    dispatch(EffectOpcode::open);
    EXPECT_EQ(descriptor->latency, 5999);
    EXPECT_EQ(gate.getSampleRate(), 48000.0f);
}

// An answer of zero counts as no answer: the rate set at construction stays, and the latency is
// still computed from it, 44100 / 8 rounded down to 5512, less one.
TEST_F(Plugin, OpenWithAHostAnsweringZeroKeepsTheDefaultRate)
{
    host.answer(HostOpcode::sampleRate, 0);
    dispatch(EffectOpcode::open);
    EXPECT_EQ(gate.getSampleRate(), 44100.0f);
    EXPECT_EQ(descriptor->latency, 5511);
}

// The latency is an eighth of the rate, rounded down, less one, and never below zero: 16 gives 2 -
// 1 = 1, while 15.9 gives 1 - 1 = 0. Rates beyond the 32-bit range are limited to 2147483647
// first, whose eighth is 268435455, hence 268435454. Negative rates and NaN give 0.
TEST_F(Plugin, SetSampleRateReportsTheLatencyOfAnyRate)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct {
        float rate;
        int32_t latency;
    } const cases[] = {
        {44100.9f, 5511},
        {44100.0f, 5511},
        {48000.0f, 5999},
        {96000.0f, 11999},
        {22050.0f, 2755},
        {16.0f, 1},
        {15.9f, 0},
        {0.0f, 0},
        {-44100.0f, 0},
        {3e9f, 268435454},
        {infinity, 268435454},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr, c.rate);
        EXPECT_EQ(descriptor->latency, c.latency) << c.rate;
        const float stored = gate.getSampleRate(); // unchanged, NaN included
        // Compared as bytes because NaN is unequal even to itself.
        EXPECT_EQ(std::memcmp(&c.rate, &stored, sizeof stored), 0) << c.rate;
    }
}

// Blocks through the descriptor's process entries, with outputs that show
// whether they were written.
class PluginProcessing : public Plugin {
  protected:
    static constexpr int32_t frames = 64;
    // A marker that can't be mistaken for output: the input is all zeros, so a gate that writes
    // produces silence, not -7.
    static constexpr float untouched = -7.0f;

    // Refills both outputs before each call, so samples from an earlier block can't pass for new
    // ones. Taking the entry as an argument lets the same helper drive both process entries.
    void process(ProcessEntry entry)
    {
        for (auto& channel : out)
            std::fill(std::begin(channel), std::end(channel), untouched);
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        entry(descriptor, inputs, outputs, frames);
    }
    // Meaningful only after process(), which gives the output array its first values. One changed
    // sample is enough to count.
    bool written(int32_t channel) const
    {
        for (float sample : out[channel])
            if (sample != untouched) return true;
        return false;
    }
    // The answer must be in place before the dispatch, since the gate asks about the pin while
    // resuming. Zero means connected.
    void resume(bool secondInputConnected)
    {
        host.answer(HostOpcode::pinConnected, secondInputConnected ? 0 : 1);
        dispatch(EffectOpcode::suspendResume, 0, 1);
    }

    float in[2][frames] = {};
    float out[2][frames];
};

TEST_F(PluginProcessing, ResumeAsksForTheRateThenTheSecondInputAndStartsTheEngine)
{
    host.answer(HostOpcode::sampleRate, 48000);
    resume(true);

    // The exact count also shows that each question is asked once. Pin index 1 is the second
    // input, counted from zero.
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_EQ(host.requests[0], (HostRequest{descriptor, HostOpcode::sampleRate, 0, 0, nullptr, 0.0f}));
    EXPECT_EQ(host.requests[1], (HostRequest{descriptor, HostOpcode::pinConnected, 1, 0, nullptr, 0.0f}));
    EXPECT_EQ(descriptor->latency, 5999);
    ASSERT_NE(gate.engine().channel(1), nullptr);
    // The ring holds 48000 / 8 = 6000 samples, one more than the reported latency.
    EXPECT_EQ(gate.engine().channel(0)->ring.length, 6000);
}

TEST_F(PluginProcessing, TheSecondInputDecidesBetweenOneAndTwoChannels)
{
    resume(false);
    ASSERT_NE(gate.engine().channel(0), nullptr);
    EXPECT_EQ(gate.engine().channel(1), nullptr);
    process(descriptor->processOverwriteEntry);
    EXPECT_TRUE(written(0));
    EXPECT_FALSE(written(1));

    // Suspending and resuming makes the gate ask again, so a changed connection takes effect at
    // the next resume.
    dispatch(EffectOpcode::suspendResume, 0, 0);
    resume(true);
    EXPECT_NE(gate.engine().channel(1), nullptr);
    process(descriptor->processOverwriteEntry);
    EXPECT_TRUE(written(0));
    EXPECT_TRUE(written(1));
}

TEST_F(PluginProcessing, TheEngineStartsAtTheRateTruncated)
{
    dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr, 44100.9f);
    host.answer(HostOpcode::sampleRate, 0); // keeps 44100.9
    resume(true);
    // 44100.9 and 44100 lead to the same ring: an eighth, rounded down, is 5512, and the latency
    // stays one below it.
    EXPECT_EQ(gate.engine().channel(0)->ring.length, 5512);
    EXPECT_EQ(descriptor->latency, 5511);
}

TEST_F(PluginProcessing, OutputsAreWrittenOnlyBetweenResumeAndSuspend)
{
    process(descriptor->processOverwriteEntry); // before the first resume
    EXPECT_FALSE(written(0));
    EXPECT_FALSE(written(1));

    resume(true);
    process(descriptor->processOverwriteEntry);
    EXPECT_TRUE(written(0));
    EXPECT_EQ(out[0][0], 0.0f); // still the delay's silence

    dispatch(EffectOpcode::suspendResume, 0, 0);
    process(descriptor->processOverwriteEntry);
    EXPECT_FALSE(written(0));
    EXPECT_FALSE(written(1));
}

// Even while resumed, the accumulating entry adds nothing to the outputs; a host gets sound only
// from the overwriting one.
TEST_F(PluginProcessing, TheAccumulatingEntryLeavesTheOutputsAlone)
{
    resume(true);
    process(descriptor->processEntry);
    EXPECT_FALSE(written(0));
    EXPECT_FALSE(written(1));
}

TEST(PluginLifetime, ClosingWithoutSuspendReleasesTheEngine)
{
    TestHost host;
    // Made with new and not deleted here: the close opcode ends the object's life, so the
    // descriptor must not be used after it. The second resume comes without a suspend between, so
    // the channels of the first must not be lost either.
    EffectDescriptor* descriptor = (new TSfxNoiseGate(TestHost::callback))->getDescriptor();
    descriptor->dispatchEntry(descriptor, EffectOpcode::suspendResume, 0, 1, nullptr, 0.0f);
    descriptor->dispatchEntry(descriptor, EffectOpcode::suspendResume, 0, 1, nullptr, 0.0f); // twice
    EXPECT_EQ(descriptor->dispatchEntry(descriptor, EffectOpcode::close, 0, 0, nullptr, 0.0f), 1);
    // The sanitizer build's leak check would report channels left behind.
}

} // namespace
