#pragma once
// One-call zlib compression (RFC 1950 streams) whose work memory comes from
// the read buffers (ReadBuffers) and is given back before the call returns.
#include <cstdint>

namespace kyv {

// Compresses sourceSize bytes at level 6 (15-bit window, memory level 8).
// On entry *destinationSize is the room at destination; on success it becomes
// the bytes written. Returns the zlib status: 0 on success, -5 (Z_BUF_ERROR)
// when the room ran out, another negative status on other failures.
int ZlibCompress(const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize);

// Inflates one complete zlib stream. On entry *destinationSize is the room at
// destination; on success it becomes the bytes produced. False when the room
// ran out, the stream is truncated or invalid, or memory was refused.
bool ZlibUncompress(void* destination, uint32_t* destinationSize, const void* source, uint32_t sourceSize);

// zlib's memory callbacks over ReadBuffers (the opaque value is unused).
void* ZlibAlloc(void* opaque, unsigned items, unsigned size);
void ZlibFree(void* opaque, void* block);

} // namespace kyv
