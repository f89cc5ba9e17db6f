// Every tag and picture of the input reaches an output that can hold them,
// with the input's keys; what cannot be kept is named in the summary; a WAV's
// channel mask goes through.

#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <fileref.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>
#include <wavfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "HostTestFiles.h"

namespace {

namespace fs = std::filesystem;

// The FLAC input's comments, in order, one with a name in mixed case.
const std::vector<std::pair<std::string, std::string>> flacComments = {
    {"TITLE", "Ünterwegs"},        {"ARTIST", "Someone"},
    {"ALBUMARTIST", "The Band"},   {"DESCRIPTION", "An episode about noise"},
    {"ENCODER", "an encoder 1.0"}, {"REPLAYGAIN_TRACK_GAIN", "-3.20 dB"},
    {"MyOwnKey", "mixed case"},
};

// A picture larger than any padding a writer leaves, so the output must be
// rewritten around it.
std::string pictureBytes()
{
    // These are the eight signature bytes of a PNG; what follows is noise, so the result is a
    // picture by its first bytes alone and not one that can be decoded.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The seed is fixed and the standard defines this generator's sequence, so two calls return
    // equal bytes and a copied picture can be compared with a fresh one.
    std::mt19937 random(7);
    // Grows by one byte a turn and so ends at exactly 300000 bytes, signature included. Zero bytes
    // turn up among them, which is why the tests carry the picture with its length and not as a C
    // string.
    while (bytes.size() < 300000)
        bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

// Edits an existing FLAC in place through libFLAC's metadata chain, so the audio must have been
// written first. It returns void because the ASSERT macros need that; a failed one leaves this
// function but not its caller.
void addFlacTags(const fs::path& path, const std::string& picture)
{
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    ASSERT_TRUE(FLAC__metadata_chain_read(chain, path.c_str()));
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    // The iterator starts on the first block, so the loop below looks at a block before it moves
    // on; a plain while on the next call would skip that one.
    FLAC__metadata_iterator_init(iterator, chain);
    // The encoder's comment block (its vendor text only) takes the comments.
    FLAC__StreamMetadata* comments = nullptr;
    // The loop runs to the end without a break, which leaves the iterator on the last block. The
    // picture is inserted from that position further down.
    do {
        if (FLAC__metadata_iterator_get_block_type(iterator) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            comments = FLAC__metadata_iterator_get_block(iterator);
    } while (FLAC__metadata_iterator_next(iterator));
    // The comments are appended to a block that is already there; none is created here, so a file
    // without one stops the set-up.
    ASSERT_NE(comments, nullptr);
    for (const auto& [name, value] : flacComments) {
        // The library allocates the entry's text. Appending with false as the last argument hands
        // that memory to the block instead of copying it, so the entry must not be freed here.
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        ASSERT_TRUE(
            FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()));
        ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false));
    }
    // This block belongs to the function until it is inserted; from then on the chain owns it and
    // frees it with the rest.
    FLAC__StreamMetadata* cover = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    cover->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    // The setters want pointers to non-const data, hence local strings and not literals. With true
    // as the last argument the library takes its own copy, so the locals may go out of scope.
    std::string mime = "image/png", description = "front";
    ASSERT_TRUE(FLAC__metadata_object_picture_set_mime_type(cover, mime.data(), true));
    ASSERT_TRUE(
        FLAC__metadata_object_picture_set_description(cover, reinterpret_cast<FLAC__byte*>(description.data()), true));
    std::string data = picture;
    ASSERT_TRUE(FLAC__metadata_object_picture_set_data(cover, reinterpret_cast<FLAC__byte*>(data.data()),
                                                       static_cast<FLAC__uint32>(data.size()), true));
    // Size and depth are simply declared, since the noise has none that could be measured.
    cover->data.picture.width = cover->data.picture.height = 600;
    cover->data.picture.depth = 24;
    // The iterator stands on the last block, so the picture becomes the last metadata block before
    // the audio.
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(iterator, cover));
    // The first flag lets the library use up padding where the change fits, the second leaves the
    // file's times and owner unpreserved. The picture does not fit, so the whole file is
    // rewritten.
    ASSERT_TRUE(FLAC__metadata_chain_write(chain, true, false));
    // The iterator points into the chain, so it goes first.
    FLAC__metadata_iterator_delete(iterator);
    FLAC__metadata_chain_delete(chain);
}

// What a FLAC holds, in file order. Vectors keep repeated names and the sequence, which a map
// would lose, so a test can compare them with the input's list directly.
struct FlacTags {
    std::vector<std::pair<std::string, std::string>> comments;
    std::vector<std::string> pictures;
};

// Reads through libFLAC and not through TagLib, so names come back in the case in which they are
// stored. It returns a value, which rules out the ASSERT macros; a failed read is reported with
// EXPECT.
FlacTags readFlacTags(const fs::path& path)
{
    FlacTags tags;
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    EXPECT_TRUE(FLAC__metadata_chain_read(chain, path.c_str())) << path;
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(iterator, chain);
    do {
        // The block stays the chain's property, so comments and pictures are copied into strings
        // before the chain is deleted.
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(iterator);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
                // An entry is counted by its length field, so the string is built from pointer and
                // length and not up to a terminator.
                const std::string entry(reinterpret_cast<const char*>(block->data.vorbis_comment.comments[i].entry),
                                        block->data.vorbis_comment.comments[i].length);
                // Splits at the first equals sign, so a value may hold more of them:
                // "MyOwnKey=mixed case" splits at 8 into "MyOwnKey" and "mixed case". Without a
                // sign, find gives npos and npos + 1 wraps to 0, so name and value would both be
                // the whole entry.
                const size_t equals = entry.find('=');
                tags.comments.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
            }
        if (block->type == FLAC__METADATA_TYPE_PICTURE)
            tags.pictures.emplace_back(reinterpret_cast<const char*>(block->data.picture.data),
                                       block->data.picture.data_length);
    } while (FLAC__metadata_iterator_next(iterator));
    FLAC__metadata_iterator_delete(iterator);
    FLAC__metadata_chain_delete(chain);
    return tags;
}

// Stereo 44.1 kHz, 20 s: some megabytes to move past the picture, more than
// the stream moves at once.
void writeTaggedFlac(const fs::path& path, const std::string& picture)
{
    // 882000 frames of two 16-bit channels are 3528000 bytes before compression. The audio comes
    // first because the tags are added to a finished file.
    writeAudio(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 20);
    addFlacTags(path, picture);
}

// Runs the host's process command on one input and returns its status and both output streams. The
// output is a string and not a path, so that "-" can stand for standard output.
RunResult process(const fs::path& input, const std::string& output, std::vector<std::string> more = {})
{
    std::vector<std::string> arguments{"process", "--quiet"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    // Extra options go in before this, ahead of the module, the input and the output, whose order
    // is fixed.
    arguments.insert(arguments.end(), {DELAY_MODULE, input.string(), output});
    return runSfxhost(arguments);
}

TEST(TagCopy, FlacToFlacKeepsEveryCommentAsWrittenAndThePicture)
{
    ScratchFolder folder;
    // Kept in a variable because the same bytes are compared with the output's picture at the end.
    const std::string picture = pictureBytes();
    writeTaggedFlac(folder / "in.flac", picture);
    // The same audio without any tags. Its output is the reference for the samples, since the
    // effect changes them and the input itself could not serve.
    writeAudio(folder / "plain.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 20);
    ASSERT_EQ(process(folder / "plain.flac", (folder / "plain-out.flac").string()).status, 0);

    const RunResult result = process(folder / "in.flac", (folder / "out.flac").string());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("not kept"), std::string::npos) << result.out;
    const FlacTags tags = readFlacTags(folder / "out.flac");
    // Compares whole lists, so a lost, doubled, reordered or renamed comment fails, as does
    // MyOwnKey in another case.
    EXPECT_EQ(tags.comments, flacComments);
    ASSERT_EQ(tags.pictures.size(), 1u);
    // A plain truth check, so that a mismatch does not print 300000 bytes of noise.
    EXPECT_TRUE(tags.pictures[0] == picture);
    // The audio is untouched by the tags written around it.
    EXPECT_EQ(readAudio(folder / "out.flac").samples, readAudio(folder / "plain-out.flac").samples);
}

// Into the other formats that hold tags: every key (as their tags name it) and
// the picture.
TEST(TagCopy, FlacIntoEveryTaggedFormat)
{
    ScratchFolder folder;
    const std::string picture = pictureBytes();
    writeTaggedFlac(folder / "in.flac", picture);
    // The extension alone differs between the runs: no type option is passed, so the host has to
    // take the format from the output's name.
    for (const char* extension : {"mp3", "ogg", "wav", "aiff"}) {
        SCOPED_TRACE(extension);
        const fs::path output = folder / ("out." + std::string(extension));
        const RunResult result = process(folder / "in.flac", output.string());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.find("not kept"), std::string::npos) << result.out;
        const TagLib::FileRef file(output.c_str());
        // Must hold before the next line, which goes through the file pointer.
        ASSERT_FALSE(file.isNull());
        const TagLib::PropertyMap properties = file.file()->properties();
        for (const auto& [name, value] : flacComments) {
            // TagLib reads a std::string as Latin-1 unless told otherwise. Its property map
            // ignores the case of keys, so MyOwnKey is found however the format spells it; the
            // exact spelling is checked in the FLAC test.
            const TagLib::String key(name, TagLib::String::UTF8);
            // Fatal on purpose: the next line takes the front of the key's list, which needs at
            // least one value.
            ASSERT_TRUE(properties.contains(key)) << name << " in " << properties.toString().to8Bit(true);
            // With true the text comes back as UTF-8, the encoding of the expected strings;
            // "Ünterwegs" would differ as Latin-1.
            EXPECT_EQ(properties[key].front().to8Bit(true), value);
        }
    }
    // Where the picture goes in each: ID3v2's APIC frame (MP3) ...
    TagLib::MPEG::File mp3((folder / "out.mp3").c_str());
    ASSERT_TRUE(mp3.hasID3v2Tag());
    const TagLib::ID3v2::FrameList apic = mp3.ID3v2Tag()->frameList("APIC");
    ASSERT_EQ(apic.size(), 1u);
    // The frame list holds base class pointers. The cast gives null if TagLib did not parse the
    // frame as a picture, and that is checked before use.
    const auto* frame = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(apic.front());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_TRUE(std::string(frame->picture().data(), frame->picture().size()) == picture);
    // The FLAC's ALBUMARTIST has to arrive as the ID3v2 frame TPE2, not merely under a key of that
    // name.
    EXPECT_EQ(dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(mp3.ID3v2Tag()->frameList("TPE2").front())
                  ->toString()
                  .to8Bit(true),
              "The Band");
}

TEST(TagCopy, Id3v2FramesOfAnMp3GoThrough)
{
    ScratchFolder folder;
    const fs::path input = folder / "in.mp3";
    writeAudio(input, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100 * 3);
    const std::string picture = pictureBytes();
    {
        // The braces end this object's life before the host opens the file.
        TagLib::MPEG::File file(input.c_str());
        // With true the tag is created when the file has none. It remains the file object's
        // property.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle("A title");
        tag->setArtist("An artist");
        tag->setAlbum("An album");
        // Frames are made with new and never deleted here: addFrame hands them to the tag, which
        // frees them. The comment and the cover below follow the same rule.
        auto* albumArtist = new TagLib::ID3v2::TextIdentificationFrame("TPE2", TagLib::String::UTF8);
        albumArtist->setText("The Band");
        tag->addFrame(albumArtist);
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("eng");
        // The frame's description stays empty, which makes TagLib report it as plain COMMENT; with
        // a description the key would carry that as well.
        comment->setText("A comment, as ffmpeg writes one");
        tag->addFrame(comment);
        auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
        cover->setMimeType("image/png");
        cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        cover->setPicture(TagLib::ByteVector(picture.data(), static_cast<unsigned>(picture.size())));
        tag->addFrame(cover);
        // Names the ID3v2 tag alone, so the input's texts are not also written as an ID3v1 tag.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    // One output keeps the input's kind of tag, the other needs the frames turned into Vorbis
    // comments and a picture block.
    for (const char* extension : {"mp3", "flac"}) {
        SCOPED_TRACE(extension);
        const fs::path output = folder / ("out." + std::string(extension));
        const RunResult result = process(input, output.string());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.find("not kept"), std::string::npos) << result.out;
        const TagLib::FileRef file(output.c_str());
        const TagLib::PropertyMap properties = file.file()->properties();
        // A key's values are joined with spaces, so a value that arrived twice would read "The
        // Band The Band" and fail.
        EXPECT_EQ(properties["ALBUMARTIST"].toString().to8Bit(true), "The Band");
        EXPECT_EQ(properties["COMMENT"].toString().to8Bit(true), "A comment, as ffmpeg writes one");
        EXPECT_EQ(properties["TITLE"].toString().to8Bit(true), "A title");
        EXPECT_EQ(properties["ALBUM"].toString().to8Bit(true), "An album");
    }
    TagLib::MPEG::File mp3((folder / "out.mp3").c_str());
    ASSERT_TRUE(mp3.hasID3v2Tag());
    // A size of one catches a lost frame as well as a doubled one, such as a title written both as
    // a common text and as a copied frame.
    for (const char* id : {"TIT2", "TPE1", "TPE2", "TALB", "COMM", "APIC"})
        EXPECT_EQ(mp3.ID3v2Tag()->frameList(id).size(), 1u) << id;
    // Equal to a list of one, so this checks the number of pictures and their bytes together.
    EXPECT_EQ(readFlacTags(folder / "out.flac").pictures, std::vector<std::string>{picture});
}

// A WAV's INFO list holds more than TagLib's map gives (the software, the
// copyright): those come through as well, each once.
TEST(TagCopy, EveryTextOfAWavsInfoList)
{
    ScratchFolder folder;
    const fs::path input = folder / "in.wav";
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 1;
    info.samplerate = 8000;
    SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // The strings are set before any samples are written, so the library can put them in the
    // header.
    sf_set_string(file, SF_STR_TITLE, "A title");
    sf_set_string(file, SF_STR_SOFTWARE, "Lavf59.27.100");
    sf_set_string(file, SF_STR_COPYRIGHT, "(c) someone");
    sf_set_string(file, SF_STR_COMMENT, "a comment, as ffmpeg writes one");
    std::vector<short> silence(8000);
    ASSERT_EQ(sf_writef_short(file, silence.data(), 8000), 8000);
    // Closing finishes the file; the strings are read back from it afterwards.
    sf_close(file);

    // (The library adds its own name to the software's.)
    file = sf_open(input.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // The returned text belongs to the open handle, so it is copied before the close. It serves as
    // the expected value because the library has extended what was set above.
    const std::string software = sf_get_string(file, SF_STR_SOFTWARE);
    sf_close(file);

    const RunResult result = process(input, (folder / "out.flac").string());
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::pair<std::string, std::string>> comments = readFlacTags(folder / "out.flac").comments;
    // The order of the comments is left open here: both sides are in sorted order. Comparing the
    // full lists still catches an extra or a doubled entry.
    std::sort(comments.begin(), comments.end());
    EXPECT_EQ(comments, (std::vector<std::pair<std::string, std::string>>{
                            {"COMMENT", "a comment, as ffmpeg writes one"},
                            {"COPYRIGHT", "(c) someone"},
                            {"ENCODER", software},
                            {"TITLE", "A title"},
                        }));
}

// A WAV whose tags are an ID3 chunk alone, after the samples (no INFO list),
// keeps them too, and its picture.
TEST(TagCopy, AWavsId3Chunk)
{
    ScratchFolder folder;
    const fs::path input = folder / "in.wav";
    writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 8000);
    const std::string picture = pictureBytes();
    {
        // Works on a finished WAV and closes it at the brace, before the host reads it.
        TagLib::RIFF::WAV::File file(input.c_str());
        file.ID3v2Tag()->setTitle("A title");
        auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
        cover->setMimeType("image/png");
        // No picture type is set, and the check at the end compares the bytes alone.
        cover->setPicture(TagLib::ByteVector(picture.data(), static_cast<unsigned>(picture.size())));
        file.ID3v2Tag()->addFrame(cover);
        // Writes the ID3v2 chunk and strips the other kind of tag, so no INFO list can supply the
        // title in its place.
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers));
    }
    const RunResult result = process(input, (folder / "out.flac").string());
    ASSERT_EQ(result.status, 0) << result.err;
    const FlacTags tags = readFlacTags(folder / "out.flac");
    // Looks for the title among the comments and allows others beside it, unlike the INFO test,
    // which compares the full list.
    EXPECT_NE(
        std::find(tags.comments.begin(), tags.comments.end(), std::pair<std::string, std::string>{"TITLE", "A title"}),
        tags.comments.end());
    EXPECT_EQ(tags.pictures, std::vector<std::string>{picture});
}

// Outputs that hold fewer tags, or none, say what they did not keep.
TEST(TagCopy, TheSummaryNamesWhatCouldNotBeKept)
{
    ScratchFolder folder;
    writeTaggedFlac(folder / "in.flac", pictureBytes());
    const RunResult w64 = process(folder / "in.flac", (folder / "out.w64").string());
    ASSERT_EQ(w64.status, 0) << w64.err;
    // The names are expected in the input's order and spelling, while pictures are only counted.
    EXPECT_NE(w64.out.find("holds no tags; not kept: TITLE, ARTIST, ALBUMARTIST, DESCRIPTION, ENCODER, "
                           "REPLAYGAIN_TRACK_GAIN, MyOwnKey and 1 picture"),
              std::string::npos)
        << w64.out;

    const RunResult caf = process(folder / "in.flac", (folder / "out.caf").string());
    ASSERT_EQ(caf.status, 0) << caf.err;
    // TITLE and ARTIST are missing from this list because a CAF keeps them; the other five names
    // and the picture are reported.
    EXPECT_NE(caf.out.find("not kept: ALBUMARTIST, DESCRIPTION, ENCODER, REPLAYGAIN_TRACK_GAIN, MyOwnKey and 1 "
                           "picture"),
              std::string::npos)
        << caf.out;

    // A "-" has no extension to tell the format, so the type is given. The audio goes to standard
    // output, and the message is therefore looked for on standard error.
    const RunResult stream = process(folder / "in.flac", "-", {"--type", "flac"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    EXPECT_NE(stream.err.find("standard output: this output holds only the common texts"), std::string::npos)
        << stream.err;
}

// A 5.1 WAV keeps its channel mask (ffprobe: channel_layout=5.1) into a WAV
// or RF64, and through a FLAC, whose order its channel count implies.
TEST(TagCopy, TheChannelMaskOfAWavGoesThrough)
{
    ScratchFolder folder;
    const fs::path input = folder / "in51.wav";
    const std::vector<int> map = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                  SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    {
        SF_INFO info{};
        // The extensible form of WAV has a field for the channel mask, which the plain header
        // lacks.
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        info.channels = 6;
        info.samplerate = 48000;
        SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // The command takes a pointer to non-const data, so it gets a copy of the constant map.
        std::vector<int> copy = map;
        // Set before the first samples, while the header can still take it. The size is in bytes:
        // six ints of four bytes make 24.
        ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, copy.data(), static_cast<int>(copy.size() * sizeof(int))),
                  SF_TRUE);
        std::vector<float> samples(48000 * 6);
        // Samples are interleaved, six to a frame: index 13 is frame 2, channel 1. Each channel
        // gets its own signal number.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = testSignal(static_cast<int64_t>(i / 6), static_cast<int>(i % 6));
        ASSERT_EQ(sf_writef_float(file, samples.data(), 48000), 48000);
        sf_close(file);
    }
    for (const char* output : {"out51.wav", "out51.rf64"}) {
        SCOPED_TRACE(output);
        const RunResult result = process(input, (folder / output).string());
        ASSERT_EQ(result.status, 0) << result.err;
        // Zeroed, because libsndfile wants the format field to be 0 when it opens such a file for
        // reading.
        SF_INFO info{};
        SNDFILE* file = sf_open((folder / output).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<int> read(6);
        EXPECT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, read.data(), static_cast<int>(read.size() * sizeof(int))),
                  SF_TRUE);
        sf_close(file);
        // Compares the speakers in order, so two swapped channels fail as well as a missing mask.
        EXPECT_EQ(read, map);
    }
    // A FLAC of six channels is 5.1 by its count: a WAV made of it says so.
    ASSERT_EQ(process(input, (folder / "out51.flac").string()).status, 0);
    // The second run starts from the FLAC made by the first, so both runs must succeed before the
    // WAV is probed.
    ASSERT_EQ(process(folder / "out51.flac", (folder / "again51.wav").string()).status, 0);
    for (const char* output : {"out51.wav", "again51.wav"}) {
        SCOPED_TRACE(output);
        const std::string probe = "ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 '" +
                                  (folder / output).string() + "' 2>/dev/null";
        // The probe is an extra. If ffprobe is not installed, the shell still starts but exits
        // with an error, its message is discarded, and the check below is passed over without
        // failing the test.
        if (FILE* ffprobe = popen(probe.c_str(), "r")) {
            char line[64] = {};
            const bool answered = fgets(line, sizeof line, ffprobe) != nullptr;
            // The exit status is known only once the pipe is closed, so the close comes before the
            // answer is judged.
            if (pclose(ffprobe) == 0 && answered) {
                // The line still has its newline, since fgets keeps it.
                EXPECT_STREQ(line, "5.1\n");
            }
        }
    }
}

} // namespace
