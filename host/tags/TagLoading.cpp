// readTagLibTags and writeTags on Linux: through TagLib's own library (see
// TagLibrary.h), loaded once, by the first file with tags.

#include <mutex>

#include "HostError.h"
#include "HostPartLibrary.h"
#include "TagLibReading.h"
#include "TagLibrary.h"
#include "TagWriting.h"

namespace sfxhost::tags {

namespace {

// A null functions means that loading failed, and error then holds the reason.
struct Loaded {
    const TagFunctions* functions = nullptr;
    std::string error;
};

Loaded load()
{
    Loaded loaded;
    // What is found is itself a function, called here to get the table. The cast relies on the
    // static_assert beside the entry's definition.
    if (void* entry =
            common::hostPartEntry(tagLibraryName, tagEntryName, "tags need", SFX_TAG_LIBRARY_DIR, loaded.error))
        loaded.functions = reinterpret_cast<TagEntry*>(entry)();
    return loaded;
}

const TagFunctions& functions(const std::string& displayPath)
{
    static std::once_flag once;
    static Loaded library;
    // Threads that arrive together wait for one load. A load that ended without functions is not
    // tried again: each later call throws the same reason under its own path.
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
    // rethrow takes error by reference, so it sees the message that read puts there, whichever
    // argument is evaluated first.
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
