#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sndfile.h>
#include <sys/types.h>

// Audio files for the host's tests, made and read with libsndfile.
struct AudioData {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<float> samples; // interleaved

    int64_t frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
    float at(int64_t frame, int channel) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};

// A signal as a function of frame and channel.
using Signal = std::function<float(int64_t frame, int channel)>;

// Speech-like test material: bursts of a tone with quiet noise between them,
// different in each channel, values that every integer format holds exactly.
float testSignal(int64_t frame, int channel);

void writeAudio(const std::filesystem::path& path, int format, int channels, int sampleRate, int64_t frames,
                const Signal& signal = testSignal);
AudioData readAudio(const std::filesystem::path& path);

// A 16-bit FLAC as an encoder writing to a pipe leaves it: flac encodes raw
// samples from its standard input to its standard output, so its header
// gives 0 for the length and no checksum.
void writeUnknownLengthFlac(const std::filesystem::path& path, int channels, int sampleRate, int64_t frames,
                            const Signal& signal = testSignal);

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the files in it, sorted.
    std::vector<std::string> files() const { return filesIn(path_); }
    static std::vector<std::string> filesIn(const std::filesystem::path& folder);

  private:
    std::filesystem::path path_;
};

// sfxhost run as a program, with its exit status and what it printed.
struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

struct RunOptions {
    std::filesystem::path workingFolder;   // empty: the test's own
    long fileSizeLimit = 0;                // bytes a file may grow to (a full disk, as seen by writes); 0: none
    std::filesystem::path standardInput{}; // a file to read as standard input; empty: none
    bool stdoutClosed = false;             // standard output a pipe whose reader has gone, SIGPIPE as a shell leaves it
    // Processes and threads the user may have (ulimit -u); 0: no limit. Run
    // as root, sfxhost runs as a user of its own, who has no other process
    // (root's are not limited), the working folder handed to it.
    long processLimit = 0;
};

// sfxhost started as a child process; wait() collects it.
class SfxhostProcess {
  public:
    explicit SfxhostProcess(const std::vector<std::string>& arguments, const RunOptions& options = {});
    pid_t pid() const { return pid_; }
    RunResult wait();

  private:
    ScratchFolder capture_;
    pid_t pid_ = -1;
};

inline RunResult runSfxhost(const std::vector<std::string>& arguments, const RunOptions& options = {})
{
    return SfxhostProcess(arguments, options).wait();
}
