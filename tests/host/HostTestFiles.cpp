/*
 * Makes audio files for the host's tests, reads them back, and runs sfxhost as a child process
 * with its output captured in files. Samples come from a function of frame and channel, so a test
 * can compute what it expects instead of storing it. Constructing a SfxhostProcess starts the
 * program and returns at once; wait() collects its exit status and only then reads the captures.
 * Statuses 120 to 126 from the child's setup code mean that a step before or at execv failed.
 */
#include "HostTestFiles.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

float testSignal(int64_t frame, int channel)
{
    // Bursts of 0.1 s every 0.25 s (at 8 kHz and up), quiet noise between.
    const bool burst = frame % 2000 < 800;
    // The frequency depends on the channel, so swapped channels show up in a comparison.
    const double tone = 0.6 * std::sin(static_cast<double>(frame) * (0.05 + 0.02 * channel));
    // Repeatable noise within 0.002 of zero: frame 800 of channel 0 leaves remainder 45, which
    // gives 15 / 30 * 0.002 = 0.001 and is rounded to 33/32768.
    const auto noise = static_cast<double>((frame * 7919 + channel * 104729) % 61 - 30) / 30.0 * 0.002;
    // Quantized to 1/2^15: every sample is exact in 16-bit and wider types.
    return static_cast<float>(std::round((burst ? tone : noise) * 32768.0) / 32768.0);
}

// A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
// failure.
void writeAudio(const std::filesystem::path& path, int format, int channels, int sampleRate, int64_t frames,
                const Signal& signal)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f * channels + c)] = signal(f, c);
    ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    ASSERT_EQ(sf_close(file), 0);
}

AudioData readAudio(const std::filesystem::path& path)
{
    AudioData data;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the next line
    // returns empty data instead.
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return data;
    data.channels = info.channels;
    data.sampleRate = info.samplerate;
    data.format = info.format;
    if (info.frames == SF_COUNT_MAX) {
        // A length the header does not give: read to the end.
        std::vector<float> chunk(static_cast<size_t>(4096 * info.channels));
        // got counts frames, so a short last chunk adds only the samples really read.
        for (sf_count_t got; (got = sf_readf_float(file, chunk.data(), 4096)) > 0;)
            data.samples.insert(data.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    } else {
        data.samples.resize(static_cast<size_t>(info.frames * info.channels));
        EXPECT_EQ(sf_readf_float(file, data.samples.data(), info.frames), info.frames);
    }
    sf_close(file);
    return data;
}

void writeUnknownLengthFlac(const std::filesystem::path& path, int channels, int sampleRate, int64_t frames,
                            const Signal& signal)
{
    // Raw input from a pipe announces no length, and output through a redirected stdout leaves the
    // total unknown in the header. The path stands in single quotes and must not contain one.
    const std::string command =
        "flac -s -c --force-raw-format --endian=little --sign=signed --bps=16 --channels=" + std::to_string(channels) +
        " --sample-rate=" + std::to_string(sampleRate) + " - > '" + path.string() + "'";
    FILE* encoder = popen(command.c_str(), "w");
    ASSERT_NE(encoder, nullptr) << command;
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // The upper bound keeps 1.0 from becoming 32768, which does not fit 16 bits; it
            // becomes 32767.
            const auto sample =
                static_cast<int16_t>(std::lround(std::clamp(signal(f, c), -1.0f, 32767.0f / 32768.0f) * 32768.0f));
            const unsigned char bytes[2] = {static_cast<unsigned char>(sample & 0xFF),
                                            static_cast<unsigned char>((sample >> 8) & 0xFF)};
            fwrite(bytes, 1, 2, encoder);
        }
    // pclose waits for the encoder, so the file is complete when this returns.
    ASSERT_EQ(pclose(encoder), 0) << command;
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the X characters in place, hence a string that can be modified.
    std::string pattern = (std::filesystem::temp_directory_path() / "sfxhost-test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, which a destructor must
    // not do.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Directory iteration has no specified order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

SfxhostProcess::SfxhostProcess(const std::vector<std::string>& arguments, const RunOptions& options)
{
    const std::filesystem::path out = capture_ / "out", err = capture_ / "err";
    pid_ = fork();
    // Only the child goes on from here, and it never returns: it ends in execv or in _exit, which
    // skips the exit handlers inherited from the test program.
    if (pid_ != 0) return;
    // Done before the other files are opened, so a relative standardInput is looked up in the
    // working folder.
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(120);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(121);
    if (!options.standardInput.empty() && !freopen(options.standardInput.c_str(), "r", stdin)) _exit(125);
    if (options.stdoutClosed) {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(124);
        // With no reader left, every write to stdout fails. The default SIGPIPE action is restored
        // because an ignored signal stays ignored across execv.
        close(ends[0]);
        close(ends[1]);
        signal(SIGPIPE, SIG_DFL);
    }
    if (options.fileSizeLimit > 0) {
        // SIGXFSZ as a shell leaves it: sfxhost must itself keep it from
        // ending the run.
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        signal(SIGXFSZ, SIG_DFL);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
    }
    if (options.processLimit > 0) {
        // Root is not held to a process limit, so the child becomes an ordinary user first. It
        // hands over the folder while it still may, and drops groups and group id before the user
        // id, after which it could not. The capture files are already open and stay writable.
        if (getuid() == 0) {
            constexpr uid_t limitedUser = 54321;
            const std::filesystem::path folder =
                options.workingFolder.empty() ? std::filesystem::current_path() : options.workingFolder;
            if (chown(folder.c_str(), limitedUser, limitedUser) != 0) _exit(126);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (lchown(entry.path().c_str(), limitedUser, limitedUser) != 0) _exit(126);
            if (setgroups(0, nullptr) != 0 || setgid(limitedUser) != 0 || setuid(limitedUser) != 0) _exit(126);
        }
        const rlimit limit{static_cast<rlim_t>(options.processLimit), static_cast<rlim_t>(options.processLimit)};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
        // The leak check at the end of a sanitizer build's run starts a
        // thread of its own.
        const char* sanitizer = getenv("ASAN_OPTIONS");
        // Appended, so options already set are kept.
        setenv("ASAN_OPTIONS", (std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0").c_str(), 1);
    }
    // The pointers borrow from arguments, which stays alive until execv replaces the process.
    std::vector<char*> argv{const_cast<char*>(SFXHOST)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(SFXHOST, argv.data());
    _exit(122);
}

RunResult SfxhostProcess::wait()
{
    int status = 0;
    waitpid(pid_, &status, 0);
    RunResult result;
    // Death by a signal is reported as shells do it: signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(capture_ / "out");
    result.err = slurp(capture_ / "err");
    return result;
}
