#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SoundFileTypes.h"

namespace sfxhost::audiofile {

// A stream (standard input, a FIFO) as the library reads a file: from its
// start to its end, once (or to the end of the samples it holds, when their
// length is given). The library reads the first bytes of a header more
// than once (to tell the format, then to parse it), which a pipe cannot give
// again; so the stream's first bytes are kept, and the library may go back
// anywhere within them. Past them it reads on only. Its length is unknown:
// the largest there is.
class StreamInput {
  public:
    // The bytes kept from the start of the stream: room for any header.
    static constexpr size_t keptBytes = size_t{1} << 20;

    // Reads descriptor, which stays open; the caller closes it. first holds
    // bytes already taken from it, which come before the rest; length, where
    // it is not -1, is where the stream ends.
    explicit StreamInput(int descriptor, std::vector<char> first = {}, int64_t length = -1);
    StreamInput(const StreamInput&) = delete;
    StreamInput& operator=(const StreamInput&) = delete;

    // For sf_open_virtual, with this as the user pointer.
    static SF_VIRTUAL_IO io;

    // The stream may end with a header of trailerBytes that begins with
    // magic (as a writer that cannot seek back appends its final header): the
    // last trailerBytes are held back, and left out at the end when they are
    // that header.
    void leaveOutTrailer(size_t trailerBytes, const char (&magic)[4]);
    // The errno of a read from the descriptor that failed, which ended the
    // stream early (0: none did).
    int error() const { return error_; }

  private:
    static int64_t length(void* user);
    static int64_t seek(int64_t offset, int whence, void* user);
    static int64_t read(void* data, int64_t count, void* user);
    static int64_t write(const void* data, int64_t count, void* user);
    static int64_t tell(void* user);

    // Reads up to count bytes from the descriptor, fewer only at its end or
    // on an error; keeps what falls within the kept bytes.
    int64_t readOn(char* data, int64_t count);
    int64_t take(char* data, int64_t count);
    int64_t takeHoldingBack(char* data, int64_t count);

    int descriptor_;
    std::vector<char> first_; // bytes taken from the descriptor before this, still to come
    size_t firstTaken_ = 0;
    int64_t length_;
    size_t trailerBytes_ = 0; // the trailer that may end the stream, held back
    char trailerMagic_[4] = {};
    std::vector<char> held_;
    bool descriptorEnded_ = false;
    int error_ = 0;
    std::vector<char> kept_; // the stream's first bytes, as far as it has been read
    int64_t position_ = 0;   // where the library reads next
    int64_t readSoFar_ = 0;  // bytes taken from the descriptor
};

} // namespace sfxhost::audiofile
