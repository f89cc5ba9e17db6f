#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sfxhost::tags {

// A picture attached to a file (a cover, an artist's photo), as FLAC's
// picture block and ID3v2's APIC frame hold one.
struct Picture {
    int type = 3; // 3 the front cover; the numbering both formats share
    std::string mimeType;
    std::string description;
    std::string data;
    int width = 0, height = 0, colorDepth = 0, colorCount = 0;
};

// Every tag of a file, keyed as TagLib's property map keys them (upper
// case: TITLE, ALBUMARTIST, REPLAYGAIN_TRACK_GAIN, ...), each with its
// values in UTF-8, and its pictures.
struct FileTags {
    std::vector<std::pair<std::string, std::vector<std::string>>> properties;
    std::vector<Picture> pictures;
    // What the input holds that has no form as a property (ID3v2 frames of
    // private data, for instance), by its name in the file.
    std::vector<std::string> unreadable;
    // The keys as the input spells them, in its order, where it keeps its
    // own spelling (FLAC); else empty.
    std::vector<std::string> spelling;

    bool empty() const { return properties.empty() && pictures.empty() && unreadable.empty(); }
};

// The tags of the file at path, where TagLib reads its format (FLAC, Ogg
// Vorbis, Opus, MP3, WAV, AIFF, ...), and those given, which the caller read
// otherwise (key and value), under keys that TagLib did not give. Never
// throws: a file whose tags TagLib cannot read answers those given.
FileTags readTags(const std::string& path, const std::vector<std::pair<std::string, std::string>>& otherwise);

} // namespace sfxhost::tags
