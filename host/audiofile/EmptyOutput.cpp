#include "EmptyOutput.h"

#include <cstdint>

namespace sfxhost::audiofile {

namespace {

std::string bigEndian(uint64_t value, int size)
{
    std::string bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

uint64_t littleEndianAt(const std::string& bytes, size_t at, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// The checksum of an Ogg page (CRC-32, polynomial 0x04C11DB7, unreflected).
uint32_t oggChecksum(const std::string& page)
{
    uint32_t crc = 0;
    for (const char byte : page) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

} // namespace

std::string emptyMp3(int channels, int sampleRate)
{
    struct Rate {
        int hertz, version, index; // version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    };
    constexpr Rate rates[] = {{44100, 3, 0}, {48000, 3, 1}, {32000, 3, 2}, {22050, 2, 0}, {24000, 2, 1},
                              {16000, 2, 2}, {11025, 0, 0}, {12000, 0, 1}, {8000, 0, 2}};
    const Rate* rate = nullptr;
    for (const Rate& candidate : rates)
        if (candidate.hertz == sampleRate) rate = &candidate;
    if (!rate) return {};
    const bool mpeg1 = rate->version == 3, mono = channels == 1;
    // 64 kbit/s (MPEG-1) or 32 kbit/s: room for the tags at every rate.
    const int bitrateIndex = mpeg1 ? 5 : 4, kilobits = mpeg1 ? 64 : 32;
    const int frameBytes = (mpeg1 ? 144 : 72) * kilobits * 1000 / sampleRate;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int samplesPerFrame = mpeg1 ? 1152 : 576;
    std::string silence(static_cast<size_t>(frameBytes), '\0');
    silence[0] = static_cast<char>(0xFF);
    silence[1] = static_cast<char>(0xE0 | (rate->version << 3) | (1 << 1) | 1); // layer III, no CRC
    silence[2] = static_cast<char>((bitrateIndex << 4) | (rate->index << 2));
    silence[3] = static_cast<char>(mono ? 0xC0 : 0x00);
    std::string info = silence;
    // The info tag: frames and bytes present, two frames of audio; then the
    // encoder's tag, of which decoders read the delay and the padding.
    constexpr uint64_t delay = 0;
    const uint64_t padding = 2 * static_cast<uint64_t>(samplesPerFrame);
    const std::string tag = "Info" + bigEndian(3, 4) + bigEndian(2, 4) +
                            bigEndian(static_cast<uint64_t>(3 * frameBytes), 4) + "LAME3.100" + std::string(12, '\0') +
                            bigEndian(delay << 12 | padding, 3);
    info.replace(static_cast<size_t>(4 + sideInfo), tag.size(), tag);
    return info + silence + silence;
}

std::string opusEndOfStream(const std::string& headerPages)
{
    // The pages: "OggS", version, flags, granule position (8), serial
    // number (4), sequence number (4), checksum (4), segment count, the
    // segments' sizes, the data.
    constexpr size_t header = 27;
    size_t at = 0, last = 0;
    while (at + header <= headerPages.size() && headerPages.compare(at, 4, "OggS") == 0) {
        const size_t segments = static_cast<unsigned char>(headerPages[at + 26]);
        if (at + header + segments > headerPages.size()) return {};
        size_t size = header + segments;
        for (size_t s = 0; s < segments; ++s)
            size += static_cast<unsigned char>(headerPages[at + header + s]);
        last = at;
        at += size;
    }
    // The identification header: "OpusHead", version, channels, pre-skip.
    constexpr size_t identification = header + 1;
    if (at != headerPages.size() || at == 0 || headerPages.size() < identification + 12 ||
        headerPages.compare(identification, 8, "OpusHead") != 0)
        return {};
    const int channels = static_cast<unsigned char>(headerPages[identification + 9]);
    const uint64_t preSkip = littleEndianAt(headerPages, identification + 10, 2);
    const uint64_t sequence = littleEndianAt(headerPages, last + 18, 4) + 1;
    // A 20 ms CELT frame, mono or stereo, of no bytes.
    const char packet = static_cast<char>(0xF8 | (channels == 2 ? 0x04 : 0x00));
    std::string page = "OggS";
    page += '\0';
    page += '\x04'; // the end of the stream
    for (int i = 0; i < 8; ++i)
        page += static_cast<char>((preSkip >> (8 * i)) & 0xFF);
    page += headerPages.substr(last + 14, 4);
    for (int i = 0; i < 4; ++i)
        page += static_cast<char>((sequence >> (8 * i)) & 0xFF);
    page += std::string(4, '\0');
    page += '\x01';
    page += '\x01';
    page += packet;
    const uint32_t crc = oggChecksum(page);
    for (int i = 0; i < 4; ++i)
        page[22 + static_cast<size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return page;
}

} // namespace sfxhost::audiofile
