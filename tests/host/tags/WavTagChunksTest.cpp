// Which WAVs hold no chunk for tags, so that TagLib is not asked: only a
// RIFF WAVE whose chunks, walked to the file's end, include no LIST and no
// ID3 chunk (in any case); anything odd is left to TagLib.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "HostTestFiles.h"
#include "WavTagChunks.h"

using sfxhost::tags::wavWithoutTagChunks;

namespace {

// Lowest byte first, as RIFF stores its numbers: 8000 is 0x1F40 and becomes 40 1F 00 00.
std::string littleEndian(uint32_t value)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// Builds name, size, data and pad. The size never counts the pad: 63 bytes of data give a size of
// 63 and 72 bytes in all, or 71 when pad is false.
std::string chunk(const std::string& name, const std::string& data, bool pad = true)
{
    return name + littleEndian(static_cast<uint32_t>(data.size())) + data +
           (pad && data.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// 16-bit mono at 8 kHz, then the chunks given.
std::string wav(const std::string& chunks, const std::string& form = "WAVE", const std::string& riff = "RIFF")
{
    // Each 32-bit value packs two 16-bit fields, the low one first: 0x00010001 is PCM and one
    // channel, 0x00100002 is two bytes a frame and 16 bits a sample. 16000 is the bytes per
    // second, 8000 times 2.
    const std::string format =
        chunk("fmt ", littleEndian(0x00010001) + littleEndian(8000) + littleEndian(16000) + littleEndian(0x00100002));
    // The RIFF size covers the form name and all chunks but not its own eight bytes: for the
    // Samples case 4 + 24 + 72 = 100, in a file of 108 bytes.
    const std::string body = form + format + chunks;
    return riff + littleEndian(static_cast<uint32_t>(body.size())) + body;
}

struct ChunkCase {
    const char* name;
    std::string bytes;
    bool tagless;
};

void PrintTo(const ChunkCase& test, std::ostream* out) { *out << test.name; }

class WavTagChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(WavTagChunks, AreFoundByWalkingToTheEnd)
{
    ScratchFolder folder;
    const auto path = folder / "in.wav";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // it is read.
    std::ofstream(path, std::ios::binary) << GetParam().bytes;
    EXPECT_EQ(wavWithoutTagChunks(path.string()), GetParam().tagless);
}

const std::string samples = chunk("data", std::string(64, '\1'));
const std::string odd = chunk("data", std::string(63, '\1'));

// Literals with zero bytes inside are given with their length, 16 and 12, or they would end at the
// first zero. SamplesBeyondTheEnd cuts ten bytes, so the chunk claims 64 bytes and 54 are there.
INSTANTIATE_TEST_SUITE_P(
    Files, WavTagChunks,
    testing::Values(ChunkCase{"Samples", wav(samples), true}, ChunkCase{"NoSamples", wav(""), true},
                    ChunkCase{"OddSamplesPadded", wav(odd + chunk("JUNK", "ab")), true},
                    ChunkCase{"OddLastChunkWithoutItsPad", wav(chunk("data", std::string(63, '\1'), false)), true},
                    ChunkCase{"OtherChunks", wav(chunk("fact", "abcd") + samples + chunk("cue ", "xy")), true},
                    ChunkCase{"InfoList", wav(samples + chunk("LIST", std::string("INFOINAM\4\0\0\0abc\0", 16))),
                              false},
                    ChunkCase{"AnotherList", wav(samples + chunk("LIST", "adtl")), false},
                    ChunkCase{"Id3Upper", wav(samples + chunk("ID3 ", "ID3")), false},
                    ChunkCase{"Id3Lower", wav(samples + chunk("id3 ", "ID3")), false},
                    ChunkCase{"ListInLowerCase", wav(chunk("list", "INFO") + samples), false},
                    // A size beyond the end, a name that is none, bytes after
                    // the last chunk, another container.
                    ChunkCase{"SamplesBeyondTheEnd", wav(samples).substr(0, wav(samples).size() - 10), false},
                    ChunkCase{"NoName", wav(samples + std::string("\1\2\3\4") + littleEndian(0)), false},
                    ChunkCase{"TrailingBytes", wav(samples) + "abc", false},
                    ChunkCase{"Rf64", wav(samples, "WAVE", "RF64"), false},
                    ChunkCase{"Aiff", wav(samples, "AIFF", "FORM"), false}, ChunkCase{"Empty", "", false},
                    ChunkCase{"HeaderOnly", std::string("RIFF\4\0\0\0WAVE", 12), true}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(WavTagChunks, OfNoFileAreLeftToTagLib)
{
    ScratchFolder folder;
    EXPECT_FALSE(wavWithoutTagChunks((folder / "missing.wav").string()));
    // A directory exists but has no bytes to walk; like the missing file it must answer false.
    EXPECT_FALSE(wavWithoutTagChunks(folder.path().string()));
}

} // namespace
