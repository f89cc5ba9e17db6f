#include "CommandLine.h"
#include "InterruptCleanup.h"

int main(int argc, char** argv)
{
    sfxhost::audiofile::installInterruptCleanup();
    return sfxhost::cli::runCommandLine(argc, argv);
}

// Fontconfig, which Cairo uses for the picture's text, keeps its caches until
// the process ends; in sanitizer builds that is not a leak of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
