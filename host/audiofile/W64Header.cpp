/*
 * Builds the header front to back in one string: the sizes are worked out from sample type,
 * channels and frames before the first byte is appended, so nothing is patched afterwards.
 */
#include "W64Header.h"

#include <sndfile.h>

#include "SampleWidth.h"
#include "WaveFormatBody.h"

namespace sfxhost::audiofile {

namespace {

// A chunk's GUID: its four letters and the tail they share (the outer
// chunk's own).
std::string guid(const char* name)
{
    static constexpr unsigned char chunkTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                    0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    static constexpr unsigned char riffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                                   0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    const unsigned char* tail = std::string(name) == "riff" ? riffTail : chunkTail;
    // Exactly four letters are taken, hence the trailing space in "fmt "; the result is 16 bytes.
    return std::string(name, 4) + std::string(reinterpret_cast<const char*>(tail), 12);
}

} // namespace

std::string W64Header::bytes() const
{
    const bool floats = sampleType == SF_FORMAT_FLOAT || sampleType == SF_FORMAT_DOUBLE;
    const auto sampleBytes = static_cast<uint64_t>(bytesPerSample(sampleType));
    const auto count = static_cast<uint64_t>(channels);
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * sampleBytes * count;
    // The outer GUID, size and "wave" GUID take 40 bytes, format 40, fact 32, the data header 24:
    // 100 frames of 16-bit stereo give 104 + 400 = 504.
    const uint64_t headerBytes = 40 + 40 + (floats ? 32 : 0) + 24;
    std::string bytes = guid("riff");
    putLittleEndian(bytes, headerBytes + dataBytes, 8);
    bytes += guid("wave") + guid("fmt ");
    putLittleEndian(bytes, 40, 8);
    putWaveFormatBody(bytes, floats, count, sampleRate, sampleBytes);
    if (floats) {
        bytes += guid("fact");
        putLittleEndian(bytes, 32, 8);
        putLittleEndian(bytes, static_cast<uint64_t>(frames), 8);
    }
    bytes += guid("data");
    // A chunk's size counts its own 24 bytes of GUID and length, so 400 sample bytes are written
    // as 424.
    putLittleEndian(bytes, dataBytes + 24, 8);
    return bytes;
}

} // namespace sfxhost::audiofile
