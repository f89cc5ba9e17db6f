#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sfxhost::audiofile {

// Bare PCM samples (integers of 8 to 32 bits, 32- and 64-bit floats, in
// either byte order) and their conversion to 32-bit floats, full scale 1.0,
// bit for bit as libsndfile converts them: an integer of b bits times
// 2^-(b-1) (8-bit unsigned samples less 128 first; a 32-bit integer rounded
// to the nearest float on the way), a float as it is, a double rounded to the
// nearest float.
struct PcmCoding {
    enum class Type { signed8, unsigned8, int16, int24, int32, float32, float64 };
    Type type = Type::int16;
    bool bigEndian = false;

    int sampleBytes() const;
};

// The coding of libsndfile's sample type (SF_FORMAT_PCM_16, ...) and byte
// order (SF_ENDIAN_BIG, SF_ENDIAN_LITTLE; anything else is little), or none
// for a type that is not bare PCM (A-law, µ-law, compressed).
std::optional<PcmCoding> pcmCodingOf(int sampleType, int endian);

// Converts `samples` samples from bytes (sampleBytes() each, no alignment
// needed) into floats.
void decodePcm(const PcmCoding& coding, const unsigned char* bytes, size_t samples, float* into);

} // namespace sfxhost::audiofile
