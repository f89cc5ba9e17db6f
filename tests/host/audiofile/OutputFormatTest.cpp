// The output's format fitted to its size before the first write: RF64 for a
// WAV beyond 4 GiB, a refusal for the other containers with 32-bit sizes,
// and, for a stream of unknown size, RF64 that the writer may turn back
// into WAV.

#include <gtest/gtest.h>
#include <sndfile.h>

#include "HostError.h"
#include "OutputFormat.h"

using namespace sfxhost::audiofile;
using namespace sfxhost::common;

namespace {

// 16-bit stereo: 4 bytes a frame; the data may take 4 GiB less 1 MiB.
constexpr int64_t largestStereo16 = (int64_t{0xFFFFFFFF} - (int64_t{1} << 20)) / 4;

struct SizeCase {
    const char* name;
    int format;
    int64_t frames;
    int fitted; // 0: refused
};

void PrintTo(const SizeCase& test, std::ostream* out) { *out << test.name; }

class OutputSize : public testing::TestWithParam<SizeCase> {};

TEST_P(OutputSize, ChoosesAContainerThatHoldsItOrRefuses)
{
    const SizeCase& test = GetParam();
    if (test.fitted == 0) {
        try {
            sizedFormat("out", test.format, 2, test.frames);
            FAIL() << "not refused";
        } catch (const HostError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage);
            EXPECT_NE(std::string(error.what()).find("more than this format's 32-bit sizes can hold"),
                      std::string::npos)
                << error.what();
        }
    } else {
        EXPECT_EQ(sizedFormat("out", test.format, 2, test.frames), test.fitted);
    }
}

constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int rf64of16 = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
constexpr int aiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(Formats, OutputSize,
                         testing::Values(SizeCase{"WavThatFits", wav16, largestStereo16, wav16},
                                         SizeCase{"WavOneFrameTooLarge", wav16, largestStereo16 + 1, rf64of16},
                                         SizeCase{"FourHoursOfFloatWav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                  int64_t{4} * 3600 * 48000, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
                                         SizeCase{"WavOfUnknownSize", wav16, -1, rf64of16},
                                         SizeCase{"AiffThatFits", aiff16, largestStereo16, aiff16},
                                         SizeCase{"AiffTooLarge", aiff16, largestStereo16 + 1, 0},
                                         SizeCase{"AuTooLarge", SF_FORMAT_AU | SF_FORMAT_PCM_24, largestStereo16, 0},
                                         SizeCase{"AiffOfUnknownSize", aiff16, -1, aiff16},
                                         SizeCase{"FlacOfAnySize", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, int64_t{1} << 36,
                                                  SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                                         SizeCase{"W64OfAnySize", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, int64_t{1} << 36,
                                                  SF_FORMAT_W64 | SF_FORMAT_DOUBLE}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

} // namespace
