#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sfxhost::audiofile {

// The tag key (as Vorbis comments and TagLib's property maps name it) of a
// libsndfile text kind (SF_STR_TITLE: TITLE, SF_STR_SOFTWARE: ENCODER, ...).
std::string textKey(int kind);

// Texts (kind and text, as SoundFileReader::texts holds them) by their keys.
std::vector<std::pair<std::string, std::string>> keyedTexts(const std::vector<std::pair<int, std::string>>& texts);

} // namespace sfxhost::audiofile
