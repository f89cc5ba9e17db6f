#include "AudioEffect.h"
#include "CreateEffect.h"
#include "HostOpcode.h"

// The module's one export. The host calls it once per effect instance.
SFX_EXPORT EffectDescriptor* SFX_CALLBACK SFXPluginMain(HostCallback hostCallback)
{
    if (!hostCallback) return nullptr;

    // The version probe carries a null effect: no effect exists yet. A host
    // that answers 0 is not one we can work with, and nothing is created.
    if (hostCallback(nullptr, HostOpcode::hostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;

    AudioEffect* effect = createEffectInstance(hostCallback);
    return effect ? effect->getDescriptor() : nullptr;
}

#if defined(_WIN32)
#include <windows.h>

// The load notification: success for every reason, and nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
