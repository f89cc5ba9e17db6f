/*
 * Turns away an unsuitable client name before the server sees it, with a message for the first
 * rule it breaks. The control character test borrows printedText: a name that would be printed
 * differently from how it was given holds something that had to be escaped.
 */
#include "ClientName.h"

#include "HostError.h"
#include "PrintedText.h"
#include "Utf8Sequence.h"

namespace sfxhost::live {

namespace {

// Every byte in a whole UTF-8 sequence, none longer than it must be and none
// beyond U+10FFFF or among the surrogates.
bool validUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = common::utf8SequenceLength(text, at);
        if (length == 0) return false;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (length > 2) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            // The lead byte alone cannot settle these: E0 80 80 is longer than it must be, ED A0
            // 80 is the surrogate U+D800, and F4 90 80 80 is U+110000.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
                return false;
        }
        at += length;
    }
    return true;
}

} // namespace

void checkClientName(const std::string& name, size_t longest)
{
    if (name.empty()) throw common::usageError("--name is empty: name the JACK client");
    const std::string given = "--name " + name + ": ";
    if (name.find(':') != std::string::npos)
        throw common::usageError(given + "a JACK client's name holds no colon, which JACK takes to end the client's "
                                         "part of its ports' names (client:port)");
    if (common::printedText(name) != name)
        throw common::usageError(given + "a JACK client's name holds no control characters (a newline would split "
                                         "the lines that list its ports, an escape colour them)");
    // Still needed after the test above, since printedText passes stray bytes from 0xA0 up
    // unchanged.
    if (!validUtf8(name)) throw common::usageError(given + "a JACK client's name is UTF-8 text");
    if (longest > 0 && name.size() > longest)
        throw common::usageError(given + "a JACK client's name has at most " + std::to_string(longest) +
                                 " bytes here, this one " + std::to_string(name.size()));
}

} // namespace sfxhost::live
