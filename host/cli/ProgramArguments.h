#pragma once

#include <string>
#include <vector>

namespace sfxhost::cli {

// The program's arguments as UTF-8, whatever the system passes them as (on
// Windows, the wide command line; main's argv there is in the code page and
// loses what it cannot hold).
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace sfxhost::cli
