/*
 * Recognises W64 and AU files by their first bytes alone, without a look at the rest.
 */
#include "TaglessContainers.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Utf8Path.h"

namespace sfxhost::tags {

bool taglessContainer(const std::string& path)
{
    std::ifstream file(common::utf8Path(path), std::ios::binary);
    unsigned char first[16] = {};
    // A file that cannot be opened or has fewer than 16 bytes ends here, even one that begins with
    // an AU magic.
    if (!file.read(reinterpret_cast<char*>(first), sizeof first)) return false;
    // A W64 begins with its outer chunk's GUID.
    static constexpr unsigned char w64[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                              0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    if (std::equal(std::begin(w64), std::end(w64), first)) return true;
    const std::string magic(first, first + 4);
    return magic == ".snd" || magic == "dns.";
}

} // namespace sfxhost::tags
