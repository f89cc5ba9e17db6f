#pragma once

#include <string>

#include "FileTags.h"

namespace sfxhost::tags {

// What TagLib reads of the regular file at path (FLAC, Ogg Vorbis, Opus,
// MP3, WAV, AIFF, ...): its properties, pictures and unreadable parts, and
// a FLAC's own spelling of its keys. Empty where TagLib cannot read the
// file. Never throws.
FileTags readTagLibTags(const std::string& path);

} // namespace sfxhost::tags
