/*
 * Asks the terminal behind stderr for its width, taking 80 on failure or zero.
 */
#include "TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace sfxhost::process {

int terminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

} // namespace sfxhost::process
