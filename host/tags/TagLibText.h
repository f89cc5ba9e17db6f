#pragma once

#include <tstring.h>

#include <string>

namespace sfxhost::tags {

// TagLib's strings to and from UTF-8.
inline std::string utf8(const TagLib::String& text) { return text.to8Bit(true); }
inline TagLib::String tagLibString(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

} // namespace sfxhost::tags
