/*
 * Copies the argc strings of argv unchanged, taking them as UTF-8.
 */
#include "ProgramArguments.h"

namespace sfxhost::cli {

std::vector<std::string> programArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

} // namespace sfxhost::cli
