#pragma once

#include "AudioEffectX.h"

// Placeholder effect until the gate lands: 16 programs, 4 parameters, no sound.
class TSfxNoiseGate : public AudioEffectX {
public:
    explicit TSfxNoiseGate(HostCallback hostCallback) : AudioEffectX(hostCallback, 16, 4) {}
    void process(float**, float**, int32_t) override {}
};
