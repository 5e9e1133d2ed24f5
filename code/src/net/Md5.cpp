/*
 * Computes MD5 digests over a message given in pieces of any size. Update carries an incomplete
 * 64-byte block in the buffer between calls and hands whole blocks to Transform, which folds them
 * into the four state words. Final pads through Update itself, so the last block takes the same
 * path, and then writes the state out. Init must come before the first Update, since a default
 * state holds zeros instead of the starting words.
 */
#include "net/Md5.h"

#include <cstring>

namespace kyvNet {

// Nested in a named namespace: the library compiles in unity batches.
namespace md5_rounds {

// The per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The left rotations of the four rounds, four per round.
constexpr uint32_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, as 0 would shift right by 32; the table's rotations all lie within that.
inline uint32_t RotateLeft(uint32_t x, uint32_t n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            // The multiplier is odd, so each round reads all 16 words once, in a new order: i = 16
            // picks word 1 and i = 17 word 6.
            k = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) & 15;
            break;
        }
        const uint32_t sum = a + f + kSine[i] + x[k];
        a = d;
        d = c;
        c = b;
        b = b + RotateLeft(sum, kShift[round][i & 3]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace md5_rounds

void Md5::Init() {
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    byteCount = 0;
}

void Md5::Update(const void* data, size_t size) {
    if (!data || size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t filled = size_t(byteCount & 63);
    byteCount += size;
    if (filled > 0) {
        const size_t take = size < 64 - filled ? size : 64 - filled;
        std::memcpy(buffer + filled, bytes, take);
        bytes += take;
        size -= take;
        filled += take;
        // The block is still incomplete and all input is consumed, so it waits for the next call.
        if (filled < 64) return;
        md5_rounds::Transform(state, buffer);
    }
    // Whole blocks are hashed straight from the caller's memory; only the tail is copied, to the
    // buffer's start, which is free at this point.
    for (; size >= 64; bytes += 64, size -= 64) md5_rounds::Transform(state, bytes);
    if (size > 0) std::memcpy(buffer, bytes, size);
}

void Md5::Final(uint8_t out[16]) {
    // A one bit, zeros up to 56 bytes mod 64, then the message's length in
    // bits as a little-endian 64-bit number.
    const uint64_t bitCount = byteCount * 8;
    static constexpr uint8_t kPadding[64] = {0x80};
    const size_t filled = size_t(byteCount & 63);
    // With 3 bytes in the buffer 53 are added; with 60 there is no room for the length, so 60 are
    // added to reach 56 in the next block. The most ever needed is 64, the array's size.
    Update(kPadding, filled < 56 ? 56 - filled : 120 - filled);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bitCount >> (8 * i));
    // These 8 bytes complete the block, so Update runs the last Transform and the state is final.
    Update(length, sizeof length);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(state[i] >> (8 * j));
}

void Md5Digest(const void* data, size_t size, uint8_t out[16]) {
    Md5 md5;
    md5.Init();
    md5.Update(data, size);
    md5.Final(out);
}

} // namespace kyvNet
