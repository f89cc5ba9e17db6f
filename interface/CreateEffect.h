#pragma once

#include "EffectDescriptor.h"

class AudioEffect;

// The creation step behind SFXPluginMain, supplied by the effect that the
// module carries: a new effect object on the heap, or null when none could be
// made. Never throws.
AudioEffect* createEffectInstance(HostCallback hostCallback) noexcept;
