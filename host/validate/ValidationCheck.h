#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginModule.h"
#include "ProbedEffect.h"

namespace sfxhost::validate {

// What every check of the validator is given: the module (loaded in the
// check's own process), where it came from, the run's seed and whether
// answers that the interface leaves to the effect are judged too.
struct CheckContext {
    const loader::PluginModule* module; // null for checks that do not load it
    std::string modulePath;
    uint32_t seed = 0;
    bool strict = false;

    // A fresh effect of the module, opened, told about the stream.
    ProbedEffect make(float sampleRate = 44100.0f) const;
};

// One check of the battery. `run` returns when the module passes and throws
// CheckFailure, saying what went wrong, when it does not; anything else it
// throws, or a crash, also fails it. `skipped`, when set, answers why the
// check cannot run in this build (empty when it can).
struct ValidationCheck {
    const char* name;
    const char* description;
    void (*run)(const CheckContext& context);
    const char* (*skipped)() = nullptr;
    bool needsModule = true; // false: runs on the file alone, without loading it
};

// The battery, in the order it runs: the module file, then the interface's
// requests, then processing, then the audio path's real-time safety.
const std::vector<ValidationCheck>& validationChecks();

// The groups of the battery, each defined beside its checks.
void addInterfaceChecks(std::vector<ValidationCheck>& checks);
void addProcessingChecks(std::vector<ValidationCheck>& checks);
void addRealtimeChecks(std::vector<ValidationCheck>& checks);

} // namespace sfxhost::validate
