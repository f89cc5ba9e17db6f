#pragma once

#include <tiostream.h>

#include <string>
#include <vector>

namespace sfxhost::tags {

// A FLAC file's Vorbis comments keep their names as they were written
// (MyKey, not MYKEY) and their order, where TagLib's property map gives
// every name in upper case and in alphabetical order.

// The names of the comments of the FLAC file in stream, as written there
// and in its order; empty for another file.
std::vector<std::string> flacCommentNames(TagLib::IOStream& stream);

// Gives the comments of the FLAC file in stream the spelling of names (the
// same name but for case) and their order, the others after them. Answers
// false when the file could not be read or written.
bool respellFlacComments(TagLib::IOStream& stream, const std::vector<std::string>& names);

} // namespace sfxhost::tags
