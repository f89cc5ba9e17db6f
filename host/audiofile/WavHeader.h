#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxhost::audiofile {

// The header of a WAV file of integer or float samples, in
// the three forms libsndfile writes, byte for byte as it writes each when
// it closes such a file:
// - plain: the format chunk, for float samples the fact chunk and the PEAK
//   chunk (each channel's largest magnitude and the first frame that
//   reaches it, and the time it was written), the data chunk's header;
// - extensible: the same with the extensible format chunk (the speaker mask,
//   the valid bits, the sub-format's GUID) and a fact chunk for every type;
// - RF64: the ds64 chunk with the 64-bit sizes, the extensible format chunk
//   without fact and PEAK chunks, the data chunk's header with its size all
//   ones; or, where it may become a plain RIFF when it ends below 4 GiB
//   (downgrade), a RIFF with a JUNK chunk in place of the ds64 chunk and the
//   fact chunk after the format chunk.
// The samples follow the header, and a pad byte after them when their bytes
// are odd.
struct WavHeader {
    struct Peak {
        float value = 0.0f;
        uint32_t frame = 0;
    };
    enum class Form { plain, extensible, rf64 };

    Form form = Form::plain;
    int sampleType = 0; // libsndfile's: SF_FORMAT_PCM_U8, _16, _24, _32, SF_FORMAT_FLOAT or _DOUBLE
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    std::vector<Peak> peaks;  // float samples, plain and extensible: one per channel
    uint32_t timestamp = 0;   // seconds since 1970, in the PEAK chunk
    uint32_t channelMask = 0; // extensible and RF64 (ChannelMask.h; 0 for the channel count's usual one)
    std::string texts;        // the LIST chunk of the texts (WavTexts.h), after the format and fact chunks
    bool downgrade = false;   // RF64: written as RIFF when the file stays below 4 GiB
    // RF64: the bytes of the header that the samples follow (the one written
    // before, whose room this one fills, with a PAD chunk where it is
    // larger); 0 for the first header of a file. Every other form keeps its
    // size.
    int64_t dataOffset = 0;

    // The header's bytes: the samples begin after them.
    std::string bytes() const;
    // Whether the header describes this sample type (else libsndfile writes
    // the file).
    static bool holds(int sampleType);
};

} // namespace sfxhost::audiofile
