#pragma once

#include <bit>
#include <cstdint>

// The frames of a chunk of up to 64 * wordCount frames as a mask of bits, in
// wordCount 64-bit words (bit i of the mask, frame i, is bit i % 64 of word
// i / 64), with the few operations the chunk path takes on them. One word
// serves the chunks of up to 64 frames, two those of up to 128, four those of
// up to 256.
template <int32_t wordCount> struct FrameMaskOf {
    static_assert(wordCount == 1 || wordCount == 2 || wordCount == 4);
    static constexpr int32_t frames = 64 * wordCount;
    uint64_t words[wordCount];

    static FrameMaskOf none() { return {}; }
    // Every frame before frame (0 to frames).
    static FrameMaskOf before(int32_t frame)
    {
        FrameMaskOf mask{};
        if constexpr (wordCount == 1) {
            mask.words[0] = frame == 64 ? ~uint64_t{0} : (uint64_t{1} << frame) - 1;
        } else if constexpr (wordCount == 4) {
            for (int32_t w = 0; w < wordCount; ++w) {
                const int32_t inWord = frame - 64 * w;
                mask.words[w] = inWord >= 64 ? ~uint64_t{0} : inWord <= 0 ? 0 : (uint64_t{1} << inWord) - 1;
            }
        } else if (frame >= 64) {
            mask.words[0] = ~uint64_t{0};
            mask.words[1] = frame == 128 ? ~uint64_t{0} : (uint64_t{1} << (frame - 64)) - 1;
        } else {
            mask.words[0] = (uint64_t{1} << frame) - 1;
        }
        return mask;
    }

    bool any() const
    {
        if constexpr (wordCount == 1)
            return words[0] != 0;
        else if constexpr (wordCount == 2)
            return (words[0] | words[1]) != 0;
        else
            return (words[0] | words[1] | words[2] | words[3]) != 0;
    }
    // The word that holds frame: with one word, the index is never
    // computed, so that the mask may stay in a register.
    uint64_t wordOf(int32_t frame) const { return wordCount == 1 ? words[0] : words[frame >> 6]; }
    bool has(int32_t frame) const { return (wordOf(frame) >> (frame & 63)) & 1; }
    void set(int32_t frame) { (wordCount == 1 ? words[0] : words[frame >> 6]) |= uint64_t{1} << (frame & 63); }
    // The eight bits from frame on, frame a multiple of 8.
    uint32_t eightFrom(int32_t frame) const { return static_cast<uint32_t>(wordOf(frame) >> (frame & 63)) & 0xFF; }
    // The first and the last frame set, of a mask that has any.
    int32_t first() const
    {
        if constexpr (wordCount == 1) {
            return std::countr_zero(words[0]);
        } else if constexpr (wordCount == 2) {
            return words[0] != 0 ? std::countr_zero(words[0]) : 64 + std::countr_zero(words[1]);
        } else {
            int32_t w = 0;
            while (words[w] == 0)
                ++w;
            return 64 * w + std::countr_zero(words[w]);
        }
    }
    int32_t last() const
    {
        if constexpr (wordCount == 1) {
            return 63 - std::countl_zero(words[0]);
        } else if constexpr (wordCount == 2) {
            return words[1] != 0 ? 127 - std::countl_zero(words[1]) : 63 - std::countl_zero(words[0]);
        } else {
            int32_t w = wordCount - 1;
            while (words[w] == 0)
                --w;
            return 64 * w + 63 - std::countl_zero(words[w]);
        }
    }
    // The last frame set from frame from up to the frame before to (0 <=
    // from <= to <= frames), or -1 where none is.
    int32_t lastIn(int32_t from, int32_t to) const
    {
        if (to <= from) return -1;
        int32_t word = (to - 1) >> 6;
        uint64_t bits = wordOf(to - 1) & (~uint64_t{0} >> (63 - ((to - 1) & 63)));
        const int32_t firstWord = from >> 6;
        while (bits == 0 && word > firstWord)
            bits = words[--word];
        if (word == firstWord) bits &= ~uint64_t{0} << (from & 63);
        return bits == 0 ? -1 : 64 * word + 63 - std::countl_zero(bits);
    }
    // The mask without its first frame, of a mask that has any.
    void clearFirst()
    {
        if constexpr (wordCount == 1) {
            words[0] &= words[0] - 1;
        } else if constexpr (wordCount == 2) {
            if (words[0] != 0)
                words[0] &= words[0] - 1;
            else
                words[1] &= words[1] - 1;
        } else {
            int32_t w = 0;
            while (words[w] == 0)
                ++w;
            words[w] &= words[w] - 1;
        }
    }

    FrameMaskOf operator&(const FrameMaskOf& other) const
    {
        FrameMaskOf mask;
        for (int32_t w = 0; w < wordCount; ++w)
            mask.words[w] = words[w] & other.words[w];
        return mask;
    }
    FrameMaskOf operator|(const FrameMaskOf& other) const
    {
        FrameMaskOf mask;
        for (int32_t w = 0; w < wordCount; ++w)
            mask.words[w] = words[w] | other.words[w];
        return mask;
    }
    FrameMaskOf operator~() const
    {
        FrameMaskOf mask;
        for (int32_t w = 0; w < wordCount; ++w)
            mask.words[w] = ~words[w];
        return mask;
    }
    FrameMaskOf& operator|=(const FrameMaskOf& other) { return *this = *this | other; }
    FrameMaskOf& operator&=(const FrameMaskOf& other) { return *this = *this & other; }
    bool operator==(const FrameMaskOf&) const = default;
};

// The mask of the longest chunks.
using FrameMask = FrameMaskOf<4>;
