/*
 * Turns one LiveReading into the text of the status line. statusLine() builds the two groups of
 * levels with levels() and picks the gate word from what anySound() says about each side. Both
 * helpers compare with statusSilence, so a side shown entirely as "-inf" also counts as silent for
 * the gate.
 */
#include "StatusLine.h"

#include <cmath>
#include <cstdio>

namespace sfxhost::live {

namespace {

std::string levels(const std::array<float, 2>& peaks, int channels)
{
    std::string text;
    for (int channel = 0; channel < channels; ++channel) {
        char level[16];
        const float peak = peaks[static_cast<size_t>(channel)];
        // Negated so that a NaN peak, which fails every comparison, also prints as "-inf" and
        // never reaches the logarithm.
        if (!(peak >= statusSilence))
            std::snprintf(level, sizeof level, " %6s", "-inf");
        else
            std::snprintf(level, sizeof level, " %6.1f", 20.0 * std::log10(static_cast<double>(peak)));
        text += level;
    }
    return text;
}

bool anySound(const std::array<float, 2>& peaks, int channels)
{
    for (int channel = 0; channel < channels; ++channel)
        if (peaks[static_cast<size_t>(channel)] >= statusSilence) return true;
    return false;
}

} // namespace

std::string statusLine(const LiveReading& reading, int inputs, int outputs, uint64_t xruns, double sampleRate)
{
    const bool input = anySound(reading.inputPeak, inputs), output = anySound(reading.outputPeak, outputs);
    const char* gate = reading.bypassed ? "bypassed" : output ? "open" : input ? "closed" : "-";
    char tail[96];
    // Latency goes from frames to milliseconds: 6000 frames at 48000 Hz give 125.0.
    std::snprintf(tail, sizeof tail, " dB  gate %-8s  xruns %llu  latency %.1f ms", gate,
                  static_cast<unsigned long long>(xruns), sampleRate > 0 ? reading.latency * 1000.0 / sampleRate : 0.0);
    return "in" + levels(reading.inputPeak, inputs) + " dB  out" + levels(reading.outputPeak, outputs) + tail;
}

} // namespace sfxhost::live
