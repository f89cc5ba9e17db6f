#pragma once

#include <string>

namespace sfxhost::audiofile {

// Whether two paths name the same existing file (same device and inode),
// whatever links, symbolic links or relative parts lead to it. False when
// either does not exist.
bool sameFile(const std::string& first, const std::string& second);

} // namespace sfxhost::audiofile
