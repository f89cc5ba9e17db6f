/*
 * Gives libsndfile a pipe to read through its virtual I/O callbacks, which find the object by the
 * user pointer. Bytes come from the descriptor through take(), or through takeHoldingBack() when a
 * trailer is to be left out, into readOn(), which alone advances readSoFar_ and fills kept_. The
 * callbacks move position_, which may lie behind readSoFar_ but is brought level with it before a
 * forward seek reads on. leaveOutTrailer() has to come before the first read, because bytes
 * already given out cannot be held back.
 */
#include "StreamInput.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <sndfile.h>

#include "DescriptorBytes.h"

namespace sfxhost::audiofile {

SF_VIRTUAL_IO StreamInput::io = {StreamInput::length, StreamInput::seek, StreamInput::read, StreamInput::write,
                                 StreamInput::tell};

StreamInput::StreamInput(int descriptor, std::vector<char> first, int64_t length)
    : descriptor_(descriptor), first_(std::move(first)), length_(length)
{
}

sf_count_t StreamInput::length(void*) { return SF_COUNT_MAX; }

sf_count_t StreamInput::tell(void* user) { return static_cast<StreamInput*>(user)->position_; }

sf_count_t StreamInput::write(const void*, sf_count_t, void*) { return 0; }

// Back to any kept byte, or forward by reading on; nowhere from the end.
sf_count_t StreamInput::seek(sf_count_t offset, int whence, void* user)
{
    auto* stream = static_cast<StreamInput*>(user);
    if (whence != SEEK_SET && whence != SEEK_CUR) return -1;
    const int64_t target = whence == SEEK_SET ? offset : stream->position_ + offset;
    if (target < 0) return -1;
    // A target equal to readSoFar_ is not a step back: it passes to the loop below, which then
    // reads nothing.
    if (target < stream->readSoFar_) {
        if (target >= static_cast<int64_t>(stream->kept_.size())) return -1;
        stream->position_ = target;
        return target;
    }
    char skipped[4096];
    // Skipping starts where the descriptor stands, since position_ may still be back among the
    // kept bytes.
    stream->position_ = stream->readSoFar_;
    while (stream->position_ < target) {
        const sf_count_t got = stream->readOn(skipped, std::min<int64_t>(target - stream->position_, sizeof skipped));
        if (got <= 0) return -1;
        stream->position_ += got;
    }
    return target;
}

sf_count_t StreamInput::read(void* data, sf_count_t count, void* user)
{
    auto* stream = static_cast<StreamInput*>(user);
    auto* into = static_cast<char*>(data);
    sf_count_t done = 0;
    // First what is kept, then on from the descriptor.
    if (stream->position_ < stream->readSoFar_) {
        const int64_t keptEnd = static_cast<int64_t>(stream->kept_.size());
        if (stream->position_ >= keptEnd) return 0; // a byte read and not kept: never asked for by seek()
        done = std::min<int64_t>(count, keptEnd - stream->position_);
        std::memcpy(into, stream->kept_.data() + stream->position_, static_cast<size_t>(done));
        stream->position_ += done;
    }
    if (done < count) {
        const sf_count_t got = stream->readOn(into + done, count - done);
        stream->position_ += got;
        done += got;
    }
    return done;
}

void StreamInput::leaveOutTrailer(size_t trailerBytes, const char (&magic)[4])
{
    trailerBytes_ = trailerBytes;
    std::memcpy(trailerMagic_, magic, sizeof trailerMagic_);
}

// The bytes taken already, then the descriptor's.
int64_t StreamInput::take(char* data, int64_t count)
{
    int64_t done = 0;
    if (firstTaken_ < first_.size()) {
        done = std::min<int64_t>(count, static_cast<int64_t>(first_.size() - firstTaken_));
        std::memcpy(data, first_.data() + firstTaken_, static_cast<size_t>(done));
        firstTaken_ += static_cast<size_t>(done);
        // The swap frees the memory, which clear() would not; firstTaken_ then exceeds the empty
        // size, so this branch is not entered again.
        if (firstTaken_ == first_.size()) std::vector<char>().swap(first_);
    }
    if (done < count) done += readDescriptor(descriptor_, data + done, count - done, &error_);
    return done;
}

int64_t StreamInput::takeHoldingBack(char* data, int64_t count)
{
    // Holds a full trailer beyond the request: for 100 bytes and a trailer of 24, it gathers 124,
    // gives 100 and keeps 24 for the next call.
    const size_t wanted = static_cast<size_t>(count) + trailerBytes_;
    while (!descriptorEnded_ && held_.size() < wanted) {
        const size_t before = held_.size();
        held_.resize(wanted);
        const int64_t got = take(held_.data() + before, static_cast<int64_t>(wanted - before));
        held_.resize(before + static_cast<size_t>(got));
        descriptorEnded_ = got == 0;
    }
    size_t ready = held_.size() > trailerBytes_ ? held_.size() - trailerBytes_ : 0;
    // Only at the end can the held tail be judged. With 60 bytes held and a trailer of 24, 36 are
    // given if the magic stands at byte 36, otherwise all 60; fewer than 24 cannot be the trailer.
    if (descriptorEnded_ &&
        !(held_.size() >= trailerBytes_ && std::memcmp(held_.data() + ready, trailerMagic_, sizeof trailerMagic_) == 0))
        ready = held_.size();
    const size_t given = std::min(ready, static_cast<size_t>(count));
    std::memcpy(data, held_.data(), given);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(given));
    return static_cast<int64_t>(given);
}

sf_count_t StreamInput::readOn(char* data, sf_count_t count)
{
    // The limit counts from the stream's first byte: with length_ 1000 and 900 read, a request for
    // 4096 becomes 100.
    if (length_ >= 0) count = std::min<int64_t>(count, length_ - readSoFar_);
    const sf_count_t done = trailerBytes_ > 0 ? takeHoldingBack(data, count) : take(data, count);
    if (readSoFar_ < static_cast<int64_t>(keptBytes)) {
        // Only the part below keptBytes is kept, so this must use readSoFar_ before it advances.
        const auto keep = static_cast<size_t>(std::min<int64_t>(done, static_cast<int64_t>(keptBytes) - readSoFar_));
        kept_.insert(kept_.end(), data, data + keep);
    }
    readSoFar_ += done;
    return done;
}

} // namespace sfxhost::audiofile
