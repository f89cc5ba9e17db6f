#pragma once

#include <filesystem>
#include <string>

// Paths are UTF-8 strings throughout sfxhost. std::filesystem takes a plain
// std::string in the system's narrow encoding, which on Windows is the code
// page (losing, or refusing, whatever it cannot hold); these convert as
// UTF-8, the same on every platform.

namespace sfxhost::common {

inline std::filesystem::path utf8Path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8String(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace sfxhost::common
