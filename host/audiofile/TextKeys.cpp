/*
 * Turns libsndfile's numeric text kinds into tag keys, one by one or for a whole list.
 */
#include "TextKeys.h"

#include <sndfile.h>

namespace sfxhost::audiofile {

std::string textKey(int kind)
{
    switch (kind) {
    case SF_STR_TITLE: return "TITLE";
    case SF_STR_COPYRIGHT: return "COPYRIGHT";
    case SF_STR_SOFTWARE: return "ENCODER";
    case SF_STR_ARTIST: return "ARTIST";
    case SF_STR_COMMENT: return "COMMENT";
    case SF_STR_DATE: return "DATE";
    case SF_STR_ALBUM: return "ALBUM";
    case SF_STR_LICENSE: return "LICENSE";
    case SF_STR_TRACKNUMBER: return "TRACKNUMBER";
    case SF_STR_GENRE: return "GENRE";
    // The number keeps unlisted kinds apart: kind 99 becomes TEXT99.
    default: return "TEXT" + std::to_string(kind);
    }
}

std::vector<std::pair<std::string, std::string>> keyedTexts(const std::vector<std::pair<int, std::string>>& texts)
{
    // Order and duplicates survive, which a map would lose: two comments give two COMMENT pairs.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& [kind, text] : texts)
        keyed.emplace_back(textKey(kind), text);
    return keyed;
}

} // namespace sfxhost::audiofile
