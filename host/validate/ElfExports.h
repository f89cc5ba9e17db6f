#pragma once

#include <string>
#include <vector>

namespace sfxhost::validate {

// The names of the symbols that an ELF shared object defines in its dynamic
// symbol table (those a loader can find in it), in table order, without the
// markers the linker adds itself (_init, _fini, _edata, _end, __bss_start).
// Reads 32-bit and 64-bit little-endian files. Throws std::runtime_error,
// saying why, for a file that is missing or not such an object.
//
// The Windows build reads a PE file's export directory instead
// (PeExports.cpp): the names a module exports there.
std::vector<std::string> exportedSymbols(const std::string& path);

} // namespace sfxhost::validate
