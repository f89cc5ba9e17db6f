#include <windows.h>

#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include <sndfile.h>

#include "SoundFileOpening.h"
#include "WindowsText.h"

namespace sfxhost::audiofile {

SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info)
{
    return sf_wchar_open(common::wideText(path).c_str(), SFM_READ, &info);
}

} // namespace sfxhost::audiofile
