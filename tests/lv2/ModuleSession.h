#pragma once

#include <cstdint>
#include <vector>

#include "PluginModule.h"

// The gate module (noisegate.so) driven directly through its descriptor, as
// the reference that the LV2 plug-in must match: open at a rate, parameters
// set as a user sets them by their texts, resume with one or two channels,
// blocks through the overwrite entry, suspend, close. One session at a time:
// the host callback carries no user data.
class ModuleSession {
  public:
    ModuleSession(const sfxhost::loader::PluginModule& module, int32_t sampleRate, int32_t channels);
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // The threshold at the normalized value whose text reads decibels, the
    // highest of them (the edge toward 0 dB), found by bisection on the
    // module's own texts.
    void setThresholdDecibels(int32_t decibels);
    // Release time, release sensitivity or attack sensitivity (1 to 3) to a
    // whole number within its range.
    void setWholeValue(int32_t index, int32_t value);

    void resume();
    void suspend();
    int32_t latency() const;

    // Gates frames frames of every channel, in place.
    void process(std::vector<float*> channels, int32_t frames);

  private:
    struct EffectDescriptor* effect = nullptr;
};
