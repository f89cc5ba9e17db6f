#include "WavTagChunks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "Utf8Path.h"

namespace sfxhost::tags {

namespace {

uint32_t littleEndian(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// A chunk's name: four printable ASCII characters.
bool chunkName(const unsigned char* bytes)
{
    return std::all_of(bytes, bytes + 4, [](unsigned char c) { return c >= 32 && c <= 126; });
}

bool tagChunk(const unsigned char* name)
{
    std::string lower(name, name + 4);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "list" || lower == "id3 ";
}

} // namespace

bool wavWithoutTagChunks(const std::string& path)
{
    std::ifstream file(common::utf8Path(path), std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    unsigned char header[12];
    if (size < 12 || !file.read(reinterpret_cast<char*>(header), 12)) return false;
    if (std::string_view(reinterpret_cast<const char*>(header), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(header) + 8, 4) != "WAVE")
        return false;
    // A file of more chunks than any writer makes is left to TagLib.
    constexpr int mostChunks = 64;
    std::streamoff at = 12;
    for (int chunk = 0; chunk < mostChunks; ++chunk) {
        if (at == size) return true;
        unsigned char bytes[8];
        if (size - at < 8 || !file.seekg(at) || !file.read(reinterpret_cast<char*>(bytes), 8)) return false;
        if (!chunkName(bytes) || tagChunk(bytes)) return false;
        const std::streamoff length = littleEndian(bytes + 4);
        if (length > size - at - 8) return false;
        at += 8 + length;
        // A chunk of odd length is padded to an even one; the last one's pad
        // byte may be missing.
        if (length % 2 != 0 && at < size) ++at;
    }
    return false;
}

} // namespace sfxhost::tags
