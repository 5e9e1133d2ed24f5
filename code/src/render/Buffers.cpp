// The buffers manager: range pool, static first-fit buffers, dynamic ring
// buffers, vertex declarations, the binding cache and the device client.
#include "render/Buffers.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>

#include "core/Log.h"
#include "render/Geometry.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"

namespace kyv::rend {

using namespace kyv::gfx;

namespace {

// Set by OnCreate and null before it, after a failed one and after shutdown, so users of
// GetBuffersManager must be ready for null.
BuffersManager* g_manager = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// Locking

void* DeviceBuffer::Lock(uint16_t range, int32_t count, uint32_t first) {
    // A negative count asks for the rest of a static range or for the whole of a dynamic buffer;
    // first matters for static ranges alone. Each refusal logs an error and returns null, leaving
    // the lock state unchanged.
    BuffersManager* m = GetBuffersManager();
    const BufferRange* r = m ? m->Range(range) : nullptr;
    if (!r || r->buffer != this) {
        KYV_LOG_ERROR("Buffers: lock of range %u that is not in this buffer", unsigned(range));
        return nullptr;
    }
    if (!HasDeviceBuffer()) {
        KYV_LOG_ERROR("Buffers: lock of range %u whose device buffer is missing", unsigned(range));
        return nullptr;
    }
    // One flag covers the whole buffer, so two ranges that share a static buffer cannot be locked
    // at the same time.
    if (m_locked) {
        KYV_LOG_ERROR("Buffers: range %u locked while its buffer is locked", unsigned(range));
        return nullptr;
    }
    // Range hands out const records, but a dynamic lock has to move its range.
    BufferRange& rr = const_cast<BufferRange&>(*r);
    uint32_t start = 0;
    uint32_t n = 0;
    uint32_t flags = kLockNoSysLock;
    if (!m_dynamic) {
        // Tested before the subtraction below, which would otherwise wrap. A first equal to the
        // size passes here and is refused as an empty lock.
        if (first > rr.size) {
            KYV_LOG_ERROR("Buffers: lock from %u past range %u of %u", first, unsigned(range), rr.size);
            return nullptr;
        }
        n = count < 0 ? rr.size - first : uint32_t(count);
        // In a range of 100 with first = 40, a count of -1 gives 60 elements, and a count of 61 is
        // refused.
        if (n == 0 || n > rr.size - first) {
            KYV_LOG_ERROR("Buffers: lock of %d from %u in range %u of %u", count, first, unsigned(range), rr.size);
            return nullptr;
        }
        start = rr.start + first;
    } else {
        n = count < 0 ? m_capacity : uint32_t(count);
        if (n == 0 || n > m_capacity) {
            KYV_LOG_ERROR("Buffers: dynamic lock of %d in a buffer of %u", count, m_capacity);
            return nullptr;
        }
        // The ring: behind the previous lock, or back to the start with a
        // discard when the rest is too short.
        const uint64_t next = uint64_t(rr.start) + rr.size;
        // With a capacity of 1000 and a last lock of 300 at 600, next is 900: 100 more elements
        // fit there, while 200 would end at 1100 and restart at 0. The no-overwrite flag promises
        // the device that data from earlier locks stays untouched; discard gives up the old
        // contents.
        if (next + n > m_capacity) {
            rr.start = 0;
            flags |= kLockDiscard;
        } else {
            rr.start = uint32_t(next);
            flags |= kLockNoOverwrite;
        }
        // The record now describes the newest lock. The following lock starts behind it, and
        // BindStreams takes the start from it, so a draw has to be bound before the range is
        // locked again.
        rr.size = n;
        start = rr.start;
    }
    void* data = nullptr;
    // Start and size are in elements and the device wants bytes. The products fit 32 bits because
    // CreateBuffer refuses buffers whose byte size does not.
    const Result result = m_vb ? m_vb->Lock(start * m_stride, n * m_stride, &data, flags)
                               : m_ib->Lock(start * m_stride, n * m_stride, &data, flags);
    if (Failed(result) || !data) {
        KYV_LOG_ERROR("Buffers: lock of range %u failed: %s", unsigned(range), DeviceErrorText(result));
        return nullptr;
    }
    m_locked = true;
    m_lastLockFlags = flags;
    return data;
}

// Does nothing on a buffer that is not locked, so DestroyBuffer and ReleaseDynamicBuffers can call
// it without asking.
void DeviceBuffer::Unlock() {
    if (!m_locked)
        return;
    if (m_vb)
        m_vb->Unlock();
    else if (m_ib)
        m_ib->Unlock();
    m_locked = false;
}

// ---------------------------------------------------------------------------
// Manager

BuffersManager::BuffersManager(Device* device) : m_device(device) {
    // Every record starts on the free list, lowest handle first.
    for (uint32_t i = 0; i < kMaxBufferRanges; ++i)
        m_ranges[i].next = i + 1 < kMaxBufferRanges ? uint16_t(i + 1) : kNoRange;
    m_freeRecord = 0;
}

BuffersManager::~BuffersManager() {
    // DestroyBuffer leaves the list entries alone; setting the counts to 0 afterwards is what
    // drops the dead pointers.
    for (uint32_t i = m_vbCount; i-- > 0;)
        DestroyBuffer(m_vbs[i]);
    for (uint32_t i = m_ibCount; i-- > 0;)
        DestroyBuffer(m_ibs[i]);
    m_vbCount = m_ibCount = 0;
    ResetBindings();
    // Takes the current declaration off the device before the declarations themselves are
    // released.
    if (m_device)
        m_device->SetVertexDeclaration(nullptr);
    for (VertexDeclarationEntry& e : m_single)
        SafeRelease(e.decl);
    for (uint32_t i = 0; i < m_multiCount; ++i)
        SafeRelease(m_multi[i].decl);
    m_multiCount = 0;
}

bool BuffersManager::Init() {
    // Code 0 stands for no format, so entry 0 stays without a declaration. When one fails, those
    // already built are released by the destructor, which OnCreate runs on a false result.
    for (uint32_t code = 1; code < kVertexFormatCount; ++code) {
        m_single[code].word = code;
        m_single[code].decl = BuildDeclaration(code, &m_single[code].stride);
        if (!m_single[code].decl) {
            KYV_LOG_ERROR("Buffers: can't create the declaration of vertex format %s: %s",
                          VertexFormatOf(code).name, LastErrorText());
            return false;
        }
    }
    return true;
}

// Pops the head of the free list, which is chained through the records' own next fields. The link
// must be read before the record is reset.
uint16_t BuffersManager::TakeRecord() {
    if (m_freeRecord == kNoRange)
        return kNoRange;
    const uint16_t h = m_freeRecord;
    m_freeRecord = m_ranges[h].next;
    // CreateBuffer sets neither prev nor next on a buffer's first record, so the defaults must be
    // kNoRange to end its chain.
    m_ranges[h] = BufferRange{};
    m_rangeUsed[h] = 1;
    ++m_rangesInUse;
    m_rangesHighWater = std::max(m_rangesHighWater, m_rangesInUse);
    return h;
}

// Wipes the record and puts it at the head of the free list, so it is the next one handed out.
// Callers must save any field they still need, next above all, before the call.
void BuffersManager::ReturnRecord(uint16_t h) {
    assert(h < kMaxBufferRanges && m_rangeUsed[h]); // only a bug gets here
    m_rangeUsed[h] = 0;
    m_ranges[h] = BufferRange{};
    m_ranges[h].next = m_freeRecord;
    m_freeRecord = h;
    --m_rangesInUse;
}

// Gives null for a handle beyond the table or one not in use. A freed handle may be handed out
// again for another range, so holders must drop it once they free it.
const BufferRange* BuffersManager::Range(uint16_t h) const {
    return h < kMaxBufferRanges && m_rangeUsed[h] ? &m_ranges[h] : nullptr;
}

DeviceBuffer* BuffersManager::RangeBuffer(uint16_t h) const {
    const BufferRange* r = Range(h);
    return r ? r->buffer : nullptr;
}

bool BuffersManager::CreateDeviceBuffer(DeviceBuffer& b) {
    // Dynamic buffers live in the default pool, whose resources must be released before a device
    // reset. Managed ones survive it, which is why ReleaseDynamicBuffers and RestoreDynamicBuffers
    // pass over static buffers.
    const uint32_t usage = b.m_dynamic ? (kUsageDynamic | kUsageWriteOnly) : kUsageWriteOnly;
    const Pool pool = b.m_dynamic ? Pool::Default : Pool::Managed;
    const uint32_t bytes = b.m_capacity * b.m_stride;
    Result r;
    if (b.m_index) {
        r = KeepResult(m_device->CreateIndexBuffer(bytes, usage, Format::Index16, pool, &b.m_ib));
        if (Failed(r)) {
            KYV_LOG_FATAL("Can't create index buffer :%s", DeviceErrorText(r));
            return false;
        }
        return true;
    }
    r = KeepResult(m_device->CreateVertexBuffer(bytes, usage, pool, &b.m_vb));
    // When memory runs out, managed resources are evicted from video memory to make room, and the
    // creation is tried once more.
    if (r == kErrOutOfVideoMemory || r == kErrOutOfMemory) {
        m_device->EvictManagedResources();
        r = KeepResult(m_device->CreateVertexBuffer(bytes, usage, pool, &b.m_vb));
    }
    if (Failed(r)) {
        // Keeps HasDeviceBuffer false after a failure, which Lock and RestoreDynamicBuffers rely
        // on.
        b.m_vb = nullptr;
        KYV_LOG_FATAL("Can't create vertex buffer :%s", DeviceErrorText(r));
        return false;
    }
    return true;
}

DeviceBuffer* BuffersManager::CreateBuffer(bool index, uint32_t stride, uint32_t capacity, bool dynamic) {
    DeviceBuffer** list = index ? m_ibs : m_vbs;
    uint32_t& count = index ? m_ibCount : m_vbCount;
    // Static buffers take the lowest empty slot, dynamic ones the first.
    uint32_t slot = count;
    if (dynamic) {
        for (uint32_t i = 0; i < count; ++i)
            if (!list[i]) {
                slot = i;
                break;
            }
    } else {
        for (uint32_t i = count; i-- > 0;)
            if (!list[i])
                slot = i;
    }
    // The slot equals count when the list has no hole, so this refuses just when every slot is
    // taken.
    if (slot >= kMaxBuffersPerList) {
        KYV_LOG_ERROR("Buffers: all %u %s buffer slots are taken", kMaxBuffersPerList, index ? "index" : "vertex");
        return nullptr;
    }
    // Multiplied in 64 bits. The limit keeps all later byte offsets into the buffer within 32
    // bits.
    if (uint64_t(capacity) * stride > UINT32_MAX) {
        KYV_LOG_ERROR("Buffers: a buffer of %u elements of %u bytes is too large", capacity, stride);
        return nullptr;
    }
    // Taken ahead of the buffer object, so every failure from here on must hand the record back.
    const uint16_t first = TakeRecord();
    if (first == kNoRange) {
        KYV_LOG_ERROR("Buffers: all %u range records are in use", kMaxBufferRanges);
        return nullptr;
    }
    auto* b = new (std::nothrow) DeviceBuffer;
    if (!b) {
        ReturnRecord(first);
        KYV_LOG_ERROR("Buffers: out of memory for a buffer of %u elements", capacity);
        return nullptr;
    }
    b->m_capacity = capacity;
    // The stride is kept in 8 bits, so a vertex format may take at most 255 bytes.
    b->m_stride = uint8_t(stride);
    b->m_dynamic = dynamic;
    b->m_index = index;
    b->m_slot = uint8_t(slot);
    // This record stays the head of the chain for the buffer's whole life: a split puts the rest
    // behind the record it cuts, and a merge keeps the earlier of two records. That is why
    // m_firstRange never needs an update.
    b->m_firstRange = first;
    // No range comes from a buffer the device could not make.
    if (!CreateDeviceBuffer(*b)) {
        ReturnRecord(first);
        delete b;
        return nullptr;
    }
    BufferRange& r = m_ranges[first];
    r.buffer = b;
    r.start = 0;
    r.size = capacity;
    // A new buffer is one free range over its full capacity. TakeFromBuffer cuts static ranges
    // from it; AllocRange claims it whole for a dynamic buffer.
    r.free = 1;
    r.slot = uint8_t(slot);
    list[slot] = b;
    // The count is one past the highest slot in use, not the number of buffers, so entries below
    // it may be null.
    if (slot == count)
        ++count;
    return b;
}

// Returns all range records and deletes the buffer, but leaves its list slot to the caller.
void BuffersManager::DestroyBuffer(DeviceBuffer* b) {
    if (!b)
        return;
    b->Unlock();
    for (uint16_t h = b->m_firstRange; h != kNoRange;) {
        // Read first, because ReturnRecord overwrites next with the free list link.
        const uint16_t next = m_ranges[h].next;
        ReturnRecord(h);
        h = next;
    }
    // Forget the buffer in the binding cache before its release. A later buffer could get the same
    // address, and BindStreams would then take it for already bound.
    if (m_boundIb && m_boundIb == b->m_ib)
        m_boundIb = nullptr;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s)
        if (m_boundVb[s] && m_boundVb[s] == b->m_vb)
            m_boundVb[s] = nullptr;
    SafeRelease(b->m_vb);
    SafeRelease(b->m_ib);
    delete b;
}

uint16_t BuffersManager::AllocVertexRange(uint32_t formatCode, uint32_t count, bool dynamic) {
    if (formatCode == 0 || formatCode >= kVertexFormatCount) {
        KYV_LOG_ERROR("Buffers: no vertex format %u", formatCode);
        return kNoRange;
    }
    return AllocRange(false, VertexFormatStride(formatCode), count, dynamic);
}

// Two bytes per index, matching the 16-bit format that CreateDeviceBuffer asks for.
uint16_t BuffersManager::AllocIndexRange(uint32_t count, bool dynamic) { return AllocRange(true, 2, count, dynamic); }

uint16_t BuffersManager::AllocRange(bool index, uint32_t stride, uint32_t count, bool dynamic) {
    if (count == 0) {
        KYV_LOG_ERROR("Buffers: a range of 0 %s", index ? "indices" : "vertices");
        return kNoRange;
    }
    if (dynamic) {
        DeviceBuffer* b = CreateBuffer(index, stride, count, true);
        if (!b)
            return kNoRange;
        // A dynamic buffer belongs to a single range. With start and size both 0, the first lock
        // computes next = 0 and begins at the front of the ring.
        BufferRange& r = m_ranges[b->m_firstRange];
        r.free = 0;
        r.size = 0; // each lock places its data
        return b->m_firstRange;
    }

    DeviceBuffer** list = index ? m_ibs : m_vbs;
    const uint32_t listCount = index ? m_ibCount : m_vbCount;
    for (uint32_t i = listCount; i-- > 0;) {
        DeviceBuffer* b = list[i];
        // Static buffers are shared by stride, not by format, so two vertex formats of equal size
        // can lie in one buffer.
        if (!b || b->m_dynamic || b->m_stride != stride || !b->HasDeviceBuffer())
            continue;
        // Tells two failures apart: without room in this buffer the search goes on, while a lack
        // of range records ends it before another buffer is made.
        bool poolFull = false;
        const uint16_t h = TakeFromBuffer(*b, count, &poolFull);
        if (h != kNoRange || poolFull)
            return h;
    }
    // A request above the standard capacity gets a buffer of exactly its size, which is then taken
    // whole without a split.
    const uint32_t capacity = std::max(index ? kStaticIndexCapacity : kStaticVertexCapacity, count);
    DeviceBuffer* fresh = CreateBuffer(index, stride, capacity, false);
    if (!fresh)
        return kNoRange;
    bool poolFull = false;
    const uint16_t h = TakeFromBuffer(*fresh, count, &poolFull);
    if (h == kNoRange) // the split found no record: give the empty buffer back
        FreeEmptyBuffer(fresh);
    return h;
}

// First fit: takes the first free range that is large enough and cuts off what it does not need.
// The caller's range keeps the existing record and the rest gets a new one.
uint16_t BuffersManager::TakeFromBuffer(DeviceBuffer& b, uint32_t count, bool* poolFull) {
    for (uint16_t h = b.m_firstRange; h != kNoRange; h = m_ranges[h].next) {
        BufferRange& r = m_ranges[h];
        if (!r.free || r.size < count)
            continue;
        if (r.size > count) {
            // Taking 300 from a free range of 1000 at 200 leaves the caller 300 at 200 and a free
            // range of 700 at 500. The new record is taken before anything changes, so a failure
            // leaves the chain as it was.
            const uint16_t rest = TakeRecord();
            if (rest == kNoRange) {
                KYV_LOG_ERROR("Buffers: all %u range records are in use", kMaxBufferRanges);
                *poolFull = true;
                return kNoRange;
            }
            BufferRange& n = m_ranges[rest];
            n.buffer = &b;
            n.start = r.start + count;
            n.size = r.size - count;
            n.free = 1;
            n.slot = r.slot;
            n.prev = h;
            // The rest must take over r's old successor, and that successor must point back to it,
            // before r.next is overwritten.
            n.next = r.next;
            if (r.next != kNoRange)
                m_ranges[r.next].prev = rest;
            r.next = rest;
            r.size = count;
        }
        r.free = 0;
        return h;
    }
    return kNoRange;
}

void BuffersManager::FreeEmptyBuffer(DeviceBuffer* b) {
    DeviceBuffer** list = b->m_index ? m_ibs : m_vbs;
    uint32_t& count = b->m_index ? m_ibCount : m_vbCount;
    // Copied out because DestroyBuffer deletes b.
    const uint32_t slot = b->m_slot;
    DestroyBuffer(b);
    list[slot] = nullptr;
    // Drops empty slots from the end, so the count again stops behind the last buffer. Freeing C
    // from A, empty, C takes it from 3 to 1.
    while (count > 0 && !list[count - 1])
        --count;
}

void BuffersManager::FreeVertexRange(uint16_t range) { FreeRange(range, false); }
void BuffersManager::FreeIndexRange(uint16_t range) { FreeRange(range, true); }

void BuffersManager::FreeRange(uint16_t h, bool index) {
    BufferRange* r = const_cast<BufferRange*>(Range(h));
    // Refuses handles that are not in use, ranges already free and a handle of the other kind, so
    // a repeated free is logged and changes nothing while the record stays free.
    if (!r || r->free || !r->buffer || r->buffer->m_index != index) {
        KYV_LOG_ERROR("Buffers: free of %s range %u that is not in use", index ? "index" : "vertex", unsigned(h));
        return;
    }
    // Saved now, since the merge below may return r's record and wipe it.
    DeviceBuffer* b = r->buffer;
    r->free = 1;
    // Merging on both sides keeps two free ranges from ever being neighbours. Freeing 50 elements
    // at 100 between free ranges of 100 at 0 and 50 at 150 first gives 100 at 100, then 200 at 0.
    if (r->next != kNoRange && m_ranges[r->next].free) {
        const uint16_t n = r->next;
        r->size += m_ranges[n].size;
        r->next = m_ranges[n].next;
        if (r->next != kNoRange)
            m_ranges[r->next].prev = h;
        ReturnRecord(n);
    }
    if (r->prev != kNoRange && m_ranges[r->prev].free) {
        const uint16_t p = r->prev;
        m_ranges[p].size += r->size;
        m_ranges[p].next = r->next;
        if (r->next != kNoRange)
            m_ranges[r->next].prev = p;
        // The earlier record survives the merge, so r and h must not be used after this.
        ReturnRecord(h);
    }
    // A buffer left as one free range goes back to the device.
    const BufferRange& first = m_ranges[b->m_firstRange];
    // A dynamic buffer has a single range, so freeing that range releases the buffer at once.
    if (first.free && first.next == kNoRange)
        FreeEmptyBuffer(b);
}

// ---------------------------------------------------------------------------
// Declarations

VertexDeclaration* BuffersManager::BuildDeclaration(uint32_t word, uint8_t* stride) {
    // Room for the most elements each stream can have, plus the end marker.
    VertexElement elements[kMaxVertexStreams * kMaxFormatElements + 1];
    uint32_t n = 0;
    // These run on across the streams: when two streams each bring one texture coordinate, they
    // get usage indices 0 and 1 instead of clashing.
    uint8_t texIndex = 0, colorIndex = 0;
    uint32_t lastStride = 0;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s) {
        const uint32_t code = StreamFormatCode(word, s);
        if (code == 0)
            continue;
        const VertexFormatInfo& f = VertexFormatOf(code);
        uint32_t offset = 0, previous = 0;
        for (uint32_t e = 0; e < f.elementCount; ++e) {
            const VertexFormatElement& fe = f.elements[e];
            // An overlapping element reads the same bytes as the one before it. After an element
            // at 12, it starts at 12 again, and the next offset counts from there plus its own
            // size.
            const uint32_t at = fe.overlaps ? previous : offset;
            uint8_t usageIndex = 0;
            if (fe.usage == DECLUSAGE_TexCoord)
                usageIndex = texIndex++;
            else if (fe.usage == DECLUSAGE_Color)
                usageIndex = colorIndex++;
            elements[n++] = VertexElement{uint16_t(s), uint16_t(at), fe.type, kDeclMethodDefault, fe.usage, usageIndex};
            previous = at;
            offset = at + DeclTypeSize(fe.type);
        }
        // The end of the last element is taken as the stride. With several streams the entry holds
        // that of the last one used, so BindStreams takes strides from the buffers instead.
        lastStride = offset;
    }
    if (n == 0)
        return nullptr;
    elements[n] = kDeclEnd;
    VertexDeclaration* decl = nullptr;
    if (Failed(KeepResult(m_device->CreateVertexDeclaration(elements, &decl))))
        return nullptr;
    *stride = uint8_t(lastStride);
    return decl;
}

// Single-stream formats were built by Init and are looked up by code. Multi-stream words are built
// on first use and kept sorted by word. A pointer to a multi-stream entry holds until another word
// is added, as the sort may move entries.
const VertexDeclarationEntry* BuffersManager::GetVertexDeclaration(uint32_t word) {
    if (!IsMultiStreamFormat(word)) {
        if (word == 0 || word >= kVertexFormatCount || !m_single[word].decl)
            return nullptr;
        return &m_single[word];
    }
    VertexDeclarationEntry* end = m_multi + m_multiCount;
    VertexDeclarationEntry* it =
        std::lower_bound(m_multi, end, word, [](const VertexDeclarationEntry& e, uint32_t w) { return e.word < w; });
    if (it != end && it->word == word)
        return it;
    // Entries stay until the manager is destroyed, so this limits the distinct multi-stream words
    // of a whole run.
    if (m_multiCount >= kMaxMultiStreamDeclarations) {
        KYV_LOG_ERROR("Not enouth space in extended vertex format buffer");
        return nullptr;
    }
    VertexDeclarationEntry entry;
    entry.word = word;
    entry.decl = BuildDeclaration(word, &entry.stride);
    if (!entry.decl) {
        KYV_LOG_ERROR("Buffers: can't create the declaration of vertex format word 0x%08X", word);
        return nullptr;
    }
    m_multi[m_multiCount++] = entry;
    // Restores the order that lower_bound depends on. The sort may have moved the new entry, so it
    // is looked up again; this time it is found and the call goes no deeper.
    std::sort(m_multi, m_multi + m_multiCount,
              [](const VertexDeclarationEntry& a, const VertexDeclarationEntry& b) { return a.word < b.word; });
    return GetVertexDeclaration(word);
}

// ---------------------------------------------------------------------------
// Binding

void BuffersManager::ResetBindings() {
    // Forgets what is bound without calling the device, so the next BindStreams sets everything
    // anew. The flag m_wordBound marks the word as unknown.
    m_boundIb = nullptr;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s) {
        m_boundVb[s] = nullptr;
        m_boundOffset[s] = 0;
    }
    m_indexBase = m_vertexBase = 0;
    m_boundWord = 0;
    m_wordBound = false;
}

bool BuffersManager::BindStreams(uint16_t indexRange, uint32_t word, const uint16_t* streams, uint32_t streamCount,
                                 const uint8_t (&streamOfPart)[kMaxVertexStreams]) {
    // Finds the range that feeds device stream s: streamOfPart gives the index into the caller's
    // handles. Null means no such part, a handle not in use, an index range or a vertex buffer
    // without its device object.
    auto streamRange = [&](uint32_t s) -> const BufferRange* {
        const uint8_t part = streamOfPart[s];
        if (!streams || part >= streamCount)
            return nullptr;
        const BufferRange* r = Range(streams[part]);
        return r && r->buffer && r->buffer->m_vb && !r->buffer->m_index ? r : nullptr;
    };
    const VertexDeclarationEntry* decl = GetVertexDeclaration(word);
    if (!decl)
        return false;
    const BufferRange* ir = nullptr;
    // Without an index range, the index buffer and m_indexBase stay as the last call left them.
    if (indexRange != kNoRange) {
        ir = Range(indexRange);
        if (!ir || !ir->buffer || !ir->buffer->m_ib)
            return false;
    }
    // Check every stream before anything is bound.
    const bool multi = IsMultiStreamFormat(word);
    const uint32_t first = FirstVertexStream(word), last = LastVertexStream(word);
    for (uint32_t s = first; s <= last && s < kMaxVertexStreams; ++s)
        if (StreamFormatCode(word, s) != 0 && !streamRange(s))
            return false;

    if (ir) {
        // Set even when the buffer is already bound, because ranges of one buffer differ in where
        // they start.
        m_indexBase = ir->start;
        if (m_boundIb != ir->buffer->m_ib) {
            m_device->SetIndices(ir->buffer->m_ib);
            CountRenderSwitch(RenderSwitch::IndexBuffer);
            m_boundIb = ir->buffer->m_ib;
        }
    }
    if (multi) {
        // Each stream may start at a different element, which a single base vertex cannot express,
        // so the start goes into the stream's byte offset. A stride of 16 and a start of 100 give
        // an offset of 1600.
        m_vertexBase = 0;
        for (uint32_t s = first; s <= last && s < kMaxVertexStreams; ++s) {
            const uint32_t code = StreamFormatCode(word, s);
            if (code == 0)
                continue;
            const BufferRange* r = streamRange(s);
            const uint32_t offset = VertexFormatStride(code) * r->start;
            if (m_boundVb[s] != r->buffer->m_vb || m_boundOffset[s] != offset) {
                m_device->SetStreamSource(s, r->buffer->m_vb, offset, r->buffer->m_stride);
                CountRenderSwitch(RenderSwitch::VertexBuffer);
                m_boundVb[s] = r->buffer->m_vb;
                m_boundOffset[s] = offset;
            }
        }
    } else {
        const BufferRange* r = streamRange(0);
        // With one stream the start becomes the base vertex and the offset stays 0, so going to
        // another range of the same buffer needs no device call.
        m_vertexBase = r->start;
        if (m_boundVb[0] != r->buffer->m_vb || m_boundOffset[0] != 0) {
            m_device->SetStreamSource(0, r->buffer->m_vb, 0, r->buffer->m_stride);
            CountRenderSwitch(RenderSwitch::VertexBuffer);
            m_boundVb[0] = r->buffer->m_vb;
            m_boundOffset[0] = 0;
        }
    }
    if (!m_wordBound || m_boundWord != word) {
        m_device->SetVertexDeclaration(decl->decl);
        CountRenderSwitch(RenderSwitch::VertexDecl);
        m_boundWord = word;
        m_wordBound = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Device reset

void BuffersManager::ReleaseDynamicBuffers() {
    // Lets go of the device objects alone. The DeviceBuffer objects and their range records stay,
    // so handles keep their meaning across a reset.
    for (DeviceBuffer** list : {m_vbs, m_ibs}) {
        const uint32_t count = list == m_vbs ? m_vbCount : m_ibCount;
        for (uint32_t i = 0; i < count; ++i) {
            DeviceBuffer* b = list[i];
            if (!b || !b->m_dynamic)
                continue;
            b->Unlock();
            SafeRelease(b->m_vb);
            SafeRelease(b->m_ib);
        }
    }
    // The cache may still name buffers that have just been released.
    ResetBindings();
}

// Makes the missing device buffers again with their old capacity and stride. Their contents are
// gone, so the data has to be written by a new lock before it is drawn.
void BuffersManager::RestoreDynamicBuffers() {
    for (DeviceBuffer** list : {m_vbs, m_ibs}) {
        const uint32_t count = list == m_vbs ? m_vbCount : m_ibCount;
        for (uint32_t i = 0; i < count; ++i) {
            DeviceBuffer* b = list[i];
            if (!b || !b->m_dynamic || b->HasDeviceBuffer())
                continue;
            // A buffer that cannot be made again stays without one: its
            // geometry draws nothing until it is freed.
            CreateDeviceBuffer(*b);
        }
    }
    ResetBindings();
}

// ---------------------------------------------------------------------------
// Device client

BuffersManager* GetBuffersManager() { return g_manager; }

namespace {

void DestroyManager() {
    delete g_manager;
    g_manager = nullptr;
}

bool OnCreate() {
    // A device made again (a failed start retried) starts a fresh manager.
    ForgetGeometryRanges();
    // The geometries have dropped their handles by now, so none of them can use an old handle with
    // the new manager.
    DestroyManager();
    g_manager = new (std::nothrow) BuffersManager(Globals().device);
    if (!g_manager || !g_manager->Init()) {
        // Removes a half-built manager, so that once OnCreate returns, a manager that exists has
        // all its single-stream declarations.
        DestroyManager();
        return false;
    }
    return true;
}

void OnRelease() {
    if (g_manager)
        g_manager->ReleaseDynamicBuffers();
}

void OnRestore(bool) {
    if (g_manager)
        g_manager->RestoreDynamicBuffers();
}

void OnShutdown() {
    // Report what the game left behind before the buffers under it go.
    ReportUnreleasedGeometries();
    // Must come before the manager is destroyed, as the handles held by geometries mean nothing
    // without it.
    ForgetGeometryRanges();
    DestroyManager();
}

} // namespace

// Hooks the manager to the device's life: made on create, dynamic buffers dropped on release and
// remade on restore, everything destroyed on shutdown.
void RegisterBuffersClient() {
    DeviceClient client;
    client.name = "buffers";
    client.order = kClientBuffers;
    client.onCreate = OnCreate;
    client.onRelease = OnRelease;
    client.onRestore = OnRestore;
    client.onShutdown = OnShutdown;
    RegisterDeviceClient(client);
}

} // namespace kyv::rend
