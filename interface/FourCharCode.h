#pragma once

#include <cstdint>

// Four ASCII characters packed into 32 bits, the first character in the most
// significant byte. Stored in the machine's byte order, so in memory the
// characters appear last to first.
constexpr int32_t fourCharCode(const char (&code)[5]) noexcept
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

static_assert(fourCharCode("SfxP") == 0x53667850);
