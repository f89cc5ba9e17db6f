// exportedSymbols for Windows modules: the names in a PE file's export
// directory (32-bit and 64-bit images).

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ElfExports.h"

namespace sfxhost::validate {

namespace {

// Little-endian fields at offsets of a file image, every read checked
// against the image's end: the file may be anything.
class Image {
  public:
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

    uint64_t field(uint64_t offset, unsigned size) const
    {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw std::runtime_error("its PE tables lie past its end");
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[offset + i])) << (8 * i);
        return value;
    }

    std::string name(uint64_t offset) const
    {
        if (offset >= bytes_.size()) throw std::runtime_error("an export's name lies past its end");
        const char* start = bytes_.data() + offset;
        const void* end = std::memchr(start, 0, bytes_.size() - offset);
        if (!end) throw std::runtime_error("an export's name is not terminated");
        return std::string(start, static_cast<const char*>(end));
    }

    size_t size() const { return bytes_.size(); }

  private:
    std::string bytes_;
};

constexpr uint32_t peSignature = 0x00004550; // "PE\0\0"
constexpr uint16_t optional32 = 0x10B, optional64 = 0x20B;

} // namespace

std::vector<std::string> exportedSymbols(const std::string& path)
{
    // The path is UTF-8; through a path of char8_t it reaches the wide API.
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!file) throw std::runtime_error("cannot be read");
    const Image image(std::string(std::istreambuf_iterator<char>(file), {}));
    if (image.size() < 64 || image.field(0, 2) != 0x5A4D) throw std::runtime_error("is not a PE file");
    const uint64_t header = image.field(0x3C, 4);
    if (image.field(header, 4) != peSignature) throw std::runtime_error("is not a PE file");
    const uint64_t sectionCount = image.field(header + 6, 2);
    const uint64_t optionalSize = image.field(header + 20, 2);
    const uint64_t optional = header + 24;
    const auto magic = static_cast<uint16_t>(image.field(optional, 2));
    if (magic != optional32 && magic != optional64) throw std::runtime_error("has an unknown optional header");
    const bool wide = magic == optional64;
    const uint64_t directoryCount = image.field(optional + (wide ? 108 : 92), 4);
    if (directoryCount == 0) return {}; // no export directory at all
    const uint64_t exportsAddress = image.field(optional + (wide ? 112 : 96), 4);
    if (exportsAddress == 0) return {};

    // Addresses in the loaded image to offsets in the file, by the section
    // that holds them.
    const uint64_t sections = optional + optionalSize;
    auto fileOffset = [&](uint64_t address) {
        for (uint64_t s = 0; s < sectionCount; ++s) {
            const uint64_t entry = sections + s * 40;
            const uint64_t virtualSize = image.field(entry + 8, 4), start = image.field(entry + 12, 4);
            const uint64_t rawSize = image.field(entry + 16, 4), rawStart = image.field(entry + 20, 4);
            const uint64_t extent = virtualSize > rawSize ? virtualSize : rawSize;
            if (address >= start && address < start + extent) return address - start + rawStart;
        }
        throw std::runtime_error("has an export table outside its sections");
    };

    const uint64_t directory = fileOffset(exportsAddress);
    const uint64_t nameCount = image.field(directory + 24, 4);
    if (nameCount > image.size() / 4) throw std::runtime_error("has a damaged export table");
    const uint64_t nameTable = fileOffset(image.field(directory + 32, 4));
    std::vector<std::string> names;
    for (uint64_t i = 0; i < nameCount; ++i)
        names.push_back(image.name(fileOffset(image.field(nameTable + i * 4, 4))));
    return names;
}

} // namespace sfxhost::validate
