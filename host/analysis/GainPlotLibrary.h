#pragma once

#include <string>

#include "GainPlot.h"

namespace sfxhost::analysis {

// On Linux the picture is drawn by a library of its own, loaded when the
// first picture is asked for, so that Cairo and the libraries under it
// (X11, fontconfig, freetype, png, ...) are loaded only by the runs that
// draw: every other run starts without them. It lies beside sfxhost, or in
// ../lib/noisegate/ from it, and exports one entry, which draws as
// writeGainPlot does and answers 0, or 1 with the message in error.
inline constexpr const char* gainPlotLibraryName = "libsfxhost-plot.so";
inline constexpr const char* gainPlotEntryName = "sfxhost_write_gain_plot";
using GainPlotEntry = int(int fd, const std::string& displayPath, const GateAnalysis& analysis,
                          const PlotCaption& caption, std::string& error);

} // namespace sfxhost::analysis
