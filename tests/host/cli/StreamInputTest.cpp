// Input through a pipe, standard input and a FIFO: every format sfxhost reads
// from a file, in streams far longer than any window, buffer or ring of the
// reader (the stream reader keeps its first MiB, the decoders and the
// pipeline hold blocks), read to the end with the samples of the file run;
// and the streaming formats give output while their input is still coming.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 20.2 MiB of 16-bit stereo at 48 kHz (110 s).
constexpr int64_t longFrames = 5'300'000;
constexpr int rate = 48000;

// Noise that no block of the stream repeats, exact in 16 bits and wider: a
// frame lost, doubled or moved changes the checksum.
float streamSignal(int64_t frame, int channel)
{
    uint64_t x = static_cast<uint64_t>(frame) * 2 + static_cast<uint64_t>(channel) + 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    const auto level = static_cast<int>(x % 32768) - 16384; // half of full scale
    return static_cast<float>(level) / 32768.0f;
}

std::string readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What a program writes to its standard output (empty when it cannot run).
std::string outputOf(const std::string& command)
{
    std::string bytes;
    FILE* program = popen(command.c_str(), "r");
    if (!program) return bytes;
    char buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, program)) > 0;)
        bytes.append(buffer, got);
    return pclose(program) == 0 ? bytes : std::string();
}

// The long stream in a file of the given format, written in parts (the
// Vorbis encoder takes its input on the stack).
void writeLong(const fs::path& path, int format)
{
    SF_INFO info{};
    info.format = format;
    info.channels = 2;
    info.samplerate = rate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    constexpr int64_t part = 4096;
    std::vector<float> samples(part * 2);
    for (int64_t at = 0; at < longFrames; at += part) {
        const int64_t frames = std::min(part, longFrames - at);
        for (int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                samples[static_cast<size_t>(f * 2 + c)] = streamSignal(at + f, c);
        ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    }
    ASSERT_EQ(sf_close(file), 0);
}

// An ID3v2 tag of the given size (header included) with nothing but padding.
std::string id3Tag(uint32_t size)
{
    const uint32_t body = size - 10;
    std::string tag = "ID3\x04";
    tag += '\0';
    tag += '\0';
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((body >> shift) & 0x7F);
    return tag + std::string(body, '\0');
}

struct StreamCase {
    const char* name;
    int format;            // libsndfile's, for the reference file
    const char* extension; // of the input
    bool streams;          // output comes while the input is still coming
    // Makes the input from the reference file (input == reference when it
    // is the file itself); empty: the reference is the input.
    std::function<std::string(const std::string& reference)> alter = {};
    std::function<std::string()> make = {}; // makes the input bytes alone (the reference is then written plainly)
};

void PrintTo(const StreamCase& test, std::ostream* out) { *out << test.name; }

// The input of a case and the file whose run it must equal, made once for
// each case in a folder of its own.
struct Fixture {
    ScratchFolder folder;
    std::string input, reference;
};

Fixture prepare(const StreamCase& test)
{
    Fixture made;
    made.reference = std::string("reference.") + test.extension;
    made.input = std::string("input.") + test.extension;
    if (!test.alter) made.input = made.reference;
    writeLong(made.folder / made.reference, test.format);
    if (test.alter) writeBytes(made.folder / made.input, test.alter(made.folder / made.reference));

    return made;
}

// The frames of an output and a checksum of their bits.
struct Digest {
    int64_t frames = -1;
    uint64_t sum = 0;
    bool operator==(const Digest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Digest& digest)
{
    return out << digest.frames << " frames, checksum " << std::hex << digest.sum << std::dec;
}

Digest digestOf(const fs::path& path)
{
    const AudioData audio = readAudio(path);
    Digest digest{audio.frames(), 0xCBF29CE484222325ull};
    for (const float sample : audio.samples) {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        digest.sum = (digest.sum ^ bits) * 0x100000001B3ull;
    }
    return digest;
}

// How the input reaches sfxhost.
enum class Delivery { file, pipe, redirectedFile, fifo };
const char* const deliveryNames[] = {"a file", "a pipe", "< file", "a FIFO"};

// Runs the delay module (which inverts, its latency compensated) over the
// input, delivered so, into a float WAV, and answers its digest.
Digest runDelivered(const Fixture& fixture, const std::string& input, Delivery delivery)
{
    const ScratchFolder& folder = fixture.folder;
    RunOptions options{folder.path()};
    std::string argument = input;
    std::thread writer;
    fs::remove(folder / "stream");
    if (delivery == Delivery::redirectedFile) {
        options.standardInput = folder / input;
        argument = "-";
    } else if (delivery == Delivery::pipe || delivery == Delivery::fifo) {
        EXPECT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
        if (delivery == Delivery::pipe) {
            options.standardInput = folder / "stream"; // standard input is the FIFO's reading end: a pipe
            argument = "-";
        } else {
            argument = "stream";
        }
        writer = std::thread([&] { writeBytes(folder / "stream", readBytes(folder / input)); });
    }
    const RunResult result = runSfxhost(
        {"process", "--quiet", "--sample-type", "float", "--force", DELAY_MODULE, argument, "out.wav"}, options);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (result.status != 0) return {};
    const Digest digest = digestOf(folder / "out.wav");
    fs::remove(folder / "out.wav");
    return digest;
}

class LongStream : public testing::TestWithParam<StreamCase> {};

// Each format from a file, a pipe, standard input redirected from the file,
// and a FIFO: the same frames, bit for bit, as the run of the plain file.
TEST_P(LongStream, IsReadToItsEndWithTheFilesSamples)
{
    const Fixture fixture = prepare(GetParam());
    if (fs::file_size(fixture.folder / fixture.input) == 0) GTEST_SKIP() << "needs sox";
    const Digest reference = runDelivered(fixture, fixture.reference, Delivery::file);
    ASSERT_GE(reference.frames, longFrames - 2048) << "the reference run";
    for (const Delivery delivery : {Delivery::file, Delivery::pipe, Delivery::redirectedFile, Delivery::fifo}) {
        SCOPED_TRACE(deliveryNames[static_cast<int>(delivery)]);
        EXPECT_EQ(runDelivered(fixture, fixture.input, delivery), reference);
    }
}

// When sfxhost, run with these arguments (after the program's name), gives
// its first MiB of output (far more than any header) on a stream written
// in two parts with a pause of 4 s between them, and when the second part
// began; status is its exit status.
struct PausedStream {
    Clock::time_point firstAudio{}, resumed{};
    int status = -1;
};

PausedStream runPaused(const std::string& bytes, const std::vector<std::string>& arguments)
{
    PausedStream run;
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        for (const int end : {input[0], input[1], output[0], output[1]})
            close(end);
        std::vector<char*> argv{const_cast<char*>(SFXHOST)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(SFXHOST, argv.data());
        _exit(122);
    }
    close(input[0]);
    close(output[1]);
    constexpr auto pause = std::chrono::seconds(4);
    std::thread writer([&] {
        const size_t first = bytes.size() * 2 / 3;
        EXPECT_EQ(write(input[1], bytes.data(), first), static_cast<ssize_t>(first));
        std::this_thread::sleep_for(pause);
        run.resumed = Clock::now();
        size_t done = first;
        while (done < bytes.size()) {
            const ssize_t wrote = write(input[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<size_t>(wrote);
        }
        close(input[1]);
    });
    constexpr size_t enough = size_t{1} << 20;
    size_t total = 0;
    char buffer[65536];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
        total += static_cast<size_t>(got);
        if (total >= enough && run.firstAudio == Clock::time_point{}) run.firstAudio = Clock::now();
    }
    close(output[0]);
    writer.join();
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The same stream written in two parts with a pause between them: output
// comes before the last third is written.
TEST_P(LongStream, GivesOutputWhileTheInputIsStillComing)
{
    const StreamCase& test = GetParam();
    if (!test.streams) GTEST_SKIP() << test.name << " is read from a temporary copy: reading begins at its end";
    const Fixture fixture = prepare(test);
    if (fs::file_size(fixture.folder / fixture.input) == 0) GTEST_SKIP() << "needs sox";
    const PausedStream run = runPaused(readBytes(fixture.folder / fixture.input),
                                       {"process", "--quiet", DELAY_MODULE, "-", "-", "--type", "au"});
    ASSERT_EQ(run.status, 0);
    ASSERT_NE(run.firstAudio, Clock::time_point{});
    EXPECT_LT(run.firstAudio, run.resumed) << "the first MiB of output came after the input paused for 4 s after "
                                              "its first two thirds";
}

const StreamCase streamCases[] = {
    {"Wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", true},
    {"Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "wav", true},
    {"WavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", true},
    {"WavExtensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "wav", true},
    {"Rifx", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, "wav", true},
    // Compressed samples in a container read with seeks: from a copy.
    {"WavImaAdpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "wav", false},
    {"Rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "wav", true},
    {"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "w64", true},
    {"Aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff", true},
    {"AifcFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "aifc", true},
    {"AifcLittleEndian", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, "aifc", true},
    {"Caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, "caf", true},
    {"Au", SF_FORMAT_AU | SF_FORMAT_PCM_16, "au", true},
    {"AuULaw", SF_FORMAT_AU | SF_FORMAT_ULAW, "au", true},
    {"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", true},
    {"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", false},
    {"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus", false},
    {"Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", true},
    // A 2 MB chunk before the samples, past the window the library may seek
    // back in.
    {"WavWithJunkBeforeItsData", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", true,
     [](const fs::path& reference) {
         const std::string wav = readBytes(reference);
         const size_t data = wav.find("data");
         const uint32_t junk = 2'000'000;
         std::string chunk = "JUNK";
         for (int i = 0; i < 4; ++i)
             chunk += static_cast<char>((junk >> (8 * i)) & 0xFF);
         std::string bytes = wav.substr(0, data) + chunk + std::string(junk, '\0') + wav.substr(data);
         const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
         for (int i = 0; i < 4; ++i)
             bytes[static_cast<size_t>(4 + i)] = static_cast<char>((riff >> (8 * i)) & 0xFF);
         return bytes;
     }},
    // A ds64 chunk that gives the samples 2^63 bytes (negative as a signed
    // length): read to the end, as the length left open.
    {"Rf64WithALengthPastAnyFile", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "wav", true,
     [](const fs::path& reference) {
         std::string bytes = readBytes(reference);
         const size_t dataSize = bytes.find("ds64") + 16;
         for (int i = 0; i < 8; ++i)
             bytes[dataSize + static_cast<size_t>(i)] = i == 7 ? '\x80' : '\0';
         return bytes;
     }},
    {"FlacBehindAnId3Tag", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", true,
     [](const fs::path& flac) { return id3Tag(2'000'000) + readBytes(flac); }},
    {"Mp3BehindAnId3Tag", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", true,
     [](const fs::path& mp3) { return id3Tag(2'000'000) + readBytes(mp3); }},
    // As sox writes these into a pipe (through libsndfile): the header at
    // the start without a length, again before the samples, and once more
    // after them; and an AIFF with sox's placeholder for a length unknown.
    {"W64FromSox", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "w64", true,
     [](const fs::path& w64) { return outputOf("sox -q '" + w64.string() + "' -t w64 - | cat"); }},
    {"CafFromSox", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "caf", true,
     [](const fs::path& caf) { return outputOf("sox -q '" + caf.string() + "' -t caf - | cat"); }},
    {"WavFromSox", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", true,
     [](const fs::path& wav) {
         return outputOf("sox -q '" + wav.string() +
                         "' -t raw - | sox -q -t raw -r 48000 -e signed -b 16 -c 2 - -t wav - | cat");
     }},
    {"AuFromSox", SF_FORMAT_AU | SF_FORMAT_PCM_16, "au", true,
     [](const fs::path& au) {
         return outputOf("sox -q '" + au.string() +
                         "' -t raw - | sox -q -t raw -r 48000 -e signed -b 16 -c 2 - -t au - | cat");
     }},
    {"AiffFromSox", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff", true,
     [](const fs::path& aiff) {
         return outputOf("sox -q '" + aiff.string() +
                         "' -t raw - | sox -q -t raw -r 48000 -e signed -b 16 -c 2 - -t aiff - | cat");
     }},
};

INSTANTIATE_TEST_SUITE_P(Process, LongStream, testing::ValuesIn(streamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// The most memory that sfxhost took reading a WAV stream of unknown length
// (sizes of all ones) of the given bytes of samples from a pipe, its output
// nowhere; -1 when the run failed.
long peakKilobytesReading(int64_t sampleBytes)
{
    int input[2];
    if (pipe(input) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(input[0]);
        close(input[1]);
        execl(SFXHOST, SFXHOST, "process", "--quiet", DELAY_MODULE, "-", "-n", nullptr);
        _exit(122);
    }
    close(input[0]);
    std::string header = "RIFF\xFF\xFF\xFF\xFFWAVEfmt ";
    const unsigned char format[20] = {16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
    header.append(reinterpret_cast<const char*>(format), sizeof format);
    header += "data\xFF\xFF\xFF\xFF";
    bool written = write(input[1], header.data(), header.size()) == static_cast<ssize_t>(header.size());
    std::vector<int16_t> part(1 << 18);
    for (int64_t done = 0; written && done < sampleBytes; done += static_cast<int64_t>(part.size() * 2)) {
        for (size_t i = 0; i < part.size(); ++i)
            part[i] = static_cast<int16_t>(
                streamSignal(done / 4 + static_cast<int64_t>(i / 2), static_cast<int>(i % 2)) * 32768.0f);
        written = write(input[1], part.data(), part.size() * 2) == static_cast<ssize_t>(part.size() * 2);
    }
    close(input[1]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Memory stays bounded whatever the stream's length: ten times as long a
// stream takes no more than a few MiB more (what a sanitizer's own
// bookkeeping may add), not ten times as much.
TEST(StreamOfAnyLength, IsReadInBoundedMemory)
{
    const long shorter = peakKilobytesReading(int64_t{20} << 20), longer = peakKilobytesReading(int64_t{200} << 20);
    ASSERT_GT(shorter, 0);
    ASSERT_GT(longer, 0);
    EXPECT_LT(longer, shorter + 16 * 1024) << shorter << " KiB for 20 MiB, " << longer << " KiB for 200 MiB";
}

// A chunk inserted before a container's samples (its size, little- or
// big-endian, after its name), the container's size left as it was.
std::string withChunkBefore(const std::string& bytes, const char* samples, const std::string& name,
                            const std::string& body, bool bigEndian)
{
    const auto size = static_cast<uint32_t>(body.size());
    std::string chunk = name;
    for (int i = 0; i < 4; ++i)
        chunk += static_cast<char>(size >> (8 * (bigEndian ? 3 - i : i)) & 0xFF);
    chunk += body;
    if (body.size() % 2) chunk += '\0';
    const size_t at = bytes.find(samples);
    return bytes.substr(0, at) + chunk + bytes.substr(at);
}

// The texts in a stream's header, ahead of its samples, reach the output as
// a file's do.
TEST(StreamTexts, AreCopiedToTheOutput)
{
    ScratchFolder folder;
    writeAudio(folder / "plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, 4800);
    writeAudio(folder / "plain.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, rate, 4800);
    const std::string info = std::string("INFO") + "INAM" + std::string("\x08\0\0\0", 4) + "A title" + '\0';
    writeBytes(folder / "in.wav", withChunkBefore(readBytes(folder / "plain.wav"), "data", "LIST", info, false));
    writeBytes(folder / "in.aiff", withChunkBefore(readBytes(folder / "plain.aiff"), "SSND", "NAME", "A title", true));
    for (const char* input : {"in.wav", "in.aiff"}) {
        SCOPED_TRACE(input);
        ASSERT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
        RunOptions options{folder.path()};
        options.standardInput = folder / "stream";
        std::thread writer([&] { writeBytes(folder / "stream", readBytes(folder / input)); });
        const RunResult result = runSfxhost({"process", "--quiet", DELAY_MODULE, "-", "out.wav"}, options);
        writer.join();
        fs::remove(folder / "stream");
        ASSERT_EQ(result.status, 0) << result.err;
        SF_INFO info{};
        SNDFILE* out = sf_open((folder / "out.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(out, nullptr);
        const char* title = sf_get_string(out, SF_STR_TITLE);
        EXPECT_STREQ(title ? title : "", "A title");
        sf_close(out);
        fs::remove(folder / "out.wav");
    }
}

// An input of no frames, through a pipe: read as nothing, without a word.
TEST(StreamOfNoFrames, IsReadAsNothing)
{
    ScratchFolder folder;
    const std::pair<const char*, int> formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}, {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16}, {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16}, {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    };
    for (const auto& [extension, format] : formats) {
        SCOPED_TRACE(extension);
        const std::string input = std::string("empty.") + extension;
        writeAudio(folder / input, format, 2, rate, 0);
        ASSERT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
        RunOptions options{folder.path()};
        options.standardInput = folder / "stream";
        std::thread writer([&] { writeBytes(folder / "stream", readBytes(folder / input)); });
        const RunResult result = runSfxhost({"process", "--quiet", DELAY_MODULE, "-", "out.wav"}, options);
        writer.join();
        fs::remove(folder / "stream");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readAudio(folder / "out.wav").frames(), 0);
        fs::remove(folder / "out.wav");
    }
}

// A stream whose reading fails part way (here a socket whose reads time
// out) is not taken for one that ended: an error, and no output, for a
// stream read as it comes (WAV, FLAC) and one copied first (Ogg Vorbis).
TEST(StreamThatFailsToBeRead, IsAnErrorNotAShortInput)
{
    ScratchFolder folder;
    signal(SIGPIPE, SIG_IGN);
    const std::pair<const char*, int> formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& [extension, format] : formats) {
        SCOPED_TRACE(extension);
        const std::string input = std::string("in.") + extension;
        writeAudio(folder / input, format, 2, rate, rate * 20, streamSignal);
        const std::string bytes = readBytes(folder / input);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        const timeval timeout{0, 300'000};
        ASSERT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
        const std::string out = (folder / "out.wav").string();
        const pid_t child = fork();
        if (child == 0) {
            dup2(ends[1], STDIN_FILENO);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(ends[0]);
            close(ends[1]);
            execl(SFXHOST, SFXHOST, "process", "--quiet", DELAY_MODULE, "-", out.c_str(), nullptr);
            _exit(122);
        }
        close(ends[1]);
        // Two thirds of the stream, then nothing: the socket stays open.
        const size_t part = bytes.size() * 2 / 3;
        for (size_t done = 0; done < part;) {
            const ssize_t wrote = write(ends[0], bytes.data() + done, part - done);
            if (wrote <= 0) break;
            done += static_cast<size_t>(wrote);
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(ends[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_FALSE(fs::exists(folder / "out.wav"));
        fs::remove(folder / "out.wav");
    }
}

// Speech-like bursts of noise with pauses at -60 dBFS between them: 2 s
// on, 1 s off.
float burstSignal(int64_t frame, int channel)
{
    return streamSignal(frame, channel) * ((frame / rate) % 3 == 2 ? 0.002f : 1.0f);
}

std::string autoLineOf(const std::string& out)
{
    const size_t at = out.find("auto: ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// Auto on standard input: the stream (20 MiB through a pipe, past every
// buffer on the way) is copied to a temporary file, measured there and
// processed from it, and the output is the file's own run, bit for bit.
TEST(AutoOnAStream, IsMeasuredFromACopyAndGivesTheFilesOutput)
{
    ScratchFolder folder;
    writeAudio(folder / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, longFrames, burstSignal);
    const RunResult byName =
        runSfxhost({"process", NOISEGATE_MODULE, "long.wav", "named.wav"}, RunOptions{folder.path()});
    ASSERT_EQ(byName.status, 0) << byName.err;
    ASSERT_NE(autoLineOf(byName.out), "") << byName.out;

    ASSERT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
    RunOptions options{folder.path()};
    options.standardInput = folder / "stream";
    std::thread writer([&] { writeBytes(folder / "stream", readBytes(folder / "long.wav")); });
    const RunResult piped = runSfxhost({"process", NOISEGATE_MODULE, "-", "piped.wav"}, options);
    writer.join();
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(autoLineOf(piped.out), autoLineOf(byName.out));
    EXPECT_NE(piped.out.find("standard input -> piped.wav"), std::string::npos) << piped.out;
    EXPECT_TRUE(readBytes(folder / "piped.wav") == readBytes(folder / "named.wav"));
    // An output that exists is refused before the stream is read.
    {
        SfxhostProcess again({"process", NOISEGATE_MODULE, "-", "piped.wav"}, options);
        const int stream = open((folder / "stream").c_str(), O_WRONLY);
        ASSERT_GE(stream, 0);
        close(stream);
        const RunResult refused = again.wait();
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("piped.wav: exists already (--force replaces it)"), std::string::npos)
            << refused.err;
    }

    // A FIFO named as the input is a stream too.
    std::thread fifoWriter([&] { writeBytes(folder / "stream", readBytes(folder / "long.wav")); });
    const RunResult fromFifo =
        runSfxhost({"process", NOISEGATE_MODULE, "stream", "fifo.wav"}, RunOptions{folder.path()});
    fifoWriter.join();
    ASSERT_EQ(fromFifo.status, 0) << fromFifo.err;
    EXPECT_EQ(autoLineOf(fromFifo.out), autoLineOf(byName.out));
    EXPECT_TRUE(readBytes(folder / "fifo.wav") == readBytes(folder / "named.wav"));
}

// What is left to measure decides: with auto the output begins at the
// input's end; with --no-auto, or with all four settings and the channels
// set, the stream streams as it did.
TEST(AutoOnAStream, StreamsWhereNothingIsLeftToMeasure)
{
    ScratchFolder folder;
    writeAudio(folder / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, longFrames, burstSignal);
    const std::string bytes = readBytes(folder / "long.wav");
    const std::vector<std::string> allSet = {"--set",      "Threshold=-40", "--set", "Rel.Time=20",
                                             "--set",      "Rel.Sens.=50",  "--set", "Attack.Sens.=50",
                                             "--channels", "linked"};
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool streams;
    };
    const Case cases[] = {
        {"auto", {}, false},
        {"--no-auto", {"--no-auto"}, true},
        {"all four and the channels set", allSet, true},
        {"three of four set", {allSet.begin() + 2, allSet.end()}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> arguments{"process", "--quiet"};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        arguments.insert(arguments.end(), {NOISEGATE_MODULE, "-", "-", "--type", "au"});
        const PausedStream run = runPaused(bytes, arguments);
        ASSERT_EQ(run.status, 0);
        ASSERT_NE(run.firstAudio, Clock::time_point{});
        EXPECT_EQ(run.firstAudio < run.resumed, test.streams);
    }
}

// A temporary folder too small for the copy: the run fails before any
// output, saying where and why, and leaves nothing there.
TEST(AutoOnAStream, RefusesCleanlyWhenTheTemporaryFolderIsFull)
{
    ScratchFolder folder;
    fs::create_directory(folder / "small");
    if (mount("tmpfs", (folder / "small").c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    writeAudio(folder / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, longFrames, burstSignal);
    setenv("TMPDIR", (folder / "small").c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    for (const char* output : {"out.wav", "-"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
        RunOptions options{folder.path()};
        options.standardInput = folder / "stream";
        std::thread writer([&] { writeBytes(folder / "stream", readBytes(folder / "long.wav")); });
        const RunResult result = runSfxhost({"process", NOISEGATE_MODULE, "-", output, "--type", "wav"}, options);
        writer.join();
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("standard input: cannot be kept in a temporary file in " +
                                  (folder / "small").string() +
                                  " (auto measures it before processing; --no-auto streams it): No space left"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(folder / "out.wav"));
        EXPECT_EQ(result.out.find("RIFF"), std::string::npos);
        EXPECT_TRUE(ScratchFolder::filesIn(folder / "small").empty());
        fs::remove(folder / "stream");
    }
    unsetenv("TMPDIR");
    umount2((folder / "small").c_str(), MNT_DETACH);
}

// A stream that is read from a temporary copy (Ogg Vorbis, and any stream
// that auto measures) leaves nothing in the temporary folder, whether it
// ends or the run is interrupted while it is being copied.
TEST(CopiedStream, LeavesNothingInTheTemporaryFolder)
{
    ScratchFolder folder;
    fs::create_directory(folder / "temporary");
    writeAudio(folder / "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, rate, rate * 4, streamSignal);
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, rate * 4, burstSignal);
    setenv("TMPDIR", (folder / "temporary").c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    const std::pair<const char*, const char*> copied[] = {{DELAY_MODULE, "in.ogg"}, {NOISEGATE_MODULE, "in.wav"}};
    for (const auto& [module, input] : copied)
        for (const bool interrupted : {false, true}) {
            SCOPED_TRACE(std::string(input) + (interrupted ? " interrupted" : " to its end"));
            const std::string bytes = readBytes(folder / input);
            ASSERT_EQ(mkfifo((folder / "stream").c_str(), 0600), 0);
            RunOptions options{folder.path()};
            options.standardInput = folder / "stream";
            SfxhostProcess run({"process", "--quiet", module, "-", "out.wav"}, options);
            const int stream = open((folder / "stream").c_str(), O_WRONLY);
            ASSERT_GE(stream, 0);
            const size_t half = bytes.size() / 2;
            EXPECT_EQ(write(stream, bytes.data(), half), static_cast<ssize_t>(half));
            if (interrupted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kill(run.pid(), SIGTERM);
            } else {
                EXPECT_EQ(write(stream, bytes.data() + half, bytes.size() - half),
                          static_cast<ssize_t>(bytes.size() - half));
            }
            close(stream);
            const RunResult result = run.wait();
            EXPECT_EQ(result.status, interrupted ? 143 : 0) << result.err;
            // (The test's own capture of the output is made there too.)
            for (const std::string& name : ScratchFolder::filesIn(folder / "temporary"))
                EXPECT_EQ(name.rfind("sfxhost-test.", 0), 0u) << name;
            EXPECT_EQ(fs::exists(folder / "out.wav"), !interrupted);
            fs::remove(folder / "out.wav");
            fs::remove(folder / "stream");
        }
    unsetenv("TMPDIR");
}

} // namespace
