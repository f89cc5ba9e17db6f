#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "BlockPipeline.h"
#include "ChannelGrouping.h"
#include "ParameterAssignment.h"
#include "PluginModule.h"
#include "ProcessSummary.h"

namespace sfxhost::audiofile {
class SoundFileReader;
}

namespace sfxhost::process {

class SharedMemoryBudget;
using parameters::ParameterAssignment;

// How to run a file through an effect.
struct ProcessOptions {
    int32_t program = -1;                         // the program to select first; -1 keeps the effect's
    std::vector<ParameterAssignment> assignments; // then these, in order
    bool autoSettings = false; // without a program, choose the settings that assignments leave (chooseSettings)
    common::ChannelGrouping channels = common::ChannelGrouping::automatic; // one effect for which channels
    bool keepLatency = false;                  // leave the output delayed by the effect's latency
    int32_t blockSize = 512;                   // frames per processing call
    bool force = false;                        // replace existing output files
    std::string sampleType;                    // see outputFormatFor; empty for the input's
    std::string plotPath;                      // a PNG of what the effect did; empty for none
    bool progress = false;                     // a progress bar on stderr
    std::atomic<int32_t>* shareDone = nullptr; // where the share of frames done goes, in millionths; or none
    bool overlap = true;                       // read and write on threads of their own, beside the effect
    bool strict = false;                       // damaged input is an error, not a warning
    int64_t memoryBudget = 0;                  // bytes processing may take; 0 for defaultMemoryBudget()
    double quality = -1;                       // lossy outputs: 0 (smallest) to 10 (best); -1 the coding's default
    std::string bitrateMode;                   // lossy outputs: constant, average or variable; empty the default
    std::string streamType; // the format as an extension, in place of the output's (OUTPUT "-" needs it)
    SharedMemoryBudget* batchMemory = nullptr; // a batch's budget, shared with its other files; or none
    // A file of at most this many blocks (of the pipeline's) runs in turn,
    // overlap or not.
    int64_t inTurnUpTo = pipeline::PipelineShape::shortStream;
};

// OUTPUT names that are no file: standard output, and no audio output at all
// (the summary and the picture only).
inline constexpr const char* standardOutput = "-";
inline constexpr const char* noAudioOutput = "-n";

inline constexpr int32_t maxBlockSize = 1 << 16;

// A program number beyond what any effect may have (see maxDescriptorEntries),
// for numbers too long to be read as one.
inline constexpr int32_t unreachableProgram = INT32_MAX;

// Runs input through fresh effects of the module, one for each group of its
// channels (see ChannelGrouping), driven in lockstep, into output (format from its
// extension) and, when asked, draws the picture. The output appears only when
// complete; with latency compensation it has exactly the input's length and
// every sample stays where it was in the input, with keepLatency it is the
// input's length plus the latency, every sample that much later. The input
// is never written. An input of unknown length is read to its end. OUTPUT
// "-" streams the audio to standard output in the format that streamType
// names; "-n" writes no audio. Damaged input gives what could be read and
// the damage among the summary's warnings; with strict, an error and no
// output. Input samples that are not finite reach the effect as 0, counted
// among the warnings; with strict, an error and no output.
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
