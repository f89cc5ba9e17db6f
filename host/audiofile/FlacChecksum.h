#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Md5.h"

namespace sfxhost::audiofile {

// The check of a FLAC file's audio against the MD5 checksum its stream
// information block carries: the digest of every sample as a little-endian
// signed integer of the stream's bit depth, rounded up to whole bytes,
// frames in order, channels interleaved.
class FlacChecksum {
  public:
    // The bytes a FLAC file begins with (at least headerBytes of them).
    // Nothing when they are no FLAC stream information, when its checksum is
    // all zeros (the encoder could not write it back, as when it wrote to a
    // pipe), or for a bit depth whose samples the library's floats do not
    // hold exactly.
    static std::optional<FlacChecksum> fromHeader(const uint8_t* bytes, size_t size);
    static constexpr size_t headerBytes = 42;

    // Samples as read, full scale 1.0: each is the stream's integer over
    // 2^(bits - 1), so it converts back exactly.
    void add(const float* interleaved, int64_t samples);
    // Whether what was added has the file's checksum; the object is used up.
    bool matches();

  private:
    FlacChecksum(const uint8_t* expected, int bits);

    Md5 md5_;
    Md5::Digest expected_{};
    int bits_;
};

} // namespace sfxhost::audiofile
