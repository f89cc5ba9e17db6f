#pragma once

#include <string>
#include <vector>

#include "FileTags.h"
#include "TagLosses.h"

namespace sfxhost::tags {

// Writes the tags and pictures into the complete audio file open as fd
// (read and write, the caller's), whose format the extension of formatPath
// names (the file itself may be a temporary one of another name), replacing
// those it has. Keys that the
// format keeps without TagLib (libsndfile's texts, written already) are
// named in keptOtherwise: where TagLib cannot write the format, they stay as
// they are. Answers a line for each kind of loss: the keys, pictures and
// unreadable parts that the output does not hold, naming displayName; none
// when everything was kept. Throws HostError (failed) when the file cannot be
// written.
std::vector<std::string> writeTags(int fd, const std::string& formatPath, const std::string& displayName,
                                   const FileTags& tags, const std::vector<std::string>& keptOtherwise);

} // namespace sfxhost::tags
