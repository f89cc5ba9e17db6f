#pragma once

#include <string>

namespace sfxhost::audiofile {

// The libsndfile format (container and sample type) of an output file: the
// container from the path's extension; the sample type as named (see
// sampleTypeNames), or else the codec that the extension itself names (.opus,
// .mp3), or else the input's when the container takes it, or else the first
// of 24-bit, 16-bit, float, Vorbis, Opus and MP3 that it takes. Throws
// HostError (usage) for an unknown extension, or a sample type, channel count
// or rate that the container does not take.
int outputFormatFor(const std::string& path, int inputFormat, int channels, int sampleRate,
                    const std::string& sampleType);

// The names that sampleType may take, for help texts and error messages.
std::string sampleTypeNames();

// The extensions that outputFormatFor knows, for help texts and error messages.
std::string outputExtensions();

} // namespace sfxhost::audiofile
