#include "InterruptCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace sfxhost::audiofile {

namespace {

// Fixed storage, so that the handler needs no allocation and no lock: a slot
// is claimed, its path written, and only then armed; the handler reads armed
// slots only.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char path[PATH_MAX];
};

Slot slots[temporaryFileSlots];

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these flags");

extern "C" void removeTemporaryFilesAndExit(int signalNumber)
{
    for (Slot& slot : slots)
        if (slot.armed.load(std::memory_order_acquire)) unlink(slot.path);
    _exit(128 + signalNumber);
}

} // namespace

void installInterruptCleanup()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndExit;
    sigemptyset(&action.sa_mask);
    // A closed terminal (SIGHUP) ends a run as surely as Ctrl-C.
    const int endings[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int ending : endings) sigaddset(&action.sa_mask, ending);
    for (const int ending : endings) sigaction(ending, &action, nullptr);
    // A write beyond the file-size limit (ulimit -f) then fails with EFBIG and
    // is reported like a full disk, instead of ending the run with the
    // temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
}

int registerTemporaryFile(const char* path)
{
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int index = 0; index < temporaryFileSlots; ++index) {
        bool expected = false;
        if (!slots[index].claimed.compare_exchange_strong(expected, true)) continue;
        std::strcpy(slots[index].path, path);
        slots[index].armed.store(true, std::memory_order_release);
        return index;
    }
    return -1;
}

void releaseTemporaryFile(int slot)
{
    if (slot < 0 || slot >= temporaryFileSlots) return;
    slots[slot].armed.store(false, std::memory_order_release);
    slots[slot].claimed.store(false, std::memory_order_release);
}

} // namespace sfxhost::audiofile
