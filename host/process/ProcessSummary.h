#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GateAnalysis.h"

namespace sfxhost::process {

// What processing one file came to.
struct ProcessSummary {
    std::string input, output;
    int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    std::string layout;      // "mono", "stereo", "6 channels in pairs", ...
    std::string coding;      // the output's lossy coding ("Vorbis", "Opus", "MP3"); else empty
    int32_t latency = 0;     // the effect's, in frames
    bool compensated = true; // the latency was removed from the output
    double wallSeconds = 0;  // processing time
    double silencedShare = 0, attenuatedShare = 0;
    analysis::LevelMeter before, after;
    std::vector<std::string> settings;  // what the program and --set options did, a line each
    std::vector<std::string> notes;     // choices sfxhost made for the user (the output's sample type)
    std::vector<std::string> warnings;  // what the user must know of: damage in the input, clipping
    bool damaged = false;               // the input was damaged (one of the warnings says how)
    std::vector<std::string> automatic; // what each --set NAME=auto chose, as "NAME auto VALUE UNIT"
};

// The one line that sfxhost prints for a processed file: the output's coding
// where it is lossy, duration, speed,
// latency, what "auto" chose, how much the effect silenced and attenuated, and
// the levels before and after.
std::string summaryLine(const ProcessSummary& summary);

} // namespace sfxhost::process
