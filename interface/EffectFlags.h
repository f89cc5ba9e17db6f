#pragma once

#include <cstdint>

// Bits of EffectDescriptor::flags. Bit 0 (value 1) is never set.
namespace EffectFlags {
enum : uint32_t {
    hasClipIndicator = 2,      // setHasClipIndicator
    hasMeter = 4,              // setHasMeter
    canMono = 8,               // setCanMono
    canOverwrite = 16,         // setCanOverwrite
    programsAsBlocks = 32,     // setProgramsAsBlocks
    isInstrument = 0x100,      // setIsInstrument
    silentWhenStopped = 0x200, // setSilentWhenStopped
    asynchronous = 0x400,      // setAsynchronous
    hasOwnBuffer = 0x800,      // setHasOwnBuffer
};
} // namespace EffectFlags
