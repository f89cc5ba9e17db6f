#pragma once

#include <string>
#include <vector>

#include "FileTags.h"

namespace sfxhost::tags {

// On Linux, TagLib is used by a library of its own, loaded when the first
// file's tags are to be read or written, so that the runs that find none (a
// WAV without tag chunks, an input on standard input) start without TagLib.
// It lies beside sfxhost, or in ../lib/noisegate/ from it, and exports one
// entry, which answers the table of its functions. Each answers 0, or the
// exit status of the failure with its message in error.
inline constexpr const char* tagLibraryName = "libsfxhost-tags.so";
inline constexpr const char* tagEntryName = "sfxhost_tag_functions";

struct TagFunctions {
    // readTagLibTags.
    int (*read)(const std::string& path, FileTags& tags, std::string& error);
    // writeTags, its lines in notes.
    int (*write)(int fd, const std::string& formatPath, const std::string& displayName, const FileTags& tags,
                 const std::vector<std::string>& keptOtherwise, std::vector<std::string>& notes, std::string& error);
};
using TagEntry = const TagFunctions*();

} // namespace sfxhost::tags
