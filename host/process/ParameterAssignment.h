#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NoiseFloor.h"

namespace sfxhost::loader {
class EffectInstance;
}

namespace sfxhost::process {

// One --set NAME=VALUE of the command line. VALUE is a number in the
// parameter's display units, @N for a raw normalized value N, or "auto" for a
// level a few dB above the input's noise floor.
struct ParameterAssignment {
    std::string name;
    std::string value;

    // Splits "NAME=VALUE". Throws HostError (usage) when there is no "=".
    static ParameterAssignment parse(const std::string& text);
};

// How far above the noise floor "auto" places a level.
inline constexpr double autoMarginDb = 6.0;

// Applies the assignments in order and answers one line for each, saying what
// was set (and, for "auto", what was measured). measureNoiseFloor is called
// only for "auto". Throws HostError (usage) for an unknown parameter, a value
// that cannot be set, or "auto" on a parameter not in dB.
std::vector<std::string> applyAssignments(loader::EffectInstance& effect,
                                          const std::vector<ParameterAssignment>& assignments,
                                          const std::function<NoiseFloor()>& measureNoiseFloor);

} // namespace sfxhost::process
