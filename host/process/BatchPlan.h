#pragma once

#include <string>
#include <vector>

namespace sfxhost::process {

// Where each file of a batch goes. The inputs' folders are mirrored under
// the output folder, relative to a base folder: recordings/2024/a.wav with
// the base recordings goes to OUTDIR/2024/a.wav. The default base is the
// inputs' common folder, so a flat list keeps its plain names
// (OUTDIR/a.wav) and files of one name in different folders stay apart.
struct BatchLayout {
    std::string outDir;
    std::string base;  // empty: the inputs' common folder
    std::string type;  // the outputs' extension (flac, wav, ...); empty: each input's own
    bool plot = false; // a picture beside each output, its name with .png
};

struct BatchItem {
    std::string input, output, plot; // plot empty for none
};

// The whole list's items, in its order, each file once (a file named twice,
// by any spelling or link, where it is first named). The base is found over the whole
// list, so that every shard of one list places its files alike. Throws
// HostError (usage) before any work: an input outside the base, standard
// input as an input, an unknown type, an output folder that is a file, the
// output folder being an input's folder, two inputs with one output or
// picture, an output or picture that would be one of the inputs.
std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs, const BatchLayout& layout);

// Refuses (HostError, usage) a report at a place the batch reads or writes:
// appended to an input or to one of others (the module, the list) it would
// damage it, and an output or picture put in place would replace it. Links
// and other spellings of one place count as that place.
void checkReportPlace(const std::string& report, const std::vector<BatchItem>& items,
                      const std::vector<std::string>& others);

// The inputs' common folder (absolute, lexically normal).
std::string commonFolder(const std::vector<std::string>& inputs);

// A fixed share of a list: shard `index` of `count` (from 0) takes the
// items whose place in the list, counted from 0, leaves `index` when divided
// by `count`: every count-th item, so that shards of a sorted list get alike
// mixtures of long and short files.
struct Shard {
    int index = 0, count = 1;
};

// "K/N", K from 0 to N-1. Throws HostError (usage) otherwise.
Shard parseShard(const std::string& text);

template <typename Item> std::vector<Item> shareOf(const std::vector<Item>& items, Shard shard)
{
    std::vector<Item> share;
    for (size_t at = static_cast<size_t>(shard.index); at < items.size(); at += static_cast<size_t>(shard.count))
        share.push_back(items[at]);
    return share;
}

// The paths of a list file: one a line (empty lines skipped, lines ended
// by LF or CR LF), or with nulSeparated one per NUL-ended entry, as `find -print0` writes them; "-"
// reads standard input. Throws HostError (failed) when it cannot be read,
// and (usage) for a list of lines that holds a NUL byte, which no name can
// hold: a NUL-separated list read without nulSeparated.
std::vector<std::string> readFileList(const std::string& list, bool nulSeparated);

} // namespace sfxhost::process
