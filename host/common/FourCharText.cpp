/*
 * Spells a packed code from its most significant byte down, so that 0x41420043 reads AB\x00C.
 */
#include "FourCharText.h"

#include <cstdio>

namespace sfxhost::common {

std::string fourCharText(int32_t code)
{
    // Unsigned, so that the shifts below bring in zeros for a negative code.
    const auto bits = static_cast<uint32_t>(code);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

} // namespace sfxhost::common
