// sfxhost as a user runs it: exit statuses, the one line that names the file
// and the reason, and the promise that a failure leaves no output behind.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <thread>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the text has been flushed and
// the file closed before the function returns. An existing file of that name is replaced.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Reads bytes, not lines, and so serves for audio and PNG files as well as for text. A file that
// cannot be opened gives an empty string rather than an error, so a caller comparing two contents
// must make sure that neither is empty by accident.
std::string readText(const fs::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// By default this is 8000 frames at 8000 Hz, exactly one second. The tests that look for "1.00 s
// 8000 Hz" in the summary depend on both numbers.
void writeTestWav(const fs::path& path, int channels = 1, int64_t frames = 8000)
{
    writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 8000, frames);
}

// The first bytes of a good file, as a copy that stopped early would leave.
void writeTruncated(const fs::path& path, int format)
{
    // The complete file is a sibling of the target and is gone again before the function returns,
    // because callers compare the folder's file list afterwards. The target itself must therefore
    // not be called "whole" with the same extension, or the last step would delete it.
    const fs::path whole = path.parent_path() / ("whole" + path.extension().string());
    writeAudio(whole, format, 1, 8000, 40000);
    const std::string bytes = readText(whole);
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    fs::remove(whole);
}

// A WAV file made byte by byte, for headers no library would write: its
// data chunk announces declaredBytes and holds presentBytes.
void writeWavBytes(const fs::path& path, int channels, uint32_t rate, uint32_t declaredBytes, uint32_t presentBytes)
{
    // Writes the lowest `size` bytes of a value, lowest byte first, as RIFF headers want them:
    // le(8000, 4) is 0x1F40 and gives the bytes 40 1F 00 00.
    auto le = [](uint32_t value, int size) {
        std::string bytes;
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // Two bytes per sample and channel. Zero channels give a block of 0 bytes and a byte rate of
    // 0, which is the header the NoChannels case needs.
    const auto blockAlign = static_cast<uint32_t>(channels * 2);
    // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the fmt chunk and
    // 8 of the data chunk's header make 36, plus the announced data. The fmt chunk is 16 bytes
    // long and has format tag 1, plain PCM. With one channel at 2147483647 Hz the byte rate is
    // 4294967294, which still fits 32 bits.
    std::string file = "RIFF" + le(36 + declaredBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                       le(static_cast<uint32_t>(channels), 2) + le(rate, 4) + le(rate * blockAlign, 4) +
                       le(blockAlign, 2) + le(16, 2) + "data" + le(declaredBytes, 4);
    // Only the bytes really present are appended, whatever the header announced. Each 16-bit
    // sample becomes 0x0101, a small value that is not silence.
    file += std::string(presentBytes, '\x01');
    std::ofstream(path, std::ios::binary) << file;
}

// A float file whose frame 1000 holds the given value in channel 0.
void writeSpoiledWav(const fs::path& path, float spoiled)
{
    // The file must be float, since integer samples have no form for NaN or infinity. All other
    // frames keep the test signal, so that a test can check the neighbours of the spoiled one.
    writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 4000,
               [spoiled](int64_t frame, int channel) { return frame == 1000 ? spoiled : testSignal(frame, channel); });
}

// One way to make "sfxhost process" fail, together with what the user must see. The BadInput test
// runs prepare, then the command, then compares the outcome with the remaining fields.
struct BadCase {
    const char* name;
    // Prepares the folder and answers the arguments after "process".
    std::function<std::vector<std::string>(const ScratchFolder&)> prepare;
    // 1 where an input, module or output fails the work, 2 where the command line asks for
    // something that cannot be done.
    int status;
    // Matched as plain text anywhere in the message. For usage errors it is the option or the
    // parameter as typed, such as "--program 2" or "Volume".
    const char* named;  // the file the message must name
    const char* reason; // words of the reason
    // Byte limit on the files sfxhost may write, passed on in RunOptions. The DiskFull cases set
    // it to make writing fail partway without needing a disk that is really full.
    long fileSizeLimit = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// reports. Without it a struct holding a std::function would be printed as raw bytes.
void PrintTo(const BadCase& test, std::ostream* out) { *out << test.name; }

// Holds no state of its own: the test body makes a fresh ScratchFolder for each case, so cases
// cannot see each other's files and may run in any order.
class BadInput : public testing::TestWithParam<BadCase> {};

// One line naming the file and the reason, the right exit status, and nothing
// left in the folder but what was there: no output, no temporary file, and
// an existing output ("out.wav", present in every case) unchanged.
TEST_P(BadInput, GetsAClearErrorAndLosesNothing)
{
    const BadCase& test = GetParam();
    ScratchFolder folder;
    // Written before prepare runs, so that a case can use out.wav as its output and the file is
    // part of the snapshot taken below.
    writeText(folder / "out.wav", "an earlier result");
    const std::vector<std::string> arguments = test.prepare(folder);
    // Taken after prepare and before the run: the inputs a case creates count as already there,
    // and only what sfxhost itself adds or removes makes a difference.
    const std::vector<std::string> before = folder.files();

    // NoModule returns no arguments at all, so there the command is the bare word "process".
    std::vector<std::string> command{"process"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The scratch folder is where sfxhost runs, which lets the cases use relative names and lets
    // the messages be checked for the names exactly as they were typed.
    const RunResult result = runSfxhost(command, RunOptions{folder.path(), test.fileSizeLimit});

    EXPECT_EQ(result.status, test.status) << result.err;
    // Exactly one newline: a message without its line end fails here too, as does a second report
    // printed by anything else in the process.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(test.named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(test.reason), std::string::npos) << result.err;
    // Equality works in both directions, catching a leftover output or temporary file and also an
    // input that has disappeared. It compares names only, so the content of the earlier output is
    // checked separately.
    EXPECT_EQ(folder.files(), before);
    EXPECT_EQ(readText(folder / "out.wav"), "an earlier result");
}

// Builds the plain "MODULE INPUT OUTPUT" arguments for cases that need no options. The default
// output, new.wav, does not exist beforehand, so if a failed run left it behind the file list
// would change.
std::vector<std::string> processing(const ScratchFolder& folder, const std::string& input,
                                    const std::string& output = "new.wav", const char* module = DELAY_MODULE)
{
    (void)folder;
    return {module, input, output};
}

// Each entry gives name, prepare, status, named and reason, with the size limit last where one is
// needed. The name becomes part of the GoogleTest name, so it must be unique in the table and
// consist of letters and digits.
const BadCase badCases[] = {
    {"MissingInput", [](const ScratchFolder& f) { return processing(f, "missing.wav"); }, 1, "missing.wav",
     "No such file"},
    {"EmptyInput",
     [](const ScratchFolder& f) {
         writeText(f / "empty.wav", "");
         return processing(f, "empty.wav");
     },
     1, "empty.wav", "is empty"},
    {"Garbage",
     [](const ScratchFolder& f) {
         // A fixed formula in place of random bytes, so the file is the same on each run. It
         // begins with 13 and then (7919 + 13) % 251 = 151, which is no audio header, and the
         // largest product, about 39.6 million, fits an int.
         std::string bytes;
         for (int i = 0; i < 5000; ++i)
             bytes += static_cast<char>((i * 7919 + 13) % 251);
         std::ofstream(f / "noise.wav", std::ios::binary) << bytes;
         return processing(f, "noise.wav");
     },
     1, "noise.wav", "not a readable audio file"},
    // Cut within the Vorbis headers, where the reading library keeps a block
    // that no caller can free: one line still, no leak report of the
    // sanitizer builds after it.
    {"OggVorbisCutInItsHeaders",
     [](const ScratchFolder& f) {
         writeAudio(f / "whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 8000);
         std::ofstream(f / "cut.ogg", std::ios::binary) << readText(f / "whole.ogg").substr(0, 150);
         // The whole file must go before prepare returns, or it would be counted among the files
         // that belong in the folder.
         fs::remove(f / "whole.ogg");
         return processing(f, "cut.ogg");
     },
     1, "cut.ogg", "not a readable audio file"},
    {"NoChannels",
     [](const ScratchFolder& f) {
         // The data chunk is complete here, so the channel count of 0 is the only thing wrong with
         // the file.
         writeWavBytes(f / "none.wav", 0, 8000, 100, 100);
         return processing(f, "none.wav");
     },
     1, "none.wav", "not a readable audio file"},
    {"NotAudio",
     [](const ScratchFolder& f) {
         writeText(f / "notes.wav", "these are words, not samples\n");
         return processing(f, "notes.wav");
     },
     1, "notes.wav", "not a readable audio file"},
    {"ThreeChannelsLinked",
     [](const ScratchFolder& f) {
         writeTestWav(f / "surround.wav", 3);
         // Three channels cannot form one linked group for an effect with two inputs. The message
         // has to give both numbers and the grouping that would work.
         return std::vector<std::string>{DELAY_MODULE, "surround.wav", "new.wav", "--channels", "linked"};
     },
     1, "surround.wav", "has 3 channels, and the effect takes 2 linked; --channels pairs"},
    {"UnknownGrouping",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--channels", "pair"};
     },
     2, "--channels pair", "did you mean pairs?"},
    {"ModuleThatDoesNotLoad",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The module is looked for by a relative name in the scratch folder, and the message must
         // repeat that name.
         writeText(f / "fake.so", "not a library");
         return processing(f, "in.wav", "new.wav", "fake.so");
     },
     1, "fake.so", "cannot load module"},
    {"ModuleWithoutEntry",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return processing(f, "in.wav", "new.wav", NO_ENTRY_MODULE);
     },
     1, NO_ENTRY_MODULE, "does not export SFXPluginMain"},
    {"ModuleAnsweringNull",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return processing(f, "in.wav", "new.wav", NULL_ENTRY_MODULE);
     },
     1, NULL_ENTRY_MODULE, "answered null"},
    {"ModuleWithWrongMagic",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The message must quote the four characters the module gave in place of the "SfxP" that
         // the Info tests see from a good one.
         return processing(f, "in.wav", "new.wav", WRONG_MAGIC_MODULE);
     },
     1, WRONG_MAGIC_MODULE, "\"Nope\""},
    {"OutputInMissingFolder",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The reason must name the folder that is missing, not just the output file inside it.
         return processing(f, "in.wav", "nowhere/new.wav");
     },
     1, "nowhere/new.wav", "cannot write in nowhere"},
    {"OutputInAFolderNobodyMayWriteIn",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // /proc is made by the kernel and takes no new files even from root, so this case also
         // holds where the tests run as root and ordinary permissions would stop nothing.
         return processing(f, "in.wav", "/proc/new.wav");
     },
     1, "/proc/new.wav", "cannot write in /proc"},
    {"OutputIsAFolder",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         fs::create_directory(f / "folder.wav");
         return processing(f, "in.wav", "folder.wav");
     },
     1, "folder.wav", "is a folder"},
    {"DiskFullWav",
     [](const ScratchFolder& f) {
         // 80000 frames of two 16-bit channels are 320000 bytes, well over the limit of 100000, so
         // writing stops partway. With --force the target is the existing out.wav, which shows
         // that a replacement that fails does not touch the earlier result.
         writeTestWav(f / "in.wav", 2, 80000);
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "out.wav", "--force"};
     },
     1, "out.wav", "cannot write", 100000},
    {"DiskFullFlac",
     [](const ScratchFolder& f) {
         // FLAC compresses the same audio, so the limit has to lie below the compressed size for
         // the write to fail. "File too large" is the system's text for hitting a file size limit.
         writeTestWav(f / "in.wav", 2, 80000);
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.flac"};
     },
     1, "new.flac", "File too large", 60000},
    {"DiskFullRightAfterTheHeader",
     [](const ScratchFolder& f) {
         // 100 bytes leave room for a plain 44-byte WAV header but not for the 32000 bytes of
         // samples, so the failure comes with the first audio written.
         writeTestWav(f / "in.wav", 2, 8000);
         return processing(f, "in.wav");
     },
     1, "new.wav", "File too large", 100},
    {"NaNWithStrict",
     [](const ScratchFolder& f) {
         // The message must name the input, where the bad sample lies, although the 16-bit output
         // is what has no form for it. Frame and channel are counted from 0.
         writeSpoiledWav(f / "in.wav", std::nanf(""));
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--sample-type", "pcm16", "--strict"};
     },
     1, "in.wav", "NaN at frame 1000, channel 0"},
    {"InfinityWithStrict",
     [](const ScratchFolder& f) {
         // Negative on purpose: the sign has to survive into the message as "-Inf".
         writeSpoiledWav(f / "in.wav", -std::numeric_limits<float>::infinity());
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.flac", "--strict"};
     },
     1, "in.wav", "-Inf at frame 1000, channel 0"},
    {"OutputIsTheInput",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // "./in.wav" and "in.wav" differ as text, so comparing the two arguments would miss that
         // they are one file. --force is given so that the refusal cannot come from the check for
         // an existing output.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "./in.wav", "--force"};
     },
     1, "./in.wav", "is the input file"},
    {"OutputIsALinkToTheInput",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // A hard link has a path of its own that resolves to nothing else, so only the identity
         // of the file on disk shows that both names are the input.
         fs::create_hard_link(f / "in.wav", f / "linked.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "linked.wav", "--force"};
     },
     1, "linked.wav", "is the input file"},
    {"OutputIsASymbolicLinkToTheInput",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The target is relative and is resolved from the link's own folder, so the link works
         // wherever the scratch folder happens to be.
         fs::create_symlink("in.wav", f / "pointer.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "pointer.wav", "--force"};
     },
     1, "pointer.wav", "is the input file"},
    {"ExistingOutputWithoutForce",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The output is the out.wav that the test body wrote before calling prepare.
         return processing(f, "in.wav", "out.wav");
     },
     1, "out.wav", "exists already"},
    {"UnknownOutputFormat",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return processing(f, "in.wav", "new.xyz");
     },
     2, "new.xyz", "unknown output format"},
    {"UnknownParameter",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The message lists the module's parameters with index, name and range, so this text has
         // to follow any change to the parameters of DELAY_MODULE.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--set", "Volume=3"};
     },
     2, "Volume", "0 Gain (-200 to 200 %), 1 Level (-144 to -12 dB)"},
    {"UnreachableValue",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--set", "Level=-150"};
     },
     2, "Level", "-144 to -12 dB"},
    {"AutoOnAParameterNotInDecibels",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // "auto" chooses a level in decibels, and Gain is in percent.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--set", "Gain=auto"};
     },
     2, "Gain", "not one"},
    {"ProgramOutOfRange",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The module has two programs, numbered 0 and 1, so 2 is the first number past the end.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--program", "2"};
     },
     2, "--program 2", "programs 0 to 1"},
    {"ProgramOfManyDigits",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // 300 digits overflow any built-in integer type, so the value cannot be converted before
         // it is judged. The message names the option without repeating the digits, and still
         // gives the valid range.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--program", std::string(300, '9')};
     },
     2, "--program out of range", "programs 0 to 1"},
    {"UnitOfAnotherParameter",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The number alone would be within Level's range; only the unit makes it wrong.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--set", "Level=-40%"};
     },
     2, "Level=-40%", "Level is in dB, not \"%\""},
    {"MisspeltOption",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--keep-latancy"};
     },
     2, "--keep-latancy", "did you mean --keep-latency?"},
    {"MisspeltParameter",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--set", "Levl=-40"};
     },
     2, "Levl", "did you mean Level?"},
    {"NoModule", [](const ScratchFolder&) { return std::vector<std::string>{}; }, 2, "MODULE", "required"},
    {"PlotIsTheOutput",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // Neither file exists yet, so the clash between "./new.wav" and "new.wav" has to be found
         // from the paths, not from files on disk. Both spellings must appear in the message.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.wav", "--plot", "./new.wav"};
     },
     2, "--plot ./new.wav is OUTPUT new.wav", "a place of its own"},
    {"PlotIsTheExistingOutput",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The same clash with a file that does exist. --force permits replacing the output, but
         // not giving the picture and the audio one place.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "out.wav", "--plot", "out.wav", "--force"};
     },
     2, "--plot out.wav is OUTPUT out.wav", "a place of its own"},
    {"RateThatNeedsTooMuchMemory",
     [](const ScratchFolder& f) {
         // The file holds only 4000 frames, so the need of about 3 GiB comes from the sample rate,
         // here the largest signed 32-bit number, and not from the length. The refusal must come
         // before any such amount is allocated.
         writeWavBytes(f / "fast.wav", 1, 2147483647, 8000, 8000);
         return std::vector<std::string>{NOISEGATE_MODULE, "fast.wav", "new.wav", "--max-memory", "512"};
     },
     1, "fast.wav", "at 2147483647 Hz the effect and sfxhost need about 3073 MiB, more than the budget of 512 MiB"},
    // A need a little above the budget is not named as the budget itself.
    {"NeedJustAboveTheBudget",
     [](const ScratchFolder& f) {
         writeWavBytes(f / "in.wav", 1, 48000, 8000, 8000);
         return std::vector<std::string>{NOISEGATE_MODULE, "in.wav", "new.wav", "--no-auto", "--max-memory", "1"};
     },
     1, "in.wav", "at 48000 Hz the effect and sfxhost need about 2 MiB, more than the budget of 1 MiB"},
    {"StandardOutputWithoutType",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // Standard output has no extension to read a format from, so --type is the only source
         // for it.
         return processing(f, "in.wav", "-");
     },
     2, "OUTPUT - (standard output)", "needs --type EXT"},
    {"StandardOutputOfAFormatThatSeeks",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         // The sizes in an AIFF header are known only after the audio, and a stream offers no way
         // back to fill them in. The Streams tests cover the formats that can be streamed.
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "-", "--type", "aiff"};
     },
     2, "standard output", "a stream cannot take"},
    {"TypeWithoutAudio",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "-n", "--type", "flac"};
     },
     2, "--type", "-n writes no audio"},
    {"OpusAtARateItDoesNotTake",
     [](const ScratchFolder& f) {
         // 44100 Hz is a common rate that Opus does not take. The status is 2, not 1: the file is
         // good, but the requested output cannot be made from it.
         writeAudio(f / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 4410);
         return processing(f, "in.wav", "new.opus");
     },
     2, "new.opus", "Opus takes only 8000, 12000, 16000, 24000 and 48000 Hz, not the input's 44100"},
    {"QualityForALosslessOutput",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return std::vector<std::string>{DELAY_MODULE, "in.wav", "new.flac", "--quality", "5"};
     },
     2, "--quality", "for lossy outputs"},
    // An empty argument (a script's unset variable) is no left-out INPUT or
    // OUTPUT: neither the example nor the default place is written.
    {"EmptyInputArgument",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return processing(f, "");
     },
     2, "INPUT is empty", "name a file"},
    {"EmptyOutputArgument",
     [](const ScratchFolder& f) {
         writeTestWav(f / "in.wav");
         return processing(f, "in.wav", "");
     },
     2, "OUTPUT is empty", "name a file"},
    {"Device", [](const ScratchFolder& f) { return processing(f, "/dev/urandom"); }, 1, "/dev/urandom",
     "is a device, not an audio file"},
    {"SystemFileWithoutSize", [](const ScratchFolder& f) { return processing(f, "/proc/self/status"); }, 1,
     "/proc/self/status", "not an audio file"},
};

// The last argument turns the table's names into test names, giving for example
// Process/BadInput.GetsAClearErrorAndLosesNothing/EmptyInput, which can be used to run a single
// case.
INSTANTIATE_TEST_SUITE_P(Process, BadInput, testing::ValuesIn(badCases),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// A FLAC file of the test signal with one byte of its audio changed: at
// `offset` from the end of its header, or in the checksum of its header.
void writeDamagedFlac(const fs::path& path, bool inTheChecksum)
{
    writeAudio(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 40000);
    std::string bytes = readText(path);
    // A FLAC file starts with 4 bytes of marker, a 4-byte block header and the 34-byte STREAMINFO,
    // whose last 16 bytes, 26 to 41 of the file, are the MD5 of the audio; byte 30 lies among
    // them. The middle of the file lies in the compressed audio, where one flipped bit makes a
    // frame fail its own check.
    bytes[inTheChecksum ? 30 : bytes.size() / 2] ^= 0x01;
    std::ofstream(path, std::ios::binary) << bytes;
}

// A damaged input of which some or all can still be read. Unlike a BadCase, its plain run must
// succeed, and only the --strict run must fail.
struct DamageCase {
    const char* name;
    // Prepares the damaged input and answers its name.
    std::function<std::string(const ScratchFolder&)> prepare;
    const char* damage; // words of the warning
    // Frames filled with silence in place of undecodable ones count here, because they keep the
    // later audio at its proper time.
    int64_t frames;     // the output's length: what could be read
};

void PrintTo(const DamageCase& test, std::ostream* out) { *out << test.name; }

class DamagedInput : public testing::TestWithParam<DamageCase> {};

// What can be read is processed, with a warning that names the file and the
// damage; --strict makes the damage an error that leaves no output.
TEST_P(DamagedInput, GivesWhatCanBeReadWithAWarningOrWithStrictNothing)
{
    const DamageCase& test = GetParam();
    ScratchFolder folder;
    const std::string input = test.prepare(folder);
    // The folder's expected content after both runs. It is sorted to match the order of
    // folder.files(), and the sort is needed since "cut.wav" comes before "out.wav" and
    // "spoiled.flac" after it.
    std::vector<std::string> complete{input, "out.wav"};
    std::sort(complete.begin(), complete.end());

    const RunResult warned = runSfxhost({"process", DELAY_MODULE, input, "out.wav"}, RunOptions{folder.path()});
    EXPECT_EQ(warned.status, 0) << warned.err;
    // Compared against the start of stderr, so nothing may be printed before the warning; the
    // words about the damage may stand anywhere after it.
    const std::string warning = "sfxhost: warning: " + input + ": damaged: ";
    EXPECT_EQ(warned.err.substr(0, warning.size()), warning) << warned.err;
    EXPECT_NE(warned.err.find(test.damage), std::string::npos) << warned.err;
    EXPECT_EQ(std::count(warned.err.begin(), warned.err.end(), '\n'), 1) << warned.err;
    EXPECT_EQ(folder.files(), complete);
    EXPECT_EQ(readAudio(folder / "out.wav").frames(), test.frames);

    // A second output name, so that the result of the first run neither blocks this one nor hides
    // what it leaves. The list must still equal `complete`: strict.wav is missing and out.wav is
    // still there.
    const RunResult strict =
        runSfxhost({"process", "--strict", DELAY_MODULE, input, "strict.wav"}, RunOptions{folder.path()});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find(test.damage), std::string::npos) << strict.err;
    // The newline is part of the expected text, so the hint about --strict has to end its line.
    EXPECT_NE(strict.err.find("(--strict refuses damaged input)\n"), std::string::npos) << strict.err;
    EXPECT_EQ(folder.files(), complete);
}

const DamageCase damageCases[] = {
    {"HeaderOnly",
     [](const ScratchFolder& f) {
         // 40000 announced bytes at 2 channels of 2 bytes are the 10000 promised frames, and none
         // are present. The result is still a valid output, with 0 frames.
         writeWavBytes(f / "header.wav", 2, 8000, 40000, 0);
         return "header.wav";
     },
     "0 of the 10000 frames its header promises (the file ends early)", 0},
    {"TruncatedWav",
     [](const ScratchFolder& f) {
         // The whole file is 44 + 40000 * 2 = 80044 bytes and a third of that is 26681. Without
         // the header 26637 bytes remain, which hold 13318 complete 16-bit samples; the odd last
         // byte is dropped.
         writeTruncated(f / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
         return "cut.wav";
     },
     "13318 of the 40000 frames its header promises (the file ends early)", 13318},
    {"TruncatedFlac",
     [](const ScratchFolder& f) {
         // FLAC can be read only in whole blocks: 12288 is three blocks of 4096 frames, and the
         // block that was cut gives nothing. The number follows from the encoder's block size.
         writeTruncated(f / "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
         return "cut.flac";
     },
     "12288 of the 40000 frames its header promises (reading stopped: flac decoder lost sync)", 12288},
    {"UndecodableFlacFrame",
     [](const ScratchFolder& f) {
         // One block of 4096 frames is lost and replaced by silence, so the output keeps all 40000
         // frames.
         writeDamagedFlac(f / "spoiled.flac", false);
         return "spoiled.flac";
     },
     "could not be decoded and are silence (4096 frames)", 40000},
    {"FlacChecksumMismatch",
     [](const ScratchFolder& f) {
         // The samples themselves decode without trouble. The mismatch shows only once the last of
         // them has been read, because the checksum covers the whole audio.
         writeDamagedFlac(f / "checksum.flac", true);
         return "checksum.flac";
     },
     "its audio does not match the MD5 checksum in its header", 40000},
};

INSTANTIATE_TEST_SUITE_P(Process, DamagedInput, testing::ValuesIn(damageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// An input whose header leaves its length open or gives it wrongly. Each one is combined with the
// three deliveries below.
struct LengthCase {
    const char* name;
    // Prepares the input, 8000 frames of the test signal, and answers its
    // name. "whole.wav" holds the same samples where the input's own header
    // does not let them be read back.
    std::function<std::string(const ScratchFolder&)> prepare;
};

void PrintTo(const LengthCase& test, std::ostream* out) { *out << test.name; }

// How the input reaches sfxhost.
enum class Delivery { file, standardInput, fifo };

using LengthAndDelivery = std::tuple<LengthCase, Delivery>;

std::string testName(const LengthAndDelivery& test)
{
    // Indexed by the enumerator's number, so the order must match that of Delivery. A test is then
    // called, for example, WavWithStreamedSizesFromFifo.
    const char* const deliveries[] = {"File", "StandardInput", "Fifo"};
    return std::string(std::get<0>(test).name) + "From" + deliveries[static_cast<int>(std::get<1>(test))];
}

class InputOfUnknownLength : public testing::TestWithParam<LengthAndDelivery> {};

// The test WAV with its two sizes, RIFF's and the data chunk's, replaced.
std::string withSizes(const ScratchFolder& f, const std::string& name, const std::string& size)
{
    // whole.wav stays in the folder as the reference, because the changed copy may not be readable
    // through its own header.
    writeTestWav(f / "whole.wav", 2, 8000);
    std::string bytes = readText(f / "whole.wav");
    // The RIFF size is the 4 bytes after "RIFF", the data size the 4 bytes after "data". `size`
    // must be 4 characters long, or everything behind it would shift. The first "data" found is
    // the chunk's name, since the header stands before the samples.
    bytes.replace(4, 4, size);
    bytes.replace(bytes.find("data") + 4, 4, size);
    std::ofstream(f / name, std::ios::binary) << bytes;
    return name;
}

// A file whose header does not give its length is read to its end, from a
// file, standard input or a FIFO: the whole of it processed (the delay
// module inverts), the latency's tail flushed, no warning.
TEST_P(InputOfUnknownLength, IsReadToItsEnd)
{
    const auto& [test, delivery] = GetParam();
    ScratchFolder folder;
    const std::string input = test.prepare(folder);
    RunOptions options{folder.path()};
    std::string argument = input;
    std::thread writer;
    if (delivery == Delivery::standardInput) {
        // The same file now arrives as standard input, and "-" takes the place of its name on the
        // command line.
        options.standardInput = folder / input;
        argument = "-";
    } else if (delivery == Delivery::fifo) {
        argument = "fifo";
        ASSERT_EQ(mkfifo((folder / argument).c_str(), 0600), 0);
        // Opening a FIFO for writing waits until someone opens it for reading. On this thread the
        // write would block before sfxhost could be started, and the test would hang.
        writer = std::thread([&] { std::ofstream(folder / "fifo", std::ios::binary) << readText(folder / input); });
    }
    const RunResult result = runSfxhost({"process", DELAY_MODULE, argument, "out.wav"}, options);
    // Must come before the assertions below: an ASSERT returns from the function, and destroying a
    // thread that has not been joined ends the whole test program.
    if (writer.joinable()) writer.join();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(": 1.00 s 8000 Hz"), std::string::npos) << result.out;
    // Begun as RF64 for a size not known in advance, and plain WAV at the end.
    EXPECT_EQ(readText(folder / "out.wav").substr(0, 4), "RIFF");
    // The WAV cases compare with the intact whole.wav; the FLAC case made no such file and is
    // compared with its own input.
    const std::string reference = fs::exists(folder / "whole.wav") ? "whole.wav" : input;
    const AudioData in = readAudio(folder / reference), out = readAudio(folder / "out.wav");
    ASSERT_EQ(in.frames(), 8000);
    ASSERT_EQ(out.frames(), 8000);
    // Each sample is compared exactly, which also checks the alignment. The delay module's latency
    // is 80 samples at 8000 Hz, so an output that was not compensated would be 80 frames late, and
    // one without its flushed tail would end 80 frames early.
    for (int64_t f = 0; f < out.frames(); ++f)
        for (int c = 0; c < out.channels; ++c)
            ASSERT_EQ(out.at(f, c), -in.at(f, c)) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Process, InputOfUnknownLength,
    testing::Combine(testing::Values(LengthCase{"FlacEncodedToAPipe",
                                                [](const ScratchFolder& f) {
                                                    // This input stays readable, so it serves as its own
                                                    // reference.
                                                    writeUnknownLengthFlac(f / "piped.flac", 2, 8000, 8000);
                                                    return "piped.flac";
                                                }},
                                     // As a program streaming a WAV leaves it: all ones for
                                     // both sizes, or both left at 0.
                                     LengthCase{"WavWithStreamedSizes",
                                                [](const ScratchFolder& f) {
                                                    return withSizes(f, "streamed.wav", std::string(4, '\xFF'));
                                                }},
                                     LengthCase{"WavWithSizesLeftAtZero",
                                                [](const ScratchFolder& f) {
                                                    // The constructor with a count is needed here: a
                                                    // literal made of zero characters would end at the
                                                    // first one and give an empty string.
                                                    return withSizes(f, "unsized.wav", std::string(4, '\0'));
                                                }}),
                     testing::Values(Delivery::file, Delivery::standardInput, Delivery::fifo)),
    [](const testing::TestParamInfo<LengthAndDelivery>& info) { return testName(info.param); });

// A conversion from one container and sample type to another. It states which sample type must
// come out and whether the summary has to mention the choice.
struct FormatPairCase {
    const char* name;
    const char* input;
    int inputFormat;
    const char* output;
    std::vector<std::string> options;
    int outputType;   // the output's sample type
    const char* note; // the summary's note on it; "" for none
    // Also the number of frames, making one second of audio. Cases that write Opus use 48000, as
    // Opus refuses 44100.
    int rate = 44100;
};

void PrintTo(const FormatPairCase& test, std::ostream* out) { *out << test.name; }

class FormatPair : public testing::TestWithParam<FormatPairCase> {};

// Where the input's sample type has no form in the output's container, the
// container's natural one is chosen (16 bits from a lossy source), and the
// summary says so where it may hold less than the input; a lossy container's
// own coding is chosen whatever the input's, and the summary names it;
// --sample-type still decides.
TEST_P(FormatPair, ChoosesASampleTypeTheOutputHoldsAndSaysSo)
{
    const FormatPairCase& test = GetParam();
    ScratchFolder folder;
    writeAudio(folder / test.input, test.inputFormat, 2, test.rate, test.rate);
    std::vector<std::string> command{"process", DELAY_MODULE, test.input, test.output};
    command.insert(command.end(), test.options.begin(), test.options.end());
    const RunResult result = runSfxhost(command, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The mask leaves only the sample type of the format and drops the container and byte order,
    // which this test does not judge.
    EXPECT_EQ(readAudio(folder / test.output).format & SF_FORMAT_SUBMASK, test.outputType);
    const bool noted = result.out.find("sample type ") != std::string::npos;
    // Checks both directions: an expected note must be there, and without one the words "sample
    // type " must not appear at all. The search below finds an empty note in any text, so for
    // those cases this line does the work.
    EXPECT_EQ(noted, *test.note != '\0') << result.out;
    EXPECT_NE(result.out.find(test.note), std::string::npos) << result.out;
    // A lossy output's summary names its coding.
    const char* coding = test.outputType == SF_FORMAT_VORBIS           ? " (Vorbis): "
                         : test.outputType == SF_FORMAT_OPUS           ? " (Opus): "
                         : test.outputType == SF_FORMAT_MPEG_LAYER_III ? " (MP3): "
                                                                       : nullptr;
    if (coding) {
        // The coding stands directly after the output's name, as in "out.mp3 (MP3): ".
        EXPECT_NE(result.out.find(test.output + std::string(coding)), std::string::npos) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Process, FormatPair,
    testing::Values(
        FormatPairCase{
            "Mp3ToWav", "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out.wav", {}, SF_FORMAT_PCM_16, ""},
        FormatPairCase{
            "VorbisToFlac", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.flac", {}, SF_FORMAT_PCM_16, ""},
        FormatPairCase{
            "VorbisToAiff", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.aiff", {}, SF_FORMAT_PCM_16, ""},
        FormatPairCase{"FloatToFlac",
                       "in.wav",
                       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       "out.flac",
                       {},
                       SF_FORMAT_PCM_24,
                       "sample type 24-bit: the input's float has no form in this format"},
        FormatPairCase{"Mp3ToFloatWavAsAsked",
                       "in.mp3",
                       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                       "out.wav",
                       {"--sample-type", "float"},
                       SF_FORMAT_FLOAT,
                       ""},
        FormatPairCase{
            "VorbisStaysVorbis", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.ogg", {}, SF_FORMAT_VORBIS, ""},
        // The extension names the coding, whatever the input's.
        FormatPairCase{
            "OpusToOggIsVorbis", "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "out.ogg", {}, SF_FORMAT_VORBIS, "", 48000},
        FormatPairCase{
            "VorbisToOpus", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.opus", {}, SF_FORMAT_OPUS, "", 48000},
        // --type names a file's format in place of its name's extension.
        FormatPairCase{"TypeNamesTheFormatOfAFile",
                       "in.wav",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                       "out",
                       {"--type", "flac"},
                       SF_FORMAT_PCM_24,
                       ""},
        FormatPairCase{
            "FlacToMp3", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.mp3", {}, SF_FORMAT_MPEG_LAYER_III, ""},
        FormatPairCase{"OpusAsAskedInOgg",
                       "in.flac",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       "out.ogg",
                       {"--sample-type", "opus"},
                       SF_FORMAT_OPUS,
                       "",
                       48000},
        // 8 bits are unsigned in a WAV, W64 or RF64 and signed elsewhere.
        FormatPairCase{"Pcm8AsAskedInWav",
                       "in.wav",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "out.wav",
                       {"--sample-type", "pcm8"},
                       SF_FORMAT_PCM_U8,
                       ""},
        FormatPairCase{"Pcm8AsAskedInW64",
                       "in.wav",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "out.w64",
                       {"--sample-type", "8"},
                       SF_FORMAT_PCM_U8,
                       ""},
        FormatPairCase{"Pcm8AsAskedInAiff",
                       "in.wav",
                       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       "out.aiff",
                       {"--sample-type", "pcm8"},
                       SF_FORMAT_PCM_S8,
                       ""},
        FormatPairCase{
            "Pcm24StaysInWav", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "out.wav", {}, SF_FORMAT_PCM_24, ""}),
    [](const testing::TestParamInfo<FormatPairCase>& info) { return info.param.name; });

// One way of putting a stream at either end of "process". The arguments decide what sfxhost does;
// the other fields tell the test where to feed the input and where to find the audio.
struct StreamCase {
    const char* name;
    std::vector<std::string> arguments; // after the module; "in.wav" is the input, as a file or piped in
    bool pipedIn;                       // in.wav is standard input
    const char* output;                 // the file holding the audio; "stdout" for standard output
};

void PrintTo(const StreamCase& test, std::ostream* out) { *out << test.name; }

class Streams : public testing::TestWithParam<StreamCase> {};

// "-" reads standard input (no length needed in advance) and writes standard
// output in the format --type names; then standard output holds the audio
// and nothing else, every message going to standard error. The audio is the
// whole input, processed (the delay module inverts), its latency's tail
// flushed.
TEST_P(Streams, CarryTheWholeProcessedAudio)
{
    const StreamCase& test = GetParam();
    ScratchFolder folder;
    // An odd number of frames, so with any even block size the last block is only partly filled,
    // and its end must not be lost or padded.
    writeTestWav(folder / "in.wav", 2, 12345);
    std::vector<std::string> command{"process", DELAY_MODULE};
    command.insert(command.end(), test.arguments.begin(), test.arguments.end());
    RunOptions options{folder.path()};
    if (test.pipedIn) options.standardInput = folder / "in.wav";
    const RunResult result = runSfxhost(command, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const bool toStdout = std::string(test.output) == "stdout";
    // Audio from standard output is saved to a file first, so that one comparison serves all the
    // cases. Stray text ahead of it would spoil the header, and reading the file would show that.
    const fs::path audio = folder / (toStdout ? "captured" : test.output);
    if (toStdout) std::ofstream(audio, std::ios::binary) << result.out;
    // The summary changes sides: it goes to standard error when standard output carries audio, and
    // to standard output otherwise.
    EXPECT_NE((toStdout ? result.err : result.out).find("-> "), std::string::npos) << "the summary";
    const AudioData in = readAudio(folder / "in.wav"), out = readAudio(audio);
    ASSERT_EQ(out.frames(), in.frames());
    for (int64_t f = 0; f < out.frames(); ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(out.at(f, c), -in.at(f, c)) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Process, Streams,
    testing::Values(StreamCase{"FromStandardInput", {"-", "out.flac"}, true, "out.flac"},
                    StreamCase{"WavToStandardOutput", {"in.wav", "-", "--type", "wav"}, false, "stdout"},
                    StreamCase{"FlacToStandardOutput", {"in.wav", "-", "--type", "flac"}, false, "stdout"},
                    StreamCase{"AuToStandardOutput", {"in.wav", "-", "--type", "au"}, false, "stdout"},
                    StreamCase{"ThroughAPipe", {"-", "-", "--type", "wav"}, true, "stdout"}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

class LossyQuality : public testing::TestWithParam<const char*> {};

// --quality trades size for sound in every lossy coding: 0 makes a smaller
// file than 10, and a bitrate mode is taken.
TEST_P(LossyQuality, ZeroMakesASmallerFileThanTen)
{
    ScratchFolder folder;
    // 48000 Hz because the same input is also encoded as Opus, which takes only a few rates.
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 96000);
    const std::string extension = GetParam();
    // Makes q0 and q10 with otherwise equal options, so that a difference in size can come only
    // from the quality.
    for (const char* quality : {"0", "10"}) {
        const RunResult result =
            runSfxhost({"process", DELAY_MODULE, "in.wav", std::string("q") + quality + "." + extension, "--quality",
                        quality, "--bitrate-mode", "variable"},
                       RunOptions{folder.path()});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    EXPECT_LT(fs::file_size(folder / ("q0." + extension)), fs::file_size(folder / ("q10." + extension)));
    EXPECT_EQ(readAudio(folder / ("q0." + extension)).sampleRate, 48000);
}

INSTANTIATE_TEST_SUITE_P(Process, LossyQuality, testing::Values("ogg", "mp3", "opus"));

struct TextsCase {
    const char* extension;
    // For AIFF the date is left out, and so nothing is asserted about it.
    std::vector<int> held; // the kinds of text its container holds
};

void PrintTo(const TextsCase& test, std::ostream* out) { *out << test.extension; }

class Texts : public testing::TestWithParam<TextsCase> {};

// Title, artist, comment and date go from the input into every output that
// can hold them.
TEST_P(Texts, AreCopiedToTheOutput)
{
    const TextsCase& test = GetParam();
    ScratchFolder folder;
    const std::vector<std::pair<int, std::string>> texts = {
        {SF_STR_TITLE, "A title"}, {SF_STR_ARTIST, "Somebody"}, {SF_STR_COMMENT, "some words"}, {SF_STR_DATE, "2024"}};
    {
        // Uses libsndfile directly, because the texts have to be set on the open file between
        // opening it and writing its samples.
        SF_INFO info{};
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        info.channels = 1;
        info.samplerate = 48000;
        SNDFILE* file = sf_open((folder / "in.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // Set before any audio, since a FLAC file keeps its texts in front of the samples.
        for (const auto& [kind, text] : texts)
            sf_set_string(file, kind, text.c_str());
        std::vector<float> samples(4800, 0.25f);
        sf_writef_float(file, samples.data(), 4800);
        // Closing completes the file, which must have happened before sfxhost reads it.
        sf_close(file);
    }
    const std::string output = std::string("out.") + test.extension;
    const RunResult result = runSfxhost({"process", DELAY_MODULE, "in.flac", output}, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    SF_INFO info{};
    SNDFILE* file = sf_open((folder / output).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    for (const auto& [kind, text] : texts) {
        if (std::find(test.held.begin(), test.held.end(), kind) == test.held.end()) continue;
        const char* copied = sf_get_string(file, kind);
        // sf_get_string answers null where a text is missing. The substitute keeps std::string
        // from being built from a null pointer and makes the failure readable.
        EXPECT_EQ(copied ? std::string(copied) : "(none)", text) << "kind " << kind;
    }
    sf_close(file);
}

INSTANTIATE_TEST_SUITE_P(Process, Texts,
                         testing::Values(TextsCase{"flac", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE}},
                                         TextsCase{"wav", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE}},
                                         TextsCase{"ogg", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE}},
                                         TextsCase{"opus", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE}},
                                         TextsCase{"aiff", {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT}}),
                         [](const testing::TestParamInfo<TextsCase>& info) {
                             return std::string(info.param.extension);
                         });

// "-n": the summary and the picture, no audio.
TEST(Process, WithNoAudioOutputGivesTheSummaryAndThePicture)
{
    ScratchFolder folder;
    writeTestWav(folder / "in.wav");
    const RunResult result =
        runSfxhost({"process", DELAY_MODULE, "in.wav", "-n", "--plot", "gain.png"}, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("in.wav -> no audio output: 1.00 s 8000 Hz"), std::string::npos) << result.out;
    // The list is complete, so the picture is there and neither an audio file nor a temporary one
    // was written.
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"gain.png", "in.wav"}));
}

struct OddCase {
    const char* name;
    int channels;
    int sampleRate;
    int64_t frames;
};

void PrintTo(const OddCase& test, std::ostream* out) { *out << test.name; }

// Covers shapes that a WAV header can express but that rarely occur. They must be neither refused
// nor altered.
class OddButValidInput : public testing::TestWithParam<OddCase> {};

// Files at the edges of what the format holds are processed like any other:
// the output has the input's length and rate, an empty file gives an empty one.
TEST_P(OddButValidInput, IsProcessedToAnOutputOfTheSameShape)
{
    const OddCase& test = GetParam();
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, test.channels, test.sampleRate, test.frames);
    const RunResult result = runSfxhost({"process", DELAY_MODULE, "in.wav", "out.wav"}, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    const AudioData out = readAudio(folder / "out.wav");
    EXPECT_EQ(out.frames(), test.frames);
    EXPECT_EQ(out.channels, test.channels);
    EXPECT_EQ(out.sampleRate, test.sampleRate);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// 2147483647 is the largest signed 32-bit rate. Six and 1024 channels pass without a --channels
// option although the module takes two, in contrast to the refusal of three channels when "linked"
// is asked for.
INSTANTIATE_TEST_SUITE_P(Process, OddButValidInput,
                         testing::Values(OddCase{"NoFrames", 2, 8000, 0}, OddCase{"OneHertz", 1, 1, 100},
                                         OddCase{"HighestRate", 1, 2147483647, 100},
                                         OddCase{"SixChannels", 6, 48000, 48000},
                                         OddCase{"ThousandChannels", 1024, 8000, 100}),
                         [](const testing::TestParamInfo<OddCase>& info) { return info.param.name; });

// A NaN in the input reaches the effect as 0, with a warning.
TEST(Process, ANonFiniteInputSampleReachesTheEffectAsZero)
{
    ScratchFolder folder;
    writeSpoiledWav(folder / "in.wav", std::nanf(""));
    const RunResult result = runSfxhost({"process", DELAY_MODULE, "in.wav", "out.wav"}, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("1 sample is not finite (1 NaN)"), std::string::npos) << result.err;
    const AudioData out = readAudio(folder / "out.wav");
    ASSERT_EQ(out.frames(), 4000);
    // The module inverts, so the replaced sample may come out as -0, which compares equal to 0.
    // The frame before it, checked below, must be untouched by the replacement.
    EXPECT_EQ(out.at(1000, 0), 0.0f);
    EXPECT_EQ(out.at(999, 0), -testSignal(999, 0));
}

struct InterruptCase {
    const char* name;
    int signalNumber;
    // 128 plus the signal's number, as a shell reports it: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
    int status;
};

void PrintTo(const InterruptCase& test, std::ostream* out) { *out << test.name; }

class Interrupted : public testing::TestWithParam<InterruptCase> {};

// Stopped while writing: the temporary file goes, the earlier result stays.
TEST_P(Interrupted, RemovesItsTemporaryFileAndKeepsTheEarlierOutput)
{
    ScratchFolder folder;
    // 64000 frames in blocks of 64 are 1000 calls to the slow module, so that the run is still
    // under way when the signal arrives.
    writeTestWav(folder / "in.wav", 1, 8000 * 8);
    writeText(folder / "out.wav", "an earlier result");
    // Starts sfxhost without waiting for it, because the test has to watch it work and then send
    // the signal.
    SfxhostProcess run({"process", SLOW_MODULE, "in.wav", "out.wav", "--force", "--block", "64"},
                       RunOptions{folder.path()});

    // True once a temporary output exists, in either of two forms: a hidden name beginning with
    // ".out.wav.", or an open file without any name.
    auto writing = [&] {
        for (const std::string& name : folder.files())
            if (name.rfind(".out.wav.", 0) == 0) return true;
        // A temporary file without a name shows among the open files alone.
        std::error_code error;
        // Linux shows an unnamed temporary file as a link to the folder's path followed by "/#"
        // and a number. The links carry the resolved path, so the scratch folder's path must
        // contain no symbolic link. Passing `error` keeps a descriptor that closes meanwhile from
        // throwing when its link is read.
        for (const auto& open : fs::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", error))
            if (fs::read_symlink(open.path(), error).string().rfind(folder.path().string() + "/#", 0) == 0) return true;
        return false;
    };
    // Polling ends after 20 seconds, so that a run which never writes fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!writing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop also ends at the deadline, so the condition is checked again. A signal sent before
    // the writing began would prove nothing about the clean-up.
    ASSERT_TRUE(writing()) << "sfxhost never started writing";
    kill(run.pid(), GetParam().signalNumber);

    EXPECT_EQ(run.wait().status, GetParam().status);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(readText(folder / "out.wav"), "an earlier result");
}

INSTANTIATE_TEST_SUITE_P(Process, Interrupted,
                         testing::Values(InterruptCase{"ByCtrlC", SIGINT, 130}, InterruptCase{"ByTerm", SIGTERM, 143},
                                         InterruptCase{"ByClosedTerminal", SIGHUP, 129}),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

TEST(Batch, OneBadFileDoesNotStopTheOthers)
{
    ScratchFolder folder;
    // The names have one letter before the dot, so name[2] is the first letter of the extension:
    // 'f' picks FLAC, anything else a float WAV.
    for (const char* name : {"a.wav", "b.flac", "c.wav"})
        writeAudio(folder / name, name[2] == 'f' ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                   2, 8000, 9000);
    writeText(folder / "bad.wav", "not audio");
    const RunResult result = runSfxhost(
        {"batch", DELAY_MODULE, "--out-dir", "results", "--jobs", "2", "a.wav", "bad.wav", "b.flac", "c.wav"},
        RunOptions{folder.path()});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << result.out;
    // Searched for one by one, since with two jobs the files may finish in any order.
    for (const char* name : {"a.wav -> results/a.wav", "b.flac -> results/b.flac", "c.wav -> results/c.wav"})
        EXPECT_NE(result.out.find(std::string("ok    ") + name), std::string::npos) << result.out;
    // The failure on stderr, one line, and the totals last.
    EXPECT_EQ(result.err.rfind("FAIL  bad.wav: not a readable audio file", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_NE(result.err.find("\n4 files: 3 done, 1 failed, 0 skipped\n"), std::string::npos) << result.err;
    EXPECT_EQ(ScratchFolder::filesIn(folder / "results"), (std::vector<std::string>{"a.wav", "b.flac", "c.wav"}));
    for (const char* name : {"a.wav", "b.flac", "c.wav"}) {
        const AudioData in = readAudio(folder / name), out = readAudio(folder / "results" / name);
        ASSERT_EQ(out.frames(), in.frames());
        EXPECT_EQ(out.at(100, 1), -in.at(100, 1));
    }

    // The counterpart without the bad file: the status of 1 above came from that file alone.
    const RunResult good =
        runSfxhost({"batch", DELAY_MODULE, "--out-dir", "again", "a.wav", "c.wav"}, RunOptions{folder.path()});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
}

// Forty files at eight at a time, ended by each of the three signals that
// sfxhost handles, and by SIGKILL, which it cannot, at moments spread over
// the whole run, many times: every file in the results is complete, and no
// temporary file is left.
TEST(Batch, InterruptedAtAnyMomentLeavesOnlyCompleteOutputs)
{
    ScratchFolder folder;
    std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "results", "--jobs", "8"};
    constexpr int64_t frames = 100000;
    writeAudio(folder / "in0.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, frames);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        // Copying the first file gives forty equal inputs without generating the signal forty
        // times.
        if (i > 0) fs::copy_file(folder / "in0.wav", folder / name);
        command.push_back(name);
    }
    // The moments are spread over the time a whole run takes on this build
    // and machine.
    const auto started = std::chrono::steady_clock::now();
    // This run is timed, and it also shows that the same command succeeds when left alone.
    ASSERT_EQ(runSfxhost(command, RunOptions{folder.path()}).status, 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    // A fixed seed gives the same sequence of draws in each test run; the actual delays still
    // scale with the measured time.
    std::mt19937 random(13);
    int interrupted = 0;
    for (int run = 0; run < 32; ++run) {
        // Outputs that exist are skipped by a batch, so results left from the previous round would
        // leave less and less to interrupt.
        fs::remove_all(folder / "results");
        const int signalNumber = signals[run % 4];
        SfxhostProcess batch(command, RunOptions{folder.path()});
        // Draws a delay from 0 up to three quarters of the whole run, so that the work is normally
        // still going on. For a run of 400 ms that is 0 to 300 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() * 3 / 4 + 1)));
        kill(batch.pid(), signalNumber);
        const RunResult result = batch.wait();
        // A run may finish before its signal arrives. It then has to report plain success; any
        // status besides these two is an error. For SIGKILL the first branch means 137.
        if (result.status == 128 + signalNumber)
            ++interrupted;
        else
            EXPECT_EQ(result.status, 0) << "run " << run << ": " << result.err;
        // A signal that comes very early can end the batch before the folder is made, and then
        // there is nothing to check.
        if (!fs::exists(folder / "results")) continue;
        for (const std::string& name : ScratchFolder::filesIn(folder / "results")) {
            // Temporary files have names beginning with a dot, and the inputs do not, so the first
            // character tells them apart.
            ASSERT_NE(name[0], '.') << "run " << run << " left " << name;
            EXPECT_EQ(readAudio(folder / "results" / name).frames(), frames) << "run " << run << ": " << name;
        }
    }
    // Guards the test itself: if the runs ended before their signals, the checks above would pass
    // without having tested an interruption.
    EXPECT_GE(interrupted, 16) << "most runs should end by the signal";
}

// A closed standard output ends the messages, not the work: every file is
// done, and the exit status is the work's.
TEST(Batch, AClosedStandardOutputDoesNotStopTheWork)
{
    ScratchFolder folder;
    std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "results", "--jobs", "2"};
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("in" + std::to_string(i) + ".wav");
        writeTestWav(folder / names.back(), 2, 8000);
        command.push_back(names.back());
    }
    RunOptions options{folder.path()};
    options.stdoutClosed = true;
    const RunResult result = runSfxhost(command, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // Sorted to match the order in which filesIn lists a folder.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ScratchFolder::filesIn(folder / "results"), names);
}

// The longest names a file system takes are outputs like any other: the
// temporary file's name is no longer than the output's.
TEST(Process, WritesToTheLongestNamesAFolderTakes)
{
    ScratchFolder folder;
    writeTestWav(folder / "in.wav");
    for (const size_t length : {size_t{250}, size_t{255}}) {
        // The extension is included in the length, so 255 is 251 letters and ".wav". 255 bytes is
        // the usual limit for one name on Linux file systems, which leaves no room for a prefix or
        // suffix on a temporary name.
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const RunResult result = runSfxhost({"process", DELAY_MODULE, "in.wav", name}, RunOptions{folder.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readAudio(folder / name).frames(), 8000);
    }
}

// A FIFO is read as the stream it is.
TEST(Process, ReadsAFifoToItsEnd)
{
    ScratchFolder folder;
    writeTestWav(folder / "whole.wav", 2, 8000);
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
    // Needs its own thread because opening the FIFO waits for the reader. It is joined before the
    // first ASSERT that follows the run, which could otherwise leave the function with the thread
    // unjoined.
    std::thread writer([&] {
        const std::string bytes = readText(folder / "whole.wav");
        std::ofstream(folder / "fifo.wav", std::ios::binary) << bytes;
    });
    const RunResult result = runSfxhost({"process", DELAY_MODULE, "fifo.wav", "out.wav"}, RunOptions{folder.path()});
    writer.join();
    ASSERT_EQ(result.status, 0) << result.err;
    const AudioData in = readAudio(folder / "whole.wav"), out = readAudio(folder / "out.wav");
    ASSERT_EQ(out.frames(), in.frames());
    EXPECT_EQ(out.at(4000, 1), -in.at(4000, 1));
}

// The budget is shared by the files processed at once; a file that needs
// more fails alone.
TEST(Batch, AFileThatNeedsTooMuchMemoryFailsAlone)
{
    ScratchFolder folder;
    writeTestWav(folder / "slow.wav", 2, 8000);
    // The tiny file with the extreme rate that process refuses as well; it needs about 3 GiB
    // against the 1 GiB given here.
    writeWavBytes(folder / "fast.wav", 1, 2147483647, 8000, 8000);
    const RunResult result = runSfxhost({"batch", NOISEGATE_MODULE, "--out-dir", "results", "--max-memory", "1024",
                                         "--jobs", "2", "slow.wav", "fast.wav"},
                                        RunOptions{folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("FAIL  fast.wav: at 2147483647 Hz"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("more than the whole budget of 1024 MiB"), std::string::npos) << result.err;
    // The good file must be finished although it shared the budget and the two jobs with the one
    // refused.
    EXPECT_EQ(ScratchFolder::filesIn(folder / "results"), std::vector<std::string>{"slow.wav"});
}

// Damage is warned of for the file and counted in the totals; with --strict
// the damaged file fails alone.
TEST(Batch, DamagedInputIsWarnedOfAndCountedOrWithStrictFails)
{
    ScratchFolder folder;
    writeTestWav(folder / "good.wav");
    // The checksum variant is used, so all the audio can be read and the file counts as done in
    // the run without --strict.
    writeDamagedFlac(folder / "spoiled.flac", true);
    const std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "results", "good.wav", "spoiled.flac"};

    const RunResult warned = runSfxhost(command, RunOptions{folder.path()});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_NE(warned.err.find("sfxhost: warning: spoiled.flac: damaged: its audio does not match"), std::string::npos)
        << warned.err;
    EXPECT_NE(warned.err.find("2 files: 2 done, 0 failed, 0 skipped; 1 from damaged input"), std::string::npos)
        << warned.err;

    std::vector<std::string> strict = command;
    // Inserting at 1 moves the later words along, so the folder after --out-dir is now at index 4.
    // It gets a new name because the outputs of the first run would otherwise be skipped rather
    // than refused.
    strict.insert(strict.begin() + 1, "--strict");
    strict[4] = "strict";
    const RunResult refused = runSfxhost(strict, RunOptions{folder.path()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("FAIL  spoiled.flac: damaged:"), std::string::npos) << refused.err;
    EXPECT_EQ(ScratchFolder::filesIn(folder / "strict"), std::vector<std::string>{"good.wav"});
}

// Run again, a batch takes up where it stopped: outputs that exist are
// skipped, and --force makes them anew.
TEST(Batch, SkipsOutputsThatExistUnlessForced)
{
    ScratchFolder folder;
    writeTestWav(folder / "a.wav");
    writeTestWav(folder / "b.wav");
    fs::create_directory(folder / "results");
    // Text instead of audio, so that it can be told whether the file was kept or replaced.
    writeText(folder / "results" / "a.wav", "an earlier result");
    const RunResult again =
        runSfxhost({"batch", DELAY_MODULE, "--out-dir", "results", "a.wav", "b.wav"}, RunOptions{folder.path()});
    EXPECT_EQ(again.status, 0) << again.err;
    // Compared as a whole: there is one line for the skipped file, then the totals, and nothing
    // else. A skip is not a failure, and the status stays 0.
    EXPECT_EQ(again.err, "skip  a.wav: results/a.wav exists (--force replaces it)\n"
                         "2 files: 1 done, 0 failed, 1 skipped\n");
    EXPECT_EQ(readText(folder / "results" / "a.wav"), "an earlier result");
    EXPECT_EQ(readAudio(folder / "results" / "b.wav").frames(), 8000);

    const RunResult forced = runSfxhost({"batch", DELAY_MODULE, "--force", "--out-dir", "results", "a.wav", "b.wav"},
                                        RunOptions{folder.path()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "2 files: 2 done, 0 failed, 0 skipped\n");
    // The old text could not be read as 8000 frames, so this shows that --force really replaced
    // it.
    EXPECT_EQ(readAudio(folder / "results" / "a.wav").frames(), 8000);
}

TEST(Info, JsonDescribesTheDescriptorParametersAndPrograms)
{
    const RunResult result = runSfxhost({"info", "--json", "--rate", "48000", DELAY_MODULE});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json info = nlohmann::json::parse(result.out);
    EXPECT_EQ(info["magic"], "SfxP");
    EXPECT_EQ(info["effectId"], "TDly");
    EXPECT_EQ(info["version"], 1);
    EXPECT_EQ(info["inputCount"], 2);
    EXPECT_EQ(info["outputCount"], 2);
    EXPECT_EQ(info["flags"]["names"], nlohmann::json::array({"can-overwrite"}));
    EXPECT_EQ(info["sampleRate"], 48000);
    // 480 samples at 48000 Hz are 10 ms, which agrees with the 80 samples reported at 8000 Hz
    // elsewhere. The latency depends on the --rate given.
    EXPECT_EQ(info["latency"], 480);
    ASSERT_EQ(info["parameters"].size(), 2u);
    // The normalized value follows from the range: (-100 + 200) / 400 = 0.25. Comparing the whole
    // object also fails on a key that is added or missing.
    EXPECT_EQ(info["parameters"][0], nlohmann::json({{"index", 0},
                                                     {"name", "Gain"},
                                                     {"unit", "%"},
                                                     {"text", "-100"},
                                                     {"normalized", 0.25},
                                                     {"range", {-200, 200}},
                                                     {"value", -100}}));
    EXPECT_EQ(info["parameters"][1]["unit"], "dB");
    EXPECT_EQ(info["programs"], nlohmann::json::parse(R"([{"index":0,"name":"Inverted"},{"index":1,"name":"Unity"}])"));
}

// Needs the real gate for its names and latency; holds for the placeholder's
// counts already.
TEST(Info, JsonOfTheNoiseGate)
{
    // No --rate is given, so the latency checked below is the one at the rate sfxhost takes by
    // default.
    const RunResult result = runSfxhost({"info", "--json", NOISEGATE_MODULE});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json info = nlohmann::json::parse(result.out);
    EXPECT_EQ(info["magic"], "SfxP");
    EXPECT_EQ(info["programCount"], 16);
    EXPECT_EQ(info["parameters"].size(), 4u);
    EXPECT_EQ(info["effectId"], "QdNG");
    EXPECT_EQ(info["latency"], 5511);
    EXPECT_EQ(info["flags"]["names"], nlohmann::json::array({"can-mono", "can-overwrite"}));
    std::vector<std::string> names;
    for (const auto& parameter : info["parameters"])
        names.push_back(parameter["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Threshold", "Rel.Time", "Rel.Sens.", "Attack.Sens."}));
}

TEST(Process, AutoSetsALevelBetweenTheNoiseFloorAndTheLoudParts)
{
    // Noise at -60 dBFS RMS between bursts at -6 dBFS: 10 dB above the noise,
    // or as near to that as 25 to 45 dB below the bursts allow.
    struct {
        float noise;
        const char* measured;
        const char* level;
    } const cases[] = {
        {0.001f, "noise floor -60.0 dBFS RMS, loud parts -6.0 dBFS peak", "Level = -50 dB (normalized"},
        {0.01f, "noise floor -40.0 dBFS RMS", "Level = -31 dB (normalized 0.8560606), 25 dB below the loud parts"},
        {0.00001f, "noise floor -100.0 dBFS RMS", "Level = -51 dB (normalized 0.7045454), 45 dB below the loud parts"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        // Each 6000 frames hold 2000 of burst and 4000 of noise. Both alternate between plus and
        // minus one value, so RMS and peak are equal and the expected levels are exact: 0.5 is -6
        // dBFS and 0.001 is -60 dBFS.
        writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 48000, [&](int64_t frame, int) {
            if (frame % 6000 < 2000) return frame % 2 ? 0.5f : -0.5f;
            return frame % 2 ? c.noise : -c.noise;
        });
        const RunResult result = runSfxhost({"process", DELAY_MODULE, "in.wav", "out.wav", "--set", "Level=auto"},
                                            RunOptions{folder.path()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(c.measured), std::string::npos) << result.out;
        // In the second case -40 + 10 = -30 lies above the upper bound and becomes -31; in the
        // third -100 + 10 = -90 becomes -51. The normalized numbers follow from Level's range of
        // -144 to -12: (-31 + 144) / 132 = 0.8560606.
        EXPECT_NE(result.out.find(c.level), std::string::npos) << result.out;
        // Below the level the delay module silences: the two thirds between the bursts.
        if (c.noise == 0.001f) {
            EXPECT_NE(result.out.find("silenced 66.7 %"), std::string::npos) << result.out;
        }
    }
}

// The README's first command: the bundled example, gated with its picture,
// from any folder.
TEST(Process, WithoutInputGatesTheBundledExample)
{
    ScratchFolder folder;
    const RunResult result = runSfxhost({"process", NOISEGATE_MODULE}, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress bar when stderr is no terminal";
    EXPECT_NE(result.out.find("voice-with-noise.flac -> out/voice-gated.flac"), std::string::npos) << result.out;
    EXPECT_EQ(readAudio(folder / "out" / "voice-gated.flac").frames(), readAudio(EXAMPLE_INPUT).frames());
    // The eight bytes with which any PNG file begins; this shows that a picture was written
    // without decoding it.
    EXPECT_EQ(readText(folder / "out" / "voice-gated.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // Run again, it replaces its own result.
    EXPECT_EQ(runSfxhost({"process", NOISEGATE_MODULE}, RunOptions{folder.path()}).status, 0);
}

// With no program, process and batch choose the gate's settings and say so;
// --set fixes one, --no-auto keeps the module's own; standard input is
// measured from a copy, and chooses as the file does.
TEST(Process, ChoosesTheGatesSettingsUnlessToldNotTo)
{
    ScratchFolder folder;
    writeTestWav(folder / "in.wav", 1, 24000);
    const RunResult chosen = runSfxhost({"process", NOISEGATE_MODULE, "in.wav", "auto.wav"}, RunOptions{folder.path()});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // The line about the chosen settings must come first on standard output, ahead of the summary.
    EXPECT_EQ(chosen.out.rfind("auto: Threshold ", 0), 0u) << chosen.out;
    EXPECT_NE(chosen.out.find("; Threshold auto "), std::string::npos) << chosen.out;

    const RunResult fixed = runSfxhost({"process", NOISEGATE_MODULE, "in.wav", "fixed.wav", "--set", "Rel.Time=20"},
                                       RunOptions{folder.path()});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    // A parameter given with --set is marked "(set)" in the automatic line, while the others are
    // still chosen.
    EXPECT_NE(fixed.out.find(", Rel.Time 20 (set), "), std::string::npos) << fixed.out;
    EXPECT_NE(fixed.out.find("\nRel.Time = 20 "), std::string::npos) << fixed.out;

    const RunResult own =
        runSfxhost({"process", "--no-auto", NOISEGATE_MODULE, "in.wav", "own.wav"}, RunOptions{folder.path()});
    ASSERT_EQ(own.status, 0) << own.err;
    // The word must not occur anywhere in the output, file names included, so the output file here
    // must not have "auto" in its name.
    EXPECT_EQ(own.out.find("auto"), std::string::npos) << own.out;

    RunOptions stream{folder.path()};
    stream.standardInput = folder / "in.wav";
    const RunResult piped = runSfxhost({"process", NOISEGATE_MODULE, "-", "piped.wav"}, stream);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("auto: Threshold ", 0), 0u) << piped.out;
    // Equal samples show that the stream led to the same settings as the file. Measuring needs the
    // audio once before it is processed, and a stream can be read only once.
    EXPECT_EQ(readAudio(folder / "piped.wav").samples, readAudio(folder / "auto.wav").samples);
    const RunResult streamed = runSfxhost({"process", "--no-auto", NOISEGATE_MODULE, "-", "streamed.wav"}, stream);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    // The same comparison without measuring, where the stream can be processed as it arrives.
    EXPECT_EQ(readAudio(folder / "streamed.wav").samples, readAudio(folder / "own.wav").samples);

    const RunResult batch =
        runSfxhost({"batch", NOISEGATE_MODULE, "--out-dir", "batch", "in.wav"}, RunOptions{folder.path()});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.out.find("; Threshold auto "), std::string::npos) << batch.out;
    // batch has to choose for the file what process chose for it, down to the last sample.
    EXPECT_EQ(readAudio(folder / "batch" / "in.wav").samples, readAudio(folder / "auto.wav").samples);
}

// The words around the subcommands: what there is, and the version.
TEST(CommandLine, NamesTheSubcommandsAndItsVersion)
{
    const RunResult unknown = runSfxhost({"proces", DELAY_MODULE});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown subcommand \"proces\" (did you mean process?); the subcommands are info, "
                               "process, batch, validate"),
              std::string::npos)
        << unknown.err;

    const RunResult version = runSfxhost({"--version"});
    EXPECT_EQ(version.status, 0);
    // The first word, up to the first space, is the program's name.
    EXPECT_EQ(version.out.substr(0, version.out.find(' ')), "sfxhost") << version.out;
    EXPECT_NE(version.out.find("1.0"), std::string::npos) << version.out;
}

// Values between the texts' whole numbers, with their unit or without: a
// parameter that holds fractions takes them (and says what its text shows),
// one that holds whole numbers says where the value landed.
TEST(Process, SetsValuesWithUnitsAndBetweenWholeNumbers)
{
    ScratchFolder folder;
    writeTestWav(folder / "in.wav");
    // The three values differ in form: a unit joined to the number, a unit after a space, and a
    // unit in capitals. Level is set twice, and both settings are reported in their order.
    const RunResult result = runSfxhost({"process", DELAY_MODULE, "in.wav", "out.wav", "--set", "Level=-40.5dB",
                                         "--set", "Gain=-50 %", "--set", "Level=-30 DB"},
                                        RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Cutting at the summary leaves only the lines about the settings, so they can be compared
    // exactly. -40.5 becomes (-40.5 + 144) / 132 = 0.7840909, and the effect's own text for it
    // shows no fraction.
    EXPECT_EQ(result.out.substr(0, result.out.find("in.wav ->")),
              "Level = -40.5 dB (normalized 0.7840909; the effect shows -40)\nGain = -50 % (normalized 0.375)\n"
              "Level = -30 dB (normalized 0.8636363)\n");

    const RunResult whole = runSfxhost({"process", NOISEGATE_MODULE, "in.wav", "gated.wav", "--set", "Rel.Time=100.4"},
                                       RunOptions{folder.path()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    if (whole.out.find("Rel.Time") == std::string::npos) GTEST_SKIP() << "needs the noise gate, not the placeholder";
    EXPECT_NE(whole.out.find("Rel.Time = 100 (normalized 0.01970394; the nearest it holds to 100.4)"),
              std::string::npos)
        << whole.out;
}

TEST(Process, AppliesEverySetInOrderAndSummarizesInOneLine)
{
    ScratchFolder folder;
    writeTestWav(folder / "in.wav", 2);
    // Options stand both before and after the module, and the sets still apply in the order typed.
    // "1=-144" names the parameter by its index, which is Level.
    const RunResult result = runSfxhost({"process", "--program", "1", "--set", "Gain=-50", DELAY_MODULE, "--set",
                                         "Gain=-100", "--set", "1=-144", "in.wav", "out.flac"},
                                        RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The program comes first, then each set, including the Gain that a later one overrides. -144
    // is the low end of the range and would be 0 exactly; the tiny number is rounding left over
    // from floating point, so the text depends on how the value is computed.
    EXPECT_EQ(result.out.substr(0, result.out.find("in.wav ->")),
              "program 1 \"Unity\"\nGain = -50 % (normalized 0.375)\nGain = -100 % (normalized 0.25)\n"
              "Level = -144 dB (normalized 1.07658e-16)\n");
    EXPECT_NE(result.out.find("in.wav -> out.flac: 1.00 s 8000 Hz stereo"), std::string::npos) << result.out;
    // 80 samples are 10 ms at 8000 Hz. With Level at its lowest, nothing falls below it and
    // nothing is silenced.
    EXPECT_NE(result.out.find("latency 80 samples compensated; silenced 0.0 %, attenuated 0.0 %"), std::string::npos)
        << result.out;
}

// The common forms of process are read without the parser. Each gives what
// the same command in a form that only the parser reads gives (a word joined
// to its option by '=', a flag given its value): the same lines, the same
// status, the same file.
TEST(CommandLine, PlainFormsDoAsTheParsersForms)
{
    ScratchFolder folder;
    writeTestWav(folder / "in.wav", 2);
    // One request in two spellings. What either of them does is not checked against fixed values
    // here, only that they agree.
    struct Forms {
        std::vector<std::string> plain, parsed;
        const char* written; // the file the command writes, or null
    };
    const Forms cases[] = {
        {{"process", "--no-auto", "--quiet", DELAY_MODULE, "in.wav", "out.wav"},
         {"process", "--no-auto=true", "--quiet=true", DELAY_MODULE, "in.wav", "out.wav"},
         "out.wav"},
        {{"process", "--set", "Gain=-50", "--program", "1", "--channels", "each", "--sample-type", "24", DELAY_MODULE,
          "in.wav", "out.wav", "--set", "Level=-40 dB"},
         {"process", "--set=Gain=-50", "--program=1", "--channels=each", "--sample-type=24", DELAY_MODULE, "in.wav",
          "out.wav", "--set=Level=-40 dB"},
         "out.wav"},
        {{"process", DELAY_MODULE, "--keep-latency", "in.wav", "--strict", "out.flac", "--type", "flac"},
         {"process", DELAY_MODULE, "--keep-latency=true", "in.wav", "--strict", "out.flac", "--type=flac"},
         "out.flac"},
        {{"process", "-n", "--plot", "gain.png", DELAY_MODULE, "in.wav"},
         {"process", "--no-audio=true", "--plot=gain.png", DELAY_MODULE, "in.wav"},
         "gain.png"},
        // Failures after the reading: the same words too.
        {{"process", "--set", "Nothing=1", DELAY_MODULE, "in.wav", "bad.wav"},
         {"process", "--set=Nothing=1", DELAY_MODULE, "in.wav", "bad.wav"},
         nullptr},
        {{"process", "--channels", "some", DELAY_MODULE, "in.wav", "bad.wav"},
         {"process", "--channels=some", DELAY_MODULE, "in.wav", "bad.wav"},
         nullptr},
        {{"process", "-n", DELAY_MODULE, "in.wav", "bad.wav"},
         {"process", "--no-audio=true", DELAY_MODULE, "in.wav", "bad.wav"},
         nullptr},
    };
    for (const Forms& forms : cases) {
        SCOPED_TRACE(forms.plain[1]);
        std::string bytes[2];
        RunResult results[2];
        for (int form = 0; form < 2; ++form) {
            // Without this the second form would be refused, because the first has just written
            // the output. It also makes sure that the bytes read below come from this run.
            if (forms.written) fs::remove(folder / forms.written);
            results[form] = runSfxhost(form == 0 ? forms.plain : forms.parsed, RunOptions{folder.path()});
            if (forms.written) bytes[form] = readText(folder / forms.written);
        }
        // (How fast it ran is all that may differ.)
        const std::regex speed("[0-9.]+x real time");
        EXPECT_EQ(results[0].status, results[1].status);
        EXPECT_EQ(std::regex_replace(results[0].out, speed, "x"), std::regex_replace(results[1].out, speed, "x"));
        EXPECT_EQ(results[0].err, results[1].err);
        if (forms.written) {
            // A missing file reads as empty, so two runs that wrote nothing would otherwise count
            // as equal.
            EXPECT_FALSE(bytes[0].empty());
            // Compared inside EXPECT_TRUE, so that a difference does not print two whole audio
            // files into the report.
            EXPECT_TRUE(bytes[0] == bytes[1]);
        }
    }
}

} // namespace
