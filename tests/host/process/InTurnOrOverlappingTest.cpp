// A file of a few blocks runs its stages in turn on the calling thread, a
// longer one with reading and writing on threads of their own, each in rings
// no longer than the file; a stream of unknown length runs its first blocks
// in turn and starts the threads only if it goes on: the output's bytes and
// what the summary measured are the same either way, at every length around
// the blocks and the rings.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "FileProcessor.h"
#include "HostTestFiles.h"
#include "PluginModule.h"

using namespace sfxhost::loader;
using namespace sfxhost::process;

namespace {

// The gate at 48 kHz holds back 5999 frames (one block of the host's 16384
// looked back on); in turn its rings hold 2 + 1 blocks, overlapping 5 + 3,
// and for a stream of 64 blocks or more (or of unknown length) 10 blocks of
// input and 8 on the way out. A file of at most four such blocks is cut
// into blocks of 2048, three of them looked back on: its rings hold 4 + 1
// of those, overlapping 7 + 3.
constexpr int rate = 48000;
constexpr int64_t latency = 5999;
constexpr int64_t block = 16384;
constexpr int64_t shortBlock = 2048;

struct LengthCase {
    const char* name;
    int64_t frames;
    int32_t blockSize = 512;
    bool keepLatency = false;
    bool stream = false; // a FLAC whose header does not give its length, read to its end
};

void PrintTo(const LengthCase& test, std::ostream* out) { *out << test.name; }

std::string bytesOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class InTurnOrOverlapping : public testing::TestWithParam<LengthCase> {};

TEST_P(InTurnOrOverlapping, GiveTheSameFileAndMeasures)
{
    const LengthCase& test = GetParam();
    ScratchFolder folder;
    const auto input = folder / (test.stream ? "in.flac" : "in.wav");
    if (test.stream)
        writeUnknownLengthFlac(input, 2, rate, test.frames);
    else
        writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, test.frames);
    const PluginModule module(NOISEGATE_MODULE);

    ProcessOptions chosen; // in turn for a few blocks, else overlapping
    chosen.blockSize = test.blockSize;
    chosen.keepLatency = test.keepLatency;
    ProcessOptions overlapping = chosen;
    overlapping.inTurnUpTo = 0;
    ProcessOptions inTurn = chosen;
    inTurn.overlap = false;

    const ProcessSummary expected = processFile(module, input, folder / "overlapping.wav", overlapping);
    EXPECT_EQ(expected.frames, test.frames);
    const std::string bytes = bytesOf(folder / "overlapping.wav");
    for (const auto& [name, options] : {std::pair{"chosen", chosen}, std::pair{"in-turn", inTurn}}) {
        SCOPED_TRACE(name);
        const auto output = folder / (std::string(name) + ".wav");
        const ProcessSummary summary = processFile(module, input, output, options);
        EXPECT_TRUE(bytesOf(output) == bytes);
        EXPECT_EQ(summary.frames, expected.frames);
        EXPECT_EQ(summary.silencedShare, expected.silencedShare);
        EXPECT_EQ(summary.attenuatedShare, expected.attenuatedShare);
        EXPECT_EQ(summary.before.sumOfSquares, expected.before.sumOfSquares);
        EXPECT_EQ(summary.after.sumOfSquares, expected.after.sumOfSquares);
        EXPECT_EQ(summary.after.peak, expected.after.peak);
    }
    EXPECT_EQ(readAudio(folder / "overlapping.wav").frames(), test.frames + (test.keepLatency ? latency : 0));
}

// The frames that pass are the input's and the latency's: lengths at which
// they fill one block, the in-turn input ring (of short blocks and of long
// ones), the four blocks that still run in turn, the overlapping input ring,
// far past every ring, and long enough for the deeper rings of a long
// stream.
INSTANTIATE_TEST_SUITE_P(
    Lengths, InTurnOrOverlapping,
    testing::Values(
        LengthCase{"Empty", 0}, LengthCase{"OneFrame", 1}, LengthCase{"Frames63", 63}, LengthCase{"Frames64", 64},
        LengthCase{"Frames65", 65}, LengthCase{"TheLatency", latency},
        LengthCase{"ShortRing", 4 * shortBlock - latency}, LengthCase{"PastTheShortRing", 4 * shortBlock - latency + 1},
        LengthCase{"PastTheOverlappingShortRing", 7 * shortBlock - latency + 1},
        LengthCase{"Call79PastTheShortRing", 4 * shortBlock - latency + 1, 79}, LengthCase{"OneBlock", block - latency},
        LengthCase{"OneBlockAndAFrame", block - latency + 1}, LengthCase{"TwoBlocks", 2 * block - latency},
        LengthCase{"PastTwoBlocks", 2 * block - latency + 1}, LengthCase{"OneSecond", rate},
        LengthCase{"FourBlocks", 4 * block - latency}, LengthCase{"FiveBlocksJust", 4 * block - latency + 1},
        LengthCase{"FiveBlocks", 5 * block - latency}, LengthCase{"PastTheRing", 8 * block - latency + 1},
        LengthCase{"LongPastTheDeepRings", 70 * block}, LengthCase{"FarPastTheRing", 300000},
        LengthCase{"Call79OneSecond", rate, 79}, LengthCase{"Call79FarPastTheRing", 300000, 79},
        LengthCase{"Call65536", rate, 65536}, LengthCase{"LatencyKeptOneFrame", 1, 512, true},
        LengthCase{"LatencyKeptFourBlocks", 4 * block - latency, 512, true},
        LengthCase{"LatencyKeptOneSecond", rate, 512, true},
        // Of unknown length: ending within the blocks that run in
        // turn first, with the last of them, and after them.
        LengthCase{"StreamEmpty", 0, 512, false, true}, LengthCase{"StreamOneSecond", rate, 512, false, true},
        LengthCase{"StreamFourBlocks", 4 * block - latency, 512, false, true},
        LengthCase{"StreamFiveBlocksJust", 4 * block - latency + 1, 512, false, true},
        LengthCase{"StreamFarPastTheRing", 300000, 512, false, true},
        LengthCase{"StreamLatencyKept", 300000, 512, true, true}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

} // namespace
