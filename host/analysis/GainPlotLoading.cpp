// writeGainPlot on Linux: through the picture's own library (see
// GainPlotLibrary.h), loaded once, on the first picture.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>

#include "GainPlotLibrary.h"
#include "HostError.h"

namespace sfxhost::analysis {

namespace {

struct Loaded {
    GainPlotEntry* entry = nullptr;
    std::string error;
};

Loaded load()
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (failed) return {nullptr, "cannot find sfxhost's own folder: " + failed.message()};
    std::string reasons;
    for (const fs::path& folder : {program.parent_path(), program.parent_path() / ".." / "lib" / "noisegate"}) {
        const std::string path = (folder / gainPlotLibraryName).string();
        if (!fs::exists(path, failed)) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            reasons += std::string("; ") + dlerror();
            continue;
        }
        if (void* entry = dlsym(library, gainPlotEntryName)) return {reinterpret_cast<GainPlotEntry*>(entry), ""};
        reasons += "; " + path + " has no " + gainPlotEntryName;
    }
    return {nullptr, std::string("drawing needs ") + gainPlotLibraryName + ", beside " + program.string() +
                         " or in ../lib/noisegate/ from it" + reasons};
}

const Loaded& loaded()
{
    static std::once_flag once;
    static Loaded library;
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
    prepareGainPlot(displayPath);
    std::string error;
    if (loaded().entry(fd, displayPath, analysis, caption, error) != 0)
        throw common::HostError(common::ExitStatus::failed, error);
}

} // namespace sfxhost::analysis
