#pragma once
// Geometries: the renderer's drawable vertex and index data, one or more
// vertex streams and an optional 16-bit index range, all ranges of the
// buffers manager. Static geometries share the managed buffers; dynamic ones
// (CreateGeometryRewrite) own ring buffers and hold exactly what their last
// lock wrote. Every geometry is filled through the one shared GeometryWriter.
//
// Limits: 4096 geometries (the 4097th is refused with an ERROR line and a
// null answer); streams grow by five. A geometry left without a vertex range
// or declaration draws nothing.
// Threads: create, lock, write and destroy on the main thread, one lock at a
// time in the whole renderer; Draw on the thread that draws.
#include <atomic>
#include <cstdint>

#include "render/Buffers.h"
#include "render/VertexFormats.h"

namespace kyv::rend {

constexpr uint32_t kMaxGeometries = 4096;
constexpr uint8_t kNoStream = 0xFF;

enum GeometryPrimitive : uint32_t {
    kPrimPointList = 0,
    kPrimLineList = 1,
    kPrimLineStrip = 2,
    kPrimTriangleList = 3,
    kPrimTriangleStrip = 4,
    kPrimOwn = 5, // Draw: the geometry's own type
};

// Writer element slots by usage.
constexpr uint32_t kWriterSlots = 15;
constexpr uint32_t kSlotPosition = 0, kSlotBlendWeight = 1, kSlotBlendIndices = 2, kSlotNormal = 3,
                   kSlotTangent = 5, kSlotBinormal = 6, kSlotTexCoord0 = 8, kSlotColor0 = 11;

// The shared writer that Geometry::Lock lays out over the locked data.
class GeometryWriter {
public:
    struct Slot {
        uint8_t* pos = nullptr;
        uint8_t type = 17; // gfx::DeclType, 17 (unused) when absent
        uint8_t size = 0;
    };

    // Lays the slots out for one format's elements over the locked vertices.
    void Begin(uint32_t formatCode);
    // Lays the writer over caller-owned memory of capacity vertices of one
    // format (none written, no indices), then as Begin. The memory must hold
    // capacity times the format's stride bytes while the writer writes;
    // null memory gives a writer that writes nothing.
    void BeginOver(void* vertices, uint32_t capacity, uint32_t formatCode);
    // Writes one element of the current vertex from four floats, converted
    // to the slot's stored type (colour and normalised types saturate), and
    // moves the slot to the next vertex. False, writing nothing, for an
    // absent slot or a vertex past the locked ones.
    bool WriteElement(uint32_t slot, float x, float y, float z, float w);
    // Copies count whole vertices at the written position. False, copying
    // nothing, when they do not fit in the lock.
    bool WriteVertices(const void* data, uint32_t count);
    // Counts the next count whole vertices as written, as WriteVertices
    // does, and returns their memory for the caller to fill in full. Null,
    // nothing changed, when they do not fit in the lock.
    uint8_t* AppendVertices(uint32_t count);
    // Copies one element of the current vertex, the byte size of slot
    // kSlotTexCoord0 + element, from source and moves the slot to the next
    // vertex; a slot that passes the last counted vertex counts one more.
    // False, writing nothing, for a null source, a slot past the writer's or
    // absent, or a vertex past the locked ones.
    bool WriteStreamVertex(uint32_t element, const void* source);
    // Appends one index. False past the locked indices.
    bool WriteIndex(uint16_t index);

    const Slot& SlotAt(uint32_t slot) const { return m_slots[slot < kWriterSlots ? slot : 0]; }
    uint32_t Stride() const { return m_stride; }
    uint32_t VerticesLocked() const { return m_verticesLocked; }
    uint32_t VerticesWritten() const { return m_verticesWritten; }
    uint32_t IndicesLocked() const { return m_indicesLocked; }
    uint32_t IndicesWritten() const { return m_indicesWritten; }
    uint32_t VertexBase() const { return m_vertexBase; }
    uint32_t IndexBase() const { return m_indexBase; }

private:
    friend class Geometry;
    Slot m_slots[kWriterSlots];
    uint32_t m_stride = 0;
    uint8_t* m_vertexData = nullptr; // the first locked vertex
    uint32_t m_verticesLocked = 0;
    uint32_t m_verticesWritten = 0;
    uint16_t* m_indexPos = nullptr;
    uint32_t m_indicesLocked = 0;
    uint32_t m_indicesWritten = 0;
    uint32_t m_vertexBase = 0;
    uint32_t m_indexBase = 0;
};

class Geometry {
public:
    // Use CreateGeometry / CreateGeometryRewrite.
    Geometry() = default;
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;

    // Locks vertexCount vertices of a stream from firstVertex (-1: to the end
    // of the range, 0: none; a dynamic geometry always starts at 0) and
    // indexCount indices (-1: all, 0: none), and lays the writer out for
    // elementFormat (0: the stream's own format). Null (one ERROR line) while
    // another lock is open, for a stream that does not exist, an element
    // format of another vertex size, or when a range cannot be locked.
    GeometryWriter* Lock(int32_t vertexCount, uint32_t firstVertex, uint32_t stream, int32_t indexCount,
                         uint32_t elementFormat);
    // Unlocks and takes over the written counts.
    void Unlock();

    // Appends another geometry's stream as a borrowed one. False (one ERROR
    // line) for a missing source stream or a full stream array.
    bool AddStream(const Geometry& source, uint32_t sourceStream);
    // Appends a stream with a new static range of vertexCount vertices.
    bool AddNewStream(uint32_t formatCode, uint32_t vertexCount);
    // Takes the source's index range and count in place of this one's own.
    void ShareIndices(const Geometry& source);

    // Binds the buffers and draws count elements from first (count 0: the
    // index count, or the vertex count without indices). primitiveType
    // kPrimOwn: the geometry's own. Draws nothing, returning false, without
    // a vertex range, a declaration, or anything to draw, and refuses (one
    // ERROR line) a span past the counts.
    bool Draw(uint32_t primitiveType, uint32_t first, uint32_t count);

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference and destroys the geometry at 0. Returns what is left.
    uint32_t Release();
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    uint32_t FormatWord() const { return m_formatWord; }
    uint16_t IndexRange() const { return m_indexRange; }
    uint32_t StreamCount() const { return m_streamCount; }
    uint16_t StreamRange(uint32_t stream) const { return stream < m_streamCount ? m_streams[stream] : kNoRange; }
    // The format code of a stream of the streams array; 0 past the count.
    uint32_t StreamFormat(uint32_t stream) const { return StreamCode(stream); }
    uint8_t StreamOfPart(uint32_t part) const { return part < kMaxVertexStreams ? m_streamOfPart[part] : kNoStream; }
    bool IsDynamic() const { return m_dynamic; }
    uint32_t VertexCount() const { return m_vertexCount; }
    uint32_t IndexCount() const { return m_indexCount; }
    uint32_t SortId() const { return m_sortId; }
    uint32_t PrimitiveType() const { return m_primitiveType; }
    uint32_t Flags() const { return m_flags; }
    static constexpr uint32_t kSharedIndices = 1u << 31;

private:
    friend Geometry* NewGeometry(bool dynamic, uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType,
                                 uint32_t formatWord);
    friend void DestroyGeometry(Geometry* geometry);
    friend void ForgetGeometryRanges();
    friend Geometry* CreateGeometryOver(const Geometry& source, uint32_t formatWord, uint32_t borrowCount);
    void Init(bool dynamic, uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType, uint32_t formatWord);
    void Destroy();
    bool AppendStream(uint16_t range, uint8_t code, bool borrowed);
    void ComputeSortId();
    uint32_t StreamCode(uint32_t stream) const;

    uint32_t m_formatWord = 0;
    uint16_t m_indexRange = kNoRange;
    uint16_t m_inlineStream = kNoRange;
    uint16_t* m_streams = &m_inlineStream;
    uint8_t* m_streamCodes = &m_inlineCode;
    uint8_t m_inlineCode = 0;
    uint8_t m_streamCount = 0;
    uint8_t m_streamCapacity = 1;
    uint8_t m_streamOfPart[kMaxVertexStreams] = {kNoStream, kNoStream, kNoStream, kNoStream, kNoStream};
    uint8_t m_lockedStream = 0;
    uint8_t m_dynamic = 0;
    uint8_t m_indexReset = 0, m_vertexReset = 0;
    uint8_t m_verticesLocked = 0, m_indicesLocked = 0;
    std::atomic<uint32_t> m_refs{0};
    uint32_t m_flags = 0; // bit n: stream n borrowed; kSharedIndices
    uint32_t m_vertexCount = 0, m_indexCount = 0;
    uint32_t m_sortId = 0;
    uint32_t m_primitiveType = kPrimTriangleList;
    uint32_t m_listIndex = 0;
};

// A static or a dynamic geometry of vertexCount vertices in each of the
// word's streams and indexCount indices, appended to the geometry list with
// reference count 0. Null (one ERROR line) when the list holds 4096.
Geometry* CreateGeometry(uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType, uint32_t formatWord);
Geometry* CreateGeometryRewrite(uint32_t vertexCount, uint32_t indexCount, uint32_t primitiveType,
                                uint32_t formatWord);
// A static geometry of the source's vertex count and primitive type drawn
// with a multi-stream word: the word's first borrowCount used streams are the
// source's streams 0 to borrowCount - 1 (borrowed, of the same format codes),
// every further stream is a new range of its own, and the source's index
// range is shared. The borrowed data stays the source's: destroy the new
// geometry first. Null (one ERROR line) for a single-stream word, a source
// without vertices, a borrowed stream missing or of another format, no room
// for a range, or a full list.
Geometry* CreateGeometryOver(const Geometry& source, uint32_t formatWord, uint32_t borrowCount);
// Frees the geometry's ranges, takes it off the list and frees it.
void DestroyGeometry(Geometry* geometry);
uint32_t GeometryCount();
// The listed geometry at index (reports); null past GeometryCount().
Geometry* GetGeometryAt(uint32_t index);
// The shared writer (laid out by the open lock).
GeometryWriter& SharedGeometryWriter();
// True while a geometry lock is open.
bool GeometryLocked();

// Writes the indices of n quads (6 each, counted from the first locked
// vertex) with the given winding. False, writing nothing, past the lock.
bool BuildQuadIndices(GeometryWriter& writer, uint32_t n, bool winding);

// At shutdown: "Geometry '%s' in geometry list not released" (ERROR, empty
// name) once for each listed geometry.
void ReportUnreleasedGeometries();
// Before the buffers manager goes: listed geometries forget their ranges, so
// a later destroy frees nothing of another manager.
void ForgetGeometryRanges();

} // namespace kyv::rend
