// sfxhost under a limit of processes (ulimit -u) that leaves it no thread
// besides its first: what it can do on that one it does, with the output it
// gives without the limit, and where it runs fewer jobs than asked it says
// so and names --jobs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ProcessLimit, WhatOneThreadCanDoIsDoneOnOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments; // "@" where the results go
        std::vector<std::string> outputs;   // under the results' folder
        const char* warning;                // on stderr under the limit, or nothing
    };
    const Case cases[] = {
        {"process", {"process", "--no-auto", DELAY_MODULE, "a.wav", "@/a.wav"}, {"a.wav"}, nullptr},
        // Auto's trials too, and the picture.
        {"process with auto",
         {"process", "--plot", "@/a.png", NOISEGATE_MODULE, "a.wav", "@/a.flac"},
         {"a.flac"},
         nullptr},
        {"batch of one job",
         {"batch", "--jobs", "1", "--out-dir", "@", NOISEGATE_MODULE, "a.wav", "b.wav"},
         {"a.wav", "b.wav"},
         nullptr},
        {"batch of more jobs",
         {"batch", "--jobs", "3", "--out-dir", "@", NOISEGATE_MODULE, "a.wav", "b.wav"},
         {"a.wav", "b.wav"},
         "sfxhost: warning: 1 job at a time, not 2: cannot start another thread (Resource temporarily unavailable; "
         "ulimit -u limits the processes and threads of a user); --jobs 1 asks for no more\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string results[2];
        for (const long limit : {0L, 1L}) {
            ScratchFolder folder;
            // Past the few blocks that run in turn without threads anyway.
            for (const char* name : {"a.wav", "b.wav"})
                writeAudio(folder / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000 * 10);
            std::vector<std::string> arguments = test.arguments;
            for (std::string& argument : arguments)
                if (argument[0] == '@') argument.replace(0, 1, "out");
            if (test.arguments[0] == "process") fs::create_directory(folder / "out");
            RunOptions options{folder.path()};
            options.processLimit = limit;
            const RunResult result = runSfxhost(arguments, options);
            ASSERT_EQ(result.status, 0) << "limit " << limit << ": " << result.err;
            const bool warned = test.warning && result.err.find(test.warning) != std::string::npos;
            EXPECT_EQ(warned, test.warning && limit > 0) << "limit " << limit << ": " << result.err;
            for (const std::string& output : test.outputs)
                results[limit] += bytesOf(folder / "out" / output);
        }
        EXPECT_FALSE(results[0].empty());
        EXPECT_TRUE(results[0] == results[1]) << "the output under the limit differs";
    }
}

// The validator runs each check in a process of its own: none can run, and
// each failure says why.
TEST(ProcessLimit, TheValidatorSaysWhyNoCheckRuns)
{
    ScratchFolder folder;
    RunOptions options{folder.path()};
    options.processLimit = 1;
    const RunResult result = runSfxhost({"validate", "--seed", "1", DELAY_MODULE}, options);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("FAIL  exports: cannot start a process: Resource temporarily unavailable (each check "
                              "runs in a process of its own; ulimit -u limits a user's processes and threads)\n"),
              std::string::npos)
        << result.out;
}

} // namespace
