#pragma once

#include <string>

#include "GateAnalysis.h"

namespace sfxhost::analysis {

// What the picture is of, for its title lines.
struct PlotCaption {
    std::string title;      // the file, typically
    std::string details;    // module, settings
    int sampleRate = 44100;
};

// The width of the picture's time axis in pixels: one span of a GateAnalysis
// per pixel column.
inline constexpr int plotSpans = 1400;

// Draws a PNG of the input waveform, the output waveform and the effective
// gain in dB over one time axis, and writes it to fd. The stretches where the
// effect silenced the signal are shaded across all three. Throws HostError
// (failed), naming displayPath, when the picture cannot be made or written.
void writeGainPlot(int fd, const std::string& displayPath, const GateAnalysis& analysis, const PlotCaption& caption);

} // namespace sfxhost::analysis
