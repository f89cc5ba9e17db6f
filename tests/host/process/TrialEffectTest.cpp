// Auto's trials run one after another through one effect: each must come
// out as it does through a fresh effect, bit for bit, whatever ran before
// it (other settings, one channel or two, shorter or longer than the
// effect's latency, a run stopped part way), with and without settings
// that --set fixes.

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "GateTrial.h"
#include "PluginModule.h"
#include "SpeechOverNoise.h"
#include "TrialEffect.h"

using namespace sfxhost::autoset;
using sfxhost::loader::PluginModule;
using sfxhost::parameters::ParameterAssignment;

namespace {

struct Fixing {
    std::string name;
    FixedSettings fixed;
    std::vector<ParameterAssignment> assignments;
};

void PrintTo(const Fixing& fixing, std::ostream* out) { *out << fixing.name; }

std::string fixingName(const testing::TestParamInfo<Fixing>& info) { return info.param.name; }

class TrialEffectRuns : public testing::TestWithParam<Fixing> {};

TEST_P(TrialEffectRuns, EachRunEqualsAFreshEffect)
{
    const PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    const SpeechOverNoise material = speechOverNoise("pink", -50);
    constexpr int32_t rate = SpeechOverNoise::sampleRate;
    // Past many blocks of 512 and the latency of an eighth of a second, not
    // a whole number of blocks; and one shorter than the latency.
    const std::vector<float> left(material.mixed.begin(), material.mixed.begin() + 3 * rate + 37);
    std::vector<float> right(left.size());
    for (size_t f = 0; f < right.size(); ++f)
        right[f] = 0.5f * material.mixed[(f + 4801) % material.mixed.size()];
    const std::vector<float> shortOne(left.begin() + rate, left.begin() + rate + 1000);

    const std::vector<GateSettings> settings = {
        {-48, 100, 10, 50}, {-40, 1199, 2, 100},   {-47.5, 20, 100, 50}, {-60, 1, 1, 1},
        {-48, 100, 10, 50}, {-33, 5000, 100, 100}, {-144, 585, 6, 100},  {-12, 3, 50, 1},
    };
    const Fixing& fixing = GetParam();
    TrialEffect effect(module, rate, fixing.fixed, fixing.assignments);
    for (size_t k = 0; k < settings.size(); ++k) {
        SCOPED_TRACE("settings " + std::to_string(k));
        const GateSettings& s = settings[k];
        const auto fresh = [&](const std::vector<std::vector<float>>& input) {
            return runGateTrial(module, rate, input, s, fixing.fixed, fixing.assignments);
        };
        // After a run stopped part way.
        if (k % 2 == 1) {
            int64_t reached = 0;
            effect.run({left, right}, settings[(k + 3) % settings.size()],
                       [&](std::span<const std::vector<float>>, int64_t done) {
                           reached = done;
                           return done < 3000;
                       });
            EXPECT_GE(reached, 3000);
            EXPECT_LT(reached, 3000 + 512);
        }
        // Alternately one channel and two, and the short one.
        if (k % 3 == 0) {
            const auto reused = effect.run({left}, s);
            ASSERT_EQ(reused.size(), 1u);
            EXPECT_TRUE(reused[0] == fresh({left})[0]);
        } else if (k % 3 == 1) {
            const auto reused = effect.run({left, right}, s);
            ASSERT_EQ(reused.size(), 2u);
            const auto expected = fresh({left, right});
            EXPECT_TRUE(reused[0] == expected[0]);
            EXPECT_TRUE(reused[1] == expected[1]);
        } else {
            const auto reused = effect.run({shortOne}, s);
            ASSERT_EQ(reused.size(), 1u);
            EXPECT_TRUE(reused[0] == fresh({shortOne})[0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixings, TrialEffectRuns,
                         testing::Values(Fixing{"NothingFixed", {}, {}},
                                         Fixing{"ThresholdAndAttackFixed",
                                                {.threshold = true, .attackSensitivity = true},
                                                {{"Threshold", "-41.5"}, {"Attack.Sens.", "@0.3"}}},
                                         Fixing{"ReleaseFixedAndAnAutoLeft",
                                                {.releaseTime = true, .releaseSensitivity = true},
                                                {{"Rel.Time", "20"}, {"Rel.Sens.", "100"}, {"Threshold", "auto"}}}),
                         fixingName);

} // namespace
