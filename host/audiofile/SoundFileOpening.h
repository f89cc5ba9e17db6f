#pragma once

#include <cstdint>
#include <string>

#include "SoundFileTypes.h"

namespace sfxhost::audiofile {

// Opens the sound file at a UTF-8 path for reading (sf_open reads the path
// in the code page on Windows; there the wide form is taken).
SNDFILE* openSoundFileForReading(const std::string& path, SF_INFO& info);

// The file at a UTF-8 path opened for reading bytes, at byte `start`: its
// descriptor, or -1. Closed with closeDescriptor.
int openDescriptorAt(const std::string& path, int64_t start);
// Moves an open descriptor to byte `start`: false where it cannot.
bool seekDescriptor(int descriptor, int64_t start);
void closeDescriptor(int descriptor) noexcept;

} // namespace sfxhost::audiofile
