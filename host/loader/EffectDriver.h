#pragma once

#include <cstdint>
#include <stdexcept>

#include "EffectDescriptor.h"
#include "PluginModule.h"

namespace sfxhost::loader {

// The version sfxhost answers to the host-version request (never 0: a module
// makes no effect for a host that answers 0).
inline constexpr int32_t sfxhostVersion = 1;

// The most channels, parameters and programs a descriptor may announce before
// it is taken for garbage instead of allocated for.
inline constexpr int32_t maxDescriptorChannels = 64;
inline constexpr int32_t maxDescriptorEntries = 100000;

// The host's side of an effect's requests, other than the host version, which
// the driver answers itself. effect is the effect's descriptor, null while
// SFXPluginMain runs. Called on whichever thread the effect asks from, during
// processing too: an answer allocates nothing and takes no lock.
class HostAnswers {
  public:
    virtual int32_t answer(const EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value) const = 0;

  protected:
    ~HostAnswers() = default;
};

// Why a module made no effect that can be driven; what() says it in words
// that follow the module's name.
class EffectRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One effect made from a module and driven through its descriptor: the entry
// call, the requests and the four entries, each under the interface's own
// name. Every call into the effect runs with the driver marked as the one
// this thread drives, so that requests the effect sends back, the version
// probe before it has a descriptor included, are answered by its host
// answers; requests from a thread of the effect's own are matched by
// descriptor. Marking allocates nothing and takes no lock.
//
// The driver checks the descriptor, keeps the effect open while it lives and
// knows whether it runs; it leaves the order of the calls to its user.
class EffectDriver {
  public:
    // Whether the current thread is inside a call into an effect (a request
    // it sends back included). Safe inside a signal handler.
    static bool callingIntoEffect() noexcept;

    // Makes the effect through SFXPluginMain and opens it. Throws
    // EffectRefused when the module is not loaded, answers null, or hands
    // back a descriptor that is not of this interface or announces counts
    // beyond the limits above; a descriptor with a dispatch entry is closed
    // first. host must outlive the driver.
    EffectDriver(const PluginModule& module, const HostAnswers& host);
    // Suspends a running effect and closes it.
    ~EffectDriver();
    EffectDriver(const EffectDriver&) = delete;
    EffectDriver& operator=(const EffectDriver&) = delete;

    EffectDescriptor& descriptor() const { return *descriptor_; }

    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float opt = 0.0f);

    // The parameter entries; a descriptor without one reads 0 and ignores a
    // value.
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    int32_t getProgram();
    void setProgram(int32_t program);
    void setSampleRate(float rate);
    void setBlockSize(int32_t size);
    void resume();
    void suspend();
    bool running() const { return running_; }

    // The processing entries, only between resume() and suspend(): the
    // overwriting one (the descriptor must have it), and the accumulating one,
    // which does nothing when the descriptor has none.
    void processOverwrite(float** inputs, float** outputs, int32_t frames);
    void process(float** inputs, float** outputs, int32_t frames);

  private:
    static int32_t SFX_CALLBACK hostCallback(EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value,
                                             void* pointer, float opt);
    void close() noexcept;

    const HostAnswers& host_;
    EffectDescriptor* descriptor_ = nullptr;
    bool running_ = false;
};

} // namespace sfxhost::loader
