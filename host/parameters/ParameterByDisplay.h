#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sfxhost::loader {
class EffectInstance;
}

namespace sfxhost::parameters {

// Setting a parameter by the value its text shows. The interface carries only
// normalized values (0 to 1), and a parameter's text is its natural value cut
// toward zero to a whole number, so a whole stretch of normalized values reads
// the same text. The value chosen is the edge of that stretch toward zero,
// where the natural value is the number itself: "-50" lands on -50.0 dB, not
// on -50.9; "200" on 200, not 200.9 (for 0, the middle of the stretch).
//
// It searches by bisection over the float values from 0 to 1, reading each
// probe's text back through the effect. Texts must read as numbers and must
// not decrease (or not increase) as the normalized value grows.

// The parameter that name means: its exact name, else its name in any case,
// else its index. Throws HostError (usage) listing the parameters, with the
// nearest name when the name looks misspelt.
int32_t findParameter(loader::EffectInstance& effect, const std::string& name);

// The lowest and highest number the parameter's texts show, or nothing when a
// text is not a number.
struct DisplayRange {
    double lowest;
    double highest;
};
std::optional<DisplayRange> displayRange(loader::EffectInstance& effect, int32_t index);

// Sets the parameter so that its text reads value, at the edge described
// above, and answers the normalized value set. Throws HostError (usage) when
// no normalized value reads value, saying what can be reached.
float setParameterByDisplay(loader::EffectInstance& effect, int32_t index, double value);

// Where setParameterNear put a parameter: the normalized value set, and the
// number in display units that the effect holds, which is value itself or,
// for a parameter that holds only whole numbers, the nearest one.
struct DisplaySetting {
    float normalized;
    double landed;
};

// Sets the parameter to any value within the range its texts show. A whole
// number goes where setParameterByDisplay puts it. Between two whole numbers
// a and b the normalized value is taken at value's place between the edges of
// a and b; if the effect then holds values between whole numbers (it reads
// back what it was sent, within a hundredth of the stretch, a quarter and
// three quarters of the way along), that is where it stays, otherwise it
// goes to the nearer of a and b (a half away from zero). The value the
// parameter holds already (exactDisplayValue) leaves it as it is. Throws
// HostError (usage) for a value outside the range, saying what it is.
DisplaySetting setParameterNear(loader::EffectInstance& effect, int32_t index, double value);

// The value in display units that the parameter holds, where its text shows
// less: the threshold's default, 2^-8, is -48.1648 dB behind the text "-48".
// It lies between the edges of the whole numbers around it, as
// setParameterNear places a fraction; for a parameter that holds whole
// numbers only it is the text's number. Probes a fresh twin of the effect
// (the same module, settings and program), so the effect itself is left as
// it was; nothing when the twin holds another value (an earlier setting) or
// the text is no number. setParameterNear leaves a parameter untouched when
// asked for this value (to the 6 digits that `info` shows).
std::optional<double> exactDisplayValue(loader::EffectInstance& effect, int32_t index);

// A parameter's texts as a sentence part: "Threshold (-144 to -12 dB)".
std::string describeParameter(loader::EffectInstance& effect, int32_t index);

} // namespace sfxhost::parameters
