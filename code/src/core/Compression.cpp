/*
 * Compresses or inflates a whole block in a single zlib call, with the caller's buffers as input
 * and output. Both directions fill a z_stream through SetUp, whose callbacks draw zlib's work
 * memory from ReadBuffers, and both end the stream on each path after a successful init, which
 * gives that memory back.
 */
#include "core/Compression.h"

#include "core/ReadBuffers.h"

#include <zlib.h>

namespace kyv {

void* ZlibAlloc(void*, unsigned items, unsigned size) {
    // Multiplied in 64 bits: 65,536 items of 65,536 bytes would wrap to 0 in 32 bits and yield a
    // block far too small.
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes > UINT32_MAX) return Z_NULL;
    return ReadBuffers::Alloc(size_t(bytes));
}

void ZlibFree(void*, void* block) {
    ReadBuffers::Free(block);
}

namespace {

void SetUp(z_stream& stream) {
    stream = z_stream{};
    stream.zalloc = ZlibAlloc;
    stream.zfree = ZlibFree;
    stream.opaque = Z_NULL;
}

} // namespace

int ZlibCompress(const void* source, uint32_t sourceSize, void* destination, uint32_t* destinationSize) {
    if (!destinationSize || (!source && sourceSize) || (!destination && *destinationSize))
        return Z_STREAM_ERROR;
    z_stream stream;
    SetUp(stream);
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = sourceSize;
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = *destinationSize;
    int status = deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return status;
    status = deflate(&stream, Z_FINISH);
    if (status == Z_STREAM_END) {
        *destinationSize = uint32_t(stream.total_out);
        return deflateEnd(&stream);
    }
    deflateEnd(&stream);
    // Z_OK here means the output room filled before the stream was finished; in a one-call
    // interface that is Z_BUF_ERROR, since 0 must mean success.
    return status == Z_OK ? Z_BUF_ERROR : status;
}

bool ZlibUncompress(void* destination, uint32_t* destinationSize, const void* source, uint32_t sourceSize) {
    if (!destinationSize || (!source && sourceSize) || (!destination && *destinationSize)) return false;
    z_stream stream;
    SetUp(stream);
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = sourceSize;
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = *destinationSize;
    if (inflateInit2(&stream, 15) != Z_OK) return false;
    const int status = inflate(&stream, Z_FINISH);
    if (status == Z_STREAM_END) {
        *destinationSize = uint32_t(stream.total_out);
        return inflateEnd(&stream) == Z_OK;
    }
    inflateEnd(&stream);
    return false;
}

} // namespace kyv
