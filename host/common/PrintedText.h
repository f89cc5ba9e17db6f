#pragma once

#include <string>
#include <string_view>

namespace sfxhost::common {

// A text as a line printed to a terminal shows it, whatever a name in it
// holds: a control character (a newline that would split the line, an
// escape that would colour the terminal or move its cursor, a tab) as \xNN,
// and so is a control character of the C1 set, whether encoded in UTF-8
// (U+0080 to U+009F, two bytes each shown) or a single byte outside any
// UTF-8 sequence (which a terminal of 8-bit characters takes as one). Every
// other byte stays as it was: UTF-8 letters, and the bytes of a name in
// another encoding.
std::string printedText(std::string_view text);

} // namespace sfxhost::common
