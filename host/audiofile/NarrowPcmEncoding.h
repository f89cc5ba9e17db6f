#pragma once

#include <cstddef>
#include <cstdint>

namespace sfxhost::audiofile {

// What encoding a run of samples found.
struct NarrowEncoding {
    int64_t clipped = 0; // samples clipped at full scale; every sample that is not finite among them
    int32_t largest = 0; // the largest magnitude written, in the type's integers (32768 for -1.0 in 16 bits)
};

// Floats, full scale 1.0, into the bytes of a WAV's 8- or 16-bit samples
// (little-endian 16-bit integers; 8-bit ones unsigned, 128 for silence), in
// one pass: times 2^(bits - 1), rounded to the nearest integer (ties to
// even), clipped to the type's range, as the writer converts every integer
// type. A sample that is not finite is clipped too (to the lowest value for
// NaN), so no conversion is ever undefined; a caller that must refuse such
// samples searches only runs with clipped samples for them.
NarrowEncoding encodeNarrowPcm(const float* samples, size_t count, int bits, unsigned char* bytes);

} // namespace sfxhost::audiofile
