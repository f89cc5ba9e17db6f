#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::common {

// A four-character code as its four characters, first character first; a byte
// that is not printable ASCII shows as \xNN, so a damaged code stays readable.
std::string fourCharText(int32_t code);

} // namespace sfxhost::common
