#pragma once

namespace sfxhost::cli {

// sfxhost's command line: parses argv, runs the command, reports failures as
// one line on stderr, and answers the exit status (see ExitStatus).
int runCommandLine(int argc, char** argv);

} // namespace sfxhost::cli
