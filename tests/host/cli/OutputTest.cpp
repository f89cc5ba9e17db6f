// What sfxhost writes, as the formats' own tools read it: every --type to a
// file and to standard output, empty or not, and every way a write can fail
// (a full disk, a full device, a pipe whose reader has gone) ending in exit
// status 1, "cannot write", and no file kept.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

// A word for the shell, in single quotes.
std::string inQuotes(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string inQuotes(const fs::path& path) { return inQuotes(path.string()); }

// A command through bash with pipefail, so that a pipeline fails when any of
// its commands does; answers the exit status.
int shell(const std::string& command)
{
    const std::string line = "bash -c " + inQuotes(std::string("set -o pipefail; ") + command);
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<float> readFloats(const fs::path& path)
{
    const std::string bytes = readText(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

constexpr int rate = 48000, channels = 2;

struct OutputType {
    const char* type;
    bool lossless;
    // The format's own decoder, from the file named by %s ("-": standard
    // input) to interleaved 32-bit float samples on standard output; it
    // fails on what it cannot decode.
    const char* decoder;
};

const OutputType outputTypes[] = {
    {"wav", true, "sox -V1 -t wav %s -t f32 -"},
    {"au", true, "sox -V1 -t au %s -t f32 -"},
    {"flac", true,
     "flac -d -c -s --force-raw-format --endian=little --sign=signed %s | sox -t s16 -r 48000 -c 2 - -t f32 -"},
    {"ogg", false, "ffmpeg -v error -xerror -f ogg -i %s -f f32le -"},
    {"opus", false, "ffmpeg -v error -xerror -f ogg -i %s -f f32le -"},
    {"mp3", false, "ffmpeg -v error -xerror -f mp3 -i %s -f f32le -"},
};

std::string decoderFor(const OutputType& type, const std::string& source)
{
    std::string command = type.decoder;
    for (size_t at; (at = command.find("%s")) != std::string::npos;)
        command.replace(at, 2, source);
    return command;
}

// Where the output goes: a file named as OUTPUT, standard output into a
// pipe, or standard output sent to a file by the shell.
enum class Destination { file, pipe, redirectedFile };

struct DecodeCase {
    OutputType type;
    Destination destination;
    int64_t frames;
};

const char* destinationName(Destination destination)
{
    return destination == Destination::file   ? "ToAFile"
           : destination == Destination::pipe ? "ToStandardOutput"
                                              : "ToStandardOutputInAFile";
}

void PrintTo(const DecodeCase& test, std::ostream* out)
{
    *out << test.type.type << destinationName(test.destination) << ", " << test.frames << " frames";
}

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;
    for (const OutputType& type : outputTypes)
        for (const Destination destination : {Destination::file, Destination::pipe, Destination::redirectedFile})
            for (const int64_t frames : {int64_t{0}, int64_t{3 * rate + 123}})
                cases.push_back({type, destination, frames});
    return cases;
}

class Decoded : public testing::TestWithParam<DecodeCase> {};

// The output, from a file or straight from standard output through a pipe,
// is decoded by its format's own tool without an error: all of the input,
// processed (the delay module inverts), sample for sample where the
// coding is lossless; an empty input gives a valid empty file. An MP3
// stream cannot carry the info frame that tells decoders its encoder's
// delay, and ffmpeg reading MP3 from a pipe does not trim it, so there it
// decodes at most two frames longer. Standard output sent to a file gets
// the file's complete header (FLAC's length and checksum, which flac
// checks, MP3's info frame).
TEST_P(Decoded, ByTheFormatsOwnTool)
{
    const DecodeCase& test = GetParam();
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, test.frames);
    const fs::path output = folder / ("out." + std::string(test.type.type));
    const std::string process =
        std::string(SFXHOST) + " process --quiet " + DELAY_MODULE + " " + inQuotes(folder / "in.wav") + " " +
        (test.destination == Destination::file ? inQuotes(output) : "- --type " + std::string(test.type.type));
    const std::string decoded = inQuotes(folder / "decoded.f32"), err = inQuotes(folder / "err");
    std::string command;
    switch (test.destination) {
    case Destination::file:
        command = process + " >/dev/null 2>" + err + " && " + decoderFor(test.type, inQuotes(output)) + " > " + decoded;
        break;
    case Destination::pipe:
        command = process + " 2>" + err + " | " + decoderFor(test.type, "-") + " > " + decoded;
        break;
    case Destination::redirectedFile:
        command = process + " >" + inQuotes(output) + " 2>" + err + " && " + decoderFor(test.type, inQuotes(output)) +
                  " > " + decoded;
        break;
    }
    ASSERT_EQ(shell(command), 0) << command << "\n" << readText(folder / "err");

    const std::vector<float> samples = readFloats(folder / "decoded.f32");
    const auto frames = static_cast<int64_t>(samples.size()) / channels;
    if (test.type.lossless) {
        ASSERT_EQ(frames, test.frames);
        const AudioData in = readAudio(folder / "in.wav");
        for (int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(samples[static_cast<size_t>(f * channels + c)], -in.at(f, c))
                    << "frame " << f << ", channel " << c;
    } else if (std::string(test.type.type) == "mp3" && test.destination == Destination::pipe) {
        EXPECT_GE(frames, test.frames);
        EXPECT_LE(frames, test.frames + 2 * 1152);
    } else {
        EXPECT_EQ(frames, test.frames);
    }
    if (std::string(test.type.type) == "flac" && test.destination != Destination::pipe && test.frames > 0) {
        // flac checks the audio against the checksum in the header.
        EXPECT_EQ(shell("metaflac --show-md5sum " + inQuotes(output) + " | grep -qv '^0*$'"), 0)
            << "no checksum in the header";
    }
}

INSTANTIATE_TEST_SUITE_P(Output, Decoded, testing::ValuesIn(decodeCases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             return std::string(info.param.type.type) + destinationName(info.param.destination) +
                                    (info.param.frames == 0 ? "Empty" : "");
                         });

struct CodingCase {
    const char* name;
    int format; // the input's, kept by the output
    const char* type;
};

void PrintTo(const CodingCase& test, std::ostream* out) { *out << test.name; }

class StreamedCoding : public testing::TestWithParam<CodingCase> {};

// A stream keeps a sample type the input has in its header: the same samples
// as the file of that type, as sox reads both (µ-law and A-law once streamed
// as 8-bit PCM).
TEST_P(StreamedCoding, DecodesAsTheFileOutputDoes)
{
    const CodingCase& test = GetParam();
    ScratchFolder folder;
    const fs::path input = folder / ("in." + std::string(test.type));
    writeAudio(input, test.format, channels, rate, rate / 2);
    const std::string process = std::string(SFXHOST) + " process --quiet " + DELAY_MODULE + " " + inQuotes(input) + " ";
    const fs::path file = folder / ("out." + std::string(test.type));
    const std::string sox = std::string("sox -V1 -t ") + test.type + " ";
    ASSERT_EQ(shell(process + inQuotes(file) + " >/dev/null && " + sox + inQuotes(file) + " -t f32 " +
                    inQuotes(folder / "file.f32")),
              0);
    ASSERT_EQ(shell(process + "- --type " + test.type + " 2>/dev/null | " + sox + "- -t f32 " +
                    inQuotes(folder / "stream.f32")),
              0);
    const std::vector<float> fromFile = readFloats(folder / "file.f32"), fromStream = readFloats(folder / "stream.f32");
    EXPECT_EQ(fromFile.size(), static_cast<size_t>(rate / 2 * channels));
    EXPECT_EQ(fromStream, fromFile);
}

INSTANTIATE_TEST_SUITE_P(Output, StreamedCoding,
                         testing::Values(CodingCase{"MuLawWav", SF_FORMAT_WAV | SF_FORMAT_ULAW, "wav"},
                                         CodingCase{"ALawWav", SF_FORMAT_WAV | SF_FORMAT_ALAW, "wav"},
                                         CodingCase{"Unsigned8BitWav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "wav"},
                                         CodingCase{"MuLawAu", SF_FORMAT_AU | SF_FORMAT_ULAW, "au"},
                                         CodingCase{"ALawAu", SF_FORMAT_AU | SF_FORMAT_ALAW, "au"},
                                         CodingCase{"Signed8BitAu", SF_FORMAT_AU | SF_FORMAT_PCM_S8, "au"},
                                         CodingCase{"DoubleAu", SF_FORMAT_AU | SF_FORMAT_DOUBLE, "au"}),
                         [](const testing::TestParamInfo<CodingCase>& info) { return info.param.name; });

// Where a write can fail.
enum class Failure { fullDisk, fullDiskThroughStandardOutput, fullDevice, closedPipe };

struct WriteFailureCase {
    const char* type;
    Failure failure;
};

void PrintTo(const WriteFailureCase& test, std::ostream* out) { *out << test.type; }

std::vector<WriteFailureCase> writeFailureCases()
{
    std::vector<WriteFailureCase> cases;
    for (const OutputType& type : outputTypes)
        for (const Failure failure :
             {Failure::fullDisk, Failure::fullDiskThroughStandardOutput, Failure::fullDevice, Failure::closedPipe})
            cases.push_back({type.type, failure});
    return cases;
}

// 40 MiB of input, far more than any encoder, pipe or writer keeps before it
// writes: the failure comes while the audio streams.
class WriteFailure : public testing::TestWithParam<WriteFailureCase> {
  protected:
    static void SetUpTestSuite()
    {
        input_ = new ScratchFolder;
        writeAudio(*input_ / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, 40 * 1024 * 1024 / 4);
    }
    static void TearDownTestSuite()
    {
        delete input_;
        input_ = nullptr;
    }
    static fs::path input() { return *input_ / "long.wav"; }

  private:
    static ScratchFolder* input_;
};

ScratchFolder* WriteFailure::input_ = nullptr;

// A file system of 1 MiB, mounted for the test (which needs root).
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& folder) : folder_(folder)
    {
        if (geteuid() != 0) {
            reason_ = "mounting a small tmpfs needs root";
            return;
        }
        fs::create_directory(folder_);
        if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") != 0)
            reason_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_) umount(folder_.c_str());
    }
    const std::string& reason() const { return reason_; }

  private:
    fs::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

// Every write, flush and close is checked, for every type: the run ends in
// exit status 1 and one line that says "cannot write", without the
// summary of a success, and leaves no file behind.
TEST_P(WriteFailure, IsAnErrorAndKeepsNoFile)
{
    const WriteFailureCase& test = GetParam();
    ScratchFolder folder;
    const fs::path disk = folder / "disk";
    const std::string process = std::string(SFXHOST) + " process --quiet " + DELAY_MODULE + " " + inQuotes(input());
    const std::string err = inQuotes(folder / "err"), status = inQuotes(folder / "status");
    std::string command;
    std::optional<SmallDisk> small;
    switch (test.failure) {
    case Failure::fullDisk:
        small.emplace(disk);
        if (!small->reason().empty()) GTEST_SKIP() << small->reason();
        command = process + " " + inQuotes(disk / ("out." + std::string(test.type))) + " 2>" + err;
        break;
    case Failure::fullDiskThroughStandardOutput:
        // The shell makes the file, which is then the shell's to remove.
        small.emplace(disk);
        if (!small->reason().empty()) GTEST_SKIP() << small->reason();
        command = process + " - --type " + test.type + " > " + inQuotes(disk / ("out." + std::string(test.type))) +
                  " 2>" + err;
        break;
    case Failure::fullDevice: command = process + " - --type " + test.type + " > /dev/full 2>" + err; break;
    case Failure::closedPipe:
        // The reader takes 64 KiB and goes; sfxhost's status is kept.
        command = "{ " + process + " - --type " + test.type + " 2>" + err + "; echo $? > " + status +
                  "; } | head -c 65536 > /dev/null";
        break;
    }
    const int exit = shell(command);
    const int sfxhost = test.failure == Failure::closedPipe ? std::stoi(readText(folder / "status")) : exit;
    const std::string message = readText(folder / "err");
    EXPECT_EQ(sfxhost, 1) << message;
    EXPECT_NE(message.find("cannot write"), std::string::npos) << message;
    EXPECT_EQ(message.find("->"), std::string::npos) << "the summary of a success: " << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    if (test.failure == Failure::fullDisk) {
        EXPECT_TRUE(ScratchFolder::filesIn(disk).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Output, WriteFailure, testing::ValuesIn(writeFailureCases()),
                         [](const testing::TestParamInfo<WriteFailureCase>& info) {
                             const Failure failure = info.param.failure;
                             const char* where = failure == Failure::fullDisk ? "OnAFullDisk"
                                                 : failure == Failure::fullDiskThroughStandardOutput
                                                     ? "ToStandardOutputOnAFullDisk"
                                                 : failure == Failure::fullDevice ? "ToAFullDevice"
                                                                                  : "IntoAClosedPipe";
                             return std::string(info.param.type) + where;
                         });

struct NotAFileCase {
    const char* name;
    std::function<void(const fs::path&)> make; // makes what stands at the output's path
    const char* kind;
};

void PrintTo(const NotAFileCase& test, std::ostream* out) { *out << test.name; }

class NotARegularFile : public testing::TestWithParam<NotAFileCase> {};

// OUTPUT is made as a new file that takes the place of what was there: a
// FIFO or a device is refused, with --force too, and stays what it was
// (replaced by a regular file, a FIFO's reader would wait for ever).
TEST_P(NotARegularFile, IsRefusedAsOutputAndLeftAsItWas)
{
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000);
    const fs::path output = folder / "out.wav";
    GetParam().make(output);
    const fs::file_status before = fs::symlink_status(output);
    const RunResult result =
        runSfxhost({"process", "--force", DELAY_MODULE, "in.wav", "out.wav"}, RunOptions{folder.path()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(std::string("out.wav: is ") + GetParam().kind), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("OUTPUT -"), std::string::npos) << "the way to stream into it: " << result.err;
    EXPECT_EQ(fs::symlink_status(output).type(), before.type());
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Output, NotARegularFile,
    testing::Values(
        NotAFileCase{"Fifo", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
        NotAFileCase{"Device", [](const fs::path& path) { fs::create_symlink("/dev/null", path); }, "a device"}),
    [](const testing::TestParamInfo<NotAFileCase>& info) { return info.param.name; });

} // namespace
