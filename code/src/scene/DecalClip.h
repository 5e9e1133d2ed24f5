#pragma once
// Decal geometry builders: copies of scene triangles under a decal, cut to
// the decal's six clip planes, fanned into triangles and appended to a
// GeometryWriter as packed XNpApBpTTn vertices (36 bytes). One member per
// source kind (XNpTn, XNpApTn and XNpC meshes, landscape sectors, the
// decal's own rectangle in a box) and uv case (0 to 3): twenty in all.
//
// Output vertex: position; Np = the source normal's three bytes and a fourth
// byte 255 when the tangent's z >= 0, else 0; Ap = the source tangent
// (XNpApTn, landscape) or colour (XNpC); Bp = u size byte, v size byte,
// tangent x and y bytes, alike for a whole call; T = packed u (-U for
// permanent decals, U + time stamp for timed ones) and packed v
// (16 x floor(1024 x V1) + alpha + 8); Tn = the source's Tn. Bytes a member
// does not write (Ap of XNpTn sources and the rectangle, Tn of XNpC
// sources) are 0.
//
// Limits: a clipped polygon keeps at most 9 corners; a polygon of n corners
// is emitted whole only when 3n vertices are free in the writer, otherwise
// its first floor(room / 3) corners are fanned, and nothing when fewer than
// 3 fit. The writer is never written past its capacity.
// Threads: no state of their own; they touch only the writer they are given
// and read the game time and the landscape's grid. Main thread in the game.
#include <cstdint>

#include "scene/DecalRequest.h"

namespace kyv {

class Landscape;
class LandscapeSector;
namespace rend {
class GeometryWriter;
}

// Vertex layout ids of the mesh sources and of the decal vertices.
constexpr uint32_t kDecalSourceXNpTn = 6;    // 20 bytes: X, Np, Tn
constexpr uint32_t kDecalSourceXNpApTn = 20; // 24 bytes: X, Np, Ap, Tn
constexpr uint32_t kDecalSourceXNpC = 21;    // 20 bytes: X, Np, C
constexpr uint32_t kDecalVertexFormat = 12;  // XNpApBpTTn
constexpr uint32_t kDecalVertexBytes = 36;
constexpr uint32_t kDecalPolygonCorners = 9;

// A decal vertex as the builders write it (XNpApBpTTn).
struct DecalVertex {
    float x[3];
    uint8_t np[4];
    uint8_t ap[4];
    uint8_t bp[4];
    float t[2];
    int16_t tn[2];
};
static_assert(sizeof(DecalVertex) == kDecalVertexBytes);

// A mesh source: the vertex array of one layout and its vertex count (the
// indices are checked against it).
struct DecalMeshSource {
    const void* m_vertices = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_layout = 0; // kDecalSourceXNpTn, kDecalSourceXNpApTn or kDecalSourceXNpC
};

// The uv case: bit 0 when planes 2 and 3 meet in line 1, bit 1 when planes 4
// and 5 meet in line 2.
struct DecalUvLines {
    uint32_t m_case = 0;
    DecalLine m_line1{}; // read in cases 1 and 3
    DecalLine m_line2{}; // read in cases 2 and 3
};

namespace DecalGeometry {

// The line where planes p and q meet. False (out unchanged) when they are
// parallel (|c x c - 1| < 0.00001 for c = the normals' dot product).
bool PlanePairLine(const DecalPlane& p, const DecalPlane& q, DecalLine& out);
// The request's uv case with its lines: planes 3 and 2 give line 1, planes 5
// and 4 line 2. Case 0 for a request from DecalRequest::Set.
DecalUvLines ChooseUvCase(const DecalRequest& request);

// Cuts the triangles of a mesh (indexCount / 3 index triples, in list order)
// to the request's planes and appends their fans to the writer. permanent:
// only its low byte is tested; non-zero stores -U, zero U + the game time's
// stamp. Builds nothing for a writer not laid out for XNpApBpTTn, an unknown
// layout, a uv case above 3, or null arrays; a triple with an index at or
// past the vertex count is skipped. The caller reads the writer's vertex
// count afterwards.
void ClipTriangles(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t indexCount,
                   const DecalRequest& request, const DecalMeshSource& source, const DecalUvRect& uv,
                   uint32_t permanent, const DecalUvLines& lines);
// The same over a landscape sector: indices name the sector's 33 x 33 grid
// vertices (a triple with one of 1089 or more is skipped); each vertex is
// assembled from the sector and the landscape's shared grid tables. Builds
// nothing while either lacks its arrays.
void ClipTriangles(rend::GeometryWriter& writer, const uint16_t* indices, uint32_t indexCount,
                   const DecalRequest& request, const Landscape& landscape, const LandscapeSector& sector,
                   const DecalUvRect& uv, uint32_t permanent, const DecalUvLines& lines);
// The decal's own rectangle (corners c +- sx A +- sy E, normal B, Tn 0) cut
// to the axis-aligned box {min x, min y, min z, max x, max y, max z}, always
// in the permanent form. Same refusals as above; a null box builds nothing.
void ClipRectangle(rend::GeometryWriter& writer, const DecalRequest& request, const float* box,
                   const DecalUvRect& uv, const DecalUvLines& lines);

} // namespace DecalGeometry

} // namespace kyv
