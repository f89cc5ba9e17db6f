#include "FlacCommentNames.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace sfxhost::tags {

namespace {

std::string entryName(const FLAC__StreamMetadata_VorbisComment_Entry& entry)
{
    const char* text = reinterpret_cast<const char*>(entry.entry);
    const char* equals = static_cast<const char*>(std::memchr(text, '=', entry.length));
    return std::string(text, equals ? static_cast<size_t>(equals - text) : entry.length);
}

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}

// Where a name comes among names (case aside); names.size() when not there.
size_t placeOf(const std::string& name, const std::vector<std::string>& names)
{
    return static_cast<size_t>(
        std::find_if(names.begin(), names.end(), [&](const std::string& known) { return sameName(known, name); }) -
        names.begin());
}

// libFLAC's metadata interface reading and writing through the stream.
TagLib::IOStream& streamOf(FLAC__IOHandle handle) { return *static_cast<TagLib::IOStream*>(handle); }

constexpr FLAC__IOCallbacks streamCallbacks = {
    [](void* bytes, size_t size, size_t count, FLAC__IOHandle handle) -> size_t {
        if (size == 0) return 0;
        const TagLib::ByteVector read = streamOf(handle).readBlock(static_cast<unsigned long>(size * count));
        std::memcpy(bytes, read.data(), read.size());
        return read.size() / size;
    },
    [](const void* bytes, size_t size, size_t count, FLAC__IOHandle handle) -> size_t {
        streamOf(handle).writeBlock(
            TagLib::ByteVector(static_cast<const char*>(bytes), static_cast<unsigned int>(size * count)));
        return count;
    },
    [](FLAC__IOHandle handle, FLAC__int64 offset, int whence) -> int {
        streamOf(handle).seek(static_cast<long>(offset), whence == SEEK_SET   ? TagLib::IOStream::Beginning
                                                         : whence == SEEK_CUR ? TagLib::IOStream::Current
                                                                              : TagLib::IOStream::End);
        return 0;
    },
    [](FLAC__IOHandle handle) -> FLAC__int64 { return streamOf(handle).tell(); },
    [](FLAC__IOHandle handle) -> int { return streamOf(handle).tell() >= streamOf(handle).length(); },
    nullptr,
};

struct Chain {
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    ~Chain() { FLAC__metadata_chain_delete(chain); }
};

struct Iterator {
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    ~Iterator() { FLAC__metadata_iterator_delete(iterator); }
};

// Calls visit with each comment block of the FLAC file in stream; answers
// false when it is none.
template <typename Visit> bool eachCommentBlock(Chain& chain, TagLib::IOStream& stream, Visit visit)
{
    Iterator iterator;
    stream.seek(0);
    if (!chain.chain || !iterator.iterator ||
        !FLAC__metadata_chain_read_with_callbacks(chain.chain, &stream, streamCallbacks))
        return false;
    FLAC__metadata_iterator_init(iterator.iterator, chain.chain);
    do {
        FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(iterator.iterator);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) visit(block->data.vorbis_comment);
    } while (FLAC__metadata_iterator_next(iterator.iterator));
    return true;
}

} // namespace

std::vector<std::string> flacCommentNames(TagLib::IOStream& stream)
{
    std::vector<std::string> names;
    Chain chain;
    eachCommentBlock(chain, stream, [&](const FLAC__StreamMetadata_VorbisComment& comment) {
        for (FLAC__uint32 i = 0; i < comment.num_comments; ++i)
            if (std::string name = entryName(comment.comments[i]); placeOf(name, names) == names.size())
                names.push_back(std::move(name));
    });
    return names;
}

bool respellFlacComments(TagLib::IOStream& stream, const std::vector<std::string>& names)
{
    Chain chain;
    const bool read = eachCommentBlock(chain, stream, [&](FLAC__StreamMetadata_VorbisComment& comment) {
        // The entries in the names' order (a stable sort keeps a name's
        // values in theirs), each name spelt as given: the same length, so
        // the block keeps its size and the file is written in place.
        std::stable_sort(comment.comments, comment.comments + comment.num_comments, [&](const auto& a, const auto& b) {
            return placeOf(entryName(a), names) < placeOf(entryName(b), names);
        });
        for (FLAC__uint32 i = 0; i < comment.num_comments; ++i) {
            const std::string name = entryName(comment.comments[i]);
            if (const size_t place = placeOf(name, names); place < names.size())
                std::memcpy(comment.comments[i].entry, names[place].data(), name.size());
        }
    });
    if (!read || FLAC__metadata_chain_check_if_tempfile_needed(chain.chain, true)) return false;
    return FLAC__metadata_chain_write_with_callbacks(chain.chain, true, &stream, streamCallbacks);
}

} // namespace sfxhost::tags
