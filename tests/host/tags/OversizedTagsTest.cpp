// Tags larger than a FLAC's metadata blocks hold (2^24 - 1 bytes each): a
// 20 MiB cover and a 17 MiB comment from an MP3's ID3v2 tag. A FLAC output
// stays a valid FLAC with everything else kept and the rest named; the
// formats without that limit keep them all. A FLAC of 20,000 comments
// keeps them, spelt and ordered as they were, in moments.

#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <aifffile.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <vorbisfile.h>
#include <wavfile.h>

#include <chrono>
#include <random>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

// The seed fixes the bytes, so each run builds the same picture and what the output holds can be
// compared with it byte for byte.
std::string randomBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The tag takes ownership of the frame in addFrame, so the frame is allocated with new and not
// deleted here.
void addPicture(TagLib::ID3v2::Tag* tag, const std::string& description, const std::string& data)
{
    auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
    cover->setMimeType("image/png");
    cover->setDescription(description);
    cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    // The size is passed along because random data holds zero bytes, at which a plain C string
    // would end.
    cover->setPicture(TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size())));
    tag->addFrame(cover);
}

// Walks the metadata blocks with libFLAC rather than TagLib. Returns each picture's data in file
// order and appends every comment to `comment` as it is spelt, with a newline after each;
// `comment` is not cleared first, so callers pass an empty string.
std::vector<std::string> flacPictures(const fs::path& path, std::string& comment)
{
    std::vector<std::string> pictures;
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    EXPECT_TRUE(FLAC__metadata_chain_read(chain, path.c_str())) << "not a valid FLAC";
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(iterator, chain);
    // The iterator starts on the first block, so each block is looked at before moving on; next
    // returns false at the last one.
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(iterator);
        if (block->type == FLAC__METADATA_TYPE_PICTURE)
            pictures.emplace_back(reinterpret_cast<const char*>(block->data.picture.data),
                                  block->data.picture.data_length);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i)
                comment += std::string(reinterpret_cast<const char*>(block->data.vorbis_comment.comments[i].entry),
                                       block->data.vorbis_comment.comments[i].length) +
                           "\n";
    } while (FLAC__metadata_iterator_next(iterator));
    // The blocks belong to the chain; pictures and comments were copied into strings above, so
    // they outlive it.
    FLAC__metadata_iterator_delete(iterator);
    FLAC__metadata_chain_delete(chain);
    return pictures;
}

// The sizes of the pictures of an MP3, Ogg Vorbis, WAV or AIFF file.
std::vector<size_t> pictureSizes(const fs::path& path)
{
    std::vector<size_t> sizes;
    const TagLib::ID3v2::Tag* id3 = nullptr;
    // All three are opened whatever the extension, and only the matching one is asked for its tag.
    // They stand at function scope because each file owns its tag: `id3` would dangle if its file
    // were closed before the loop below. The false skips reading the audio properties.
    TagLib::MPEG::File mp3(path.c_str(), false);
    TagLib::RIFF::WAV::File wav(path.c_str(), false);
    TagLib::RIFF::AIFF::File aiff(path.c_str(), false);
    // Ogg Vorbis has no ID3v2 tag; its pictures come from the Vorbis comment, so this case returns
    // on its own.
    if (path.extension() == ".ogg") {
        TagLib::Ogg::Vorbis::File vorbis(path.c_str(), false);
        for (const TagLib::FLAC::Picture* picture : vorbis.tag()->pictureList())
            sizes.push_back(picture->data().size());
        return sizes;
    }
    if (path.extension() == ".mp3") id3 = mp3.ID3v2Tag();
    if (path.extension() == ".wav") id3 = wav.ID3v2Tag();
    if (path.extension() == ".aiff") id3 = aiff.tag();
    if (id3)
        for (const TagLib::ID3v2::Frame* frame : id3->frameList("APIC"))
            if (const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
                sizes.push_back(apic->picture().size());
    return sizes;
}

// Puts a title, a comment and a cover that are too large, and a small cover into one MP3, then
// checks that the FLAC made from it has just the title and the small cover, and the same sound as
// a run without these tags.
TEST(OversizedTags, AFlacKeepsWhatItsBlocksHoldAndNamesTheRest)
{
    ScratchFolder folder;
    const fs::path input = folder / "in.mp3";
    writeAudio(input, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100 * 3);
    const std::string huge = randomBytes(20 << 20, 1), small = randomBytes(100000, 2);
    // 17 << 20 is 17,825,792 bytes, over the 16,777,215 of a block by itself, so this comment
    // cannot fit even with no other beside it.
    const std::string longComment(17 << 20, 'x');
    {
        // The inner scope closes the file before the host reads it.
        TagLib::MPEG::File file(input.c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle("A title");
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("eng");
        comment->setText(TagLib::String(longComment, TagLib::String::UTF8));
        tag->addFrame(comment);
        addPicture(tag, "huge", huge);
        addPicture(tag, "small", small);
        // Only the ID3v2 tag is written, so no ID3v1 tag brings a second, shortened copy of the
        // title and comment.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    // The reference for the sound: the same audio through the same module, without the added tags.
    const AudioData plain = [&] {
        writeAudio(folder / "plain.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100 * 3);
        EXPECT_EQ(runSfxhost({"process", "--quiet", DELAY_MODULE, (folder / "plain.mp3").string(),
                              (folder / "plain.flac").string()})
                      .status,
                  0);
        return readAudio(folder / "plain.flac");
    }();

    const fs::path output = folder / "out.flac";
    const RunResult result = runSfxhost({"process", "--quiet", DELAY_MODULE, input.string(), output.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Leaving tags out is no failure: the status is 0, and the notice appears even with --quiet.
    EXPECT_NE(result.out.find("larger than the 16 MiB a FLAC metadata block holds; not kept: COMMENT and 1 picture"),
              std::string::npos)
        << result.out;
    std::string comments;
    const std::vector<std::string> pictures = flacPictures(output, comments);
    // Compared inside EXPECT_TRUE so that a failure does not print the pictures' bytes.
    EXPECT_TRUE(pictures == std::vector<std::string>{small});
    // The whole text is compared, so a comment added by the encoder or a cut-off part of the long
    // one would fail too.
    EXPECT_EQ(comments, "TITLE=A title\n");
    EXPECT_EQ(readAudio(output).samples, plain.samples);

    // Formats whose tags have room keep the picture.
    const fs::path covered = folder / "covered.mp3";
    // This input has the huge cover alone, so any "not kept" below would be about the picture.
    writeAudio(covered, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100 * 3);
    {
        TagLib::MPEG::File file(covered.c_str());
        addPicture(file.ID3v2Tag(true), "huge", huge);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    for (const char* extension : {"mp3", "ogg", "wav", "aiff"}) {
        SCOPED_TRACE(extension);
        const fs::path other = folder / ("out." + std::string(extension));
        const RunResult copied = runSfxhost({"process", "--quiet", DELAY_MODULE, covered.string(), other.string()});
        ASSERT_EQ(copied.status, 0) << copied.err;
        EXPECT_EQ(copied.out.find("not kept"), std::string::npos) << copied.out;
        // One picture of 20,971,520 bytes; sizes are compared, not contents.
        EXPECT_EQ(pictureSizes(other), std::vector<size_t>{huge.size()});
        EXPECT_EQ(readAudio(other).frames(), 44100 * 3);
    }
}

TEST(OversizedTags, TwentyThousandCommentsKeepTheirSpellingAndOrder)
{
    ScratchFolder folder;
    const fs::path input = folder / "in.flac";
    writeAudio(input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    std::string expected;
    {
        FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
        ASSERT_TRUE(FLAC__metadata_chain_read(chain, input.c_str()));
        FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
        FLAC__metadata_iterator_init(iterator, chain);
        // Stops at the file's own comment block, which is then edited in place; without one, next
        // fails at the last block and ends the test.
        while (FLAC__metadata_iterator_get_block_type(iterator) != FLAC__METADATA_TYPE_VORBIS_COMMENT)
            ASSERT_TRUE(FLAC__metadata_iterator_next(iterator));
        FLAC__StreamMetadata* comments = FLAC__metadata_iterator_get_block(iterator);
        // Descending numbers, so that neither the names' order nor their
        // case is the one a sort would give.
        for (int i = 20000; i > 0; --i) {
            // An entry takes at most 24 bytes with its length field ("Key20000=value 20000" is 20,
            // plus 4), so all 20,000 stay under 480,000 bytes, far below a block's limit.
            const std::string name = "Key" + std::to_string(i), value = "value " + std::to_string(i);
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            ASSERT_TRUE(
                FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()));
            // With copy false the block takes over the entry's memory, so it is not freed here.
            ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false));
            // Built in the form flacPictures gives, so the two strings compare directly, order and
            // case included.
            expected += name + "=" + value + "\n";
        }
        ASSERT_TRUE(FLAC__metadata_chain_write(chain, true, false));
        FLAC__metadata_iterator_delete(iterator);
        FLAC__metadata_chain_delete(chain);
    }
    // The clock covers the host's run alone, not the making of the input or the reading of the
    // output.
    const auto started = std::chrono::steady_clock::now();
    const RunResult result =
        runSfxhost({"process", "--quiet", DELAY_MODULE, input.string(), (folder / "out.flac").string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(result.status, 0) << result.err;
    std::string comments;
    flacPictures(folder / "out.flac", comments);
    EXPECT_TRUE(comments == expected);
    // Matching names by a search of the list for each took minutes here.
    EXPECT_LT(seconds, 60) << "seconds for 20,000 comments";
}

} // namespace
