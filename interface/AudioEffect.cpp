/*
 * Connects the host's plain function calls to the virtual methods of an effect object. The
 * constructor fills the embedded descriptor with the five entry functions and a pointer back to
 * the object; an entry follows that pointer and calls the matching method. Numbered requests pass
 * through dispatch, which a derived class can override and still fall back on. Calls the other way
 * go through sendToHost and need a host callback, so the queries here have a fixed answer for when
 * there is none. A close request ends the object's life, and the descriptor's with it.
 */
#include "AudioEffect.h"

#include <cstring>

#include "EffectEditor.h"
#include "EffectFlags.h"
#include "EffectOpcode.h"
#include "FourCharCode.h"
#include "HostOpcode.h"

namespace {

// The five entries: find the object, make one virtual call. None checks its
// descriptor: it must be one that SFXPluginMain returned and that is not closed.

int32_t SFX_CALLBACK dispatchEntry(EffectDescriptor* descriptor, int32_t opcode, int32_t index, int32_t value,
                                   void* pointer, float opt)
{
    AudioEffect* effect = effectOf(descriptor);
    if (opcode == EffectOpcode::close) {
        // The descriptor lives inside the object: after this it no longer exists.
        effect->dispatch(opcode, index, value, pointer, opt);
        // Comes after dispatch because close() still needs the live object; the virtual destructor
        // then destroys the derived parts and the editor too.
        delete effect;
        // A fixed 1: whatever dispatch answered to close is dropped.
        return 1;
    }
    return effect->dispatch(opcode, index, value, pointer, opt);
}

void SFX_CALLBACK processEntry(EffectDescriptor* descriptor, float** inputs, float** outputs, int32_t frameCount)
{
    effectOf(descriptor)->process(inputs, outputs, frameCount);
}

void SFX_CALLBACK processOverwriteEntry(EffectDescriptor* descriptor, float** inputs, float** outputs,
                                        int32_t frameCount)
{
    effectOf(descriptor)->processOverwrite(inputs, outputs, frameCount);
}

void SFX_CALLBACK setParameterEntry(EffectDescriptor* descriptor, int32_t index, float value)
{
    effectOf(descriptor)->setParameter(index, value);
}

float SFX_CALLBACK getParameterEntry(EffectDescriptor* descriptor, int32_t index)
{
    return effectOf(descriptor)->getParameter(index);
}

// Request 9 scales the meter level to 0..32767. A level far outside 0..1 or a
// NaN would make the truncation undefined: such levels saturate at the int32
// limits, and NaN answers 0.
int32_t meterLevelAnswer(float level)
{
    // A double holds both int32 limits exactly; a float cannot hold 2147483647. A level of 0.5
    // scales to 16383.5 and answers 16383.
    const double scaled = static_cast<double>(level) * 32767.0;
    // True for NaN alone, which differs from itself. It would fail both limit tests below and
    // reach the cast.
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

} // namespace

AudioEffect::AudioEffect(HostCallback callback, int32_t programs, int32_t parameters)
    : sampleRate(44100.0f), editor(nullptr), hostCallback(callback), programCount(programs), parameterCount(parameters),
      currentProgram(0), blockSize(1024)
{
    // Zeroes the flags, latency and other fields not assigned below. It has to come before the
    // assignments, and setFlag later adds its bits to that zero.
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.magic = fourCharCode("SfxP");
    descriptor.dispatchEntry = dispatchEntry;
    descriptor.processEntry = processEntry;
    descriptor.setParameterEntry = setParameterEntry;
    descriptor.getParameterEntry = getParameterEntry;
    // The counts exist twice: these copies go to the host, while dispatch tests program numbers
    // against the programCount member. A change to one must be made to the other.
    descriptor.programCount = programs;
    descriptor.parameterCount = parameters;
    descriptor.inputCount = 1;
    descriptor.outputCount = 2;
    descriptor.ioRatio = 1.0f;
    // Stored as AudioEffect*, the type effectOf casts back to; a derived-class pointer could have
    // a different address under multiple inheritance.
    descriptor.object = this;
    descriptor.effectId = fourCharCode("NoEf");
    descriptor.version = 1;
    descriptor.processOverwriteEntry = processOverwriteEntry;
}

AudioEffect::~AudioEffect() { delete editor; }

int32_t AudioEffect::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
{
    switch (opcode) {
    case EffectOpcode::open: open(); return 0;
    case EffectOpcode::close: close(); return 0;
    case EffectOpcode::setProgram:
        // A number at or past programCount is dropped, yet the answer stays 0: with 8 programs,
        // request 8 changes nothing and the host cannot tell.
        if (value < programCount) setProgram(value);
        return 0;
    case EffectOpcode::getProgram: return getProgram();
    case EffectOpcode::setProgramName: setProgramName(static_cast<char*>(pointer)); return 0;
    case EffectOpcode::getProgramName: getProgramName(static_cast<char*>(pointer)); return 0;
    case EffectOpcode::getParameterUnit: getParameterUnit(index, static_cast<char*>(pointer)); return 0;
    case EffectOpcode::getParameterText: getParameterText(index, static_cast<char*>(pointer)); return 0;
    case EffectOpcode::getParameterName: getParameterName(index, static_cast<char*>(pointer)); return 0;
    case EffectOpcode::getMeterLevel: return meterLevelAnswer(getMeterLevel());
    case EffectOpcode::setSampleRate: setSampleRate(opt); return 0;
    case EffectOpcode::setBlockSize: setBlockSize(value); return 0;
    case EffectOpcode::suspendResume:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    case EffectOpcode::editorGetRectangle: return editor ? editor->getRectangle(pointer) : 0;
    case EffectOpcode::editorOpen: return editor ? editor->open(pointer) : 0;
    case EffectOpcode::editorClose:
        if (editor) editor->close();
        return 0;
    case EffectOpcode::editorIdle:
        if (editor) editor->idle();
        return 0;
    case EffectOpcode::identify: return fourCharCode("NvEf");
    // A nonzero index means preset; the set request below also carries the block's length in
    // value.
    case EffectOpcode::getStateBlock: return getStateBlock(pointer, index != 0);
    case EffectOpcode::setStateBlock: return setStateBlock(pointer, value, index != 0);
    default: return 0; // 16, 17, 18, 20, 21, and every number outside 0 to 24
    }
}

void AudioEffect::setParameterAndNotify(int32_t index, float value)
{
    // Stores first, so a host that reads the parameter back during the notification finds the new
    // value. The host is sent the value as passed in, even if an override stored another.
    setParameter(index, value);
    if (hostCallback) sendToHost(HostOpcode::parameterChanged, index, 0, nullptr, value);
}

void AudioEffect::setHasMeter(bool state) { setFlag(EffectFlags::hasMeter, state); }
void AudioEffect::setHasClipIndicator(bool state) { setFlag(EffectFlags::hasClipIndicator, state); }
void AudioEffect::setCanMono(bool state) { setFlag(EffectFlags::canMono, state); }
void AudioEffect::setCanOverwrite(bool state) { setFlag(EffectFlags::canOverwrite, state); }
void AudioEffect::setProgramsAsBlocks(bool state) { setFlag(EffectFlags::programsAsBlocks, state); }

int32_t AudioEffect::getHostVersion()
{
    // sendToHost calls hostCallback without testing it, hence the test in each method here that
    // uses it.
    if (!hostCallback) return 1;
    const int32_t version = sendToHost(HostOpcode::hostVersion, 0, 0, nullptr, 0.0f);
    return version != 0 ? version : 1;
}

int32_t AudioEffect::getHostCurrentId()
{
    return hostCallback ? sendToHost(HostOpcode::currentId, 0, 0, nullptr, 0.0f) : 0;
}

int32_t AudioEffect::hostIdle() { return hostCallback ? sendToHost(HostOpcode::idle, 0, 0, nullptr, 0.0f) : 0; }

bool AudioEffect::isInputConnected(int32_t input)
{
    // The value argument tells the pins apart: 0 for an input, 1 for an output. A host that
    // answers 0 to requests it does not know thus reports the pin as connected.
    return hostCallback ? sendToHost(HostOpcode::pinConnected, input, 0, nullptr, 0.0f) == 0 : true;
}

bool AudioEffect::isOutputConnected(int32_t output)
{
    return hostCallback ? sendToHost(HostOpcode::pinConnected, output, 1, nullptr, 0.0f) == 0 : true;
}
