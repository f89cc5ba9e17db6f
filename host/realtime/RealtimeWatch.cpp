/*
 * Counts what a thread does inside an audio entry that could hold it up: allocations and releases,
 * locks, sleeps and file accesses. AudioEntryScope raises a thread-local flag, and the replaced C
 * library functions look at it, add to that thread's violations and pass the call on. Allocations
 * come in through the observer registered with GlobalAllocation instead. Resetting, running the
 * entry and reading the counts must all happen on one thread. With the real-time sanitizer,
 * detection is left to its runtime; builds that can do neither report the watch as unavailable and
 * say why.
 */
#include "RealtimeWatch.h"

#include "GlobalAllocation.h"

#include <cstdlib>
#include <cstring>

#include "SanitizerBuild.h"

// How this build watches (RealtimeWatchMode): one of these is defined.
#if defined(SFX_RTSAN)
#define SFX_WATCH_BY_SANITIZER 1
#elif defined(SFX_UNDER_SANITIZER) || !defined(__GLIBC__)
// Without glibc, or with another sanitizer's runtime in place, the replacements at the end are not
// compiled at all.
#define SFX_WATCH_UNAVAILABLE 1
#else
#define SFX_WATCH_BY_COUNTING 1
#endif

#if defined(SFX_WATCH_BY_COUNTING)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>
#endif

#if defined(SFX_WATCH_BY_SANITIZER)
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();
#endif

namespace {

// Plain thread-local state: the functions below run inside malloc and the
// lock functions themselves, where nothing may allocate or lock.
thread_local bool insideAudioEntry = false;
// One set for each thread, so counting needs no atomics, and work on other threads never shows up
// in an entry's figures.
thread_local sfxhost::realtime::RealtimeViolations violations;

} // namespace

namespace sfxhost::realtime {

// An inactive scope touches neither the flag nor the sanitizer, so callers can create one
// unconditionally.
AudioEntryScope::AudioEntryScope(bool active) : active_(active)
{
    if (!active_) return;
#if defined(SFX_WATCH_BY_SANITIZER)
    __rtsan_realtime_enter();
#endif
    insideAudioEntry = true;
}

AudioEntryScope::~AudioEntryScope()
{
    if (!active_) return;
    // Undone in the reverse order of the constructor. The flag is a plain bool without depth, so
    // the end of an active scope ends counting for the thread whatever scope surrounds it.
    insideAudioEntry = false;
#if defined(SFX_WATCH_BY_SANITIZER)
    __rtsan_realtime_exit();
#endif
}

#if defined(SFX_WATCH_BY_COUNTING)
namespace {

// Valgrind puts its own malloc and kin in place of every other, ours
// included, so nothing would be counted; it preloads them into the program.
bool underValgrind()
{
    const char* preloaded = std::getenv("LD_PRELOAD");
    return preloaded && std::strstr(preloaded, "vgpreload") != nullptr;
}

} // namespace
#endif

// The build decides all but one case: a counting build still has to find out at run time whether
// valgrind is present.
RealtimeWatchMode RealtimeWatch::mode()
{
#if defined(SFX_WATCH_BY_COUNTING)
    return underValgrind() ? RealtimeWatchMode::unavailable : RealtimeWatchMode::counting;
#elif defined(SFX_WATCH_BY_SANITIZER)
    return RealtimeWatchMode::sanitizer;
#else
    return RealtimeWatchMode::unavailable;
#endif
}

// Empty when the watch works. The texts are literals, so the caller has nothing to free.
const char* RealtimeWatch::unavailableReason()
{
#if defined(SFX_WATCH_BY_COUNTING)
    if (underValgrind())
        return "valgrind replaces malloc and its kin, so the calls cannot be counted; run it without valgrind";
#endif
#if defined(SFX_WATCH_UNAVAILABLE) && defined(SFX_UNDER_SANITIZER)
    return "this is a sanitizer build, whose runtime owns malloc; the release build runs this check";
#elif defined(SFX_WATCH_UNAVAILABLE) && defined(_WIN32)
    return "a module calls the C run-time's and the system's DLLs directly, past anything sfxhost.exe could "
           "replace; the Linux build runs this check on the same module's code";
#elif defined(SFX_WATCH_UNAVAILABLE)
    return "calls can be counted only with the GNU C library";
#else
    return "";
#endif
}

// Hands out a copy of the calling thread's counts, which later violations do not change.
RealtimeViolations RealtimeWatch::counted() { return violations; }

void RealtimeWatch::reset() { violations = {}; }

} // namespace sfxhost::realtime

#if defined(SFX_WATCH_BY_COUNTING)
// ---- The replaced functions -------------------------------------------------------------
// Each counts when called inside an audio entry, then does what the C
// library's own does, through the next definition, found once with dlsym.
// The allocation functions are the program's one set (GlobalAllocation.h),
// which report here.

namespace {

// Allocations through the program's replaced allocation functions.
class AllocationCount final : public sfxhost::realtime::AllocationObserver {
  public:
    void allocated() noexcept override
    {
        if (insideAudioEntry) ++violations.allocations;
    }
    void released(void* block) noexcept override
    {
        // Releasing null does nothing, so it is not counted. Real releases share the counter with
        // allocations: a new and its delete within one entry add 2.
        if (block && insideAudioEntry) ++violations.allocations;
    }
};
// Built at compile time, so the object is complete whenever the registration below runs during
// start-up.
constinit AllocationCount allocationCount;
// The comma expression exists for its side effect: initializing this constant registers the
// observer before main, with no call needed from elsewhere.
[[maybe_unused]] const bool allocationsObserved = (sfxhost::realtime::observeAllocations(&allocationCount), true);

void countLock()
{
    if (insideAudioEntry) ++violations.locks;
}
void countSleep()
{
    if (insideAudioEntry) ++violations.sleeps;
}
void countFileAccess()
{
    if (insideAudioEntry) ++violations.fileAccesses;
}

// The next definition of a function, looked up on first use. A function-local
// static would take a guard that may itself lock, so a relaxed atomic holds it
// (finding it twice is harmless).
template <typename Function> Function next(std::atomic<void*>& slot, const char* name)
{
    // RTLD_NEXT searches only the objects after this one in load order; a plain lookup could find
    // the replacement itself and recurse without end.
    void* found = slot.load(std::memory_order_relaxed);
    if (!found) {
        found = dlsym(RTLD_NEXT, name);
        slot.store(found, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function>(found);
}

// SFX_NEXT(read) becomes next<decltype(&::read)>(readNext, "read"), so a new replacement also
// needs a slot named after it in the list below.
#define SFX_NEXT(name) next<decltype(&::name)>(name##Next, #name)

// These start out null without running a constructor, so a replacement called early in start-up
// finds a usable slot. fprintf and printf have none, as they go on through the v forms.
std::atomic<void*> pthread_mutex_lockNext, pthread_mutex_trylockNext, pthread_mutex_timedlockNext,
    pthread_rwlock_rdlockNext, pthread_rwlock_wrlockNext, pthread_rwlock_tryrdlockNext, pthread_rwlock_trywrlockNext,
    pthread_spin_lockNext, pthread_spin_trylockNext, sleepNext, usleepNext, nanosleepNext, clock_nanosleepNext,
    openNext, open64Next, openatNext, creatNext, closeNext, readNext, writeNext, preadNext, pwriteNext, fopenNext,
    fopen64Next, fcloseNext, freadNext, fwriteNext, fputsNext, putsNext, fputcNext, fflushNext, vfprintfNext,
    vprintfNext;

mode_t modeArgument(int flags, va_list arguments)
{
    // The caller passes a mode only with these flags, and reading an argument that was not passed
    // is undefined. O_TMPFILE has several bits, one shared with O_DIRECTORY, so all of them are
    // compared; otherwise opening a plain directory would match.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

// Replacements must be visible to the modules sfxhost loads, whatever the
// build's default visibility.
#pragma GCC visibility push(default)
extern "C" {

// Counted before the lock is tried, so a free mutex counts as much as a contended one: whether it
// would have waited is a matter of chance. Unlocking has no counter here.
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    countLock();
    return SFX_NEXT(pthread_mutex_lock)(mutex);
}
// Try forms count as well, even when they answer that the lock is taken.
int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    countLock();
    return SFX_NEXT(pthread_mutex_trylock)(mutex);
}
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until)
{
    countLock();
    return SFX_NEXT(pthread_mutex_timedlock)(mutex, until);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    countLock();
    return SFX_NEXT(pthread_rwlock_rdlock)(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    countLock();
    return SFX_NEXT(pthread_rwlock_wrlock)(lock);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
{
    countLock();
    return SFX_NEXT(pthread_rwlock_tryrdlock)(lock);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
{
    countLock();
    return SFX_NEXT(pthread_rwlock_trywrlock)(lock);
}
int pthread_spin_lock(pthread_spinlock_t* lock)
{
    countLock();
    return SFX_NEXT(pthread_spin_lock)(lock);
}
int pthread_spin_trylock(pthread_spinlock_t* lock)
{
    countLock();
    return SFX_NEXT(pthread_spin_trylock)(lock);
}

// The call itself counts, whatever its duration, zero included.
unsigned int sleep(unsigned int seconds)
{
    countSleep();
    return SFX_NEXT(sleep)(seconds);
}
int usleep(useconds_t microseconds)
{
    countSleep();
    return SFX_NEXT(usleep)(microseconds);
}
int nanosleep(const struct timespec* duration, struct timespec* left)
{
    countSleep();
    return SFX_NEXT(nanosleep)(duration, left);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* left)
{
    countSleep();
    return SFX_NEXT(clock_nanosleep)(clock, flags, duration, left);
}

// Variable arguments cannot be handed on as they are, so the mode is taken out and always passed;
// when the caller gave none it is 0, which open ignores.
int open(const char* path, int flags, ...)
{
    countFileAccess();
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return SFX_NEXT(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...)
{
    countFileAccess();
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return SFX_NEXT(open64)(path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...)
{
    countFileAccess();
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return SFX_NEXT(openat)(folder, path, flags, mode);
}
int creat(const char* path, mode_t mode)
{
    countFileAccess();
    return SFX_NEXT(creat)(path, mode);
}
// Descriptor calls count whatever lies behind the descriptor, so closing, reading or writing a
// pipe or socket is a file access too.
int close(int fd)
{
    countFileAccess();
    return SFX_NEXT(close)(fd);
}
ssize_t read(int fd, void* data, size_t count)
{
    countFileAccess();
    return SFX_NEXT(read)(fd, data, count);
}
ssize_t write(int fd, const void* data, size_t count)
{
    countFileAccess();
    return SFX_NEXT(write)(fd, data, count);
}
ssize_t pread(int fd, void* data, size_t count, off_t offset)
{
    countFileAccess();
    return SFX_NEXT(pread)(fd, data, count, offset);
}
ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    countFileAccess();
    return SFX_NEXT(pwrite)(fd, data, count, offset);
}

FILE* fopen(const char* path, const char* mode)
{
    countFileAccess();
    return SFX_NEXT(fopen)(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    countFileAccess();
    return SFX_NEXT(fopen64)(path, mode);
}
int fclose(FILE* file)
{
    countFileAccess();
    return SFX_NEXT(fclose)(file);
}
size_t fread(void* data, size_t size, size_t count, FILE* file)
{
    countFileAccess();
    return SFX_NEXT(fread)(data, size, count, file);
}
// Counts once for each call, not for each byte, and even if the data only reaches the stream's
// buffer: whether a call flushes depends on how full that already is.
size_t fwrite(const void* data, size_t size, size_t count, FILE* file)
{
    countFileAccess();
    return SFX_NEXT(fwrite)(data, size, count, file);
}
int fputs(const char* text, FILE* file)
{
    countFileAccess();
    return SFX_NEXT(fputs)(text, file);
}
int puts(const char* text)
{
    countFileAccess();
    return SFX_NEXT(puts)(text);
}
int fputc(int character, FILE* file)
{
    countFileAccess();
    return SFX_NEXT(fputc)(character, file);
}
int fflush(FILE* file)
{
    countFileAccess();
    return SFX_NEXT(fflush)(file);
}
int vfprintf(FILE* file, const char* format, va_list arguments)
{
    countFileAccess();
    return SFX_NEXT(vfprintf)(file, format, arguments);
}
int vprintf(const char* format, va_list arguments)
{
    countFileAccess();
    return SFX_NEXT(vprintf)(format, arguments);
}
// Goes straight to the C library's vfprintf rather than the replacement above, which would count
// the same call twice.
int fprintf(FILE* file, const char* format, ...)
{
    countFileAccess();
    va_list arguments;
    va_start(arguments, format);
    const int written = SFX_NEXT(vfprintf)(file, format, arguments);
    va_end(arguments);
    return written;
}
// As in fprintf, the next vprintf is called directly, so one printf adds exactly 1.
int printf(const char* format, ...)
{
    countFileAccess();
    va_list arguments;
    va_start(arguments, format);
    const int written = SFX_NEXT(vprintf)(format, arguments);
    va_end(arguments);
    return written;
}

} // extern "C"

#pragma GCC visibility pop
#endif
