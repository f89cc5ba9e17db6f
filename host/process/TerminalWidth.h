#pragma once

namespace sfxhost::process {

// The width in columns of the terminal (or console) that stderr shows in,
// read anew on every call so that a line follows the window's changes; 80
// when it cannot be read.
int terminalColumns();

} // namespace sfxhost::process
