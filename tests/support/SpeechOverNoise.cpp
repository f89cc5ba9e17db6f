/*
 * Builds test material from recorded speech and a noise floor, then measures how a gate treated
 * it. speechOverNoise scales the noise to a wanted level, mixes it in and marks two kinds of span
 * in the clean speech: long pauses, and windows with a loud peak. gatingOutcome reads the gate's
 * output at those same frame positions, so the output must line up with the mix sample for sample,
 * with latency already removed, and be no shorter.
 */
#include "SpeechOverNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Raw little-endian 32-bit floats, the same bytes on every target.
std::vector<float> readMaterial(const std::string& name)
{
    const std::string path = std::string(NOISE_FLOOR_MATERIAL) + "/" + name + ".f32";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path + " (tests/data/make-noise-floors.sh makes it)");
    std::vector<float> samples;
    unsigned char bytes[4];
    // Stops at the first incomplete group of four, so stray bytes at the end are dropped.
    while (std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes) {
        // The bytes 00 00 80 3F become 0x3F800000, which is 1.0. Each byte is widened to unsigned
        // before shifting, as a shift by 24 could otherwise run into the sign bit of an int.
        const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        float sample;
        static_assert(sizeof sample == sizeof word);
        std::memcpy(&sample, &word, sizeof sample);
        samples.push_back(sample);
    }
    std::fclose(file);
    if (samples.empty()) throw std::runtime_error(path + " holds no samples");
    return samples;
}

// The count must be above 0, or the mean divides zero by zero.
double rms(const float* samples, int64_t count)
{
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

double decibels(double level) { return 20.0 * std::log10(level); }

} // namespace

SpeechOverNoise speechOverNoise(const std::string& kind, double noiseRmsDb)
{
    SpeechOverNoise material;
    material.speech = readMaterial("speech");
    const std::vector<float> noise = readMaterial(kind);
    if (noise.size() < material.speech.size()) throw std::runtime_error(kind + " is shorter than the speech");

    const auto frames = static_cast<int64_t>(material.speech.size());
    // Measured over only the noise that is used. For -40 dB the target is 0.01, so noise with an
    // RMS of 0.02 gets a gain of 0.5.
    const auto gain = static_cast<float>(std::pow(10.0, noiseRmsDb / 20.0) / rms(noise.data(), frames));
    material.mixed.resize(material.speech.size());
    for (size_t f = 0; f < material.speech.size(); ++f)
        material.mixed[f] = material.speech[f] + gain * noise[f];

    const int64_t shortestPause = SpeechOverNoise::sampleRate * 8 / 10;
    // Pauses are sought in the clean speech, where they are exact zeros; the mix has noise there.
    for (int64_t f = 0; f < frames;) {
        int64_t end = f;
        while (end < frames && material.speech[static_cast<size_t>(end)] == 0.0f)
            ++end;
        if (end - f >= shortestPause) material.pauses.push_back({f, end});
        // On a non-zero sample end equals f, so f + 1 is what moves the search on.
        f = std::max(end, f + 1);
    }

    const float loudPeak = static_cast<float>(std::pow(10.0, -20.0 / 20.0));
    // Windows follow each other without overlap, and an incomplete one at the end is left out.
    for (int64_t f = 0; f + SpeechOverNoise::windowFrames <= frames; f += SpeechOverNoise::windowFrames) {
        const auto first = material.speech.begin() + f;
        // The element found may be negative, hence the outer fabs: of -0.5 and 0.3 the peak is
        // 0.5.
        const float peak = std::fabs(*std::max_element(first, first + SpeechOverNoise::windowFrames,
                                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        if (peak >= loudPeak) material.loud.push_back({f, f + SpeechOverNoise::windowFrames});
    }
    return material;
}

GatingOutcome gatingOutcome(const SpeechOverNoise& material, const std::vector<float>& output)
{
    GatingOutcome outcome;
    const auto frames = static_cast<int64_t>(material.mixed.size());
    for (const SpeechOverNoise::Span& pause : material.pauses) {
        // The gate opens again at the region that carries the next word's
        // onset, which may begin a little before it.
        const int64_t end = pause.end == frames ? frames : pause.end - SpeechOverNoise::sampleRate / 20;
        // Searching backwards finds the start of the last unbroken silence, so a gate that closes,
        // opens and closes again is timed by its final closing.
        int64_t silentFrom = end;
        while (silentFrom > pause.begin && output[static_cast<size_t>(silentFrom - 1)] == 0.0f)
            --silentFrom;
        // -1 means the gate was still open at the end, and 0 that it was silent from the pause's
        // first frame.
        outcome.closingSeconds.push_back(
            silentFrom == end ? -1.0 : static_cast<double>(silentFrom - pause.begin) / SpeechOverNoise::sampleRate);
    }
    for (const SpeechOverNoise::Span& window : material.loud) {
        const int64_t length = window.end - window.begin;
        const double before = rms(material.mixed.data() + window.begin, length);
        const double after = rms(output.data() + window.begin, length);
        // A window gated to complete silence counts as an infinite drop instead of dividing by
        // zero. A level halved from 0.1 to 0.05 is a drop of about 6 dB.
        const double drop = after > 0.0 ? decibels(before / after) : INFINITY;
        outcome.largestLoudDropDb = std::max(outcome.largestLoudDropDb, drop);
    }
    return outcome;
}
