/*
 * Collects screen-space quads in one CPU vertex area and turns them into indexed draws over a
 * prebuilt index list. Writers take quads with AllocQuad and record their draws with Flush while
 * the vertices are still in CPU memory; Upload copies them to the vertex buffer afterwards and
 * rewinds both indices to zero. Because of that rewind, a quad not flushed before Upload is copied
 * but gets no draw. All state sits in one static batch, whose vertex pointer doubles as the sign
 * that the batch exists.
 */
#include "text/ScreenQuadBatch.h"

#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"

namespace kyv {

namespace {

struct Batch {
    ScreenVertex* vertices = nullptr; // kScreenQuadBatchVertices, from the Global heap
    uint32_t writeIndex = 0;
    uint32_t flushIndex = 0;
    uint32_t lastFrameCount = 0;
    uint32_t droppedQuads = 0; // this frame; the WARNING goes out with the first
    rend::Geometry* geometry = nullptr;
    rend::Geometry* indexGeometry = nullptr;
};

Batch g_batch;

constexpr size_t kVertexAreaBytes = size_t(kScreenQuadBatchVertices) * sizeof(ScreenVertex);

// Takes the pointer by reference so that the batch field itself becomes null; a geometry that was
// never created is passed over.
void DropGeometry(rend::Geometry*& geometry) {
    if (!geometry) return;
    rend::DestroyGeometry(geometry);
    geometry = nullptr;
}

void FreeVertexArea() {
    if (!g_batch.vertices) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(g_batch.vertices);
    g_batch.vertices = nullptr;
}

} // namespace

bool ScreenQuadBatch_Create() {
    if (g_batch.vertices) return true;
    MemoryHeap* heap = GetGlobalHeap();
    void* area = heap ? KYV_HEAP_ALLOC(heap, kVertexAreaBytes) : nullptr;
    if (!area) {
        KYV_LOG_ERROR("ScreenQuadBatch: cannot allocate the vertex area (%zu bytes)", kVertexAreaBytes);
        return false;
    }
    g_batch = Batch{};
    g_batch.vertices = static_cast<ScreenVertex*>(area);

    // The vertex geometry holds no indices of its own: it shares the index
    // geometry's list of 8192 quads, built once here.
    g_batch.geometry = rend::CreateGeometryRewrite(kScreenQuadBatchBufferVertices, 0, rend::kPrimTriangleList,
                                                   kScreenVertexFormat);
    g_batch.indexGeometry = rend::CreateGeometry(1, kScreenQuadBatchIndices, rend::kPrimTriangleList, 1);
    bool built = false;
    if (g_batch.geometry && g_batch.indexGeometry) {
        if (rend::GeometryWriter* writer = g_batch.indexGeometry->Lock(0, 0, 0, -1, 0)) {
            built = rend::BuildQuadIndices(*writer, kScreenQuadBatchQuads, false);
            g_batch.indexGeometry->Unlock();
        }
    }
    // One path for a missing geometry, a refused lock and a failed index build. It undoes
    // everything, the vertex area included, so Exists stays false and Create can be tried again.
    if (!built) {
        KYV_LOG_ERROR("ScreenQuadBatch: cannot create the geometries (%u vertices, %u indices)",
                      kScreenQuadBatchBufferVertices, kScreenQuadBatchIndices);
        DropGeometry(g_batch.geometry);
        DropGeometry(g_batch.indexGeometry);
        FreeVertexArea();
        return false;
    }
    g_batch.geometry->ShareIndices(*g_batch.indexGeometry);
    return true;
}

void ScreenQuadBatch_Release() {
    // The vertex geometry borrows the index range: it goes first.
    DropGeometry(g_batch.geometry);
    DropGeometry(g_batch.indexGeometry);
    FreeVertexArea();
    g_batch = Batch{};
}

bool ScreenQuadBatch_Exists() { return g_batch.vertices != nullptr; }

ScreenVertex* ScreenQuadBatch_AllocQuad() {
    if (!g_batch.vertices) return nullptr;
    // The last quad of a frame starts at 32764, since 32764 + 4 just reaches the limit; at 32768
    // the quad is refused and the write index stays put.
    if (g_batch.writeIndex + 4 > kScreenQuadBatchVertices) {
        if (g_batch.droppedQuads++ == 0)
            KYV_LOG_WARNING("ScreenQuadBatch: %u vertices written this frame, further quads are dropped",
                            g_batch.writeIndex);
        return nullptr;
    }
    // The slot may still hold an earlier frame's vertices, so the caller must fill all four.
    ScreenVertex* quad = g_batch.vertices + g_batch.writeIndex;
    g_batch.writeIndex += 4;
    return quad;
}

void ScreenQuadBatch_Flush(rend::MaterialInstance* instance) {
    if (g_batch.writeIndex == g_batch.flushIndex) return;
    // Four vertices take six indices, and the factor 3 / 2 divides evenly because the write index
    // moves in steps of 4. With flush index 8 and write index 20 the draw starts at index 12 and
    // covers 18 indices.
    if (instance && g_batch.geometry)
        rend::DrawGeometry(g_batch.geometry, instance, g_batch.flushIndex * 3 / 2,
                           (g_batch.writeIndex - g_batch.flushIndex) * 3 / 2);
    // Moves on even when nothing was drawn, so that skipped quads do not turn up in the next
    // writer's draw.
    g_batch.flushIndex = g_batch.writeIndex;
}

void ScreenQuadBatch_Upload() {
    const uint32_t count = g_batch.writeIndex;
    if (count && g_batch.geometry) {
        if (rend::GeometryWriter* writer = g_batch.geometry->Lock(int32_t(count), 0, 0, 0, 0)) {
            if (!writer->WriteVertices(g_batch.vertices, count))
                KYV_LOG_ERROR("ScreenQuadBatch: %u vertices do not fit the locked buffer", count);
            g_batch.geometry->Unlock();
        }
    }
    // The frame ends here even if the lock failed; its vertices are not carried over.
    g_batch.lastFrameCount = count;
    g_batch.writeIndex = 0;
    g_batch.flushIndex = 0;
    g_batch.droppedQuads = 0;
}

uint32_t ScreenQuadBatch_GetWriteIndex() { return g_batch.writeIndex; }
uint32_t ScreenQuadBatch_GetFlushIndex() { return g_batch.flushIndex; }
uint32_t ScreenQuadBatch_GetLastFrameCount() { return g_batch.lastFrameCount; }
uint32_t ScreenQuadBatch_GetDroppedQuads() { return g_batch.droppedQuads; }
rend::Geometry* ScreenQuadBatch_GetGeometry() { return g_batch.geometry; }
rend::Geometry* ScreenQuadBatch_GetIndexGeometry() { return g_batch.indexGeometry; }
const ScreenVertex* ScreenQuadBatch_GetVertices() { return g_batch.vertices; }

uint16_t ScreenQuadBatch_PackTexCoord(float value) {
    // Both ends are caught before the cast, because converting a float outside the uint16_t range
    // is undefined. 0.25 gives 512; 32.0 gives 65536 and is stored as 65535.
    const float scaled = value * kScreenTexCoordScale;
    if (!(scaled > 0.0f)) return 0; // negative and NaN
    if (scaled >= 65535.0f) return 65535;
    return static_cast<uint16_t>(scaled); // truncation toward zero
}

} // namespace kyv
