#pragma once
// Vertex and index buffers: the buffers manager owns every device vertex and
// index buffer of the renderer and hands out ranges of them to geometries.
// Static ranges share large managed buffers (first fit, split on allocation,
// merge on free); each dynamic range owns a default-pool buffer written as a
// ring (no-overwrite locks, a discard when it wraps). The manager also owns
// the vertex declarations of the 32 formats and of up to 256 multi-stream
// words, and binds streams, indices and declarations for draws, skipping what
// is bound already.
//
// Limits: 16,384 range records, 256 buffers in each list, 256 multi-stream
// declarations; past each, one ERROR line and 0xFFFF / null / false.
// Threads: allocation, locking and freeing on the main thread; BindStreams on
// the thread that draws (it owns the binding cache).
#include <cstdint>

#include "platform/gfx/GfxDevice.h"
#include "render/VertexFormats.h"

namespace kyv::rend {

constexpr uint16_t kNoRange = 0xFFFF;
constexpr uint32_t kMaxBufferRanges = 16384;
constexpr uint32_t kMaxBuffersPerList = 256;
constexpr uint32_t kMaxMultiStreamDeclarations = 256;
constexpr uint32_t kStaticVertexCapacity = 65536;
constexpr uint32_t kStaticIndexCapacity = 131072;

// One device buffer with the ranges that cover it.
class DeviceBuffer {
public:
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Stride() const { return m_stride; }
    bool IsDynamic() const { return m_dynamic; }
    bool IsLocked() const { return m_locked; }
    bool HasDeviceBuffer() const { return m_vb || m_ib; }
    gfx::VertexBuffer* Vb() const { return m_vb; }
    gfx::IndexBuffer* Ib() const { return m_ib; }

    // Locks count elements of a range from first for writing. count -1: up
    // to the end of a static range, the whole buffer for a dynamic one. A
    // dynamic range moves on behind its previous lock, or back to 0 with a
    // discard when the rest of the buffer is too short. Null (one ERROR
    // line) for a bad range, a count beyond the range or the buffer, a
    // buffer without its device buffer or a failed device lock.
    void* Lock(uint16_t range, int32_t count, uint32_t first);
    void Unlock();
    // The lock flags of the last lock (kLockNoOverwrite, kLockDiscard ...).
    uint32_t LastLockFlags() const { return m_lastLockFlags; }

private:
    friend class BuffersManager;
    gfx::VertexBuffer* m_vb = nullptr;
    gfx::IndexBuffer* m_ib = nullptr;
    uint32_t m_capacity = 0;
    uint8_t m_stride = 2; // bytes per vertex, 2 for 16-bit indices
    bool m_locked = false;
    bool m_dynamic = false;
    bool m_index = false;
    uint16_t m_firstRange = kNoRange;
    uint8_t m_slot = 0;
    uint32_t m_lastLockFlags = 0;
};
using DynamicVb = DeviceBuffer;
using DynamicIb = DeviceBuffer;

// A range of a buffer, in vertices or indices.
struct BufferRange {
    DeviceBuffer* buffer = nullptr;
    uint32_t start = 0;
    uint32_t size = 0;
    uint8_t free = 1;
    uint8_t slot = 0;
    uint16_t prev = kNoRange;
    uint16_t next = kNoRange;
};

struct VertexDeclarationEntry {
    uint8_t stride = 0;
    uint32_t word = 0;
    gfx::VertexDeclaration* decl = nullptr;
};

class BuffersManager {
public:
    explicit BuffersManager(gfx::Device* device);
    ~BuffersManager();
    BuffersManager(const BuffersManager&) = delete;
    BuffersManager& operator=(const BuffersManager&) = delete;

    // Builds the declarations of formats 1 to 31. False (one ERROR line)
    // when the device refuses one.
    bool Init();

    // A range of count vertices of a format (1..31) or of count 16-bit
    // indices. Static ranges come first-fit from the shared buffers of the
    // stride (scanned from the last slot), else from a new buffer of 65,536
    // vertices / 131,072 indices (larger when the count is); a dynamic range
    // gets a buffer of count elements. 0xFFFF, with one ERROR line, for a
    // bad format or count 0, a full pool or list, or a device buffer that
    // could not be made (retried once after evicting managed resources).
    uint16_t AllocVertexRange(uint32_t formatCode, uint32_t count, bool dynamic);
    uint16_t AllocIndexRange(uint32_t count, bool dynamic);
    // Returns a range; a buffer left as one free range is released. A bad or
    // free handle, or one of the other kind, is refused with an ERROR line.
    void FreeVertexRange(uint16_t range);
    void FreeIndexRange(uint16_t range);

    // The range record of a live handle, or null.
    const BufferRange* Range(uint16_t range) const;
    DeviceBuffer* RangeBuffer(uint16_t range) const;

    // Binds what a draw needs: the index buffer of indexRange (0xFFFF: none),
    // the vertex ranges of the word's streams (streams[streamOfPart[s]] for
    // stream s) and the word's declaration, each only when it differs from
    // what is bound. False when a range, buffer or declaration is missing:
    // the draw is skipped.
    bool BindStreams(uint16_t indexRange, uint32_t word, const uint16_t* streams, uint32_t streamCount,
                     const uint8_t (&streamOfPart)[kMaxVertexStreams]);
    // The start of the bound index range and of the bound single-stream
    // vertex range (0 for multi-stream words).
    uint32_t IndexBase() const { return m_indexBase; }
    uint32_t VertexBase() const { return m_vertexBase; }

    // The declaration of a word, made on first use for multi-stream words;
    // null past 256 of those ("Not enouth space in extended vertex format
    // buffer") or for a word without streams.
    const VertexDeclarationEntry* GetVertexDeclaration(uint32_t word);
    uint32_t MultiStreamDeclarationCount() const { return m_multiCount; }

    // Forgets the binding cache (after a reset, or device state set elsewhere).
    void ResetBindings();
    // Around a device reset: releases the device buffers of the dynamic
    // buffers, then makes them again with their capacities. A buffer that
    // cannot be made again logs an ERROR line and draws nothing.
    void ReleaseDynamicBuffers();
    void RestoreDynamicBuffers();

    uint32_t RangesInUse() const { return m_rangesInUse; }
    uint32_t RangesHighWater() const { return m_rangesHighWater; }
    uint32_t VertexBufferSlots() const { return m_vbCount; }
    uint32_t IndexBufferSlots() const { return m_ibCount; }
    DeviceBuffer* VertexBufferAt(uint32_t slot) const { return slot < m_vbCount ? m_vbs[slot] : nullptr; }
    DeviceBuffer* IndexBufferAt(uint32_t slot) const { return slot < m_ibCount ? m_ibs[slot] : nullptr; }

private:
    uint16_t AllocRange(bool index, uint32_t stride, uint32_t count, bool dynamic);
    void FreeRange(uint16_t range, bool index);
    uint16_t TakeFromBuffer(DeviceBuffer& buffer, uint32_t count, bool* poolFull);
    void FreeEmptyBuffer(DeviceBuffer* buffer);
    uint16_t TakeRecord();
    void ReturnRecord(uint16_t range);
    DeviceBuffer* CreateBuffer(bool index, uint32_t stride, uint32_t capacity, bool dynamic);
    bool CreateDeviceBuffer(DeviceBuffer& buffer);
    void DestroyBuffer(DeviceBuffer* buffer);
    gfx::VertexDeclaration* BuildDeclaration(uint32_t word, uint8_t* stride);

    gfx::Device* m_device;
    DeviceBuffer* m_vbs[kMaxBuffersPerList] = {};
    DeviceBuffer* m_ibs[kMaxBuffersPerList] = {};
    uint32_t m_vbCount = 0; // slots in use, empty ones included
    uint32_t m_ibCount = 0;

    BufferRange m_ranges[kMaxBufferRanges];
    uint8_t m_rangeUsed[kMaxBufferRanges] = {};
    uint16_t m_freeRecord = kNoRange;
    uint32_t m_rangesInUse = 0;
    uint32_t m_rangesHighWater = 0;

    // Binding cache.
    gfx::IndexBuffer* m_boundIb = nullptr;
    gfx::VertexBuffer* m_boundVb[kMaxVertexStreams] = {};
    uint32_t m_boundOffset[kMaxVertexStreams] = {};
    uint32_t m_indexBase = 0;
    uint32_t m_vertexBase = 0;
    uint32_t m_boundWord = 0;
    bool m_wordBound = false;

    VertexDeclarationEntry m_single[kVertexFormatCount];
    VertexDeclarationEntry m_multi[kMaxMultiStreamDeclarations]; // sorted by word
    uint32_t m_multiCount = 0;
};

// The manager of the current device; null without a device. Made by the
// device client "buffers" (order 40) when the device is created, destroyed
// at shutdown.
BuffersManager* GetBuffersManager();
// Registers that device client; the render device calls it at start.
void RegisterBuffersClient();

} // namespace kyv::rend
