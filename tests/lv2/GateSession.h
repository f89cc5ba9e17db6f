#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "LilvTestHost.h"
#include "ModuleSession.h"

// A session as a user would run it, played through the LV2 plug-in and
// through the module alike: blocks of varying size, the controls moved
// between some of them (whole numbers, as the module's texts show them), and
// now and then a deactivate and activate (a suspend and resume of the module).
// Until the first settings, both hold the default program.
struct GateSettings {
    int32_t thresholdDecibels = -48;
    int32_t releaseTime = 100;
    int32_t releaseSensitivity = 10;
    int32_t attackSensitivity = 50;
};

struct SessionBlock {
    uint32_t frames = 0;
    std::optional<GateSettings> settings; // applied before the block
    bool restart = false;                 // deactivate and activate before the block
};

struct GateSession {
    int32_t sampleRate = 48000;
    int32_t channels = 2;
    std::vector<SessionBlock> blocks;
    std::vector<std::vector<float>> input; // per channel

    int64_t frames() const;

    // Blocks of 0 to longestBlock frames over speech-like material, settings
    // changed at random between about one block in eight, restarts when asked.
    static GateSession random(uint32_t seed, int32_t sampleRate, int32_t channels, int64_t frames, int32_t longestBlock,
                              bool restarts);
};

GateControls controlsFor(const GateSettings& settings);

// The session's output per channel.
std::vector<std::vector<float>> renderThroughModule(const sfxhost::loader::PluginModule& module,
                                                    const GateSession& session);

// Through an instance that the caller made for the session's rate and
// channels; in place or into buffers of their own. latencies, when given,
// receives the latency port's value after every block.
std::vector<std::vector<float>> renderThroughPlugin(LilvTestInstance& instance, const GateSession& session,
                                                    bool inPlace, std::vector<float>* latencies = nullptr);
