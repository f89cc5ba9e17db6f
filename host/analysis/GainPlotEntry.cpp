// The entry of the picture's own library (see GainPlotLibrary.h).

#include <exception>
#include <type_traits>

#include "GainPlotLibrary.h"

// Exceptions derived from std::exception end here and travel as a return value and text. The C
// linkage keeps the exported name unmangled, so that it can be looked up as gainPlotEntryName.
extern "C" __attribute__((visibility("default"))) int
sfxhost_write_gain_plot(int fd, const std::string& displayPath, const sfxhost::analysis::GateAnalysis& analysis,
                        const sfxhost::analysis::PlotCaption& caption, std::string& error)
{
    // The loader casts the symbol to this type unchecked, so a differing signature must fail here,
    // at compile time.
    static_assert(std::is_same_v<decltype(sfxhost_write_gain_plot), sfxhost::analysis::GainPlotEntry>);
    try {
        sfxhost::analysis::writeGainPlot(fd, displayPath, analysis, caption);
        return 0;
    } catch (const std::exception& failure) {
        error = failure.what();
        return 1;
    }
}
