#pragma once

namespace sfxhost::audiofile {

// Temporary files that must not outlive an interrupted run. On SIGINT,
// SIGTERM or SIGHUP the handler removes every file still registered and ends
// the program with 128 + the signal's number (130, 143, 129), as a shell
// reports it.

// Installs the handlers, and ignores SIGXFSZ so that running into the
// file-size limit is a write error like a full disk; call once, early in main.
void installInterruptCleanup();

// Registers a temporary file's path for removal on interruption and answers
// its slot, or -1 when every slot is taken (or the path is too long).
// Thread-safe; not for use inside a signal handler.
int registerTemporaryFile(const char* path);

// The file of the slot no longer needs removing (it was renamed or removed).
void releaseTemporaryFile(int slot);

// The most temporary files that may be registered at once.
inline constexpr int temporaryFileSlots = 128;

} // namespace sfxhost::audiofile
