/*
 * Words the lines that say which tags, pictures and unreadable parts of an input an output does
 * not keep. tagLosses picks out the lost keys, spelt gives them the input's spelling and order,
 * and lossLines joins them with the picture count and the reason. An input that loses nothing
 * gives no lines.
 */
#include "TagLosses.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <utility>

#include "PlaceOrder.h"

namespace sfxhost::tags {

namespace {

std::string keyList(const std::vector<std::string>& keys)
{
    std::string list;
    for (const std::string& key : keys)
        list += (list.empty() ? "" : ", ") + key;
    return list;
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string pictureCount(size_t count) { return count == 1 ? "1 picture" : std::to_string(count) + " pictures"; }

} // namespace

// With the spelling MyKey, Title, the keys MYKEY, OTHER, TITLE get the places 0, 2, 1 and come
// back as MyKey, Title, OTHER. Without a spelling every place is 0, and the keys return as they
// came.
std::vector<std::string> spelt(std::vector<std::string> keys, const FileTags& tags)
{
    std::unordered_map<std::string, size_t> places;
    // Of two spellings that differ only in case, emplace keeps the first.
    for (size_t at = 0; at < tags.spelling.size(); ++at)
        places.emplace(upperCase(tags.spelling[at]), at);
    std::vector<std::pair<size_t, std::string>> placed;
    for (std::string& key : keys) {
        const auto found = places.find(upperCase(key));
        placed.emplace_back(found == places.end() ? tags.spelling.size() : found->second, std::move(key));
    }
    sortByPlace(placed);
    // The strings were moved into placed, so keys is emptied before it is filled again in the new
    // order.
    keys.clear();
    for (auto& [place, key] : placed) {
        if (place < tags.spelling.size())
            keys.push_back(tags.spelling[place]);
        else
            keys.push_back(std::move(key));
    }
    return keys;
}

// Gives at most two lines: one for keys and pictures, which share the reason why, and one for the
// unreadable parts. Keys TITLE and ARTIST with two pictures end in "not kept: TITLE, ARTIST and 2
// pictures".
std::vector<std::string> lossLines(const std::string& displayName, const std::string& why,
                                   const std::vector<std::string>& keys, size_t pictures,
                                   const std::vector<std::string>& unreadable)
{
    std::vector<std::string> lines;
    if (!keys.empty() || pictures > 0) {
        std::string lost = keyList(keys);
        if (pictures > 0) lost += (lost.empty() ? "" : " and ") + pictureCount(pictures);
        lines.push_back(displayName + ": " + why + "; not kept: " + lost);
    }
    if (!unreadable.empty())
        lines.push_back(displayName + ": the input's " + keyList(unreadable) + " have no form as tags; not kept");
    return lines;
}

std::vector<std::string> tagLosses(const std::string& displayName, const FileTags& tags,
                                   const std::vector<std::string>& keptOtherwise)
{
    std::vector<std::string> lost;
    for (const auto& property : tags.properties)
        if (std::find(keptOtherwise.begin(), keptOtherwise.end(), property.first) == keptOtherwise.end())
            lost.push_back(property.first);
    // An empty keptOtherwise is taken to mean that the format has no place for tags at all.
    const std::string why = keptOtherwise.empty()
                                ? "this format holds no tags"
                                : "this output holds only the common texts (title, artist, album, comment, ...)";
    return lossLines(displayName, why, spelt(lost, tags), tags.pictures.size(), tags.unreadable);
}

} // namespace sfxhost::tags
