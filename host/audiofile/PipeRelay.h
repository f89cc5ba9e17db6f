#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace sfxhost::audiofile {

// A pipe of its own whose bytes a thread carries on to a target descriptor,
// every write there checked. For an encoder that must see a pipe to write a
// stream (one that would otherwise leave room for a header it fills in at
// the end), while the bytes go to a target that may be anything. After a
// write to the target fails, the thread keeps emptying the pipe, so the
// encoder never waits, and error() tells.
class PipeRelay {
  public:
    // Throws HostError (failed), naming displayPath, when no pipe can be had.
    PipeRelay(int target, const char* displayPath);
    // Closes the pipe's write end if still open and waits for the thread.
    ~PipeRelay();
    PipeRelay(const PipeRelay&) = delete;
    PipeRelay& operator=(const PipeRelay&) = delete;

    // The end to write into.
    int writeEnd() const { return ends_[1]; }
    // Closes the write end and waits until every byte has been carried.
    void finish();
    // The errno of the first write to the target that failed, or 0.
    int error() const { return error_.load(std::memory_order_acquire); }

  private:
    void carry();

    int target_;
    int ends_[2] = {-1, -1};
    std::atomic<int> error_{0};
    std::thread thread_;
};

} // namespace sfxhost::audiofile
