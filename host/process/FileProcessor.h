#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ChannelGrouping.h"
#include "ParameterAssignment.h"
#include "PluginModule.h"
#include "ProcessSummary.h"

namespace sfxhost::process {

// How to run a file through an effect.
struct ProcessOptions {
    int32_t program = -1;                          // the program to select first; -1 keeps the effect's
    std::vector<ParameterAssignment> assignments;  // then these, in order
    pipeline::ChannelGrouping channels = pipeline::ChannelGrouping::automatic; // one effect for which channels
    bool keepLatency = false;                      // leave the output delayed by the effect's latency
    int32_t blockSize = 512;                       // frames per processing call
    bool force = false;                            // replace existing output files
    std::string sampleType;                        // see outputFormatFor; empty for the input's
    std::string plotPath;                          // a PNG of what the effect did; empty for none
    bool progress = false;                         // a progress bar on stderr
    std::atomic<int32_t>* shareDone = nullptr;     // where the share of frames done goes, in millionths; or none
    bool overlap = true;                           // read and write on threads of their own, beside the effect
};

inline constexpr int32_t maxBlockSize = 1 << 16;

// A program number beyond what any effect may have (see maxDescriptorEntries),
// for numbers too long to be read as one.
inline constexpr int32_t unreachableProgram = INT32_MAX;

// Runs input through fresh effects of the module, one for each group of its
// channels (see ChannelGrouping), driven in lockstep, into output (format from its
// extension) and, when asked, draws the picture. The output appears only when
// complete; with latency compensation it has exactly the input's length and
// every sample stays where it was in the input, with keepLatency it is the
// input's length plus the latency, every sample that much later. The input is never written.
// Throws HostError: usage for impossible settings, failed for a file or module
// that cannot be read, processed or written. May run on any thread, several
// at once.
ProcessSummary processFile(const loader::PluginModule& module, const std::string& input, const std::string& output,
                           const ProcessOptions& options);

} // namespace sfxhost::process
