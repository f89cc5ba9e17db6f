#include "FileTags.h"

#include <algorithm>
#include <filesystem>

#include "TagLibReading.h"
#include "TaglessContainers.h"
#include "Utf8Path.h"
#include "WavTagChunks.h"

namespace sfxhost::tags {

FileTags readTags(const std::string& path, const std::vector<std::pair<std::string, std::string>>& otherwise)
{
    FileTags tags;
    // Only a regular file: a FIFO's bytes are the audio's. A WAV that has no
    // chunk for tags, a W64 or an AU gives TagLib nothing to read, so it is
    // not asked.
    std::error_code failed;
    if (!path.empty() && std::filesystem::is_regular_file(common::utf8Path(path), failed) &&
        !wavWithoutTagChunks(path) && !taglessContainer(path))
        tags = readTagLibTags(path);
    // What the caller read besides (a WAV's INFO list holds the software and
    // the copyright, which TagLib's map leaves out), under keys not yet taken.
    const size_t read = tags.properties.size();
    for (const auto& text : otherwise) {
        const std::string& key = text.first;
        const std::string& value = text.second;
        const auto begin = tags.properties.begin(), end = tags.properties.end();
        if (std::find_if(begin, begin + static_cast<std::ptrdiff_t>(read), [&](const auto& property) {
                return property.first == key;
            }) != begin + static_cast<std::ptrdiff_t>(read))
            continue;
        const auto found = std::find_if(begin, end, [&](const auto& property) { return property.first == key; });
        if (found != end)
            found->second.push_back(value);
        else
            tags.properties.emplace_back(key, std::vector<std::string>{value});
    }
    return tags;
}

} // namespace sfxhost::tags
