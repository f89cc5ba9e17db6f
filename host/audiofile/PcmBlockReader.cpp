/*
 * Serves reads of any size from one buffered block, converting with decodePcm on the way out.
 * read() uses up the bytes between begin_ and end_ and calls refill() when less than a frame is
 * left there; large reads of host-order floats go past the block. Once the source has answered
 * short, ended_ stays set, even across rewind(), and it is not asked again.
 */
#include "PcmBlockReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace sfxhost::audiofile {

PcmBlockReader::PcmBlockReader(const PcmCoding& coding, int channels, ReadBytes readBytes)
    : coding_(coding), channels_(channels), frameBytes_(int64_t{coding.sampleBytes()} * channels),
      readBytes_(std::move(readBytes))
{
    // Rounded down to whole frames, at least one: stereo 24-bit has 6-byte frames, so 65536 / 6 =
    // 10922 frames, 65532 bytes.
    blockSize_ = std::max<int64_t>(1, blockBytes / frameBytes_) * frameBytes_;
    block_.reset(new unsigned char[static_cast<size_t>(blockSize_)]);
}

int64_t PcmBlockReader::read(float* interleaved, int64_t frameCount)
{
    // Floats in the host's order are read straight into the caller's frames
    // where those are many and nothing is held.
    const bool asTheyAre =
        coding_.type == PcmCoding::Type::float32 && coding_.bigEndian == (std::endian::native == std::endian::big);
    int64_t done = 0;
    while (done < frameCount) {
        if (end_ - begin_ < frameBytes_) {
            const int64_t wanted = (frameCount - done) * frameBytes_;
            if (asTheyAre && begin_ == end_ && wanted >= blockSize_ / 8 && !ended_) {
                char* into = reinterpret_cast<char*>(interleaved + done * channels_);
                // These bytes never enter block_, so rewind() could not give them again.
                startHeld_ = false;
                const int64_t got = readBytes_(into, wanted, &error_);
                const int64_t whole = got / frameBytes_;
                done += whole;
                if (got < wanted) {
                    ended_ = true;
                    break;
                }
                continue;
            }
            if (!refill()) break;
            continue;
        }
        const int64_t frames = std::min(frameCount - done, (end_ - begin_) / frameBytes_);
        decodePcm(coding_, block_.get() + begin_, static_cast<size_t>(frames * channels_),
                  interleaved + done * channels_);
        begin_ += frames * frameBytes_;
        done += frames;
    }
    return done;
}

// Moves a partial frame to the front and reads on behind it; false when no
// whole frame came.
bool PcmBlockReader::refill()
{
    if (ended_) return false;
    // A block filled earlier is about to be overwritten, and with it the bytes rewind() would
    // return to.
    if (end_ > 0) startHeld_ = false;
    const int64_t kept = end_ - begin_;
    if (kept > 0) std::memmove(block_.get(), block_.get() + begin_, static_cast<size_t>(kept));
    begin_ = 0;
    end_ = kept;
    const auto room = blockSize_ - kept;
    const int64_t got = readBytes_(reinterpret_cast<char*>(block_.get()) + kept, room, &error_);
    // A negative answer adds no bytes, and being less than room it also ends the reading.
    end_ += std::max<int64_t>(got, 0);
    if (got < room) ended_ = true;
    return end_ - begin_ >= frameBytes_;
}

bool PcmBlockReader::rewind()
{
    if (!startHeld_) return false;
    begin_ = 0;
    return true;
}

} // namespace sfxhost::audiofile
