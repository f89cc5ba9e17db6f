/*
 * Copies argv unconverted, the program's own name included as first entry.
 */
#include "ProgramArguments.h"

std::vector<std::string> programArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
