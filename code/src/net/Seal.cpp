// Sealing: the checksum, the block cipher and the framing with chaining from
// the end.
#include "net/Seal.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "net/NetRandom.h"

namespace kyvNet {

namespace {

// The eight 4-bit substitution boxes of the parameter set
// id-tc26-gost-28147-param-Z (RFC 7836); box i substitutes the input's
// nibble i, counted from the least significant.
constexpr uint8_t kBoxes[8][16] = {
    {0xC, 0x4, 0x6, 0x2, 0xA, 0x5, 0xB, 0x9, 0xE, 0x8, 0xD, 0x7, 0x0, 0x3, 0xF, 0x1},
    {0x6, 0x8, 0x2, 0x3, 0x9, 0xA, 0x5, 0xC, 0x1, 0xE, 0x4, 0x7, 0xB, 0xD, 0x0, 0xF},
    {0xB, 0x3, 0x5, 0x8, 0x2, 0xF, 0xA, 0xD, 0xE, 0x1, 0x7, 0x4, 0xC, 0x9, 0x6, 0x0},
    {0xC, 0x8, 0x2, 0x1, 0xD, 0x4, 0xF, 0x6, 0x7, 0x0, 0xA, 0x5, 0x3, 0xE, 0x9, 0xB},
    {0x7, 0xF, 0x5, 0xA, 0x8, 0x1, 0x6, 0xD, 0x0, 0x9, 0x3, 0xE, 0xB, 0x4, 0x2, 0xC},
    {0x5, 0xD, 0xF, 0x6, 0x9, 0x2, 0xC, 0xA, 0xB, 0x7, 0x8, 0x1, 0x4, 0x3, 0xE, 0x0},
    {0x8, 0xE, 0x2, 0x5, 0x6, 0x9, 0x1, 0xC, 0xF, 0x4, 0xB, 0x0, 0xD, 0xA, 0x3, 0x7},
    {0x1, 0x7, 0xE, 0xD, 0x0, 0x5, 0x8, 0x3, 0x4, 0xF, 0xA, 0x6, 0x9, 0xC, 0xB, 0x2},
};

// The byte tables T0..T3 (T0 for byte 3 of the word, T3 for byte 0), each
// from the two boxes of its byte's nibbles, with the shift into place and
// the rotation by 11 folded in: f(y) = R[0][y >> 24] | ... | R[3][y & 255].
struct RoundTables {
    uint32_t r[4][256] = {};
    constexpr RoundTables() {
        for (int table = 0; table < 4; ++table) {
            const int byte = 3 - table;
            for (uint32_t v = 0; v < 256; ++v) {
                const uint32_t substituted =
                    (uint32_t(kBoxes[2 * byte + 1][v >> 4]) << 4) | kBoxes[2 * byte][v & 15];
                r[table][v] = std::rotl(substituted << (8 * byte), 11);
            }
        }
    }
};
constexpr RoundTables kTables;

inline uint32_t Round(uint32_t x, uint32_t k) {
    const uint32_t y = x + k;
    return kTables.r[0][y >> 24] | kTables.r[1][(y >> 16) & 255] | kTables.r[2][(y >> 8) & 255] |
           kTables.r[3][y & 255];
}

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The framing's random bytes, drawn from the kernel 512 at a time per thread:
// a system call for every datagram would cost more than sealing a short one
// and a tenth of sealing a full one. Each byte is handed out once.
void FramingRandom(uint8_t* out, uint32_t n) {
    constexpr uint32_t kPool = 512;
    thread_local uint8_t pool[kPool];
    thread_local uint32_t left = 0;
    if (left < n) {
        RandomBytes(pool, kPool);
        left = kPool;
    }
    std::memcpy(out, pool + kPool - left, n);
    left -= n;
}

} // namespace

uint32_t Seal_Checksum(const uint8_t* data, uint32_t size) {
    uint32_t r = 55665;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t c = (data[i] ^ (r >> 8)) & 0xFF;
        r = ((c + r) * 52845 + 22719) & 0xFFFF;
        sum += c;
    }
    return sum;
}

namespace {

// The cipher on the block's two words; the result is (b, a) as bytes 0-3 and
// 4-7, written back into the two words in that order.
inline void EncryptWords(const SealKey key, uint32_t& first, uint32_t& second) {
    uint32_t a = first, b = second;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 8; i += 2) {
            b ^= Round(a, key[i]);
            a ^= Round(b, key[i + 1]);
        }
    }
    for (int i = 7; i > 0; i -= 2) {
        b ^= Round(a, key[i]);
        a ^= Round(b, key[i - 1]);
    }
    first = b;
    second = a;
}

} // namespace

void BlockCipher_Encrypt(const SealKey key, uint8_t block[8]) {
    uint32_t first = Load32(block), second = Load32(block + 4);
    EncryptWords(key, first, second);
    Store32(block, first);
    Store32(block + 4, second);
}

namespace {

inline void DecryptWords(const SealKey key, uint32_t& first, uint32_t& second) {
    uint32_t a = first, b = second;
    for (int i = 0; i < 8; i += 2) {
        b ^= Round(a, key[i]);
        a ^= Round(b, key[i + 1]);
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 7; i > 0; i -= 2) {
            b ^= Round(a, key[i]);
            a ^= Round(b, key[i - 1]);
        }
    }
    first = b;
    second = a;
}

} // namespace

void BlockCipher_Decrypt(const SealKey key, uint8_t block[8]) {
    uint32_t first = Load32(block), second = Load32(block + 4);
    DecryptWords(key, first, second);
    Store32(block, first);
    Store32(block + 4, second);
}

void Seal_Encrypt(uint8_t* out, const uint8_t* body, uint32_t n, uint32_t& outLength, const SealKey key) {
    const uint32_t pad = Seal_PadCount(n);
    const uint32_t length = 6 + pad + n;
    if (n > 0) std::memmove(out + 6 + pad, body, n);
    uint8_t random[9];
    FramingRandom(random, sizeof random);
    out[4] = uint8_t(random[0] % 255);
    out[5] = uint8_t(pad | (((random[1] % 31) & 7) << 5));
    for (uint32_t i = 0; i < pad; ++i) out[6 + i] = uint8_t(random[2 + i] % 255);
    Store32(out, Seal_Checksum(out + 4, length - 4));

    // The chain runs through two words held in registers: each block waits
    // for the one enciphered before it.
    const uint32_t blocks = length / 8;
    uint32_t first = Load32(out), second = Load32(out + 4);
    EncryptWords(key, first, second);
    Store32(out, first);
    Store32(out + 4, second);
    for (uint32_t k = blocks - 1; k >= 1; --k) {
        uint8_t* block = out + 8 * k;
        first ^= Load32(block);
        second ^= Load32(block + 4);
        EncryptWords(key, first, second);
        Store32(block, first);
        Store32(block + 4, second);
    }
    outLength = length;
}

bool Seal_Decrypt(uint8_t* sealed, uint32_t length, uint8_t* out, uint32_t& outLength, const SealKey key) {
    if (length < 8 || length % 8 != 0) return false;
    const uint32_t blocks = length / 8;
    for (uint32_t k = 1; k < blocks; ++k) {
        uint8_t* block = sealed + 8 * k;
        const uint8_t* next = k == blocks - 1 ? sealed : block + 8; // still enciphered
        uint32_t first = Load32(block), second = Load32(block + 4);
        DecryptWords(key, first, second);
        Store32(block, first ^ Load32(next));
        Store32(block + 4, second ^ Load32(next + 4));
    }
    BlockCipher_Decrypt(key, sealed);
    const uint32_t pad = sealed[5] & 7u;
    if (6 + pad > length) return false;
    if (Seal_Checksum(sealed + 4, length - 4) != Load32(sealed)) return false;
    outLength = length - 6 - pad;
    if (outLength > 0) std::memmove(out, sealed + 6 + pad, outLength);
    return true;
}

uint32_t Seal_FragmentsLength(const kyv::sockets::SendBuffer* buffers, uint32_t count) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += buffers[i].length;
    return total;
}

bool Seal_GatherFragments(const kyv::sockets::SendBuffer* buffers, uint32_t count, SealGatherCursor& cursor,
                          uint8_t* out, uint32_t n) {
    while (n > 0) {
        if (cursor.index >= count) return false;
        const kyv::sockets::SendBuffer& buffer = buffers[cursor.index];
        const uint32_t left = buffer.length > cursor.offset ? buffer.length - cursor.offset : 0;
        const uint32_t take = std::min(left, n);
        if (take > 0) {
            std::memcpy(out, static_cast<const uint8_t*>(buffer.data) + cursor.offset, take);
            out += take;
            n -= take;
            cursor.offset += take;
        }
        if (cursor.offset >= buffer.length) {
            ++cursor.index;
            cursor.offset = 0;
        }
    }
    return true;
}

} // namespace kyvNet
