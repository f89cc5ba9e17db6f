// Interruption on Windows: Ctrl-C, Ctrl-Break, the console window closed,
// logoff and shutdown reach the console control handler, which runs on a
// thread of its own. It removes every file still registered and ends the
// process with the status a shell reports for the matching signal (130 for
// Ctrl-C and Ctrl-Break, 129 for a closed console, 143 for logoff and
// shutdown). The temporary files are opened shared for deletion, so removing
// them while they are open succeeds; they vanish as the process ends.

#include "InterruptCleanup.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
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

// The handler sets ending, then waits until no thread is between creating a
// file and arming its slot; a thread about to create one checks ending after
// counting itself in. Both in sequentially consistent order, so that either
// the handler sees the creator counted or the creator sees the run ending.
// The handler runs on a thread of its own, so a creator always finishes.
std::atomic<bool> ending{false};
std::atomic<int> creating{0};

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
    ending.store(true);
    while (creating.load() > 0)
        Sleep(1);
    for (Slot& slot : slots)
        if (slot.armed.load(std::memory_order_acquire)) DeleteFileW(slot.path);
    // As _exit: no exit handlers, no flushing of what the other threads hold.
    TerminateProcess(GetCurrentProcess(), status);
    return TRUE;
}

const char* (*crashPlace)() = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER crashedBefore = nullptr;
std::atomic<bool> crashing{false};

void writeError(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

LONG WINAPI removeTemporaryFilesAndCrash(EXCEPTION_POINTERS* exception)
{
    if (!crashing.exchange(true)) {
        for (Slot& slot : slots)
            if (slot.armed.load(std::memory_order_acquire)) DeleteFileW(slot.path);
        const DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0;
        const char* words = code == EXCEPTION_ACCESS_VIOLATION      ? "Access violation"
                            : code == EXCEPTION_ILLEGAL_INSTRUCTION ? "Illegal instruction"
                            : code == EXCEPTION_INT_DIVIDE_BY_ZERO  ? "Integer division by zero"
                            : code == EXCEPTION_STACK_OVERFLOW      ? "Stack overflow"
                                                                    : "Exception";
        char number[32];
        wsprintfA(number, " (0x%08lX)", static_cast<unsigned long>(code));
        writeError("sfxhost: crashed: ");
        writeError(words);
        writeError(number);
        if (const char* place = crashPlace ? crashPlace() : nullptr) {
            writeError(" ");
            writeError(place);
        }
        writeError("\n");
    }
    // What would have happened without this filter happens now.
    return crashedBefore ? crashedBefore(exception) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void installInterruptCleanup() { SetConsoleCtrlHandler(removeTemporaryFilesAndExit, TRUE); }

void installCrashCleanup(const char* (*where)())
{
    crashPlace = where;
    crashedBefore = SetUnhandledExceptionFilter(removeTemporaryFilesAndCrash);
}

void* createTemporaryFile(const char* path, int& slot)
{
    slot = -1;
    creating.fetch_add(1);
    struct Uncount {
        ~Uncount() { creating.fetch_sub(1); }
    } uncount;
    if (ending.load()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return INVALID_HANDLE_VALUE;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    int index = -1;
    for (int candidate = 0; candidate < temporaryFileSlots && index < 0; ++candidate) {
        bool expected = false;
        if (slots[candidate].claimed.compare_exchange_strong(expected, true)) index = candidate;
    }
    if (length <= 0 || static_cast<size_t>(length) > pathCapacity || index < 0) {
        if (index >= 0) slots[index].claimed.store(false, std::memory_order_release);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    MultiByteToWideChar(CP_UTF8, 0, path, -1, slots[index].path, length);
    HANDLE file = CreateFileW(slots[index].path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD reason = GetLastError();
        slots[index].claimed.store(false, std::memory_order_release);
        SetLastError(reason);
        return INVALID_HANDLE_VALUE;
    }
    slots[index].armed.store(true, std::memory_order_release);
    slot = index;
    return file;
}

bool writeUninterrupted(int fd, const char* bytes, size_t size)
{
    creating.fetch_add(1);
    struct Uncount {
        ~Uncount() { creating.fetch_sub(1); }
    } uncount;
    if (ending.load()) {
        errno = EINTR;
        return false;
    }
    const int written = _write(fd, bytes, static_cast<unsigned>(size));
    if (written >= 0 && static_cast<size_t>(written) == size) return true;
    // A line cut short (a full disk) is taken back, so that what follows it
    // later begins a line of its own.
    if (written > 0) {
        const __int64 end = _lseeki64(fd, 0, SEEK_CUR);
        if (end >= written) _chsize_s(fd, end - written);
    }
    if (written >= 0) errno = ENOSPC;
    return false;
}

void releaseTemporaryFile(int slot)
{
    if (slot < 0 || slot >= temporaryFileSlots) return;
    slots[slot].armed.store(false, std::memory_order_release);
    slots[slot].claimed.store(false, std::memory_order_release);
}

} // namespace sfxhost::audiofile
