// The writer's own conversion to integer samples: one rounding and clipping
// for every container, clipped samples counted, the peak of what was written.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "HostError.h"
#include "SoundFileWriter.h"

using namespace sfxhost::audiofile;

namespace {

struct ConversionCase {
    const char* name;
    int format;
    float sample;
    int32_t written; // as the file holds it, in the type's own range
    bool clipped;
};

void PrintTo(const ConversionCase& test, std::ostream* out) { *out << test.name; }

class IntegerConversion : public testing::TestWithParam<ConversionCase> {};

// Written to a memory file, read back with the library as integers.
TEST_P(IntegerConversion, RoundsToNearestClipsAndCounts)
{
    const ConversionCase& test = GetParam();
    const int fd = memfd_create("writer-test", 0);
    ASSERT_GE(fd, 0);
    const float samples[3] = {0.0f, test.sample, 0.0f};
    {
        SoundFileWriter writer(fd, "out", test.format, 1, 8000);
        writer.write(samples, 3);
        EXPECT_EQ(writer.clippedSamples(), test.clipped ? 1 : 0);
        writer.finish();
    }
    lseek(fd, 0, SEEK_SET);
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    int32_t read[3] = {};
    ASSERT_EQ(sf_readf_int(file, read, 3), 3);
    sf_close(file);
    int bits = 0;
    switch (test.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_16: bits = 16; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    default: bits = 32;
    }
    EXPECT_EQ(read[1] >> (32 - bits), test.written);
}

constexpr float step16 = 1.0f / 32768.0f;
constexpr float huge = std::numeric_limits<float>::max();

INSTANTIATE_TEST_SUITE_P(
    Writer, IntegerConversion,
    testing::Values(ConversionCase{"Half16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5f, 16384, false},
                    ConversionCase{"FullScaleNegative16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1.0f, -32768, false},
                    ConversionCase{"FullScalePositive16Clips", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f, 32767, true},
                    ConversionCase{"SixDecibelsOver16Clips", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2.0f, 32767, true},
                    ConversionCase{"LargestFloat16Clips", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, -huge, -32768, true},
                    ConversionCase{"TieRoundsToEven", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.5f * step16, 2, false},
                    ConversionCase{"TieRoundsToEvenUp", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3.5f * step16, 4, false},
                    ConversionCase{"NearestBelow", SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1.4f * step16, -1, false},
                    ConversionCase{"Full24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f, 8388607, true},
                    ConversionCase{"Step24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, -1.0f / 8388608.0f, -1, false},
                    ConversionCase{"Full32Clips", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1.0f, 2147483647, true},
                    ConversionCase{"Lowest32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, -1.0f, -2147483647 - 1, false},
                    ConversionCase{"Unsigned8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.5f, 64, false},
                    ConversionCase{"Signed8Clips", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1.5f, 127, true}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// Samples of every width, which go four or eight at a time in single
// precision: the integers, the clipped count and the peak of the
// double-precision rounding (to nearest, ties to even, clipped) for every
// kind of float: millions of random finite bit patterns (subnormals among
// them), and the floats next to every edge of the range and of the rounding,
// in every place of a group of eight.
TEST(Writer, IntegerSamplesConvertAsInDoublePrecision)
{
    for (const int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const double scale = std::ldexp(1.0, bits - 1);
        std::vector<float> samples;
        for (const double edge : {scale - 1.0, scale - 0.5, scale, -scale, -scale - 0.5, -scale - 1.0, 0.5, 1.5, 2.5,
                                  -0.5, -1.5, 4194303.5, 4194304.5, 8388606.5, 2147483520.0}) {
            float at = static_cast<float>(edge / scale);
            for (int k = 0; k < 3; ++k)
                at = std::nextafter(at, -std::numeric_limits<float>::infinity());
            for (int k = 0; k < 7; ++k, at = std::nextafter(at, std::numeric_limits<float>::infinity()))
                for (int place = 0; place < 8; ++place) {
                    samples.insert(samples.end(), static_cast<size_t>(place), 0.0f);
                    samples.push_back(at);
                }
        }
        for (const float special : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f, -1.0f})
            samples.push_back(special);
        std::mt19937 random(static_cast<unsigned>(bits));
        while (samples.size() < (size_t{4} << 20)) {
            uint32_t word = random();
            if ((word & 0x7F800000) == 0x7F800000) continue;
            // Most of them within a few times full scale, where rounding
            // matters.
            if (samples.size() % 3 != 0) word = (word & 0x80FFFFFF) | ((0x70 + (word >> 24) % 16) << 23);
            float sample;
            std::memcpy(&sample, &word, sizeof sample);
            samples.push_back(sample);
        }
        samples.push_back(0.25f); // an odd count: the last few one at a time
        int64_t clipped = 0;
        double largest = 0.0;
        std::vector<int32_t> expected(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            const double rounded = std::nearbyint(static_cast<double>(samples[i]) * scale);
            const double held = std::clamp(rounded, -scale, scale - 1.0);
            clipped += held != rounded;
            largest = std::max(largest, std::fabs(held));
            expected[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(held)) << (32 - bits));
        }
        const int fd = memfd_create("writer-test", 0);
        ASSERT_GE(fd, 0);
        const int format = SF_FORMAT_W64 | (bits == 8    ? SF_FORMAT_PCM_U8
                                            : bits == 16 ? SF_FORMAT_PCM_16
                                            : bits == 24 ? SF_FORMAT_PCM_24
                                                         : SF_FORMAT_PCM_32);
        {
            SoundFileWriter writer(fd, "out", format, 1, 8000);
            writer.write(samples.data(), static_cast<int64_t>(samples.size()));
            EXPECT_TRUE(writer.writesDirectly());
            EXPECT_EQ(writer.clippedSamples(), clipped);
            EXPECT_EQ(writer.peak(), largest / scale);
            writer.finish();
        }
        lseek(fd, 0, SEEK_SET);
        SF_INFO info{};
        SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<int32_t> read(samples.size());
        ASSERT_EQ(sf_readf_int(file, read.data(), info.frames), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        const auto differ = std::mismatch(expected.begin(), expected.end(), read.begin());
        EXPECT_TRUE(differ.first == expected.end()) << "sample " << differ.first - expected.begin() << " ("
                                                    << samples[static_cast<size_t>(differ.first - expected.begin())]
                                                    << "): " << *differ.second << ", not " << *differ.first;
    }
}

// The peak is what the file holds: clipped, not what the effect made.
TEST(Writer, ThePeakIsThatOfTheSamplesWritten)
{
    const int fd = memfd_create("writer-test", 0);
    ASSERT_GE(fd, 0);
    SoundFileWriter writer(fd, "out", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000);
    const float samples[4] = {0.25f, 2.0f, -0.5f, 0.1f};
    writer.write(samples, 2);
    EXPECT_EQ(writer.peak(), 32767.0 / 32768.0);
    writer.finish();
    close(fd);
}

// No integer type can hold a sample that is not finite, which the effect
// may still make of finite input: an error naming its place and kind, where
// float keeps it.
TEST(Writer, RefusesANonFiniteSampleForAnIntegerTypeAndKeepsItInFloat)
{
    const float samples[4] = {0.25f, 0.5f, -0.5f, -std::numeric_limits<float>::infinity()};
    for (const int format : {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_FLOAT}) {
        const int fd = memfd_create("writer-test", 0);
        ASSERT_GE(fd, 0);
        {
            SoundFileWriter writer(fd, "out", format, 2, 8000);
            if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
                EXPECT_NO_THROW(writer.write(samples, 2));
            } else {
                try {
                    writer.write(samples, 2);
                    ADD_FAILURE() << "no error";
                } catch (const sfxhost::common::HostError& error) {
                    EXPECT_NE(std::string(error.what()).find("-infinity at frame 1, channel 1"), std::string::npos)
                        << error.what();
                }
            }
        }
        close(fd);
    }
}

} // namespace
