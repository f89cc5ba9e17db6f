#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::audiofile {

// Appends value's low `size` bytes, least significant first.
void putLittleEndian(std::string& bytes, uint64_t value, int size);

// Appends the 16 bytes that WAV and W64 share in their format chunk: the
// coding (1 integer, 3 float), the channels, the rate, the bytes a second,
// the bytes a frame and the bits a sample.
void putWaveFormatBody(std::string& bytes, bool floats, uint64_t channels, int sampleRate, uint64_t sampleBytes);

} // namespace sfxhost::audiofile
