#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sfxhost::process {

// A progress bar on stderr: percent done, speed as a multiple of real time,
// and the time left. Redrawn at most ten times a second; cleared by finish()
// or destruction. Draws nothing when disabled (stderr is no terminal, or the
// user asked for quiet).
class ProgressBar {
public:
    ProgressBar(bool enabled, const std::string& label, int64_t totalFrames, int sampleRate);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int64_t framesDone);
    void finish();

    // Whether a bar would show: stderr is a terminal.
    static bool stderrIsTerminal();

private:
    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    int64_t totalFrames_;
    int sampleRate_;
    std::chrono::steady_clock::time_point started_, lastDrawn_;
};

} // namespace sfxhost::process
