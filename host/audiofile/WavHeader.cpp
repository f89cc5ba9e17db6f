#include "WavHeader.h"

#include <cmath>
#include <cstring>

#include <sndfile.h>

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

} // namespace

bool WavHeader::holds(int sampleType)
{
    switch (sampleType) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return true;
    default: return false;
    }
}

std::string WavHeader::bytes() const
{
    const bool floats = sampleType == SF_FORMAT_FLOAT;
    const auto sampleBytes = static_cast<uint64_t>(bytesPerSample(sampleType));
    const auto count = static_cast<uint64_t>(channels);
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * sampleBytes * count;
    const uint64_t headerBytes = 44 + (floats ? 12 + 16 + 8 * count : 0);
    // The outer size counts everything after it, the pad byte of odd samples
    // too; the sizes are 32 bits wide.
    const uint64_t fileBytes = headerBytes + dataBytes + (dataBytes & 1);
    std::string bytes = "RIFF";
    putLittleEndian(bytes, fileBytes - 8, 4);
    bytes += "WAVEfmt ";
    putLittleEndian(bytes, 16, 4);
    putWaveFormatBody(bytes, floats, count, sampleRate, sampleBytes);
    if (floats) {
        bytes += "fact";
        putLittleEndian(bytes, 4, 4);
        putLittleEndian(bytes, static_cast<uint64_t>(frames), 4);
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
    return bytes;
}

} // namespace sfxhost::audiofile
