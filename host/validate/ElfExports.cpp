/*
 * Lists the names an ELF shared object exports by reading its bytes, without loading it. The file
 * is held whole in an Image, whose accessors throw instead of reading past the end, so the walk
 * can follow whatever offsets the file states. exportedSymbols checks the identification bytes
 * first, takes field widths and positions from the ELF class, and then goes from each dynamic
 * symbol table to the string table it links to.
 */
#include "ElfExports.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sfxhost::validate {

namespace {

// The parts of the ELF format read here.
constexpr uint8_t elfClass32 = 1, elfClass64 = 2, littleEndian = 1;
constexpr uint32_t sectionDynamicSymbols = 11;
constexpr uint16_t undefinedSection = 0;
constexpr uint8_t bindingLocal = 0;

// Little-endian fields at offsets of a file image, every read checked
// against the image's end: the file may be anything.
class Image {
  public:
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

    // Puts the value together byte by byte, lowest first, so the host's own byte order does not
    // matter: 7F 45 4C 46 gives 0x464C457F. A size above 8 would shift past the 64 bits.
    uint64_t field(uint64_t offset, unsigned size) const
    {
        // Compares size with what remains, because offset + size could wrap around for an offset
        // near 2^64. The first test keeps the subtraction from wrapping.
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw std::runtime_error("its ELF tables lie past its end");
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[offset + i])) << (8 * i);
        return value;
    }

    // tableEnd is checked against the image first, so the search for the terminator stays inside
    // it. A name must end within its own string table, not merely within the file.
    std::string name(uint64_t offset, uint64_t tableEnd) const
    {
        if (tableEnd > bytes_.size() || offset >= tableEnd)
            throw std::runtime_error("a symbol name lies past its string table");
        const char* start = bytes_.data() + offset;
        const void* end = std::memchr(start, 0, tableEnd - offset);
        if (!end) throw std::runtime_error("a symbol name is not terminated");
        return std::string(start, static_cast<const char*>(end));
    }

    size_t size() const { return bytes_.size(); }

  private:
    std::string bytes_;
};

// Compares whole names, so a symbol such as "_end_of_block" is still reported.
bool linkerMarker(const std::string& name)
{
    for (const char* marker : {"_init", "_fini", "_edata", "_end", "__bss_start"})
        if (name == marker) return true;
    return false;
}

} // namespace

std::vector<std::string> exportedSymbols(const std::string& path)
{
    // Read as a file only: a FIFO or a device would keep the check waiting.
    std::error_code unknown;
    // A missing path passes this test and fails at the opening below, as "cannot be read".
    if (std::filesystem::exists(path, unknown) && !std::filesystem::is_regular_file(path, unknown))
        throw std::runtime_error("is not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot be read");
    const Image image(std::string(std::istreambuf_iterator<char>(file), {}));
    if (image.size() < 16 || image.field(0, 4) != 0x464C457F) throw std::runtime_error("is not an ELF file");
    const auto elfClass = static_cast<uint8_t>(image.field(4, 1));
    if (elfClass != elfClass32 && elfClass != elfClass64) throw std::runtime_error("has an unknown ELF class");
    if (image.field(5, 1) != littleEndian) throw std::runtime_error("is a big-endian ELF file");
    const bool wide = elfClass == elfClass64;
    const unsigned word = wide ? 8 : 4;

    const uint64_t sectionTable = image.field(wide ? 0x28 : 0x20, word);
    const uint64_t sectionSize = image.field(wide ? 0x3A : 0x2E, 2);
    const uint64_t sectionCount = image.field(wide ? 0x3C : 0x30, 2);
    // 64 and 40 bytes are the section header sizes of the two classes. Larger entries are
    // accepted, since the table is stepped through by the size the file states.
    if (sectionSize < (wide ? 64u : 40u)) throw std::runtime_error("has no usable section table");

    // Section header fields: type, offset, size, link (the string table's
    // section) and entry size.
    auto section = [&](uint64_t index, uint64_t at, unsigned size) {
        return image.field(sectionTable + index * sectionSize + at, size);
    };
    const uint64_t typeAt = 4, offsetAt = wide ? 0x18 : 0x10, sizeAt = wide ? 0x20 : 0x14, linkAt = wide ? 0x28 : 0x18,
                   entrySizeAt = wide ? 0x38 : 0x24;

    std::vector<std::string> names;
    bool found = false;
    for (uint64_t s = 0; s < sectionCount; ++s) {
        if (section(s, typeAt, 4) != sectionDynamicSymbols) continue;
        found = true;
        const uint64_t symbols = section(s, offsetAt, word), bytes = section(s, sizeAt, word);
        const uint64_t entrySize = section(s, entrySizeAt, word), strings = section(s, linkAt, 4);
        // An entry size of 0 would keep the loop below from advancing. The link is a section
        // index, so it must lie within the table.
        if (entrySize < (wide ? 24u : 16u) || strings >= sectionCount)
            throw std::runtime_error("has a damaged dynamic symbol table");
        const uint64_t stringsAt = section(strings, offsetAt, word);
        const uint64_t stringsEnd = stringsAt + section(strings, sizeAt, word);
        for (uint64_t entry = symbols; entry + entrySize <= symbols + bytes; entry += entrySize) {
            // Symbol fields: name, info (binding in its high half), section index.
            const uint64_t nameAt = image.field(entry, 4);
            // The 32-bit entry has the symbol's value and size before these two fields and the
            // 64-bit one has them after, hence 12 and 14 against 4 and 6.
            const auto info = static_cast<uint8_t>(image.field(entry + (wide ? 4 : 12), 1));
            const auto sectionIndex = static_cast<uint16_t>(image.field(entry + (wide ? 6 : 14), 2));
            // Undefined symbols are imports, and a loader does not look up local ones. An info of
            // 0x12 has binding 1 (global) in its high half, so it is kept.
            if (sectionIndex == undefinedSection || (info >> 4) == bindingLocal || nameAt == 0) continue;
            const std::string name = image.name(stringsAt + nameAt, stringsEnd);
            if (!linkerMarker(name)) names.push_back(name);
        }
    }
    // A table that is there but exports nothing gives an empty list instead.
    if (!found) throw std::runtime_error("has no dynamic symbol table");
    return names;
}

} // namespace sfxhost::validate
