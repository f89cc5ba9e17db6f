#pragma once

#include <bit>
#include <cstdint>

// The frames of a chunk of up to 128 frames as a mask of bits, in two 64-bit
// words (bit i of the mask, frame i, is bit i % 64 of word i / 64), with the
// few operations the chunk path takes on them.
struct FrameMask {
    static constexpr int32_t frames = 128;
    uint64_t words[2];

    static FrameMask none() { return {{0, 0}}; }
    // Every frame before frame (0 to 128).
    static FrameMask before(int32_t frame)
    {
        if (frame >= 64) return {{~uint64_t{0}, frame == 128 ? ~uint64_t{0} : (uint64_t{1} << (frame - 64)) - 1}};
        return {{(uint64_t{1} << frame) - 1, 0}};
    }

    bool any() const { return (words[0] | words[1]) != 0; }
    bool has(int32_t frame) const { return (words[frame >> 6] >> (frame & 63)) & 1; }
    void set(int32_t frame) { words[frame >> 6] |= uint64_t{1} << (frame & 63); }
    // The eight bits from frame on, frame a multiple of 8.
    uint32_t eightFrom(int32_t frame) const { return static_cast<uint32_t>(words[frame >> 6] >> (frame & 63)) & 0xFF; }
    // The first and the last frame set, of a mask that has any.
    int32_t first() const { return words[0] != 0 ? std::countr_zero(words[0]) : 64 + std::countr_zero(words[1]); }
    int32_t last() const { return words[1] != 0 ? 127 - std::countl_zero(words[1]) : 63 - std::countl_zero(words[0]); }
    // The mask without its first frame, of a mask that has any.
    void clearFirst()
    {
        if (words[0] != 0)
            words[0] &= words[0] - 1;
        else
            words[1] &= words[1] - 1;
    }

    FrameMask operator&(const FrameMask& other) const
    {
        return {{words[0] & other.words[0], words[1] & other.words[1]}};
    }
    FrameMask operator|(const FrameMask& other) const
    {
        return {{words[0] | other.words[0], words[1] | other.words[1]}};
    }
    FrameMask operator~() const { return {{~words[0], ~words[1]}}; }
    FrameMask& operator|=(const FrameMask& other) { return *this = *this | other; }
    FrameMask& operator&=(const FrameMask& other) { return *this = *this & other; }
    bool operator==(const FrameMask&) const = default;
};
