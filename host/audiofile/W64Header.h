#pragma once

#include <cstdint>
#include <string>

namespace sfxhost::audiofile {

// The header of a W64 file (integer, float or double samples), byte for byte as
// libsndfile writes it when it closes such a file: the format chunk, for
// float samples the fact chunk, then the data chunk's header, each named by
// its GUID and sized in 64 bits. The samples follow it, unpadded.
struct W64Header {
    int sampleType = 0; // libsndfile's: SF_FORMAT_PCM_U8, _16, _24, _32, SF_FORMAT_FLOAT or _DOUBLE
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;

    std::string bytes() const;
};

} // namespace sfxhost::audiofile
