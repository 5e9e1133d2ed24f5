#pragma once
// The fuzz targets' reading of one delta-coded network record: the input is
// the record alone, or, with a baseline, a little-endian u16 baseline size,
// that many baseline bytes (cut to what is there) and the record. Main thread
// only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace kyv::fuzz {

// Hands read a delta reader over the record (and the baseline), then aborts
// when a read ran past the end of either stream.
template <class Read> void ReadDeltaRecord(const uint8_t* data, size_t size, bool withBaseline, Read&& read) {
    const uint8_t* baseData = nullptr;
    size_t baseSize = 0;
    if (withBaseline) {
        if (size < 2) return;
        baseSize = size_t(data[0]) | size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        if (baseSize > size) baseSize = size;
        baseData = data;
        data += baseSize;
        size -= baseSize;
    }
    kyvNet::BitStream baseline(baseData, uint32_t(baseSize));
    kyvNet::BitStream received(data, uint32_t(size));
    kyvNet::BitStream full;
    kyvNet::BitStreamDelta reader(withBaseline ? &baseline : nullptr, &full, nullptr, &received);
    read(reader);
    if (received.GetReadCursor() > received.GetLength() || baseline.GetReadCursor() > baseline.GetLength())
        std::abort();
}

} // namespace kyv::fuzz
