#pragma once
// Debug shapes recorded into the render command stream of the current frame:
// each call appends one command (opcodes 26 to 58, or none, or the no-op 23
// where a shape does not fit), with matrices and vectors in the stream's
// 16-byte side units and line points in the shared debug point array.
//
// The stream's executor draws them in order with the other records: world
// shapes through the world and view-projection matrices in force (the
// frame's camera while the stream runs), depth-tested as the depth state in
// force says (PushDepthState(0) around a shape draws it over everything),
// blended by their alpha; screen shapes (53, 55, 57, 58) in pixels of the
// viewport from the top left, without depth. Wire shapes are lines: a
// sphere three great circles, a cylinder radius 1 about Y from y 0 to 1
// under its matrix, a point a cross of `size` to each side, the axes of a
// matrix its rows 0 to 2 from its translation in red, green and blue; solid
// spheres and boxes are triangles; the points of 31 and 32 are one pixel.
// The textured shapes (51, 56) are not drawn: the executor drops their
// texture references (P1).
//
// Main thread only (frame recording). Colours are 32-bit ARGB words; an
// alpha argument from 0 to 1 is scaled by 255 into the top byte.
#include <cstdint>

#include "core/Math.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"

namespace kyv::rend {

// Opcodes recorded by the calls below.
enum DebugOpcode : uint32_t {
    kDebugOpLine = 26,
    kDebugOpPolyline = 27,
    kDebugOpMeshCopied = 29,
    kDebugOpMeshReferenced = 30,
    kDebugOpPointsCopied = 31,
    kDebugOpPointsReferenced = 32,
    kDebugOpSegment = 37,
    kDebugOpSegmentAlt = 38,
    kDebugOpSegmentWidth = 39,
    kDebugOpPoint = 40,
    kDebugOpSphere = 42,
    kDebugOpCylinder = 44,
    kDebugOpBox = 45,
    kDebugOpFrustum = 46,
    kDebugOpAxes = 47,
    kDebugOpSolidSphere = 48,
    kDebugOpSolidBox = 50,
    kDebugOpTexturedBox = 51,
    kDebugOpLine2D = 53,
    kDebugOpPolyline2D = 55,
    kDebugOpTexture2D = 56,
    kDebugOpRect2D = 57,
    kDebugOpMarkerRect = 58,
};
static_assert(kDebugOpTexturedBox == kDebugTexturedBoxOpcode && kDebugOpTexture2D == kDebugTexture2DOpcode &&
              kDebugOpRect2D == kDebugRect2DOpcode);

// One entry of the debug point array: a position and a word (a colour, or 0
// where the record carries the colour).
struct DebugPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t word = 0;
};
static_assert(sizeof(DebugPoint) == 16);

constexpr uint32_t kDebugPointCapacity = 4096;
// The colour of opcode 58.
constexpr uint32_t kDebugMarkerColour = 0xFFFF00FFu;

// The shared point array (static, so it exists before the first shape) and
// its used count. There are two: SwapCommandBuffers hands the one recorded
// to the executor with its records and starts the next frame on the other,
// empty, so that the main thread never writes points the render task reads.
// ResetDebugPoints empties the array being recorded.
const DebugPoint* GetDebugPoints();
uint32_t GetDebugPointCount();
void ResetDebugPoints();

// Whether the records swapped in and not yet run hold a world shape: the
// frame then wants the scene's depth where the stream draws (the thread that
// draws, before ExecuteCommands). The calls below count the world shapes as
// they record them, so the answer takes no scan.
bool HasWorldDebugShapesToRun();

// Screen rectangle of the 2-D calls, in pixels.
struct DebugRect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// Whether opcodes 30 and 32 keep the caller's arrays (which must then live
// until the frame is drawn) or copy them into the point array (29 and 31).
enum class DebugDataMode { Copy, Reference };

// Record layouts (operands P1..P4 of the stream's command record):
//  26 line, 53 line 2-D: P1 first point, P2 colour
//  27 polyline, 55 polyline 2-D: P1 point count, P2 first point, P3 colour
//  29 mesh copied: P1 first unit (matrix), P2 first point, P3 point count, P4 colour
//  30 mesh referenced: P1 first unit: the matrix in four, then the vertex and
//     index pointers (two 64-bit words), then {vertex stride, index stride,
//     line count, 0}; P2 colour
//  31 points copied: P1 first unit (identity, then {count, 5.0, 16, 16}),
//     P2 first point
//  32 points referenced: P1 first unit (identity, then {count, 5.0, point
//     stride, colour stride}), P2 points pointer, P3 colours pointer (or 0)
//  37, 38, 39, 40, 42, 48: P1 first unit, P2 colour
//  44, 45, 47, 50: P1 first of four units, P2 colour (47: 0)
//  46 frustum: P1 first of 17 points, P2 colour
//  51 textured box: P1 texture, P2 first of five units, P3 alpha (float bits)
//  56 texture 2-D: P1 texture, P2 unit, P3 colour, P4 flag
//  57 rect 2-D, 58 marker: P1 unit, P2 colour

// Two points; nothing is recorded unless used + 2 < 4096.
void DebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour);
// The points, plus the first again when closed; a no-op record (23) and
// nothing copied when used + count + closed > 4095. A null or empty list
// records nothing.
void DebugDrawPolyline(const Vec3* points, uint32_t count, bool closed, uint32_t colour);
// ceil(angle * 10 / pi) segments of the arc of `radius` in the XY plane from
// the X axis, turned by transform. Nothing for a non-positive or non-finite
// angle; a no-op record when the points do not fit.
void DebugDrawArc(float angle, float radius, const Matrix4& transform, uint32_t colour);
// lineCount lines, each from a pair of indices (16-bit when indexStride is 2,
// 32-bit when 4) or, without indices, from consecutive vertex pairs; a
// vertex is three floats at the start of each vertexStride bytes. Copied:
// a no-op record when the 2 * lineCount points exceed half the free points.
void DebugDrawMesh(const Matrix4& matrix, const void* vertices, uint32_t vertexStride, const void* indices,
                   uint32_t indexStride, uint32_t lineCount, uint32_t colour, DebugDataMode mode);
// count points (three floats at each pointStride bytes), each with its colour
// word (at each colourStride bytes; colours null: white). Copied: a no-op
// record when used + count > 4095.
void DebugDrawPoints(const void* points, uint32_t pointStride, uint32_t count, const uint32_t* colours,
                     uint32_t colourStride, DebugDataMode mode);
void DebugDrawSegment(const Vec3& a, const Vec3& b, uint32_t colour);
void DebugDrawSegmentAlt(const Vec3& a, const Vec3& b, uint32_t colour);
void DebugDrawSegmentWidth(const Vec3& a, const Vec3& b, float width, uint32_t colour);
void DebugDrawPoint(const Vec3& point, float size, uint32_t colour);
void DebugDrawSphere(const Vec3& centre, float radius, uint32_t colour);
void DebugDrawCylinder(float radius, float height, const Matrix4& transform, uint32_t colour);
// The unit box scaled by the extents, moved to the minimum, then transformed.
void DebugDrawBox(const BoundingBox& box, const Matrix4& transform, uint32_t colour);
// rotation: its 3x3 part; the box spans -halfExtents..+halfExtents.
void DebugDrawOrientedBox(const Vec3& centre, const Vec3& halfExtents, const Matrix4& rotation,
                          uint32_t colour);
// 17 points along the edges of the frustum (near corners 0-3, far 4-7, each
// rectangle from (-x, +y) clockwise seen along +Z, depth along +Z of the
// transform); a no-op record when they do not fit.
void DebugDrawFrustum(const Matrix4& transform, float verticalFov, float aspect, float nearDist,
                      float farDist, uint32_t colour);
void DebugDrawAxes(const Matrix4& matrix);
void DebugDrawAxesAt(const Matrix4& matrix, const Vec3& point);
void DebugDrawSolidSphere(const Vec3& centre, float radius, uint32_t colour, float alpha);
void DebugDrawSolidBox(const BoundingBox& box, const Matrix4& transform, uint32_t colour, float alpha);
// Takes one reference on texture (none recorded for a null texture). The
// fifth unit is the repeat per unit length: extents / uvScale, or (1, 1, 1)
// when uvScale is not positive.
void DebugDrawTexturedBox(const BoundingBox& box, const Matrix4& transform, Texture* texture, float uvScale,
                          float alpha);
void DebugDrawLine2D(const Vec2& a, const Vec2& b, uint32_t colour);
void DebugDrawPolyline2D(const Vec2* points, uint32_t count, bool closed, uint32_t colour);
// Takes one reference on texture (nothing recorded for a null texture).
void DebugDrawTexture2D(Texture* texture, const DebugRect& rect, uint32_t colour, uint32_t flag);
void DebugDrawRect2D(const DebugRect& rect, uint32_t colour, float alpha);
void DebugDrawMarkerRect(const DebugRect& rect);

// One vertex of the writer's vertex size copied at its write position, the
// position advanced and the vertex counted (game code filling a locked
// dynamic range). False, writing nothing, past the locked vertices.
inline bool WriteVertex(const void* vertex, GeometryWriter& writer) {
    return writer.WriteVertices(vertex, 1);
}

} // namespace kyv::rend
