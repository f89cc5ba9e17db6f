#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Speech with pauses over a noise floor, from the material that
// tests/data/make-noise-floors.sh makes (mono, 48000 Hz): four phrases with
// pauses of 0.8 s to 1.2 s of digital silence between them and after the
// last, mixed with one of the noise floors scaled to a given RMS level.
struct SpeechOverNoise {
    static constexpr int32_t sampleRate = 48000;
    static constexpr int32_t windowFrames = sampleRate / 50; // 20 ms

    struct Span {
        int64_t begin, end; // frames, end excluded
    };

    std::vector<float> speech; // the speech alone
    std::vector<float> mixed;  // the speech over the noise
    std::vector<Span> pauses;  // where the speech is digitally silent for 0.8 s or more
    std::vector<Span> loud;    // the 20 ms windows where the speech peaks at -20 dBFS or more
};

// The kinds of noise floor in the material: "white", "pink", "brown", "hum".
// Throws std::runtime_error when the material cannot be read.
SpeechOverNoise speechOverNoise(const std::string& kind, double noiseRmsDb);

// How a gated rendering of the mix (output[f] the gate's answer to
// mixed[f], latency already removed) treated it.
struct GatingOutcome {
    // Per pause, the seconds from its start after which the output stays
    // digitally silent up to 50 ms before the pause ends (or the file does);
    // a negative value when it never does.
    std::vector<double> closingSeconds;
    // Over the loud windows: the largest drop of the RMS level from the
    // input to the output, in dB (0 when every one passed unchanged).
    double largestLoudDropDb = 0.0;
};

GatingOutcome gatingOutcome(const SpeechOverNoise& material, const std::vector<float>& output);
