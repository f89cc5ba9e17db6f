#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileTags.h"

namespace sfxhost::tags {

// The lines that name what of the input's tags an output does not hold.

// The lines for an output that takes only keptOtherwise (a stream, or a
// format TagLib does not write): the keys, pictures and unreadable parts
// that it does not hold, naming displayName; none when everything was kept.
std::vector<std::string> tagLosses(const std::string& displayName, const FileTags& tags,
                                   const std::vector<std::string>& keptOtherwise);

// A line for the keys and pictures lost for the reason why, and one for the
// unreadable parts; none for what is empty.
std::vector<std::string> lossLines(const std::string& displayName, const std::string& why,
                                   const std::vector<std::string>& keys, size_t pictures,
                                   const std::vector<std::string>& unreadable);

// The keys as the input spells and orders them.
std::vector<std::string> spelt(std::vector<std::string> keys, const FileTags& tags);

} // namespace sfxhost::tags
