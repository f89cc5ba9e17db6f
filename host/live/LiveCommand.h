#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::live {

// One line typed on the terminal while `sfxhost live` runs:
//   set NAME VALUE    a parameter by name (or index), VALUE as --set takes it
//   program N         select program N
//   bypass on|off     the input, delayed by the effect's latency, instead of the effect's output
//   auto              measure the input of the last seconds and choose the gate's settings
//   quit              stop
struct LiveCommand {
    enum class Kind { none, set, program, bypass, automatic, quit };

    Kind kind = Kind::none; // none: an empty line
    std::string name;       // set: the parameter (may hold spaces)
    std::string value;      // set: the value
    int32_t program = 0;    // program
    bool bypass = false;    // bypass: on

    // Throws HostError (usage) saying what is wrong and what is understood.
    static LiveCommand parse(const std::string& line);
};

// The commands, for the start-up note and error messages.
inline constexpr const char* liveCommandsHelp = "set NAME VALUE, program N, bypass on|off, auto, quit";

} // namespace sfxhost::live
