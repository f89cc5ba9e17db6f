// The bundle's entry: the two plug-ins' descriptors, whose functions forward
// to TLv2NoiseGate. Nothing else leaves the binary.

#include <lv2/core/lv2.h>

#include "PluginUris.h"
#include "TLv2NoiseGate.h"

namespace {

template <int32_t channelCount>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    return TLv2NoiseGate::create(channelCount, sampleRate);
}

TLv2NoiseGate* gateOf(LV2_Handle instance) { return static_cast<TLv2NoiseGate*>(instance); }

void connectPort(LV2_Handle instance, uint32_t port, void* data) { gateOf(instance)->connectPort(port, data); }

void activate(LV2_Handle instance) { gateOf(instance)->activate(); }

// Each plug-in's instances have its channel count.
template <int32_t channelCount> void run(LV2_Handle instance, uint32_t frames)
{
    gateOf(instance)->runChannels<channelCount>(frames);
}

void deactivate(LV2_Handle instance) { gateOf(instance)->deactivate(); }

void cleanup(LV2_Handle instance) { delete gateOf(instance); }

// No extension interface.
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor descriptors[] = {
    {PluginUris::mono, instantiate<1>, connectPort, activate, run<1>, deactivate, cleanup, extensionData},
    {PluginUris::stereo, instantiate<2>, connectPort, activate, run<2>, deactivate, cleanup, extensionData},
};

} // namespace

// LV2_SYMBOL_EXPORT declares it extern "C" with default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < sizeof descriptors / sizeof descriptors[0] ? &descriptors[index] : nullptr;
}
