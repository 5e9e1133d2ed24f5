#pragma once
// Decal placement: gathers the triangles of one scene surface that a decal
// request may touch and hands them to the clip builders (DecalClip.h), and
// paints a per-vertex byte channel with the same reach test.
//
// Gathering a mesh surface keeps a triangle when its bounding sphere may
// meet the request's (a square-root-free upper estimate that never drops an
// overlapping triangle) and it faces the request's normal axis B (unit
// normal . B > 0.25) until 254 indices are held (85 triangles), in surface order,
// the rest are dropped. A landscape sector gives the cells under the
// decal's rectangle (at most 1024 indices). The candidate list and the
// cell list live on the stack: nothing is allocated.
//
// Every builder appends to the writer it is given and answers the writer's
// vertex count afterwards; a builder that builds nothing leaves the count
// as it was. Threads: no state of their own; the landscape builder reads
// the scene's landscape and every builder the game time. Main thread in
// the game.
#include <cstdint>

#include "core/Math.h"
#include "scene/DecalClip.h"
#include "scene/DecalRequest.h"

namespace kyv {

struct LeafSurface;
class Landscape;
class LandscapeSector;
namespace rend {
class GeometryWriter;
}

constexpr uint32_t kDecalMaxCandidateIndices = 254; // 85 triangles
constexpr float kDecalFacingLimit = 0.25f;          // unit normal . B must exceed it

namespace DecalGeometry {

// Gathers the triangles of a mesh surface (layouts 6, 20 and 21) under the
// request and cuts them with the surface's layout member of ClipTriangles
// and the request's uv case. permanent: as ClipTriangles. Builds nothing for
// another layout, a surface without vertices, indices or centres, or
// triangles that name a vertex at or past the surface's m_vertexCount
// (those are passed over).
uint32_t BuildOnMesh(rend::GeometryWriter& writer, const DecalRequest& request, const LeafSurface& surface,
                     uint32_t permanent);
// The cells of sector under the axis-aligned bounds of the decal's four
// rectangle corners (depth left out), cut by the landscape member of
// ClipTriangles; no facing or sphere test. The scene's landscape is used:
// nothing is built while the scene has none.
uint32_t BuildOnLandscape(rend::GeometryWriter& writer, const DecalRequest& request,
                          const LandscapeSector& sector, uint32_t permanent);
// The same over a given landscape.
uint32_t BuildOnLandscape(rend::GeometryWriter& writer, const DecalRequest& request,
                          const Landscape& landscape, const LandscapeSector& sector, uint32_t permanent);
// The decal's own rectangle cut to box {min x, y, z, max x, y, z}, always in
// the permanent form. Nothing for a null box.
uint32_t BuildInBox(rend::GeometryWriter& writer, const DecalRequest& request, const float* box);

// The description's uv rectangle (the default, whole texture, without a
// description).
DecalUvRect UvRectOf(const DecalRequest& request);

} // namespace DecalGeometry

// The render models' vertex painter (a VertexPainter, SceneServices.h):
// geometryPart is a render ModelGeomPart (vertex format, vertex
// array, index triples, the third block as the painted channel index of
// each triangle corner, the fourth block as triangle centres of 12 bytes,
// word3 the index count, word4 the bits of the part's f32 triangle radius).
// Paints through DecalsSystem::PaintVertices: corners whose channel index is
// at or past channelVertexCount, or whose vertex lies past the part's vertex
// block, are skipped, and no more triangles are walked than the index,
// third and fourth blocks hold from the part's offsets. Nothing for a null
// part.
void PaintGeometryPart(const void* geometryPart, const Vec3& point, float radius, float intensity,
                       uint32_t channelByte, uint8_t* dest, const uint8_t* source,
                       uint32_t channelVertexCount);

} // namespace kyv
