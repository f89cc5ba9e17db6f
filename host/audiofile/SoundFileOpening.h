#pragma once

#include <sndfile.h>

#include <string>

namespace sfxhost::audiofile {

// Opens the sound file at a UTF-8 path for reading (sf_open reads the path
// in the code page on Windows; there the wide form is taken).
SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info);

} // namespace sfxhost::audiofile
