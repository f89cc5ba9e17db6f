/*
 * Builds the effect for a host, answering null when allocation or construction fails.
 */
#include "CreateEffect.h"

#include <new>

#include "TSfxNoiseGate.h"

AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept
{
    try {
        return new (std::nothrow) TSfxNoiseGate(hostCallback);
    } catch (...) {
        return nullptr;
    }
}
