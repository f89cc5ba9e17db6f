#pragma once

#include <string>

namespace sfxhost::audiofile {

// An output file that appears complete or not at all. It is written as a
// temporary file in the same folder: where the file system makes files
// without a name (O_TMPFILE), one that has none until commit() links it into
// place, so that nothing of it outlives the run whatever ends it; elsewhere
// one created under a fresh random name with O_EXCL (mkstemp), so nobody can
// have prepared it, which commit() renames into place. Until then an
// existing file at the path is untouched, and a named temporary file is
// removed on destruction and when a signal ends the run (see
// InterruptCleanup.h).
class AtomicOutputFile {
  public:
    // Creates the temporary file. With replace false, commit() refuses to
    // replace a file that exists at path; the constructor checks this early
    // too. A folder, FIFO, device or socket at path is refused either way,
    // as a regular file would take its place. Throws HostError (failed),
    // naming path.
    AtomicOutputFile(const std::string& path, bool replace);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // The temporary file, open for reading and writing.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Flushes the file to disk, gives it the permissions a new file gets
    // (0666 less the umask) and renames it to path. Throws HostError (failed);
    // then nothing exists at path that was not there before.
    void commit();

  private:
    void discard() noexcept;
    void commitNameless();

    std::string path_;
    std::string temporaryPath_; // empty for a file without a name
    std::string hiddenPattern_; // a name beside the target, its last six characters to be chosen
    bool replace_;
    int fd_ = -1;
    int cleanupSlot_ = -1;
};

} // namespace sfxhost::audiofile
