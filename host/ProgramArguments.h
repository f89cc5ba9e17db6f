#pragma once

#include <string>
#include <vector>

// The program's arguments as UTF-8, whatever the system passes them as (on
// Windows, the wide command line; main's argv there is in the code page and
// loses what it cannot hold).
std::vector<std::string> programArguments(int argc, char** argv);
