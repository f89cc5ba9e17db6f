/*
 * Measures the visible window, not the wider scroll buffer; its edges are inclusive, so 0 to 119
 * is 120 columns.
 */
#include "TerminalWidth.h"

#include <windows.h>

namespace sfxhost::process {

int terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

} // namespace sfxhost::process
