#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ParameterAssignment.h"
#include "PluginModule.h"
#include "ProcessSummary.h"

namespace sfxhost::audiofile {
class SoundFileReader;
}

namespace sfxhost::process {

// How to run a file through an effect.
struct ProcessOptions {
    int32_t program = -1;                          // the program to select first; -1 keeps the effect's
    std::vector<ParameterAssignment> assignments;  // then these, in order
    bool keepLatency = false;                      // leave the output delayed by the effect's latency
    int32_t blockSize = 512;                       // frames per processing call
    bool force = false;                            // replace existing output files
    std::string sampleType;                        // see outputFormatFor; empty for the input's
    std::string plotPath;                          // a PNG of what the effect did; empty for none
    bool progress = false;                         // a progress bar on stderr
    bool overlap = true;                           // read and write on threads of their own, beside the effect
    bool strict = false;                           // damaged input is an error, not a warning
    int64_t memoryBudget = 0;                      // bytes processing may take; 0 for defaultMemoryBudget()
    double quality = -1;                           // lossy outputs: 0 (smallest) to 10 (best); -1 the coding's default
    std::string bitrateMode;                       // lossy outputs: constant, average or variable; empty the default
    std::string streamType;                        // the format of standard output (OUTPUT "-"), as an extension
};

// OUTPUT names that are no file: standard output, and no audio output at all
// (the summary and the picture only).
inline constexpr const char* standardOutput = "-";
inline constexpr const char* noAudioOutput = "-n";

inline constexpr int32_t maxBlockSize = 1 << 16;

// Runs input through a fresh effect of the module into output (format from its
// extension) and, when asked, draws the picture. The output appears only when
// complete; it has exactly the input's length, and with latency compensation
// every sample stays where it was in the input. The input is never written.
// An input of unknown length is read to its end. OUTPUT "-" streams the
// audio to standard output in the format that streamType names; "-n" writes
// no audio. Damaged input gives what
// could be read and the damage among the summary's warnings; with strict, an
// error and no output.
// Throws HostError: usage for impossible settings, failed for a file or module
// that cannot be read, processed or written. May run on any thread, several
// at once.
ProcessSummary processFile(const loader::PluginModule& module, const std::string& input, const std::string& output,
                           const ProcessOptions& options);
// The same for an input already open (named by its path()).
ProcessSummary processFile(const loader::PluginModule& module, audiofile::SoundFileReader& input,
                           const std::string& output, const ProcessOptions& options);

// Throws HostError (usage) when the options would put two outputs in one
// place (the picture on the audio).
void refuseClashingOutputs(const std::string& output, const ProcessOptions& options);

} // namespace sfxhost::process
