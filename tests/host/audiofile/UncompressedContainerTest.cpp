// The header parser of the uncompressed containers against libsndfile: the
// same coding, rate, channels and length for every container and sample
// type, the samples read bare from where it says they begin equal to the
// library's read of the file, bit for bit; and no header, cut anywhere or
// with any byte changed, makes it read out of bounds.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "UncompressedContainer.h"

namespace {

using sfxhost::audiofile::ByteSource;
using sfxhost::audiofile::readUncompressedContainer;
using sfxhost::audiofile::UncompressedContainer;
using Kind = UncompressedContainer::Kind;

// Bytes in memory, as a file for libsndfile and a source for the parser.
struct Memory : ByteSource {
    std::string bytes;
    // One cursor serves both sides: read and skip advance it for the parser, the callbacks below
    // for libsndfile. After a parse it therefore tells how many bytes the parser has taken, which
    // the tests compare with dataStart.
    sf_count_t position = 0;

    // All or nothing: a request that passes the end copies nothing and leaves position where it
    // was. With 10 bytes and position 8, a read of 4 fails and a read of 2 succeeds.
    bool read(void* into, size_t size) override
    {
        if (position + static_cast<sf_count_t>(size) > static_cast<sf_count_t>(bytes.size())) return false;
        std::memcpy(into, bytes.data() + position, size);
        position += static_cast<sf_count_t>(size);
        return true;
    }
    bool skip(uint64_t size) override
    {
        // The size may come straight from a damaged 64-bit length field, so it is compared with
        // what remains; position + size could wrap round and pass. The subtraction needs position
        // to be within bytes, which read and skip maintain.
        if (size > bytes.size() - static_cast<uint64_t>(position)) return false;
        position += static_cast<sf_count_t>(size);
        return true;
    }

    static sf_count_t length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto* memory = static_cast<Memory*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory->position : length(user);
        // A target before the start is refused with position unchanged. One past the end is
        // accepted: readBytes then gives 0 bytes, and write fills the gap.
        if (base + offset < 0) return -1;
        return memory->position = base + offset;
    }
    static sf_count_t readBytes(void* data, sf_count_t count, void* user)
    {
        auto* memory = static_cast<Memory*>(user);
        // A short read at the end, unlike read above: of 100 bytes at position 90, a request for
        // 20 gives 10. The lower bound of 0 covers a position past the end, where the difference
        // is negative.
        const sf_count_t taken = std::clamp<sf_count_t>(length(user) - memory->position, 0, count);
        std::memcpy(data, memory->bytes.data() + memory->position, static_cast<size_t>(taken));
        memory->position += taken;
        return taken;
    }
    static sf_count_t write(const void* data, sf_count_t count, void* user)
    {
        auto* memory = static_cast<Memory*>(user);
        const auto at = static_cast<size_t>(memory->position);
        // Grows only when the write passes the end, so going back to rewrite a header leaves the
        // samples after it in place. Any gap that a seek left is filled with zeros by resize.
        if (memory->bytes.size() < at + static_cast<size_t>(count))
            memory->bytes.resize(at + static_cast<size_t>(count));
        std::memcpy(memory->bytes.data() + at, data, static_cast<size_t>(count));
        memory->position += count;
        return count;
    }
    static sf_count_t tell(void* user) { return static_cast<Memory*>(user)->position; }
    static SF_VIRTUAL_IO io;
};

// The order is that of SF_VIRTUAL_IO's fields: length, seek, read, write, tell. The table holds no
// state, since each callback gets its Memory through the user pointer, so one table serves every
// open file.
SF_VIRTUAL_IO Memory::io = {Memory::length, Memory::seek, Memory::readBytes, Memory::write, Memory::tell};

// Both counts are odd, so samples of 8 and 24 bits fill an odd number of bytes (3001 * 3 = 9003,
// and 27009), the case where a container that pads its chunks to even lengths has to add a byte.
constexpr int64_t frames = 3001;
constexpr int channels = 3;

// Full-scale noise, with values past full scale for the float types.
float sample(int64_t frame, int channel)
{
    // The product is taken in 64 bits and cut to its low 32, so a frame and channel give the same
    // value in every run. Frame 1, channel 0 gives 2654435761, which is -1640531535 as a signed
    // number, and so about -0.764 * 1.1 = -0.840.
    const auto x = static_cast<uint32_t>(frame * 2654435761u + static_cast<uint32_t>(channel) * 40503u);
    return static_cast<float>(static_cast<int32_t>(x)) / 2147483648.0f * 1.1f;
}

std::string fileOf(int format)
{
    Memory memory;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = 44100;
    SNDFILE* file = sf_open_virtual(&Memory::io, SFM_WRITE, &info, &memory);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // EXPECT_NE records the failure but does not leave the function, and ASSERT_NE cannot be used
    // where a value is returned. The empty string tells the caller that there is no file.
    if (!file) return {};
    std::vector<float> samples(frames * channels);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f * channels + c)] = sample(f, c);
    // The samples reach 1.1 times full scale; without clipping, libsndfile would let those wrap
    // round to the other sign in the integer types.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(file, samples.data(), frames);
    // Closing completes the header with the final lengths, so the bytes may be taken only after
    // it.
    sf_close(file);
    return memory.bytes;
}

// Reads all the frames of bytes as libsndfile opens them with info.
std::vector<float> samplesOf(std::string bytes, SF_INFO info)
{
    Memory memory;
    memory.bytes = std::move(bytes);
    // For a file with its own header info goes in zeroed and the library fills it in; for bare
    // samples it must already hold the raw format, channels and rate.
    SNDFILE* file = sf_open_virtual(&Memory::io, SFM_READ, &info, &memory);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    std::vector<float> samples(static_cast<size_t>(frames * info.channels) + 64);
    // One frame more than expected is asked for, so that a read that runs on too far shows in the
    // size: 3002 * 3 = 9006 samples in place of 9003. The 64 spare places above make room for that
    // frame.
    samples.resize(static_cast<size_t>(sf_readf_float(file, samples.data(), frames + 1) * info.channels));
    sf_close(file);
    return samples;
}

// A header whose length field is patched: the bytes at `at` (big-endian
// where bigEndian) replaced by value's lowest `size` bytes.
std::string patched(std::string bytes, size_t at, uint64_t value, int size, bool bigEndian)
{
    // Takes value from its lowest byte up. For 0x7F000008 in 4 bytes, 0x08 goes to at + 3 when
    // big-endian and to at when not. The field must lie wholly within bytes, as nothing here
    // checks it.
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<size_t>(bigEndian ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// The lengths that a program streaming a file writes when it does not know
// the length: all ones, 0 (a WAV's two sizes), -1 (CAF), and sox's
// placeholders; each read to the end, promising nothing.
TEST(ContainerHeaderLength, LeftOpenPromisesNothing)
{
    const std::string wav = fileOf(SF_FORMAT_WAV | SF_FORMAT_PCM_16), aiff = fileOf(SF_FORMAT_AIFF | SF_FORMAT_PCM_16),
                      au = fileOf(SF_FORMAT_AU | SF_FORMAT_PCM_16), caf = fileOf(SF_FORMAT_CAF | SF_FORMAT_PCM_16);
    // A chunk's length field follows its four-letter name, hence the + 4. In a WAV and an AIFF it
    // is 4 bytes long, in a CAF 8. AU has no chunks: its length is at the fixed offset 8.
    const size_t wavData = wav.find("data") + 4, aiffData = aiff.find("SSND") + 4, cafData = caf.find("data") + 4;
    const std::pair<const char*, std::string> cases[] = {
        {"WAV of all ones", patched(patched(wav, 4, 0xFFFFFFFF, 4, false), wavData, 0xFFFFFFFF, 4, false)},
        {"WAV left at 0", patched(patched(wav, 4, 0, 4, false), wavData, 0, 4, false)},
        {"WAV from sox", patched(wav, wavData, 0x7FFFF000, 4, false)},
        {"AIFF from sox", patched(aiff, aiffData, 0x7F000008, 4, true)},
        {"AU of all ones", patched(au, 8, 0xFFFFFFFF, 4, true)},
        {"CAF of -1", patched(caf, cafData, UINT64_MAX, 8, true)},
    };
    for (const auto& [name, bytes] : cases) {
        Memory memory;
        memory.bytes = bytes;
        const UncompressedContainer found = readUncompressedContainer(memory);
        EXPECT_EQ(found.kind, Kind::bare) << name;
        EXPECT_EQ(found.dataBytes, -1) << name;
        EXPECT_EQ(found.framesPromised, -1) << name;
    }
}

// An RF64 whose ds64 chunk gives the samples 2^63 bytes or more (past any
// file, and negative as a signed length) is read to its end, not as empty.
TEST(Rf64LengthPastAnyFile, IsReadToTheEnd)
{
    const std::string rf64 = fileOf(SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    // Past the name and the chunk's own length (4 + 4 bytes) come the 8 bytes of the whole file's
    // size, then the size of the samples.
    const size_t dataSize = rf64.find("ds64") + 8 + 8;
    ASSERT_NE(rf64.find("ds64"), std::string::npos);
    // As signed 64-bit numbers these are the lowest value, four above it, and -2. None of them is
    // -1, so a check for all ones alone would not catch them.
    for (const uint64_t claimed : {uint64_t{1} << 63, (uint64_t{1} << 63) + 4, UINT64_MAX - 1}) {
        Memory memory;
        memory.bytes = patched(rf64, dataSize, claimed, 8, false);
        const UncompressedContainer found = readUncompressedContainer(memory);
        EXPECT_EQ(found.kind, Kind::bare) << claimed;
        EXPECT_EQ(found.dataBytes, -1) << claimed;
        EXPECT_EQ(found.framesPromised, -1) << claimed;
    }
}

// A container and sample type to test; format is libsndfile's container, sample type and, where
// given, byte order combined.
struct Coding {
    const char* name;
    int format;
};

void PrintTo(const Coding& coding, std::ostream* out) { *out << coding.name; }

class ContainerHeader : public testing::TestWithParam<Coding> {};

TEST_P(ContainerHeader, SaysWhatTheLibrarySaysAndWhereTheSamplesAre)
{
    const std::string bytes = fileOf(GetParam().format);
    ASSERT_FALSE(bytes.empty());
    Memory memory;
    memory.bytes = bytes;
    const UncompressedContainer found = readUncompressedContainer(memory);
    ASSERT_EQ(found.kind, Kind::bare);
    // The parser must stop exactly at the first sample, so that a source that cannot go back can
    // be read on from there.
    EXPECT_EQ(memory.position, found.dataStart);
    EXPECT_EQ(found.channels, channels);
    EXPECT_EQ(found.sampleRate, 44100);
    // The byte order is masked out, since most codings leave it to the container's default. A
    // wrong one still shows below, where the bare samples are decoded with rawFormat.
    EXPECT_EQ(found.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK),
              GetParam().format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK));
    EXPECT_EQ(found.framesPromised, frames);

    const std::vector<float> whole = samplesOf(bytes, SF_INFO{});
    SF_INFO raw{};
    raw.format = found.rawFormat;
    raw.channels = found.channels;
    raw.samplerate = found.sampleRate;
    // Cutting at dataBytes leaves out padding and any chunks after the samples, which would
    // otherwise be decoded as sound.
    const std::vector<float> bare =
        samplesOf(bytes.substr(static_cast<size_t>(found.dataStart), static_cast<size_t>(found.dataBytes)), raw);
    ASSERT_EQ(whole.size(), static_cast<size_t>(frames * channels));
    ASSERT_EQ(bare.size(), whole.size());
    // Compares bits, not values, so even 0.0 and -0.0 differ. The sizes must have been found equal
    // first, or this could read past the end of bare.
    EXPECT_EQ(std::memcmp(bare.data(), whole.data(), whole.size() * sizeof(float)), 0);
}

// Every header cut short and every byte of it changed: an answer, never a
// read beyond the bytes (the sanitizers watch), and samples that begin
// within what was read.
TEST_P(ContainerHeader, TakesAnyDamageToItsHeader)
{
    const std::string bytes = fileOf(GetParam().format);
    Memory whole;
    whole.bytes = bytes;
    const auto start = static_cast<size_t>(readUncompressedContainer(whole).dataStart);
    // Every proper prefix of the header, the empty one included, must give some other kind: bare
    // would promise samples whose start was never reached.
    for (size_t cut = 0; cut < start; ++cut) {
        Memory memory;
        memory.bytes = bytes.substr(0, cut);
        EXPECT_NE(readUncompressedContainer(memory).kind, Kind::bare) << "cut at " << cut;
    }
    for (size_t at = 0; at < start; ++at)
        for (const uint8_t change : {0x01, 0x80, 0xFF}) {
            Memory memory;
            memory.bytes = bytes;
            // XOR with a value other than 0 always changes the byte: 0x01 flips its lowest bit,
            // 0x80 its highest and 0xFF all of them, so 0x10 becomes 0x11, 0x90 and 0xEF.
            memory.bytes[at] = static_cast<char>(memory.bytes[at] ^ change);
            const UncompressedContainer found = readUncompressedContainer(memory);
            // Either answer is accepted, since a changed byte may still leave a valid header, such
            // as one with another sample rate. Only an answer of bare has to keep these rules.
            if (found.kind == Kind::bare) {
                EXPECT_EQ(found.dataStart, memory.position);
                EXPECT_GT(found.channels, 0);
                EXPECT_GT(found.sampleRate, 0);
            }
        }
}

// Each entry runs through both ContainerHeader tests. Without an SF_ENDIAN flag the container's
// usual byte order applies, little-endian for WAV and big-endian for AIFF; the flagged entries
// cover the other one.
const Coding codings[] = {
    {"WavU8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {"Wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"Wav32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"WavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"WavDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"WavULaw", SF_FORMAT_WAV | SF_FORMAT_ULAW},
    {"WavALaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    {"Rifx16", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
    {"WavExtensible24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
    {"WavExtensibleFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
    {"Rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    {"W64_24", SF_FORMAT_W64 | SF_FORMAT_PCM_24},
    {"W64Float", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    {"Aiff8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
    {"Aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"Aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"Aiff32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32},
    {"AifcFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"AifcDouble", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE},
    {"AifcLittleEndian", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
    {"AifcULaw", SF_FORMAT_AIFF | SF_FORMAT_ULAW},
    {"AifcALaw", SF_FORMAT_AIFF | SF_FORMAT_ALAW},
    {"Caf16", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"Caf24", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
    {"CafFloat", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    {"CafDouble", SF_FORMAT_CAF | SF_FORMAT_DOUBLE},
    {"CafULaw", SF_FORMAT_CAF | SF_FORMAT_ULAW},
    {"CafLittleEndian", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
    {"Au8", SF_FORMAT_AU | SF_FORMAT_PCM_S8},
    {"Au16", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"Au32", SF_FORMAT_AU | SF_FORMAT_PCM_32},
    {"AuFloat", SF_FORMAT_AU | SF_FORMAT_FLOAT},
    {"AuALaw", SF_FORMAT_AU | SF_FORMAT_ALAW},
    {"AuLittleEndian", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
};

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Reader, ContainerHeader, testing::ValuesIn(codings),
                         [](const testing::TestParamInfo<Coding>& info) { return info.param.name; });

} // namespace
