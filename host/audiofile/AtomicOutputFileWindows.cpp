// The output file on Windows: the temporary file is created with CREATE_NEW
// under a fresh random name, shared for deletion so that the console handler
// can remove it while it is open (see InterruptCleanup.h), and put in place by
// MoveFileExW once it is complete and flushed.

#include "AtomicOutputFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <random>

#include "HostError.h"
#include "InterruptCleanup.h"
#include "WindowsText.h"

namespace sfxhost::audiofile {

namespace {

// Keeps the trailing separator, so the folder and the rest of the path joined give the path back:
// "out\a.wav" gives "out\", and "a.wav" gives an empty folder.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string randomPart()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string part;
    // sizeof letters counts the terminating null, so one less leaves the 36 characters to choose
    // from.
    for (int i = 0; i < 8; ++i)
        part += letters[random() % (sizeof letters - 1)];
    return part;
}

} // namespace

AtomicOutputFile::AtomicOutputFile(const std::string& path, bool replace) : path_(path), replace_(replace)
{
    const DWORD attributes = GetFileAttributesW(common::wideText(path).c_str());
    // An early answer, before any audio is processed; commit() decides again through the flags of
    // its move, as a file may appear in between.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw common::fileError(path, "is a folder");
        if (!replace) throw common::fileError(path, "exists already (--force replaces it)");
    }

    const std::string folder = folderOf(path);
    const std::string name = path.substr(folder.size());
    HANDLE file = INVALID_HANDLE_VALUE;
    // Starts as the one error that is tried again, so that the loop is entered. A name already
    // taken leads to a new random part, up to 100 times; any other error ends the loop at once.
    DWORD error = ERROR_FILE_EXISTS;
    std::string candidate;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS; ++attempt) {
        candidate = folder + "." + name + "." + randomPart();
        file = static_cast<HANDLE>(createTemporaryFile(candidate.c_str(), cleanupSlot_));
        if (file == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (error == ERROR_TOO_MANY_OPEN_FILES) throw common::fileError(path, "too many output files open at once");
        throw common::fileError(path, "cannot write in " + (folder.empty() ? std::string(".") : folder) + ": " +
                                          common::windowsErrorText(error));
    }
    // Set only once the file is created, so discard() never deletes a file that this object did
    // not make.
    temporaryPath_ = candidate;
    // From here the descriptor owns the handle, and _close() closes both. Only when this call
    // fails is the handle still to be closed by itself.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(file);
        // The destructor does not run for a constructor that throws, so the file and its slot are
        // given up here.
        discard();
        throw common::fileError(path, "cannot write in " + folder + ": no file descriptor left");
    }
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

// Can be called in any state: each member is reset once dealt with, and after a successful
// commit() the path is empty, so the finished file stays.
void AtomicOutputFile::discard() noexcept
{
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
    if (!temporaryPath_.empty()) DeleteFileW(common::wideText(temporaryPath_).c_str());
    temporaryPath_.clear();
    releaseTemporaryFile(cleanupSlot_);
    cleanupSlot_ = -1;
}

// Flushes, closes, then moves. A throw at any step leaves temporaryPath_ set, so the destructor
// still removes the temporary file.
void AtomicOutputFile::commit()
{
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))))
        throw common::fileError(path_, "cannot write: " + common::windowsErrorText(GetLastError()));
    const int closed = _close(fd_);
    // Reset even when closing failed, so that discard() does not close the same number again.
    fd_ = -1;
    if (closed != 0) throw common::fileError(path_, "cannot write: the file could not be closed");

    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name,
    // so a file that appeared meanwhile is never replaced.
    const DWORD flags = (replace_ ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(common::wideText(temporaryPath_).c_str(), common::wideText(path_).c_str(), flags)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            throw common::fileError(path_, "exists already (--force replaces it)");
        throw common::fileError(path_, "cannot put the file in place: " + common::windowsErrorText(error));
    }
    // The temporary name is gone after the move; clearing it leaves the destructor nothing to
    // delete.
    temporaryPath_.clear();
    releaseTemporaryFile(cleanupSlot_);
    cleanupSlot_ = -1;
}

} // namespace sfxhost::audiofile
