// readTagLibTags and writeTags on Linux: through TagLib's own library (see
// TagLibrary.h), loaded once, by the first file with tags.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "HostError.h"
#include "TagLibReading.h"
#include "TagLibrary.h"
#include "TagWriting.h"

namespace sfxhost::tags {

namespace {

struct Loaded {
    const TagFunctions* functions = nullptr;
    std::string error;
};

// Beside sfxhost, in ../lib/noisegate/ from it (installed), or where the
// build made it (for the tests' programs, which link sfxhost's parts).
Loaded load()
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (failed) return {nullptr, "cannot find sfxhost's own folder: " + failed.message()};
    std::string reasons;
    for (const fs::path& folder :
         {program.parent_path(), program.parent_path() / ".." / "lib" / "noisegate", fs::path(SFX_TAG_LIBRARY_DIR)}) {
        const std::string path = (folder / tagLibraryName).string();
        if (!fs::exists(path, failed)) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            reasons += std::string("; ") + dlerror();
            continue;
        }
        if (void* entry = dlsym(library, tagEntryName)) return {reinterpret_cast<TagEntry*>(entry)(), ""};
        reasons += "; " + path + " has no " + tagEntryName;
    }
    return {nullptr, std::string("tags need ") + tagLibraryName + ", beside " + program.string() +
                         " or in ../lib/noisegate/ from it" + reasons};
}

const TagFunctions& functions(const std::string& displayPath)
{
    static std::once_flag once;
    static Loaded library;
    std::call_once(once, [] { library = load(); });
    if (!library.functions) throw common::fileError(displayPath, library.error);
    return *library.functions;
}

void rethrow(int status, const std::string& error)
{
    if (status != 0) throw common::HostError(static_cast<common::ExitStatus>(status), error);
}

} // namespace

FileTags readTagLibTags(const std::string& path)
{
    FileTags tags;
    std::string error;
    rethrow(functions(path).read(path, tags, error), error);
    return tags;
}

std::vector<std::string> writeTags(int fd, const std::string& formatPath, const std::string& displayName,
                                   const FileTags& tags, const std::vector<std::string>& keptOtherwise)
{
    // Nothing to write needs no TagLib.
    if (tags.empty()) return {};
    std::vector<std::string> notes;
    std::string error;
    rethrow(functions(displayName).write(fd, formatPath, displayName, tags, keptOtherwise, notes, error), error);
    return notes;
}

} // namespace sfxhost::tags
