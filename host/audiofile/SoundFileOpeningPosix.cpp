/*
 * Opens files on POSIX systems, handing the path's bytes to the system unchanged, and positions
 * descriptors for direct reads.
 */
#include "SoundFileOpening.h"

#include <fcntl.h>
#include <unistd.h>

#include <sndfile.h>

namespace sfxhost::audiofile {

SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info)
{
    return sf_open(path.c_str(), SFM_READ, &info);
}

int openDescriptorAt(const std::string& path, int64_t start)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A descriptor that cannot be placed at start, such as a pipe's, is closed here, so the caller
    // gets -1 and owns nothing.
    if (descriptor >= 0 && ::lseek(descriptor, static_cast<off_t>(start), SEEK_SET) != start) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool seekDescriptor(int descriptor, int64_t start)
{
    return ::lseek(descriptor, static_cast<off_t>(start), SEEK_SET) == start;
}

void closeDescriptor(int descriptor) noexcept { ::close(descriptor); }

} // namespace sfxhost::audiofile
