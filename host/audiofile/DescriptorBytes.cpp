/*
 * Reads the start of a stream that may not be seekable, and remembers it so that it can be read
 * again. Bytes come through take(), which empties replay_ before it asks the descriptor; read()
 * and keepAtLeast() append them to kept_, while discard() lets them go. replayKept() puts the kept
 * bytes back in front of replay_, and release() hands both to the next reader.
 */
#include "DescriptorBytes.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfxhost::audiofile {

int64_t readDescriptor(int descriptor, void* into, int64_t size, int* error)
{
    auto* bytes = static_cast<char*>(into);
    int64_t done = 0;
    while (done < size) {
        // At most 1 GiB at a time, as _read() returns an int, which could not hold a larger count.
        const auto wanted = static_cast<unsigned>(std::min<int64_t>(size - done, 1 << 30));
#if defined(_WIN32)
        const int got = ::_read(descriptor, bytes + done, wanted);
#else
        const ssize_t got = ::read(descriptor, bytes + done, wanted);
#endif
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && error) *error = errno;
        // Zero is the end and leaves *error alone; after a failure the bytes read so far still
        // count.
        if (got <= 0) break;
        done += got;
    }
    return done;
}

void DescriptorBytes::keep(const char* bytes, size_t size)
{
    // A piece that does not fit is dropped whole, and so is everything after it, so kept_ has no
    // gap.
    if (lost_ || kept_.size() + size > keptLimit) {
        lost_ = true;
        return;
    }
    kept_.insert(kept_.end(), bytes, bytes + size);
}

// With 10 bytes left to replay and 16 asked for, 10 are copied and 6 read from the descriptor.
int64_t DescriptorBytes::take(char* into, int64_t size)
{
    const auto again = std::min<int64_t>(size, static_cast<int64_t>(replay_.size() - replayed_));
    std::copy_n(replay_.data() + replayed_, again, into);
    replayed_ += static_cast<size_t>(again);
    return again + readDescriptor(descriptor_, into + again, size - again, &error_);
}

bool DescriptorBytes::read(void* into, size_t size)
{
    auto* bytes = static_cast<char*>(into);
    const int64_t got = take(bytes, static_cast<int64_t>(size));
    // A short read is kept too, so a failed probe loses nothing.
    keep(bytes, static_cast<size_t>(got));
    return got == static_cast<int64_t>(size);
}

std::vector<char> DescriptorBytes::release()
{
    std::vector<char> rest = std::move(kept_);
    rest.insert(rest.end(), replay_.begin() + static_cast<std::ptrdiff_t>(replayed_), replay_.end());
    kept_.clear();
    replay_.clear();
    replayed_ = 0;
    return rest;
}

void DescriptorBytes::replayKept()
{
    // Bytes replayed so far were kept again by read(), so they leave replay_ first, or they would
    // appear twice.
    replay_.erase(replay_.begin(), replay_.begin() + static_cast<std::ptrdiff_t>(replayed_));
    replay_.insert(replay_.begin(), kept_.begin(), kept_.end());
    replayed_ = 0;
    kept_.clear();
}

bool DescriptorBytes::skip(uint64_t size)
{
    char passed[65536];
    while (size > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(size, sizeof passed));
        if (!read(passed, part)) return false;
        size -= part;
    }
    return true;
}

void DescriptorBytes::keepAtLeast(size_t size)
{
    // Once lost_ is set, bytes taken here could not be kept and would vanish.
    if (kept_.size() >= size || lost_) return;
    std::vector<char> more(size - kept_.size());
    const int64_t got = take(more.data(), static_cast<int64_t>(more.size()));
    keep(more.data(), static_cast<size_t>(got));
}

bool DescriptorBytes::discard(uint64_t size)
{
    const size_t fromKept = static_cast<size_t>(std::min<uint64_t>(size, kept_.size()));
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(fromKept));
    size -= fromKept;
    char passed[65536];
    while (size > 0) {
        const auto part = static_cast<int64_t>(std::min<uint64_t>(size, sizeof passed));
        if (take(passed, part) != part) return false;
        size -= static_cast<uint64_t>(part);
    }
    return true;
}

} // namespace sfxhost::audiofile
