#include "ClientName.h"

#include "HostError.h"
#include "PrintedText.h"

namespace sfxhost::live {

namespace {

// Every byte in a whole UTF-8 sequence, none longer than it must be and none
// beyond U+10FFFF or among the surrogates.
bool validUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (size_t next = at + 1; next < at + length; ++next)
            if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return false;
        if (length > 2) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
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
    if (!validUtf8(name)) throw common::usageError(given + "a JACK client's name is UTF-8 text");
    if (longest > 0 && name.size() > longest)
        throw common::usageError(given + "a JACK client's name has at most " + std::to_string(longest) +
                                 " bytes here, this one " + std::to_string(name.size()));
}

} // namespace sfxhost::live
