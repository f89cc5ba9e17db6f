// Modules that a host must refuse, one per BROKEN_MODULE value:
// 1 exports no SFXPluginMain; 2 has one that answers null; 3 answers a
// descriptor whose magic is wrong.

#include <cstdint>

#include "EffectDescriptor.h"
#include "FourCharCode.h"

#if BROKEN_MODULE == 1
SFX_EXPORT int32_t SFX_CALLBACK notTheEntry() { return 0; }
#elif BROKEN_MODULE == 2
SFX_EXPORT EffectDescriptor* SFX_CALLBACK SFXPluginMain(HostCallback) { return nullptr; }
#elif BROKEN_MODULE == 3
namespace {
EffectDescriptor impostor{};
} // namespace

SFX_EXPORT EffectDescriptor* SFX_CALLBACK SFXPluginMain(HostCallback)
{
    impostor.magic = fourCharCode("Nope");
    return &impostor;
}
#endif
