/*
 * Reads and rewrites the names of a FLAC file's Vorbis comments with libFLAC's metadata chain,
 * over a TagLib stream that the caller already has open. eachCommentBlock loads the chain through
 * streamCallbacks and hands each comment block to a visitor, which either collects the names or
 * reorders and respells the entries inside the chain. For the second, the chain is then written
 * back through the same callbacks, and only if that needs no temporary file.
 */
#include "FlacCommentNames.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "PlaceOrder.h"

namespace sfxhost::tags {

namespace {

std::string entryName(const FLAC__StreamMetadata_VorbisComment_Entry& entry)
{
    // An entry is a pointer with a length, so the search is bounded by the length. Text without an
    // equals sign counts as a name in full.
    const char* text = reinterpret_cast<const char*>(entry.entry);
    const char* equals = static_cast<const char*>(std::memchr(text, '=', entry.length));
    return std::string(text, equals ? static_cast<size_t>(equals - text) : entry.length);
}

std::string upper(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// Where each name comes among names (case aside), looked up at once however
// many comments a file holds; names.size() for one not there.
class NamePlaces {
  public:
    explicit NamePlaces(const std::vector<std::string>& names) : count_(names.size())
    {
        // emplace keeps the first of two names that differ only in case, so Title and TITLE share
        // the place of whichever comes first.
        for (size_t at = 0; at < names.size(); ++at)
            places_.emplace(upper(names[at]), at);
    }
    size_t of(const std::string& name) const
    {
        const auto found = places_.find(upper(name));
        return found == places_.end() ? count_ : found->second;
    }

  private:
    std::unordered_map<std::string, size_t> places_;
    size_t count_;
};

// libFLAC's metadata interface reading and writing through the stream.
TagLib::IOStream& streamOf(FLAC__IOHandle handle) { return *static_cast<TagLib::IOStream*>(handle); }

// The order is libFLAC's: read, write, seek, tell, end of file, close. There is no close, as the
// stream stays the caller's.
constexpr FLAC__IOCallbacks streamCallbacks = {
    [](void* bytes, size_t size, size_t count, FLAC__IOHandle handle) -> size_t {
        // Keeps the division below from dividing by zero.
        if (size == 0) return 0;
        const TagLib::ByteVector read = streamOf(handle).readBlock(static_cast<unsigned long>(size * count));
        std::memcpy(bytes, read.data(), read.size());
        // Whole items are counted, as fread does: 10 bytes read with a size of 4 answer 2.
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

// Owns the chain and, through it, the blocks that a visitor sees. The caller of eachCommentBlock
// holds it, so that changes made in the blocks are still there to be written after the walk.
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
    // Earlier reading may have left the stream anywhere, and the chain is read from the file's
    // first byte.
    stream.seek(0);
    if (!chain.chain || !iterator.iterator ||
        !FLAC__metadata_chain_read_with_callbacks(chain.chain, &stream, streamCallbacks))
        return false;
    FLAC__metadata_iterator_init(iterator.iterator, chain.chain);
    // The iterator already stands on the first block after init, so that block is visited before
    // the first step.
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
    std::unordered_set<std::string> seen;
    Chain chain;
    // The answer is not needed: a stream that is no FLAC file visits nothing and leaves names
    // empty.
    eachCommentBlock(chain, stream, [&](const FLAC__StreamMetadata_VorbisComment& comment) {
        // A name is taken once, in its first spelling: Artist, ARTIST and Title give Artist and
        // Title.
        for (FLAC__uint32 i = 0; i < comment.num_comments; ++i)
            if (std::string name = entryName(comment.comments[i]); seen.insert(upper(name)).second)
                names.push_back(std::move(name));
    });
    return names;
}

bool respellFlacComments(TagLib::IOStream& stream, const std::vector<std::string>& names)
{
    Chain chain;
    const NamePlaces places(names);
    const bool read = eachCommentBlock(chain, stream, [&](FLAC__StreamMetadata_VorbisComment& comment) {
        // The entries in the names' order (a stable sort keeps a name's
        // values in theirs), each name spelt as given: the same length, so
        // the block keeps its size and the file is written in place.
        std::vector<std::pair<size_t, FLAC__StreamMetadata_VorbisComment_Entry>> placed;
        // Copying an entry copies its pointer, not its text. The entries are only permuted, so
        // each text still belongs to exactly one entry of the block afterwards.
        for (FLAC__uint32 i = 0; i < comment.num_comments; ++i)
            placed.emplace_back(places.of(entryName(comment.comments[i])), comment.comments[i]);
        // Names not in the list have the place names.size() and so come last. With the names MyKey
        // and Title, the comments TITLE, OTHER, MYKEY get the places 1, 2, 0 and end as MyKey,
        // Title, OTHER.
        sortByPlace(placed);
        for (FLAC__uint32 i = 0; i < comment.num_comments; ++i) {
            comment.comments[i] = placed[i].second;
            // A found name matches in all but case, so its bytes cover the old name exactly and
            // leave the equals sign and the value untouched. The test keeps an unlisted name from
            // indexing past the end.
            if (const size_t place = placed[i].first; place < names.size())
                std::memcpy(comment.comments[i].entry, names[place].data(), names[place].size());
        }
    });
    // This form of the write cannot use a temporary file, so libFLAC must be asked first, with the
    // same padding choice (true) in both calls. If one were needed, nothing is written and the
    // answer is false.
    if (!read || FLAC__metadata_chain_check_if_tempfile_needed(chain.chain, true)) return false;
    return FLAC__metadata_chain_write_with_callbacks(chain.chain, true, &stream, streamCallbacks);
}

} // namespace sfxhost::tags
