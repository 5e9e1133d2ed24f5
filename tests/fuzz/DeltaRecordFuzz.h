#pragma once
// The network state targets' common parts: reading one delta-coded record
// (the input is the record alone, or, with a baseline, a little-endian u16
// baseline size, that many baseline bytes (cut to what is there) and the
// record), the pose check after a read, and the entry over a fixture world.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/Math.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "world/entity/BaseEntity.h"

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

// One entity's network record read into the entity.
inline void ReadEntityRecord(ai::BaseEntity& entity, const uint8_t* data, size_t size, bool withBaseline) {
    ReadDeltaRecord(data, size, withBaseline,
                    [&](kyvNet::BitStreamDelta& reader) { entity.ReadNetState(reader); });
}

// Aborts when the entity's world matrix holds a value that is no number.
inline void RequireFinitePose(ai::BaseEntity& entity) {
    const Matrix4 world = entity.GetWorldTransform();
    for (int32_t row = 0; row < 4; ++row)
        if (!IsFinite(world.GetRow(row))) std::abort();
}

// The entry of a target over a fixture world: the first byte selects what
// the rest is (up to maxSelector); bigger inputs than 4096 bytes only repeat
// what a record can hold. A fresh world serves each input.
template <class World, class Run>
int RunWorldTarget(const uint8_t* data, size_t size, uint8_t maxSelector, Run&& run) {
    static const bool ready = (Setup(), CloseCvarRegistration(), true);
    (void)ready;
    if (size == 0 || data[0] > maxSelector || size > 4096) return 0;
    World world;
    if (!world.Create()) std::abort();
    Reached();
    run(world, data[0], data + 1, size - 1);
    world.Destroy();
    return 0;
}

} // namespace kyv::fuzz
