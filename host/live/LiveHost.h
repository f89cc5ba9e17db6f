#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxhost::live {

// `sfxhost live`: a module's effect in real time as a JACK client, with as
// many input and output ports as the effect has (one or two each), a status
// line, and commands on standard input while it runs (see LiveCommand.h).
struct LiveOptions {
    std::string modulePath;
    int32_t program = -1;                // select this program first; -1: leave the effect's own
    std::vector<std::string> sets;       // NAME=VALUE, as `process --set` takes them ("auto" excepted)
    std::vector<std::string> connectIn;  // the i-th feeds input i
    std::vector<std::string> connectOut; // output i feeds the i-th
    bool noConnect = false;              // no connections to the system's ports by default
    std::string clientName = "sfxhost";
    enum class Status { automatic, on, off };
    Status status = Status::automatic; // automatic: when stderr is a terminal
    // Auto (the command, and once at the start when --auto gives seconds)
    // measures the input of the last this many seconds; 0: the command only,
    // over defaultAutoSeconds.
    double autoSeconds = 0;
    static constexpr double defaultAutoSeconds = 10.0;
};

// Runs until `quit`, a signal (SIGINT, SIGTERM, SIGHUP) or the server's end,
// and answers the exit status: 0 after quit, 128 + the signal, 1 when the
// server went away. Throws HostError when it cannot start: no server, a port
// that does not exist, an effect that cannot run at the server's rate.
int runLive(const LiveOptions& options);

} // namespace sfxhost::live
