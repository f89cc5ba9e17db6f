/*
 * Opens files on Windows, where each UTF-8 path is first turned into wide text, and positions
 * descriptors with 64-bit offsets.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

// Must come before sndfile.h, which declares sf_wchar_open only when this is set.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <sndfile.h>

#include "SoundFileOpening.h"
#include "WindowsText.h"

namespace sfxhost::audiofile {

SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info)
{
    return sf_wchar_open(common::wideText(path).c_str(), SFM_READ, &info);
}

int openDescriptorAt(const std::string& path, int64_t start)
{
    // Without _O_BINARY the runtime would translate line ends and stop at a 0x1A byte, spoiling
    // the samples.
    const int descriptor = ::_wopen(common::wideText(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor >= 0 && ::_lseeki64(descriptor, start, SEEK_SET) != start) {
        ::_close(descriptor);
        return -1;
    }
    return descriptor;
}

bool seekDescriptor(int descriptor, int64_t start) { return ::_lseeki64(descriptor, start, SEEK_SET) == start; }

void closeDescriptor(int descriptor) noexcept { ::_close(descriptor); }

} // namespace sfxhost::audiofile
