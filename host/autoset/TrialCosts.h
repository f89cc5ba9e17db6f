#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "AutoMeasurement.h"
#include "GateTrial.h"
#include "PluginModule.h"
#include "TrialEffect.h"
#include "TrialPool.h"
#include "TrialScorer.h"

namespace sfxhost::autoset {

// Quiet parts that cross zero less often than this hold no sound of 10 Hz or
// over: an offset from zero, which the gate, deciding at zero crossings,
// never closes.
constexpr double offsetCrossings = 20;

// Whether a channel's trials are scored: not one of digital silence, nor
// one that only an offset keeps from closing (no candidate closes it, and it
// passes as it is).
bool scoredChannel(const AutoMeasurement::Channel& channel);

// What a candidate's trials on every stretch did, channel by channel
// through effects of their own: its cost (lower is better), and the part of
// it that the pauses make (switching, or left open).
struct TrialCost {
    double total = 0;
    double pauses = 0;
};

// The costs of candidates over a measurement's stretches. A candidate's
// trials (one per stretch and channel, a channel the same as another, bit
// for bit, scored as that one) run through the pool's own effect, on the
// caller's thread, when its cost is asked; or ahead, when `prefetch` names
// it, side by side on the pool's helpers; or on the helpers alone while the
// caller goes on with other trials, when `ahead` names it. The scorers are
// made on the helpers too, as the costs are made, or where a trial needs
// one first. A cost is the same, bit for bit, whichever thread ran its
// trials and however many helpers there are.
class TrialCosts {
  public:
    TrialCosts(const AutoMeasurement& measured, TrialEffect& effect, TrialPool& pool);
    ~TrialCosts();
    TrialCosts(const TrialCosts&) = delete;
    TrialCosts& operator=(const TrialCosts&) = delete;

    // Runs the trials of these candidates ahead, side by side (nothing
    // without helpers, or where the trials are too short to pay for them).
    void prefetch(const std::vector<GateSettings>& candidates);
    // Hands the trials of this candidate to the helpers, which run them
    // while the caller goes on (nothing without helpers, or where the
    // trials are too short to pay for them). The caller's own effect stays
    // the caller's.
    void ahead(const GateSettings& candidate);
    // The cost of a candidate; `trials` counts its trials, run now or ahead.
    TrialCost cost(const GateSettings& settings, int& trials);
    // Whether prefetch runs anything: false without helpers.
    bool sideBySide() const { return pool_.helpers() > 0; }

    // The helpers that pay on this machine for a measurement's trials: none
    // for a stretch longer than helperFrames (each helper holds a trial's
    // output of one), nor on one processor (the trials of the quiet
    // parts, in turn, never run on them).
    // Nor over this rate, where each helper's effect, a look-ahead of an
    // eighth of a second, would hold more than half a MiB.
    static int helpersFor(const AutoMeasurement& measured);
    static constexpr int32_t highestHelperRate = 384000;
    // The most frames of a stretch that helpers take, and their memory.
    static int64_t helperFrames(int32_t sampleRate, int channels);
    static int64_t helperBytes(int32_t sampleRate, int channels);

  private:
    struct Known;
    std::vector<TrialScore> scoresOf(const GateSettings& settings);
    const Known* find(const GateSettings& settings) const;
    // The scorer of a stretch and channel that has one, made on first use
    // (by whichever thread comes first).
    const TrialScorer& scorer(size_t at);
    // Whether helpers pay for trials of this many candidates.
    int workersFor(size_t candidates) const;
    void waitForAhead();

    const AutoMeasurement& measured_;
    TrialEffect& effect_;
    TrialPool& pool_;
    // Per stretch and channel (flattened, stretch by stretch): whether it is
    // scored, whether it has a scorer of its own, the scorer, made once,
    // its input, and the earlier channel of the stretch it equals (its own
    // index where none).
    std::vector<char> scored_, scoring_;
    std::vector<std::unique_ptr<TrialScorer>> scorers_;
    std::unique_ptr<std::once_flag[]> made_;
    std::vector<const std::vector<float>*> inputs_;
    std::vector<size_t> channels_;
    std::vector<size_t> sameAs_;
    size_t weighed_ = 0;
    // Known costs; those handed to the helpers are written there while the
    // caller goes on (a deque: adding one moves none).
    std::deque<Known> known_;
    bool posted_ = false;
};

} // namespace sfxhost::autoset
