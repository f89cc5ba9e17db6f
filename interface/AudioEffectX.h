#pragma once

#include <cstdint>

#include "AudioEffect.h"

// The extended effect class: answers EffectOpcode 25 to 76 itself and hands
// every other number to AudioEffect::dispatch. Adds no fields.
class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;
    ~AudioEffectX() override = default;

    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt) override;

    // Asks the host for its sample rate (HostOpcode 16) and keeps a positive
    // answer; answers sampleRate either way. Writes the field directly.
    virtual float refreshSampleRate();
    // Asks the host for its block size (HostOpcode 17) and keeps a positive
    // answer; answers blockSize either way. Writes the field directly.
    virtual int32_t refreshBlockSize();
};
