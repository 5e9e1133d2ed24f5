#pragma once
// Sealing of the transport's datagram bodies between peers that exchanged a
// session key: the body is framed with a checksum, a random byte, a pad
// count and random padding to a multiple of 8 bytes, then enciphered block
// by block (a 64-bit block cipher of 32 rounds under a 256-bit key) with
// chaining from the end. The receiver opens it and drops the datagram when
// the checksum fails.
//
// Sealed body before enciphering:
//   0  u32  checksum of bytes 4..end (little-endian)
//   4  u8   random
//   5  u8   bits 0-2 the pad count P, bits 5-7 random
//   6  P    random pad bytes
//   6+P n   the body
// with 6 + P + n the smallest multiple of 8 not below n + 6.
//
// Random bytes come from the kernel (RandomBytes), through a small pool per
// thread. Any thread.
#include <cstdint>

#include "platform/sockets/Sockets.h"

namespace kyvNet {

using SealKey = uint32_t[8];

// The additive checksum: each byte run through the byte cipher with the
// running key r (55665 at the start): c = byte ^ (r >> 8),
// r = (c + r) * 52845 + 22719 (mod 65536); the sum of the c as u32.
uint32_t Seal_Checksum(const uint8_t* data, uint32_t size);

// One 8-byte block in place: A = bytes 0-3, B = bytes 4-7 (little-endian);
// 32 rounds B ^= f(A + K), A ^= f(B + K) with the key words K0..K7 three
// times then K7..K0; out B then A. Decryption takes K0..K7 once then K7..K0
// three times.
void BlockCipher_Encrypt(const SealKey key, uint8_t block[8]);
void BlockCipher_Decrypt(const SealKey key, uint8_t block[8]);

// The pad count P for a body of n bytes.
inline uint32_t Seal_PadCount(uint32_t n) {
    return (8 - (n + 6) % 8) % 8;
}
// The sealed length, 6 + P + n.
inline uint32_t Seal_SealedLength(uint32_t n) {
    return 6 + Seal_PadCount(n) + n;
}

// Seals the n-byte body into out (Seal_SealedLength(n) bytes); body may lie
// anywhere in out (it is moved up to offset 6 + P first). outLength is the
// sealed length.
void Seal_Encrypt(uint8_t* out, const uint8_t* body, uint32_t n, uint32_t& outLength, const SealKey key);
// Opens length bytes in place and moves the body to out (which may be
// sealed). False for a length below 8 or not a multiple of 8, a pad count
// the length cannot hold, or a checksum that does not match; sealed is
// garbled then and out untouched. Never reads or writes outside the
// length bytes of sealed and the body's bytes of out.
bool Seal_Decrypt(uint8_t* sealed, uint32_t length, uint8_t* out, uint32_t& outLength, const SealKey key);

// The position in a list of buffers between gathering calls.
struct SealGatherCursor {
    uint32_t index = 0;
    uint32_t offset = 0;
};
// The total length of the buffers.
uint32_t Seal_FragmentsLength(const kyv::sockets::SendBuffer* buffers, uint32_t count);
// Copies the next n bytes of the buffers to out and moves the cursor past
// them; false (what was left copied) when the buffers run out first.
bool Seal_GatherFragments(const kyv::sockets::SendBuffer* buffers, uint32_t count, SealGatherCursor& cursor,
                          uint8_t* out, uint32_t n);

} // namespace kyvNet
