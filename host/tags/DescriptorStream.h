#pragma once

#include <tiostream.h>

#include <cstdint>
#include <string>

namespace sfxhost::tags {

// TagLib's view of a file open as a descriptor that the caller owns (an
// output's temporary file), so that tags are written through the descriptor
// that wrote the audio: on Windows that file is open for nobody else.
// Reads and writes are checked; failed() tells of the first that went wrong.
class DescriptorStream : public TagLib::IOStream {
  public:
    DescriptorStream(int fd, const std::string& name);

    TagLib::FileName name() const override;
    const std::string& displayName() const { return name_; }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position from = Beginning) override;
    long tell() const override { return static_cast<long>(position_); }
    long length() override;
    void truncate(long length) override;

    // The file's length, where length() stops at what a long counts.
    int64_t size();
    // The errno of the first read or write that failed, else 0.
    int failed() const { return failed_; }

  private:
    bool readAt(int64_t at, char* bytes, size_t count);
    bool writeAt(int64_t at, const char* bytes, size_t count);
    // Moves the bytes from `from` to the end by `by` (forward when positive).
    void shift(int64_t from, int64_t by);

    int fd_;
    std::string name_;
    int64_t position_ = 0;
    int failed_ = 0;
};

} // namespace sfxhost::tags
