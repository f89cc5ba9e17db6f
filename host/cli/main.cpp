#include <string>
#include <vector>

#include "CommandLine.h"
#include "EffectDriver.h"
#include "InterruptCleanup.h"
#include "ProgramArguments.h"

int main(int argc, char** argv)
{
    sfxhost::audiofile::installInterruptCleanup();
    // A module runs inside sfxhost: where it crashes, the words say whose
    // fault it was.
    sfxhost::audiofile::installCrashCleanup([]() -> const char* {
        return sfxhost::loader::EffectDriver::callingIntoEffect() ? "inside the module, in a call sfxhost made to it"
                                                                  : nullptr;
    });
    std::vector<std::string> arguments = sfxhost::cli::programArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return sfxhost::cli::runCommandLine(static_cast<int>(arguments.size()), pointers.data());
}

// Fontconfig, which Cairo uses for the picture's text, keeps its caches until
// the process ends; in sanitizer builds that is not a leak of ours. Nor is
// the codec setup that libsndfile's Ogg Vorbis reader has libvorbis allocate
// and leaves behind, with no way for a caller to free it, when the Vorbis
// headers after it are malformed or cut (once per such file opened).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:vorbis_info_init\n";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
