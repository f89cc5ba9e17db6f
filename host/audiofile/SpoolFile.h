#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SoundFileTypes.h"

namespace sfxhost::audiofile {

// A stream of a format that the library reads only with seeks (Ogg Vorbis,
// Opus, and any container whose samples are not bare), copied whole into a
// temporary file in the system's temporary folder (TMPDIR, or TEMP on
// Windows) and read from there. The file is never left behind: on Linux it
// has no name from the moment it is made, on Windows it is removed when the
// reader closes or the run is interrupted. It costs the stream's size on
// disk, one copy, and the stream does not stream: reading begins at its end.
class SpoolFile {
  public:
    // Copies first, then the descriptor to its end. Throws HostError
    // (failed), naming displayName and why the copy is made, when it cannot
    // be written.
    SpoolFile(const std::vector<char>& first, int descriptor, const std::string& displayName,
              const std::string& why = "its format is read only from a file");
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // For sf_open_virtual, with this as the user pointer.
    static SF_VIRTUAL_IO io;

    // A name that opens the copy again as a file of its own (on Linux its
    // descriptor's, /proc/self/fd/N; on Windows its path); empty where there
    // is none.
    std::string reopenableName() const;

  private:
    static int64_t length(void* user);
    static int64_t seek(int64_t offset, int whence, void* user);
    static int64_t read(void* data, int64_t count, void* user);
    static int64_t write(const void* data, int64_t count, void* user);
    static int64_t tell(void* user);

    void append(const char* bytes, int64_t size, const std::string& displayName, const std::string& why);
    void close() noexcept;

    int fd_ = -1;
    int slot_ = -1;
    std::string path_; // Windows: the name, removed on close
    int64_t size_ = 0;
};

} // namespace sfxhost::audiofile
