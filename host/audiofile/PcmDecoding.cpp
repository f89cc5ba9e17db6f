/*
 * Turns raw sample bytes into floats. pcmCodingOf maps libsndfile's type and byte order to a
 * PcmCoding, and decodePcm picks the loop for it. The byte order is a template argument of most
 * loops, so it is settled once per call and not per sample. Integers are scaled by a power of two;
 * 24-bit samples are widened to 32 bits first and share that scale.
 */
#include "PcmDecoding.h"

#include <bit>
#include <cstring>

#include <sndfile.h>

namespace sfxhost::audiofile {

namespace {

using Type = PcmCoding::Type;

// A host of mixed byte order is refused at compile time, since the loops below know only these
// two.
constexpr bool littleHost = std::endian::native == std::endian::little;
static_assert(littleHost || std::endian::native == std::endian::big);

// The library's factors: 1 / 2^(b - 1) for b bits, 24-bit samples taken as
// the top three bytes of a 32-bit integer.
constexpr float scale8 = 1.0f / 128.0f;
// So -32768 becomes exactly -1.0, while 32767 stays just below 1.0.
constexpr float scale16 = 1.0f / 32768.0f;
constexpr float scale32 = 1.0f / 2147483648.0f;

// Each loop reads its bytes one at a time (no alignment, either order), which
// the compiler turns into whole loads and shuffles.
template <bool big> void int16s(const unsigned char* bytes, size_t samples, float* into)
{
    for (size_t i = 0; i < samples; ++i) {
        const unsigned char* b = bytes + 2 * i;
        // The cast to int16_t restores the sign: little-endian bytes 00 80 make 0x8000, which is
        // -32768 and gives -1.0.
        const auto value = static_cast<int16_t>(big ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
        into[i] = static_cast<float>(value) * scale16;
    }
}

template <bool big> void int24s(const unsigned char* bytes, size_t samples, float* into)
{
    size_t i = 0;
    // The word layout below holds only for little-endian samples on a little-endian host; other
    // cases take the bytewise loop, which also finishes the last one to three samples.
    if constexpr (!big && littleHost)
        // Four samples from the twelve bytes they fill, each put in the top
        // three bytes of a word.
        for (; i + 4 <= samples; i += 4) {
            uint64_t low;
            uint32_t high;
            std::memcpy(&low, bytes + 3 * i, sizeof low);
            std::memcpy(&high, bytes + 3 * i + 8, sizeof high);
            // With the bytes numbered 0 to 11, low holds 0-7 and high 8-11. The words take bytes
            // 0-2, 3-5, 6-8 and 9-11; the third sample straddles the two loads, so its top byte
            // comes from high. The masks clear the neighbours' bytes, leaving the lowest byte of
            // each word 0.
            const uint32_t words[4] = {static_cast<uint32_t>(low << 8), static_cast<uint32_t>(low >> 16) & 0xFFFFFF00u,
                                       (static_cast<uint32_t>(low >> 40) & 0x00FFFF00u) | high << 24,
                                       high & 0xFFFFFF00u};
            for (int k = 0; k < 4; ++k)
                into[i + static_cast<size_t>(k)] = static_cast<float>(static_cast<int32_t>(words[k])) * scale32;
        }
    for (; i < samples; ++i) {
        const unsigned char* b = bytes + 3 * i;
        // In the top three bytes the sample's sign bit is the word's own: FF FF FF becomes
        // 0xFFFFFF00, or -256, and times 2^-31 gives -2^-23, the same as -1 / 2^23. With the low
        // byte 0, the value fits a float exactly.
        const uint32_t top = big ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8)
                                 : (uint32_t{b[2]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[0]} << 8);
        into[i] = static_cast<float>(static_cast<int32_t>(top)) * scale32;
    }
}

template <bool big> void int32s(const unsigned char* bytes, size_t samples, float* into)
{
    for (size_t i = 0; i < samples; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, sizeof word);
        // True when the samples' order differs from the host's: big on a little host, or little on
        // a big one.
        if (big == littleHost) word = __builtin_bswap32(word);
        // The conversion to float may round: 0x7FFFFFFF becomes 2^31, and so exactly 1.0.
        into[i] = static_cast<float>(static_cast<int32_t>(word)) * scale32;
    }
}

// Swaps the bytes as integers and copies the bits, so no half-swapped value is ever handled as a
// float.
void swappedFloats(const unsigned char* bytes, size_t samples, float* into)
{
    for (size_t i = 0; i < samples; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, sizeof word);
        word = __builtin_bswap32(word);
        std::memcpy(into + i, &word, sizeof word);
    }
}

template <bool big> void doubles(const unsigned char* bytes, size_t samples, float* into)
{
    for (size_t i = 0; i < samples; ++i) {
        uint64_t word;
        std::memcpy(&word, bytes + 8 * i, sizeof word);
        if (big == littleHost) word = __builtin_bswap64(word);
        double value;
        std::memcpy(&value, &word, sizeof value);
        // The one loop that narrows a floating-point value; nothing is clamped, so samples beyond
        // full scale stay beyond it.
        into[i] = static_cast<float>(value);
    }
}

} // namespace

int PcmCoding::sampleBytes() const
{
    switch (type) {
    case Type::signed8:
    case Type::unsigned8: return 1;
    case Type::int16: return 2;
    case Type::int24: return 3;
    case Type::int32:
    case Type::float32: return 4;
    case Type::float64: return 8;
    }
    return 0;
}

std::optional<PcmCoding> pcmCodingOf(int sampleType, int endian)
{
    PcmCoding coding;
    coding.bigEndian = endian == SF_ENDIAN_BIG;
    switch (sampleType) {
    case SF_FORMAT_PCM_S8: coding.type = Type::signed8; break;
    case SF_FORMAT_PCM_U8: coding.type = Type::unsigned8; break;
    case SF_FORMAT_PCM_16: coding.type = Type::int16; break;
    case SF_FORMAT_PCM_24: coding.type = Type::int24; break;
    case SF_FORMAT_PCM_32: coding.type = Type::int32; break;
    case SF_FORMAT_FLOAT: coding.type = Type::float32; break;
    case SF_FORMAT_DOUBLE: coding.type = Type::float64; break;
    default: return std::nullopt;
    }
    return coding;
}

void decodePcm(const PcmCoding& coding, const unsigned char* bytes, size_t samples, float* into)
{
    const bool big = coding.bigEndian;
    switch (coding.type) {
    case Type::signed8:
        for (size_t i = 0; i < samples; ++i)
            into[i] = static_cast<float>(static_cast<int8_t>(bytes[i])) * scale8;
        return;
    case Type::unsigned8:
        for (size_t i = 0; i < samples; ++i)
            into[i] = static_cast<float>(int{bytes[i]} - 128) * scale8;
        return;
    case Type::int16: return big ? int16s<true>(bytes, samples, into) : int16s<false>(bytes, samples, into);
    case Type::int24: return big ? int24s<true>(bytes, samples, into) : int24s<false>(bytes, samples, into);
    case Type::int32: return big ? int32s<true>(bytes, samples, into) : int32s<false>(bytes, samples, into);
    case Type::float32:
        // The samples are already in the host's order, so their bits are copied unchanged.
        if (big == !littleHost)
            std::memcpy(into, bytes, samples * sizeof(float));
        else
            swappedFloats(bytes, samples, into);
        return;
    case Type::float64: return big ? doubles<true>(bytes, samples, into) : doubles<false>(bytes, samples, into);
    }
}

} // namespace sfxhost::audiofile
