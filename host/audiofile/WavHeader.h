#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxhost::audiofile {

// The header of a plain WAV file (RIFF, integer or float samples, no texts),
// byte for byte as libsndfile writes it when it closes such a file: the
// format chunk, for float samples the fact chunk and the PEAK chunk (each
// channel's largest magnitude and the first frame that reaches it, and the
// time it was written), then the data chunk's header. The samples follow it,
// and a pad byte after them when their bytes are odd.
struct WavHeader {
    struct Peak {
        float value = 0.0f;
        uint32_t frame = 0;
    };

    int sampleType = 0; // libsndfile's: SF_FORMAT_PCM_U8, _16, _24, _32 or SF_FORMAT_FLOAT
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    std::vector<Peak> peaks; // float samples: one per channel
    uint32_t timestamp = 0;  // seconds since 1970, in the PEAK chunk

    // The header's bytes: the samples begin after them.
    std::string bytes() const;
    // Whether the header describes this sample type (else libsndfile writes
    // the file).
    static bool holds(int sampleType);
};

} // namespace sfxhost::audiofile
