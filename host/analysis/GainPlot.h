#pragma once

#include <optional>
#include <string>

#include "GateAnalysis.h"
#include "PlotTimeAxis.h"

namespace sfxhost::analysis {

// What the picture is of, for its title lines.
struct PlotCaption {
    std::string title;   // the file, typically
    std::string details; // module, settings
    int sampleRate = 44100;
    std::optional<double> thresholdDb; // drawn over the input level, where the effect has one
};

// The width of the picture's time axis in pixels: one span of a GateAnalysis
// per pixel column.
inline constexpr int plotSpans = 1400;

// Draws a PNG of the input waveform, the output waveform (one trace per
// channel, up to GateAnalysis::maxTracedChannels), the input's level in dBFS
// with the threshold as a line, and the effective gain in dB over one time
// axis (seconds, minutes or hours, as the file's length suits), and writes it
// to fd. The stretches where the effect silenced the signal are shaded
// across all panels. Throws HostError
// (failed), naming displayPath, when the picture cannot be made or written.
void writeGainPlot(int fd, const std::string& displayPath, const GateAnalysis& analysis, const PlotCaption& caption);

// Makes sure that pictures can be drawn, before any work: throws HostError
// (failed), naming displayPath, where the drawing cannot be loaded.
void prepareGainPlot(const std::string& displayPath);

} // namespace sfxhost::analysis
