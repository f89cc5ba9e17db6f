#include "ProbedEffect.h"

#include <cstring>

#include "EffectOpcode.h"
#include "FourCharText.h"
#include "HostOpcode.h"
#include "RealtimeWatch.h"

namespace sfxhost::validate {

namespace {

// The effect that the current thread is calling into: requests it sends back
// (the version probe, before it has a descriptor, included) belong to it.
thread_local ProbedEffect* drivenEffect = nullptr;

class DrivingScope {
  public:
    explicit DrivingScope(ProbedEffect* effect) : previous_(drivenEffect) { drivenEffect = effect; }
    ~DrivingScope() { drivenEffect = previous_; }
    DrivingScope(const DrivingScope&) = delete;
    DrivingScope& operator=(const DrivingScope&) = delete;

  private:
    ProbedEffect* previous_;
};

// Counts beyond these are taken for a garbage descriptor rather than allocated for.
constexpr int32_t maxChannels = 64;
constexpr int32_t maxEntries = 100000;

// What a guarded text buffer holds before the request: a byte no text of this
// interface contains, over far more room than a text may take.
constexpr unsigned char textSentinel = 0xA5;
constexpr size_t textBufferSize = 1024;

} // namespace

ProbedEffect::ProbedEffect(const loader::PluginModule& module, const ProbeStream& stream) : stream_(stream)
{
    {
        DrivingScope scope(this);
        descriptor_ = module.entry()(&ProbedEffect::hostCallback);
    }
    if (!descriptor_) throw CheckFailure("SFXPluginMain answered null");
    if (descriptor_->magic != effectMagic) {
        const std::string magic = common::fourCharText(descriptor_->magic);
        descriptor_ = nullptr;
        throw CheckFailure("the descriptor begins with \"" + magic + "\", not \"SfxP\"");
    }
    const char* wrong = nullptr;
    if (!descriptor_->dispatchEntry)
        wrong = "has no dispatch entry";
    else if (descriptor_->inputCount < 0 || descriptor_->inputCount > maxChannels)
        wrong = "announces absurd inputs";
    else if (descriptor_->outputCount < 0 || descriptor_->outputCount > maxChannels)
        wrong = "announces absurd outputs";
    else if (descriptor_->parameterCount < 0 || descriptor_->parameterCount > maxEntries)
        wrong = "announces absurd parameters";
    else if (descriptor_->programCount < 0 || descriptor_->programCount > maxEntries)
        wrong = "announces absurd programs";
    if (wrong) {
        const bool closable = descriptor_->dispatchEntry != nullptr;
        if (closable) dispatch(EffectOpcode::close);
        descriptor_ = nullptr;
        throw CheckFailure(std::string("the descriptor ") + wrong);
    }
    dispatch(EffectOpcode::open);
}

ProbedEffect::~ProbedEffect()
{
    if (!descriptor_) return;
    if (running_) suspend();
    dispatch(EffectOpcode::close);
}

int32_t ProbedEffect::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
{
    DrivingScope scope(this);
    return descriptor_->dispatchEntry(descriptor_, opcode, index, value, pointer, opt);
}

GuardedText ProbedEffect::text(int32_t opcode, int32_t index)
{
    unsigned char buffer[textBufferSize];
    std::memset(buffer, textSentinel, sizeof buffer);
    dispatch(opcode, index, 0, buffer);

    GuardedText answer;
    for (size_t i = 0; i < sizeof buffer; ++i)
        if (buffer[i] != textSentinel) answer.reach = i + 1;
    answer.written = answer.reach > 0;
    const void* terminator = std::memchr(buffer, 0, GuardedText::limit);
    answer.terminated = terminator != nullptr;
    const size_t length =
        terminator ? static_cast<size_t>(static_cast<const unsigned char*>(terminator) - buffer) : GuardedText::limit;
    answer.text.assign(reinterpret_cast<const char*>(buffer), length);
    return answer;
}

void ProbedEffect::setParameter(int32_t index, float value)
{
    if (!descriptor_->setParameterEntry) return;
    DrivingScope scope(this);
    AudioEntryScope audio(watchRealtime_);
    descriptor_->setParameterEntry(descriptor_, index, value);
}

float ProbedEffect::parameter(int32_t index)
{
    if (!descriptor_->getParameterEntry) return 0.0f;
    DrivingScope scope(this);
    return descriptor_->getParameterEntry(descriptor_, index);
}

void ProbedEffect::announce(const ProbeStream& stream)
{
    stream_ = stream;
    dispatch(EffectOpcode::setSampleRate, 0, 0, nullptr, stream_.sampleRate);
    dispatch(EffectOpcode::setBlockSize, 0, stream_.blockSize);
}

void ProbedEffect::resume()
{
    if (!descriptor_->processOverwriteEntry) throw CheckFailure("the descriptor has no overwrite-process entry");
    announce(stream_);
    dispatch(EffectOpcode::suspendResume, 0, 1);
    running_ = true;
}

void ProbedEffect::suspend()
{
    dispatch(EffectOpcode::suspendResume, 0, 0);
    running_ = false;
}

void ProbedEffect::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    DrivingScope scope(this);
    AudioEntryScope audio(watchRealtime_);
    descriptor_->processOverwriteEntry(descriptor_, inputs, outputs, frames);
}

void ProbedEffect::processAccumulating(float** inputs, float** outputs, int32_t frames)
{
    if (!descriptor_->processEntry) return;
    DrivingScope scope(this);
    AudioEntryScope audio(watchRealtime_);
    descriptor_->processEntry(descriptor_, inputs, outputs, frames);
}

int32_t SFX_CALLBACK ProbedEffect::hostCallback(EffectDescriptor*, int32_t opcode, int32_t index, int32_t value, void*,
                                                float)
{
    if (drivenEffect) return drivenEffect->answer(opcode, index, value);
    return opcode == HostOpcode::hostVersion ? 1 : 0;
}

int32_t ProbedEffect::answer(int32_t opcode, int32_t index, int32_t value) const
{
    switch (opcode) {
    case HostOpcode::hostVersion: return 1;
    // Whole hertz, truncated: an odd rate reaches the effect exactly only
    // through the set-sample-rate request.
    case HostOpcode::sampleRate: return static_cast<int32_t>(stream_.sampleRate);
    case HostOpcode::blockSize: return stream_.blockSize;
    case HostOpcode::pinConnected: {
        if (!descriptor_) return 0; // asked while SFXPluginMain runs: everything is connected
        const int32_t count = value == 0 ? descriptor_->inputCount : descriptor_->outputCount;
        return index >= 0 && index < count ? 0 : 1;
    }
    default: return 0;
    }
}

} // namespace sfxhost::validate
