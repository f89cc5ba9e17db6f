#pragma once

#include <optional>
#include <string>

namespace sfxhost::process {

// A number written as text, as the command line and an effect's display
// texts write them: a decimal (or strtod's other forms) that may be preceded
// and followed by spaces and nothing else; finite. Empty when the text is not
// such a number.
std::optional<double> parseNumber(const std::string& text);

} // namespace sfxhost::process
