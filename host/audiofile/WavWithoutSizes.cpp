/*
 * Recognises a WAV with zero sizes from the text of the library's log, and finds its samples by
 * walking the chunks in the raw bytes; a separate check tells which sample types can be read bare.
 */
#include "WavWithoutSizes.h"

#include <cstring>
#include <sndfile.h>
#include <sstream>

namespace sfxhost::audiofile {

bool sizesLeftAtZero(const std::string& log)
{
    // A line is "RIFF : 0", or that with the library's remark after it.
    auto isZero = [](const std::string& line, const char* chunk) {
        const std::string zero = std::string(chunk) + " : 0";
        // The line's end or a space must follow the zero, so a longer value such as "RIFF : 0123"
        // does not match.
        return line.rfind(zero, 0) == 0 && (line.size() == zero.size() || line[zero.size()] == ' ');
    };
    std::istringstream lines(log);
    std::string line;
    bool riff = false, data = false;
    while (std::getline(lines, line)) {
        riff = riff || isZero(line, "RIFF");
        data = data || isZero(line, "data");
    }
    return riff && data;
}

bool readableWithoutContainer(int sampleType)
{
    switch (sampleType) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return true;
    default: return false;
    }
}

int64_t wavSamplesStart(const uint8_t* bytes, size_t size)
{
    auto littleEndian32 = [&](size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return -1;
    // Chunks follow one another, each padded to an even length.
    uint64_t at = 12;
    while (at + 8 <= size) {
        // Tested before the length is read, so a data size of 0 does no harm; after a 16-byte
        // format chunk, data at 36 gives 44.
        if (std::memcmp(bytes + at, "data", 4) == 0) return static_cast<int64_t>(at + 8);
        const uint32_t length = littleEndian32(static_cast<size_t>(at + 4));
        // Summed in 64 bits, so a huge length ends the loop instead of wrapping; a length of 5
        // advances 14 bytes.
        at += 8 + uint64_t{length} + (length & 1);
    }
    return -1;
}

} // namespace sfxhost::audiofile
