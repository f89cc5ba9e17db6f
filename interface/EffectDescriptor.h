#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "SfxPlatform.h"

struct EffectDescriptor;

// The host's function. effect is the calling effect's own descriptor (null only
// in the version probe of SFXPluginMain); arguments a request does not use are
// 0, null or 0.0.
using HostCallback = int32_t(SFX_CALLBACK*)(EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value,
                                            void* pointer, float opt);

// The five entries the host calls, each with the descriptor's address first.
using DispatchEntry = int32_t(SFX_CALLBACK*)(EffectDescriptor* effect, int32_t opcode, int32_t index, int32_t value,
                                             void* pointer, float opt);
using ProcessEntry = void(SFX_CALLBACK*)(EffectDescriptor* effect, float** inputs, float** outputs, int32_t frameCount);
using SetParameterEntry = void(SFX_CALLBACK*)(EffectDescriptor* effect, int32_t index, float value);
using GetParameterEntry = float(SFX_CALLBACK*)(EffectDescriptor* effect, int32_t index);

// The record the host reads at fixed offsets. Its 32-bit layout is the binary
// interface: 144 bytes, every pointer 4 bytes. 64-bit builds (for our own host
// and tests) keep the field order with natural alignment.
struct EffectDescriptor {
    int32_t magic;                       // "SfxP"
    DispatchEntry dispatchEntry;         // every EffectOpcode request
    ProcessEntry processEntry;           // accumulating processing (forwards to process)
    SetParameterEntry setParameterEntry; // forwards to setParameter
    GetParameterEntry getParameterEntry; // forwards to getParameter
    int32_t programCount;                // fixed at construction
    int32_t parameterCount;              // fixed at construction
    int32_t inputCount;
    int32_t outputCount;
    uint32_t flags; // EffectFlags
    int32_t reserved1;
    int32_t reserved2;
    int32_t latency; // samples of delay the effect adds
    int32_t realtimeQuality;
    int32_t offlineQuality;
    float ioRatio;    // 1.0, never read or changed by the plug-in
    void* object;     // the effect object: how the entries find it
    void* user;       // for the host; never touched by the plug-in
    int32_t effectId; // four-character code
    int32_t version;
    ProcessEntry processOverwriteEntry; // replacing processing (forwards to processOverwrite)
    uint8_t reservedTail[60];
};

inline constexpr int32_t effectMagic = 0x53667850; // "SfxP"

static_assert(std::is_standard_layout_v<EffectDescriptor>);
static_assert(std::is_trivially_copyable_v<EffectDescriptor>);

// The 32-bit layout, checked field by field on every 32-bit build.
inline constexpr bool descriptorHas32BitLayout = sizeof(void*) == 4;
static_assert(!descriptorHas32BitLayout || sizeof(EffectDescriptor) == 144);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, magic) == 0);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, dispatchEntry) == 4);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, processEntry) == 8);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, setParameterEntry) == 12);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, getParameterEntry) == 16);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, programCount) == 20);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, parameterCount) == 24);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, inputCount) == 28);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, outputCount) == 32);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, flags) == 36);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, reserved1) == 40);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, reserved2) == 44);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, latency) == 48);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, realtimeQuality) == 52);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, offlineQuality) == 56);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, ioRatio) == 60);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, object) == 64);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, user) == 68);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, effectId) == 72);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, version) == 76);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, processOverwriteEntry) == 80);
static_assert(!descriptorHas32BitLayout || offsetof(EffectDescriptor, reservedTail) == 84);
