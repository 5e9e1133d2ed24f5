// Geometries, the geometry list and the shared writer.
#include "render/Geometry.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "platform/gfx/GfxTypes.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"

namespace kyv::rend {

using namespace kyv::gfx;

namespace {

// Creates, fills, draws and destroys geometries whose vertices and indices live in ranges handed
// out by the buffers manager. A geometry holds one range per vertex stream and at most one index
// range, and flags mark those borrowed from another geometry so that they aren't freed twice.
// Filling goes through Lock, which maps the buffers and aims the single shared writer at them,
// then the write calls, then Unlock, which turns the written counts into the drawable counts. Draw
// then binds the ranges and issues the call. The list, the writer and the lock state are plain
// globals without synchronisation, and one geometry can be locked at a time.
Geometry* g_geometries[kMaxGeometries];
uint32_t g_geometryCount = 0;
GeometryWriter g_writer;
bool g_geometryLocked = false;
Geometry* g_lockedGeometry = nullptr;
constexpr uint8_t kStreamGrowth = 5;

// Float to integer conversions that never leave the target's range: out of
// range values and NaN clamp (NaN to 0) instead of being undefined.
int64_t Clamp64(double v, double lo, double hi) {
    // The negated comparison is also true for NaN, which a plain v < lo would let through to the
    // cast.
    if (!(v >= lo))
        return v != v ? 0 : int64_t(lo);
    if (v > hi)
        return int64_t(hi);
    return int64_t(v);
}
// Rounded to nearest (ties to even) and saturated to 0..255.
uint32_t UnitByte(float v) { return uint32_t(Clamp64(std::nearbyint(double(v) * 255.0), 0, 255)); }
int64_t Trunc(float v, double lo, double hi) { return Clamp64(std::trunc(double(v)), lo, hi); }

// Texture coordinates and colours take their slots in order of appearance, through the two
// counters the caller keeps for one format. A fourth texture coordinate, a fifth colour or an
// unlisted usage answers kWriterSlots, which means no slot.
uint32_t WriterSlotOf(uint8_t usage, uint32_t& texIndex, uint32_t& colorIndex) {
    switch (usage) {
    case DECLUSAGE_Position: return kSlotPosition;
    case DECLUSAGE_BlendWeight: return kSlotBlendWeight;
    case DECLUSAGE_BlendIndices: return kSlotBlendIndices;
    case DECLUSAGE_Normal: return kSlotNormal;
    case DECLUSAGE_Tangent: return kSlotTangent;
    case DECLUSAGE_Binormal: return kSlotBinormal;
    case DECLUSAGE_TexCoord: return texIndex < 3 ? kSlotTexCoord0 + texIndex++ : kWriterSlots;
    case DECLUSAGE_Color: return colorIndex < 4 ? kSlotColor0 + colorIndex++ : kWriterSlots;
    default: return kWriterSlots;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Writer

void GeometryWriter::Begin(uint32_t formatCode) {
    // Clearing first keeps elements of the previous format from staying writable when the new one
    // lacks them.
    for (Slot& s : m_slots)
        s = Slot{};
    const VertexFormatInfo& f = VertexFormatOf(formatCode);
    m_stride = f.stride;
    uint32_t offset = 0, previous = 0, tex = 0, color = 0;
    for (uint32_t e = 0; e < f.elementCount; ++e) {
        const VertexFormatElement& fe = f.elements[e];
        // An overlapping element shares the start of the one before it. With a Float3 at 0 and a
        // Color at 12, an overlapping UByte4 also lands at 12 and the next element at 16.
        const uint32_t at = fe.overlaps ? previous : offset;
        const uint32_t slot = WriterSlotOf(fe.usage, tex, color);
        // Elements without a slot still advance the offset below, so the ones after them stay in
        // the right place.
        if (slot < kWriterSlots && m_vertexData) {
            m_slots[slot].pos = m_vertexData + at;
            m_slots[slot].type = fe.type;
            m_slots[slot].size = uint8_t(DeclTypeSize(fe.type));
        }
        previous = at;
        offset = at + DeclTypeSize(fe.type);
    }
}

// Aims the writer at caller-owned memory of capacity vertices, without any buffer lock. The fields
// are set before Begin because Begin derives the slot positions from m_vertexData. A null pointer
// gives a capacity of 0, and index writes are refused because there is no index position.
void GeometryWriter::BeginOver(void* vertices, uint32_t capacity, uint32_t formatCode) {
    m_vertexData = static_cast<uint8_t*>(vertices);
    m_verticesLocked = vertices ? capacity : 0;
    m_verticesWritten = 0;
    m_indexPos = nullptr;
    m_indicesLocked = m_indicesWritten = 0;
    m_vertexBase = m_indexBase = 0;
    Begin(formatCode);
}

// Each slot has its own cursor, which moves on one vertex per write. The elements of a vertex can
// therefore be written in any order, or one element for all vertices before the next.
bool GeometryWriter::WriteElement(uint32_t slot, float x, float y, float z, float w) {
    if (slot >= kWriterSlots || m_slots[slot].type >= DECLTYPE_Unused || !m_slots[slot].pos)
        return false;
    Slot& s = m_slots[slot];
    // The check covers the whole element, so a write past the locked vertices fails before any
    // byte or cursor changes.
    const uint8_t* end = m_vertexData + size_t(m_verticesLocked) * m_stride;
    if (s.pos + s.size > end)
        return false;
    const float v[4] = {x, y, z, w};
    uint8_t bytes[16];
    switch (s.type) {
    case DECLTYPE_Float1:
    case DECLTYPE_Float2:
    case DECLTYPE_Float3:
    case DECLTYPE_Float4: std::memcpy(bytes, v, s.size); break;
    // x, y, z and w are red, green, blue and alpha, with alpha in the top byte: (1, 0.5, 0, 1)
    // gives 0xFFFF8000.
    case DECLTYPE_Color: {
        const uint32_t argb = UnitByte(w) << 24 | UnitByte(x) << 16 | UnitByte(y) << 8 | UnitByte(z);
        std::memcpy(bytes, &argb, 4);
        break;
    }
    // Keeps the low byte of the truncated value, so it wraps instead of saturating: 300 stores 44
    // and -1 stores 255.
    case DECLTYPE_UByte4:
        for (int i = 0; i < 4; ++i)
            bytes[i] = uint8_t(Trunc(v[i], -2147483648.0, 2147483647.0));
        break;
    case DECLTYPE_UByte4N:
        for (int i = 0; i < 4; ++i)
            bytes[i] = uint8_t(UnitByte(v[i]));
        break;
    // The element size gives the component count, 2 or 4. Values wrap to 16 bits: 40000 stores
    // -25536.
    case DECLTYPE_Short2:
    case DECLTYPE_Short4:
        for (uint32_t i = 0; i < s.size / 2u; ++i) {
            const int16_t t = int16_t(uint16_t(Trunc(v[i], -2147483648.0, 2147483647.0)));
            std::memcpy(bytes + 2 * i, &t, 2);
        }
        break;
    // Scaled, truncated toward zero and saturated: 0.5 gives 16383, -1 gives -32767, and -2 stops
    // at -32768.
    case DECLTYPE_Short2N:
    case DECLTYPE_Short4N:
        for (uint32_t i = 0; i < s.size / 2u; ++i) {
            const int16_t t = int16_t(Clamp64(std::trunc(double(v[i]) * 32767.0), -32768, 32767));
            std::memcpy(bytes + 2 * i, &t, 2);
        }
        break;
    case DECLTYPE_UShort2N:
    case DECLTYPE_UShort4N:
        for (uint32_t i = 0; i < s.size / 2u; ++i) {
            const uint16_t t = uint16_t(Clamp64(std::trunc(double(v[i]) * 65535.0), 0, 65535));
            std::memcpy(bytes + 2 * i, &t, 2);
        }
        break;
    // Three 10-bit fields with x lowest and w unused. (1, 2, 3) packs to 0x00300801, and 1024
    // wraps to 0.
    case DECLTYPE_UDec3: {
        uint32_t packed = 0;
        for (int i = 0; i < 3; ++i)
            packed |= (uint32_t(Trunc(v[i], -2147483648.0, 2147483647.0)) & 0x3FF) << (10 * i);
        std::memcpy(bytes, &packed, 4);
        break;
    }
    // Same field layout as UDec3, but each value is held to -512..511 before its low 10 bits are
    // taken, so -1 becomes 0x3FF.
    case DECLTYPE_Dec3N: {
        uint32_t packed = 0;
        for (int i = 0; i < 3; ++i)
            packed |= (uint32_t(int32_t(Trunc(v[i], -512, 511))) & 0x3FF) << (10 * i);
        std::memcpy(bytes, &packed, 4);
        break;
    }
    default: return false; // other types store nothing
    }
    std::memcpy(s.pos, bytes, s.size);
    // The first element written of a vertex past the counted ones counts it.
    const uint32_t vertex = uint32_t((s.pos - m_vertexData) / m_stride);
    // The count follows the furthest vertex touched, not the number of writes: positions for ten
    // vertices make it 10, and writing their normals afterwards leaves it there.
    if (vertex >= m_verticesWritten)
        m_verticesWritten = vertex + 1;
    s.pos += m_stride;
    return true;
}

// Copies whole vertices, already in the locked layout, behind the counted ones. The written count
// never exceeds the locked one, so the subtraction can't wrap, and a block that doesn't fit is
// refused whole.
bool GeometryWriter::WriteVertices(const void* data, uint32_t count) {
    if (!data || count == 0 || !m_vertexData || count > m_verticesLocked - m_verticesWritten)
        return false;
    std::memcpy(m_vertexData + size_t(m_verticesWritten) * m_stride, data, size_t(count) * m_stride);
    m_verticesWritten += count;
    // The element cursors move by the same number of vertices, so element writes go on behind the
    // block if they stood at its start.
    for (Slot& s : m_slots)
        if (s.pos)
            s.pos += size_t(count) * m_stride;
    return true;
}

// Reserves room for the caller to fill directly. The vertices count as written at once although
// their bytes aren't set here, so they have to be filled before Unlock. Null means no room, no
// vertex memory or a count of 0.
uint8_t* GeometryWriter::AppendVertices(uint32_t count) {
    if (count == 0 || !m_vertexData || count > m_verticesLocked - m_verticesWritten)
        return nullptr;
    uint8_t* at = m_vertexData + size_t(m_verticesWritten) * m_stride;
    m_verticesWritten += count;
    for (Slot& s : m_slots)
        if (s.pos)
            s.pos += size_t(count) * m_stride;
    return at;
}

// Copies one element as raw bytes, without the conversions of WriteElement; source must hold the
// full size of the element's type. element counts from the first texture coordinate slot.
bool GeometryWriter::WriteStreamVertex(uint32_t element, const void* source) {
    if (source == nullptr || element >= kWriterSlots - kSlotTexCoord0 || !m_vertexData)
        return false;
    Slot& s = m_slots[kSlotTexCoord0 + element];
    if (!s.pos || s.type >= DECLTYPE_Unused)
        return false;
    const uint8_t* end = m_vertexData + size_t(m_verticesLocked) * m_stride;
    if (s.pos + s.size > end)
        return false;
    std::memcpy(s.pos, source, s.size);
    s.pos += m_stride;
    // The cursor already points into the next vertex here, so the test holds only when the vertex
    // just written wasn't counted. With a stride of 24 and nothing counted, an element at offset
    // 12 moves to 36, past 24, and counts vertex 0; a second element at 16 moves to 40, short of
    // 48, and doesn't count it again.
    if (s.pos >= m_vertexData + size_t(m_stride) * (size_t(m_verticesWritten) + 1))
        ++m_verticesWritten;
    return true;
}

// The index is stored as given, relative to the geometry's own first vertex; Draw passes the
// vertex base to the device instead.
bool GeometryWriter::WriteIndex(uint16_t index) {
    if (!m_indexPos || m_indicesWritten >= m_indicesLocked)
        return false;
    *m_indexPos++ = index;
    ++m_indicesWritten;
    return true;
}

bool BuildQuadIndices(GeometryWriter& writer, uint32_t n, bool winding) {
    // 16384 quads use vertices 0 to 65535, the most a 16-bit index can reach. Room for all 6n
    // indices is checked up front, so a refused call writes nothing and the WriteIndex results
    // below need no test.
    if (n > 65536 / 4 || uint64_t(n) * 6 > writer.IndicesLocked() - writer.IndicesWritten())
        return false;
    for (uint32_t k = 0; k < n; ++k) {
        const uint16_t b = uint16_t(4 * k);
        // Both rows split the quad along the diagonal from b to b + 2 and differ only in facing.
        // Quad 1 gives 4 6 5, 4 7 6 without winding and 4 5 6, 4 6 7 with it.
        const uint16_t quad[2][6] = {{b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)},
                                     {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)}};
        for (uint16_t i : quad[winding ? 1 : 0])
            writer.WriteIndex(i);
    }
    return true;
}

GeometryWriter& SharedGeometryWriter() { return g_writer; }
bool GeometryLocked() { return g_geometryLocked; }

// ---------------------------------------------------------------------------
// Geometry list

Geometry* NewGeometry(bool dynamic, uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType,
                      uint32_t formatWord) {
    // Checked before allocating, since the list is a fixed array.
    if (g_geometryCount >= kMaxGeometries) {
        KYV_LOG_ERROR("Geometry: the list holds %u geometries; one of %u vertices refused", kMaxGeometries,
                      vertexCount);
        return nullptr;
    }
    auto* g = new (std::nothrow) Geometry;
    if (!g) {
        KYV_LOG_ERROR("Geometry: out of memory for a geometry of %u vertices", vertexCount);
        return nullptr;
    }
    // Init reports no failure: a geometry whose ranges couldn't be allocated is still listed and
    // returned.
    g->Init(dynamic, vertexCount, indexCount, primitiveType, formatWord);
    // The geometry remembers its place so that Destroy can take it out without a search.
    g->m_listIndex = g_geometryCount;
    g_geometries[g_geometryCount++] = g;
    return g;
}

Geometry* CreateGeometry(uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType, uint32_t formatWord) {
    return NewGeometry(false, vertexCount, indexCount, primitiveType, formatWord);
}

// A dynamic geometry is refilled from its first vertex at each Lock, and its counts become
// whatever that lock wrote.
Geometry* CreateGeometryRewrite(uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType,
                                uint32_t formatWord) {
    return NewGeometry(true, vertexCount, indexCount, primitiveType, formatWord);
}

// The first borrowCount streams of the word come from the source's streams in order, and the rest
// are allocated with the source's vertex count. No reference to the source is taken, so it has to
// outlive the new geometry.
Geometry* CreateGeometryOver(const Geometry& source, uint32_t formatWord, uint32_t borrowCount) {
    if (!IsMultiStreamFormat(formatWord) || source.m_vertexCount == 0) {
        KYV_LOG_ERROR("Geometry: no geometry of word 0x%08X over a source of %u vertices", formatWord,
                      source.m_vertexCount);
        return nullptr;
    }
    // Check every borrowed stream before anything is allocated.
    uint32_t used = 0;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s) {
        const uint32_t code = StreamFormatCode(formatWord, s);
        if (code == 0)
            continue;
        // used counts only the parts present in the word. StreamCode answers 0 past the source's
        // last stream, which never equals code here, so m_streams isn't read out of range.
        if (used < borrowCount && (source.StreamCode(used) != code || source.m_streams[used] == kNoRange)) {
            KYV_LOG_ERROR("Geometry: stream %u of word 0x%08X (format %u) can't borrow source stream %u "
                          "(format %u)",
                          s, formatWord, code, used, source.StreamCode(used));
            return nullptr;
        }
        ++used;
    }
    if (used < borrowCount) {
        KYV_LOG_ERROR("Geometry: word 0x%08X has %u streams, %u to borrow", formatWord, used, borrowCount);
        return nullptr;
    }
    BuffersManager* m = GetBuffersManager();
    if (!m)
        return nullptr;
    // Zero counts and a zero word keep Init from allocating anything; the streams are added one by
    // one below.
    Geometry* g = NewGeometry(false, 0, 0, source.m_primitiveType, 0);
    if (!g)
        return nullptr;
    g->m_formatWord = formatWord;
    // The borrowed streams already hold every vertex: the count is the
    // source's, and filling the own streams refills in place.
    g->m_vertexCount = source.m_vertexCount;
    uint32_t next = 0;
    for (uint32_t s = 0; s < kMaxVertexStreams; ++s) {
        const uint32_t code = StreamFormatCode(formatWord, s);
        if (code == 0)
            continue;
        bool added = false;
        if (next < borrowCount) {
            added = g->AppendStream(source.m_streams[next], uint8_t(code), true);
        } else {
            const uint16_t range = m->AllocVertexRange(code, source.m_vertexCount, false);
            added = range != kNoRange && g->AppendStream(range, uint8_t(code), false);
            // No stream took the range over, so DestroyGeometry wouldn't find it and it has to be
            // given back here.
            if (range != kNoRange && !added)
                m->FreeVertexRange(range);
        }
        if (!added) {
            // Frees the streams allocated so far and leaves the borrowed ones to the source.
            DestroyGeometry(g);
            return nullptr;
        }
        // Maps the word's part to its place among the streams, which differ when parts are absent:
        // with parts 0 and 2 only, part 2 is stream 1.
        g->m_streamOfPart[s] = uint8_t(g->m_streamCount - 1);
        ++next;
    }
    if (source.m_indexRange != kNoRange)
        g->ShareIndices(source);
    else
        g->ComputeSortId();
    return g;
}

// Destroys whatever the reference count says; Release comes here once the count reaches 0.
void DestroyGeometry(Geometry* g) {
    if (!g)
        return;
    g->Destroy();
    delete g;
}

uint32_t GeometryCount() { return g_geometryCount; }
// Destroying a geometry moves the last one into its place, so indices don't stay valid across a
// destroy, and a rising loop that destroys as it goes would skip the moved entry.
Geometry* GetGeometryAt(uint32_t index) { return index < g_geometryCount ? g_geometries[index] : nullptr; }

void ReportUnreleasedGeometries() {
    for (uint32_t i = 0; i < g_geometryCount; ++i)
        KYV_LOG_ERROR("Geometry '%s' in geometry list not released", "");
}

// Drops the range handles without returning them to the manager, so a later Destroy has nothing to
// free. The geometries stay listed and keep their stream codes, and a pending lock is forgotten
// without unlocking its buffers.
void ForgetGeometryRanges() {
    for (uint32_t i = 0; i < g_geometryCount; ++i) {
        Geometry* g = g_geometries[i];
        g->m_indexRange = kNoRange;
        for (uint32_t s = 0; s < g->m_streamCount; ++s)
            g->m_streams[s] = kNoRange;
        g->m_verticesLocked = g->m_indicesLocked = 0;
    }
    g_geometryLocked = false;
    g_lockedGeometry = nullptr;
}

// ---------------------------------------------------------------------------
// Geometry

void Geometry::Init(bool dynamic, uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType,
                    uint32_t formatWord) {
    // The requested counts only size the ranges. The drawable counts aren't set here; they come
    // from what is written between Lock and Unlock.
    m_dynamic = dynamic;
    m_formatWord = formatWord;
    m_primitiveType = primitiveType <= kPrimTriangleStrip ? primitiveType : uint32_t(kPrimTriangleList);
    BuffersManager* m = GetBuffersManager();
    if (!m) {
        KYV_LOG_ERROR("Geometry: no buffers manager for a geometry of %u vertices", vertexCount);
        return;
    }
    if (indexCount > 0)
        m_indexRange = m->AllocIndexRange(indexCount, dynamic);
    if (vertexCount > 0) {
        for (uint32_t s = 0; s < kMaxVertexStreams; ++s) {
            const uint32_t code = StreamFormatCode(formatWord, s);
            if (code == 0)
                continue;
            const uint16_t range = m->AllocVertexRange(code, vertexCount, dynamic);
            if (range == kNoRange)
                continue; // logged by the manager; the geometry draws nothing
            if (AppendStream(range, uint8_t(code), false))
                m_streamOfPart[s] = uint8_t(m_streamCount - 1);
            else
                m->FreeVertexRange(range);
        }
    }
    ComputeSortId();
}

void Geometry::Destroy() {
    // Has to come before the ranges are freed, because Unlock finds the buffers through them.
    if (g_lockedGeometry == this)
        Unlock();
    BuffersManager* m = GetBuffersManager();
    if (m) {
        if (m_indexRange != kNoRange && !(m_flags & kSharedIndices))
            m->FreeIndexRange(m_indexRange);
        // Bit s of the flags marks stream s as borrowed, and its range belongs to another
        // geometry.
        for (uint32_t s = 0; s < m_streamCount; ++s)
            if (m_streams[s] != kNoRange && !(s < 31 && (m_flags & (1u << s))))
                m->FreeVertexRange(m_streams[s]);
    }
    m_indexRange = kNoRange;
    if (m_streams != &m_inlineStream) {
        delete[] m_streams;
        delete[] m_streamCodes;
        m_streams = &m_inlineStream;
        m_streamCodes = &m_inlineCode;
    }
    m_streamCount = 0;
    // The last entry takes this one's place in the list.
    assert(m_listIndex < g_geometryCount && g_geometries[m_listIndex] == this); // only a bug gets here
    // With five geometries and this one at index 1, the entry at 4 moves to 1 and learns its new
    // index, and place 4 is cleared. If this is the last entry it is put back on itself and then
    // cleared.
    Geometry* last = g_geometries[--g_geometryCount];
    g_geometries[m_listIndex] = last;
    last->m_listIndex = m_listIndex;
    g_geometries[g_geometryCount] = nullptr;
}

// Once this returns 0 for the last reference the geometry is deleted and the pointer is dead. A
// count already at 0 is refused, as the subtraction would wrap.
uint32_t Geometry::Release() {
    const uint32_t before = m_refs.load(std::memory_order_relaxed);
    if (before == 0) {
        KYV_LOG_ERROR("Geometry: release of a geometry without references");
        return 0;
    }
    // The acquire-release order makes the writes of other holders visible to the thread that drops
    // the last reference and deletes.
    const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        DestroyGeometry(this);
    return left;
}

// On failure the geometry is unchanged and the caller still owns the range. The limit of 31 keeps
// every stream's borrowed flag within bits 0 to 30.
bool Geometry::AppendStream(uint16_t range, uint8_t code, bool borrowed) {
    if (m_streamCount >= 31) {
        KYV_LOG_ERROR("Geometry: a geometry holds %u streams at most", 31u);
        return false;
    }
    if (m_streamCount == m_streamCapacity) {
        const uint32_t capacity = m_streamCapacity + kStreamGrowth;
        auto* streams = new (std::nothrow) uint16_t[capacity];
        auto* codes = new (std::nothrow) uint8_t[capacity];
        // Both arrays must exist before either replaces the old one, so that ranges and codes
        // always have the same capacity.
        if (!streams || !codes) {
            delete[] streams;
            delete[] codes;
            KYV_LOG_ERROR("Geometry: out of memory for %u streams", capacity);
            return false;
        }
        std::memcpy(streams, m_streams, m_streamCount * sizeof(uint16_t));
        std::memcpy(codes, m_streamCodes, m_streamCount);
        if (m_streams != &m_inlineStream) {
            delete[] m_streams;
            delete[] m_streamCodes;
        }
        m_streams = streams;
        m_streamCodes = codes;
        m_streamCapacity = uint8_t(capacity);
    }
    // Uses the count before it is raised below, which is the new stream's index.
    if (borrowed)
        m_flags |= 1u << m_streamCount;
    m_streamCodes[m_streamCount] = code;
    m_streams[m_streamCount++] = range;
    return true;
}

uint32_t Geometry::StreamCode(uint32_t stream) const { return stream < m_streamCount ? m_streamCodes[stream] : 0; }

// Borrows the range without taking a reference, so source has to outlive this geometry's use of
// it.
bool Geometry::AddStream(const Geometry& source, uint32_t sourceStream) {
    if (sourceStream >= source.m_streamCount || source.m_streams[sourceStream] == kNoRange) {
        KYV_LOG_ERROR("Geometry: no stream %u to borrow", sourceStream);
        return false;
    }
    if (!AppendStream(source.m_streams[sourceStream], source.m_streamCodes[sourceStream], true))
        return false;
    ComputeSortId();
    return true;
}

// The new stream is owned and appended last. It holds no data yet and is filled by locking its
// index; the geometry's vertex count isn't changed here.
bool Geometry::AddNewStream(uint32_t formatCode, uint32_t vertexCount) {
    BuffersManager* m = GetBuffersManager();
    if (!m)
        return false;
    const uint16_t range = m->AllocVertexRange(formatCode, vertexCount, false);
    if (range == kNoRange)
        return false;
    if (!AppendStream(range, uint8_t(formatCode), false)) {
        m->FreeVertexRange(range);
        return false;
    }
    return true;
}

void Geometry::ShareIndices(const Geometry& source) {
    // Sharing with itself would free the range and then keep using it.
    if (&source == this)
        return;
    BuffersManager* m = GetBuffersManager();
    if (m && m_indexRange != kNoRange && !(m_flags & kSharedIndices))
        m->FreeIndexRange(m_indexRange);
    m_indexRange = source.m_indexRange;
    // The count is copied now; a later refill of the source's indices doesn't update it here.
    m_indexCount = source.m_indexCount;
    m_flags |= kSharedIndices;
    ComputeSortId();
}

void Geometry::ComputeSortId() {
    if (IsMultiStreamFormat(m_formatWord)) {
        m_sortId = m_formatWord;
        return;
    }
    BuffersManager* m = GetBuffersManager();
    const BufferRange* vr = m ? m->Range(StreamRange(m_streamOfPart[0])) : nullptr;
    const BufferRange* ir = m ? m->Range(m_indexRange) : nullptr;
    // Groups geometries by buffer and format: vertex slot 3, index slot 2 and format 5 give
    // 0x050203. A range that isn't there contributes 0.
    m_sortId = (vr ? vr->slot : 0u) | (ir ? uint32_t(ir->slot) << 8 : 0u) | (m_formatWord & 31) << 16;
}

GeometryWriter* Geometry::Lock(int32_t vertexCount, uint32_t firstVertex, uint32_t stream, int32_t indexCount,
                               uint32_t elementFormat) {
    // All locks share one writer, so a second lock would redirect the first one's writes.
    if (g_geometryLocked) {
        KYV_LOG_ERROR("Geometry: lock while another geometry is locked");
        return nullptr;
    }
    BuffersManager* m = GetBuffersManager();
    if (!m)
        return nullptr;
    // A count of 0 leaves that kind of data unlocked and a negative one asks for all of it.
    // Indices requested from a geometry without an index range are silently left out.
    const bool wantVertices = vertexCount != 0;
    const bool wantIndices = indexCount != 0 && m_indexRange != kNoRange;
    DeviceBuffer* vb = nullptr;
    if (wantVertices) {
        vb = stream < m_streamCount ? m->RangeBuffer(m_streams[stream]) : nullptr;
        if (!vb) {
            KYV_LOG_ERROR("Geometry: lock of stream %u, which has no vertex range", stream);
            return nullptr;
        }
    }
    DeviceBuffer* ib = wantIndices ? m->RangeBuffer(m_indexRange) : nullptr;
    if (wantIndices && !ib)
        return nullptr;
    const uint32_t layout = elementFormat ? elementFormat : StreamCode(stream);
    // Another element format may be laid over the stream, but only with the same stride, or the
    // writer would step out of line with the vertices.
    if (wantVertices && VertexFormatStride(layout) != vb->Stride()) {
        KYV_LOG_ERROR("Geometry: lock of stream %u as format %u, whose vertices are not %u bytes", stream,
                      elementFormat, vb->Stride());
        return nullptr;
    }

    m_lockedStream = uint8_t(stream);
    if (m_dynamic)
        firstVertex = 0;
    uint8_t vertexReset = 0, indexReset = 0;
    uint32_t vertexCountAfter = m_vertexCount, indexCountAfter = m_indexCount;
    if (!m_dynamic) {
        // A write within the counted vertices refills in place and keeps the count; one past them
        // restarts it at firstVertex. With 100 vertices, locking 20 from 10 keeps 100, while 20
        // from 90 sets 90 and Unlock adds what was written.
        vertexReset = vertexCount < 0 || uint64_t(firstVertex) + uint32_t(vertexCount) > m_vertexCount;
        if (vertexReset)
            vertexCountAfter = firstVertex;
        indexReset = indexCount < 0 || uint32_t(indexCount) > m_indexCount;
        if (indexReset)
            indexCountAfter = 0;
    }

    GeometryWriter& w = g_writer;
    w = GeometryWriter{};
    void* indexData = nullptr;
    if (wantIndices) {
        indexData = ib->Lock(m_indexRange, indexCount, 0);
        if (!indexData)
            return nullptr;
    }
    void* vertexData = nullptr;
    if (wantVertices) {
        vertexData = vb->Lock(m_streams[stream], vertexCount, firstVertex);
        if (!vertexData) {
            // The index buffer was locked first and must not stay locked when the call fails.
            if (ib)
                ib->Unlock();
            return nullptr;
        }
    }
    // The counts and the lock state change only after both buffer locks succeeded, so a failed
    // lock leaves the geometry drawable as before.
    m_vertexReset = vertexReset;
    m_indexReset = indexReset;
    m_vertexCount = vertexCountAfter;
    m_indexCount = indexCountAfter;
    m_verticesLocked = wantVertices;
    m_indicesLocked = wantIndices;
    g_geometryLocked = true;
    g_lockedGeometry = this;

    if (wantIndices) {
        const BufferRange* ir = m->Range(m_indexRange);
        w.m_indexPos = static_cast<uint16_t*>(indexData);
        w.m_indexBase = ir->start;
        w.m_indicesLocked = indexCount < 0 ? (ib->IsDynamic() ? ib->Capacity() : ir->size) : uint32_t(indexCount);
    }
    if (wantVertices) {
        const BufferRange* vr = m->Range(m_streams[stream]);
        w.m_vertexData = static_cast<uint8_t*>(vertexData);
        w.m_vertexBase = vr->start;
        w.m_verticesLocked = vb->IsDynamic() ? vr->size : (vertexCount < 0 ? vr->size - firstVertex : uint32_t(vertexCount));
        // Begin comes last because it places the slots from m_vertexData.
        w.Begin(layout);
    }
    return &w;
}

void Geometry::Unlock() {
    // A call on a geometry that isn't the locked one does nothing, so Destroy and callers can't
    // end another geometry's lock.
    if (g_lockedGeometry != this)
        return;
    BuffersManager* m = GetBuffersManager();
    if (m_verticesLocked && m) {
        if (DeviceBuffer* vb = m->RangeBuffer(StreamRange(m_lockedStream)))
            vb->Unlock();
        // The count comes from what was written, not from what was asked for: a dynamic geometry
        // takes it as is, a restarted static one adds it to firstVertex, and an in-place refill
        // keeps its old count.
        if (m_dynamic)
            m_vertexCount = g_writer.m_verticesWritten;
        else if (m_vertexReset)
            m_vertexCount += g_writer.m_verticesWritten;
    }
    if (m_indicesLocked && m) {
        if (DeviceBuffer* ib = m->RangeBuffer(m_indexRange))
            ib->Unlock();
        if (m_dynamic)
            m_indexCount = g_writer.m_indicesWritten;
        else if (m_indexReset)
            m_indexCount += g_writer.m_indicesWritten;
    }
    m_verticesLocked = m_indicesLocked = 0;
    g_geometryLocked = false;
    g_lockedGeometry = nullptr;
}

bool Geometry::Draw(uint32_t primitiveType, uint32_t first, uint32_t count) {
    BuffersManager* m = GetBuffersManager();
    Device* device = Globals().device;
    if (!m || !device || m_streamCount == 0)
        return false;
    const uint32_t type = primitiveType == kPrimOwn ? m_primitiveType : primitiveType;
    if (type > kPrimTriangleStrip)
        return false;
    const bool indexed = m_indexRange != kNoRange;
    const uint32_t available = indexed ? m_indexCount : m_vertexCount;
    // A count of 0 draws everything and so goes with a first of 0.
    if (count == 0)
        count = available;
    // The sum is taken in 64 bits so that a huge first or count can't wrap back into range.
    if (uint64_t(first) + count > available) {
        KYV_LOG_ERROR("Geometry: draw of %u from %u past %u %s", count, first, available,
                      indexed ? "indices" : "vertices");
        return false;
    }
    uint32_t primitives = 0;
    // Leftover elements are dropped: 7 indices make 2 triangles as a list and 5 as a strip.
    switch (type) {
    case kPrimPointList: primitives = count; break;
    case kPrimLineList: primitives = count / 2; break;
    case kPrimLineStrip: primitives = count > 1 ? count - 1 : 0; break;
    case kPrimTriangleList: primitives = count / 3; break;
    default: primitives = count > 2 ? count - 2 : 0; break;
    }
    if (primitives == 0)
        return false;
    if (!m->BindStreams(indexed ? m_indexRange : kNoRange, m_formatWord, m_streams, m_streamCount, m_streamOfPart))
        return false;
    const auto deviceType = static_cast<gfx::PrimitiveType>(type + 1);
    Result r;
    // Indices are relative to the geometry, so the device adds the vertex base to each one, while
    // the index base only shifts the first index read. Without indices the vertex base shifts the
    // first vertex directly.
    if (indexed)
        r = device->DrawIndexedPrimitive(deviceType, int32_t(m->VertexBase()), 0, m_vertexCount,
                                         first + m->IndexBase(), primitives);
    else
        r = device->DrawPrimitive(deviceType, first + m->VertexBase(), primitives);
    // Only draws the device accepted enter the statistics.
    if (!Failed(r)) CountDraw(primitives, indexed);
    return !Failed(r);
}

} // namespace kyv::rend
