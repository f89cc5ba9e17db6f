#include "FlacChecksum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sfxhost::audiofile {

FlacChecksum::FlacChecksum(const uint8_t* expected, int bits) : bits_(bits)
{
    std::memcpy(expected_.data(), expected, expected_.size());
}

std::optional<FlacChecksum> FlacChecksum::fromHeader(const uint8_t* bytes, size_t size)
{
    // "fLaC", then the first metadata block, which must be the 34-byte stream
    // information: its bit depth less one sits in bits 4 to 8 of bytes 20 and
    // 21, its checksum in the last 16 bytes.
    if (size < headerBytes || std::memcmp(bytes, "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0) return std::nullopt;
    const int bits = (((bytes[20] & 0x01) << 4) | (bytes[21] >> 4)) + 1;
    const uint8_t* checksum = bytes + 26;
    if (std::all_of(checksum, checksum + 16, [](uint8_t byte) { return byte == 0; })) return std::nullopt;
    // The depths that the library reads as 8-, 16- or 24-bit samples.
    if (bits != 8 && bits != 16 && bits != 24) return std::nullopt;
    return FlacChecksum(checksum, bits);
}

void FlacChecksum::add(const float* interleaved, int64_t samples)
{
    const double scale = std::ldexp(1.0, bits_ - 1);
    const double lowest = -scale, highest = scale - 1.0;
    const int width = (bits_ + 7) / 8;
    uint8_t bytes[4096];
    size_t used = 0;
    for (int64_t i = 0; i < samples; ++i) {
        // Exact for samples the decoder made; anything else (NaN cannot come
        // from a decoder) is clamped, so the conversion is always defined.
        const double value = static_cast<double>(interleaved[i]) * scale;
        const auto integer = static_cast<int32_t>(std::isnan(value) ? 0.0 : std::clamp(value, lowest, highest));
        const auto bits = static_cast<uint32_t>(integer);
        for (int b = 0; b < width; ++b)
            bytes[used++] = static_cast<uint8_t>(bits >> (8 * b));
        if (used + 4 > sizeof bytes) {
            md5_.add(bytes, used);
            used = 0;
        }
    }
    md5_.add(bytes, used);
}

bool FlacChecksum::matches() { return md5_.finish() == expected_; }

} // namespace sfxhost::audiofile
