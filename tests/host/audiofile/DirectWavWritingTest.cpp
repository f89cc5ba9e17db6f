// A plain WAV or a W64 written past the library: the whole file, header included,
// byte for byte as the library writes the same samples (bar the PEAK chunk's
// time), for every sample type it takes, one to 32 channels, odd sizes with
// their pad byte, no frames, and float samples that are NaN or infinite.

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
#include <vector>

#include "SoundFileWriter.h"

using namespace sfxhost::audiofile;

namespace {

struct WavCase {
    const char* name;
    int container;
    int sampleType;
    int channels;
    int64_t frames;
};

void PrintTo(const WavCase& test, std::ostream* out) { *out << test.name; }

std::string contents(int fd)
{
    std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// The library's integers for a sample, as the writer documents its
// conversion: times 2^(bits - 1), to nearest (ties to even), clipped.
int32_t libraryInteger(float sample, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const double held = std::clamp(std::nearbyint(static_cast<double>(sample) * scale), -scale, scale - 1.0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(held)) << (32 - bits));
}

class DirectWavWriting : public testing::TestWithParam<WavCase> {};

TEST_P(DirectWavWriting, WritesTheLibrarysFileByteForByte)
{
    const WavCase& test = GetParam();
    const int format = test.container | test.sampleType;
    const auto samples = static_cast<size_t>(test.frames * test.channels);
    std::vector<float> signal(samples);
    std::mt19937 random(static_cast<unsigned>(test.sampleType * 7 + test.channels));
    std::uniform_real_distribution<float> level(-1.3f, 1.3f);
    for (float& sample : signal)
        sample = level(random);
    const bool floats = test.sampleType == SF_FORMAT_FLOAT;
    if (floats && test.channels == 3)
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
    // Calls of uneven sizes, as the pipeline's last block is.
    const int64_t calls[] = {16384, 1, 4096, 333};

    const int ownFd = memfd_create("direct", 0);
    {
        SoundFileWriter writer(ownFd, "out", format, test.channels, 44100);
        EXPECT_TRUE(writer.setTexts({}).empty());
        writer.setChannelMap(std::vector<int>(static_cast<size_t>(test.channels), SF_CHANNEL_MAP_MONO));
        for (int64_t done = 0, i = 0; done < test.frames; ++i) {
            const int64_t count = std::min(calls[i % 4], test.frames - done);
            writer.write(signal.data() + done * test.channels, count);
            done += count;
        }
        writer.finish();
    }
    const std::time_t written = std::time(nullptr);

    const int libraryFd = memfd_create("library", 0);
    SF_INFO info{};
    info.format = format;
    info.channels = test.channels;
    info.samplerate = 44100;
    SNDFILE* file = sf_open_fd(libraryFd, SFM_WRITE, &info, SF_FALSE);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const int bits = test.sampleType == SF_FORMAT_PCM_U8   ? 8
                     : test.sampleType == SF_FORMAT_PCM_16 ? 16
                     : test.sampleType == SF_FORMAT_PCM_24 ? 24
                                                           : 32;
    for (int64_t done = 0, i = 0; done < test.frames; ++i) {
        const int64_t count = std::min(calls[i % 4], test.frames - done);
        const float* from = signal.data() + done * test.channels;
        if (floats) {
            ASSERT_EQ(sf_writef_float(file, from, count), count);
        } else {
            std::vector<int32_t> integers(static_cast<size_t>(count * test.channels));
            for (size_t s = 0; s < integers.size(); ++s)
                integers[s] = libraryInteger(from[s], bits);
            ASSERT_EQ(sf_writef_int(file, integers.data(), count), count);
        }
        done += count;
    }
    ASSERT_EQ(sf_close(file), 0);

    std::string own = contents(ownFd), library = contents(libraryFd);
    close(ownFd);
    close(libraryFd);
    ASSERT_EQ(own.size(), library.size());
    if (floats && test.container == SF_FORMAT_WAV) {
        // The PEAK chunk's time: the second it was written.
        constexpr size_t timeAt = 48 + 12; // after RIFF, fmt and fact
        ASSERT_EQ(own.compare(48, 4, "PEAK"), 0);
        uint32_t stamp;
        std::memcpy(&stamp, own.data() + timeAt, sizeof stamp);
        EXPECT_LE(written - static_cast<std::time_t>(stamp), 2);
        std::memcpy(own.data() + timeAt, library.data() + timeAt, 4);
    }
    EXPECT_TRUE(own == library) << "first difference at byte "
                                << std::mismatch(own.begin(), own.end(), library.begin()).first - own.begin();
}

INSTANTIATE_TEST_SUITE_P(Writer, DirectWavWriting,
                         testing::Values(WavCase{"Unsigned8MonoOdd", SF_FORMAT_WAV, SF_FORMAT_PCM_U8, 1, 1500001},
                                         WavCase{"Int16Stereo", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 2, 700000},
                                         WavCase{"Int24MonoOdd", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1, 500001},
                                         WavCase{"Int24SixChannels", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 6, 100003},
                                         WavCase{"Int32Stereo", SF_FORMAT_WAV, SF_FORMAT_PCM_32, 2, 300000},
                                         WavCase{"FloatStereo", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 2, 400000},
                                         WavCase{"FloatThreeChannels", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 3, 200001},
                                         WavCase{"Float32Channels", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 32, 40000},
                                         WavCase{"FloatNoFrames", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 2, 0},
                                         WavCase{"W64Unsigned8MonoOdd", SF_FORMAT_W64, SF_FORMAT_PCM_U8, 1, 1500001},
                                         WavCase{"W64Int16Stereo", SF_FORMAT_W64, SF_FORMAT_PCM_16, 2, 700000},
                                         WavCase{"W64Int24ThreeChannels", SF_FORMAT_W64, SF_FORMAT_PCM_24, 3, 200001},
                                         WavCase{"W64Int32Mono", SF_FORMAT_W64, SF_FORMAT_PCM_32, 1, 300000},
                                         WavCase{"W64FloatStereo", SF_FORMAT_W64, SF_FORMAT_FLOAT, 2, 400000},
                                         WavCase{"W64Float32Channels", SF_FORMAT_W64, SF_FORMAT_FLOAT, 32, 40000},
                                         WavCase{"W64FloatNoFrames", SF_FORMAT_W64, SF_FORMAT_FLOAT, 2, 0},
                                         WavCase{"Int16NoFrames", SF_FORMAT_WAV, SF_FORMAT_PCM_16, 1, 0},
                                         WavCase{"FloatMonoOdd", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 1, 300001},
                                         WavCase{"FloatEightChannels", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 8, 50001}),
                         [](const testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

// Texts go where only the library puts them: the file is handed to it before
// the first frame, and the result is the library's file with its texts.
TEST(DirectWavWriting, TextsHandTheFileToTheLibrary)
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
