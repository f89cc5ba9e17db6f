// sfxhost batch over collections: folders mirrored under --out-dir, other
// formats and pictures, lists and shards of them, the report, the refusals
// that come before any work, and the memory and disk space the jobs share.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every regular file under folder, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const fs::path& folder)
{
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<nlohmann::json> reportLines(const fs::path& path)
{
    std::vector<nlohmann::json> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// A collection as users keep one: nested folders, names with spaces and
// letters beyond ASCII, one name in several folders, a few formats.
std::vector<std::string> writeCollection(const fs::path& root, int count)
{
    const char* folders[] = {"", "2024", "2024/März", "2025/take two", "2025/take two/ëxtra"};
    const char* extensions[] = {".wav", ".flac", ".aiff"};
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                           SF_FORMAT_AIFF | SF_FORMAT_PCM_24};
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / folders[i % 5];
        fs::create_directories(folder);
        // Names repeat across the folders: clip 0 to clip 5.
        const std::string name = "clip " + std::to_string(i / 5 % 6) + extensions[i / 5 % 3];
        writeAudio(folder / name, formats[i / 5 % 3], 1 + i % 2, 8000, 3000 + 100 * i);
        inputs.push_back((folder / name).lexically_normal().string());
    }
    return inputs;
}

TEST(BatchCollection, MirrorsTheFoldersConvertsAndDrawsEachFile)
{
    ScratchFolder folder;
    const std::vector<std::string> inputs = writeCollection(folder / "rec", 30);
    std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "gated", "--type",
                                     "flac",  "--plot",     "--jobs",    "4"};
    for (const std::string& input : inputs)
        command.push_back(fs::path(input).lexically_relative(folder.path()).string());
    const RunResult result = runSfxhost(command, RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("30 files: 30 done, 0 failed, 0 skipped"), std::string::npos) << result.err;

    std::vector<std::string> expected;
    for (const std::string& input : inputs) {
        const fs::path relative = fs::path(input).lexically_relative(folder / "rec");
        fs::path output = relative, plot = relative;
        output.replace_extension(".flac");
        plot.replace_extension(".png");
        expected.push_back(output.string());
        expected.push_back(plot.string());
        const AudioData in = readAudio(input), out = readAudio(folder / "gated" / output);
        EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC) << output;
        ASSERT_EQ(out.frames(), in.frames()) << output;
        EXPECT_EQ(out.at(100, 0), -in.at(100, 0)) << output;
        EXPECT_EQ(readBytes(folder / "gated" / plot).substr(1, 3), "PNG") << plot;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder(folder / "gated"), expected);

    // One file through process gives the same bytes as through batch.
    const std::string sample = fs::path(inputs[7]).lexically_relative(folder.path()).string();
    ASSERT_EQ(runSfxhost({"process", DELAY_MODULE, sample, "alone.flac"}, RunOptions{folder.path()}).status, 0);
    fs::path batchOutput = fs::path(inputs[7]).lexically_relative(folder / "rec");
    batchOutput.replace_extension(".flac");
    EXPECT_EQ(readBytes(folder / "alone.flac"), readBytes(folder / "gated" / batchOutput));

    // A base above the common folder keeps that much more of the layout.
    const RunResult based = runSfxhost({"batch", DELAY_MODULE, "--out-dir", "based", "--base", ".",
                                        "rec/2024/März/clip 0.wav", "rec/2025/take two/clip 0.wav"},
                                       RunOptions{folder.path()});
    ASSERT_EQ(based.status, 0) << based.err;
    EXPECT_EQ(filesUnder(folder / "based"),
              (std::vector<std::string>{"rec/2024/März/clip 0.wav", "rec/2025/take two/clip 0.wav"}));
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments; // after "batch MODULE"
    const char* reason;
};

void PrintTo(const RefusedCase& test, std::ostream* out) { *out << test.name; }

class Refused : public testing::TestWithParam<RefusedCase> {};

// Refused before any work: exit status 2, one line naming the reason, and
// nothing made (no output folder, no report).
TEST_P(Refused, BeforeAnyWorkAndLeavesNothing)
{
    ScratchFolder folder;
    fs::create_directories(folder / "in" / "sub" / "x");
    fs::create_directories(folder / "in" / "x");
    for (const char* name : {"in/a.wav", "in/a.aiff", "in/sub/b.wav", "in/x/b.wav", "in/sub/x/b.wav", "other.wav"})
        writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2000);
    writeBytes(folder / "list.txt", "in/a.wav\nin/sub/b.wav\n");
    writeBytes(folder / "empty.txt", "\n");
    writeBytes(folder / "nul.txt", std::string("in/a.wav\0in/sub/b.wav\0", 22));
    fs::create_symlink("nowhere", folder / "gone");
    std::vector<std::string> command{"batch", DELAY_MODULE, "--report", "report.jsonl"};
    command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const std::vector<std::string> before = filesUnder(folder.path());
    const RunResult result = runSfxhost(command, RunOptions{folder.path()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(filesUnder(folder.path()), before);
    EXPECT_FALSE(fs::exists(folder / "out"));
}

const RefusedCase refusedCases[] = {
    {"OutDirIsTheInputsFolder",
     {"--out-dir", "in", "in/a.wav", "in/sub/b.wav"},
     "--out-dir in is the folder of the input in/a.wav"},
    {"OutDirIsTheFolderSpelledAnotherWay",
     {"--out-dir", "in/sub/..", "in/a.wav", "in/sub/b.wav"},
     "--out-dir in/sub/.. is the folder of the input in/a.wav"},
    {"OutDirIsTheFolderOfADeeperInput",
     {"--out-dir", "in/sub/", "in/a.wav", "in/sub/b.wav"},
     "--out-dir in/sub/ is the folder of the input in/sub/b.wav"},
    {"ConvertedBesideTheInputs",
     {"--out-dir", "in", "--type", "flac", "in/a.wav"},
     "--out-dir in is the folder of the input in/a.wav"},
    {"OutputOntoADeeperInput",
     {"--out-dir", "in/sub", "in/x/b.wav", "in/sub/x/b.wav"},
     "in/sub/x/b.wav, the result of in/x/b.wav, would replace an input"},
    {"TwoInputsOneOutput",
     {"--out-dir", "out", "--type", "flac", "in/a.wav", "in/a.aiff"},
     "in/a.aiff and in/a.wav would both be written to out/a.flac"},
    {"TwoInputsOnePicture",
     {"--out-dir", "out", "--plot", "in/a.wav", "in/a.aiff"},
     "would both be written to out/a.png"},
    {"OutsideTheBase",
     {"--out-dir", "out", "--base", "in", "in/a.wav", "other.wav"},
     "other.wav is not inside the base folder"},
    {"OutDirIsAFile", {"--out-dir", "other.wav", "in/a.wav"}, "--out-dir other.wav is a file, not a folder"},
    {"OutDirInsideAFile",
     {"--out-dir", "other.wav/out", "in/a.wav"},
     "--out-dir other.wav/out: other.wav is a file, not a folder"},
    // Each file would fail to make its folder with "File exists".
    {"OutDirIsADanglingLink",
     {"--out-dir", "gone", "in/a.wav"},
     "--out-dir gone is a link to nowhere, which is not there; make that folder, or name another for the results"},
    {"OutDirInsideADanglingLink",
     {"--out-dir", "gone/deeper", "in/a.wav"},
     "--out-dir gone/deeper: gone is a link to nowhere, which is not there"},
    {"UnknownType", {"--out-dir", "out", "--type", "png", "in/a.wav"}, "--type png: unknown output format"},
    {"StandardInputAsAnInput", {"--out-dir", "out", "-"}, "- (standard input) is for process"},
    {"NoInput", {"--out-dir", "out"}, "batch needs INPUT files or --files-from LIST"},
    {"EmptyOutDir", {"--out-dir", "", "in/a.wav"}, "--out-dir is empty"},
    {"EmptyInput", {"--out-dir", "out", "in/a.wav", ""}, "an INPUT is empty"},
    {"EmptyList", {"--out-dir", "out", "--files-from", "empty.txt"}, "names no file"},
    {"NulWithoutList", {"--out-dir", "out", "-0", "in/a.wav"}, "-0 is for the --files-from list"},
    {"NulSeparatedListWithoutNul",
     {"--out-dir", "out", "--files-from", "nul.txt"},
     "nul.txt holds NUL bytes: a NUL-separated list (find -print0) needs -0"},
    {"ShardPastItsCount", {"--out-dir", "out", "--shard", "3/3", "in/a.wav"}, "--shard 3/3: expected K/N"},
    {"ShardOfNone", {"--out-dir", "out", "--shard", "0/0", "in/a.wav"}, "--shard 0/0: expected K/N"},
    {"ShardNotANumber", {"--out-dir", "out", "--shard", "one/2", "in/a.wav"}, "--shard one/2: expected K/N"},
    {"ShardWithoutCount", {"--out-dir", "out", "--shard", "1", "in/a.wav"}, "--shard 1: expected K/N"},
};

INSTANTIATE_TEST_SUITE_P(Batch, Refused, testing::ValuesIn(refusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(BatchCollection, RefusedWhenTheListCannotBeRead)
{
    ScratchFolder folder;
    fs::create_directory(folder / "folder");
    for (const std::string list : {"missing.txt", "folder"}) {
        const RunResult result =
            runSfxhost({"batch", DELAY_MODULE, "--out-dir", "out", "--files-from", list}, RunOptions{folder.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(list + ": cannot read the list"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// Nothing is left behind when every file fails: no output, no empty folder.
TEST(BatchCollection, EveryFileFailingLeavesNoFolders)
{
    ScratchFolder folder;
    fs::create_directories(folder / "in" / "deep");
    writeBytes(folder / "in" / "a.wav", "not audio");
    writeBytes(folder / "in" / "deep" / "b.wav", "not audio either");
    fs::create_directory(folder / "existing");
    const RunResult result =
        runSfxhost({"batch", DELAY_MODULE, "--out-dir", "existing/out", "--jobs", "2", "in/a.wav", "in/deep/b.wav"},
                   RunOptions{folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("2 files: 0 done, 2 failed, 0 skipped"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder / "existing" / "out"));
    EXPECT_TRUE(fs::is_directory(folder / "existing")) << "a folder that was there stays";

    const RunResult noModule =
        runSfxhost({"batch", "missing.so", "--out-dir", "out", "in/a.wav"}, RunOptions{folder.path()});
    EXPECT_EQ(noModule.status, 1);
    EXPECT_FALSE(fs::exists(folder / "out"));
}

struct ListCase {
    const char* name;
    bool nul;
    bool standardInput;
};

void PrintTo(const ListCase& test, std::ostream* out) { *out << test.name; }

class Shards : public testing::TestWithParam<ListCase> {};

// Each shard of a list takes every N-th file from its K-th; the shards of
// one list together are the list, each file once, placed alike in every
// shard (the base is the whole list's common folder, though a shard's own
// files may all lie deeper).
TEST_P(Shards, TogetherProcessTheListOnce)
{
    ScratchFolder folder;
    const std::vector<std::string> absolute = writeCollection(folder / "rec", 23);
    std::vector<std::string> inputs;
    std::string list;
    for (const std::string& input : absolute) {
        inputs.push_back(fs::path(input).lexically_relative(folder.path()).string());
        list += inputs.back() + (GetParam().nul ? '\0' : '\n');
    }
    if (!GetParam().nul) list += "\n"; // an empty line is skipped
    writeBytes(folder / "list", list);

    for (const int count : {1, 3, 7, 30}) {
        const std::string outDir = "out" + std::to_string(count);
        std::multiset<std::string> processed;
        for (int index = 0; index < count; ++index) {
            std::vector<std::string> command{"batch",        DELAY_MODULE,
                                             "--out-dir",    outDir,
                                             "--shard",      std::to_string(index) + "/" + std::to_string(count),
                                             "--files-from", GetParam().standardInput ? "-" : "list",
                                             "--report",     "report.jsonl"};
            if (GetParam().nul) command.push_back("-0");
            RunOptions options{folder.path()};
            if (GetParam().standardInput) options.standardInput = folder / "list";
            fs::remove(folder / "report.jsonl");
            const RunResult result = runSfxhost(command, options);
            ASSERT_EQ(result.status, 0) << result.err;
            std::vector<std::string> mine;
            for (const nlohmann::json& line : reportLines(folder / "report.jsonl")) {
                EXPECT_EQ(line["status"], "ok");
                mine.push_back(line["input"]);
                processed.insert(line["input"].get<std::string>());
            }
            std::sort(mine.begin(), mine.end());
            std::vector<std::string> expected;
            for (size_t at = static_cast<size_t>(index); at < inputs.size(); at += static_cast<size_t>(count))
                expected.push_back(inputs[at]);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(mine, expected) << "shard " << index << "/" << count;
        }
        EXPECT_EQ(processed, std::multiset<std::string>(inputs.begin(), inputs.end())) << count << " shards";
        std::vector<std::string> outputs;
        for (const std::string& input : inputs)
            outputs.push_back(fs::path(input).lexically_relative("rec").string());
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(filesUnder(folder / outDir), outputs) << count << " shards";
    }
}

INSTANTIATE_TEST_SUITE_P(Batch, Shards,
                         testing::Values(ListCase{"Lines", false, false}, ListCase{"NulSeparated", true, false},
                                         ListCase{"LinesFromStandardInput", false, true},
                                         ListCase{"NulFromStandardInput", true, true}),
                         [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// A line per file with what it came to: done (length, settings, silenced
// share, damage), failed (the reason) and skipped; a batch run again
// appends.
TEST(BatchReport, TellsEachFilesOutcome)
{
    ScratchFolder folder;
    writeAudio(folder / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 8000);
    writeBytes(folder / "bad.wav", "not audio");
    const std::string good = readBytes(folder / "good.wav");
    writeBytes(folder / "cut.wav", good.substr(0, good.size() / 2));
    const std::vector<std::string> command{"batch", NOISEGATE_MODULE, "--out-dir", "out",     "--report", "r.jsonl",
                                           "--set", "Threshold=-50",  "good.wav",  "bad.wav", "cut.wav"};
    ASSERT_EQ(runSfxhost(command, RunOptions{folder.path()}).status, 1);
    ASSERT_EQ(runSfxhost(command, RunOptions{folder.path()}).status, 1);
    const std::vector<nlohmann::json> lines = reportLines(folder / "r.jsonl");
    ASSERT_EQ(lines.size(), 6u);
    std::map<std::string, nlohmann::json> first, second;
    for (size_t i = 0; i < 3; ++i) {
        first[lines[i]["input"]] = lines[i];
        second[lines[i + 3]["input"]] = lines[i + 3];
    }
    const nlohmann::json& done = first["good.wav"];
    EXPECT_EQ(done["status"], "ok");
    EXPECT_EQ(done["output"], "out/good.wav");
    EXPECT_EQ(done["frames"], 8000);
    EXPECT_EQ(done["seconds"], 1.0);
    EXPECT_EQ(done["sample_rate"], 8000);
    EXPECT_EQ(done["channels"], 2);
    EXPECT_TRUE(done["damage"].is_null());
    EXPECT_NE(done["settings"].dump().find("Threshold"), std::string::npos) << done.dump();
    EXPECT_GE(done["silenced_percent"].get<double>(), 0.0);
    EXPECT_GT(done["time_seconds"].get<double>(), 0.0);
    EXPECT_EQ(first["bad.wav"]["status"], "failed");
    EXPECT_NE(first["bad.wav"]["reason"].get<std::string>().find("not a readable audio file"), std::string::npos);
    EXPECT_EQ(first["cut.wav"]["status"], "ok");
    EXPECT_NE(first["cut.wav"]["damage"].get<std::string>().find("frames its header promises"), std::string::npos)
        << first["cut.wav"].dump();
    EXPECT_EQ(second["good.wav"]["status"], "skipped");
    EXPECT_EQ(second["good.wav"]["reason"], "out/good.wav exists (--force replaces it)");
    EXPECT_EQ(second["bad.wav"]["status"], "failed");
}

// A list as other systems and other tools write it: CR LF line ends, blank
// lines, a file named twice (in the list and as INPUT, through "..", through
// a link to its folder): each file processed once, where first named.
TEST(BatchCollection, AListWithCrLfEndsAndFilesNamedTwice)
{
    ScratchFolder folder;
    fs::create_directories(folder / "in" / "sub");
    writeAudio(folder / "in" / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2000);
    writeAudio(folder / "in" / "sub" / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2000);
    fs::create_directory_symlink("in", folder / "linked");
    writeBytes(folder / "list.txt", "in/a.wav\r\n\r\nin/sub/b.wav\r\n\nin/sub/../a.wav\r\nlinked/sub/b.wav\r\n");
    const RunResult result = runSfxhost({"batch", DELAY_MODULE, "--out-dir", "out", "--report", "r.jsonl",
                                         "--files-from", "list.txt", "in/./sub/b.wav"},
                                        RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("2 files: 2 done, 0 failed, 0 skipped"), std::string::npos) << result.err;
    EXPECT_EQ(filesUnder(folder / "out"), (std::vector<std::string>{"a.wav", "sub/b.wav"}));
    std::vector<std::string> inputs;
    for (const nlohmann::json& line : reportLines(folder / "r.jsonl"))
        inputs.push_back(line["input"]);
    std::sort(inputs.begin(), inputs.end());
    EXPECT_EQ(inputs, (std::vector<std::string>{"in/./sub/b.wav", "in/a.wav"}));
}

// A report at a place the batch reads or writes is refused before any
// work: appended to an input (or to the list) it would damage it, and an
// output or picture put in place would replace it. Every file stays as it
// was.
TEST(BatchReport, RefusedWhereTheBatchReadsOrWrites)
{
    struct Case {
        const char* report;
        std::vector<std::string> more;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"in/b.wav", {}, "is the input in/b.wav"},
        {"in/./sub/../b.wav", {}, "is the input in/b.wav"},
        {"linked/b.wav", {}, "is the input in/b.wav"},
        {"hard.wav", {}, "is the input in/b.wav"},
        {"out/a.wav", {}, "is the output of in/a.wav"},
        {"out/a.png", {"--plot"}, "is the picture of in/a.wav"},
        {"out/b.flac", {"--type", "flac"}, "is the output of in/b.wav"},
        {"list.txt", {"--files-from", "list.txt"}, "is list.txt"},
    };
    ScratchFolder folder;
    fs::create_directories(folder / "in" / "sub");
    fs::create_directories(folder / "out");
    writeAudio(folder / "in" / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2000);
    writeAudio(folder / "in" / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 2000);
    fs::create_directory_symlink("in", folder / "linked");
    fs::create_hard_link(folder / "in" / "b.wav", folder / "hard.wav");
    writeBytes(folder / "list.txt", "in/a.wav\n");
    writeBytes(folder / "out" / "a.wav", "a report of an earlier run\n");
    std::map<std::string, std::string> before;
    for (const std::string& name : filesUnder(folder.path()))
        before[name] = readBytes(folder / name);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.report);
        std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "out", "--report", test.report};
        command.insert(command.end(), test.more.begin(), test.more.end());
        command.insert(command.end(), {"in/a.wav", "in/b.wav"});
        const RunResult result = runSfxhost(command, RunOptions{folder.path()});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(std::string("--report ") + test.report + " " + test.reason), std::string::npos)
            << result.err;
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(readBytes(folder / name), bytes) << name;
    }
}

// Interrupted at any moment, a report holds complete lines only, each for
// a file whose output is complete when it says ok.
TEST(BatchReport, InterruptedHoldsCompleteLinesOnly)
{
    ScratchFolder folder;
    std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "out", "--jobs", "6", "--report", "r.jsonl"};
    constexpr int64_t frames = 60000;
    writeAudio(folder / "in0.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, frames);
    for (int i = 0; i < 48; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        if (i > 0) fs::copy_file(folder / "in0.wav", folder / name);
        command.push_back(name);
    }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(runSfxhost(command, RunOptions{folder.path()}).status, 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::mt19937 random(29);
    int interrupted = 0;
    for (int run = 0; run < 20; ++run) {
        fs::remove_all(folder / "out");
        fs::remove(folder / "r.jsonl");
        SfxhostProcess batch(command, RunOptions{folder.path()});
        std::this_thread::sleep_for(std::chrono::microseconds(whole.count() / 10 + random() % (whole.count() * 3 / 4)));
        kill(batch.pid(), SIGINT);
        const RunResult result = batch.wait();
        if (result.status == 128 + SIGINT) ++interrupted;
        const std::string bytes = readBytes(folder / "r.jsonl");
        ASSERT_TRUE(bytes.empty() || bytes.back() == '\n') << "run " << run << " cut a line";
        for (const nlohmann::json& line : reportLines(folder / "r.jsonl")) {
            ASSERT_EQ(line["status"], "ok") << line.dump();
            EXPECT_EQ(readAudio(folder / line["output"].get<std::string>()).frames(), frames) << line.dump();
        }
    }
    EXPECT_GE(interrupted, 10) << "most runs should end by the signal";
}

// Names as a file system takes them: control characters come back from
// the report's JSON as they were (and show as \xNN in the lines printed); bytes that are not UTF-8, which JSON text
// cannot hold, show as U+FFFD in the text and exactly in hexadecimal beside
// it, so that the report still names the file.
TEST(BatchReport, NamesEveryFileExactly)
{
    ScratchFolder folder;
    const std::string control = "tab\tbell\x07 new\nline.wav", latin1 = "caf\xe9.wav";
    for (const std::string& name : {control, latin1})
        writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 800);
    writeBytes(folder / "list", control + '\0' + latin1 + '\0');
    const RunResult result = runSfxhost(
        {"batch", DELAY_MODULE, "--no-auto", "--out-dir", "out", "--report", "r.jsonl", "--files-from", "list", "-0"},
        RunOptions{folder.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    // One line a file on the terminal too, its control characters shown.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
    EXPECT_NE(result.out.find("ok    tab\\x09bell\\x07 new\\x0aline.wav -> out/tab\\x09bell"), std::string::npos)
        << result.out;
    auto hex = [](const std::string& bytes) {
        std::string text;
        for (const unsigned char byte : bytes) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 15];
        }
        return text;
    };
    std::map<std::string, nlohmann::json> lines;
    for (const nlohmann::json& line : reportLines(folder / "r.jsonl"))
        lines[line.value("input_hex", hex(line["input"].get<std::string>()))] = line;
    ASSERT_EQ(lines.size(), 2u);
    const nlohmann::json& plain = lines[hex(control)];
    EXPECT_EQ(plain["input"], control);
    EXPECT_EQ(plain["output"], "out/" + control);
    EXPECT_FALSE(plain.contains("input_hex"));
    const nlohmann::json& other = lines[hex(latin1)];
    EXPECT_EQ(other["input"], "caf\xef\xbf\xbd.wav");
    EXPECT_EQ(other["output_hex"], hex("out/" + latin1));
}

// A report that reaches a full disk (here the file-size limit, which writes
// meet alike) keeps the whole lines it held and no part of the one that did
// not fit, so that a later run's lines still begin lines of their own; the
// batch says so in its exit status, and the files themselves are done.
TEST(BatchReport, AFullDiskKeepsNoPartOfALine)
{
    ScratchFolder folder;
    constexpr long limit = 16384;
    for (const char* name : {"a.wav", "b.wav"})
        writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 1000);
    const std::string earlier = "{\"input\":\"" + std::string(limit - 200, 'x') + "\"}\n";
    writeBytes(folder / "r.jsonl", earlier);
    RunOptions options{folder.path()};
    options.fileSizeLimit = limit;
    const RunResult result = runSfxhost(
        {"batch", DELAY_MODULE, "--no-auto", "--out-dir", "out", "--report", "r.jsonl", "a.wav", "b.wav"}, options);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("r.jsonl: cannot write the report"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("2 files: 2 done"), std::string::npos) << result.err;
    const std::string after = readBytes(folder / "r.jsonl");
    EXPECT_EQ(after.size(), earlier.size()) << "kept: " << after.substr(std::min(after.size(), earlier.size()));
    EXPECT_EQ(after.compare(0, earlier.size(), earlier), 0);
    EXPECT_EQ(filesUnder(folder / "out"), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// The memory budget is the whole batch's: files that each fit in it run,
// however many jobs share it; one that needs more than all of it fails
// alone, and says how much, the budget, the jobs and the way out.
TEST(BatchResources, TheMemoryBudgetIsTheWholeBatchs)
{
    ScratchFolder folder;
    std::vector<std::string> command{"batch", NOISEGATE_MODULE, "--out-dir", "out", "--jobs",
                                     "8",     "--max-memory",   "20"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "fast" + std::to_string(i) + ".wav";
        writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 768000, 20000);
        command.push_back(name);
    }
    const RunResult result = runSfxhost(command, RunOptions{folder.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("8 files: 8 done, 0 failed"), std::string::npos) << result.err;

    writeAudio(folder / "faster.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16 * 768000, 20000);
    const RunResult refused = runSfxhost({"batch", NOISEGATE_MODULE, "--out-dir", "out2", "--jobs", "8", "--max-memory",
                                          "20", "faster.wav", "fast0.wav"},
                                         RunOptions{folder.path()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("FAIL  faster.wav: at 12288000 Hz the effect and sfxhost need about"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("more than the whole budget of 20 MiB (--max-memory 20) that the 2 jobs share"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("; --max-memory "), std::string::npos) << refused.err;
    EXPECT_EQ(filesUnder(folder / "out2"), std::vector<std::string>{"fast0.wav"});
}

// Auto's measurement and trials take their share of the budget too: a
// budget that the files fit without auto fails one that auto would measure
// in more, named as auto's and with the way out; one that fits a single
// file's trials lets the files take turns.
TEST(BatchResources, AutosTrialsAreInTheMemoryBudget)
{
    ScratchFolder folder;
    // A minute of stereo at 8 kHz: its trials hold about 10 MiB, its
    // processing less than one.
    for (const char* name : {"a.wav", "b.wav"})
        writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 60 * 8000);
    auto batch = [&](const char* out, const char* budget, std::vector<std::string> more) {
        std::vector<std::string> command{"batch", NOISEGATE_MODULE, "--out-dir", out,    "--jobs",
                                         "2",     "--max-memory",   budget,      "a.wav"};
        command.insert(command.end(), more.begin(), more.end());
        return runSfxhost(command, RunOptions{folder.path()});
    };
    const RunResult plain = batch("plain", "6", {"--no-auto"});
    EXPECT_EQ(plain.status, 0) << plain.err;

    const RunResult refused = batch("refused", "6", {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("FAIL  a.wav: at 8000 Hz auto's measurement and trials need about"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("more than the whole budget of 6 MiB (--max-memory 6) that the one job holds"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("or more runs it; --no-auto runs it without them"), std::string::npos) << refused.err;
    EXPECT_TRUE(filesUnder(folder / "refused").empty());

    const RunResult turns = batch("turns", "16", {"b.wav"});
    EXPECT_EQ(turns.status, 0) << turns.err;
    EXPECT_NE(turns.err.find("2 files: 2 done, 0 failed"), std::string::npos) << turns.err;
}

// A small file system of its own, unmounted at the end.
class SmallDisk {
  public:
    SmallDisk(const fs::path& at, const char* size) : at_(at)
    {
        fs::create_directories(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    fs::path at_;
    bool mounted_ = false;
};

// Free space goes to the files that fit: on a 30 MiB disk, 16 outputs of
// 4.3 MB written 8 at a time give the 7 that fit, not parts of all of them;
// the others fail, naming the full disk, and leave nothing.
TEST(BatchResources, AFullDiskTakesTheFilesThatFit)
{
    ScratchFolder folder;
    SmallDisk disk(folder / "disk", "30m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    constexpr int64_t frames = 4300000 / 4;
    std::vector<std::string> command{"batch", DELAY_MODULE, "--out-dir", "disk/out", "--jobs", "8"};
    writeAudio(folder / "in00.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, frames);
    for (int i = 0; i < 16; ++i) {
        const std::string name = std::string("in") + (i < 10 ? "0" : "") + std::to_string(i) + ".wav";
        if (i > 0) fs::copy_file(folder / "in00.wav", folder / name);
        command.push_back(name);
    }
    const uintmax_t fit = fs::space(folder / "disk").available / fs::file_size(folder / "in00.wav");
    ASSERT_EQ(fit, 7u);
    const RunResult result = runSfxhost(command, RunOptions{folder.path()});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> outputs = ScratchFolder::filesIn(folder / "disk" / "out");
    EXPECT_EQ(outputs.size(), 7u) << result.err;
    EXPECT_NE(result.err.find("16 files: 7 done, 9 failed, 0 skipped"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    for (const std::string& name : outputs) {
        ASSERT_NE(name[0], '.') << "left " << name;
        EXPECT_EQ(readAudio(folder / "disk" / "out" / name).frames(), frames) << name;
    }
}

} // namespace
