#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sfxhost::process {
// What a progress line shows: a label, the share done, the speed as a
// multiple of real time (left out when negative), the time left, and any
// counts ("3/20 files  1.2 of 4.5 GB").
struct ProgressState {
    std::string label;
    double share = 0; // 0 to 1
    double speed = -1;
    double secondsLeft = 0;
    std::string counts;
};

// The line for a terminal `columns` wide, never wider than columns - 1 (the
// last column would wrap on some terminals): the bar shrinks first, then the
// speed goes, then the bar, then the counts, then the label is shortened.
std::string progressLine(const ProgressState& state, int columns);

// A progress bar on stderr: percent done, speed as a multiple of real time,
// and the time left, fitted to the terminal's width. Redrawn at most ten
// times a second; cleared by finish() or destruction. Draws nothing when
// disabled (stderr is no terminal, or the user asked for quiet).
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
