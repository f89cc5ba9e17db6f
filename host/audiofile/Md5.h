#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sfxhost::audiofile {

// The MD5 digest of a byte stream, fed in pieces of any size (RFC 1321). It
// serves to check a file's own checksum of its audio, not for security.
class Md5 {
  public:
    using Digest = std::array<uint8_t, 16>;

    void add(const uint8_t* bytes, size_t count);
    // The digest of everything added; the object is used up.
    Digest finish();

  private:
    void addBlock(const uint8_t* block);

    uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t pending_[64] = {};
    size_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};

} // namespace sfxhost::audiofile
