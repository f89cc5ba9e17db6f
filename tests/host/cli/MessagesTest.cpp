// What sfxhost answers to the words a new user tries: each message names the
// problem and the way out, and what reads like a command works as one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "HostTestFiles.h"

namespace {

struct MessageCase {
    const char* name;
    std::vector<std::string> arguments; // "in.wav", a second of stereo at 48 kHz, is there
    int status;
    bool onStderr;                   // where the words are: stderr, else stdout
    std::vector<std::string> words;  // each of them
    std::vector<std::string> absent; // none of them, on either
};

void PrintTo(const MessageCase& test, std::ostream* out) { *out << test.name; }

class Messages : public testing::TestWithParam<MessageCase> {};

TEST_P(Messages, NameTheProblemAndTheWayOut)
{
    const MessageCase& test = GetParam();
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000);
    const RunResult result = runSfxhost(test.arguments, RunOptions{folder.path()});
    EXPECT_EQ(result.status, test.status) << result.out << result.err;
    const std::string& text = test.onStderr ? result.err : result.out;
    for (const std::string& words : test.words)
        EXPECT_NE(text.find(words), std::string::npos) << "\"" << words << "\" in:\n" << text;
    for (const std::string& words : test.absent)
        EXPECT_EQ((result.out + result.err).find(words), std::string::npos) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Messages,
    testing::Values(
        // -n is an option like any other: before or after the files.
        MessageCase{"NoAudioBeforeTheFiles",
                    {"process", "-n", DELAY_MODULE, "in.wav"},
                    0,
                    false,
                    {"in.wav -> no audio output: 1.00 s"},
                    {"not expected"}},
        MessageCase{"NoAudioAfterTheFiles",
                    {"process", DELAY_MODULE, "in.wav", "--no-audio"},
                    0,
                    false,
                    {"in.wav -> no audio output"},
                    {}},
        MessageCase{"NoAudioAndAnOutput",
                    {"process", DELAY_MODULE, "in.wav", "out.wav", "-n"},
                    2,
                    true,
                    {"-n (no audio) stands in place of OUTPUT, and OUTPUT out.wav is given too"},
                    {}},
        // A parameter's name cut short gets the whole one.
        MessageCase{"ParameterByItsStart",
                    {"process", "--set", "Thresh=-40", NOISEGATE_MODULE, "in.wav", "-n"},
                    2,
                    true,
                    {"unknown parameter \"Thresh\" (did you mean Threshold?)"},
                    {}},
        MessageCase{"ThresholdInDbfs",
                    {"process", "--set", "Threshold=-40dBFS", NOISEGATE_MODULE, "in.wav", "-n"},
                    0,
                    false,
                    {"Threshold = -40 dB (normalized 0.7878788)"},
                    {}},
        MessageCase{"OtherUnitsStillRefused",
                    {"process", "--set", "Threshold=-40Hz", NOISEGATE_MODULE, "in.wav", "-n"},
                    2,
                    true,
                    {"Threshold is in dB, not \"Hz\""},
                    {}},
        MessageCase{"SampleTypeByItsBits",
                    {"process", "--sample-type", "24", DELAY_MODULE, "in.wav", "out.flac"},
                    0,
                    false,
                    {"in.wav -> out.flac: 1.00 s"},
                    {"unknown sample type"}},
        MessageCase{"UnknownSampleType",
                    {"process", "--sample-type", "12", DELAY_MODULE, "in.wav", "out.wav"},
                    2,
                    true,
                    {"unknown sample type \"12\"; known: pcm8, pcm16, pcm24, pcm32, float, double, vorbis, opus (8, "
                     "16, 24 and 32 name the pcm types too)"},
                    {}},
        MessageCase{"HelpNamesTheProgram", {"--help"}, 0, false, {"Usage: sfxhost [OPTIONS] SUBCOMMAND"}, {}},
        MessageCase{"SubcommandHelpNamesTheProgram",
                    {"process", "--help"},
                    0,
                    false,
                    {"Usage: sfxhost process [OPTIONS] MODULE [INPUT] [OUTPUT]", "-n,--no-audio"},
                    {}},
        MessageCase{"OutputWithoutExtension",
                    {"process", DELAY_MODULE, "in.wav", "result"},
                    2,
                    true,
                    {"result: the name has no extension to tell the output's format; add one (wav, ",
                     "or name the format with --type"},
                    {"unknown output format \".\""}},
        MessageCase{"OutputWithoutExtensionButAType",
                    {"process", DELAY_MODULE, "in.wav", "result", "--type", "flac"},
                    0,
                    false,
                    {"in.wav -> result: 1.00 s"},
                    {}},
        MessageCase{"UnknownExtension",
                    {"process", DELAY_MODULE, "in.wav", "out.xyz"},
                    2,
                    true,
                    {"out.xyz: unknown output format \".xyz\"; known extensions: wav,", "(or --type names the format)"},
                    {}},
        // The gate stores what it is sent: a NaN reads back as NaN, which
        // the interface leaves to it.
        MessageCase{"StrictValidationOfTheGate",
                    {"validate", "--strict", "--seed", "1", NOISEGATE_MODULE},
                    0,
                    false,
                    {"PASS  parameter-round-trips", ", 0 failed"},
                    {"reads nan"}},
        // info shows the value behind the text, and every digit of the
        // normalized value; either sets the default again exactly.
        MessageCase{"InfoShowsTheExactDefault",
                    {"info", NOISEGATE_MODULE},
                    0,
                    false,
                    {"Threshold     dB    -48 (-48.1648)  -144 to -12 dB  0.72602427"},
                    {}},
        MessageCase{"TheExactDefaultIsKept",
                    {"process", "--set", "Threshold=-48.1648", NOISEGATE_MODULE, "in.wav", "-n"},
                    0,
                    false,
                    {"Threshold = -48.1648 dB (normalized 0.7260243; the effect shows -48)"},
                    {}}),
    [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// A module that crashes inside sfxhost is named as the one that crashed,
// and the output it was making is not left behind, half written under a
// hidden name. (The run still ends by the signal, or, in a sanitizer build,
// by the sanitizer's report after these words.)
TEST(Messages, AModuleThatCrashesIsNamedAndLeavesNoOutput)
{
    ScratchFolder folder;
    for (const char* name : {"in.wav", "in2.wav"})
        writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000);
    const char* segv = "sfxhost: crashed: Segmentation fault (SIGSEGV) inside the module, in a call sfxhost made to it";
    // A module that aborts ended the process itself: no signal was sent.
    const char* abrt = "sfxhost: crashed: Aborted (SIGABRT) inside the module, in a call sfxhost made to it\n";
    const struct {
        const char* fault;
        std::vector<std::string> arguments;
        const char* words;
    } cases[] = {{"entry-crash", {"info", HOSTILE_MODULE}, segv},
                 {"process-crash", {"process", "--no-auto", HOSTILE_MODULE, "in.wav", "out.wav"}, segv},
                 {"process-crash", {"batch", "--no-auto", "--out-dir", "out", HOSTILE_MODULE, "in.wav"}, segv},
                 {"process-abort", {"process", "--no-auto", HOSTILE_MODULE, "in.wav", "out.wav"}, abrt},
                 // Told from a stack of its own where the module took the whole stack.
                 {"process-overflow", {"process", "--no-auto", HOSTILE_MODULE, "in.wav", "out.wav"}, segv},
                 {"process-abort", {"batch", "--no-auto", "--out-dir", "out", HOSTILE_MODULE, "in.wav"}, abrt},
                 // And where it does so on a batch job's thread.
                 {"thread-overflow",
                  {"batch", "--no-auto", "--jobs", "2", "--out-dir", "out", HOSTILE_MODULE, "in.wav", "in2.wav"},
                  segv}};
    for (const auto& test : cases) {
        setenv("HOSTILE_EFFECT", test.fault, 1);
        const RunResult result = runSfxhost(test.arguments, RunOptions{folder.path()});
        unsetenv("HOSTILE_EFFECT");
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(test.words), std::string::npos) << result.err;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder.path()).string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"in.wav", "in2.wav"})) << test.arguments.front();
    }
}

// A name that holds a newline or an escape to the terminal (a file's, a
// module's, one typed as an option's value) stays on its line, its control
// characters shown as \xNN: each command prints as many lines as with a
// plain name, and nothing that a terminal would act on.
TEST(Messages, NamesWithControlCharactersStayOnTheirLines)
{
    ScratchFolder folder;
    const std::string hostile = "a\nb\x1b[31mc\xc2\x9b"
                                "1m",
                      shown = "a\\x0ab\\x1b[31mc\\xc2\\x9b1m";
    for (const std::string name : {"plain", hostile.c_str()}) {
        writeAudio(folder / (name + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 800);
        std::filesystem::copy_file(DELAY_MODULE, folder / (name + ".so"));
    }
    const std::vector<std::vector<std::string>> cases = {
        {"process", "--no-auto", "@.so", "@.wav", "out-@.wav"},
        {"process", "--no-auto", "@.so", "missing-@.wav", "out.wav"},
        {"process", "--no-auto", "--set", "@=1", "@.so", "@.wav", "out.wav"},
        {"process", "--no-auto", "--sample-type", "@", "@.so", "@.wav", "out.wav"},
        {"batch", "--no-auto", "--out-dir", "batch-@", "@.so", "@.wav"},
        {"batch", "--no-auto", "--out-dir", "batch-@", "@.so", "@.wav", "missing-@.wav"},
        {"info", "@.so"},
        {"info", "missing-@.so"},
        {"validate", "--seed", "1", "@.so"},
    };
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    for (const std::vector<std::string>& arguments : cases) {
        RunResult results[2];
        for (int named = 0; named < 2; ++named) {
            std::vector<std::string> given = arguments;
            for (std::string& argument : given)
                for (size_t at; (at = argument.find('@')) != std::string::npos;)
                    argument.replace(at, 1, named ? hostile : "plain");
            results[named] = runSfxhost(given, RunOptions{folder.path()});
        }
        const RunResult &plain = results[0], &named = results[1];
        const std::string context =
            arguments[0] + " " + arguments[arguments.size() - 2] + ":\n" + named.out + named.err;
        EXPECT_EQ(named.status, plain.status) << context;
        EXPECT_EQ(lines(named.out), lines(plain.out)) << context;
        EXPECT_EQ(lines(named.err), lines(plain.err)) << context;
        EXPECT_NE((named.out + named.err).find(shown), std::string::npos) << context;
        for (const std::string& text : {named.out, named.err}) {
            EXPECT_EQ(text.find('\x1b'), std::string::npos) << context;
            EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << context;
        }
    }
}

// Only a file is taken for a module: a FIFO (or a folder) at its path is
// refused at once, where loading it would wait for a writer for ever.
TEST(Messages, AModuleThatIsNoFileIsRefusedAtOnce)
{
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo.so").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.so");
    for (const auto& [module, kind] : {std::pair{"fifo.so", "a FIFO"}, std::pair{"folder.so", "a folder"}}) {
        const RunResult result = runSfxhost({"info", module}, RunOptions{folder.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(std::string("cannot load module: it is ") + kind + ", not a module file"),
                  std::string::npos)
            << result.err;
    }
}

// A number that means nothing (NaN) or more than the option can hold is a
// usage error naming the option and its range, not a value taken into
// arithmetic it would make undefined (the sanitizer build ends such a run
// with a status of its own).
TEST(Messages, NumbersBeyondWhatAnOptionMeansAreRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* words;
    };
    const std::vector<Case> cases = {
        {{"validate", "--timeout", "nan", DELAY_MODULE}, "--timeout: Value nan is not a number above 0 up to 1000000"},
        {{"validate", "--timeout", "1e300", DELAY_MODULE}, "--timeout: Value 1e300 is not a number above 0"},
        {{"validate", "--soak", "nan", DELAY_MODULE}, "--soak: Value nan is not a number above 0"},
        {{"validate", "--soak", "1e300", DELAY_MODULE}, "--soak: Value 1e300 is not a number above 0"},
        {{"process", "--quality", "nan", DELAY_MODULE, "in.wav", "out.ogg"},
         "--quality: Value nan is not a number from 0 to 10"},
        {{"process", "--max-memory", "9000000000000000", DELAY_MODULE, "in.wav", "out.wav"},
         "--max-memory: Value 9000000000000000 not in range"},
        {{"batch", "--max-memory", "9223372036854775807", "--out-dir", "out", DELAY_MODULE, "in.wav"},
         "--max-memory: Value 9223372036854775807 not in range"},
        // A number that is not whole is called so, not out of range.
        {{"process", "--max-memory", "2.5", DELAY_MODULE, "in.wav", "out.wav"},
         "--max-memory: Value 2.5 is not a whole number"},
        {{"process", "--block", "512.0", DELAY_MODULE, "in.wav", "out.wav"},
         "--block: Value 512.0 is not a whole number"},
        {{"batch", "--jobs", "1e3", "--out-dir", "out", DELAY_MODULE, "in.wav"},
         "--jobs: Value 1e3 is not a whole number"},
        {{"info", "--rate", "48k", DELAY_MODULE}, "--rate: Value 48k is not a whole number"},
    };
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 4800);
    for (const Case& test : cases) {
        const RunResult result = runSfxhost(test.arguments, RunOptions{folder.path()});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(test.words), std::string::npos) << result.err;
    }
    EXPECT_EQ(ScratchFolder::filesIn(folder.path()), std::vector<std::string>{"in.wav"});
}

// What the default threshold gives, --set reaches again bit for bit: by the
// value `info` shows or by its normalized value; a whole number of dB is
// another threshold.
TEST(Messages, TheDefaultThresholdIsReachedExactly)
{
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, 48000 * 3, [](int64_t frame, int) {
        // Bursts peaking at -48.1 dBFS, between the default threshold and
        // -48 dB: the gate lets them through or not by its exact value.
        return (frame / 4800) % 2 ? 0.003936f * static_cast<float>((frame % 97) - 48) / 48.0f : 0.0f;
    });
    auto gated = [&](const std::vector<std::string>& settings, const std::string& output) {
        // The module's own settings but the one set: auto would choose the others.
        std::vector<std::string> arguments{"process", "--quiet", "--no-auto", "--sample-type", "float"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.insert(arguments.end(), {NOISEGATE_MODULE, "in.wav", output});
        const RunResult result = runSfxhost(arguments, RunOptions{folder.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        return readAudio(folder / output).samples;
    };
    const std::vector<float> byDefault = gated({}, "default.wav");
    EXPECT_EQ(gated({"--set", "Threshold=-48.1648"}, "shown.wav"), byDefault);
    EXPECT_EQ(gated({"--set", "Threshold=@0.72602427"}, "normalized.wav"), byDefault);
    EXPECT_NE(gated({"--set", "Threshold=-48"}, "whole.wav"), byDefault);
}

} // namespace
