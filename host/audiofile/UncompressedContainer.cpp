/*
 * Reads the header of a WAV, RF64, W64, AIFF, CAF or AU stream, forward only, to learn where its
 * samples start and how they are coded. The first twelve bytes choose a reader, which walks the
 * chunks (or AU's fixed header) through one Reading that counts the offset. Each reader marks its
 * result malformed once it knows the container, so an early return reports that, and changes it to
 * other when the samples are not plain. Success goes through bare(), which checks channels and
 * rate and counts the frames; the source then stands at the first sample.
 */
#include "UncompressedContainer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <sndfile.h>

#include "SampleWidth.h"

namespace sfxhost::audiofile {

// One sample for every channel: 16-bit stereo gives 2 * 2 = 4 bytes.
int UncompressedContainer::frameBytes() const { return bytesPerSample(format) * channels; }

namespace {

using Kind = UncompressedContainer::Kind;

// The most channels libsndfile opens.
constexpr int mostChannels = 1024;
// The sizes that sox writes when it streams a WAV or an AIFF of a length it
// does not know: read to the end.
constexpr uint32_t soxUnknownWavData = 0x7FFFF000;
constexpr int64_t soxUnknownAiffData = 0x7F000000;
// A format chunk larger than this is no format chunk.
constexpr uint64_t largestFormatChunk = 4096;

// Each byte is widened before its shift, so the top one cannot land in an int's sign bit.
uint32_t little32(const uint8_t* b)
{
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
uint32_t big32(const uint8_t* b)
{
    return uint32_t{b[3]} | uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16 | uint32_t{b[0]} << 24;
}
uint16_t little16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint16_t big16(const uint8_t* b) { return static_cast<uint16_t>(b[1] | b[0] << 8); }
uint64_t little64(const uint8_t* b) { return little32(b) | uint64_t{little32(b + 4)} << 32; }
uint64_t big64(const uint8_t* b) { return uint64_t{big32(b)} << 32 | big32(b + 4); }

// Compares exactly four bytes, without the terminator of id, so bytes needs no terminator but must
// have four to read.
bool is(const uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

// The integer sample type of a width in bytes; 0 for none.
int integerType(int bytes, bool unsignedBytes)
{
    // Only the one-byte width depends on signedness: the WAV and W64 path asks for unsigned bytes,
    // AIFF and CAF for signed ones.
    switch (bytes) {
    case 1: return unsignedBytes ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 2: return SF_FORMAT_PCM_16;
    case 3: return SF_FORMAT_PCM_24;
    case 4: return SF_FORMAT_PCM_32;
    default: return 0;
    }
}

// The source, counting the bytes taken.
class Reading {
  public:
    explicit Reading(ByteSource& source) : source_(source) {}
    bool read(void* into, size_t size)
    {
        // The count moves only after the source has delivered, so it is the offset of the next
        // byte.
        if (!source_.read(into, size)) return false;
        at += static_cast<int64_t>(size);
        return true;
    }
    bool skip(uint64_t size)
    {
        if (!source_.skip(size)) return false;
        at += static_cast<int64_t>(size);
        return true;
    }
    // Includes the twelve magic bytes, as they are read through this object too; the readers copy
    // it into dataStart.
    int64_t at = 0;

  private:
    ByteSource& source_;
};

// Completes a container that has its samples' start and coding.
UncompressedContainer bare(UncompressedContainer found)
{
    // Readers clamp or zero values they cannot represent and leave the rejection to this test. It
    // also keeps a zero channel count from reaching the division below.
    if (found.channels <= 0 || found.channels > mostChannels || found.sampleRate <= 0) {
        found.kind = Kind::malformed;
        return found;
    }
    found.kind = Kind::bare;
    const int frame = found.frameBytes();
    // An incomplete last frame is not promised: 1003 bytes in frames of 4 give 250. An unknown
    // length stays -1.
    found.framesPromised = found.dataBytes < 0 ? -1 : found.dataBytes / frame;
    return found;
}

// The format chunk of WAV and W64 (a WAVEFORMATEX): the sample type, or 0.
struct WaveFormat {
    // Zero means that the samples are not bare, which readWaveFormat() turns into Kind::other.
    int type = 0;
    bool extensible = false;
};

WaveFormat waveFormat(const std::vector<uint8_t>& body, bool bigEndian, UncompressedContainer& found)
{
    // The fixed fields reach up to byte 15, so body must hold at least 16 bytes; readWaveFormat()
    // checks that before calling.
    auto u16 = [&](size_t at) { return bigEndian ? big16(&body[at]) : little16(&body[at]); };
    auto u32 = [&](size_t at) { return bigEndian ? big32(&body[at]) : little32(&body[at]); };
    WaveFormat format;
    unsigned tag = u16(0);
    found.channels = u16(2);
    // Capped at the largest int, so that a huge rate does not turn negative in the cast.
    found.sampleRate = static_cast<int>(std::min<uint32_t>(u32(4), 0x7FFFFFFF));
    const unsigned blockAlign = u16(12), bits = u16(14);
    // This tag says that the real one is in the extension: the first two bytes of a GUID at byte
    // 24, whose other 14 bytes must match the common tail. If they do not, type stays 0.
    if (tag == 0xFFFE) {
        static constexpr uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (body.size() < 40 || std::memcmp(&body[26], guidTail, sizeof guidTail) != 0) return format;
        tag = u16(24);
        format.extensible = true;
    }
    // Rounds up to whole bytes, so 20-bit samples are taken as 3-byte ones.
    const unsigned bytes = (bits + 7) / 8;
    int type = 0;
    if (tag == 1)
        type = integerType(static_cast<int>(bytes), true);
    else if (tag == 3)
        type = bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0;
    else if (tag == 6 && bits == 8)
        type = SF_FORMAT_ALAW;
    else if (tag == 7 && bits == 8)
        type = SF_FORMAT_ULAW;
    // The block size must agree with the packed width: 24-bit stereo needs 2 * 3 = 6. Samples of
    // 24 bits stored in 4 bytes give 8 and are refused, since reading them as packed would
    // misplace each sample after the first.
    if (type != 0 && blockAlign != static_cast<unsigned>(bytesPerSample(type)) * found.channels) type = 0;
    format.type = type;
    return format;
}

// Reads a format chunk's body (size bytes, padded to `padded`) and parses it
// into format. False where reading stops: a body that cannot be one or that
// breaks off (found stays malformed), or samples that are not bare (found's
// kind becomes other).
bool readWaveFormat(Reading& in, uint64_t size, uint64_t padded, bool bigEndian, UncompressedContainer& found,
                    WaveFormat& format)
{
    if (size < 16 || size > largestFormatChunk) return false;
    // The padding is read with the body, which leaves the source at the next chunk's header.
    std::vector<uint8_t> body(padded);
    if (!in.read(body.data(), body.size())) return false;
    format = waveFormat(body, bigEndian, found);
    if (format.type != 0) return true;
    found.kind = Kind::other;
    return false;
}

// Walks the chunks until "data", taking "ds64" and the first "fmt " on the way and skipping the
// others. Running out of bytes before "data" leaves the result malformed.
UncompressedContainer readWav(Reading& in, const uint8_t* magic)
{
    UncompressedContainer found;
    const bool bigEndian = is(magic, "RIFX"), rf64 = is(magic, "RF64");
    found.name = rf64 ? "RF64" : "WAV";
    found.kind = Kind::malformed;
    const uint32_t riffSize = bigEndian ? big32(magic + 4) : little32(magic + 4);
    // Stays at the maximum when no ds64 chunk comes, which the data branch then treats as an
    // unknown length.
    uint64_t ds64Data = UINT64_MAX;
    WaveFormat format;
    bool haveFormat = false;
    for (;;) {
        uint8_t header[8];
        if (!in.read(header, sizeof header)) return found;
        const uint32_t size = bigEndian ? big32(header + 4) : little32(header + 4);
        if (is(header, "data")) {
            // Without a format chunk before them, the samples cannot be described while reading
            // forward only.
            if (!haveFormat) {
                found.kind = Kind::other;
                return found;
            }
            found.dataStart = in.at;
            // RF64 puts 0xFFFFFFFF in the 32-bit field and the real length in ds64. In the other
            // branches a size of 0 means unknown only if the RIFF size is 0 as well; otherwise the
            // data is simply empty.
            if (rf64 && size == 0xFFFFFFFF)
                // A length past any file (2^63 and more) says nothing: read to the end.
                found.dataBytes = ds64Data > uint64_t{INT64_MAX} ? -1 : static_cast<int64_t>(ds64Data);
            else if (size == 0xFFFFFFFF || size == soxUnknownWavData || (size == 0 && riffSize == 0))
                found.dataBytes = -1;
            else
                found.dataBytes = size;
            const int endian = bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
            found.format = (rf64 ? SF_FORMAT_RF64 : format.extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | format.type;
            // Describes the same samples without their container, so it has to name the byte order
            // itself.
            found.rawFormat = SF_FORMAT_RAW | format.type | endian;
            return bare(found);
        }
        // Chunks are padded to an even size: 5 bytes occupy 6. The sum is 64-bit because
        // 0xFFFFFFFF plus its padding would wrap to 0 in 32 bits.
        const uint64_t padded = uint64_t{size} + (size & 1);
        // Bytes 8 to 15 of the body hold the data length, hence the minimum of 16. After a format
        // chunk, a ds64 is skipped like an unknown chunk.
        if (is(header, "ds64") && !haveFormat) {
            if (size < 16 || size > largestFormatChunk) return found;
            std::vector<uint8_t> body(padded);
            if (!in.read(body.data(), body.size())) return found;
            ds64Data = little64(&body[8]);
            continue;
        }
        if (is(header, "fmt ") && !haveFormat) {
            if (!readWaveFormat(in, size, padded, bigEndian, found, format)) return found;
            haveFormat = true;
            continue;
        }
        if (!in.skip(padded)) {
            // Tells the caller that the walk stopped at a LIST chunk which could not be skipped
            // whole.
            found.listPastEnd = is(header, "LIST");
            return found;
        }
    }
}

// W64's chunk names: four letters and a common tail.
bool isW64Chunk(const uint8_t* guid, const char* name)
{
    static constexpr uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    return is(guid, name) && std::memcmp(guid + 4, tail, sizeof tail) == 0;
}

// As readWav(), but chunk names are 16-byte GUIDs and sizes are 64-bit, little-endian and include
// the 24-byte chunk header.
UncompressedContainer readW64(Reading& in, const uint8_t* magic)
{
    UncompressedContainer found;
    static constexpr uint8_t riffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    // Gathers the rest of the file header: 12 bytes of the first GUID (8 of them already in
    // magic), 8 of file size, which is not used, and the 16-byte "wave" GUID. A mismatch returns
    // before the container is named.
    uint8_t rest[36];
    std::memcpy(rest, magic + 4, 8);
    if (std::memcmp(rest, riffTail, 8) != 0 || !in.read(rest + 8, 28) || std::memcmp(rest + 8, riffTail + 8, 4) != 0 ||
        !isW64Chunk(rest + 20, "wave"))
        return found;
    found.name = "W64";
    found.kind = Kind::malformed;
    WaveFormat format;
    bool haveFormat = false;
    for (;;) {
        uint8_t header[24];
        if (!in.read(header, sizeof header)) return found;
        const uint64_t size = little64(header + 16);
        // A size smaller than its own header is an error, except on "data", where it means that
        // the length is unknown.
        if (size < 24 && !isW64Chunk(header, "data")) return found;
        // A size of 42 gives a body of 18, padded to 24. For a size below 24 the subtraction
        // wraps, but only "data" gets here with one, and it then does not use body.
        const uint64_t body = size - 24, padded = (body + 7) & ~uint64_t{7};
        if (isW64Chunk(header, "data")) {
            if (!haveFormat) {
                found.kind = Kind::other;
                return found;
            }
            found.dataStart = in.at;
            // The mask clears the top bit, so the stored length cannot be negative and be mistaken
            // for unknown.
            found.dataBytes = size < 24 || size == UINT64_MAX ? -1 : static_cast<int64_t>(body & INT64_MAX);
            found.format = SF_FORMAT_W64 | format.type;
            found.rawFormat = SF_FORMAT_RAW | format.type | SF_ENDIAN_LITTLE;
            return bare(found);
        }
        if (isW64Chunk(header, "fmt ") && !haveFormat) {
            if (!readWaveFormat(in, body, padded, false, found, format)) return found;
            haveFormat = true;
            continue;
        }
        if (!in.skip(padded)) {
            found.listPastEnd = is(header, "LIST");
            return found;
        }
    }
}

// AIFF's sample rate, an 80-bit float, as libsndfile reads it.
int aiffRate(const uint8_t* bytes)
{
    // A negative rate becomes 0, which bare() rejects. The next three tests return fixed values
    // for exponents outside the range that the shift below can handle.
    if (bytes[0] & 0x80) return 0;
    if (bytes[0] <= 0x3F) return 1;
    if (bytes[0] > 0x40) return 0x4000000;
    if (bytes[0] == 0x40 && bytes[1] > 0x1C) return 800000000;
    // Takes the mantissa's top 31 bits, then shifts by the exponent. For 44100 (40 0E AC 44 00 00)
    // the shift is 29 - 14 = 15, which leaves 0xAC44 = 44100. As bytes[1] is at most 0x1C here,
    // the shift is at least 1.
    uint32_t value = uint32_t{bytes[2]} << 23 | uint32_t{bytes[3]} << 15 | uint32_t{bytes[4]} << 7 | bytes[5] >> 1;
    value >>= 29 - bytes[1];
    return static_cast<int>(value);
}

// Needs COMM before SSND. The length comes from the SSND size alone; the frame count that COMM
// carries is not read.
UncompressedContainer readAiff(Reading& in, const uint8_t* magic)
{
    UncompressedContainer found;
    uint8_t type[4];
    std::memcpy(type, magic + 8, 4);
    const bool aifc = is(type, "AIFC");
    if (!aifc && !is(type, "AIFF")) return found;
    found.name = aifc ? "AIFC" : "AIFF";
    found.kind = Kind::malformed;
    const uint32_t formSize = big32(magic + 4);
    int sampleType = 0, endian = SF_ENDIAN_BIG;
    bool haveFormat = false;
    for (;;) {
        uint8_t header[8];
        if (!in.read(header, sizeof header)) return found;
        const uint32_t size = big32(header + 4);
        const uint64_t padded = uint64_t{size} + (size & 1);
        if (is(header, "COMM") && !haveFormat) {
            // The rate ends at byte 17, and in AIFC the coding name follows up to byte 21, hence
            // the two minimums.
            if (size < (aifc ? 22u : 18u) || size > largestFormatChunk) return found;
            std::vector<uint8_t> body(padded);
            if (!in.read(body.data(), body.size())) return found;
            found.channels = big16(&body[0]);
            const unsigned bits = big16(&body[6]);
            found.sampleRate = aiffRate(&body[8]);
            const int bytes = static_cast<int>((bits + 7) / 8);
            // Plain AIFF has no coding field, so it is treated as AIFC's uncompressed "NONE".
            const uint8_t* coding = aifc ? &body[18] : reinterpret_cast<const uint8_t*>("NONE");
            if (is(coding, "NONE") || is(coding, "twos"))
                sampleType = integerType(bytes, false);
            else if (is(coding, "sowt")) {
                // The same integers as "twos" with their bytes in little-endian order.
                sampleType = integerType(bytes, false);
                endian = SF_ENDIAN_LITTLE;
            } else if (is(coding, "fl32") || is(coding, "FL32"))
                sampleType = SF_FORMAT_FLOAT;
            else if (is(coding, "fl64") || is(coding, "FL64"))
                sampleType = SF_FORMAT_DOUBLE;
            else if (is(coding, "ulaw") || is(coding, "ULAW"))
                sampleType = SF_FORMAT_ULAW;
            else if (is(coding, "alaw") || is(coding, "ALAW"))
                sampleType = SF_FORMAT_ALAW;
            else if (is(coding, "in24"))
                sampleType = SF_FORMAT_PCM_24;
            else if (is(coding, "in32"))
                sampleType = SF_FORMAT_PCM_32;
            else if (is(coding, "raw "))
                sampleType = SF_FORMAT_PCM_U8;
            if (sampleType == 0) {
                found.kind = Kind::other;
                return found;
            }
            haveFormat = true;
            continue;
        }
        if (is(header, "SSND")) {
            // Samples that come before their description are other; a chunk too short for its own
            // two fields is malformed.
            if (!haveFormat || size < 8) {
                found.kind = haveFormat ? Kind::malformed : Kind::other;
                return found;
            }
            uint8_t offsets[8];
            if (!in.read(offsets, sizeof offsets)) return found;
            // The first field is the gap before the first sample; the second is read only to get
            // past it.
            const uint32_t offset = big32(offsets);
            if (!in.skip(offset)) return found;
            found.dataStart = in.at;
            // The sox value is compared after the two fields and the gap are taken off: a size of
            // 0x7F000008 with no gap leaves 0x7F000000.
            const bool streamed = ((formSize == 0 || formSize == 0xFFFFFFFF) && (size == 0 || size == 0xFFFFFFFF)) ||
                                  int64_t{size} - 8 - offset == soxUnknownAiffData;
            // The subtraction is signed and 64-bit, so a gap larger than the chunk goes below zero
            // and is raised to 0: size 10 with offset 4 gives -2, so 0.
            found.dataBytes = streamed ? -1 : std::max<int64_t>(int64_t{size} - 8 - offset, 0);
            // Big-endian is AIFF's default and is left unnamed here, while rawFormat below always
            // states the order.
            found.format = SF_FORMAT_AIFF | sampleType | (endian == SF_ENDIAN_LITTLE ? SF_ENDIAN_LITTLE : 0);
            found.rawFormat = SF_FORMAT_RAW | sampleType | endian;
            return bare(found);
        }
        if (!in.skip(padded)) return found;
    }
}

// Chunk sizes here are signed, 64-bit and big-endian, and no padding is added when a chunk is
// skipped.
UncompressedContainer readCaf(Reading& in, const uint8_t* magic)
{
    UncompressedContainer found;
    found.name = "CAF";
    found.kind = Kind::malformed;
    if (big16(magic + 4) != 1) return found;
    int sampleType = 0, endian = SF_ENDIAN_BIG;
    bool haveFormat = false;
    // The first chunk's name is the magic's last four bytes.
    uint8_t header[12];
    std::memcpy(header, magic + 8, 4);
    // The file header is only 8 bytes, so magic already holds 4 of the first chunk's header. The
    // first round reads the other 8 bytes, later rounds all 12.
    size_t have = 4;
    for (;;) {
        if (!in.read(header + have, sizeof header - have)) return found;
        have = 0;
        const int64_t size = static_cast<int64_t>(big64(header + 4));
        if (is(header, "data")) {
            if (!haveFormat) {
                found.kind = Kind::other;
                return found;
            }
            // The size includes the 4-byte edit count ahead of the samples, so 4 means no samples;
            // -1 means that they run to the end.
            if (size != -1 && size < 4) return found;
            uint8_t edits[4];
            if (!in.read(edits, sizeof edits)) return found;
            found.dataStart = in.at;
            found.dataBytes = size == -1 ? -1 : size - 4;
            found.format = SF_FORMAT_CAF | sampleType | (endian == SF_ENDIAN_LITTLE ? SF_ENDIAN_LITTLE : 0);
            found.rawFormat = SF_FORMAT_RAW | sampleType | endian;
            return bare(found);
        }
        // Only "data" may have an unknown length. Cast to unsigned for skip(), a negative size
        // would become an enormous one.
        if (size < 0) return found;
        if (is(header, "desc") && !haveFormat) {
            if (size != 32) return found;
            uint8_t body[32];
            if (!in.read(body, sizeof body)) return found;
            // big64 has already put the bits in the host's order, so copying them into a double
            // gives the rate.
            uint64_t rateBits = big64(body);
            double rate = 0;
            std::memcpy(&rate, &rateBits, sizeof rate);
            const uint32_t flags = big32(body + 12), packetBytes = big32(body + 16), packetFrames = big32(body + 20),
                           channels = big32(body + 24), bits = big32(body + 28);
            // The cap is one above the limit, so a count too large for an int still fails in
            // bare() instead of turning into a valid one.
            found.channels = static_cast<int>(std::min<uint32_t>(channels, mostChannels + 1));
            // NaN, infinity and rates outside 1 to 2e9 become 0, which bare() rejects; lrint is
            // thus called only on values that fit an int.
            found.sampleRate = std::isfinite(rate) && rate >= 1 && rate < 2e9 ? static_cast<int>(std::lrint(rate)) : 0;
            if (is(body + 8, "lpcm")) {
                // Bit 0 of flags selects floating point and bit 1 little-endian order. Unlike WAV
                // and AIFF, integer widths are not rounded up: 20 bits are refused.
                if (flags & 1)
                    sampleType = bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0;
                else
                    sampleType = bits % 8 == 0 ? integerType(static_cast<int>(bits / 8), false) : 0;
                if (flags & 2) endian = SF_ENDIAN_LITTLE;
            } else if (is(body + 8, "ulaw") && bits == 8) {
                sampleType = SF_FORMAT_ULAW;
            } else if (is(body + 8, "alaw") && bits == 8) {
                sampleType = SF_FORMAT_ALAW;
            }
            // A packet must be exactly one tightly packed frame: 16-bit stereo needs packetBytes
            // 4. Otherwise the samples have gaps or grouping that a raw read would not follow.
            if (sampleType != 0 && (packetFrames != 1 || packetBytes != bytesPerSample(sampleType) * channels))
                sampleType = 0;
            if (sampleType == 0) {
                found.kind = Kind::other;
                return found;
            }
            haveFormat = true;
            continue;
        }
        if (!in.skip(static_cast<uint64_t>(size))) return found;
    }
}

// AU has no chunks: six 32-bit fields, the magic first, say everything, and the magic's spelling
// gives the byte order for both fields and samples.
UncompressedContainer readAu(Reading& in, const uint8_t* magic)
{
    UncompressedContainer found;
    found.name = "AU";
    found.kind = Kind::malformed;
    const bool little = is(magic, "dns.");
    uint8_t header[24];
    // The twelve bytes already taken include the offset and size fields, so only the second half
    // is read.
    std::memcpy(header, magic, 12);
    if (!in.read(header + 12, 12)) return found;
    auto u32 = [&](size_t at) { return little ? little32(header + at) : big32(header + at); };
    const uint32_t offset = u32(4), size = u32(8), encoding = u32(12), rate = u32(16), channels = u32(20);
    int sampleType = 0;
    switch (encoding) {
    case 1: sampleType = SF_FORMAT_ULAW; break;
    case 2: sampleType = SF_FORMAT_PCM_S8; break;
    case 3: sampleType = SF_FORMAT_PCM_16; break;
    case 4: sampleType = SF_FORMAT_PCM_24; break;
    case 5: sampleType = SF_FORMAT_PCM_32; break;
    case 6: sampleType = SF_FORMAT_FLOAT; break;
    case 7: sampleType = SF_FORMAT_DOUBLE; break;
    case 27: sampleType = SF_FORMAT_ALAW; break;
    default: found.kind = Kind::other; return found;
    }
    // The offset counts from the start of the file, of which 24 bytes are taken: 28 skips 4.
    // Testing for less than 24 first keeps the unsigned subtraction from wrapping.
    if (offset < 24 || !in.skip(offset - 24)) return found;
    found.channels = static_cast<int>(std::min<uint32_t>(channels, mostChannels + 1));
    found.sampleRate = static_cast<int>(std::min<uint32_t>(rate, 0x7FFFFFFF));
    found.dataStart = in.at;
    // The largest size means that the length is unknown, so the samples are read to the end.
    found.dataBytes = size == 0xFFFFFFFF ? -1 : int64_t{size};
    const int endian = little ? SF_ENDIAN_LITTLE : SF_ENDIAN_BIG;
    found.format = SF_FORMAT_AU | sampleType | (little ? SF_ENDIAN_LITTLE : 0);
    found.rawFormat = SF_FORMAT_RAW | sampleType | endian;
    return bare(found);
}

} // namespace

UncompressedContainer readUncompressedContainer(ByteSource& source)
{
    Reading in(source);
    uint8_t magic[12];
    // Every supported header is longer than twelve bytes, so a shorter stream gets the default
    // result, as an unknown magic does.
    if (!in.read(magic, sizeof magic)) return {};
    // RIFF also carries content that is not audio, so the form type at byte 8 must be WAVE; W64's
    // lowercase "riff" is a different magic.
    if ((is(magic, "RIFF") || is(magic, "RIFX") || is(magic, "RF64")) && is(magic + 8, "WAVE"))
        return readWav(in, magic);
    if (is(magic, "riff")) return readW64(in, magic);
    if (is(magic, "FORM")) return readAiff(in, magic);
    if (is(magic, "caff")) return readCaf(in, magic);
    if (is(magic, ".snd") || is(magic, "dns.")) return readAu(in, magic);
    return {};
}

} // namespace sfxhost::audiofile
