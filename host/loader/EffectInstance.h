#pragma once

#include <cstdint>
#include <string>

#include "EffectDescriptor.h"
#include "PluginModule.h"

namespace sfxhost::loader {

// What the host tells an effect about the stream it is going to process: the
// answers to the sample-rate, block-size and pin-connected requests.
struct StreamSettings {
    int32_t sampleRate = 44100;
    int32_t blockSize = 512;
    int32_t channels = 2;      // channels of the file; inputs and outputs below this count are connected
};

// The version sfxhost answers to the host-version request (never 0: a module
// makes no effect for a host that answers 0).
inline constexpr int32_t sfxhostVersion = 1;

// The most channels, parameters and programs a descriptor may announce before
// sfxhost takes it for garbage instead of allocating for it.
inline constexpr int32_t maxDescriptorChannels = 64;
inline constexpr int32_t maxDescriptorEntries = 100000;

// One effect made from a module and driven in the order that effects rely on:
// the constructor makes it (SFXPluginMain) and opens it; programs and
// parameters may be set while it is stopped; resume() announces the sample rate
// and block size and resumes; processBlock() runs only between resume() and
// suspend(); the destructor suspends a running effect and closes it.
//
// Threads: one thread drives an instance at a time (the requests it sends back
// are answered on that thread); any number of instances may run at once on
// different threads.
class EffectInstance {
public:
    // Makes and opens the effect. Throws HostError (failed), naming
    // modulePath, when the module answers null, or its descriptor's magic or
    // counts are wrong.
    EffectInstance(const PluginModule& module, const std::string& modulePath, const StreamSettings& settings);
    ~EffectInstance();
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // The descriptor the module handed back; its latency is current (effects
    // update it without notice, at open and resume).
    const EffectDescriptor& descriptor() const { return *descriptor_; }
    const std::string& modulePath() const { return modulePath_; }
    const StreamSettings& settings() const { return settings_; }

    // Parameters by index, 0 to the descriptor's parameterCount - 1. Texts come
    // from the effect's text requests; values are normalized, 0 to 1.
    std::string parameterName(int32_t index);
    std::string parameterUnit(int32_t index);
    std::string parameterText(int32_t index);
    float parameter(int32_t index);
    void setParameter(int32_t index, float value);

    // Programs by index, 0 to the descriptor's programCount - 1. programName
    // selects the program for a moment and then selects the current one again.
    int32_t program();
    void setProgram(int32_t program);
    std::string programName(int32_t program);

    // Sends the sample rate and block size of the settings, then resumes.
    // Throws HostError (failed) when the module has no overwrite-process entry.
    void resume();
    // One block through the overwrite-process entry: as many channel pointers
    // as the descriptor's inputCount and outputCount, frames at most the block
    // size. Only while resumed; sends no request and allocates nothing.
    void processBlock(float** inputs, float** outputs, int32_t frames);
    void suspend();
    bool running() const { return running_; }

private:
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr,
                     float opt = 0.0f);
    std::string textRequest(int32_t opcode, int32_t index);
    void close() noexcept;

    // The host callback: finds the instance a request belongs to by its
    // descriptor (or, for requests during SFXPluginMain, by the thread that is
    // making it) and answers for it.
    static int32_t SFX_CALLBACK hostCallback(EffectDescriptor* effect, int32_t opcode, int32_t index,
                                             int32_t value, void* pointer, float opt);
    int32_t answer(int32_t opcode, int32_t index, int32_t value) const;

    std::string modulePath_;
    StreamSettings settings_;
    EffectDescriptor* descriptor_ = nullptr;
    bool running_ = false;
};

} // namespace sfxhost::loader
