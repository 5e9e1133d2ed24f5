#pragma once
// One decal to place: its description, its oriented box (centre, half sizes,
// normal and tangent axes), the v and alpha ramp along it and the six clip
// planes the geometry builders cut scene triangles against. Placement fills
// it; skid marks tilt the side planes so that a pair may meet in a line.
//
// Limits: none; a request is a plain record that its owner keeps unchanged
// from the time it is queued until the placement that reads it has run.
// Threads: a plain record; whoever holds it.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

struct DecalDescription; // the decal descriptions' record

// The part of the decal texture a description uses: u offset, v offset,
// u scale, v scale, in this order (the first four fields of a description).
struct DecalUvRect {
    float m_uOffset = 0.0f;
    float m_vOffset = 0.0f;
    float m_uScale = 1.0f;
    float m_vScale = 1.0f;
};

// A clip plane: a point p is inside when Dot(m_normal, p) - m_d >= 0 (a NaN
// distance counts as inside). 20 bytes; the last word is spare.
struct DecalPlane {
    Vec3 m_normal{};
    float m_d = 0.0f;
    uint32_t m_spare = 0;
};
static_assert(sizeof(DecalPlane) == 20);

// The line where two clip planes meet: a point on it and its direction (not
// normalised).
struct DecalLine {
    Vec3 m_point{};
    Vec3 m_direction{};
};

// Planes of a request by index.
constexpr uint32_t kDecalPlaneFront = 0; // +B, B.c - sz
constexpr uint32_t kDecalPlaneBack = 1;  // -B, -(B.c) - sz
constexpr uint32_t kDecalPlaneUMin = 2;  // +A, A.c - sx
constexpr uint32_t kDecalPlaneUMax = 3;  // -A, -(A.c) - sx
constexpr uint32_t kDecalPlaneVMax = 4;  // -E, -(E.c) - sy
constexpr uint32_t kDecalPlaneVMin = 5;  // +E, E.c - sy
constexpr uint32_t kDecalPlaneCount = 6;

struct DecalRequest {
    // Fills every field for a plain box: the description, centre, half sizes
    // (sx along A, sy along E = B x A, sz along B), the normal axis B and the
    // tangent axis A (both unit, at right angles), v scale 1, v offset 0,
    // both alphas 1 and the six planes of the box. Nothing is checked: axes
    // that are not unit give planes of another box.
    void Set(const DecalDescription* description, const Vec3& centre, const Vec3& normalAxis,
             const Vec3& tangentAxis, const Vec3& halfSizes) {
        m_description = description;
        m_centre = centre;
        m_halfSizes = halfSizes;
        m_normalAxis = normalAxis;
        m_tangentAxis = tangentAxis;
        m_vScale = 1.0f;
        m_vOffset = 0.0f;
        m_alphaFar = 1.0f;
        m_alphaNear = 1.0f;
        const Vec3 e = Cross(normalAxis, tangentAxis);
        const float bc = Dot(normalAxis, centre), ac = Dot(tangentAxis, centre), ec = Dot(e, centre);
        m_planes[kDecalPlaneFront] = {normalAxis, bc - halfSizes.z, 0};
        m_planes[kDecalPlaneBack] = {-normalAxis, -bc - halfSizes.z, 0};
        m_planes[kDecalPlaneUMin] = {tangentAxis, ac - halfSizes.x, 0};
        m_planes[kDecalPlaneUMax] = {-tangentAxis, -ac - halfSizes.x, 0};
        m_planes[kDecalPlaneVMax] = {-e, -ec - halfSizes.y, 0};
        m_planes[kDecalPlaneVMin] = {e, ec - halfSizes.y, 0};
    }

    const DecalDescription* m_description = nullptr; // held by the decal system
    Vec3 m_centre{};
    Vec3 m_halfSizes{};   // sx, sy, sz
    Vec3 m_normalAxis{};  // B, the projection direction, out of the surface
    Vec3 m_tangentAxis{}; // A, the u direction
    float m_vScale = 1.0f;
    float m_vOffset = 0.0f;
    float m_alphaFar = 1.0f;  // alpha at v = 1
    float m_alphaNear = 1.0f; // alpha at v = 0
    DecalPlane m_planes[kDecalPlaneCount]{};
};

} // namespace kyv
