// Interruption on Windows: Ctrl-C, Ctrl-Break, the console window closed,
// logoff and shutdown reach the console control handler, which runs on a
// thread of its own. It removes every file still registered and ends the
// process with the status a shell reports for the matching signal (130 for
// Ctrl-C and Ctrl-Break, 129 for a closed console, 143 for logoff and
// shutdown). The temporary files are opened shared for deletion, so removing
// them while they are open succeeds; they vanish as the process ends.

#include "InterruptCleanup.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace sfxhost::audiofile {

namespace {

constexpr size_t pathCapacity = 32768; // the longest path Windows knows, in UTF-16 units

// Fixed storage: a slot is claimed, its wide path written, and only then
// armed; the handler reads armed slots only.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    wchar_t path[pathCapacity];
};

Slot slots[temporaryFileSlots];

BOOL WINAPI removeTemporaryFilesAndExit(DWORD event)
{
    UINT status = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 128 + 2; break;
    case CTRL_CLOSE_EVENT: status = 128 + 1; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 128 + 15; break;
    default: return FALSE;
    }
    for (Slot& slot : slots)
        if (slot.armed.load(std::memory_order_acquire)) DeleteFileW(slot.path);
    // As _exit: no exit handlers, no flushing of what the other threads hold.
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

} // namespace

void installInterruptCleanup() { SetConsoleCtrlHandler(removeTemporaryFilesAndExit, TRUE); }

int registerTemporaryFile(const char* path)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (length <= 0 || static_cast<size_t>(length) > pathCapacity) return -1;
    for (int index = 0; index < temporaryFileSlots; ++index) {
        bool expected = false;
        if (!slots[index].claimed.compare_exchange_strong(expected, true)) continue;
        MultiByteToWideChar(CP_UTF8, 0, path, -1, slots[index].path, length);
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
