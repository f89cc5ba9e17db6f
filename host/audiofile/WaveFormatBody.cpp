/*
 * Serialises integers by shifting out one byte at a time, so the result does not depend on the
 * host's byte order.
 */
#include "WaveFormatBody.h"

namespace sfxhost::audiofile {

void putLittleEndian(std::string& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putWaveFormatBody(std::string& bytes, bool floats, uint64_t channels, int sampleRate, uint64_t sampleBytes)
{
    putLittleEndian(bytes, floats ? 3 : 1, 2);
    putLittleEndian(bytes, channels, 2);
    putLittleEndian(bytes, static_cast<uint64_t>(sampleRate), 4);
    // At 48000 Hz, 16-bit stereo gives 192000 here and 4 bytes a frame below; only the low 32 bits
    // are kept.
    putLittleEndian(bytes, static_cast<uint64_t>(sampleRate) * sampleBytes * channels, 4);
    putLittleEndian(bytes, sampleBytes * channels, 2);
    putLittleEndian(bytes, sampleBytes * 8, 2);
}

} // namespace sfxhost::audiofile
