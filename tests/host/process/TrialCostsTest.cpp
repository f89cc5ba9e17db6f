// Auto runs a candidate's trials side by side on helper threads: whatever
// the number of helpers, the order the candidates are asked for, and what
// was run ahead, each cost and the count of trials must be the same, bit
// for bit, as when every trial runs in turn on the caller's thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AutoMeasurement.h"
#include "PluginModule.h"
#include "SpeechOverNoise.h"
#include "TrialCosts.h"
#include "TrialEffect.h"

using namespace sfxhost::autoset;
using sfxhost::loader::PluginModule;

TEST(TrialCosts, TheSameWhateverTheHelpers)
{
    const PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    constexpr int32_t rate = SpeechOverNoise::sampleRate;
    const SpeechOverNoise pink = speechOverNoise("pink", -50), hum = speechOverNoise("hum", -60);
    // Three channels, the third a copy of the first (scored as it), 4 s.
    const size_t frames = 4 * rate + 77;
    const std::vector<float> first(pink.mixed.begin(), pink.mixed.begin() + static_cast<std::ptrdiff_t>(frames)),
        second(hum.mixed.begin(), hum.mixed.begin() + static_cast<std::ptrdiff_t>(frames));
    const AutoMeasurement measured = measureForAuto({first, second, first}, rate);
    ASSERT_EQ(measured.stretches.size(), 1u);

    const std::vector<GateSettings> candidates = {
        {-44, 585, 5, 100}, {-40, 30, 100, 70}, {-52, 5, 100, 100}, {-44, 585, 5, 100}, {-30, 100, 10, 50},
    };
    // `handed` go to the helpers while the caller runs trials of its own.
    auto costsWith = [&](int helpers, const std::vector<GateSettings>& ahead,
                         const std::vector<GateSettings>& handed = {}) {
        TrialEffect effect(module, rate, {}, {});
        TrialPool pool(module, rate, {}, {}, effect, helpers);
        TrialCosts costs(measured, effect, pool);
        for (const GateSettings& settings : handed) {
            costs.ahead(settings);
            effect.run({measured.channel[0].quiet}, settings);
        }
        costs.prefetch(ahead);
        std::vector<std::pair<TrialCost, int>> answers;
        for (const GateSettings& settings : candidates) {
            int trials = 0;
            answers.push_back({costs.cost(settings, trials), trials});
        }
        return answers;
    };
    const auto inTurn = costsWith(0, {});
    std::vector<GateSettings> reversed(candidates.rbegin(), candidates.rend());
    for (const int helpers : {1, 2, 3, 8})
        for (const auto& ahead :
             {candidates, reversed, std::vector<GateSettings>(candidates.begin(), candidates.begin() + 2),
              std::vector<GateSettings>{}}) {
            SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(ahead.size()) + " ahead");
            const auto answers = costsWith(helpers, ahead);
            ASSERT_EQ(answers.size(), inTurn.size());
            for (size_t k = 0; k < answers.size(); ++k) {
                EXPECT_EQ(answers[k].first.total, inTurn[k].first.total) << "candidate " << k;
                EXPECT_EQ(answers[k].first.pauses, inTurn[k].first.pauses) << "candidate " << k;
                EXPECT_EQ(answers[k].second, inTurn[k].second) << "candidate " << k;
            }
        }
    // Handed to the helpers as they are found, and then run ahead too.
    for (const int helpers : {1, 2})
        for (const auto& handed : {candidates, std::vector<GateSettings>(candidates.begin() + 1, candidates.end())}) {
            SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(handed.size()) + " handed");
            const auto answers = costsWith(helpers, reversed, handed);
            ASSERT_EQ(answers.size(), inTurn.size());
            for (size_t k = 0; k < answers.size(); ++k) {
                EXPECT_EQ(answers[k].first.total, inTurn[k].first.total) << "candidate " << k;
                EXPECT_EQ(answers[k].first.pauses, inTurn[k].first.pauses) << "candidate " << k;
                EXPECT_EQ(answers[k].second, inTurn[k].second) << "candidate " << k;
            }
        }
    // Every channel counts a trial, the copy too.
    EXPECT_EQ(inTurn[0].second, 3);
}
