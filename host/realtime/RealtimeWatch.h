#pragma once

#include <cstdint>

namespace sfxhost::realtime {

// Calls that have no place on the audio path, counted while an effect's
// processing or set-parameter entry runs on this thread: they allocate, wait
// for another thread, sleep, or touch files, any of which can make the audio
// drop out.
struct RealtimeViolations {
    int64_t allocations = 0;  // malloc, calloc, realloc, free, aligned forms, operator new and delete
    int64_t locks = 0;        // pthread mutex, read-write and spin locks
    int64_t sleeps = 0;       // sleep, usleep, nanosleep, clock_nanosleep
    int64_t fileAccesses = 0; // open, read, write, close and the stdio functions on files

    int64_t total() const { return allocations + locks + sleeps + fileAccesses; }
};

// How this build watches the audio path. Counting replaces the C library's
// functions in the program itself and needs a build without sanitizers (they
// own malloc); a RealtimeSanitizer build leaves the watching to the
// sanitizer, which stops the program at the first violation.
enum class RealtimeWatchMode { counting, sanitizer, unavailable };

namespace RealtimeWatch {
RealtimeWatchMode mode();
// Why the watch is unavailable in this build; empty when it is available.
const char* unavailableReason();
// The calls counted on this thread since the last reset.
RealtimeViolations counted();
void reset();
} // namespace RealtimeWatch

// Marks the current thread as inside an audio entry for the scope's life.
// Allocates nothing and takes no lock itself.
class AudioEntryScope {
  public:
    explicit AudioEntryScope(bool active);
    ~AudioEntryScope();
    AudioEntryScope(const AudioEntryScope&) = delete;
    AudioEntryScope& operator=(const AudioEntryScope&) = delete;

  private:
    bool active_;
};

} // namespace sfxhost::realtime
