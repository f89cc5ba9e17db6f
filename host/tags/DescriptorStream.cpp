/*
 * Gives TagLib random-access reads, writes, insertions and removals over a borrowed descriptor,
 * which is never closed here. The stream keeps its own position_ and seeks the descriptor to an
 * absolute offset before it transfers, so the descriptor's own offset carries nothing from one
 * call to the next. insert and removeBlock move the file's tail through shift, which copies it
 * chunk by chunk with readAt and writeAt. Most of these methods return nothing, so the first errno
 * stays in failed_ for the caller to ask for, and nothing here clears it.
 */
#include "DescriptorStream.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfxhost::tags {

namespace {

// The tail moves through one buffer of 1 MiB, so memory use does not grow with the length of the
// audio.
constexpr size_t chunkBytes = size_t{1} << 20;

int64_t seekTo(int fd, int64_t at, int whence)
{
#ifdef _WIN32
    return _lseeki64(fd, at, whence);
#else
    return lseek(fd, static_cast<off_t>(at), whence);
#endif
}

long long readSome(int fd, char* bytes, size_t count)
{
#ifdef _WIN32
    // _read takes an unsigned count and refuses one above INT_MAX, so a request is cut to 1 GiB;
    // the loop in readAt asks for the rest.
    return _read(fd, bytes, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
#else
    return read(fd, bytes, count);
#endif
}

long long writeSome(int fd, const char* bytes, size_t count)
{
#ifdef _WIN32
    return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
#else
    return write(fd, bytes, count);
#endif
}

int truncateTo(int fd, int64_t length)
{
#ifdef _WIN32
    // _chsize_s answers an error number rather than -1, and sets errno too, so truncate can treat
    // both platforms alike.
    return _chsize_s(fd, length) == 0 ? 0 : -1;
#else
    return ftruncate(fd, static_cast<off_t>(length));
#endif
}

} // namespace

DescriptorStream::DescriptorStream(int fd, const std::string& name) : fd_(fd), name_(name) {}

TagLib::FileName DescriptorStream::name() const { return name_.c_str(); }

// Fills all count bytes or answers false. The end of the file reached early is also false but
// leaves failed_ alone, since no errno belongs to it.
bool DescriptorStream::readAt(int64_t at, char* bytes, size_t count)
{
    if (seekTo(fd_, at, SEEK_SET) < 0) {
        failed_ = failed_ ? failed_ : errno;
        return false;
    }
    while (count > 0) {
        const long long got = readSome(fd_, bytes, count);
        // An interrupted call moved nothing, so the same request is made again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) failed_ = failed_ ? failed_ : errno;
            return false;
        }
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool DescriptorStream::writeAt(int64_t at, const char* bytes, size_t count)
{
    if (seekTo(fd_, at, SEEK_SET) < 0) {
        failed_ = failed_ ? failed_ : errno;
        return false;
    }
    while (count > 0) {
        const long long put = writeSome(fd_, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that takes no bytes sets no errno; ENOSPC stands in for it, so that failed_
            // cannot stay 0 after a failed write.
            failed_ = failed_ ? failed_ : (put < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

// Answers fewer bytes near the end: at position 90 of 100, a length of 20 gives 10, and a position
// past the end gives none. A failed read answers an empty vector and leaves the position where it
// was.
TagLib::ByteVector DescriptorStream::readBlock(unsigned long length)
{
    const int64_t end = size();
    const auto count = static_cast<size_t>(std::clamp<int64_t>(end - position_, 0, static_cast<int64_t>(length)));
    TagLib::ByteVector bytes(static_cast<unsigned int>(count), 0);
    if (count > 0 && !readAt(position_, bytes.data(), count)) return TagLib::ByteVector();
    position_ += static_cast<int64_t>(count);
    return bytes;
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data)
{
    if (writeAt(position_, data.data(), data.size())) position_ += data.size();
}

void DescriptorStream::shift(int64_t from, int64_t by)
{
    const int64_t end = size();
    if (by == 0 || from >= end) return;
    std::vector<char> buffer(chunkBytes);
    if (by > 0) {
        // From the end back, so that nothing is overwritten before it moved.
        for (int64_t stop = end; stop > from && !failed_;) {
            // With a tail of 2.5 MiB the chunks start 1.5 MiB, 0.5 MiB and 0 bytes after from; the
            // last one is the short one.
            const int64_t start = std::max(from, stop - static_cast<int64_t>(chunkBytes));
            const auto count = static_cast<size_t>(stop - start);
            if (readAt(start, buffer.data(), count)) writeAt(start + by, buffer.data(), count);
            stop = start;
        }
    } else {
        // Moving down, the front goes first: each chunk lands below its source, over bytes that
        // have already been copied.
        for (int64_t start = from; start < end && !failed_;) {
            const auto count = static_cast<size_t>(std::min<int64_t>(end - start, static_cast<int64_t>(chunkBytes)));
            if (readAt(start, buffer.data(), count)) writeAt(start + by, buffer.data(), count);
            start += static_cast<int64_t>(count);
        }
        truncate(static_cast<long>(end + by));
    }
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    const auto at = static_cast<int64_t>(start);
    // 30 bytes that replace 10 at offset 100 give a growth of 20, so the tail from 110 moves to
    // 130 before the new bytes are written at 100.
    const int64_t growth = static_cast<int64_t>(data.size()) - static_cast<int64_t>(replace);
    shift(at + static_cast<int64_t>(replace), growth);
    if (!failed_ && writeAt(at, data.data(), data.size())) position_ = at + data.size();
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length)
{
    const auto from = static_cast<int64_t>(start), stop = from + static_cast<int64_t>(length);
    // With nothing behind the removed block, cutting the file is enough and no bytes need to move.
    if (stop >= size())
        truncate(static_cast<long>(from));
    else
        shift(stop, -static_cast<int64_t>(length));
    position_ = from;
}

void DescriptorStream::seek(long offset, Position from)
{
    const int64_t base = from == Beginning ? 0 : from == Current ? position_ : length();
    // Only the lower end is held: 128 back from the end of 1000 bytes is 872, and 2000 back is 0.
    // A position past the end is allowed.
    position_ = std::max<int64_t>(0, base + offset);
}

int64_t DescriptorStream::size()
{
    // This moves the descriptor's offset to the end, which is why a transfer has to seek first. A
    // failed seek is recorded and counts as length 0.
    const int64_t end = seekTo(fd_, 0, SEEK_END);
    if (end < 0) failed_ = failed_ ? failed_ : errno;
    return std::max<int64_t>(end, 0);
}

long DescriptorStream::length()
{
    return static_cast<long>(std::min<int64_t>(size(), std::numeric_limits<long>::max()));
}

void DescriptorStream::truncate(long length)
{
    if (truncateTo(fd_, length) != 0) failed_ = failed_ ? failed_ : errno;
}

} // namespace sfxhost::tags
