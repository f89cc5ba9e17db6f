/*
 * Splits the process's wide command line and converts each piece to UTF-8, using argv only when
 * the split fails.
 */
#include "ProgramArguments.h"

#include <windows.h>

#include <shellapi.h>

#include "WindowsText.h"

namespace sfxhost::cli {

std::vector<std::string> programArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(common::utf8Text(wide[i]));
    // One block holds both the pointers and the strings, so one call frees everything.
    LocalFree(wide);
    return arguments;
}

} // namespace sfxhost::cli
