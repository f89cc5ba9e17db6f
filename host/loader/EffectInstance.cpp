#include "EffectInstance.h"

#include <array>
#include <mutex>
#include <unordered_map>

#include "EffectOpcode.h"
#include "FourCharText.h"
#include "HostError.h"
#include "HostOpcode.h"

namespace sfxhost::loader {

namespace {

// The instance that the current thread is calling into. A request from inside
// such a call (the version probe, which has no descriptor yet, included)
// belongs to it; set and reset without allocation or lock, so the audio path
// stays free of both.
thread_local EffectInstance* drivenInstance = nullptr;

class DrivingScope {
public:
    explicit DrivingScope(EffectInstance* instance) : previous_(drivenInstance) { drivenInstance = instance; }
    ~DrivingScope() { drivenInstance = previous_; }
    DrivingScope(const DrivingScope&) = delete;
    DrivingScope& operator=(const DrivingScope&) = delete;

private:
    EffectInstance* previous_;
};

// Every live instance by its descriptor, for requests that an effect sends
// from a thread of its own.
std::mutex registryMutex;
std::unordered_map<const EffectDescriptor*, EffectInstance*> registry;

void registerInstance(const EffectDescriptor* descriptor, EffectInstance* instance)
{
    std::lock_guard lock(registryMutex);
    registry[descriptor] = instance;
}

void unregisterInstance(const EffectDescriptor* descriptor)
{
    std::lock_guard lock(registryMutex);
    registry.erase(descriptor);
}

EffectInstance* registeredInstance(const EffectDescriptor* descriptor)
{
    std::lock_guard lock(registryMutex);
    const auto found = registry.find(descriptor);
    return found == registry.end() ? nullptr : found->second;
}

// Buffers for the effect's texts: the effect writes without knowing the size,
// and the texts of this interface fit in 32 bytes; the rest is margin.
constexpr size_t textBufferSize = 256;

std::string checkCount(const char* what, int32_t count, int32_t limit)
{
    if (count >= 0 && count <= limit) return {};
    return std::string("its descriptor announces ") + std::to_string(count) + " " + what + " (0 to " +
           std::to_string(limit) + " are possible)";
}

} // namespace

EffectInstance::EffectInstance(const PluginModule& module, const std::string& modulePath,
                               const StreamSettings& settings)
    : modulePath_(modulePath), settings_(settings)
{
    if (!module.valid()) throw common::fileError(modulePath_, module.error());
    {
        DrivingScope scope(this);
        descriptor_ = module.entry()(&EffectInstance::hostCallback);
    }
    if (!descriptor_) throw common::fileError(modulePath_, "SFXPluginMain answered null: the module made no effect");
    if (descriptor_->magic != effectMagic) {
        // Not a descriptor of this interface: nothing in it can be trusted,
        // not even its dispatch entry, so the object is left alone.
        const std::string magic = common::fourCharText(descriptor_->magic);
        descriptor_ = nullptr;
        throw common::fileError(modulePath_, "not an effect of this interface: its descriptor begins with \"" + magic +
                                                 "\", not \"SfxP\"");
    }
    std::string wrong = descriptor_->dispatchEntry ? "" : "its descriptor has no dispatch entry";
    if (wrong.empty()) wrong = checkCount("inputs", descriptor_->inputCount, maxDescriptorChannels);
    if (wrong.empty()) wrong = checkCount("outputs", descriptor_->outputCount, maxDescriptorChannels);
    if (wrong.empty()) wrong = checkCount("parameters", descriptor_->parameterCount, maxDescriptorEntries);
    if (wrong.empty()) wrong = checkCount("programs", descriptor_->programCount, maxDescriptorEntries);
    if (!wrong.empty()) {
        if (descriptor_->dispatchEntry) close();
        descriptor_ = nullptr;
        throw common::fileError(modulePath_, "not a usable effect: " + wrong);
    }
    registerInstance(descriptor_, this);
    dispatch(EffectOpcode::open);
}

EffectInstance::~EffectInstance()
{
    if (!descriptor_) return;
    if (running_) suspend();
    close();
}

void EffectInstance::close() noexcept
{
    dispatch(EffectOpcode::close);
    unregisterInstance(descriptor_);
    descriptor_ = nullptr;
}

int32_t EffectInstance::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
{
    DrivingScope scope(this);
    return descriptor_->dispatchEntry(descriptor_, opcode, index, value, pointer, opt);
}

std::string EffectInstance::textRequest(int32_t opcode, int32_t index)
{
    std::array<char, textBufferSize> text{};
    dispatch(opcode, index, 0, text.data());
    text.back() = '\0';
    return text.data();
}

std::string EffectInstance::parameterName(int32_t index)
{
    return textRequest(EffectOpcode::getParameterName, index);
}

std::string EffectInstance::parameterUnit(int32_t index)
{
    return textRequest(EffectOpcode::getParameterUnit, index);
}

std::string EffectInstance::parameterText(int32_t index)
{
    return textRequest(EffectOpcode::getParameterText, index);
}

float EffectInstance::parameter(int32_t index)
{
    DrivingScope scope(this);
    return descriptor_->getParameterEntry ? descriptor_->getParameterEntry(descriptor_, index) : 0.0f;
}

void EffectInstance::setParameter(int32_t index, float value)
{
    DrivingScope scope(this);
    if (descriptor_->setParameterEntry) descriptor_->setParameterEntry(descriptor_, index, value);
}

int32_t EffectInstance::program()
{
    return dispatch(EffectOpcode::getProgram);
}

void EffectInstance::setProgram(int32_t program)
{
    dispatch(EffectOpcode::setProgram, 0, program);
}

std::string EffectInstance::programName(int32_t program)
{
    const int32_t current = this->program();
    setProgram(program);
    std::string name = textRequest(EffectOpcode::getProgramName, 0);
    setProgram(current);
    return name;
}

void EffectInstance::resume()
{
    if (!descriptor_->processOverwriteEntry)
        throw common::fileError(modulePath_,
                                "the effect cannot process: its descriptor has no overwrite-process entry");
    dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr, static_cast<float>(settings_.sampleRate));
    dispatch(EffectOpcode::setBlockSize, 0, settings_.blockSize);
    dispatch(EffectOpcode::suspendResume, 0, 1);
    running_ = true;
}

void EffectInstance::processBlock(float** inputs, float** outputs, int32_t frames)
{
    DrivingScope scope(this);
    descriptor_->processOverwriteEntry(descriptor_, inputs, outputs, frames);
}

void EffectInstance::suspend()
{
    dispatch(EffectOpcode::suspendResume, 0, 0);
    running_ = false;
}

int32_t SFX_CALLBACK EffectInstance::hostCallback(EffectDescriptor* effect, int32_t opcode, int32_t index,
                                                  int32_t value, void*, float)
{
    EffectInstance* instance = drivenInstance;
    if (effect && (!instance || (instance->descriptor_ && instance->descriptor_ != effect)))
        instance = registeredInstance(effect);
    if (instance) return instance->answer(opcode, index, value);
    // A request from an effect that sfxhost does not know: answer as a host
    // without a stream would.
    return opcode == HostOpcode::hostVersion ? sfxhostVersion : 0;
}

int32_t EffectInstance::answer(int32_t opcode, int32_t index, int32_t /*value*/) const
{
    switch (opcode) {
    case HostOpcode::hostVersion: return sfxhostVersion;
    case HostOpcode::sampleRate: return settings_.sampleRate;
    case HostOpcode::blockSize: return settings_.blockSize;
    // Inputs (value 0) and outputs (value 1) alike: a pin is connected when
    // the file has that channel. 0 means connected.
    case HostOpcode::pinConnected: return index >= 0 && index < settings_.channels ? 0 : 1;
    default: return 0;
    }
}

} // namespace sfxhost::loader
