#include "WavHeader.h"

#include <cmath>
#include <cstring>

#include <sndfile.h>

#include "ChannelMask.h"
#include "SampleWidth.h"
#include "WaveFormatBody.h"

namespace sfxhost::audiofile {

namespace {

// A peak's bits as the library encodes a float in a header: a magnitude
// below 1e-30 as 0, an infinite one as 0.5 (its encoding loses it), any
// other as the float it is.
uint32_t peakBits(float value)
{
    const float magnitude = std::fabs(value);
    if (!(magnitude >= 1e-30f)) return 0;
    if (std::isinf(magnitude)) return 0x3F000000;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The extensible format chunk's body after the common 16 bytes: the extra
// size, the valid bits (all of them), the speaker mask and the sub-format's
// GUID (integer or float samples).
void putExtensibleTail(std::string& bytes, bool floats, uint64_t sampleBytes, uint32_t mask)
{
    putLittleEndian(bytes, 22, 2);
    putLittleEndian(bytes, sampleBytes * 8, 2);
    putLittleEndian(bytes, mask, 4);
    putLittleEndian(bytes, floats ? 3 : 1, 4);
    putLittleEndian(bytes, 0x0000, 2);
    putLittleEndian(bytes, 0x0010, 2);
    static constexpr unsigned char tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
}

} // namespace

bool WavHeader::holds(int sampleType)
{
    switch (sampleType) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return true;
    default: return false;
    }
}

std::string WavHeader::bytes() const
{
    const bool floats = sampleType == SF_FORMAT_FLOAT || sampleType == SF_FORMAT_DOUBLE;
    const auto sampleBytes = static_cast<uint64_t>(bytesPerSample(sampleType));
    const auto count = static_cast<uint64_t>(channels);
    const auto frameCount = static_cast<uint64_t>(frames);
    const uint64_t dataBytes = frameCount * sampleBytes * count;
    const uint32_t mask = writtenChannelMask(channelMask, channels);
    // The format chunk, the common 16 bytes of its body first.
    auto putFormat = [&](std::string& bytes, bool extensible) {
        bytes += "fmt ";
        putLittleEndian(bytes, extensible ? 40 : 16, 4);
        const size_t at = bytes.size();
        putWaveFormatBody(bytes, floats, count, sampleRate, sampleBytes);
        if (!extensible) return;
        bytes[at] = static_cast<char>(0xFE);
        bytes[at + 1] = static_cast<char>(0xFF);
        putExtensibleTail(bytes, floats, sampleBytes, mask);
    };
    auto putFact = [&](std::string& bytes) {
        bytes += "fact";
        putLittleEndian(bytes, 4, 4);
        putLittleEndian(bytes, frameCount, 4);
    };

    if (form == Form::rf64) {
        // The file's length when it is closed: this header's room, the
        // samples and their pad byte.
        const uint64_t fileBytes = static_cast<uint64_t>(dataOffset) + dataBytes + (dataBytes & 1);
        const bool riff = downgrade && fileBytes < 0xFFFFFFFF;
        std::string bytes;
        if (riff) {
            bytes = "RIFF";
            putLittleEndian(bytes, fileBytes < 8 ? 8 : fileBytes - 8, 4);
            bytes += "WAVEJUNK";
            putLittleEndian(bytes, 24, 4);
            bytes.append(24, '\0');
            putFormat(bytes, true);
            putFact(bytes);
        } else {
            bytes = "RF64";
            putLittleEndian(bytes, 0xFFFFFFFF, 4);
            bytes += "WAVEds64";
            putLittleEndian(bytes, 28, 4);
            putLittleEndian(bytes, fileBytes - 8, 8);
            putLittleEndian(bytes, dataBytes, 8);
            putLittleEndian(bytes, frameCount, 8);
            putLittleEndian(bytes, 0, 4);
            putFormat(bytes, true);
        }
        bytes += texts;
        // The header keeps the room of the one before it.
        const int64_t pad = dataOffset - 16 - static_cast<int64_t>(bytes.size());
        if (pad >= 0) {
            bytes += "PAD ";
            putLittleEndian(bytes, static_cast<uint64_t>(pad), 4);
            bytes.append(static_cast<size_t>(pad), '\0');
        }
        bytes += "data";
        putLittleEndian(bytes, riff ? dataBytes : 0xFFFFFFFF, 4);
        return bytes;
    }

    const bool extensible = form == Form::extensible;
    std::string bytes = "RIFF----WAVE";
    putFormat(bytes, extensible);
    if (floats || extensible) putFact(bytes);
    bytes += texts;
    if (floats) {
        bytes += "PEAK";
        putLittleEndian(bytes, 8 + 8 * count, 4);
        putLittleEndian(bytes, 1, 4);
        putLittleEndian(bytes, timestamp, 4);
        for (int c = 0; c < channels; ++c) {
            const Peak peak = c < static_cast<int>(peaks.size()) ? peaks[static_cast<size_t>(c)] : Peak{};
            putLittleEndian(bytes, peakBits(peak.value), 4);
            putLittleEndian(bytes, peak.frame, 4);
        }
    }
    bytes += "data";
    putLittleEndian(bytes, dataBytes, 4);
    // The outer size counts everything after it, the pad byte of odd samples
    // too; the sizes are 32 bits wide.
    std::string outer;
    putLittleEndian(outer, bytes.size() + dataBytes + (dataBytes & 1) - 8, 4);
    bytes.replace(4, 4, outer);
    return bytes;
}

} // namespace sfxhost::audiofile
