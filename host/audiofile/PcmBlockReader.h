#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "PcmDecoding.h"

namespace sfxhost::audiofile {

// Bare PCM frames from a source of bytes, read in large blocks whatever the
// size of the caller's reads (a 20 ms window of the analysis as a block of
// the pipeline), and converted as PcmDecoding converts them. A partial frame
// at the end of the bytes is no frame.
class PcmBlockReader {
  public:
    // Reads up to size bytes into `into`: fewer only at the end of the bytes
    // or on an error, when it sets *error to the errno.
    using ReadBytes = std::function<int64_t(char* into, int64_t size, int* error)>;

    // The bytes asked of the source at once (whole frames of them): enough
    // that a read's own cost vanishes beside its bytes', few enough that
    // they stay in a core's cache while they are converted (and that a short
    // file's run touches no more memory for them).
    static constexpr int64_t blockBytes = int64_t{1} << 16;

    PcmBlockReader(const PcmCoding& coding, int channels, ReadBytes readBytes);

    // Up to frameCount frames into interleaved: fewer only at the end of the
    // bytes or on an error (then error() is its errno).
    int64_t read(float* interleaved, int64_t frameCount);
    int error() const { return error_; }
    // Back to the first frame without reading again, where every byte read
    // so far is still held (the first block alone was read); false, and
    // nothing changed, once it is not.
    bool rewind();

  private:
    bool refill();

    PcmCoding coding_;
    int channels_;
    int64_t frameBytes_;
    ReadBytes readBytes_;
    // Left uninitialised: every byte is read into before it is used.
    std::unique_ptr<unsigned char[]> block_;
    int64_t blockSize_;
    int64_t begin_ = 0, end_ = 0; // the bytes of block_ not yet converted
    bool ended_ = false;
    bool startHeld_ = true; // block_ holds the bytes from the source's start
    int error_ = 0;
};

} // namespace sfxhost::audiofile
