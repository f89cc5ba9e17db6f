#include "StreamInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfxhost::audiofile {

SF_VIRTUAL_IO StreamInput::io = {StreamInput::length, StreamInput::seek, StreamInput::read, StreamInput::write,
                                 StreamInput::tell};

StreamInput::StreamInput(int descriptor) : descriptor_(descriptor) {}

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
    if (target < stream->readSoFar_) {
        if (target >= static_cast<int64_t>(stream->kept_.size())) return -1;
        stream->position_ = target;
        return target;
    }
    char skipped[4096];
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

sf_count_t StreamInput::readOn(char* data, sf_count_t count)
{
    sf_count_t done = 0;
    while (done < count) {
        const auto wanted = static_cast<unsigned>(std::min<sf_count_t>(count - done, 1 << 30));
#if defined(_WIN32)
        const int got = ::_read(descriptor_, data + done, wanted);
#else
        const ssize_t got = ::read(descriptor_, data + done, wanted);
#endif
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    if (readSoFar_ < static_cast<int64_t>(keptBytes)) {
        const auto keep = static_cast<size_t>(std::min<int64_t>(done, static_cast<int64_t>(keptBytes) - readSoFar_));
        kept_.insert(kept_.end(), data, data + keep);
    }
    readSoFar_ += done;
    return done;
}

} // namespace sfxhost::audiofile
