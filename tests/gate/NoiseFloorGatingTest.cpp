// The built module with its default program on speech over noise floors of
// every common kind: the pauses become digital silence once the gate has
// closed, and the speech passes. Noise crosses zero every few samples: a gate
// that let only its longer regions move the envelope would stay open on it.

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EffectOpcode.h"
#include "FourCharCode.h"
#include "HostOpcode.h"
#include "PluginModule.h"
#include "SpeechOverNoise.h"

using namespace sfxhost::loader;

namespace {

// A mono host at the material's rate: the second input is unconnected.
int32_t SFX_CALLBACK monoHost(EffectDescriptor*, int32_t opcode, int32_t index, int32_t, void*, float)
{
    switch (opcode) {
    case HostOpcode::hostVersion: return 1;
    case HostOpcode::sampleRate: return SpeechOverNoise::sampleRate;
    case HostOpcode::pinConnected: return index == 1 ? 1 : 0; // 0 is connected
    default: return 0;
    }
}

// The input through the module in blocks of 512 frames, followed by as many
// frames of silence as its latency; answers the output without the latency.
std::vector<float> gateThroughModule(const std::vector<float>& input)
{
    PluginModule module(NOISEGATE_MODULE);
    if (!module.valid()) throw std::runtime_error(module.error());
    EffectDescriptor* effect = module.entry()(monoHost);
    if (!effect || effect->magic != fourCharCode("SfxP")) throw std::runtime_error("the module offers no effect");
    const auto dispatch = [effect](int32_t opcode, int32_t value = 0, float opt = 0.0f) {
        return effect->dispatchEntry(effect, opcode, 0, value, nullptr, opt);
    };
    constexpr int32_t block = 512;
    dispatch(EffectOpcode::open);
    dispatch(EffectOpcode::setSampleRate, 0, static_cast<float>(SpeechOverNoise::sampleRate));
    dispatch(EffectOpcode::setBlockSize, block);
    dispatch(EffectOpcode::suspendResume, 1);
    const auto latency = static_cast<size_t>(effect->latency);

    std::vector<float> in(input), out(input.size() + latency + block);
    in.resize(out.size(), 0.0f);
    float unused[block] = {};
    for (size_t done = 0; done < input.size() + latency; done += block) {
        float* inputs[2] = {in.data() + done, unused};
        float* outputs[2] = {out.data() + done, unused};
        effect->processOverwriteEntry(effect, inputs, outputs, block);
    }
    dispatch(EffectOpcode::suspendResume, 0);
    dispatch(EffectOpcode::close);
    return {out.begin() + static_cast<std::ptrdiff_t>(latency),
            out.begin() + static_cast<std::ptrdiff_t>(latency + input.size())};
}

struct NoiseFloorCase {
    std::string kind;
    double rmsDb;
};

void PrintTo(const NoiseFloorCase& noise, std::ostream* out)
{
    *out << noise.kind << " noise at " << noise.rmsDb << " dBFS RMS";
}

std::string caseName(const testing::TestParamInfo<NoiseFloorCase>& info)
{
    return info.param.kind + "At" + std::to_string(static_cast<int>(-info.param.rmsDb)) + "dB";
}

class DefaultProgram : public testing::TestWithParam<NoiseFloorCase> {};

// What the gate needs to close, from the end of a word: the envelope falls
// from the speech's level to the threshold and the fade runs its course.
constexpr double closingSeconds = 0.5;

TEST_P(DefaultProgram, SilencesThePausesAndKeepsTheSpeech)
{
    const SpeechOverNoise material = speechOverNoise(GetParam().kind, GetParam().rmsDb);
    ASSERT_EQ(material.pauses.size(), 4u);
    ASSERT_GT(material.loud.size(), 100u);

    const GatingOutcome outcome = gatingOutcome(material, gateThroughModule(material.mixed));

    for (size_t p = 0; p < outcome.closingSeconds.size(); ++p) {
        EXPECT_GE(outcome.closingSeconds[p], 0.0) << "pause " << p << " never silent";
        EXPECT_LE(outcome.closingSeconds[p], closingSeconds) << "pause " << p;
    }
    EXPECT_LE(outcome.largestLoudDropDb, 1.0);
}

INSTANTIATE_TEST_SUITE_P(NoiseFloors, DefaultProgram,
                         testing::Values(NoiseFloorCase{"white", -70}, NoiseFloorCase{"pink", -70},
                                         NoiseFloorCase{"brown", -70}),
                         caseName);

} // namespace
