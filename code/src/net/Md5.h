#pragma once
// MD5 message digests (RFC 1321), as the transport's handshake uses them to
// prove a password without sending it. Not for anything that needs a strong
// hash. A state serves one thread at a time.
#include <cstddef>
#include <cstdint>

namespace kyvNet {

struct Md5 {
    // Starts a new message (also what a fresh state needs first).
    void Init();
    // Appends size bytes; null data with size 0 appends nothing.
    void Update(const void* data, size_t size);
    // Writes the 16-byte digest of everything appended since Init; the state
    // must be started again before its next message.
    void Final(uint8_t out[16]);

    uint32_t state[4] = {};
    uint64_t byteCount = 0;
    uint8_t buffer[64] = {};
};

// The digest of one whole message.
void Md5Digest(const void* data, size_t size, uint8_t out[16]);

} // namespace kyvNet
