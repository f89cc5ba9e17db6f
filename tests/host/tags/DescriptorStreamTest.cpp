// TagLib's edits through the output's descriptor: inserting and removing
// bytes moves the rest of a file larger than the stretch moved at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "DescriptorStream.h"
#include "HostTestFiles.h"

namespace {

std::string randomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string contentOf(int fd)
{
    std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

TEST(DescriptorStream, InsertsReplacesAndRemovesAroundTwentyMegabytes)
{
    ScratchFolder folder;
    const int fd = open((folder / "file").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string expected = randomBytes(20u << 20, 1);
    ASSERT_EQ(write(fd, expected.data(), expected.size()), static_cast<ssize_t>(expected.size()));
    sfxhost::tags::DescriptorStream stream(fd, "file");

    // Larger than what it replaces: the rest moves on.
    const std::string tag = randomBytes(300000, 2);
    stream.insert(TagLib::ByteVector(tag.data(), static_cast<unsigned>(tag.size())), 100, 50);
    expected.replace(100, 50, tag);
    EXPECT_TRUE(contentOf(fd) == expected);
    // Smaller: the rest moves back and the file ends sooner.
    stream.insert(TagLib::ByteVector("short", 5), 1000, 200000);
    expected.replace(1000, 200000, "short");
    EXPECT_TRUE(contentOf(fd) == expected);
    stream.removeBlock(5u << 20, 3u << 20);
    expected.erase(5u << 20, 3u << 20);
    EXPECT_TRUE(contentOf(fd) == expected);
    // To the end: truncated.
    stream.removeBlock(static_cast<unsigned long>(expected.size() - 10), 100);
    expected.resize(expected.size() - 10);
    EXPECT_TRUE(contentOf(fd) == expected);

    stream.seek(-4, TagLib::IOStream::End);
    EXPECT_EQ(stream.tell(), static_cast<long>(expected.size() - 4));
    const TagLib::ByteVector last = stream.readBlock(100);
    EXPECT_EQ(std::string(last.data(), last.size()), expected.substr(expected.size() - 4));
    EXPECT_EQ(stream.failed(), 0);
    close(fd);
}

} // namespace
