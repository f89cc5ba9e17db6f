#pragma once

#include <string>

namespace sfxhost::tags {

// Whether the file at path is a W64 or an AU file (in either byte order):
// containers with no place for tags, in which TagLib finds none, so that it
// need not be asked (nor loaded). False for anything else.
bool taglessContainer(const std::string& path);

} // namespace sfxhost::tags
