/*
 * Gathers a file's properties, pictures and unsupported parts from TagLib into one FileTags.
 * readTagLibTags lets FileRef choose the format, copies the property map as UTF-8, and then has
 * readPictures go by the concrete file class, because each format keeps its pictures elsewhere.
 * For a FLAC the same stream is read once more, for the spelling of its keys. Texts and picture
 * data are copied into std::string, so the result does not depend on TagLib's objects, which end
 * with the call.
 */
#include "TagLibReading.h"

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <tfilestream.h>
#include <tpropertymap.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include "FlacCommentNames.h"
#include "TagLibText.h"
#include "Utf8Path.h"

namespace sfxhost::tags {

namespace {

Picture fromFlac(const TagLib::FLAC::Picture& picture)
{
    // The data is copied with its length, since the bytes of a picture may include zeros.
    return Picture{.type = static_cast<int>(picture.type()),
                   .mimeType = utf8(picture.mimeType()),
                   .description = utf8(picture.description()),
                   .data = std::string(picture.data().data(), picture.data().size()),
                   .width = picture.width(),
                   .height = picture.height(),
                   .colorDepth = picture.colorDepth(),
                   .colorCount = picture.numColors()};
}

void readPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, FileTags& tags)
{
    for (const TagLib::FLAC::Picture* picture : pictures)
        tags.pictures.push_back(fromFlac(*picture));
}

void readPictures(const TagLib::ID3v2::Tag* id3, FileTags& tags)
{
    if (!id3) return;
    // A frame listed under APIC but held as another class is passed over. The frame carries no
    // dimensions or colour counts, so those fields stay 0.
    for (const TagLib::ID3v2::Frame* frame : id3->frameList("APIC"))
        if (const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            tags.pictures.push_back(Picture{.type = static_cast<int>(apic->type()),
                                            .mimeType = utf8(apic->mimeType()),
                                            .description = utf8(apic->description()),
                                            .data = std::string(apic->picture().data(), apic->picture().size())});
}

// The pictures, wherever the format keeps them.
void readPictures(TagLib::File* file, FileTags& tags)
{
    // The class of the file decides where to look; a format not named here adds no pictures.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        readPictures(flac->pictureList(), tags);
        // A FLAC can hold pictures in blocks of its own and in its Vorbis comment. Both are
        // appended, with no search for duplicates.
        if (flac->hasXiphComment()) readPictures(flac->xiphComment()->pictureList(), tags);
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        readPictures(vorbis->tag()->pictureList(), tags);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        readPictures(opus->tag()->pictureList(), tags);
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag()) readPictures(mpeg->ID3v2Tag(), tags);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag()) readPictures(wav->ID3v2Tag(), tags);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag()) readPictures(aiff->tag(), tags);
    }
}

} // namespace

FileTags readTagLibTags(const std::string& path)
{
    FileTags tags;
    // Read only: the input is never written.
    TagLib::FileStream stream(common::utf8Path(path).c_str(), true);
    // The false skips the audio properties, which are not used here. stream is declared before ref
    // and so outlives it, as the file in ref reads through it.
    const TagLib::FileRef ref(&stream, false);
    // The order matters: ref.file() may be asked for its validity only once ref is known not to be
    // null.
    if (!stream.isOpen() || ref.isNull() || !ref.file()->isValid()) return tags;
    const TagLib::PropertyMap properties = ref.file()->properties();
    for (const auto& [key, values] : properties) {
        std::vector<std::string> texts;
        for (const TagLib::String& value : values)
            texts.push_back(utf8(value));
        tags.properties.emplace_back(utf8(key), std::move(texts));
    }
    for (const TagLib::String& part : properties.unsupportedData()) {
        // Pictures are read below.
        const std::string name = utf8(part);
        // rfind from position 0 tests for a prefix: APIC and APIC/cover are dropped, while
        // PRIV/owner is kept.
        if (name != "APIC" && name.rfind("APIC/", 0) != 0) tags.unreadable.push_back(name);
    }
    readPictures(ref.file(), tags);
    // This can follow TagLib's reading because flacCommentNames goes back to the start of the
    // stream itself.
    if (dynamic_cast<TagLib::FLAC::File*>(ref.file())) tags.spelling = flacCommentNames(stream);
    return tags;
}

} // namespace sfxhost::tags
