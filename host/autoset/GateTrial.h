#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ParameterAssignment.h"
#include "PluginModule.h"

namespace sfxhost::loader {
class EffectInstance;
}

namespace sfxhost::autoset {

using parameters::ParameterAssignment;

// The four settings of a gate that auto chooses, in display units.
struct GateSettings {
    double threshold = -48; // dB
    int releaseTime = 100;
    int releaseSensitivity = 10;
    int attackSensitivity = 50;
};

// Where a module's effect keeps them: the parameter indices, -1 where it has
// no parameter of that name.
struct GateParameters {
    int32_t threshold = -1, releaseTime = -1, releaseSensitivity = -1, attackSensitivity = -1;
    bool complete() const
    {
        return threshold >= 0 && releaseTime >= 0 && releaseSensitivity >= 0 && attackSensitivity >= 0;
    }
};

GateParameters findGateParameters(loader::EffectInstance& effect);

// Which of the four the command line fixed (by --set), so that auto leaves them.
struct FixedSettings {
    bool threshold = false, releaseTime = false, releaseSensitivity = false, attackSensitivity = false;
};

// Sets the settings auto chose (those not fixed), then the assignments that
// fix the others (those whose value is not "auto").
void applyGateSettings(loader::EffectInstance& effect, const GateParameters& parameters, const GateSettings& settings,
                       const FixedSettings& fixed, const std::vector<ParameterAssignment>& assignments);

// Runs one or two channels (channel[c][frame]) through a fresh effect of the
// module with these settings and answers the output, the latency removed.
// Auto runs its trials through one TrialEffect (TrialEffect.h) instead,
// which gives the same output, bit for bit.
std::vector<std::vector<float>> runGateTrial(const loader::PluginModule& module, int32_t sampleRate,
                                             const std::vector<std::vector<float>>& input, const GateSettings& settings,
                                             const FixedSettings& fixed,
                                             const std::vector<ParameterAssignment>& assignments);

// How a trial treated one channel, found from the input and output alone,
// with the channel's noise floor and loud level (linear) to tell its parts:
struct TrialScore {
    double pauseDepthDb = 0; // median dB quieter over the quiet windows (RMS within 6 dB of the floor); 120 silent
    double closedShare = 0;  // share of the quiet windows that came out digitally silent
    double switchesPerSecond =
        0; // changes between silent and not in a run of quiet windows, after its first silent one
    // 10 ms where the level rises 12 dB over the floor after 100 ms of quiet,
    // and those whose samples over 12 dB above the floor lose more than 3 dB.
    int onsets = 0, onsetsCut = 0;
    // 20 ms windows peaking within 17 dB of the loud level (and 20 dB over the
    // floor), and those whose
    // samples within 26 dB of it (and 12 dB over the floor) lose more than 1 dB.
    int loud = 0, loudCut = 0;
    double worstLoudCutDb = 0;
    // Those cut by more than 1 dB, each counted by how much more (1 dB more
    // or over counts 1): a window that loses 1.1 dB, where the noise taken
    // away before a word may be the most of it, weighs little.
    double loudExcess = 0;
};

// Every field, the whole input and output read. Auto scores its trials
// through a TrialScorer (TrialScorer.h) instead, which gives the same score
// but for the pause depth.
TrialScore scoreTrial(const std::vector<float>& input, const std::vector<float>& output, int32_t sampleRate,
                      double floor, double loud);

// The energy of the sound that stands out of the noise (of mean power
// `noisePower`), in the input and in the output, over frames begin to end
// whose input is at least `above` in size; and how many dB of it the output
// lost (120 where none is left, 0 where there was none).
std::pair<double, double> soundEnergiesAbove(const float* input, const float* output, size_t begin, size_t end,
                                             double above, double noisePower);
double soundLossDb(double in, double out);

// The pauses among a trial's 20 ms windows (`window` frames each): runs of
// quiet windows of 0.3 s or more, and of four at least, each without its
// last 60 ms, where the next sound may open the gate. Calls
// pause(first, last) for each, in order; windows first to last - 1 are the pause.
template <typename PauseFunction>
void forEachPause(const std::vector<char>& quietWindows, int32_t sampleRate, size_t window, PauseFunction&& pause)
{
    const size_t shortestPause = static_cast<size_t>(0.3 * sampleRate) / window;
    for (size_t w = 0; w < quietWindows.size();) {
        size_t end = w;
        while (end < quietWindows.size() && quietWindows[end])
            ++end;
        const size_t last = end - std::min<size_t>(end - w, 3);
        if (end - w >= std::max<size_t>(4, shortestPause)) pause(w, last);
        w = std::max(end, w + 1);
    }
}

} // namespace sfxhost::autoset
