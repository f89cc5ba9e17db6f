// Damaged input of every container, from a file and through a pipe: what
// can be read is processed and the damage named in one warning, or with
// --strict refused with no output; and a damaged file costs bounded time and
// leaves nothing of the decoder's own messages on standard error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t frames = 40000;

std::string readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs the delay module over input, from the file or from a pipe (standard
// input the reading end of a FIFO that a thread fills).
RunResult runFrom(const ScratchFolder& folder, const std::string& input, bool piped, std::vector<std::string> options,
                  const std::string& output)
{
    RunOptions run{folder.path()};
    std::vector<std::string> arguments{"process", "--quiet"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(DELAY_MODULE);
    std::thread writer;
    fs::remove(folder / "stream");
    if (piped) {
        EXPECT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
        run.standardInput = folder / "stream";
        writer = std::thread([&] { writeBytes(folder / "stream", readBytes(folder / input)); });
        arguments.push_back("-");
    } else {
        arguments.push_back(input);
    }
    arguments.push_back(output);
    const RunResult result = runSfxhost(arguments, run);
    if (writer.joinable()) writer.join();
    return result;
}

struct DamageCase {
    const char* name;
    int format;
    const char* extension;
    // Damages the file's bytes.
    std::function<std::string(std::string)> damage;
    const char* words; // of the warning, from a file
    const char* piped; // of the warning, through a pipe (nullptr: the same)
    bool partial;      // the output holds fewer frames than the header promises
};

void PrintTo(const DamageCase& test, std::ostream* out) { *out << test.name; }

std::string cutToAThird(std::string bytes) { return bytes.substr(0, bytes.size() / 3); }

const char* const promises = "of the 40000 frames its header promises";

class DamagedContainer : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedContainer, IsNamedInOneWarningOrRefusedWithStrict)
{
    const DamageCase& test = GetParam();
    ScratchFolder folder;
    const std::string input = std::string("damaged.") + test.extension;
    writeAudio(folder / "whole", test.format, 1, 8000, frames);
    writeBytes(folder / input, test.damage(readBytes(folder / "whole")));
    fs::remove(folder / "whole");
    int64_t fileFrames = -1;
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "through a pipe" : "from the file");
        const std::string name = piped ? "standard input" : input;
        const RunResult warned = runFrom(folder, input, piped, {}, "out.wav");
        ASSERT_EQ(warned.status, 0) << warned.err;
        const std::string warning = "sfxhost: warning: " + name + ": damaged: ";
        EXPECT_EQ(warned.err.substr(0, warning.size()), warning) << warned.err;
        EXPECT_NE(warned.err.find(piped && test.piped ? test.piped : test.words), std::string::npos) << warned.err;
        EXPECT_EQ(std::count(warned.err.begin(), warned.err.end(), '\n'), 1) << warned.err;
        const int64_t got = readAudio(folder / "out.wav").frames();
        if (test.partial) {
            // The warning's count is what the output holds.
            EXPECT_NE(warned.err.find(std::to_string(got) + " " + promises), std::string::npos) << warned.err;
            EXPECT_GT(got, 0);
            EXPECT_LT(got, frames);
        }
        // A pipe gives what the file gives, but where only a file can be
        // read on past damage.
        if (!piped) fileFrames = got;
        if (piped && !test.piped) {
            EXPECT_EQ(got, fileFrames);
        }
        fs::remove(folder / "out.wav");

        const RunResult strict = runFrom(folder, input, piped, {"--strict"}, "strict.wav");
        EXPECT_EQ(strict.status, 1) << strict.err;
        EXPECT_NE(strict.err.find("(--strict refuses damaged input)\n"), std::string::npos) << strict.err;
        EXPECT_FALSE(fs::exists(folder / "strict.wav"));
    }
}

// One byte of the audio flipped a quarter into a FLAC file: one frame that
// cannot be decoded, or the checksum in its header that no longer matches.
std::string flipped(const std::string& bytes, size_t at)
{
    std::string changed = bytes;
    changed.at(at) = static_cast<char>(changed.at(at) ^ 0x01);
    return changed;
}

const DamageCase damageCases[] = {
    {"CutWav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", cutToAThird, promises, nullptr, true},
    {"CutRf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "wav", cutToAThird, promises, nullptr, true},
    {"CutW64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "w64", cutToAThird, promises, nullptr, true},
    {"CutAiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff", cutToAThird, promises, nullptr, true},
    {"CutAifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "aifc", cutToAThird, promises, nullptr, true},
    {"CutCaf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, "caf", cutToAThird, promises, nullptr, true},
    // Cut by 1 %: read as WAV is, not refused whole.
    {"CafCutByOnePercent", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf",
     [](std::string bytes) { return bytes.substr(0, bytes.size() * 99 / 100); }, promises, nullptr, true},
    {"CutAu", SF_FORMAT_AU | SF_FORMAT_PCM_16, "au", cutToAThird, promises, nullptr, true},
    {"CutFlac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", cutToAThird, promises, nullptr, true},
    // The decoder loses the last, incomplete frame of a cut stream of MP3.
    {"CutMp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", cutToAThird, promises, promises, true},
    // From a file the frame is read as silence and reading goes on; a pipe
    // cannot be read on after it.
    {"FlacWithAnUndecodableFrame", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac",
     [](std::string bytes) { return flipped(bytes, bytes.size() / 2); },
     "could not be decoded and are silence (4096 frames)", promises, false},
    {"FlacWhoseChecksumDoesNotMatch", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac",
     [](std::string bytes) { return flipped(bytes, 30); }, "its audio does not match the MD5 checksum in its header",
     nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Process, DamagedContainer, testing::ValuesIn(damageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// Every undecodable stretch of a long FLAC is read as silence in bounded
// time, and named in one warning whose ranges are merged where they meet.
TEST(DamagedInput, ManyUndecodableFramesCostBoundedTimeAndOneWarning)
{
    ScratchFolder folder;
    // Noise, so that its frames take about as many bytes as its samples.
    writeAudio(folder / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 400000, [](int64_t frame, int) {
        return static_cast<float>(static_cast<int>((frame * 7919 + 13) % 32749) - 16374) / 32768.0f;
    });
    std::string bytes = readBytes(folder / "whole.flac");
    // Every frame of the first half damaged (as a frame takes about 7 kB),
    // then every third frame.
    for (size_t at = 30000; at < bytes.size(); at += at < bytes.size() / 2 ? 3000 : 21000)
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    writeBytes(folder / "damaged.flac", bytes);
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = runFrom(folder, "damaged.flac", false, {}, "out.wav");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("could not be decoded and are silence"), std::string::npos) << result.err;
    EXPECT_EQ(readAudio(folder / "out.wav").frames(), 400000) << result.err;
    // Merged: no range ends where the next begins.
    const std::regex range("(\\d+) to (\\d+)");
    int64_t lastEnd = -2;
    for (std::sregex_iterator it(result.err.begin(), result.err.end(), range), end; it != end; ++it) {
        EXPECT_GT(std::stoll((*it)[1]), lastEnd + 1) << result.err;
        lastEnd = std::stoll((*it)[2]);
    }
}

// A damaged MP3: the decoder's notes on what it passed over stay off
// standard error, where only sfxhost's warning appears.
TEST(DamagedInput, LeavesNoDecoderMessagesOnStandardError)
{
    ScratchFolder folder;
    writeAudio(folder / "whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, 8000);
    std::string bytes = readBytes(folder / "whole.mp3");
    uint32_t random = 12345;
    for (size_t at = 400; at < bytes.size(); ++at) {
        random = random * 1664525u + 1013904223u;
        if (random % 100 < 5) bytes[at] = static_cast<char>(bytes[at] ^ (random >> 24 | 1));
    }
    writeBytes(folder / "damaged.mp3", bytes);
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "through a pipe" : "from the file");
        const RunResult result = runFrom(folder, "damaged.mp3", piped, {}, "out.wav");
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("sfxhost: ", 0), 0u) << line;
    }
}

} // namespace
