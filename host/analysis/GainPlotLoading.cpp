// writeGainPlot on Linux: through the picture's own library (see
// GainPlotLibrary.h), loaded once, on the first picture.

#include <mutex>

#include "GainPlotLibrary.h"
#include "HostError.h"
#include "HostPartLibrary.h"

namespace sfxhost::analysis {

namespace {

struct Loaded {
    GainPlotEntry* entry = nullptr;
    std::string error;
};

Loaded load()
{
    Loaded loaded;
    loaded.entry = reinterpret_cast<GainPlotEntry*>(
        common::hostPartEntry(gainPlotLibraryName, gainPlotEntryName, "drawing needs", "", loaded.error));
    return loaded;
}

const Loaded& loaded()
{
    static std::once_flag once;
    static Loaded library;
    // Runs once even when several threads ask together. A failed load is kept as well: later
    // pictures get the same error without another attempt.
    std::call_once(once, [] { library = load(); });
    return library;
}

} // namespace

void prepareGainPlot(const std::string& displayPath)
{
    if (!loaded().entry) throw common::fileError(displayPath, loaded().error);
}

void writeGainPlot(int fd, const std::string& displayPath, const GateAnalysis& analysis, const PlotCaption& caption)
{
    // Throws if the library did not load, so the entry called below is not null, whether or not
    // the caller prepared first.
    prepareGainPlot(displayPath);
    std::string error;
    // The entry was given displayPath for its own messages, so the text is passed on unchanged.
    if (loaded().entry(fd, displayPath, analysis, caption, error) != 0)
        throw common::HostError(common::ExitStatus::failed, error);
}

} // namespace sfxhost::analysis
