/*
 * Copies an input that may not be seekable into a temporary file, so that libsndfile can read it
 * with seeks through virtual I/O. The constructor writes the bytes already taken from the input,
 * then the rest of the descriptor, and rewinds; only then are the callbacks of use. Callbacks and
 * copying share one descriptor and its position, while the length is counted as bytes are
 * appended. On POSIX systems the file loses its name at once; on Windows it keeps its name until
 * close() deletes it.
 */
#include "SpoolFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sndfile.h>

#if defined(_WIN32)
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <random>

#include "WindowsText.h"
#else
#include <unistd.h>
#endif

#include "DescriptorBytes.h"
#include "HostError.h"
#include "InterruptCleanup.h"
#include "Utf8Path.h"

namespace sfxhost::audiofile {

// The order is fixed by libsndfile's struct: length, seek, read, write, tell. Each callback but
// write casts its user pointer to SpoolFile, so the object itself must be passed when opening.
SF_VIRTUAL_IO SpoolFile::io = {SpoolFile::length, SpoolFile::seek, SpoolFile::read, SpoolFile::write, SpoolFile::tell};

namespace {

std::string temporaryFolder()
{
    // The error_code overload does not throw for a missing folder; the current directory is used
    // instead.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::string(".") : common::utf8String(folder);
}

#if defined(_WIN32)
int64_t seekTo(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }
int writeSome(int fd, const char* bytes, unsigned size) { return _write(fd, bytes, size); }
#else
int64_t seekTo(int fd, int64_t offset, int whence) { return lseek(fd, offset, whence); }
ssize_t writeSome(int fd, const char* bytes, size_t size) { return ::write(fd, bytes, size); }
#endif

} // namespace

SpoolFile::SpoolFile(const std::vector<char>& first, int descriptor, const std::string& displayName,
                     const std::string& why)
{
    const std::string folder = temporaryFolder();
    // Closes before throwing, because a constructor that throws never gets its destructor run.
    auto refuse = [&](const std::string& reason) {
        close();
        throw common::fileError(displayName,
                                "cannot be kept in a temporary file in " + folder + " (" + why + "): " + reason);
    };
#if defined(_WIN32)
    std::random_device random;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string candidate = folder + "\\sfxhost-stream-" + std::to_string(random()) + ".tmp";
        HANDLE file = static_cast<HANDLE>(createTemporaryFile(candidate.c_str(), slot_));
        if (file == INVALID_HANDLE_VALUE) {
            // Only a name already taken is worth another random number; any other error ends the
            // attempts.
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            refuse(common::windowsErrorText(GetLastError()));
        }
        // Set before the descriptor is made, so that close() deletes the file if that step fails.
        path_ = candidate;
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            // No descriptor took over the handle, so _close cannot close it.
            CloseHandle(file);
            refuse("no file descriptor left");
        }
    }
    if (fd_ < 0) refuse("no free name");
#else
    std::string pattern = folder + "/sfxhost-stream.XXXXXX";
    fd_ = makeTemporaryFile(pattern.data(), slot_);
    if (fd_ < 0) refuse(std::strerror(errno));
    // Nameless from now on: nothing to remove, whatever ends the run.
    ::unlink(pattern.c_str());
    releaseTemporaryFile(slot_);
    // Keeps close() from releasing the slot a second time.
    slot_ = -1;
#endif
    append(first.data(), static_cast<int64_t>(first.size()), displayName, why);
    std::vector<char> buffer(size_t{1} << 20);
    for (int error = 0;;) {
        const int64_t got = readDescriptor(descriptor, buffer.data(), static_cast<int64_t>(buffer.size()), &error);
        if (got > 0) append(buffer.data(), got, displayName, why);
        if (error != 0) {
            close();
            throw common::fileError(displayName, std::string("cannot be read to its end: ") + std::strerror(error));
        }
        // A count short of the full buffer is taken as the end of the input.
        if (got < static_cast<int64_t>(buffer.size())) break;
    }
    // Appending left the position at the end; reading has to start at byte 0.
    if (seekTo(fd_, 0, SEEK_SET) != 0) refuse(std::strerror(errno));
}

void SpoolFile::append(const char* bytes, int64_t size, const std::string& displayName, const std::string& why)
{
    int64_t done = 0;
    while (done < size) {
        // At most 1 GiB a call, which fits the int that _write returns: 2.5 GiB takes at least
        // three calls.
        const auto part = static_cast<unsigned>(std::min<int64_t>(size - done, 1 << 30));
        const auto wrote = writeSome(fd_, bytes + done, part);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // Taken before close(), which may change errno.
            const std::string reason = wrote < 0 ? std::strerror(errno) : "nothing written";
            close();
            throw common::fileError(displayName, "cannot be kept in a temporary file in " + temporaryFolder() + " (" +
                                                     why + "): " + reason);
        }
        done += wrote;
    }
    size_ += size;
}

SpoolFile::~SpoolFile() { close(); }

std::string SpoolFile::reopenableName() const
{
#if defined(_WIN32)
    // Made to be read by name as well (its handle shares reading).
    return fd_ >= 0 ? path_ : std::string();
#else
    // This path still opens the file after its unlink. Where the system has no such path, access()
    // fails and the name is empty.
    const std::string name = "/proc/self/fd/" + std::to_string(fd_);
    return fd_ >= 0 && ::access(name.c_str(), R_OK) == 0 ? name : std::string();
#endif
}

// Can be called repeatedly: each member is reset, so the destructor finds nothing left to do.
void SpoolFile::close() noexcept
{
#if defined(_WIN32)
    if (fd_ >= 0) _close(fd_);
    if (!path_.empty()) DeleteFileW(common::wideText(path_).c_str());
    path_.clear();
#else
    if (fd_ >= 0) ::close(fd_);
#endif
    fd_ = -1;
    if (slot_ >= 0) releaseTemporaryFile(slot_);
    slot_ = -1;
}

sf_count_t SpoolFile::length(void* user) { return static_cast<SpoolFile*>(user)->size_; }

sf_count_t SpoolFile::seek(sf_count_t offset, int whence, void* user)
{
    return seekTo(static_cast<SpoolFile*>(user)->fd_, offset, whence);
}

sf_count_t SpoolFile::read(void* data, sf_count_t count, void* user)
{
    return readDescriptor(static_cast<SpoolFile*>(user)->fd_, data, count);
}

// Reports nothing written, which keeps the copy read-only for the library.
sf_count_t SpoolFile::write(const void*, sf_count_t, void*) { return 0; }

sf_count_t SpoolFile::tell(void* user) { return seekTo(static_cast<SpoolFile*>(user)->fd_, 0, SEEK_CUR); }

} // namespace sfxhost::audiofile
