/*
 * Copies text through one UTF-8 sequence at a time, escaping what a terminal would obey as a
 * control. Moving by whole sequences matters: the second byte of a letter may lie between 0x80 and
 * 0x9F, and would be taken for a control if bytes were judged singly.
 */
#include "PrintedText.h"

#include <cstdio>

#include "Utf8Sequence.h"

namespace sfxhost::common {

namespace {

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
        const size_t length = byte < 0x80 ? 1 : utf8SequenceLength(text, at);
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
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so U+009B shows as \xc2\x9b.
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
