#include "PrintedText.h"

#include <cstdio>

namespace sfxhost::common {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that begins at `at`, or 0 where none
// does (a stray continuation byte, a lead byte without its continuations).
size_t sequenceLength(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t next = at + 1; next < at + length; ++next)
        if (!continuation(static_cast<unsigned char>(text[next]))) return 0;
    return length;
}

void escape(std::string& shown, unsigned char byte)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    shown += escaped;
}

} // namespace

std::string printedText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(shown, byte);
            ++at;
            continue;
        }
        const size_t length = byte < 0x80 ? 1 : sequenceLength(text, at);
        if (length == 0) {
            // A byte of another encoding: only those that a terminal of 8-bit
            // characters takes as controls are escaped.
            if (byte < 0xA0)
                escape(shown, byte);
            else
                shown += text[at];
            ++at;
            continue;
        }
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            escape(shown, byte);
            escape(shown, static_cast<unsigned char>(text[at + 1]));
        } else {
            shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}

} // namespace sfxhost::common
