#pragma once

#include <string>

namespace sfxhost::audiofile {

// The libsndfile format (container and sample type) of an output file: the
// container from the path's extension; the sample type as named (see
// sampleTypeNames), or else the container's own codec, or else the input's
// when the container takes it (a lossy input's only in its own container),
// or else the first that the container takes of 24-bit (16-bit first for a
// lossy input), 16-bit, float and the lossy codecs. Throws HostError (usage)
// for an unknown extension, or a sample type, channel count or rate that the
// container does not take.
int outputFormatFor(const std::string& path, int inputFormat, int channels, int sampleRate,
                    const std::string& sampleType);

// Whether a sample type (the SF_FORMAT_SUBMASK part) is a lossy coding.
bool isLossy(int sampleType);

// A line for the summary when the output's sample type is not the
// input's, both lossless: the container has no such type, and the one
// chosen may hold less (float as 24-bit). Else "": a lossy input's decoded
// samples go into 16 bits without loss, and a lossy output's coding is the
// one its extension names (see lossyCodingName).
std::string sampleTypeChange(int inputFormat, int outputFormat);

// The name of a lossy coding ("Vorbis", "Opus", "MP3"), else "".
std::string lossyCodingName(int format);

// The format fitted to the output's size, known before the first write
// (frames -1: a stream, whose size is not): a WAV that would pass the 4 GiB
// its 32-bit sizes can count becomes RF64, and one of unknown size is written
// as RF64 that the writer turns into plain WAV when it stays small enough.
// Throws HostError (usage) when another container with 32-bit sizes (AIFF,
// AU) cannot hold the frames.
int sizedFormat(const std::string& path, int format, int channels, int64_t frames);

// The format a file is written in (sized: sizedFormat's answer): a WAV that
// keeps a channel mask takes the extensible form of the WAV header, which
// alone holds one; every other format is written as it is.
int writtenFormat(int sized, bool keepsChannelMap);

// The bytes of sample data that a container can hold, or -1 where it sets
// no limit that matters (64-bit sizes, compressed streams).
int64_t dataByteLimit(int format);

// The names that sampleType may take, for help texts and error messages.
std::string sampleTypeNames();

// The extensions that outputFormatFor knows, for help texts and error messages.
std::string outputExtensions();

} // namespace sfxhost::audiofile
