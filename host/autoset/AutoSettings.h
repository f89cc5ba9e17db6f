#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AutoMeasurement.h"
#include "ChannelGrouping.h"
#include "GateTrial.h"
#include "ParameterAssignment.h"
#include "PluginModule.h"

namespace sfxhost::autoset {

// What auto chose for a file, and why.
struct AutoChoice {
    bool chosen = false; // false: nothing measured (a stream, or a module without the gate's parameters)
    // Measured and left to the module's own settings (too short, or digital
    // silence only): a NAME=auto is dropped as well, not measured alone.
    bool declined = false;
    GateSettings settings;
    FixedSettings fixed;
    common::ChannelGrouping grouping = common::ChannelGrouping::automatic;
    std::string line;                  // "auto: Threshold -41 dB, ... (noise: ...); channels each (...)", or why none
    std::vector<std::string> summary;  // what it chose, "NAME auto VALUE[ UNIT]", for the summary line
    std::vector<std::string> warnings; // what a fixed --channels linked does to a loud channel
    int trials = 0;                    // trial runs the search made
};

// Measures the input (reading it whole, then rewinding it) and chooses the
// gate's four settings and, unless `requested` fixes it, the channel
// grouping:
// - per channel its noise floor, its loud parts and how often its quiet
//   parts cross zero, which sets how fast the envelope and the fade must go
//   (the gate counts both in crossings);
// - candidates: attack sensitivity 100 or 50, with the release paced by the
//   crossings or as fast as it goes, and 70 with the fastest release; for
//   each, the lowest threshold at which the quietest windows, run through
//   the effect, come out digitally silent once the envelope could have
//   fallen, with 2 dB to spare (1 dB over hum), 20 dB (at the most 18)
//   under the loud parts;
// - each candidate run over the file (or stretches of a long one) and
//   scored by what it did to the loud parts, the onsets and the pauses; the
//   first, fastest attack first, that costs little more than the cheapest
//   is chosen; before that, where the pauses of that one or of the cheapest
//   switch or stay open, it tries up to 6 thresholds a dB higher (up to
//   20 dB under the loud parts, until the pauses close) and keeps the
//   cheapest whose pauses cost clearly less;
// - channels each where a channel of a pair stays quiet (its loud parts
//   within 6 dB of the threshold) or the two are unrelated (a microphone
//   each), else the default grouping; with a grouping that links channels
//   fixed, a warning for a loud channel that its partner lowers by more
//   than 6 dB.
// A measurement too short (under 0.2 s) or of digital silence only chooses
// nothing, and `line` says so.
// Settings that assignments fix (a --set other than auto) are kept as set.
// The effect must have the parameters Threshold, Rel.Time, Rel.Sens. and
// Attack.Sens.; otherwise, and for an input that cannot be rewound, nothing
// is chosen and `line` says so (empty for another module).
// What auto is to measure: a file's name and rate, whether it can be read
// for measuring (a stream cannot be read twice), and the measurement.
struct AutoInput {
    std::string name;
    int32_t sampleRate = 0;
    bool measurable = true;
    std::function<AutoMeasurement()> measure;
};
AutoChoice chooseSettings(const loader::PluginModule& module, const AutoInput& input,
                          const std::vector<ParameterAssignment>& assignments, common::ChannelGrouping requested);

// The same from a measurement already made (of what `name` holds).
AutoChoice chooseSettings(const loader::PluginModule& module, const AutoMeasurement& measured, const std::string& name,
                          const std::vector<ParameterAssignment>& assignments, common::ChannelGrouping requested);

// Sets what auto chose on an effect (not the fixed settings; those come from
// the assignments, applied after).
void applyChoice(loader::EffectInstance& effect, const AutoChoice& choice);

// The assignments without those that ask for "auto" (auto chose those), nor
// the values that a later "auto" of the same parameter replaces.
std::vector<ParameterAssignment> withoutAuto(const std::vector<ParameterAssignment>& assignments);

} // namespace sfxhost::autoset
