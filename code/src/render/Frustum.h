#pragma once
// View frustums (six planes with the corner points of the volume) built from
// a perspective camera, from a rectangle seen through a portal or as an
// orthographic box; box classification against them; the portal record's
// centre, plane and radius; and the cut of a convex polygon by a plane.
//
// Plain math on caller-owned records: any thread, no shared state.
//
// Camera convention: the camera rotation's rows 0 to 2 are its right, up and
// forward axes (a camera-space direction v maps to v x rotation), as for
// every other matrix of the engine.
#include <cstdint>

#include "core/Math.h"

namespace kyv::rend {

// Answers of Frustum::ClassifyBox and its masked forms.
constexpr int kFrustumOutside = 0;
constexpr int kFrustumInside = 1;
constexpr int kFrustumCrossing = 2;

struct Frustum {
    // Normals point out of the volume: p is outside a plane when
    // n·p - d >= 0. Plane 0 near, 1 far, 2 and 3 one opposite side pair, 4
    // and 5 the other. Each plane's positiveCorner is the box's outer corner
    // (farthest along the normal), negativeCorner its inner corner.
    Plane planes[6];
    Vec3 eye;
    Vec3 farCorners[4];  // in order around the far rectangle
    Vec3 nearCorners[4]; // in the same order
    // The planes the masked classifications test (bit n = plane n); every
    // constructor sets all bits.
    uint32_t planeMask = 0xFFFFFFFFu;

    // rotation: the camera's axes in rows 0 to 2 (translation ignored);
    // verticalFov in radians, aspect = width / height.
    static void SetPerspective(const Vec3& eye, const Matrix4& rotation, Frustum& frustum, float verticalFov,
                               float aspect, float nearDist, float farDist);
    // rect: four camera-space (x, y) corners in order around the rectangle,
    // lying at `distance` along the view axis (a portal's projected bounds).
    // Each side plane passes through the eye and two neighbouring corners
    // (the normal is turned outward whatever the winding); the far plane lies
    // at farDist; the near plane is portalPlane turned around.
    static void SetFromRect(Frustum& frustum, const Vec3& eye, const Matrix4& rotation, const Vec2 rect[4],
                            float distance, float farDist, const Plane& portalPlane);
    // A box of width x height across the view axis from nearDist to farDist;
    // the sides lean outward so the half extents grow by 1% over the depth.
    static void SetOrthographic(const Vec3& eye, const Matrix4& rotation, float width, float height,
                                Frustum& frustum, float nearDist, float farDist);

    // kFrustumOutside, kFrustumInside or kFrustumCrossing. The near plane
    // only rejects: a box crossing only the near plane is inside.
    static int ClassifyBox(const Frustum& frustum, const BoundingBox& box);
    // Tests only the planes of frustum.planeMask and clears the bit of each
    // plane the box lies wholly inside, so a walk over a box hierarchy can
    // hand the narrowed mask to the children (the caller saves and restores
    // it around each branch).
    static int ClassifyBoxMasked(Frustum& frustum, const BoundingBox& box);
    // All six planes reject; only the masked planes are tested for crossing;
    // the mask is not changed.
    static int ClassifyBoxMaskedEdges(const Frustum& frustum, const BoundingBox& box);

    // Whether a sphere of `radius` swept from start along direction, over the
    // parameters 0..length, meets the frustum (tested at the middle of each
    // side plane's entry-exit interval).
    static bool IntersectSweptSegment(const Vec3& start, const Vec3& direction, const Frustum& frustum,
                                      float radius, float length);
};

// A zone portal: a convex polygon with its plane. The plane's corner bytes
// are the sign masks (positiveCorner: bit set where the normal component is
// zero or positive; negativeCorner: where it is negative).
struct Portal {
    static constexpr uint32_t kMaxPoints = 16;

    Vec3 points[kMaxPoints];
    uint32_t pointCount = 0;
    Plane plane;

    // The average of the points; the origin for a portal without points.
    static Vec3 ComputeCentre(const Portal& portal);
    // From the first two points around the centre (normal (p1-c) x (p0-c),
    // normalised); with two points or fewer a zero normal and distance 0.
    static void ComputePlane(Portal& portal);
    // The largest distance from centre to a point (0 without points).
    static float ComputeRadius(const Vec3& centre, const Portal& portal);
};

// Polygon for ClipPolygonByPlane: up to 16 points.
struct ClipPolygon {
    static constexpr uint32_t kMaxPoints = 16;
    Vec3 points[kMaxPoints];
    uint32_t count = 0;
};

// Answers of ClipPolygonByPlane.
enum class ClipResult : int {
    Front = 0,    // nothing behind the plane: polygon unchanged
    Behind = 1,   // nothing in front, something behind: unchanged
    OnPlane = 2,  // every point within epsilon of the plane: unchanged
    Clipped = 3,  // the front part replaced the polygon
    TooLarge = 4, // the front part would not fit in 16 points: unchanged
};

// Keeps the part of the polygon in front of the plane (n·p - d >= 0); points
// within epsilon of the plane count as on it. A count above 16 is treated as
// TooLarge (nothing read past the array).
ClipResult ClipPolygonByPlane(ClipPolygon& polygon, const Plane& plane, float epsilon);

} // namespace kyv::rend
