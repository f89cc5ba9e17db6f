#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "UncompressedContainer.h"

namespace sfxhost::audiofile {

// Reads up to size bytes from a descriptor, fewer only at its end or on an
// error: a pipe gives what has come, so it is asked again until the count is
// reached. On an error, *error (where given) is set to its errno.
int64_t readDescriptor(int descriptor, void* into, int64_t size, int* error = nullptr);

// The first bytes of a stream, read to tell its format. Everything read is
// kept, so that another reader can be given them again, up to keptLimit
// bytes (a larger header is passed over without being kept, and lost() says
// so).
class DescriptorBytes : public ByteSource {
  public:
    static constexpr size_t keptLimit = size_t{16} << 20;

    explicit DescriptorBytes(int descriptor) : descriptor_(descriptor) {}
    bool read(void* into, size_t size) override;
    bool skip(uint64_t size) override;
    // Reads on until at least size bytes are kept (fewer at the end).
    void keepAtLeast(size_t size);
    // Forgets the first size bytes: those kept, then as many more read and
    // not kept. False when the stream ends first.
    bool discard(uint64_t size);

    // The kept bytes are read again before the rest (and kept again).
    void replayKept();

    std::vector<char>& kept() { return kept_; }
    // The kept bytes and any still to be read again, for the next reader.
    std::vector<char> release();
    bool lost() const { return lost_; }
    // The errno of a read that failed (0: none did; the bytes ended).
    int error() const { return error_; }

  private:
    void keep(const char* bytes, size_t size);
    int64_t take(char* into, int64_t size);

    int descriptor_;
    int error_ = 0;
    std::vector<char> kept_;
    std::vector<char> replay_; // kept bytes to be read again
    size_t replayed_ = 0;
    bool lost_ = false;
};

} // namespace sfxhost::audiofile
