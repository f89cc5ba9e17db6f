#pragma once

#include <string>

#include "SoundFileTypes.h"

namespace sfxhost::audiofile {

// Opens the sound file at a UTF-8 path for reading (sf_open reads the path
// in the code page on Windows; there the wide form is taken).
SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info);

} // namespace sfxhost::audiofile
