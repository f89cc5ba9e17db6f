#include "AtomicOutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "HostError.h"
#include "InterruptCleanup.h"

namespace sfxhost::audiofile {

namespace {

std::string systemReason() { return std::strerror(errno); }

// The umask can only be read by setting it; doing that once, under the lock
// of a static's initialisation, keeps concurrent commits from seeing the
// moment in which it is 0.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Renames without ever replacing an existing file: atomic where the file
// system offers it, else by a hard link (which fails on an existing name) and
// removing the old name.
int renameWithoutReplacing(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

// The output is made as a new file that takes the place of what was at path:
// a FIFO, a device or a socket would be replaced by a regular file, not
// written into (a FIFO's reader would wait for ever), so sfxhost refuses
// them. Standard output writes into them as a stream.
void refuseNonRegular(const std::string& path, const struct stat& status)
{
    if (S_ISDIR(status.st_mode)) throw common::fileError(path, "is a folder");
    if (S_ISREG(status.st_mode)) return;
    const char* kind = S_ISFIFO(status.st_mode)                             ? "a FIFO"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                       : S_ISSOCK(status.st_mode)                           ? "a socket"
                                                                            : "not a regular file";
    throw common::fileError(path, std::string("is ") + kind +
                                      ", which sfxhost does not replace; to write into it as a stream, give "
                                      "OUTPUT - and --type (sfxhost process M IN - --type wav > PATH)");
}

} // namespace

AtomicOutputFile::AtomicOutputFile(const std::string& path, bool replace) : path_(path), replace_(replace)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        refuseNonRegular(path, status);
        if (!replace) throw common::fileError(path, "exists already (--force replaces it)");
    }

    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // A hidden name beside the target, unique by mkstemp's random part, and
    // no longer than the target's own where that is near the longest a
    // name may be.
    std::string name = target.filename().string();
    constexpr size_t marks = 8; // "." before, ".XXXXXX" after
    if (name.size() + marks > NAME_MAX) {
        size_t kept = name.size() > marks ? name.size() - marks : 0;
        while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
            --kept; // whole UTF-8 characters
        name.erase(kept);
    }
    const std::string hidden = "." + name + ".XXXXXX";
    const std::string pattern = (folder / hidden).string();
    hiddenPattern_ = pattern;

    // Where the file system makes files without a name, the output has none
    // until it is complete: nothing of it is left whatever ends the run (a
    // crash, SIGKILL, the machine going down). It is linked into place
    // through /proc, which must be there.
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0 && access("/proc/self/fd", X_OK) == 0) return;
    if (fd_ >= 0) close(fd_);
    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back('\0');
    fd_ = makeTemporaryFile(made.data(), cleanupSlot_);
    if (fd_ < 0 && errno == EMFILE) throw common::fileError(path, "too many output files open at once");
    if (fd_ < 0) throw common::fileError(path, "cannot write in " + folder.string() + ": " + systemReason());
    temporaryPath_ = made.data();
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

void AtomicOutputFile::discard() noexcept
{
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    hiddenPattern_.clear();
    if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    releaseTemporaryFile(cleanupSlot_);
    cleanupSlot_ = -1;
}

void AtomicOutputFile::commit()
{
    if (fsync(fd_) != 0) throw common::fileError(path_, "cannot write: " + systemReason());
    if (fchmod(fd_, newFileMode()) != 0) throw common::fileError(path_, "cannot set permissions: " + systemReason());
    if (temporaryPath_.empty()) return commitNameless();
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) throw common::fileError(path_, "cannot write: " + systemReason());
    // What was made at path while the output was written.
    struct stat status {};
    if (replace_ && stat(path_.c_str(), &status) == 0) refuseNonRegular(path_, status);

    const int renamed = replace_ ? rename(temporaryPath_.c_str(), path_.c_str())
                                 : renameWithoutReplacing(temporaryPath_.c_str(), path_.c_str());
    if (renamed != 0) {
        if (errno == EEXIST) throw common::fileError(path_, "exists already (--force replaces it)");
        throw common::fileError(path_, "cannot put the file in place: " + systemReason());
    }
    temporaryPath_.clear();
    releaseTemporaryFile(cleanupSlot_);
    cleanupSlot_ = -1;
}

void AtomicOutputFile::commitNameless()
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    struct stat status {};
    if (replace_ && stat(path_.c_str(), &status) == 0) refuseNonRegular(path_, status);
    auto link = [&](const std::string& to) { return linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW); };
    if (!replace_) {
        if (link(path_) != 0) {
            if (errno == EEXIST) throw common::fileError(path_, "exists already (--force replaces it)");
            throw common::fileError(path_, "cannot put the file in place: " + systemReason());
        }
    } else {
        // A name of its own beside the target first, which then replaces
        // the target in one step.
        std::string named;
        static std::atomic<unsigned> tried{0};
        for (int attempt = 0; named.empty() && attempt < 100; ++attempt) {
            std::string candidate = hiddenPattern_;
            unsigned mixed = static_cast<unsigned>(getpid()) * 2654435761u ^ (tried++ * 40503u) ^
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
            for (size_t at = candidate.size() - 6; at < candidate.size(); ++at, mixed /= 36)
                candidate[at] = "abcdefghijklmnopqrstuvwxyz0123456789"[mixed % 36];
            if (link(candidate) == 0)
                named = candidate;
            else if (errno != EEXIST)
                throw common::fileError(path_, "cannot put the file in place: " + systemReason());
        }
        if (named.empty()) throw common::fileError(path_, "cannot put the file in place: no free name beside it");
        if (rename(named.c_str(), path_.c_str()) != 0) {
            const int reason = errno;
            unlink(named.c_str());
            errno = reason;
            throw common::fileError(path_, "cannot put the file in place: " + systemReason());
        }
    }
    const int closed = close(fd_);
    fd_ = -1;
    hiddenPattern_.clear();
    if (closed != 0) {
        const int reason = errno;
        unlink(path_.c_str());
        errno = reason;
        throw common::fileError(path_, "cannot write: " + systemReason());
    }
}

} // namespace sfxhost::audiofile
