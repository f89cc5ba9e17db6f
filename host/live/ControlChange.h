#pragma once

#include <cstdint>

namespace sfxhost::live {

// A change typed on the terminal, on its way from the control thread to the
// audio thread, which applies it just before its next processing call.
struct ControlChange {
    enum class Kind : int32_t { parameter, program, bypass };

    Kind kind = Kind::parameter;
    int32_t index = 0; // the parameter's index, the program's number, or 1 (bypass on) and 0 (off)
    float value = 0;   // the parameter's normalized value
};

} // namespace sfxhost::live
