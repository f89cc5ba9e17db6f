#include "InterruptCleanup.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace sfxhost::audiofile {

namespace {

// Fixed storage, so that the handler needs no allocation and no lock: a slot
// is claimed, its path written, and only then armed; the handler reads armed
// slots only. Initialised as the program is loaded (all zero bytes), so
// that no code at start-up touches the pages of every slot.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX]{};
};

constinit Slot slots[temporaryFileSlots];

// The handler sets ending, then waits until no thread is between creating a
// file and arming its slot; a thread about to create one checks ending after
// counting itself in. Both in sequentially consistent order, so that either
// the handler sees the creator counted or the creator sees the run ending.
std::atomic<bool> ending{false};
std::atomic<int> creating{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads these");

constexpr int endings[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporaryFilesAndExit(int signalNumber)
{
    ending.store(true);
    // A creator runs with these signals blocked, so it is never the thread
    // this handler interrupts: it finishes, and the wait ends.
    const timespec pause{0, 1000000};
    while (creating.load() > 0)
        nanosleep(&pause, nullptr);
    for (Slot& slot : slots)
        if (slot.armed.load(std::memory_order_acquire)) unlink(slot.path);
    _exit(128 + signalNumber);
}

// The ending signals blocked on this thread for the guard's life.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signalNumber : endings)
            sigaddset(&blocked, signalNumber);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

// A thread's turn as a creator of what the handler must not cut short: the
// ending signals blocked, and counted in `creating`, which the handler waits
// to see at zero. A run already ending gives no turn (errno EINTR).
class CreatorTurn {
  public:
    CreatorTurn() { creating.fetch_add(1); }
    ~CreatorTurn() { creating.fetch_sub(1); }
    CreatorTurn(const CreatorTurn&) = delete;
    CreatorTurn& operator=(const CreatorTurn&) = delete;

    bool refused() const
    {
        if (!ending.load()) return false;
        errno = EINTR;
        return true;
    }

  private:
    const EndingSignalsBlocked blocked_; // first in, last out
};

int claimSlot()
{
    for (int index = 0; index < temporaryFileSlots; ++index) {
        bool expected = false;
        if (slots[index].claimed.compare_exchange_strong(expected, true)) return index;
    }
    return -1;
}

} // namespace

void installInterruptCleanup()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndExit;
    sigemptyset(&action.sa_mask);
    // A closed terminal (SIGHUP) ends a run as surely as Ctrl-C.
    for (const int signalNumber : endings)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : endings)
        sigaction(signalNumber, &action, nullptr);
    // A write beyond the file-size limit (ulimit -f) then fails with EFBIG and
    // is reported like a full disk, instead of ending the run with the
    // temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
    // Likewise a write to a pipe whose reader has gone (EPIPE): `sfxhost batch
    // ... | head -n 1` ends the messages, not the work.
    signal(SIGPIPE, SIG_IGN);
}

namespace {

constexpr struct {
    int number;
    const char* words;
} crashes[] = {{SIGSEGV, "Segmentation fault (SIGSEGV)"},
               {SIGBUS, "Bus error (SIGBUS)"},
               {SIGILL, "Illegal instruction (SIGILL)"},
               {SIGFPE, "Arithmetic exception (SIGFPE)"},
               {SIGABRT, "Aborted (SIGABRT)"}};

struct sigaction crashedBefore[std::size(crashes)];
const char* (*crashPlace)() = nullptr;
std::atomic<bool> crashing{false};

void writeText(const char* text)
{
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0) {
    }
}

extern "C" void removeTemporaryFilesAndCrash(int signalNumber, siginfo_t* info, void*)
{
    size_t kind = 0;
    while (kind + 1 < std::size(crashes) && crashes[kind].number != signalNumber)
        ++kind;
    // A second crash, while the first is told, only ends the run.
    if (!crashing.exchange(true)) {
        for (Slot& slot : slots)
            if (slot.armed.load(std::memory_order_acquire)) unlink(slot.path);
        writeText("sfxhost: crashed: ");
        writeText(crashes[kind].words);
        // A signal the process sends itself (abort(), raise()) is no signal
        // sent to it: it ended itself, and where it did so is named.
        const bool sent = (!info || info->si_code <= 0) && !(info && info->si_pid == getpid());
        if (sent) writeText(", a signal sent to it");
        if (const char* place = !sent && crashPlace ? crashPlace() : nullptr) {
            writeText(" ");
            writeText(place);
        }
        writeText("\n");
    }
    // The handler before takes the signal again: a fault recurs as the
    // instruction runs again, and a signal that was sent is sent again.
    sigaction(signalNumber, &crashedBefore[kind], nullptr);
    if (!info || info->si_code <= 0) raise(signalNumber);
}

} // namespace

void installCrashCleanup(const char* (*where)())
{
    crashPlace = where;
    // A stack of the handler's own, so that a module that runs out of stack
    // (endless recursion) is told too; one already there (a sanitizer's)
    // serves as well.
    static char crashStack[64 * 1024];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own{};
        own.ss_sp = crashStack;
        own.ss_size = sizeof crashStack;
        sigaltstack(&own, nullptr);
    }
    for (size_t kind = 0; kind < std::size(crashes); ++kind) {
        struct sigaction action {};
        action.sa_sigaction = removeTemporaryFilesAndCrash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigaction(crashes[kind].number, &action, &crashedBefore[kind]);
    }
}

int makeTemporaryFile(char* pattern, int& slot)
{
    slot = -1;
    if (std::strlen(pattern) >= PATH_MAX) {
        errno = EMFILE;
        return -1;
    }
    const CreatorTurn turn;
    if (turn.refused()) return -1;
    const int index = claimSlot();
    if (index < 0) {
        errno = EMFILE;
        return -1;
    }
    const int fd = mkstemp(pattern);
    if (fd < 0) {
        const int reason = errno;
        slots[index].claimed.store(false, std::memory_order_release);
        errno = reason;
        return -1;
    }
    std::strcpy(slots[index].path, pattern);
    slots[index].armed.store(true, std::memory_order_release);
    slot = index;
    return fd;
}

bool writeUninterrupted(int fd, const char* bytes, size_t size)
{
    // As a creator: the handler waits for this thread, which it never
    // interrupts, before it ends the run.
    const CreatorTurn turn;
    if (turn.refused()) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (done == size) return true;
    // A line cut short (the disk or the file-size limit reached) is taken
    // back, so that what follows it later begins a line of its own.
    if (done > 0) {
        const int reason = errno;
        const off_t end = lseek(fd, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(done) && ftruncate(fd, end - static_cast<off_t>(done)) != 0) {
        }
        errno = reason;
    }
    return false;
}

void releaseTemporaryFile(int slot)
{
    if (slot < 0 || slot >= temporaryFileSlots) return;
    slots[slot].armed.store(false, std::memory_order_release);
    slots[slot].claimed.store(false, std::memory_order_release);
}

} // namespace sfxhost::audiofile
