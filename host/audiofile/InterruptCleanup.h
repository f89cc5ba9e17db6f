#pragma once

#include <cstddef>

namespace sfxhost::audiofile {

// Temporary files that must not outlive an interrupted run. On SIGINT,
// SIGTERM or SIGHUP the handler removes every file still registered and ends
// the program with 128 + the signal's number (130, 143, 129), as a shell
// reports it. It first stops new temporary files: once it has begun, none is
// made, and it waits for any being made on another thread to be registered,
// so that none escapes it.

// Installs the handlers, ignores SIGXFSZ so that running into the file-size
// limit is a write error like a full disk, and ignores SIGPIPE so that a
// closed pipe is a write error and not the end of the run; call once, early
// in main, before any thread starts.
void installInterruptCleanup();

// Installs handlers for the signals of a crash (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT; on Windows an exception no one handles), which remove
// every registered temporary file, write "sfxhost: crashed: REASON (SIGNAME
// or the exception's code)" followed by what `where` answers (a text, or
// null for none; it runs inside the handler, so it must be
// async-signal-safe), and then let the crash end the run as it would have:
// by the handler installed before (a sanitizer's report) or by default.
// Call once, early in main, before any thread starts.
void installCrashCleanup(const char* (*where)());

// POSIX: makes a temporary file from pattern (as mkstemp, which replaces its
// trailing XXXXXX) and registers it for removal on interruption. Answers the
// open descriptor and sets slot, or answers -1 with errno set: EMFILE when
// every slot is taken (or the path is too long), EINTR when the run is being
// ended. Thread-safe; not for use inside a signal handler.
int makeTemporaryFile(char* pattern, int& slot);

#if defined(_WIN32)
// Windows: creates a new temporary file at the UTF-8 path (it must not
// exist), open for reading and writing and shared for reading and deletion,
// and registers it for removal on interruption. Answers its handle and sets
// slot, or answers INVALID_HANDLE_VALUE with the reason as GetLastError():
// ERROR_TOO_MANY_OPEN_FILES when every slot is taken (or the path is too
// long), ERROR_OPERATION_ABORTED when the run is being ended. Thread-safe.
void* createTemporaryFile(const char* path, int& slot);
#endif

// Writes size bytes to fd (opened with O_APPEND for a log of lines) in one
// write, which an interruption does not cut: the handler waits for it to end
// before it ends the run, and once the run is ending nothing more is
// written. Answers whether every byte was written (else errno tells why:
// EINTR when the run is being ended); of a write cut short (a full disk,
// the file-size limit) nothing is kept, so that the file holds whole lines
// only. Thread-safe.
bool writeUninterrupted(int fd, const char* bytes, size_t size);

// The file of the slot no longer needs removing (it was renamed or removed).
void releaseTemporaryFile(int slot);

// The most temporary files that may be registered at once.
inline constexpr int temporaryFileSlots = 128;

} // namespace sfxhost::audiofile
