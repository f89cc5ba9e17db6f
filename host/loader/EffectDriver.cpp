/*
 * Makes an effect through a module's entry, checks the descriptor it hands back, and passes calls
 * on to the descriptor's entries. Around each call a DrivingScope marks this driver in a
 * thread-local pointer, which hostCallback() reads to find out whose host answers a request. A
 * registry keyed by descriptor serves requests for which that mark is missing or belongs to
 * another effect. The constructor registers the driver before it opens the effect, and close()
 * removes it after the effect has closed.
 */
#include "EffectDriver.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "EffectOpcode.h"
#include "FourCharText.h"
#include "HostOpcode.h"

namespace sfxhost::loader {

namespace {

// The driver that the current thread is calling into; set and reset without
// allocation or lock, so the audio path stays free of both.
thread_local EffectDriver* drivenEffect = nullptr;

// Puts back the previous mark instead of null, so calls may nest: if a call into effect A leads to
// one into effect B on the same thread, A is marked again once B returns. The destructor does this
// on early returns and exceptions too.
class DrivingScope {
  public:
    explicit DrivingScope(EffectDriver* driver) : previous_(drivenEffect) { drivenEffect = driver; }
    ~DrivingScope() { drivenEffect = previous_; }
    DrivingScope(const DrivingScope&) = delete;
    DrivingScope& operator=(const DrivingScope&) = delete;

  private:
    EffectDriver* previous_;
};

// Every open effect by its descriptor, for requests that an effect sends from
// a thread of its own.
std::mutex registryMutex;
std::unordered_map<const EffectDescriptor*, EffectDriver*> registry;

void registerDriver(const EffectDescriptor* descriptor, EffectDriver* driver)
{
    std::lock_guard lock(registryMutex);
    registry[descriptor] = driver;
}

void unregisterDriver(const EffectDescriptor* descriptor)
{
    std::lock_guard lock(registryMutex);
    registry.erase(descriptor);
}

EffectDriver* registeredDriver(const EffectDescriptor* descriptor)
{
    std::lock_guard lock(registryMutex);
    const auto found = registry.find(descriptor);
    return found == registry.end() ? nullptr : found->second;
}

// Returns an empty text when the count is in range, otherwise the reason for refusing it: 65
// inputs with a limit of 64 give "its descriptor announces 65 inputs (0 to 64 are possible)".
std::string checkCount(const char* what, int32_t count, int32_t limit)
{
    if (count >= 0 && count <= limit) return {};
    return std::string("its descriptor announces ") + std::to_string(count) + " " + what + " (0 to " +
           std::to_string(limit) + " are possible)";
}

} // namespace

bool EffectDriver::callingIntoEffect() noexcept { return drivenEffect != nullptr; }

EffectDriver::EffectDriver(const PluginModule& module, const HostAnswers& host) : host_(host)
{
    if (!module.valid()) throw EffectRefused(module.error());
    {
        // Set before the entry runs because the module may call back from inside it, when
        // descriptor_ is still null and the mark is the only way to this driver.
        DrivingScope scope(this);
        descriptor_ = module.entry()(&EffectDriver::hostCallback);
    }
    if (!descriptor_) throw EffectRefused("SFXPluginMain answered null: the module made no effect");
    if (descriptor_->magic != effectMagic) {
        // Not a descriptor of this interface: nothing in it can be trusted,
        // not even its dispatch entry, so the object is left alone.
        const std::string magic = common::fourCharText(descriptor_->magic);
        descriptor_ = nullptr;
        throw EffectRefused("not an effect of this interface: its descriptor begins with \"" + magic +
                            "\", not \"SfxP\"");
    }
    // The first fault found is the one reported; each later check runs only while the text is
    // still empty.
    std::string wrong = descriptor_->dispatchEntry ? "" : "its descriptor has no dispatch entry";
    if (wrong.empty()) wrong = checkCount("inputs", descriptor_->inputCount, maxDescriptorChannels);
    if (wrong.empty()) wrong = checkCount("outputs", descriptor_->outputCount, maxDescriptorChannels);
    if (wrong.empty()) wrong = checkCount("parameters", descriptor_->parameterCount, maxDescriptorEntries);
    if (wrong.empty()) wrong = checkCount("programs", descriptor_->programCount, maxDescriptorEntries);
    if (!wrong.empty()) {
        // The destructor doesn't run when a constructor throws, so the effect has to be closed
        // here. It isn't registered yet, so there is nothing to remove from the registry.
        if (descriptor_->dispatchEntry) dispatch(EffectOpcode::close);
        descriptor_ = nullptr;
        throw EffectRefused("not a usable effect: " + wrong);
    }
    // Registered before the open request, so that a thread the effect starts while opening already
    // finds its driver.
    registerDriver(descriptor_, this);
    dispatch(EffectOpcode::open);
}

EffectDriver::~EffectDriver()
{
    if (running_) suspend();
    close();
}

void EffectDriver::close() noexcept
{
    // Closed while still registered, so requests from the effect's own threads are matched until
    // the close request returns. After that the descriptor serves only as a key and isn't read
    // again.
    dispatch(EffectOpcode::close);
    unregisterDriver(descriptor_);
    descriptor_ = nullptr;
}

int32_t EffectDriver::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
{
    DrivingScope scope(this);
    return descriptor_->dispatchEntry(descriptor_, opcode, index, value, pointer, opt);
}

void EffectDriver::setParameter(int32_t index, float value)
{
    if (!descriptor_->setParameterEntry) return;
    DrivingScope scope(this);
    descriptor_->setParameterEntry(descriptor_, index, value);
}

float EffectDriver::getParameter(int32_t index)
{
    if (!descriptor_->getParameterEntry) return 0.0f;
    DrivingScope scope(this);
    return descriptor_->getParameterEntry(descriptor_, index);
}

int32_t EffectDriver::getProgram() { return dispatch(EffectOpcode::getProgram); }

void EffectDriver::setProgram(int32_t program) { dispatch(EffectOpcode::setProgram, 0, program); }

void EffectDriver::setSampleRate(float rate) { dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr, rate); }

void EffectDriver::setBlockSize(int32_t size) { dispatch(EffectOpcode::setBlockSize, 0, size); }

void EffectDriver::resume()
{
    // The value selects the direction of this one opcode: 1 resumes, 0 suspends.
    dispatch(EffectOpcode::suspendResume, 0, 1);
    running_ = true;
}

void EffectDriver::suspend()
{
    dispatch(EffectOpcode::suspendResume, 0, 0);
    running_ = false;
}

void EffectDriver::processOverwrite(float** inputs, float** outputs, int32_t frames)
{
    DrivingScope scope(this);
    // Called without a null check, unlike the other entries; EffectInstance::resume() refuses a
    // descriptor that lacks this one.
    descriptor_->processOverwriteEntry(descriptor_, inputs, outputs, frames);
}

void EffectDriver::process(float** inputs, float** outputs, int32_t frames)
{
    if (!descriptor_->processEntry) return;
    DrivingScope scope(this);
    descriptor_->processEntry(descriptor_, inputs, outputs, frames);
}

int32_t SFX_CALLBACK EffectDriver::hostCallback(EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value,
                                                void*, float)
{
    // Answered before any driver is looked up, so the version is given on any thread and with a
    // null effect.
    if (opcode == HostOpcode::hostVersion) return sfxhostVersion;
    EffectDriver* driver = drivenEffect;
    // The marked driver answers when the effect is null, when the driver has no descriptor yet, or
    // when the descriptors match. Only the other cases reach the registry and its mutex, so an
    // effect asking about itself during processing takes no lock here.
    if (effect && (!driver || (driver->descriptor_ && driver->descriptor_ != effect)))
        driver = registeredDriver(effect);
    // A request from an effect that sfxhost does not drive gets what a host
    // without a stream would answer.
    return driver ? driver->host_.answer(driver->descriptor_, opcode, index, value) : 0;
}

} // namespace sfxhost::loader
