#pragma once

#include <cstdint>
#include <string>

#include "EffectDescriptor.h"
#include "EffectDriver.h"
#include "PluginModule.h"

namespace sfxhost::loader {

// What the host tells an effect about the stream it is going to process: the
// answers to the sample-rate, block-size and pin-connected requests.
struct StreamSettings {
    int32_t sampleRate = 44100;
    int32_t blockSize = 512;
    int32_t channels = 2; // channels of the file; inputs and outputs below this count are connected
};

// One effect made from a module and driven in the order that effects rely on:
// the constructor makes it (SFXPluginMain) and opens it; programs and
// parameters may be set while it is stopped; resume() announces the sample rate
// and block size and resumes; processOverwrite() runs only between resume() and
// suspend(); the destructor suspends a running effect and closes it.
//
// Threads: one thread drives an instance at a time (the requests it sends back
// are answered on that thread); any number of instances may run at once on
// different threads. Final: the file processor holds one per group of
// channels and deletes them through this type.
class EffectInstance final : private HostAnswers {
  public:
    // Makes and opens the effect. Throws HostError (failed), naming the
    // module's path, when the module answers null, or its descriptor's magic
    // or counts are wrong. The module must outlive the instance.
    EffectInstance(const PluginModule& module, const StreamSettings& settings);
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // The descriptor the module handed back; its latency is current (effects
    // update it without notice, at open and resume).
    const EffectDescriptor& descriptor() const { return driver_.descriptor(); }
    const std::string& modulePath() const { return module_.path(); }
    const PluginModule& module() const { return module_; }
    const StreamSettings& settings() const { return settings_; }

    // Parameters by index, 0 to the descriptor's parameterCount - 1. Texts come
    // from the effect's text requests; values are normalized, 0 to 1.
    std::string parameterName(int32_t index);
    std::string parameterUnit(int32_t index);
    std::string parameterText(int32_t index);
    float getParameter(int32_t index) { return driver_.getParameter(index); }
    void setParameter(int32_t index, float value) { driver_.setParameter(index, value); }

    // Programs by index, 0 to the descriptor's programCount - 1. programName
    // selects the program for a moment and then selects the current one again.
    int32_t getProgram() { return driver_.getProgram(); }
    void setProgram(int32_t program) { driver_.setProgram(program); }
    std::string programName(int32_t program);

    // A new stream for a suspended effect: the next resume() announces it,
    // and requests are answered for it from now on.
    void announce(const StreamSettings& settings) { settings_ = settings; }
    // Sends the sample rate and block size of the settings, then resumes.
    // Throws HostError (failed) when the module has no overwrite-process entry.
    void resume();
    // One block through the overwrite-process entry: as many channel pointers
    // as the descriptor's inputCount and outputCount, frames at most the block
    // size. Only while resumed; sends no request and allocates nothing.
    void processOverwrite(float** inputs, float** outputs, int32_t frames)
    {
        driver_.processOverwrite(inputs, outputs, frames);
    }
    void suspend() { driver_.suspend(); }
    bool running() const { return driver_.running(); }

  private:
    std::string textRequest(int32_t opcode, int32_t index);
    int32_t answer(const EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value) const override;

    const PluginModule& module_;
    StreamSettings settings_;
    EffectDriver driver_; // last: its effect asks for the settings while it is made
};

} // namespace sfxhost::loader
