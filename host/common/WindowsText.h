#pragma once

#include <string>

namespace sfxhost::common {

// This program's text is UTF-8; the Windows API's is UTF-16. Invalid
// sequences become U+FFFD.
std::wstring wideText(const std::string& utf8);
std::string utf8Text(const std::wstring& wide);

// The system's message for a Windows error code, without the line break.
std::string windowsErrorText(unsigned long code);

} // namespace sfxhost::common
