#pragma once

#include <cstddef>
#include <cstdint>

namespace sfxhost::audiofile {

// The headers of the uncompressed containers (WAV and its big-endian RIFX,
// RF64, W64, AIFF, AIFC, CAF, AU) read from the front, as a stream gives
// them: where the samples begin, how long they run and how they are coded.
// The samples themselves are bare integers, floats, A-law or µ-law, which
// libsndfile reads as raw samples with the same conversion it applies inside
// the container; so a stream of any length is read without a seek, and gives
// the same samples as the file.

// Bytes in order, from the start of the file or stream.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Exactly size bytes, or false at the end (or on an error).
    virtual bool read(void* into, size_t size) = 0;
    // Passes over size bytes; false when the end comes first.
    virtual bool skip(uint64_t size) = 0;
};

struct UncompressedContainer {
    enum class Kind {
        none,     // not one of these containers (or too short to tell)
        other,    // one of them, but its samples are not bare (compressed, or a layout this reader does not take)
        bare,     // bare samples, from dataStart on
        malformed // one of them, with a header that cannot be read
    };
    Kind kind = Kind::none;
    const char* name = ""; // the container's name, for messages: "WAV", "AIFF", ...
    int format = 0;        // libsndfile's major format and sample type, as it reports the file
    int rawFormat = 0;     // the samples as libsndfile's raw format reads them: SF_FORMAT_RAW, type, endianness
    int channels = 0;
    int sampleRate = 0;
    int64_t dataStart = 0;       // the first sample's byte
    int64_t dataBytes = -1;      // the samples' bytes; -1 when the header leaves the length open (to the end)
    int64_t framesPromised = -1; // the frames the header promises; -1 when it leaves the length open
    // A WAV's LIST chunk, ahead of any samples, that runs past the end: the
    // library's reading of it never ends, so such a file is refused before
    // the library sees it (it holds no samples in any case).
    bool listPastEnd = false;

    int frameBytes() const;
};

// Reads the header from source, which is left at the first sample's byte
// when the answer is bare (and anywhere otherwise). Never reads past the
// header's chunks before the samples.
UncompressedContainer readUncompressedContainer(ByteSource& source);

} // namespace sfxhost::audiofile
