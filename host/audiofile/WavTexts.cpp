#include "WavTexts.h"

#include <cstring>

#include <sndfile.h>

#include "WaveFormatBody.h"

namespace sfxhost::audiofile {

namespace {

// The library's slots for texts.
constexpr size_t mostTexts = 32;

// A kind's INFO entry; nullptr for the licence, which has none; "" for a
// kind the library refuses.
const char* entryOf(int kind)
{
    switch (kind) {
    case SF_STR_SOFTWARE: return "ISFT";
    case SF_STR_TITLE: return "INAM";
    case SF_STR_COPYRIGHT: return "ICOP";
    case SF_STR_ARTIST: return "IART";
    case SF_STR_COMMENT: return "ICMT";
    case SF_STR_DATE: return "ICRD";
    case SF_STR_GENRE: return "IGNR";
    case SF_STR_ALBUM: return "IPRD";
    case SF_STR_TRACKNUMBER: return "ITRK";
    case SF_STR_LICENSE: return nullptr;
    default: return "";
    }
}

// The software's text as the library keeps it: with its name and version
// unless it names the library already, in at most 127 bytes.
std::string softwareText(const std::string& text)
{
    char version[128] = {};
    sf_command(nullptr, SFC_GET_LIB_VERSION, version, sizeof version);
    std::string kept = text.find("libsndfile") != std::string::npos ? text
                       : text.empty()                               ? std::string(version)
                                                                    : text + " (" + version + ")";
    if (kept.size() > 127) kept.resize(127);
    return kept;
}

} // namespace

std::vector<int> WavTexts::set(const std::vector<std::pair<int, std::string>>& texts)
{
    std::vector<int> taken;
    for (const auto& [kind, whole] : texts) {
        // The library takes the text as a C string: up to its first NUL.
        const std::string text = whole.substr(0, whole.find('\0'));
        if (kind != SF_STR_SOFTWARE && text.empty()) continue;
        // An earlier text of the kind gives up its slot (which stays used),
        // even where this one is refused after all.
        for (Slot& slot : slots_)
            if (slot.kind == kind) slot.kind = -1;
        if (slots_.size() >= mostTexts) continue;
        const char* entry = entryOf(kind);
        if (entry && !*entry) continue;
        slots_.push_back({kind, kind == SF_STR_SOFTWARE ? softwareText(text) : text});
        taken.push_back(kind);
    }
    return taken;
}

std::string WavTexts::listChunk() const
{
    bool any = false;
    std::string body = "INFO";
    for (const Slot& slot : slots_) {
        if (slot.kind <= 0) continue;
        any = true;
        const char* entry = entryOf(slot.kind);
        if (!entry) continue;
        // The text and its NUL, padded with another NUL to an even size.
        const size_t size = slot.text.size() + 1 + ((slot.text.size() + 1) & 1);
        body += entry;
        putLittleEndian(body, size, 4);
        body += slot.text;
        body.append(size - slot.text.size(), '\0');
    }
    if (!any) return {};
    std::string chunk = "LIST";
    putLittleEndian(chunk, body.size(), 4);
    return chunk + body;
}

} // namespace sfxhost::audiofile
