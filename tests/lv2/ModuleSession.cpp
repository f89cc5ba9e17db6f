/*
 * Makes one effect from a module and plays blocks through its entry points, with moduleHost
 * answering what it asks about rate and pins. The constructor opens the effect and the destructor
 * closes it. In between, parameters go in as normalized values from 0 to 1, and process overwrites
 * the caller's buffers in place.
 */
#include "ModuleSession.h"

#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "EffectDescriptor.h"
#include "EffectOpcode.h"
#include "HostOpcode.h"

namespace {

struct HostAnswers {
    int32_t sampleRate = 48000;
    bool secondInputConnected = true;
};
// One for all sessions: moduleHost ignores its effect argument and answers with what the latest
// constructor stored.
HostAnswers host;

int32_t SFX_CALLBACK moduleHost(EffectDescriptor*, int32_t opcode, int32_t index, int32_t, void*, float)
{
    switch (opcode) {
    case HostOpcode::hostVersion: return 1;
    case HostOpcode::sampleRate: return host.sampleRate;
    case HostOpcode::pinConnected: return index == 1 && !host.secondInputConnected ? 1 : 0; // 0 is connected
    default: return 0;
    }
}

constexpr uint32_t bitsOfOne = 0x3F800000; // the normalized values 0 to 1 are the float patterns 0 to this

} // namespace

ModuleSession::ModuleSession(const sfxhost::loader::PluginModule& module, int32_t sampleRate, int32_t channels)
{
    host = HostAnswers{sampleRate, channels == 2};
    effect = module.entry()(moduleHost);
    if (!effect) throw std::runtime_error("the module offers no effect");
    effect->dispatchEntry(effect, EffectOpcode::open, 0, 0, nullptr, 0.0f);
}

ModuleSession::~ModuleSession() { effect->dispatchEntry(effect, EffectOpcode::close, 0, 0, nullptr, 0.0f); }

void ModuleSession::setThresholdDecibels(int32_t decibels)
{
    auto textAt = [&](uint32_t bits) {
        effect->setParameterEntry(effect, 0, std::bit_cast<float>(bits));
        char text[64] = {};
        effect->dispatchEntry(effect, EffectOpcode::getParameterText, 0, 0, text, 0.0f);
        return std::atoi(text);
    };
    // The first pattern whose text reads above decibels; the one before it.
    uint32_t low = 0, high = bitsOfOne + 1;
    // Non-negative floats sort as their bit patterns do, so about 30 halvings cover the range,
    // provided the text never falls as the value rises.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (textAt(middle) > decibels)
            high = middle;
        else
            low = middle + 1;
    }
    // This check also leaves the parameter set: textAt(low - 1) is the last call, on the highest
    // value that reads as decibels. Zero is tested first because low - 1 would wrap.
    if (low == 0 || textAt(low - 1) != decibels)
        throw std::runtime_error("no threshold reads " + std::to_string(decibels) + " dB");
}

void ModuleSession::setWholeValue(int32_t index, int32_t value)
{
    // The scale starts at 1: a value of 100 at index 1 gives 99 / 4999, about 0.0198, and 10 at
    // another index gives 9 / 99, about 0.0909.
    const float top = index == 1 ? 5000.0f : 100.0f;
    effect->setParameterEntry(effect, index, static_cast<float>(value - 1) / (top - 1.0f));
}

void ModuleSession::resume() { effect->dispatchEntry(effect, EffectOpcode::suspendResume, 0, 1, nullptr, 0.0f); }

void ModuleSession::suspend() { effect->dispatchEntry(effect, EffectOpcode::suspendResume, 0, 0, nullptr, 0.0f); }

int32_t ModuleSession::latency() const { return effect->latency; }

void ModuleSession::process(std::vector<float*> buffers, int32_t frames)
{
    buffers.resize(2, buffers.front()); // the unconnected second input of a mono session is not read
    effect->processOverwriteEntry(effect, buffers.data(), buffers.data(), frames);
}
