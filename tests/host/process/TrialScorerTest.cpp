// Auto scores its trials through a scorer that finds what the input alone
// decides once: every field it gives must equal scoreTrial's, bit for bit,
// for outputs of the gate and for outputs that stress the pauses and the
// loud windows, at rates whose 20 ms window is two 10 ms steps and at rates
// where it is not, and for inputs of no whole window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GateTrial.h"
#include "PluginModule.h"
#include "SpeechOverNoise.h"
#include "TrialScorer.h"

using namespace sfxhost::autoset;
using sfxhost::loader::PluginModule;

namespace {

// Equal, or both not a number (an output that is not finite may make one).
void expectSame(double full, double scored, const char* field)
{
    EXPECT_TRUE(full == scored || (std::isnan(full) && std::isnan(scored)))
        << field << ": " << full << " against " << scored;
}

void expectSameScore(const TrialScore& full, const TrialScore& scored)
{
    expectSame(full.closedShare, scored.closedShare, "closedShare");
    expectSame(full.switchesPerSecond, scored.switchesPerSecond, "switchesPerSecond");
    EXPECT_EQ(full.onsets, scored.onsets);
    EXPECT_EQ(full.onsetsCut, scored.onsetsCut);
    EXPECT_EQ(full.loud, scored.loud);
    EXPECT_EQ(full.loudCut, scored.loudCut);
    expectSame(full.worstLoudCutDb, scored.worstLoudCutDb, "worstLoudCutDb");
    expectSame(full.loudExcess, scored.loudExcess, "loudExcess");
    EXPECT_EQ(scored.pauseDepthDb, 0.0);
}

double linear(double decibels) { return std::pow(10.0, decibels / 20); }

} // namespace

TEST(TrialScorer, ScoresAsTheWholeScoreDoes)
{
    const PluginModule module(NOISEGATE_MODULE);
    ASSERT_TRUE(module.valid()) << module.error();
    for (const char* noise : {"pink", "hum"}) {
        const SpeechOverNoise material = speechOverNoise(noise, -50);
        // 6 s and a part of a window: pauses, onsets, loud windows.
        const std::vector<float> input(material.mixed.begin(), material.mixed.begin() + 6 * 48000 + 123);
        std::vector<std::vector<float>> outputs;
        for (const GateSettings& settings : {GateSettings{-44, 585, 5, 100}, GateSettings{-40, 30, 100, 70},
                                             GateSettings{-20, 5, 100, 50}, GateSettings{-60, 100, 10, 50}})
            outputs.push_back(runGateTrial(module, 48000, {input}, settings, {}, {})[0]);
        outputs.push_back(input);
        outputs.push_back(std::vector<float>(input.size()));
        // Windows silenced in a pattern that switches within the pauses,
        // and -0 as silence.
        std::vector<float> pattern = input;
        for (size_t f = 0; f < pattern.size(); ++f)
            if ((f / 960) % 3 != 0) pattern[f] = (f / 960) % 2 ? -0.0f : 0.0f;
        outputs.push_back(pattern);
        // A module's output that is not finite here and there, on samples
        // that the loud windows weigh and on those under their size.
        // A few, far apart, so that most windows stay finite: small input
        // samples (near a zero crossing) beside loud ones, and loud ones.
        std::vector<float> broken = outputs[0];
        const float notFinite[] = {INFINITY, -INFINITY, NAN};
        size_t placed = 0;
        for (size_t f = 200, last = 0; f + 200 < input.size() && placed < 6; ++f) {
            const bool small = std::fabs(input[f]) < 1e-3f && std::fabs(input[f + 100]) > 0.1f;
            const bool large = std::fabs(input[f]) > 0.2f && placed >= 3;
            if ((small || large) && f > last + 20000) {
                broken[f] = notFinite[placed++ % 3];
                last = f;
            }
        }
        ASSERT_EQ(placed, 6u);
        outputs.push_back(broken);
        // The rate decides the window and the step: 441 is not two of 220.
        // The shares of sound kept for every loud window and onset, for
        // none, and for some (the rest weighed anew).
        for (const int32_t rate : {48000, 44100, 22050, 8000, 50, 7}) {
            for (const auto& [floorDb, loudDb] : {std::pair{-50.0, -10.0}, std::pair{-30.0, -6.0}}) {
                for (const size_t weighed : {TrialScorer::mostWeighed, size_t{0}, size_t{3000}}) {
                    const TrialScorer scorer(input, rate, linear(floorDb), linear(loudDb), weighed);
                    for (size_t k = 0; k < outputs.size(); ++k) {
                        SCOPED_TRACE(std::string(noise) + " at " + std::to_string(rate) + " Hz, floor " +
                                     std::to_string(floorDb) + ", " + std::to_string(weighed) +
                                     " frames weighed, output " + std::to_string(k));
                        const TrialScore full = scoreTrial(input, outputs[k], rate, linear(floorDb), linear(loudDb));
                        expectSameScore(full, scorer.score(outputs[k]));
                        // A trial that stops where the scorer stops reading
                        // scores the same whatever follows.
                        ASSERT_LE(scorer.framesRead(), input.size());
                        std::vector<float> stopped = outputs[k];
                        std::fill(stopped.begin() + static_cast<std::ptrdiff_t>(scorer.framesRead()), stopped.end(),
                                  NAN);
                        expectSameScore(full, scorer.score(stopped));
                    }
                }
            }
        }
    }
    // Less than a window.
    const std::vector<float> tiny(500, 0.25f), silence(500);
    expectSameScore(scoreTrial(tiny, silence, 48000, 0.001, 0.5), TrialScorer(tiny, 48000, 0.001, 0.5).score(silence));
}
