#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NoiseFloor.h"

namespace sfxhost::loader {
class EffectInstance;
}

namespace sfxhost::parameters {

// One --set NAME=VALUE of the command line. VALUE is a number in the
// parameter's display units, @N for a raw normalized value N, or "auto" for a
// level between the input's noise floor and its loud parts.
struct ParameterAssignment {
    std::string name;
    std::string value;

    // Splits "NAME=VALUE". Throws HostError (usage) when there is no "=".
    static ParameterAssignment parse(const std::string& text);
};

// Where "auto" places a level: this far above the noise floor's RMS level,
// where a gate's envelope, which follows the peaks between zero crossings,
// falls below it in every common kind of noise ...
inline constexpr double autoMarginDb = 10.0;
// ... but never closer than this to the peaks of the loud parts, so that soft
// sounds between them pass ...
inline constexpr double autoHeadroomDb = 25.0;
// ... and never further below them than this: the further an envelope has to
// fall after a loud sound, the longer a gate takes to close.
inline constexpr double autoDepthDb = 45.0;

// Applies the assignments in order and answers one line for each, saying what
// was set (and, for "auto", what was measured). measureNoiseFloor is called
// only for "auto"; each value "auto" chose is added to chosen, when given, as
// "NAME auto VALUE UNIT". Throws HostError (usage) for an unknown parameter, a
// value that cannot be set, or "auto" on a parameter not in dB.
std::vector<std::string> applyAssignments(loader::EffectInstance& effect,
                                          const std::vector<ParameterAssignment>& assignments,
                                          const std::function<NoiseFloor()>& measureNoiseFloor,
                                          std::vector<std::string>* chosen = nullptr);

} // namespace sfxhost::parameters
