/*
 * Builds the benchmarks' input signals and sets the gate's program; the channel index picks each
 * signal's seed or phase.
 */
#include "BenchmarkMaterial.h"

#include <cmath>

#include "PseudoRandom.h"
#include "SpeechLikeSignal.h"

const char* materialName(Material material)
{
    switch (material) {
    case Material::speech: return "speech";
    case Material::whiteNoise: return "white";
    case Material::lowTone: return "tone";
    }
    return "?";
}

std::vector<float> makeMaterial(Material material, int32_t channel, int32_t sampleRate, int32_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    switch (material) {
    case Material::speech: {
        SpeechLikeSignal signal(static_cast<uint32_t>(channel + 1), sampleRate, channel == 0 ? 40 : 60);
        signal.fill(samples.data(), frames);
        break;
    }
    case Material::whiteNoise: {
        PseudoRandom random(static_cast<uint32_t>(channel + 1));
        // Dividing by 32768 keeps the noise within a quarter of full scale: -8192 becomes -0.25.
        for (float& sample : samples)
            sample = static_cast<float>(random.between(-8192, 8191)) * (1.0f / 32768.0f);
        break;
    }
    case Material::lowTone: {
        // Radians per frame: at 48000 Hz a cycle takes 960 frames, so the sine crosses zero every
        // 480.
        const double step = 2.0 * M_PI * 50.0 / sampleRate;
        // Each channel leads the one before by one radian, about 153 frames at 48000 Hz.
        const double phase = channel * 1.0;
        for (int32_t i = 0; i < frames; ++i)
            samples[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(phase + step * i));
        break;
    }
    }
    return samples;
}

void setBenchmarkProgram(TNoiseGate& gate)
{
    gate.threshold = 0.005f;
    gate.releaseTime = 200.0f;
    gate.releaseSensitivity = 20.0f;
}
