/*
 * Replaces the tags and pictures of a finished audio file through TagLib and reports in words what
 * could not be stored. writeTags picks the TagLib file class by extension, saveTagged works
 * through a DescriptorStream over the caller's descriptor, and small converters turn FileTags into
 * TagLib's types. FLAC gets a step before saving, which leaves out what its blocks cannot hold,
 * and one after it, which respells comment names. The losses come from the oversized items, the
 * properties TagLib refuses and the unreadable parts. Where no TagLib class could write the file,
 * tagLosses gives the answer instead.
 */
#include "TagWriting.h"

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <tpropertymap.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <type_traits>

#include "DescriptorStream.h"
#include "FlacCommentNames.h"
#include "HostError.h"
#include "TagLibText.h"
#include "TagLosses.h"
#include "Utf8Path.h"

namespace sfxhost::tags {

namespace {

// The extension without its dot and in lower case: "Take.WAV" gives "wav". A path without one
// gives an empty string, which matches no format in writeTags.
std::string lowerExtension(const std::string& path)
{
    std::string extension = common::utf8String(common::utf8Path(path).extension());
    if (!extension.empty()) extension.erase(0, 1);
    // std::tolower is undefined for negative values, which a plain char can have for bytes above
    // 127; hence the unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// TagLib's map ignores the case of keys, and insert adds to an entry that exists: two keys that
// differ only in case end up as one, with the values of both.
TagLib::PropertyMap propertyMap(const FileTags& tags)
{
    TagLib::PropertyMap map;
    for (const auto& [key, values] : tags.properties) {
        TagLib::StringList list;
        for (const std::string& value : values)
            list.append(tagLibString(value));
        map.insert(tagLibString(key), list);
    }
    return map;
}

// Serves FLAC files and Ogg comments alike, as both take pictures in this form. The caller owns
// the result until it releases it to TagLib.
std::unique_ptr<TagLib::FLAC::Picture> flacPicture(const Picture& picture)
{
    auto made = std::make_unique<TagLib::FLAC::Picture>();
    made->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
    made->setMimeType(tagLibString(picture.mimeType));
    made->setDescription(tagLibString(picture.description));
    made->setData(TagLib::ByteVector(picture.data.data(), static_cast<unsigned int>(picture.data.size())));
    made->setWidth(picture.width);
    made->setHeight(picture.height);
    made->setColorDepth(picture.colorDepth);
    made->setNumColors(picture.colorCount);
    return made;
}

// Clearing first makes the given pictures the whole set, so an empty list leaves none. addPicture
// takes ownership, hence the release.
void writePictures(TagLib::Ogg::XiphComment* comment, const std::vector<Picture>& pictures)
{
    comment->removeAllPictures();
    for (const Picture& picture : pictures)
        comment->addPicture(flacPicture(picture).release());
}

void writePictures(TagLib::ID3v2::Tag* id3, const std::vector<Picture>& pictures)
{
    // addFrame only appends: without this the file's old pictures would stay beside the new ones.
    id3->removeFrames("APIC");
    for (const Picture& picture : pictures) {
        auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.type));
        frame->setMimeType(tagLibString(picture.mimeType));
        frame->setDescription(tagLibString(picture.description));
        frame->setPicture(TagLib::ByteVector(picture.data.data(), static_cast<unsigned int>(picture.data.size())));
        // The tag owns the frame from here on; until then the unique_ptr frees it if a conversion
        // throws.
        id3->addFrame(frame.release());
    }
}

// A FLAC metadata block holds at most 2^24 - 1 bytes: a larger picture or
// comment block written there would make the whole file unreadable.
constexpr size_t flacBlockLimit = (size_t{1} << 24) - 1;
// Room in the comment block for the vendor text and the count.
constexpr size_t flacCommentRoom = size_t{1} << 16;

// The 32 bytes are the block's eight 32-bit fields: type, three lengths, width, height, depth and
// colours. With the type "image/jpeg", no description and 1000 bytes of data, the block takes 32 +
// 10 + 1000 = 1042.
size_t flacPictureBytes(const Picture& picture)
{
    return 32 + picture.mimeType.size() + picture.description.size() + picture.data.size();
}

// Each value is stored as a comment of its own, a 4-byte length and then KEY=value, so the key
// counts once per value. ARTIST with "A" and "Bo" takes 12 + 13 = 25 bytes.
size_t flacCommentBytes(const std::pair<std::string, std::vector<std::string>>& property)
{
    size_t bytes = 0;
    for (const std::string& value : property.second)
        bytes += 4 + property.first.size() + 1 + value.size();
    return bytes;
}

// The tags without what a FLAC's metadata blocks cannot hold: each picture
// larger than a block, and the largest comments until the rest fit in one.
FileTags fittingFlac(const FileTags& tags, std::vector<std::string>& droppedKeys, size_t& droppedPictures)
{
    FileTags kept = tags;
    kept.pictures.clear();
    for (const Picture& picture : tags.pictures)
        if (flacPictureBytes(picture) <= flacBlockLimit)
            kept.pictures.push_back(picture);
        else
            ++droppedPictures;
    size_t total = flacCommentRoom;
    for (const auto& property : kept.properties)
        total += flacCommentBytes(property);
    // Each pass drops one key with all its values and takes off just what that key had added. The
    // loop ends at the latest when no key is left, since flacCommentRoom alone is below the limit.
    // With keys of 10, 5 and 3 MiB, only the first goes.
    while (total > flacBlockLimit) {
        const auto largest =
            std::max_element(kept.properties.begin(), kept.properties.end(),
                             [](const auto& a, const auto& b) { return flacCommentBytes(a) < flacCommentBytes(b); });
        total -= flacCommentBytes(*largest);
        // The name is copied before the erase, which invalidates the iterator.
        droppedKeys.push_back(largest->first);
        kept.properties.erase(largest);
    }
    return kept;
}

// Each format TagLib writes: its tags from the property map, its pictures in
// their own place. Answers false where the file is not of the format (a
// .wav that had to become RF64).
template <typename File> bool saveTagged(DescriptorStream& stream, const FileTags& tags, TagLib::PropertyMap& refused)
{
    stream.seek(0);
    // The constructors differ: where one takes a frame factory before the flag, it gets TagLib's
    // shared one. The false skips reading the audio properties, which writing tags does not need.
    File file = [&] {
        if constexpr (std::is_constructible_v<File, TagLib::IOStream*, TagLib::ID3v2::FrameFactory*, bool>)
            return File(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        else
            return File(&stream, false);
    }();
    // Nothing has been written at this point, so the caller can still report the file as left
    // without these tags.
    if (!file.isValid()) return false;
    // What comes back are the properties that the format could not take; writeTags turns them into
    // loss lines.
    refused = file.setProperties(propertyMap(tags));
    if constexpr (std::is_same_v<File, TagLib::FLAC::File>) {
        file.removePictures();
        for (const Picture& picture : tags.pictures)
            file.addPicture(flacPicture(picture).release());
    } else if constexpr (std::is_same_v<File, TagLib::Ogg::Vorbis::File> ||
                         std::is_same_v<File, TagLib::Ogg::Opus::File>) {
        writePictures(file.tag(), tags.pictures);
    } else if constexpr (std::is_same_v<File, TagLib::MPEG::File>) {
        // The true makes TagLib create an ID3v2 tag where the MP3 has none, so there is always one
        // to put the pictures in.
        writePictures(file.ID3v2Tag(true), tags.pictures);
    } else if constexpr (std::is_same_v<File, TagLib::RIFF::WAV::File>) {
        writePictures(file.ID3v2Tag(), tags.pictures);
    } else {
        writePictures(file.tag(), tags.pictures);
    }
    bool saved;
    if constexpr (std::is_same_v<File, TagLib::RIFF::WAV::File>)
        // Everything in an ID3v2 chunk after the samples; the INFO list that
        // libsndfile wrote before them (the common texts, for readers of that
        // alone) stays as it is, so the samples are not moved.
        saved = file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone);
    else
        saved = file.save();
    // The file may be partly rewritten by now, so this throws: a false would tell the caller that
    // the file was not of the format.
    if (!saved || stream.failed()) throw common::fileError(stream.displayName(), "cannot write the tags");
    return true;
}

} // namespace

std::vector<std::string> writeTags(int fd, const std::string& formatPath, const std::string& displayName,
                                   const FileTags& tags, const std::vector<std::string>& keptOtherwise)
{
    if (tags.empty()) return {};
    DescriptorStream stream(fd, displayName);
    // TagLib counts its offsets in a long, which on 32-bit systems stops at
    // 2 GiB (with room for the tags).
    if (stream.size() > std::numeric_limits<long>::max() - (int64_t{1} << 28))
        return tagLosses(displayName, tags, keptOtherwise);
    // Only the extension of formatPath is used; the content is reached through fd alone.
    const std::string extension = lowerExtension(formatPath);
    TagLib::PropertyMap refused;
    bool written = false;
    std::vector<std::string> notes;
    if (extension == "flac") {
        std::vector<std::string> tooLarge;
        size_t picturesTooLarge = 0;
        const FileTags fitting = fittingFlac(tags, tooLarge, picturesTooLarge);
        written = saveTagged<TagLib::FLAC::File>(stream, fitting, refused);
        // This changes the comments that the save has just put into the file, so it can only
        // follow it.
        if (written && !tags.spelling.empty() && !respellFlacComments(stream, tags.spelling))
            throw common::fileError(displayName, "cannot write the tags");
        // Only after a successful write: otherwise tagLosses below answers for the whole of the
        // tags, the oversized ones included.
        if (written)
            notes = lossLines(displayName, "larger than the 16 MiB a FLAC metadata block holds", spelt(tooLarge, tags),
                              picturesTooLarge, {});
    } else if (extension == "ogg" || extension == "oga")
        written = saveTagged<TagLib::Ogg::Vorbis::File>(stream, tags, refused);
    else if (extension == "opus")
        written = saveTagged<TagLib::Ogg::Opus::File>(stream, tags, refused);
    else if (extension == "mp3")
        written = saveTagged<TagLib::MPEG::File>(stream, tags, refused);
    else if (extension == "wav")
        written = saveTagged<TagLib::RIFF::WAV::File>(stream, tags, refused);
    else if (extension == "aif" || extension == "aiff")
        written = saveTagged<TagLib::RIFF::AIFF::File>(stream, tags, refused);
    // Reached with false for an extension not listed above as well as for a file that its TagLib
    // class does not accept.
    if (!written) return tagLosses(displayName, tags, keptOtherwise);

    std::vector<std::string> keys;
    for (const auto& [key, values] : refused)
        keys.push_back(utf8(key));
    // The picture count is 0 because saveTagged stores each picture it is given, and those too
    // large for FLAC are in the notes already.
    for (std::string& line :
         lossLines(displayName, "this format has no place for them", spelt(keys, tags), 0, tags.unreadable))
        notes.push_back(std::move(line));
    return notes;
}

} // namespace sfxhost::tags
