// Which files TagLib is not asked about because their container has no place
// for tags: W64 and AU (of either byte order), told by their first bytes,
// whatever their name; anything else is left to TagLib.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "HostTestFiles.h"
#include "TaglessContainers.h"

using sfxhost::tags::taglessContainer;

namespace {

struct ContainerCase {
    const char* name;
    int format; // written with libsndfile; 0: the bytes below
    std::string bytes;
    bool tagless;
};

void PrintTo(const ContainerCase& test, std::ostream* out) { *out << test.name; }

class TaglessContainers : public testing::TestWithParam<ContainerCase> {};

TEST_P(TaglessContainers, NeedNoTagLibrary)
{
    ScratchFolder folder;
    const auto path = folder / "in.wav";
    if (GetParam().format != 0)
        writeAudio(path, GetParam().format, 2, 8000, 100);
    else
        std::ofstream(path, std::ios::binary) << GetParam().bytes;
    EXPECT_EQ(taglessContainer(path.string()), GetParam().tagless);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TaglessContainers,
    testing::Values(ContainerCase{"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, "", true},
                    ContainerCase{"W64Float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "", true},
                    ContainerCase{"Au", SF_FORMAT_AU | SF_FORMAT_PCM_16, "", true},
                    ContainerCase{"AuLittleEndian", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, "", true},
                    ContainerCase{"Wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", false},
                    ContainerCase{"Rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "", false},
                    ContainerCase{"Aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "", false},
                    ContainerCase{"Caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, "", false},
                    ContainerCase{"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "", false},
                    // A W64's name with another GUID, a file too short to tell.
                    ContainerCase{"RiffInLowerCaseAlone", 0, "riff" + std::string(12, '\0'), false},
                    ContainerCase{"AuMagicAlone", 0, ".snd", false}, ContainerCase{"Empty", 0, "", false}),
    [](const testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

TEST(TaglessContainers, OfNoFileAreLeftToTagLib)
{
    ScratchFolder folder;
    EXPECT_FALSE(taglessContainer((folder / "missing.w64").string()));
    EXPECT_FALSE(taglessContainer(folder.path().string()));
}

} // namespace
