// Decal placement: gathering a surface's triangles under a request, placing
// and storing the result, the frame's placement jobs, the leaves' placement
// calls and the per-vertex painter.
#include "scene/DecalPlacement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "core/Timer.h"
#include "scene/DecalsSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/RenderModel.h"
#include "render/VertexFormats.h"

namespace kyv {

namespace {

// Turns decal requests into clipped vertices, and paints per-vertex bytes under a sphere. A leaf
// first takes an owner index, then either queues its surfaces as jobs for the frame or places at
// once and gets handles back. Both ways meet in PlaceOnSurface, which builds into the system's
// temporary buffer through a copy of its writer and passes the vertex count on to StoreDecal. Jobs
// hold pointers, so requests and surfaces must stay alive until the jobs have run. Painting stores
// no decal and shares just the reach test with the mesh builder.
constexpr float kNormalEpsilon = 1.1920929e-7f;

bool IsMeshLayout(uint32_t layout) {
    return layout == kDecalSourceXNpTn || layout == kDecalSourceXNpApTn || layout == kDecalSourceXNpC;
}

// The position is taken from the first 12 bytes of a vertex. Copying the bytes puts no alignment
// demand on the vertex array, and the caller must have checked index against the vertex count.
inline Vec3 ReadPosition(const uint8_t* vertices, uint32_t index, uint32_t stride) {
    Vec3 p;
    std::memcpy(&p, vertices + size_t(index) * stride, sizeof p);
    return p;
}

// Bit k set when centre k of the n (at most kNearChunk) may lie within
// limit (squared) of c; NaN distances count as near, so the exact test
// afterwards decides them as it would without this step.
constexpr uint32_t kNearChunk = 64;
// The vector loop below walks the centres as one run of floats, so padding in Vec3 would shift the
// lanes.
static_assert(sizeof(Vec3) == 3 * sizeof(float));
inline uint64_t NearMask(const Vec3* centres, uint32_t n, const Vec3& c, float limit) {
    uint64_t near = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    // Four centres a step, transposed from x y z records; the same single
    // precision steps as the scalar loop.
    const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
    const __m128 reach = _mm_set1_ps(limit);
    const float* f = &centres[0].x;
    // A step reads exactly the 12 floats of four centres, so nothing past the array is loaded.
    // With n = 10 two steps cover 0 to 7 and the scalar loop takes 8 and 9.
    for (; k + 4 <= n; k += 4) {
        const __m128 a = _mm_loadu_ps(f + 3 * k);                       // x0 y0 z0 x1
        const __m128 b = _mm_loadu_ps(f + 3 * k + 4);                   // y1 z1 x2 y2
        const __m128 d = _mm_loadu_ps(f + 3 * k + 8);                   // z2 x3 y3 z3
        const __m128 p = _mm_shuffle_ps(b, d, _MM_SHUFFLE(2, 1, 3, 2)); // x2 y2 x3 y3
        const __m128 q = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1)); // y0 z0 y1 z1
        const __m128 dx = _mm_sub_ps(cx, _mm_shuffle_ps(a, p, _MM_SHUFFLE(2, 0, 3, 0)));
        const __m128 dy = _mm_sub_ps(cy, _mm_shuffle_ps(q, p, _MM_SHUFFLE(3, 1, 2, 0)));
        const __m128 dz = _mm_sub_ps(cz, _mm_shuffle_ps(q, d, _MM_SHUFFLE(3, 0, 3, 1)));
        const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        // An ordered greater-than is false for NaN, so such a lane is not marked far and comes out
        // near after the inversion.
        const uint32_t far = uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(t, reach)));
        // With far = 0101 (binary) at k = 4, the inverted lanes 1 and 3 set bits 5 and 7.
        near |= uint64_t(~far & 0xFu) << k;
    }
#endif
    for (; k < n; ++k) {
        const float dx = c.x - centres[k].x, dy = c.y - centres[k].y, dz = c.z - centres[k].z;
        // Written as "not greater" instead of "less or equal" so that NaN gives the same bit as in
        // the vector loop.
        near |= uint64_t(!(dx * dx + dy * dy + dz * dz > limit)) << k;
    }
    return near;
}

// The leaf's owner index, the leaf registered (with its light list) on
// first use.
uint32_t OwnerOf(SceneNode& leaf, DecalsSystem& system) {
    // A negative index means the leaf has no owner record yet; later calls reuse the stored index.
    if (leaf.m_decalOwner < 0) leaf.m_decalOwner = int32_t(system.AddOwner(&leaf.m_lights));
    return uint32_t(leaf.m_decalOwner);
}

bool IsHeldBack(const DecalRequest& request) {
    return request.m_description != nullptr && request.m_description->m_violence != 0 && IsLowViolence();
}

} // namespace

// ---------------------------------------------------------------------------
// Builders

namespace DecalGeometry {

DecalUvRect UvRectOf(const DecalRequest& request) {
    const DecalDescription* d = request.m_description;
    if (d == nullptr) return DecalUvRect{};
    return DecalUvRect{d->m_uOffset, d->m_vOffset, d->m_uScale, d->m_vScale};
}

uint32_t BuildOnMesh(rend::GeometryWriter& writer, const DecalRequest& request, const LeafSurface& surface,
                     uint32_t permanent) {
    // Paths that build nothing return this entry count. The result is the writer's total, not the
    // number added, so a caller that appends several decals must compare counts itself.
    const uint32_t before = writer.VerticesWritten();
    if (!IsMeshLayout(surface.m_vertexLayout)) return before;
    if (surface.m_vertices == nullptr || surface.m_triangles == nullptr || surface.m_centres == nullptr)
        return before;
    const uint32_t stride = rend::VertexFormatStride(surface.m_vertexLayout);
    // With a shorter stride, reading the last vertex's position would run past the array.
    if (stride < sizeof(Vec3)) return before;

    const Vec3 c = request.m_centre;
    const Vec3 axis = request.m_normalAxis;
    // Radius of the sphere around the decal's box, from the centre to a corner: half sizes 3, 4,
    // 12 give 13.
    const float s = std::sqrt(request.m_halfSizes.LengthSquared());
    // One radius stands for the surface's triangles here. It must be no smaller than that of the
    // largest one, or triangles that overlap are lost before the closer test below.
    const float reach = surface.m_radius + s;
    const float limit = reach * reach;
    const uint32_t vertexCount = surface.m_vertexCount;

    // The extra element is needed because 254 is no multiple of 3: at 252 held indices the loops
    // still accept a triangle, which brings the count to 255.
    uint16_t candidates[kDecalMaxCandidateIndices + 1];
    uint32_t count = 0;
    const uint32_t triangles = surface.m_triangleCount;
    const Vec3* centres = surface.m_centres;
    for (uint32_t first = 0; first < triangles && count < kDecalMaxCandidateIndices; first += kNearChunk) {
        // The cheap reach test for a chunk at once, without branches; the
        // triangles it keeps are tested in order below.
        uint64_t near = NearMask(centres + first, std::min(kNearChunk, triangles - first), c, limit);
        // Clearing the lowest set bit visits triangles in surface order, which decides who is kept
        // when the list fills up. A mask of 10100 (binary) gives first + 2, then first + 4.
        for (; near != 0 && count < kDecalMaxCandidateIndices; near &= near - 1) {
            const uint32_t i = first + uint32_t(std::countr_zero(near));
            const Vec3 centre = centres[i];
            const float t = (c - centre).LengthSquared();
            // A NaN distance gets through here and is rejected by the negated comparison further
            // down.
            if (t > limit) continue;
            const uint16_t* tri = surface.m_triangles + 3 * size_t(i);
            // Must come before the positions are read, since a bad index would read outside the
            // vertex array.
            if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) continue;
            const Vec3 p0 = ReadPosition(surface.m_vertices, tri[0], stride);
            const Vec3 p1 = ReadPosition(surface.m_vertices, tri[1], stride);
            const Vec3 p2 = ReadPosition(surface.m_vertices, tri[2], stride);
            // K / P + P (P = K / 4 + 1) is at least twice the distance to the
            // farthest corner, so no overlapping triangle is dropped.
            const float k = std::max({(centre - p0).LengthSquared(), (centre - p1).LengthSquared(),
                                      (centre - p2).LengthSquared()});
            const float p = (k * 0.5f + 2.0f) * 0.5f;
            // Stands in for t < (sqrt(K) + s) squared without the root. For K = 4 and s = 1, P is
            // 2 and the bound is (2 + 2 + 1) * 1 + 4 = 9, which is exact; for K = 16 it is 25.2
            // instead of 25, slightly generous.
            if (!(t < (k / p + p + s) * s + k)) continue;
            // The order of the factors decides which side is the front: corners (0,0,0), (1,0,0),
            // (0,1,0) give a normal along -z. Swapping them would put decals on the back faces.
            const Vec3 n = Cross(p2 - p0, p1 - p0);
            // The epsilon keeps the divisor above zero. A triangle without area gets a zero
            // normal, so its dot product is 0 and the facing test drops it.
            const float length = std::sqrt(n.LengthSquared() + kNormalEpsilon);
            const Vec3 unit{n.x / length, n.y / length, n.z / length};
            // For an axis of unit length, 0.25 admits normals up to about 75.5 degrees away from
            // it.
            if (!(Dot(unit, axis) > kDecalFacingLimit)) continue;
            candidates[count++] = tri[0];
            candidates[count++] = tri[1];
            candidates[count++] = tri[2];
        }
    }
    if (count == 0) return before;

    const DecalMeshSource source{surface.m_vertices, vertexCount, surface.m_vertexLayout};
    ClipTriangles(writer, candidates, count, request, source, UvRectOf(request), permanent,
                  ChooseUvCase(request));
    return writer.VerticesWritten();
}

uint32_t BuildOnLandscape(rend::GeometryWriter& writer, const DecalRequest& request,
                          const Landscape& landscape, const LandscapeSector& sector, uint32_t permanent) {
    const uint32_t before = writer.VerticesWritten();
    const Vec3 c = request.m_centre;
    const Vec3 a = request.m_tangentAxis * request.m_halfSizes.x;
    // The cross product supplies the rectangle's second in-plane direction, so a and e are its two
    // half edges.
    const Vec3 e = Cross(request.m_normalAxis, request.m_tangentAxis) * request.m_halfSizes.y;
    const Vec3 corners[4] = {c + a + e, c + a - e, c - a + e, c - a - e};
    // Seeded with a real corner, so no sentinel extremes are needed. A centre of (10, 5, 10),
    // normal y, tangent x and half sizes 2 and 1 give x 8 to 12, z 9 to 11 and y flat at 5.
    BoundingBox box{corners[0], corners[0]};
    for (const Vec3& q : corners) {
        box.min = Vec3{std::min(box.min.x, q.x), std::min(box.min.y, q.y), std::min(box.min.z, q.z)};
        box.max = Vec3{std::max(box.max.x, q.x), std::max(box.max.y, q.y), std::max(box.max.z, q.z)};
    }
    uint16_t cells[kLandscapeCellsInBoxRoom];
    // The count is cut to the array's room, so the clipper cannot be told to read past cells.
    const uint32_t count = std::min(landscape.CellsInBox(cells, box, sector), kLandscapeCellsInBoxRoom);
    if (count == 0) return before;
    ClipTriangles(writer, cells, count, request, landscape, sector, UvRectOf(request), permanent,
                  ChooseUvCase(request));
    return writer.VerticesWritten();
}

uint32_t BuildOnLandscape(rend::GeometryWriter& writer, const DecalRequest& request,
                          const LandscapeSector& sector, uint32_t permanent) {
    const Landscape* landscape = GetScene().m_landscape;
    if (landscape == nullptr) return writer.VerticesWritten();
    return BuildOnLandscape(writer, request, *landscape, sector, permanent);
}

uint32_t BuildInBox(rend::GeometryWriter& writer, const DecalRequest& request, const float* box) {
    if (box == nullptr) return writer.VerticesWritten();
    ClipRectangle(writer, request, box, UvRectOf(request), ChooseUvCase(request));
    return writer.VerticesWritten();
}

} // namespace DecalGeometry

// ---------------------------------------------------------------------------
// Placing and storing

uint32_t DecalsSystem::PlaceOnSurface(uint32_t owner, const DecalRequest& request, const LeafSurface& surface,
                                      bool permanent) {
    if (IsHeldBack(request)) return 0;
    if (request.m_description == nullptr || !m_temp) return 0; // nothing could be stored
    // A copy: it starts at vertex 0 of the temporary buffer every time, so
    // its count afterwards is the decal's.
    rend::GeometryWriter writer = m_tempWriter;
    // Stays 0 for a landscape surface without a sector, which then stores nothing.
    uint32_t n = 0;
    if (surface.m_landscape == 0) {
        n = DecalGeometry::BuildOnMesh(writer, request, surface, permanent ? 1 : 0);
    } else if (surface.m_sector != nullptr) {
        n = DecalGeometry::BuildOnLandscape(
            writer, request, *static_cast<const LandscapeSector*>(surface.m_sector), permanent ? 1 : 0);
    }
    // The writer began at vertex 0, so a count of 0 means that nothing was built.
    if (n == 0) return 0;
    // Just the count is passed on: the vertices lie at the start of the temporary buffer, so this
    // has to happen before another build overwrites them.
    return StoreDecal(request, n, owner, &surface, permanent);
}

uint32_t DecalsSystem::PlaceInBox(uint32_t owner, const DecalRequest& request, const float* box) {
    if (IsHeldBack(request)) return 0;
    if (request.m_description == nullptr || !m_temp || box == nullptr) return 0;
    rend::GeometryWriter writer = m_tempWriter;
    const uint32_t n = DecalGeometry::BuildInBox(writer, request, box);
    if (n == 0) return 0;
    // No surface goes with a box decal, and the flag is true because BuildInBox produces the
    // permanent form.
    return StoreDecal(request, n, owner, nullptr, true);
}

// ---------------------------------------------------------------------------
// Jobs

void DecalsSystem::QueuePlacement(uint32_t owner, const DecalRequest& request, const LeafSurface* surfaces,
                                  uint32_t surfaceCount) {
    if (m_jobCount >= kDecalMaxJobs) return; // the 33rd job of a frame is dropped
    // The job keeps the addresses of the request and the surface array, not copies. Both must
    // remain valid and unchanged until RunPlacementJobs.
    m_jobs[m_jobCount++] = DecalJob{owner, &request, surfaces, surfaces != nullptr ? surfaceCount : 0};
}

void DecalsSystem::RunPlacementJobs() {
    // The statistic first: it counts the jobs queued, whatever they place.
    if (m_jobCount > m_stats.m_maxJobs) m_stats.m_maxJobs = uint8_t(std::min(m_jobCount, 255u));
    for (uint32_t j = 0; j < m_jobCount && j < kDecalMaxJobs; ++j) {
        const DecalJob& job = m_jobs[j];
        if (job.m_request == nullptr) continue;
        for (uint32_t s = 0; s < job.m_surfaceCount; ++s)
            PlaceOnSurface(job.m_owner, *job.m_request, job.m_surfaces[s], false);
    }
    // Reset after the loop, so that the next frame's jobs start at the first slot again.
    m_jobCount = 0;
}

// ---------------------------------------------------------------------------
// The leaves' calls

void SceneNode::QueueDecalPlacement(const DecalRequest& request) {
    DecalsSystem* system = GetDecalsSystem();
    if (system == nullptr) return;
    const uint32_t owner = OwnerOf(*this, *system);
    system->QueuePlacement(owner, request, m_surfaces, m_surfaces != nullptr ? m_surfaceCount : 0);
}

uint32_t SceneNode::PlaceDecal(const DecalRequest& request, bool inBox, bool lastSurface, uint32_t* out,
                               uint32_t room) {
    DecalsSystem* system = GetDecalsSystem();
    if (system == nullptr) return 0;
    const uint32_t owner = OwnerOf(*this, *system);
    // Without room for a handle nothing is placed, so no permanent decal arises that the caller
    // could not refer to.
    if (out == nullptr) room = 0;
    if (inBox) {
        if (room == 0) return 0;
        const float box[6] = {m_cellBox.min.x, m_cellBox.min.y, m_cellBox.min.z,
                              m_cellBox.max.x, m_cellBox.max.y, m_cellBox.max.z};
        out[0] = system->PlaceInBox(owner, request, box);
        return out[0] != 0 ? 1 : 0;
    }
    const uint32_t surfaces = m_surfaces != nullptr ? m_surfaceCount : 0;
    // The landscape surface is a leaf's last one.
    const uint32_t first = lastSurface && m_sector != nullptr && surfaces > 0 ? surfaces - 1 : 0;
    uint32_t written = 0;
    // Placement ends once out is full, even if surfaces are left untried.
    for (uint32_t s = first; s < surfaces && written < room; ++s) {
        const uint32_t handle = system->PlaceOnSurface(owner, request, m_surfaces[s], true);
        // A failed placement writes 0 but does not advance, so the next handle takes its place.
        // Handles 5, 0, 9 leave 5, 9 in out and return 2; entries past the returned count mean
        // nothing.
        out[written] = handle;
        if (handle != 0) ++written;
    }
    return written;
}

// ---------------------------------------------------------------------------
// Painting

void DecalsSystem::PaintVertices(const LeafSurface& surface, uint32_t vertexCount, const Vec3& centre,
                                 float radius, float intensity, const uint8_t* source, uint8_t* dest,
                                 uint32_t elementCount, uint32_t byteOffset) {
    if (source == nullptr || dest == nullptr || byteOffset >= 4) return;
    if (surface.m_vertices == nullptr || surface.m_triangles == nullptr ||
        surface.m_paintIndices == nullptr || surface.m_centres == nullptr)
        return;
    const uint32_t stride = rend::VertexFormatStride(surface.m_vertexLayout);
    if (stride < sizeof(Vec3)) return;
    if (!IsFinite(centre) || !std::isfinite(radius) || !(radius > 0.0f) || !std::isfinite(intensity)) return;
    // Scales a squared distance to a fraction of the squared radius, which spares a square root
    // and a division at the corners.
    const float g = 1.0f / (radius * radius);
    if (!std::isfinite(g)) return; // a radius too small to reach anything
    const float reach = surface.m_radius + radius;
    const float limit = reach * reach;

    for (uint32_t i = 0; i < surface.m_triangleCount; ++i) {
        // Here NaN skips the triangle, unlike in NearMask, as no later test would settle it. There
        // is no facing test either, so back faces are painted too.
        if (!((centre - surface.m_centres[i]).LengthSquared() <= limit)) continue;
        for (uint32_t j = 0; j < 3; ++j) {
            const size_t corner = 3 * size_t(i) + j;
            // A corner has two indices: this one finds its position, the one from m_paintIndices
            // finds the element to paint. Each has its own bound.
            const uint32_t vertex = surface.m_triangles[corner];
            const uint32_t k = surface.m_paintIndices[corner];
            if (vertex >= vertexCount || k >= elementCount) continue;
            // Falloff follows the squared distance. With radius 10, distance 5 and intensity 0.5,
            // e is 0.25 and the amount 95.625, truncated to 95.
            float e = (centre - ReadPosition(surface.m_vertices, vertex, stride)).LengthSquared() * g;
            if (!(e < 1.0f)) e = 1.0f; // NaN too
            // In [-255, 255] before the truncation, so the sum stays small.
            const float amount = std::clamp((1.0f - e) * intensity * 255.0f, -255.0f, 255.0f);
            // The base value comes from source, so with separate buffers an element reached
            // through several triangles does not add up; the last corner written counts. A
            // negative intensity lowers the value.
            const int32_t value = int32_t(source[4 * size_t(k) + byteOffset]) + int32_t(amount);
            // A source byte of 200 plus 95 would be 295 and is held at 255 instead of wrapping.
            // The element's other three bytes are left as they are.
            dest[4 * size_t(k) + byteOffset] = uint8_t(std::clamp(value, 0, 255));
        }
    }
}

void PaintGeometryPart(const void* geometryPart, const Vec3& point, float radius, float intensity,
                       uint32_t channelByte, uint8_t* dest, const uint8_t* source,
                       uint32_t channelVertexCount) {
    if (geometryPart == nullptr) return;
    // The pointer arrives untyped, so the caller must really pass a ModelGeomPart.
    const ModelGeomPart& part = *static_cast<const ModelGeomPart*>(geometryPart);
    // A temporary view of the part, filled with just the fields that PaintVertices reads; no
    // vertex or index data is copied.
    LeafSurface surface;
    surface.m_vertexLayout = part.vertexFormat;
    surface.m_vertices = part.vertices;
    surface.m_triangles = part.indices;
    surface.m_paintIndices = part.third;
    // Relies on Vec3 being three packed floats, as asserted near the top.
    surface.m_centres = reinterpret_cast<const Vec3*>(part.fourth);
    // word3 comes from the file: the walk stays inside what the blocks hold.
    surface.m_triangleCount = std::min({part.word3 / 3, part.indexRoom / 3, part.fourthRoom});
    // Reinterprets the bits and does not convert the number: 0x40000000 becomes 2.0.
    surface.m_radius = std::bit_cast<float>(part.word4);
    DecalsSystem::PaintVertices(surface, part.vertexRoom, point, radius, intensity, source, dest,
                                channelVertexCount, channelByte);
}

} // namespace kyv
