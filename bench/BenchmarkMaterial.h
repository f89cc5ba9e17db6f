#pragma once

#include <cstdint>
#include <vector>

#include "TNoiseGate.h"

// What the engine benchmarks feed the gate, chosen for how often it crosses
// zero, since the engine's work per frame depends on that above all.
enum class Material {
    speech,     // syllables over a noise floor, with pauses the gate fades and silences
    whiteNoise, // a crossing every second frame or so: the densest ordinary input
    lowTone,    // a 50 Hz sine: a crossing every few hundred frames
};

inline constexpr Material allMaterials[] = {Material::speech, Material::whiteNoise, Material::lowTone};

// A short name for benchmark and table rows: "speech", "white", "tone".
const char* materialName(Material material);

// frames samples of one channel; the channels differ, so that their regions
// do not end together.
std::vector<float> makeMaterial(Material material, int32_t channel, int32_t sampleRate, int32_t frames);

// The program every engine benchmark runs: a threshold (-46 dB) above the
// speech material's noise floor and below its syllables, a fade of 200 region ends.
void setBenchmarkProgram(TNoiseGate& gate);
