#include "AudioEffectX.h"

#include "HostOpcode.h"

int32_t AudioEffectX::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float opt)
{
    if (opcode < 25 || opcode > 76) return AudioEffect::dispatch(opcode, index, value, pointer, opt);
    return 0;
}

float AudioEffectX::refreshSampleRate()
{
    if (hostCallback) {
        const int32_t rate = sendToHost(HostOpcode::sampleRate, 0, 0, nullptr, 0.0f);
        if (rate > 0) sampleRate = static_cast<float>(rate);
    }
    return sampleRate;
}

int32_t AudioEffectX::refreshBlockSize()
{
    if (hostCallback) {
        const int32_t size = sendToHost(HostOpcode::blockSize, 0, 0, nullptr, 0.0f);
        if (size > 0) blockSize = size;
    }
    return blockSize;
}
