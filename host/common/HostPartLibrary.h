#pragma once

#include <string>

namespace sfxhost::common {

// An entry of one of sfxhost's own libraries that a run loads only when it
// needs them (the plot's, the tags'), on Linux: looked for beside sfxhost,
// in ../lib/noisegate/ from it (installed), then in `buildFolder` if given
// (where the build made it, for the tests' programs). Null where none loads,
// with `error` saying "NEED LIBRARY, beside sfxhost or in
// ../lib/noisegate/ from it" and what each try met.
void* hostPartEntry(const char* libraryName, const char* entryName, const std::string& need,
                    const std::string& buildFolder, std::string& error);

} // namespace sfxhost::common
