/*
 * Opens a sound file for reading from a Windows wide-character path, through libsndfile.
 */
#include <windows.h>

#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#include "SoundFileOpening.h"
#include "WindowsText.h"

SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info)
{
    return sf_wchar_open(wideText(path).c_str(), SFM_READ, &info);
}
