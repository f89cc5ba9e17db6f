// sfxhost validate as a user runs it: one line per check, the final count,
// the exit status, and each fault of a broken module caught by its check
// while the validator survives and the other checks still run.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

#include "HostTestFiles.h"

namespace {

// The battery, in order.
const std::vector<std::string> allChecks = {
    "exports",  "create-close", "unknown-requests",      "texts",         "defaults",     "parameter-round-trips",
    "programs", "in-place",     "block-size-invariance", "two-instances", "sample-rates", "non-finite-input",
    "reset",    "latency",      "realtime-safety"};

const bool watchesRealtime = std::string(REALTIME_WATCH) != "none";

struct Report {
    int status = -1;
    std::string out;
    std::map<std::string, std::string> lines; // check name -> its line
    std::string last;                         // the final line
};

Report validate(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "validate");
    const RunResult result = runSfxhost(arguments);
    Report report{result.status, result.out, {}, {}};
    std::istringstream lines(result.out);
    std::string line;
    const std::regex checkLine("^(PASS|FAIL|SKIP)  ([a-z-]+): .*");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, checkLine)) report.lines[match[2]] = line;
        if (!line.empty() && line[0] != ' ') report.last = line;
    }
    return report;
}

std::string lineOf(const Report& report, const std::string& check)
{
    const auto found = report.lines.find(check);
    return found == report.lines.end() ? "missing" : found->second;
}

std::string verdict(const Report& report, const std::string& check) { return lineOf(report, check).substr(0, 4); }

// Every check has its line; those in `failing` fail, the others pass (or are
// skipped where the build cannot watch the audio path); the count adds up.
void expectVerdicts(const Report& report, const std::set<std::string>& failing)
{
    int passed = 0;
    for (const std::string& check : allChecks) {
        const std::string expected =
            failing.count(check) ? "FAIL" : (check == "realtime-safety" && !watchesRealtime ? "SKIP" : "PASS");
        EXPECT_EQ(verdict(report, check), expected) << check << "\n" << report.out;
        passed += expected == "PASS";
    }
    EXPECT_EQ(report.last, std::to_string(passed) + " passed, " + std::to_string(failing.size()) + " failed")
        << report.out;
    EXPECT_EQ(report.status, failing.empty() ? 0 : 1) << report.out;
}

TEST(Validate, TheNoiseGatePassesEveryCheck) { expectVerdicts(validate({"--seed", "7", NOISEGATE_MODULE}), {}); }

TEST(Validate, AModuleWithoutFaultsPassesEveryCheck)
{
    expectVerdicts(validate({"--seed", "7", FAULTY_NONE_MODULE}), {});
}

struct FaultCase {
    const char* name;
    const char* module;
    std::vector<std::string> extraArguments;
    std::set<std::string> failing;
    const char* check;             // the check whose line must say...
    const char* words;             // ...this
    const char* hostile = nullptr; // HOSTILE_EFFECT for HOSTILE_MODULE
};

void PrintTo(const FaultCase& test, std::ostream* out) { *out << test.name; }

class BrokenModule : public testing::TestWithParam<FaultCase> {};

TEST_P(BrokenModule, IsCaughtByItsCheckWhileTheOthersStillRun)
{
    const FaultCase& test = GetParam();
    std::vector<std::string> arguments = {"--seed", "3"};
    arguments.insert(arguments.end(), test.extraArguments.begin(), test.extraArguments.end());
    arguments.push_back(test.module);
    if (test.hostile) setenv("HOSTILE_EFFECT", test.hostile, 1);
    const Report report = validate(arguments);
    unsetenv("HOSTILE_EFFECT");
    expectVerdicts(report, test.failing);
    if (test.failing.count(test.check)) {
        EXPECT_NE(lineOf(report, test.check).find(test.words), std::string::npos) << lineOf(report, test.check);
    }
}

// Every check that processes audio meets the crash.
const std::set<std::string> processingChecks = {
    "create-close", "parameter-round-trips", "programs", "in-place", "block-size-invariance", "two-instances",
    "sample-rates", "non-finite-input",      "reset",    "latency",  "realtime-safety"};

std::set<std::string> withoutRealtimeWhereUnwatched(std::set<std::string> checks)
{
    if (!watchesRealtime) checks.erase("realtime-safety");
    return checks;
}

const FaultCase faultCases[] = {
    {"AllocatesInProcessing",
     FAULTY_ALLOCATING_MODULE,
     {},
     withoutRealtimeWhereUnwatched({"realtime-safety"}),
     "realtime-safety",
     std::string(REALTIME_WATCH) == "sanitizer" ? "RealtimeSanitizer" : "allocations or releases"},
    {"WritesANameOfFortyBytes",
     FAULTY_LONG_NAME_MODULE,
     {},
     {"texts", "defaults"},
     "texts",
     "parameter 0's name runs past 32 bytes (40 bytes written)"},
    {"CrashesInProcessing",
     FAULTY_CRASHING_MODULE,
     {},
     withoutRealtimeWhereUnwatched(processingChecks),
     "in-place",
     "crashed"},
    // Only the strict mode holds a value outside 0 to 1 against an effect.
    {"ReadsBackValuesOutsideZeroToOne", FAULTY_UNCLAMPED_MODULE, {}, {}, "", ""},
    // (The test modules write a unit text for a parameter they lack, which
    // the strict mode fails too.)
    {"ReadsBackValuesOutsideZeroToOneStrictly",
     FAULTY_UNCLAMPED_MODULE,
     {"--strict"},
     {"parameter-round-trips", "unknown-requests"},
     "parameter-round-trips",
     "parameter 0 set to inf reads inf; parameter 0 set to -inf reads -inf; parameter 0 set to -1 reads -1"},
    {"HangsOnARequest",
     FAULTY_HANGING_MODULE,
     {"--timeout", "2"},
     {"unknown-requests"},
     "unknown-requests",
     "did not finish within 2 s"},
    // Caught as it happens, before the memory past the outputs would make it
    // a crash of no known cause.
    {"WritesPastItsOutputs",
     HOSTILE_MODULE,
     {},
     withoutRealtimeWhereUnwatched(processingChecks),
     "in-place",
     "given a block of 512 frames, it wrote past its end in output 0",
     "overrun"},
    // Named, not met as a buffer too large to make or a wait without end.
    {"ReportsALatencyOfDays",
     HOSTILE_MODULE,
     {"--timeout", "20"},
     withoutRealtimeWhereUnwatched(processingChecks),
     "reset",
     "at 44100 Hz it reports a latency of 2147483647 samples (0 to 60 s are possible)",
     "latency-huge"},
};

INSTANTIATE_TEST_SUITE_P(Validate, BrokenModule, testing::ValuesIn(faultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(Validate, PrintsItsSeedSoThatARunCanBeReplayed)
{
    const Report first = validate({FAULTY_NONE_MODULE});
    std::smatch match;
    ASSERT_TRUE(std::regex_search(first.out, match, std::regex("replay with --seed ([0-9]+)"))) << first.out;
    const Report again = validate({"--seed", match[1], FAULTY_NONE_MODULE});
    EXPECT_EQ(again.out, first.out);
}

// The gate stores what it is sent and reads back its image, so a NaN reads
// back as NaN: no normalized value, and one the interface gives no meaning,
// so even the strict mode takes it.
TEST(Validate, TheNoiseGatePassesEveryStrictCheck)
{
    expectVerdicts(validate({"--strict", "--seed", "7", NOISEGATE_MODULE}), {});
}

TEST(Validate, AFileThatIsNoModuleFailsEveryCheck)
{
    ScratchFolder folder;
    std::ofstream(folder / "fake.so") << "not a library";
    const Report report = validate({(folder / "fake.so").string()});
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(lineOf(report, "exports").find("is not an ELF file"), std::string::npos) << report.out;
    EXPECT_NE(lineOf(report, "defaults").find("cannot load module"), std::string::npos) << report.out;
}

// A check ends with everything its module started: a process the module
// starts, which holds the check's pipes, makes the check time out and then
// ends with it.
TEST(Validate, EndsTheProcessesAModuleStarts)
{
    ScratchFolder folder;
    const std::string pids = (folder / "pids").string();
    setenv("HOSTILE_EFFECT", "entry-forks", 1);
    setenv("HOSTILE_PIDS", pids.c_str(), 1);
    const Report report = validate({"--timeout", "1", HOSTILE_MODULE});
    unsetenv("HOSTILE_EFFECT");
    unsetenv("HOSTILE_PIDS");
    EXPECT_NE(lineOf(report, "create-close").find("did not finish within 1 s"), std::string::npos) << report.out;
    // Ended: gone, or a zombie that its new parent has not collected yet.
    auto running = [](int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    };
    std::ifstream list(pids);
    int started = 0, alive = 0;
    for (int pid = 0; list >> pid; ++started)
        if (running(pid)) {
            ++alive;
            kill(pid, SIGKILL);
        }
    EXPECT_GT(started, 0);
    EXPECT_EQ(alive, 0) << "of " << started;
}

// A FIFO at the module's path is refused as no module file, at once: read
// or loaded, it would keep every check waiting for a writer.
TEST(Validate, AFifoIsNoModuleAndKeepsNoCheckWaiting)
{
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo.so").c_str(), 0600), 0);
    const Report report = validate({"--timeout", "20", (folder / "fifo.so").string()});
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(lineOf(report, "exports").find("is not a regular file"), std::string::npos) << report.out;
    EXPECT_NE(lineOf(report, "defaults").find("it is a FIFO, not a module file"), std::string::npos) << report.out;
    EXPECT_EQ(report.out.find("did not finish"), std::string::npos) << report.out;
}

} // namespace
