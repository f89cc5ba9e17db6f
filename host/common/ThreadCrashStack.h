#pragma once

#include <cstddef>

namespace sfxhost::common {

// A stack of its own for the crash handler on the thread that makes it,
// held until it is destroyed on that thread: where a module (or anything on
// the thread) runs out of stack, the handler still runs, tells the crash and
// removes the unfinished outputs, as it does on the main thread. Made first
// thing on every thread that sfxhost starts to call a module or handle
// files; where the thread has such a stack already (a sanitizer's), or none
// can be made, it leaves the thread as it is. On Windows it asks for that
// much stack to be kept back for the exception filter.
class ThreadCrashStack {
  public:
    ThreadCrashStack();
    ~ThreadCrashStack();
    ThreadCrashStack(const ThreadCrashStack&) = delete;
    ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

    static constexpr size_t bytes = 64 * 1024;

  private:
    void* mapping_ = nullptr;
    size_t mappedBytes_ = 0;
};

} // namespace sfxhost::common
