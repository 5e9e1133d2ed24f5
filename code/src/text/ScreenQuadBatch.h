#pragma once
// The screen quad batch: one CPU vertex area shared by every writer of
// screen-space quads in a frame (text drawing, debug text, later the UI).
// Writers append quads of four ScreenVertex (top-left, top-right,
// bottom-right, bottom-left) and record indexed draws of the ranges they
// wrote with ScreenQuadBatch_Flush; once a frame ScreenQuadBatch_Upload copies
// the area into one dynamic vertex buffer and starts the next frame at 0.
//
// Limits: kScreenQuadBatchVertices (32,768) vertices, 8192 quads, a frame.
// ScreenQuadBatch_AllocQuad checks the room before every quad: a quad past the
// limit is dropped, with one WARNING line per frame.
// Threads: main thread only. The upload runs after the previous frame's
// render task has finished, so the vertex buffer is never written while the
// render passes read it.
#include <cstdint>

namespace kyv::rend {
class Geometry;
struct MaterialInstance;
} // namespace kyv::rend

namespace kyv {

// One vertex as the vertex buffer holds it (vertex format 31).
struct ScreenVertex {
    float x = 0.0f;      // screen x (pixels or virtual units, as the material's transform says)
    float y = 0.0f;      // screen y, 0 at the top
    uint16_t u = 0;      // texture u in units of 1/2048 (1.0 = 2048)
    uint16_t v = 0;      // texture v in units of 1/2048
    uint32_t colour = 0; // 0xAARRGGBB
};
static_assert(sizeof(ScreenVertex) == 16, "the screen vertex is 16 bytes");

constexpr uint32_t kScreenQuadBatchVertices = 32768;
constexpr uint32_t kScreenQuadBatchQuads = kScreenQuadBatchVertices / 4;
// The index list covers 8192 quads: 49,152 indices.
constexpr uint32_t kScreenQuadBatchIndices = kScreenQuadBatchQuads * 6;
// The vertex geometry's room.
constexpr uint32_t kScreenQuadBatchBufferVertices = 65536;
// The vertex format word of ScreenVertex ("X2TpC").
constexpr uint32_t kScreenVertexFormat = 31;
// Texture coordinate units per 1.0.
constexpr float kScreenTexCoordScale = 2048.0f;

// Allocates the vertex area, creates the vertex geometry (rewrite mode, room
// for 65,536 vertices, format 31) and the index geometry (8192 quads of
// indices from base vertex 0, shared by the vertex geometry). Call once after
// the render device. False (with an ERROR line, nothing kept) when the heap
// or a geometry refuses; true at once when the batch exists already.
bool ScreenQuadBatch_Create();
// Releases both geometries and frees the vertex area; nothing without a batch.
void ScreenQuadBatch_Release();
// True between Create and Release.
bool ScreenQuadBatch_Exists();

// Four vertices at the write index for one quad; the write index moves on by
// 4. Null (the quad is dropped) without a batch, or when the frame's 32,768
// vertices are used up: then one WARNING line per frame.
ScreenVertex* ScreenQuadBatch_AllocQuad();
// Records one indexed draw of the quads written since the last flush with the
// given instance (first index flush x 3 / 2, count (write - flush) x 3 / 2) and
// moves the flush index to the write index. Nothing when nothing is pending,
// and nothing is recorded (the pending quads are skipped) for a null instance.
void ScreenQuadBatch_Flush(rend::MaterialInstance* instance);
// Once a frame, at the end of recording: copies the written vertices into the
// vertex geometry, stores the write index as the last frame count and sets
// the write and flush index to 0. With nothing written, nothing is copied.
void ScreenQuadBatch_Upload();

// Read accessors (statistics overlay, tests).
uint32_t ScreenQuadBatch_GetWriteIndex();
uint32_t ScreenQuadBatch_GetFlushIndex();
uint32_t ScreenQuadBatch_GetLastFrameCount();
// Quads dropped this frame for lack of room.
uint32_t ScreenQuadBatch_GetDroppedQuads();
rend::Geometry* ScreenQuadBatch_GetGeometry();
rend::Geometry* ScreenQuadBatch_GetIndexGeometry();
// The vertex area (null without a batch): vertices 0 .. write index - 1 are this
// frame's.
const ScreenVertex* ScreenQuadBatch_GetVertices();

// Texture coordinate to the stored 16-bit value: value x 2048 truncated toward
// zero, clamped to 0..65535 (coordinates outside 0..32 cannot be stored).
uint16_t ScreenQuadBatch_PackTexCoord(float value);

} // namespace kyv
