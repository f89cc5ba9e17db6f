// A WAV (plain, extensible, RF64 and RF64 that may downgrade) or a W64
// written past the library: the whole file, header included, byte for byte
// as the library writes the same samples (bar the PEAK chunk's time), for
// every sample type it takes, one to 32 channels with and without a channel
// map, 20 MiB of samples (past the blocks written at once) of random bits
// (NaN, infinities and subnormals among them) or of levels past full scale,
// calls of uneven sizes, odd sizes with their pad byte, and no frames; the
// samples measured by each write or apart, before it, on another thread.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChannelMask.h"
#include "SoundFileWriter.h"
#include "WavHeader.h"

using namespace sfxhost::audiofile;

namespace {

constexpr int wav = SF_FORMAT_WAV, wavex = SF_FORMAT_WAVEX, rf64 = SF_FORMAT_RF64, w64 = SF_FORMAT_W64;
constexpr int u8 = SF_FORMAT_PCM_U8, i16 = SF_FORMAT_PCM_16, i24 = SF_FORMAT_PCM_24, i32 = SF_FORMAT_PCM_32,
              f32 = SF_FORMAT_FLOAT, f64 = SF_FORMAT_DOUBLE;

// How the samples are made: random bits (floats only: integer types refuse
// NaN and infinities), or levels up to 1.3 times full scale with
// subnormals among them.
enum class Samples { bits, levels };

struct WavCase {
    const char* name;
    int container;
    int sampleType;
    int channels;
    int64_t frames; // -1: 20 MiB of samples and an odd frame more
    Samples samples = Samples::levels;
    std::vector<int> channelMap = {};
    bool downgrade = false; // RF64 only
};

void PrintTo(const WavCase& test, std::ostream* out) { *out << test.name; }

std::string contents(int fd)
{
    std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

int sampleBytes(int sampleType)
{
    switch (sampleType) {
    case u8: return 1;
    case i16: return 2;
    case i24: return 3;
    case f64: return 8;
    default: return 4;
    }
}

int integerBits(int sampleType)
{
    switch (sampleType) {
    case u8: return 8;
    case i16: return 16;
    case i24: return 24;
    case i32: return 32;
    default: return 0;
    }
}

// The library's integers for a sample, as the writer documents its
// conversion: times 2^(bits - 1), to nearest (ties to even), clipped.
int32_t libraryInteger(float sample, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const double held = std::clamp(std::nearbyint(static_cast<double>(sample) * scale), -scale, scale - 1.0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(held)) << (32 - bits));
}

std::vector<float> signalFor(const WavCase& test, int64_t frames)
{
    const auto samples = static_cast<size_t>(frames * test.channels);
    std::vector<float> signal(samples);
    std::mt19937 random(static_cast<unsigned>(test.sampleType * 7 + test.channels + test.container));
    std::uniform_real_distribution<float> level(-1.3f, 1.3f);
    for (size_t s = 0; s < samples; ++s) {
        if (test.samples == Samples::bits) {
            const uint32_t bits = random();
            std::memcpy(&signal[s], &bits, sizeof bits);
        } else if (s % 97 == 5) {
            const uint32_t bits = random() & 0x807FFFFF; // a subnormal (or zero) of either sign
            std::memcpy(&signal[s], &bits, sizeof bits);
        } else {
            signal[s] = level(random);
        }
    }
    const bool floats = test.sampleType == f32 || test.sampleType == f64;
    if (floats && test.samples == Samples::levels && test.channels == 3)
        // A channel whose peak the library's header encoding gives as 0.
        for (size_t s = 2; s < samples; s += 3)
            signal[s] *= 1e-32f;
    if (floats && samples > 40000) {
        // Samples no integer holds, at the first frame of a call too.
        signal[0] = std::numeric_limits<float>::quiet_NaN();
        signal[5] = std::numeric_limits<float>::infinity();
        signal[static_cast<size_t>(16384 * test.channels)] = std::numeric_limits<float>::quiet_NaN();
        signal[samples - 1] = -std::numeric_limits<float>::infinity();
    }
    return signal;
}

// Calls of uneven sizes, as the pipeline's last block is; one of them leaves
// a piece of fewer samples than the channels after the library's pieces of
// 1024 doubles, where the channels do not divide 1024.
std::vector<int64_t> callSizes(int channels) { return {16384, 1, 4096, 333, 1024 / channels + 1, 1365}; }

template <typename Write> void inCalls(const std::vector<int64_t>& calls, int64_t frames, Write write)
{
    for (int64_t done = 0, i = 0; done < frames; ++i) {
        const int64_t count = std::min(calls[static_cast<size_t>(i) % calls.size()], frames - done);
        write(done, count);
        done += count;
    }
}

// The library's own writing of the same samples.
void libraryWrites(SNDFILE* file, const WavCase& test, const std::vector<float>& signal, int64_t frames)
{
    const int bits = integerBits(test.sampleType);
    inCalls(callSizes(test.channels), frames, [&](int64_t done, int64_t count) {
        const float* from = signal.data() + done * test.channels;
        if (bits == 0) {
            ASSERT_EQ(sf_writef_float(file, from, count), count);
        } else {
            std::vector<int32_t> integers(static_cast<size_t>(count * test.channels));
            for (size_t s = 0; s < integers.size(); ++s)
                integers[s] = libraryInteger(from[s], bits);
            ASSERT_EQ(sf_writef_int(file, integers.data(), count), count);
        }
    });
}

::testing::AssertionResult sameBytes(const std::string& own, const std::string& library)
{
    if (own.size() != library.size())
        return ::testing::AssertionFailure() << own.size() << " bytes, not " << library.size();
    if (own == library) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first difference at byte "
                                         << std::mismatch(own.begin(), own.end(), library.begin()).first - own.begin();
}

class DirectWavWriting : public testing::TestWithParam<WavCase> {};

TEST_P(DirectWavWriting, WritesTheLibrarysFileByteForByte)
{
    const WavCase& test = GetParam();
    const int format = test.container | test.sampleType;
    const int64_t frames =
        test.frames >= 0 ? test.frames : ((int64_t{20} << 20) / (sampleBytes(test.sampleType) * test.channels)) | 1;
    const std::vector<float> signal = signalFor(test, frames);
    const std::vector<int> map = test.channelMap.empty()
                                     ? std::vector<int>(static_cast<size_t>(test.channels), SF_CHANNEL_MAP_MONO)
                                     : test.channelMap;

    // Measured by write() itself, or apart: every call's samples measured
    // first, on a thread of their own, then written.
    auto ownWriting = [&](bool apart) {
        const int fd = memfd_create("direct", 0);
        SoundFileWriter writer(fd, "out", format, test.channels, 44100, test.downgrade);
        EXPECT_TRUE(writer.setTexts({}).empty());
        writer.setChannelMap(map);
        if (apart) {
            writer.measureApart();
            std::thread([&] {
                inCalls(callSizes(test.channels), frames, [&](int64_t done, int64_t count) {
                    writer.measure(signal.data() + done * test.channels, count);
                });
            }).join();
        }
        inCalls(callSizes(test.channels), frames,
                [&](int64_t done, int64_t count) { writer.write(signal.data() + done * test.channels, count); });
        EXPECT_TRUE(writer.writesDirectly());
        writer.finish();
        return fd;
    };
    const int ownFd = ownWriting(false), apartFd = ownWriting(true);
    const std::time_t written = std::time(nullptr);

    const int libraryFd = memfd_create("library", 0);
    SF_INFO info{};
    info.format = format;
    info.channels = test.channels;
    info.samplerate = 44100;
    SNDFILE* file = sf_open_fd(libraryFd, SFM_WRITE, &info, SF_FALSE);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (test.downgrade) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    std::vector<int> libraryMap = map;
    sf_command(file, SFC_SET_CHANNEL_MAP_INFO, libraryMap.data(), static_cast<int>(map.size() * sizeof(int)));
    libraryWrites(file, test, signal, frames);
    ASSERT_EQ(sf_close(file), 0);

    const std::string library = contents(libraryFd);
    close(libraryFd);
    for (const int fd : {ownFd, apartFd}) {
        SCOPED_TRACE(fd == ownFd ? "measured by write()" : "measured apart");
        std::string own = contents(fd);
        close(fd);
        const size_t peak = library.find("PEAK");
        if (peak != std::string::npos && peak < library.find("data")) {
            // The PEAK chunk's time: the second it was written.
            const size_t timeAt = peak + 12;
            ASSERT_EQ(own.compare(peak, 4, "PEAK"), 0);
            uint32_t stamp;
            std::memcpy(&stamp, own.data() + timeAt, sizeof stamp);
            EXPECT_LE(written - static_cast<std::time_t>(stamp), 2);
            std::memcpy(own.data() + timeAt, library.data() + timeAt, 4);
        }
        EXPECT_TRUE(sameBytes(own, library));
    }
}

// 5.1 and a few other maps; one whose places are out of the mask's order,
// and one of a place the mask has no bit for (both give the count's usual
// mask).
const std::vector<int> fivePointOne = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                       SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
const std::vector<int> sides = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
                                SF_CHANNEL_MAP_SIDE_RIGHT};
// (The mask's left and right are the map's left and right, not its front
// left and front right.)
const std::vector<int> frontSides = {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
                                     SF_CHANNEL_MAP_SIDE_RIGHT};
const std::vector<int> outOfOrder = {SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LEFT};
const std::vector<int> noBit = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_AMBISONIC_B_W,
                                SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
const std::vector<int> topThree = {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_TOP_FRONT_LEFT, SF_CHANNEL_MAP_TOP_REAR_RIGHT};

constexpr Samples bits = Samples::bits;

INSTANTIATE_TEST_SUITE_P(
    Writer, DirectWavWriting,
    testing::Values(
        WavCase{"Unsigned8MonoOdd", wav, u8, 1, 1500001}, WavCase{"Int16Stereo", wav, i16, 2, -1},
        WavCase{"Int24MonoOdd", wav, i24, 1, 500001}, WavCase{"Int24SixChannels", wav, i24, 6, 100003},
        WavCase{"Int32Stereo", wav, i32, 2, 300000}, WavCase{"FloatStereo", wav, f32, 2, 400000},
        WavCase{"FloatStereoBits", wav, f32, 2, -1, bits}, WavCase{"FloatThreeChannels", wav, f32, 3, 200001},
        WavCase{"Float32Channels", wav, f32, 32, 40000}, WavCase{"FloatNoFrames", wav, f32, 2, 0},
        WavCase{"Int16NoFrames", wav, i16, 1, 0}, WavCase{"FloatMonoOdd", wav, f32, 1, 300001},
        WavCase{"FloatEightChannels", wav, f32, 8, 50001}, WavCase{"FloatFourChannelsBits", wav, f32, 4, 200001, bits},
        WavCase{"DoubleStereo", wav, f64, 2, -1}, WavCase{"DoubleThreeChannelsBits", wav, f64, 3, -1, bits},
        WavCase{"DoubleFiveChannels", wav, f64, 5, 300001}, WavCase{"Double32ChannelsBits", wav, f64, 32, -1, bits},
        WavCase{"DoubleNoFrames", wav, f64, 2, 0}, WavCase{"W64Unsigned8MonoOdd", w64, u8, 1, 1500001},
        WavCase{"W64Int16Stereo", w64, i16, 2, 700000}, WavCase{"W64Int24ThreeChannels", w64, i24, 3, 200001},
        WavCase{"W64Int32Mono", w64, i32, 1, 300000}, WavCase{"W64FloatStereo", w64, f32, 2, 400000},
        WavCase{"W64Float32Channels", w64, f32, 32, 40000}, WavCase{"W64FloatNoFrames", w64, f32, 2, 0},
        WavCase{"W64DoubleSixChannelsBits", w64, f64, 6, -1, bits},
        WavCase{"ExtensibleUnsigned8MonoOdd", wavex, u8, 1, 1500001},
        WavCase{"ExtensibleInt16Stereo", wavex, i16, 2, 700000},
        WavCase{"ExtensibleInt24FivePointOne", wavex, i24, 6, -1, Samples::levels, fivePointOne},
        WavCase{"ExtensibleInt24SixChannels", wavex, i24, 6, 100003},
        WavCase{"ExtensibleInt32FourSides", wavex, i32, 4, 300001, Samples::levels, sides},
        WavCase{"ExtensibleInt16FrontSides", wavex, i16, 4, 100001, Samples::levels, frontSides},
        WavCase{"ExtensibleInt16OutOfOrder", wavex, i16, 2, 100001, Samples::levels, outOfOrder},
        WavCase{"ExtensibleInt16NoBit", wavex, i16, 6, 100001, Samples::levels, noBit},
        WavCase{"ExtensibleInt24ThreeTop", wavex, i24, 3, 100001, Samples::levels, topThree},
        WavCase{"ExtensibleFloatFivePointOneBits", wavex, f32, 6, -1, bits, fivePointOne},
        WavCase{"ExtensibleFloatThreeChannels", wavex, f32, 3, 200001},
        WavCase{"ExtensibleFloat32Channels", wavex, f32, 32, 40000},
        WavCase{"ExtensibleDoubleSevenChannelsBits", wavex, f64, 7, -1, bits},
        WavCase{"ExtensibleDoubleEightChannels", wavex, f64, 8, 100001},
        WavCase{"ExtensibleInt16NoFrames", wavex, i16, 2, 0}, WavCase{"ExtensibleFloatNoFrames", wavex, f32, 2, 0},
        WavCase{"Rf64Int16Stereo", rf64, i16, 2, -1}, WavCase{"Rf64Int24MonoOdd", rf64, i24, 1, 500001},
        WavCase{"Rf64Unsigned8FivePointOne", rf64, u8, 6, 100001, Samples::levels, fivePointOne},
        WavCase{"Rf64FloatStereoBits", rf64, f32, 2, -1, bits},
        WavCase{"Rf64DoubleThreeChannels", rf64, f64, 3, 200001}, WavCase{"Rf64Int16NoFrames", rf64, i16, 2, 0},
        WavCase{"Rf64DowngradedInt16Stereo", rf64, i16, 2, -1, Samples::levels, {}, true},
        WavCase{"Rf64DowngradedInt24MonoOdd", rf64, i24, 1, 500001, Samples::levels, {}, true},
        WavCase{"Rf64DowngradedInt32FourSides", rf64, i32, 4, 300001, Samples::levels, sides, true},
        WavCase{"Rf64DowngradedFloatEightChannelsBits", rf64, f32, 8, -1, bits, {}, true},
        WavCase{"Rf64DowngradedDoubleStereo", rf64, f64, 2, 300001, Samples::levels, {}, true},
        WavCase{"Rf64DowngradedInt16NoFrames", rf64, i16, 2, 0, Samples::levels, {}, true},
        WavCase{"Rf64DowngradedFloatNoFrames", rf64, f32, 3, 0, Samples::levels, {}, true}),
    [](const testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

// An RF64 that may downgrade but ends past 4 GiB keeps its RF64 header, in
// the room of the RIFF header it began with (a PAD chunk of no bytes fills
// it), as the library writes it; too long a file to write in a test.
TEST(DirectWavWriting, LargeRf64KeepsTheRoomOfItsDowngradedHeader)
{
    WavHeader header;
    header.form = WavHeader::Form::rf64;
    header.sampleType = i16;
    header.channels = 2;
    header.sampleRate = 48000;
    const std::string open = header.bytes(); // before the library is told it may downgrade
    header.downgrade = true;
    header.dataOffset = static_cast<int64_t>(open.size());
    const std::string first = header.bytes();
    ASSERT_EQ(first.compare(0, 4, "RIFF"), 0);
    header.dataOffset = static_cast<int64_t>(first.size());
    header.frames = int64_t{1} << 30; // 4 GiB of samples
    const std::string last = header.bytes();
    EXPECT_EQ(last.size(), first.size());
    EXPECT_EQ(last.compare(0, 4, "RF64"), 0);
    EXPECT_EQ(last.compare(last.size() - 16, 8, std::string("PAD \0\0\0\0", 8)), 0);
    EXPECT_EQ(last.compare(last.size() - 8, 8, "data\xFF\xFF\xFF\xFF"), 0);
}

// A WAV stream through a pipe: the header that says its sizes are not known,
// then the samples byte for byte as the library writes them raw, for every
// sample type it takes (8-bit samples unsigned, as a WAV holds them), 20 MiB
// of them.
TEST(DirectWavWriting, StreamGivesTheLibrarysRawSamplesAfterItsHeader)
{
    struct StreamCase {
        int sampleType;
        int channels;
        Samples samples;
    };
    const StreamCase cases[] = {{SF_FORMAT_PCM_S8, 1, Samples::levels},
                                {u8, 2, Samples::levels},
                                {i16, 2, Samples::levels},
                                {i24, 6, Samples::levels},
                                {i32, 3, Samples::levels},
                                {f32, 2, bits},
                                {f64, 5, bits}};
    for (const StreamCase& stream : cases) {
        SCOPED_TRACE(stream.sampleType);
        const WavCase test{"stream", wav, stream.sampleType, stream.channels, 0, stream.samples};
        const int64_t frames =
            ((int64_t{20} << 20) /
             (sampleBytes(stream.sampleType == SF_FORMAT_PCM_S8 ? u8 : stream.sampleType) * stream.channels)) |
            1;
        const std::vector<float> signal = signalFor(test, frames);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::string own;
        std::thread reader([&] {
            char buffer[65536];
            for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
                own.append(buffer, static_cast<size_t>(got));
        });
        {
            SoundFileWriter writer(SoundFileWriter::Stream{}, ends[1], "out", wav | stream.sampleType, stream.channels,
                                   44100);
            EXPECT_TRUE(writer.setTexts({{SF_STR_TITLE, "A title"}}).empty());
            writer.setChannelMap(std::vector<int>(static_cast<size_t>(stream.channels), SF_CHANNEL_MAP_MONO));
            inCalls(callSizes(stream.channels), frames,
                    [&](int64_t done, int64_t count) { writer.write(signal.data() + done * stream.channels, count); });
            EXPECT_TRUE(writer.writesDirectly());
            writer.finish();
        }
        close(ends[1]);
        reader.join();
        close(ends[0]);

        const int rawType = stream.sampleType == SF_FORMAT_PCM_S8 ? u8 : stream.sampleType;
        const int libraryFd = memfd_create("library", 0);
        SF_INFO info{};
        info.format = SF_FORMAT_RAW | rawType | SF_ENDIAN_LITTLE;
        info.channels = stream.channels;
        info.samplerate = 44100;
        SNDFILE* file = sf_open_fd(libraryFd, SFM_WRITE, &info, SF_FALSE);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        EXPECT_NE(sf_set_string(file, SF_STR_TITLE, "A title"), 0) << "raw samples take a text";
        const WavCase raw{"raw", wav, rawType, stream.channels, 0, stream.samples};
        libraryWrites(file, raw, signal, frames);
        ASSERT_EQ(sf_close(file), 0);
        const std::string library = contents(libraryFd);
        close(libraryFd);

        ASSERT_GE(own.size(), 44u);
        const auto field = [&](size_t at, int size) {
            uint64_t value = 0;
            for (int i = size - 1; i >= 0; --i)
                value = value << 8 | static_cast<unsigned char>(own[at + static_cast<size_t>(i)]);
            return value;
        };
        EXPECT_EQ(own.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(field(4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(own.compare(8, 8, "WAVEfmt "), 0);
        EXPECT_EQ(field(20, 2), rawType == f32 || rawType == f64 ? 3u : 1u);
        EXPECT_EQ(field(22, 2), static_cast<uint64_t>(stream.channels));
        EXPECT_EQ(field(34, 2), static_cast<uint64_t>(8 * sampleBytes(rawType)));
        EXPECT_EQ(own.compare(36, 4, "data"), 0);
        EXPECT_EQ(field(40, 4), 0xFFFFFFFFu);
        EXPECT_TRUE(sameBytes(own.substr(44), library));
    }
}

// The masks the library derives from channel maps.
TEST(ChannelMask, AsTheLibraryDerivesIt)
{
    EXPECT_EQ(channelMaskOf(fivePointOne), 0x3Fu);
    EXPECT_EQ(channelMaskOf(sides), 0x603u);
    EXPECT_EQ(channelMaskOf(topThree), 0x21004u);
    EXPECT_EQ(channelMaskOf(frontSides), 0u);
    EXPECT_EQ(channelMaskOf(outOfOrder), 0u);
    EXPECT_EQ(channelMaskOf(noBit), 0u);
    EXPECT_EQ(channelMaskOf({SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_LEFT}), 0u);
    EXPECT_EQ(channelMaskOf({SF_CHANNEL_MAP_INVALID}), 0u);
    EXPECT_EQ(channelMaskOf({}), 0u);
    EXPECT_EQ(writtenChannelMask(0, 1), 0x4u);
    EXPECT_EQ(writtenChannelMask(0, 3), 0u);
    EXPECT_EQ(writtenChannelMask(0x603, 4), 0x603u);
}

// A WAV's texts in its header, set before the first frame: the kinds taken
// and the whole file as the library writes them, for plain, extensible and
// RF64 files of integer and float samples: every kind, a kind set twice,
// empty texts, the licence alone (taken, written nowhere), the software's
// text (which gains the library's name), more texts than the library keeps,
// a kind it refuses, a NUL within a text, UTF-8; and texts too large for the
// library's room for a header, which go to the library.
TEST(DirectWavWriting, TextsAsTheLibraryWritesThem)
{
    using Texts = std::vector<std::pair<int, std::string>>;
    Texts many;
    for (int i = 0; i < 40; ++i)
        many.emplace_back(i % 3 == 0   ? SF_STR_TITLE
                          : i % 3 == 1 ? SF_STR_COMMENT
                                       : SF_STR_ARTIST,
                          "text " + std::to_string(i));
    const Texts textSets[] = {
        {{SF_STR_TITLE, "A title"}},
        {{SF_STR_TITLE, "x"},
         {SF_STR_ARTIST, "An artist"},
         {SF_STR_COMMENT, "odd"},
         {SF_STR_DATE, "2026-12-25"},
         {SF_STR_ALBUM, "An album"},
         {SF_STR_TRACKNUMBER, "3"},
         {SF_STR_GENRE, "Speech"},
         {SF_STR_COPYRIGHT, "(c) nobody"},
         {SF_STR_LICENSE, "CC0"},
         {SF_STR_SOFTWARE, "a recorder"}},
        {{SF_STR_TITLE, "one"}, {SF_STR_ARTIST, "a"}, {SF_STR_TITLE, "two"}},
        {{SF_STR_TITLE, ""}, {SF_STR_SOFTWARE, ""}, {SF_STR_COMMENT, "after empty ones"}},
        {{SF_STR_LICENSE, "CC0"}},
        {{SF_STR_SOFTWARE, "libsndfile " + std::string(200, 'v')}, {SF_STR_ALBUM, std::string(150, 'a')}},
        {{SF_STR_SOFTWARE, std::string(140, 's')}},
        many,
        {{99, "no such kind"}, {SF_STR_TITLE, std::string("before\0after", 12)}, {SF_STR_ARTIST, "Zoë Ångström"}},
        {{SF_STR_COMMENT, std::string(20000, 'c')}}};
    struct Container {
        int format;
        int channels;
        bool downgrade;
    };
    const Container containers[] = {{wav | i16, 2, false},   {wav | f32, 3, false},  {wavex | i24, 6, false},
                                    {wavex | f64, 2, false}, {rf64 | i16, 2, false}, {rf64 | f32, 1, true}};
    for (const Container& container : containers)
        for (const Texts& texts : textSets) {
            SCOPED_TRACE(testing::Message()
                         << "format " << std::hex << container.format << std::dec << ", " << texts.size()
                         << " texts, the first " << texts.front().second.substr(0, 20));
            const int64_t frames = 3001;
            const WavCase test{"texts", container.format & SF_FORMAT_TYPEMASK, container.format & SF_FORMAT_SUBMASK,
                               container.channels, frames};
            const std::vector<float> signal = signalFor(test, frames);
            const int ownFd = memfd_create("direct", 0);
            std::vector<int> ownTaken;
            {
                SoundFileWriter writer(ownFd, "out", container.format, container.channels, 44100, container.downgrade);
                ownTaken = writer.setTexts(texts);
                EXPECT_EQ(writer.writesDirectly(), texts.front().second.size() < 10000);
                inCalls(callSizes(container.channels), frames, [&](int64_t done, int64_t count) {
                    writer.write(signal.data() + done * container.channels, count);
                });
                writer.finish();
            }
            const int libraryFd = memfd_create("library", 0);
            SF_INFO info{};
            info.format = container.format;
            info.channels = container.channels;
            info.samplerate = 44100;
            SNDFILE* file = sf_open_fd(libraryFd, SFM_WRITE, &info, SF_FALSE);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            if (container.downgrade) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
            std::vector<int> libraryTaken;
            for (const auto& [kind, text] : texts)
                if (sf_set_string(file, kind, text.c_str()) == 0) libraryTaken.push_back(kind);
            libraryWrites(file, test, signal, frames);
            ASSERT_EQ(sf_close(file), 0);
            std::string own = contents(ownFd), library = contents(libraryFd);
            close(ownFd);
            close(libraryFd);
            EXPECT_EQ(ownTaken, libraryTaken);
            const size_t peak = library.find("PEAK");
            if (peak != std::string::npos && peak < library.find("data") && own.compare(peak, 4, "PEAK") == 0)
                std::memcpy(own.data() + peak + 12, library.data() + peak + 12, 4);
            EXPECT_TRUE(sameBytes(own, library));
        }
}

// Texts read back by the library as it reads its own.
TEST(DirectWavWriting, TextsReadBackByTheLibrary)
{
    const int fd = memfd_create("texts", 0);
    {
        SoundFileWriter writer(fd, "out", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000);
        EXPECT_EQ(writer.setTexts({{SF_STR_TITLE, "A title"}}), std::vector<int>{SF_STR_TITLE});
        const float samples[4] = {0.5f, -0.5f, 0.25f, 0.0f};
        writer.write(samples, 2);
        writer.finish();
    }
    lseek(fd, 0, SEEK_SET);
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 2);
    ASSERT_NE(sf_get_string(file, SF_STR_TITLE), nullptr);
    EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "A title");
    short read[4] = {};
    EXPECT_EQ(sf_readf_short(file, read, 2), 2);
    EXPECT_EQ(read[0], 16384);
    EXPECT_EQ(read[1], -16384);
    sf_close(file);
}

} // namespace

// A sample that an integer type cannot hold stops the writing, named by its
// kind, frame and channel, wherever it lies in a call: among the first four
// samples, in the middle, or in the last few that do not fill four.
TEST(IntegerOutput, RefusesTheFirstSampleThatIsNotFinite)
{
    struct Refused {
        float value;
        int64_t frame;
        int channel;
        const char* named;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    constexpr int channels = 3;
    constexpr int64_t frames = 10001; // 30003 samples: three beyond the last four
    const Refused cases[] = {{nan, 0, 0, "NaN at frame 0, channel 0"},
                             {nan, 1, 1, "NaN at frame 1, channel 1"},
                             {inf, 5000, 2, "+infinity at frame 5000, channel 2"},
                             {-inf, frames - 1, 2, "-infinity at frame 10000, channel 2"},
                             {-inf, frames - 1, 0, "-infinity at frame 10000, channel 0"}};
    for (const Refused& refused : cases) {
        std::vector<float> signal(static_cast<size_t>(frames * channels), 0.25f);
        signal[static_cast<size_t>(refused.frame * channels + refused.channel)] = refused.value;
        const int fd = memfd_create("refused", 0);
        SoundFileWriter writer(fd, "out", SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 44100);
        try {
            writer.write(signal.data(), frames);
            ADD_FAILURE() << refused.named << " was written";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("the effect's output is ") + refused.named),
                      std::string::npos)
                << error.what();
        }
        close(fd);
    }
}
