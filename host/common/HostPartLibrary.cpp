/*
 * Finds an optional library by trying a fixed list of folders in turn, and returns the first
 * address that resolves. What each failed attempt met is gathered, and reaches the caller only
 * when no folder serves.
 */
#include "HostPartLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace sfxhost::common {

void* hostPartEntry(const char* libraryName, const char* entryName, const std::string& need,
                    const std::string& buildFolder, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (failed) {
        error = "cannot find sfxhost's own folder: " + failed.message();
        return nullptr;
    }
    std::vector<fs::path> folders = {program.parent_path(), program.parent_path() / ".." / "lib" / "noisegate"};
    if (!buildFolder.empty()) folders.emplace_back(buildFolder);
    std::string reasons;
    for (const fs::path& folder : folders) {
        const std::string path = (folder / libraryName).string();
        // A folder without the file, or one that cannot be looked at, adds nothing to the reasons.
        if (!fs::exists(path, failed)) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            reasons += std::string("; ") + dlerror();
            continue;
        }
        // The library is left open on purpose: the returned address holds only while it stays
        // loaded.
        if (void* entry = dlsym(library, entryName)) return entry;
        reasons += "; " + path + " has no " + entryName;
    }
    error = need + " " + libraryName + ", beside " + program.string() + " or in ../lib/noisegate/ from it" + reasons;
    return nullptr;
}

} // namespace sfxhost::common
