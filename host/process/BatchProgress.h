#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sfxhost::process {

// Progress over a whole batch on stderr: files done of all, bytes of input
// done of all (the files being processed counted by their share done), and
// the time left, on one line fitted to the terminal, redrawn ten times a
// second by a thread of its own. The jobs only store their share done
// (share()), which takes no lock; lines printed through print() appear
// above the bar. Draws nothing when disabled.
class BatchProgress {
  public:
    BatchProgress(bool enabled, const std::vector<std::string>& inputs);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // Where file `index` stores its share done, in millionths.
    std::atomic<int32_t>& share(size_t index) { return shares_[index]; }
    // Counts file `index` as finished (done, failed or skipped).
    void finished(size_t index);
    // Prints a line to stream, above the bar; its control characters (a
    // name's newline among them) as \xNN, so that it stays one line.
    void print(std::FILE* stream, const std::string& line);
    // Stops drawing and clears the bar.
    void finish();

    static constexpr int32_t whole = 1000000;

  private:
    void draw();
    void run();

    bool enabled_;
    std::vector<uint64_t> bytes_;
    uint64_t totalBytes_ = 0;
    std::unique_ptr<std::atomic<int32_t>[]> shares_;
    size_t finished_ = 0;
    bool drawn_ = false, stopping_ = false;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread drawer_;
};

} // namespace sfxhost::process
