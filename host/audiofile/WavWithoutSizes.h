#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sfxhost::audiofile {

// A WAV written by a program that did not know its length when it wrote the
// header, and could not go back (it wrote to a pipe): both the RIFF size and
// the data chunk's size left at 0, the samples after the header all the same.
// The library reads such a file as one of no frames; sfxhost reads its
// samples from where they begin to the end, as for a header whose sizes are
// all ones.
//
// Whether the library's log of a header it read (SFC_GET_LOG_INFO) tells of
// such a WAV: "RIFF : 0" and "data : 0". A WAV that really holds no samples
// still counts its own header in the RIFF size.
bool sizesLeftAtZero(const std::string& log);

// Whether samples of the library's sample type (SF_FORMAT_SUBMASK) can be
// read without their container: plain integers, floats, A-law and µ-law.
bool readableWithoutContainer(int sampleType);

// Where the data chunk's samples begin, from the first bytes of a WAV; -1
// where they hold no data chunk.
int64_t wavSamplesStart(const uint8_t* bytes, size_t size);

} // namespace sfxhost::audiofile
