#pragma once

#include <cstddef>
#include <string_view>

namespace sfxhost::common {

// The length of the UTF-8 sequence that begins at `at`: its lead byte's
// count where every continuation byte it calls for follows, or 0 where none
// begins (a stray continuation byte, a lead byte that cannot begin one, a
// sequence cut short). Overlong forms and surrogates count as sequences
// here; a caller that must refuse them checks their second byte.
inline size_t utf8SequenceLength(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t next = at + 1; next < at + length; ++next)
        if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return 0;
    return length;
}

} // namespace sfxhost::common
