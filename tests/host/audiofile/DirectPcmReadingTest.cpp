// Plain PCM read past the library, in large blocks: every sample type in
// every byte order and container gives the floats that the library gives,
// bit for bit, from a file and through a FIFO, on files larger than the
// blocks; cut files and odd sizes end where the library's reading ends.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "HostTestFiles.h"
#include "PcmBlockReader.h"
#include "PcmDecoding.h"
#include "SoundFileReader.h"

using namespace sfxhost::audiofile;

namespace {

struct PcmCase {
    const char* name;
    int format;
    int channels;
};

void PrintTo(const PcmCase& test, std::ostream* out) { *out << test.name; }

// Samples of every bit pattern the type has: integers over the whole range,
// floats and doubles of random bits (NaN, infinities and subnormals among
// them).
void writeRandomFile(const std::filesystem::path& path, int format, int channels, int64_t frames)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = 44100;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::mt19937_64 random(static_cast<uint64_t>(format) * 31 + static_cast<uint64_t>(channels));
    const int subtype = format & SF_FORMAT_SUBMASK;
    constexpr int64_t chunk = 65536;
    for (int64_t done = 0; done < frames; done += chunk) {
        const int64_t count = std::min(chunk, frames - done);
        const auto samples = static_cast<size_t>(count * channels);
        if (subtype == SF_FORMAT_DOUBLE) {
            std::vector<double> values(samples);
            for (double& value : values) {
                const uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
            }
            ASSERT_EQ(sf_writef_double(file, values.data(), count), count);
        } else if (subtype == SF_FORMAT_FLOAT) {
            std::vector<float> values(samples);
            for (float& value : values) {
                const auto bits = static_cast<uint32_t>(random());
                std::memcpy(&value, &bits, sizeof value);
            }
            ASSERT_EQ(sf_writef_float(file, values.data(), count), count);
        } else {
            std::vector<int> values(samples);
            for (int& value : values)
                value = static_cast<int>(static_cast<uint32_t>(random()));
            ASSERT_EQ(sf_writef_int(file, values.data(), count), count);
        }
    }
    sf_close(file);
}

std::vector<float> libraryFloats(const std::filesystem::path& path, SF_INFO& info)
{
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// Read in odd pieces, as the analysis and the pipeline read.
std::vector<float> readerFloats(SoundFileReader& reader)
{
    std::vector<float> samples;
    std::vector<float> piece;
    const int64_t sizes[] = {960, 16384, 1, 70001};
    for (int i = 0;; ++i) {
        const int64_t frames = sizes[i % 4];
        piece.resize(static_cast<size_t>(frames * reader.channels()));
        const int64_t got = reader.read(piece.data(), frames);
        samples.insert(samples.end(), piece.begin(), piece.begin() + got * reader.channels());
        if (got < frames) break;
    }
    return samples;
}

// Bit for bit: NaNs compared by their bits too.
::testing::AssertionResult sameBits(const std::vector<float>& expected, const std::vector<float>& got)
{
    if (expected.size() != got.size())
        return ::testing::AssertionFailure() << got.size() << " samples, not " << expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&expected[i], &got[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "sample " << i << ": " << got[i] << ", not " << expected[i];
    return ::testing::AssertionSuccess();
}

// A file through a FIFO, as a stream.
std::vector<float> streamedFloats(const std::filesystem::path& file, const std::filesystem::path& fifo,
                                  InputDamage* damage = nullptr)
{
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread feeder([&] {
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(fifo, std::ios::binary);
        out << in.rdbuf();
    });
    std::vector<float> samples;
    {
        SoundFileReader reader(fifo.string());
        EXPECT_TRUE(reader.readsDirectly());
        samples = readerFloats(reader);
        if (damage) *damage = reader.damage();
    }
    feeder.join();
    std::filesystem::remove(fifo);
    return samples;
}

class DirectPcmReading : public testing::TestWithParam<PcmCase> {};

// 20 MiB, past the blocks read at once and the bytes a stream keeps.
TEST_P(DirectPcmReading, GivesTheLibrarysFloatsFromAFileAndAStream)
{
    const PcmCase& test = GetParam();
    ScratchFolder folder;
    const auto path = folder / "in";
    const int frameBytes = [&] {
        switch (test.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 4;
        }
    }() * test.channels;
    const int64_t frames = (int64_t{20} << 20) / frameBytes + 7;
    writeRandomFile(path, test.format, test.channels, frames);
    SF_INFO info{};
    const std::vector<float> expected = libraryFloats(path, info);
    ASSERT_EQ(info.frames, frames);
    {
        SoundFileReader reader(path.string());
        EXPECT_EQ(reader.frames(), frames);
        EXPECT_TRUE(reader.readsDirectly());
        EXPECT_TRUE(sameBits(expected, readerFloats(reader))) << "from the file";
        EXPECT_FALSE(reader.damage().any());
        reader.rewind();
        std::vector<float> first(static_cast<size_t>(100 * test.channels));
        ASSERT_EQ(reader.read(first.data(), 100), 100);
        EXPECT_TRUE(sameBits({expected.begin(), expected.begin() + 100 * test.channels}, first)) << "rewound";
    }
    EXPECT_TRUE(sameBits(expected, streamedFloats(path, folder / "fifo"))) << "through a FIFO";
}

constexpr int wav = SF_FORMAT_WAV, wavex = SF_FORMAT_WAVEX, w64 = SF_FORMAT_W64, rf64 = SF_FORMAT_RF64;
constexpr int big = SF_ENDIAN_BIG, little = SF_ENDIAN_LITTLE;

INSTANTIATE_TEST_SUITE_P(
    Reader, DirectPcmReading,
    testing::Values(
        PcmCase{"Wav8", wav | SF_FORMAT_PCM_U8, 2}, PcmCase{"Wav16", wav | SF_FORMAT_PCM_16, 2},
        PcmCase{"Wav24", wav | SF_FORMAT_PCM_24, 3}, PcmCase{"Wav32", wav | SF_FORMAT_PCM_32, 1},
        PcmCase{"WavFloat", wav | SF_FORMAT_FLOAT, 2}, PcmCase{"WavDouble", wav | SF_FORMAT_DOUBLE, 2},
        PcmCase{"Rifx16", wav | SF_FORMAT_PCM_16 | big, 2}, PcmCase{"Rifx24", wav | SF_FORMAT_PCM_24 | big, 1},
        PcmCase{"Rifx32", wav | SF_FORMAT_PCM_32 | big, 2}, PcmCase{"RifxFloat", wav | SF_FORMAT_FLOAT | big, 3},
        PcmCase{"RifxDouble", wav | SF_FORMAT_DOUBLE | big, 1}, PcmCase{"Wavex16", wavex | SF_FORMAT_PCM_16, 6},
        PcmCase{"Wavex24", wavex | SF_FORMAT_PCM_24, 2}, PcmCase{"WavexFloat", wavex | SF_FORMAT_FLOAT, 32},
        PcmCase{"W64U8", w64 | SF_FORMAT_PCM_U8, 1}, PcmCase{"W64Int16", w64 | SF_FORMAT_PCM_16, 2},
        PcmCase{"W64Int24", w64 | SF_FORMAT_PCM_24, 2}, PcmCase{"W64Float", w64 | SF_FORMAT_FLOAT, 2},
        PcmCase{"W64Double", w64 | SF_FORMAT_DOUBLE, 5}, PcmCase{"Rf64Int16", rf64 | SF_FORMAT_PCM_16, 2},
        PcmCase{"Rf64Int32", rf64 | SF_FORMAT_PCM_32, 2}, PcmCase{"Rf64Float", rf64 | SF_FORMAT_FLOAT, 2},
        PcmCase{"AiffSigned8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2},
        PcmCase{"Aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2},
        PcmCase{"AiffLittle16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | little, 2},
        PcmCase{"AifcFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2},
        PcmCase{"CafLittle32", SF_FORMAT_CAF | SF_FORMAT_PCM_32 | little, 2},
        PcmCase{"CafDouble", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 2}, PcmCase{"Au16", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2},
        PcmCase{"AuLittleFloat", SF_FORMAT_AU | SF_FORMAT_FLOAT | little, 1}),
    [](const testing::TestParamInfo<PcmCase>& info) { return std::string(info.param.name); });

// A file cut within a frame, past the first block: the frames before the cut,
// as the library reads them, and the promise named, from the file and
// through a FIFO.
TEST(DirectPcmReading, CutFileEndsAtTheLastWholeFrameAndNamesThePromise)
{
    ScratchFolder folder;
    const auto path = folder / "cut.wav";
    const int64_t frames = 2000000;
    writeRandomFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, frames);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    const int64_t cutAt = size - 6 * 1000003 - 4; // inside a frame
    std::filesystem::resize_file(path, static_cast<uintmax_t>(cutAt));
    const int64_t present = (cutAt - 44) / 6;
    SF_INFO info{};
    const std::vector<float> expected = libraryFloats(path, info);
    ASSERT_EQ(info.frames, present);
    {
        SoundFileReader reader(path.string());
        EXPECT_TRUE(reader.readsDirectly());
        EXPECT_TRUE(sameBits(expected, readerFloats(reader)));
        EXPECT_EQ(reader.damage().framesRead, present);
        EXPECT_EQ(reader.damage().framesPromised, frames);
    }
    InputDamage damage;
    EXPECT_TRUE(sameBits(expected, streamedFloats(path, folder / "fifo", &damage)));
    EXPECT_EQ(damage.framesRead, present);
    EXPECT_EQ(damage.framesPromised, frames);
}

// A file that shrinks while it is read (a file cut by another program) ends
// where its bytes end, with the frames its header promised named.
TEST(DirectPcmReading, FileCutWhileReadEndsThereAsDamage)
{
    ScratchFolder folder;
    const auto path = folder / "shrinks.wav";
    writeRandomFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000000);
    SoundFileReader reader(path.string());
    std::vector<float> first(2000);
    ASSERT_EQ(reader.read(first.data(), 1000), 1000);
    std::filesystem::resize_file(path, 44 + 4 * 600000);
    const std::vector<float> rest = readerFloats(reader);
    EXPECT_EQ(reader.framesRead(), 600000);
    EXPECT_EQ(reader.damage().framesPromised, 1000000);
    EXPECT_EQ(rest.size(), size_t{2} * 599000);
}

// A file put in the input's place between two readings (an editor saving
// over it while auto measures it) is not read in the library's stead: the
// second reading gives the file the library opened, as the first did.
TEST(DirectPcmReading, FileReplacedBeforeARewindIsNotReadInTheLibrarysStead)
{
    ScratchFolder folder;
    const auto path = folder / "in.wav";
    const int64_t frames = 1000000; // past the blocks
    writeRandomFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, frames);
    SoundFileReader reader(path.string());
    ASSERT_TRUE(reader.readsDirectly());
    const std::vector<float> first = readerFloats(reader);
    ASSERT_EQ(first.size(), static_cast<size_t>(2 * frames));
    // The same header and first frames, silence after them.
    const auto replacement = folder / "new.wav";
    std::filesystem::copy_file(path, replacement);
    {
        std::fstream bytes(replacement, std::ios::binary | std::ios::in | std::ios::out);
        bytes.seekp(44 + 4 * 1000);
        const std::string zeros(static_cast<size_t>(4 * (frames - 1000)), '\0');
        bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    std::filesystem::rename(replacement, path);
    reader.rewind();
    EXPECT_TRUE(sameBits(first, readerFloats(reader)));
}

// A reader goes back to its first frame without reading again while its
// first block holds every byte read (a short file's all, the probe's few
// frames of a longer one), and refuses once a later block or a read past the
// block has replaced them; rewound, it gives every frame again, in order.
TEST(PcmBlockReader, RewindsWithoutReadingWhileItsFirstBlockHoldsTheStart)
{
    const PcmCoding coding{PcmCoding::Type::int16, false};
    constexpr int channels = 2;
    for (const int64_t frames : {int64_t{1000}, PcmBlockReader::blockBytes / 4 + 1001}) {
        SCOPED_TRACE(frames);
        std::vector<unsigned char> bytes(static_cast<size_t>(frames * 2 * channels));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
        std::vector<float> expected(static_cast<size_t>(frames * channels));
        decodePcm(coding, bytes.data(), expected.size(), expected.data());
        int64_t offered = 0, reads = 0;
        PcmBlockReader reader(coding, channels, [&](char* into, int64_t size, int*) {
            ++reads;
            const int64_t count = std::min<int64_t>(size, static_cast<int64_t>(bytes.size()) - offered);
            std::memcpy(into, bytes.data() + offered, static_cast<size_t>(count));
            offered += count;
            return count;
        });
        std::vector<float> probe(64 * channels);
        ASSERT_EQ(reader.read(probe.data(), 64), 64);
        const int64_t readsBefore = reads;
        ASSERT_TRUE(reader.rewind());
        std::vector<float> all(expected.size() + channels);
        ASSERT_EQ(reader.read(all.data(), frames + 1), frames);
        all.resize(expected.size());
        EXPECT_TRUE(sameBits(expected, all));
        EXPECT_EQ(offered, static_cast<int64_t>(bytes.size())); // every byte once
        if (frames > PcmBlockReader::blockBytes / 4) {
            EXPECT_GT(reads, readsBefore);
            EXPECT_FALSE(reader.rewind());
        } else {
            EXPECT_TRUE(reader.rewind());
            ASSERT_EQ(reader.read(all.data(), frames), frames);
            EXPECT_TRUE(sameBits(expected, all));
        }
    }
}

// The conversions on every value of the small types, against the library's
// raw reading of the same bytes.
TEST(PcmDecoding, EveryValueOfTheSmallTypesAsTheLibraryConvertsIt)
{
    struct Type {
        int format;
        PcmCoding coding;
    };
    using T = PcmCoding::Type;
    const Type types[] = {{SF_FORMAT_PCM_S8, {T::signed8, false}},        {SF_FORMAT_PCM_U8, {T::unsigned8, false}},
                          {SF_FORMAT_PCM_16 | little, {T::int16, false}}, {SF_FORMAT_PCM_16 | big, {T::int16, true}},
                          {SF_FORMAT_PCM_24 | little, {T::int24, false}}, {SF_FORMAT_PCM_24 | big, {T::int24, true}}};
    ScratchFolder folder;
    for (const Type& type : types) {
        const int bytes = type.coding.sampleBytes();
        const size_t values = size_t{1} << (8 * bytes);
        std::vector<unsigned char> raw(values * static_cast<size_t>(bytes));
        for (size_t v = 0; v < values; ++v)
            for (int b = 0; b < bytes; ++b)
                raw[v * static_cast<size_t>(bytes) + static_cast<size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
        const auto path = folder / "raw";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        SF_INFO info{};
        info.format = SF_FORMAT_RAW | type.format;
        info.channels = 1;
        info.samplerate = 8000;
        const std::vector<float> expected = libraryFloats(path, info);
        std::vector<float> got(values);
        decodePcm(type.coding, raw.data(), values, got.data());
        EXPECT_TRUE(sameBits(expected, got)) << "type " << type.format;
    }
}

} // namespace

// A WAV whose LIST chunk runs past the end ahead of any samples (found by the
// file fuzzer): the library's reading of its header never ends. It is refused
// at once, by name and through the library's virtual I/O alike.
TEST(EndlessHeader, AListChunkPastTheEndIsRefusedAtOnce)
{
    static const char bytes[] = "\x52\x49\x46\x46\xb4\x01\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20"
                                "\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00"
                                "\x02\x00\x10\x00\x4c\x49\x53\x54\x90\x01\x00\x00\xf2\xff\xf5\xff"
                                "\xf8\xff\xff\xff\x01\x00\x06\x00\x0a\x00\x0d\x00\x0f\x00\x10\x00"
                                "\x0f\x00\x0d\x00\x0a\x00\x05\x00\x00\x00\xfd\xff\xf8\xff\xf4\xff"
                                "\xf2\xff\x88\xc0\xf2\xc0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                "\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x0e\x00\x0f\x00\x10\x00"
                                "\x0f\x00\x0c\x00\x09\x00\x04\x00\x00\x00";
    const std::string file(bytes, sizeof bytes - 1);
    ASSERT_EQ(file.size(), 186u);
    ScratchFolder folder;
    const auto path = folder / "endless.wav";
    std::ofstream(path, std::ios::binary) << file;
    const std::string refusal = "its WAV header ends or breaks before its samples begin";
    try {
        SoundFileReader reader(path.string());
        ADD_FAILURE() << "read by name";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(refusal), std::string::npos) << error.what();
    }
    struct Memory {
        std::string bytes;
        sf_count_t at = 0;
        static Memory& of(void* user) { return *static_cast<Memory*>(user); }
        static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).bytes.size()); }
        static sf_count_t seek(sf_count_t offset, int whence, void* user)
        {
            Memory& memory = of(user);
            memory.at = std::clamp<sf_count_t>((whence == SEEK_SET   ? 0
                                                : whence == SEEK_CUR ? memory.at
                                                                     : length(user)) +
                                                   offset,
                                               0, length(user));
            return memory.at;
        }
        static sf_count_t read(void* into, sf_count_t count, void* user)
        {
            Memory& memory = of(user);
            const sf_count_t taken = std::min(count, length(user) - memory.at);
            std::memcpy(into, memory.bytes.data() + memory.at, static_cast<size_t>(taken));
            memory.at += taken;
            return taken;
        }
        static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
        static sf_count_t tell(void* user) { return of(user).at; }
    } memory{file};
    SF_VIRTUAL_IO io = {Memory::length, Memory::seek, Memory::read, Memory::write, Memory::tell};
    try {
        SoundFileReader reader(io, &memory, "endless.wav");
        ADD_FAILURE() << "read through virtual I/O";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(refusal), std::string::npos) << error.what();
    }
}
