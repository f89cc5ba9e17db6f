/*
 * Computes an MD5 digest from bytes that arrive in pieces of any size. add() counts the bytes and
 * passes them on in blocks of 64, straight from the caller's memory where it can and through
 * pending_ where a block spans two calls. addBlock() folds each block into the four words of
 * state_, so the blocks must come in stream order. finish() pads through add() itself and so
 * changes the same state: it ends the stream, and nothing may be added or finished after it.
 */
#include "Md5.h"

#include <algorithm>
#include <cstring>

namespace sfxhost::audiofile {

namespace {

// bits must lie between 1 and 31, as a shift by 32 is undefined; the table below holds 4 to 23.
constexpr uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// The per-round shift amounts and sine-derived constants of RFC 1321.
constexpr int shifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr uint32_t constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

// Reads exactly 64 bytes. The words are put together low byte first, so neither the host's byte
// order nor the block's alignment matters.
void Md5::addBlock(const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t mixed;
        int word;
        if (i < 16) {
            mixed = (b & c) | (~b & d);
            word = i;
        } else if (i < 32) {
            mixed = (d & b) | (~d & c);
            // Each round visits all 16 words in an order of its own: here i = 16 takes word 1 and
            // i = 17 word 6.
            word = (5 * i + 1) % 16;
        } else if (i < 48) {
            mixed = b ^ c ^ d;
            word = (3 * i + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            word = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotateLeft(a + mixed + constants[i] + words[word], shifts[i]);
        a = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::add(const uint8_t* bytes, size_t count)
{
    totalBytes_ += count;
    while (count > 0) {
        // Only with nothing pending, or these bytes would overtake the ones still waiting.
        if (pendingBytes_ == 0 && count >= 64) {
            addBlock(bytes);
            bytes += 64;
            count -= 64;
            continue;
        }
        // With 60 bytes pending and 10 given, 4 complete the block and the next turn stores the
        // other 6.
        const size_t taken = std::min(count, 64 - pendingBytes_);
        std::memcpy(pending_ + pendingBytes_, bytes, taken);
        pendingBytes_ += taken;
        bytes += taken;
        count -= taken;
        if (pendingBytes_ == 64) {
            addBlock(pending_);
            pendingBytes_ = 0;
        }
    }
}

Md5::Digest Md5::finish()
{
    // Taken before the padding, which add() counts in totalBytes_ too.
    const uint64_t bits = totalBytes_ * 8;
    const uint8_t one = 0x80, zero = 0;
    add(&one, 1);
    // A message of 3 bytes stands at 4 after the 0x80 and gets 52 zeros. With 60 bytes pending, 3
    // zeros fill that block and 56 more begin the next, so the length always ends a block.
    while (pendingBytes_ != 56)
        add(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (8 * i));
    add(length, 8);
    Digest digest;
    // Low byte first again: digest byte 5 is bits 8 to 15 of state_[1].
    for (int i = 0; i < 16; ++i)
        digest[static_cast<size_t>(i)] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}

} // namespace sfxhost::audiofile
