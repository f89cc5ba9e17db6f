/*
 * Locates the first layer III frame by stepping over a leading ID3v2 tag and working out the
 * frame's length from its header. It looks only at the place right after the tag and does not
 * search further on for a sync. Each call starts again from the first byte, so after needMore a
 * caller can pass a longer beginning of the same file.
 */
#include "Mp3Frames.h"

#include <cstdint>

namespace sfxhost::audiofile {

namespace {

// Through unsigned char, as a plain char of 0xFF may be negative and would widen to a huge value.
unsigned byteAt(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

} // namespace

Mp3FrameSpan firstMp3Frame(const std::string& bytes)
{
    using Found = Mp3FrameSpan::Found;
    // An ID3v2 tag: "ID3", version (2), flags, size (4 bytes of 7 bits),
    // and a footer of 10 bytes when the flags say so.
    constexpr size_t id3Header = 10;
    if (bytes.size() < id3Header) return {Found::needMore};
    size_t begin = 0;
    if (bytes.compare(0, 3, "ID3") == 0) {
        begin = id3Header + (byteAt(bytes, 5) & 0x10 ? id3Header : 0);
        // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so without a footer the frame begins at
        // 267.
        for (size_t i = 6; i < 10; ++i)
            begin += static_cast<size_t>(byteAt(bytes, i) & 0x7F) << (7 * (9 - i));
    }
    if (bytes.size() < begin + 4) return {Found::needMore};
    // The frame header: sync, version, layer III, bitrate, rate, padding.
    const unsigned b1 = byteAt(bytes, begin + 1), b2 = byteAt(bytes, begin + 2);
    if (byteAt(bytes, begin) != 0xFF || (b1 & 0xE0) != 0xE0 || ((b1 >> 1) & 3) != 1) return {Found::none};
    const unsigned version = (b1 >> 3) & 3, bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3;
    // Besides refusing the reserved values, this keeps the lookups below inside their tables,
    // which end at bitrate index 14 and rate index 2.
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return {Found::none};
    constexpr int32_t mpeg1Kilobits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    constexpr int32_t mpeg2Kilobits[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    constexpr int32_t rates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool mpeg1 = version == 3;
    const int32_t kilobits = mpeg1 ? mpeg1Kilobits[bitrateIndex] : mpeg2Kilobits[bitrateIndex];
    const int32_t rate = rates[version == 0 ? 0 : version == 2 ? 1 : 2][rateIndex];
    // The division rounds down before the padding byte is added: 128 kbit/s at 44100 Hz gives 417
    // bytes, or 418 with padding.
    const auto length = static_cast<size_t>((mpeg1 ? 144 : 72) * kilobits * 1000 / rate + ((b2 >> 1) & 1));
    if (bytes.size() < begin + length) return {Found::needMore};
    return {Found::whole, begin, begin + length};
}

} // namespace sfxhost::audiofile
