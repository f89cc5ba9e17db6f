#include "DescriptorBytes.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfxhost::audiofile {

int64_t readDescriptor(int descriptor, void* into, int64_t size)
{
    auto* bytes = static_cast<char*>(into);
    int64_t done = 0;
    while (done < size) {
        const auto wanted = static_cast<unsigned>(std::min<int64_t>(size - done, 1 << 30));
#if defined(_WIN32)
        const int got = ::_read(descriptor, bytes + done, wanted);
#else
        const ssize_t got = ::read(descriptor, bytes + done, wanted);
#endif
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

void DescriptorBytes::keep(const char* bytes, size_t size)
{
    if (lost_ || kept_.size() + size > keptLimit) {
        lost_ = true;
        return;
    }
    kept_.insert(kept_.end(), bytes, bytes + size);
}

bool DescriptorBytes::read(void* into, size_t size)
{
    const int64_t got = readDescriptor(descriptor_, into, static_cast<int64_t>(size));
    keep(static_cast<const char*>(into), static_cast<size_t>(got));
    return got == static_cast<int64_t>(size);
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
    if (kept_.size() >= size || lost_) return;
    std::vector<char> more(size - kept_.size());
    const int64_t got = readDescriptor(descriptor_, more.data(), static_cast<int64_t>(more.size()));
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
        if (readDescriptor(descriptor_, passed, part) != part) return false;
        size -= static_cast<uint64_t>(part);
    }
    return true;
}

} // namespace sfxhost::audiofile
