/*
 * Builds view volumes from six planes and eight corners, tests boxes and swept spheres against
 * them, and handles portal geometry and polygon clipping. A frustum's plane normals point outward,
 * so a distance of zero or more is outside. The setters work out corners in camera space, turn
 * them to the world and set planeMask to all ones. The box tests first reject on one corner per
 * plane, then look for a real crossing, relying on the plane and corner order the setters share.
 * ClipPolygonByPlane goes the other way and keeps the positive side.
 */
#include "render/Frustum.h"

#include <cmath>
#include <utility>

namespace kyv::rend {

namespace {

// Side planes: 2 right, 3 left, 4 top, 5 bottom. With the rectangle's corners
// in order around it (0 top left, 1 top right, 2 bottom right, 3 bottom
// left), plane k passes through the eye and the corners of edge kSideEdge[k-2]
// (edge e runs from corner e to corner e + 1).
constexpr int kSideEdge[4] = {1, 3, 0, 2};

// The crossing test's neighbours per plane (1 to 5) and the far corner that
// lies on the plane.
struct PlaneNeighbours {
    // Slots of planes beyond this count are filler and are not read.
    int count;
    int planes[4];
    int farCorner;
};
// Plane 2 (right) meets the far, top and bottom planes (1, 4, 5) and passes through far corner 2
// (bottom right). The table depends on the corner order and on kSideEdge, so they have to change
// together.
constexpr PlaneNeighbours kNeighbours[6] = {
    {0, {0, 0, 0, 0}, 0}, // the near plane is not tested for crossing
    {4, {2, 3, 4, 5}, 0}, {3, {1, 4, 5, 0}, 2}, {3, {1, 4, 5, 0}, 0},
    {3, {1, 2, 3, 0}, 0}, {3, {1, 2, 3, 0}, 2},
};

// Slack for rounding, so that a crossing point on the edge shared by two planes is not lost.
constexpr float kNeighbourTolerance = 0.01f;

// A camera-space direction turned to the world and normalised; the distance
// is n·eye plus the offset.
Plane BuildPlane(const Vec3& eye, const Matrix4& rotation, const Vec3& cameraDir, float offset) {
    // The offset applies to the unit normal. For a near plane with direction (0, 0, -1), offset
    // -0.5, the eye at the origin and no rotation, a point at depth 0.2 gets the distance -0.2 +
    // 0.5 = 0.3 and is outside.
    Vec3 n = rotation.TransformVector(cameraDir);
    n.Normalize();
    return Plane::Make(n, Dot(n, eye) + offset);
}

Vec3 ToWorld(const Vec3& eye, const Matrix4& rotation, const Vec3& cameraPoint) {
    return eye + rotation.TransformVector(cameraPoint);
}

Vec3 BoxCorner(const BoundingBox& box, uint8_t mask) {
    return box.GetCorner(mask);
}

// A point exactly on the plane counts as outside, so a box that merely touches the volume from
// outside is rejected.
bool Outside(const Plane& plane, const Vec3& p) {
    return plane.Distance(p) >= 0.0f;
}

// Takes the corners in camera space, where the eye is the origin: the cross product of two
// neighbouring corners is then normal to the plane through both and the eye, and the offset is
// zero. Corners (1, 1, 1) and (1, -1, 1) give (2, 0, -2), which points out to the right.
void SetSidePlanes(Frustum& frustum, const Vec3& eye, const Matrix4& rotation, const Vec3 corners[4]) {
    Vec3 inside{};
    for (int i = 0; i < 4; ++i) inside += corners[i] * 0.25f;
    for (int k = 0; k < 4; ++k) {
        const int e = kSideEdge[k];
        Vec3 n = Cross(corners[e], corners[(e + 1) & 3]);
        if (Dot(n, inside) > 0.0f) n = -n; // outward whatever the winding
        frustum.planes[2 + k] = BuildPlane(eye, rotation, n, 0.0f);
    }
}

// Stage 2 and 4 of the classification; mask selects the planes tested for
// crossing (bits of planes wholly inside are cleared when `clear` is set).
int ClassifyCrossing(const Frustum& frustum, const BoundingBox& box, uint32_t& mask, bool clear) {
    bool crossed = false;
    for (int p = 1; p < 6; ++p) {
        if (!(mask & (1u << p))) continue;
        const Plane& plane = frustum.planes[p];
        const Vec3 a = BoxCorner(box, plane.positiveCorner);
        // The positive corner lies furthest out along the normal; when it is inside, the whole box
        // is inside this plane.
        if (!Outside(plane, a)) {
            if (clear) mask &= ~(1u << p);
            continue;
        }
        const Vec3 b = BoxCorner(box, plane.negativeCorner);
        const Vec3 onPlane = frustum.farCorners[kNeighbours[p].farCorner];
        // Finds where the box diagonal from a to b meets the plane, measured from a known point on
        // it. With a 3 outside and b 1 inside, u is -3 / -4 = 0.75.
        const float denom = Dot(plane.normal, b - a);
        // Stage 1 saw b inside this plane and a is outside, so denom < 0.
        const float u = denom != 0.0f ? Dot(plane.normal, onPlane - a) / denom : 0.0f;
        const Vec3 x = a + (b - a) * u;
        bool insideNeighbours = true;
        for (int i = 0; i < kNeighbours[p].count; ++i) {
            if (frustum.planes[kNeighbours[p].planes[i]].Distance(x) > kNeighbourTolerance) {
                insideNeighbours = false;
                break;
            }
        }
        // The point is on the plane and within its neighbours, so the box touches a face of the
        // volume.
        if (insideNeighbours) return kFrustumCrossing;
        crossed = true;
    }
    // The near plane takes no part in this, so a box that straddles it alone counts as inside.
    if (!crossed) return kFrustumInside;

    // The box straddles planes away from the volume's faces: it still meets
    // the volume when an edge of the frustum passes through it.
    for (int i = 0; i < 4; ++i) {
        // These are the side edges, from the eye to the far corners; the next loop walks the rim
        // of the far rectangle.
        if (SegmentIntersectsAabb(frustum.eye, frustum.farCorners[i], box)) return kFrustumCrossing;
    }
    for (int i = 0; i < 4; ++i) {
        if (SegmentIntersectsAabb(frustum.farCorners[i], frustum.farCorners[(i + 1) & 3], box))
            return kFrustumCrossing;
    }
    return kFrustumOutside;
}

// Tests the corner deepest inside along each normal: if even that one is outside a plane, so is
// the whole box. Unlike the crossing test, this includes the near plane.
bool RejectedBy(const Frustum& frustum, const BoundingBox& box, uint32_t mask) {
    for (int p = 0; p < 6; ++p) {
        if (!(mask & (1u << p))) continue;
        const Plane& plane = frustum.planes[p];
        if (Outside(plane, BoxCorner(box, plane.negativeCorner))) return true;
    }
    return false;
}

} // namespace

void Frustum::SetPerspective(const Vec3& eye, const Matrix4& rotation, Frustum& frustum, float verticalFov,
                             float aspect, float nearDist, float farDist) {
    // Half the view height at distance 1. With a 90 degree angle t is 1, so aspect 1.5 and near
    // distance 2 put the near corners at x = 3 and y = 2 either side of the axis.
    const float t = std::tan(verticalFov * 0.5f);
    frustum.eye = eye;
    frustum.planes[0] = BuildPlane(eye, rotation, {0.0f, 0.0f, -1.0f}, -nearDist);
    frustum.planes[1] = BuildPlane(eye, rotation, {0.0f, 0.0f, 1.0f}, farDist);

    const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    Vec3 nearRect[4];
    for (int i = 0; i < 4; ++i) {
        nearRect[i] = {sx[i] * t * aspect * nearDist, sy[i] * t * nearDist, nearDist};
        frustum.nearCorners[i] = ToWorld(eye, rotation, nearRect[i]);
        frustum.farCorners[i] =
            ToWorld(eye, rotation, {sx[i] * t * aspect * farDist, sy[i] * t * farDist, farDist});
    }
    // Needs the camera-space rectangle, not nearCorners, and a near distance above zero, since at
    // zero the rectangle shrinks to the eye and gives no normals.
    SetSidePlanes(frustum, eye, rotation, nearRect);
    frustum.planeMask = 0xFFFFFFFFu;
}

void Frustum::SetFromRect(Frustum& frustum, const Vec3& eye, const Matrix4& rotation, const Vec2 rect[4],
                          float distance, float farDist, const Plane& portalPlane) {
    frustum.eye = eye;
    // The portal plane turned round becomes the near plane, so the side its normal points to is
    // inside the volume.
    frustum.planes[0] = Plane::Make(-portalPlane.normal, -portalPlane.d);
    frustum.planes[1] = BuildPlane(eye, rotation, {0.0f, 0.0f, 1.0f}, farDist);

    // Similar triangles carry the rectangle to the far plane: x = 2 at distance 4 becomes 50 at
    // distance 100. A zero distance puts the far corners on the view axis instead of dividing by
    // zero.
    const float farScale = distance != 0.0f ? farDist / distance : 0.0f;
    Vec3 corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = {rect[i].x, rect[i].y, distance};
        frustum.nearCorners[i] = ToWorld(eye, rotation, corners[i]);
        frustum.farCorners[i] = ToWorld(eye, rotation, {rect[i].x * farScale, rect[i].y * farScale, farDist});
    }
    SetSidePlanes(frustum, eye, rotation, corners);
    frustum.planeMask = 0xFFFFFFFFu;
}

void Frustum::SetOrthographic(const Vec3& eye, const Matrix4& rotation, float width, float height,
                              Frustum& frustum, float nearDist, float farDist) {
    const float hw = width * 0.5f;
    const float hh = height * 0.5f;
    const float depth = farDist - nearDist;
    frustum.eye = eye;
    frustum.planes[0] = BuildPlane(eye, rotation, {0.0f, 0.0f, -1.0f}, -nearDist);
    frustum.planes[1] = BuildPlane(eye, rotation, {0.0f, 0.0f, 1.0f}, farDist);

    // Each side leans out by 1% of its half extent over the depth; the edge
    // vectors run from 99% of the half extent at the far end back to the full
    // half extent at the eye.
    const float lean = depth > 0.0f ? 0.01f : 0.0f;
    // Keeps the divisions below defined when the far distance is not beyond the near one; lean is
    // zero then and the sides run straight.
    const float run = depth > 0.0f ? depth : 1.0f;
    struct Side {
        Vec3 normal; // camera space, outward
        Vec3 point;  // on the plane at the eye
    };
    const Side sides[4] = {
        {{run, 0.0f, -lean * hw}, {hw, 0.0f, 0.0f}},   // right
        {{-run, 0.0f, -lean * hw}, {-hw, 0.0f, 0.0f}}, // left
        {{0.0f, run, -lean * hh}, {0.0f, hh, 0.0f}},   // top
        {{0.0f, -run, -lean * hh}, {0.0f, -hh, 0.0f}}, // bottom
    };
    for (int k = 0; k < 4; ++k) {
        Vec3 n = sides[k].normal;
        // BuildPlane normalises the normal itself, but the offset has to be measured along the
        // unit normal too, hence this separate copy.
        n = n * (1.0f / std::sqrt(n.LengthSquared() + kNormalizeEpsilon));
        frustum.planes[2 + k] = BuildPlane(eye, rotation, sides[k].normal, Dot(n, sides[k].point));
    }

    const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    // The corners must follow the leaning planes. With near 0, far 100 and a half width of 50,
    // growFar is 1.01 and the far corners lie at 50.5.
    const float growNear = 1.0f + lean * nearDist / run;
    const float growFar = 1.0f + lean * farDist / run;
    for (int i = 0; i < 4; ++i) {
        frustum.nearCorners[i] =
            ToWorld(eye, rotation, {sx[i] * hw * growNear, sy[i] * hh * growNear, nearDist});
        frustum.farCorners[i] = ToWorld(eye, rotation, {sx[i] * hw * growFar, sy[i] * hh * growFar, farDist});
    }
    frustum.planeMask = 0xFFFFFFFFu;
}

int Frustum::ClassifyBox(const Frustum& frustum, const BoundingBox& box) {
    // The low six bits select all six planes, whatever planeMask holds.
    if (RejectedBy(frustum, box, 0x3Fu)) return kFrustumOutside;
    uint32_t mask = 0x3Fu;
    return ClassifyCrossing(frustum, box, mask, false);
}

// Clears the bits of planes the box is wholly inside, also when the answer is a crossing. Later
// calls skip those planes, so the next box has to lie within this one or planeMask has to be
// restored first.
int Frustum::ClassifyBoxMasked(Frustum& frustum, const BoundingBox& box) {
    if (RejectedBy(frustum, box, frustum.planeMask)) return kFrustumOutside;
    return ClassifyCrossing(frustum, box, frustum.planeMask, true);
}

// Rejects against all six planes but looks for crossings only on those left in planeMask, which it
// does not change.
int Frustum::ClassifyBoxMaskedEdges(const Frustum& frustum, const BoundingBox& box) {
    if (RejectedBy(frustum, box, 0x3Fu)) return kFrustumOutside;
    uint32_t mask = frustum.planeMask;
    return ClassifyCrossing(frustum, box, mask, false);
}

// Sweeps a sphere along the direction and tries the points where its centre crosses planes 1 to 5.
// Radius and length are compared with the ray parameter, so the direction should have unit length.
bool Frustum::IntersectSweptSegment(const Vec3& start, const Vec3& direction, const Frustum& frustum,
                                    float radius, float length) {
    float candidates[5];
    int count = 0;
    for (int p = 1; p < 6; ++p) {
        const Plane& plane = frustum.planes[p];
        const float e = Dot(plane.normal, direction);
        const float s = plane.Distance(start);
        float g = 0.0f;
        float f = 0.0f;
        if (e != 0.0f) {
            // The centre is radius inside the plane at one value and radius outside at the other.
            // With s = -5, e = 1 and radius 1 they are 4 and 6, and the candidate between them is
            // 5.
            g = (-radius - s) / e;
            f = (radius - s) / e;
            if (g > f) std::swap(g, f);
        } else {
            if (radius < s) continue; // parallel and beyond the plane
            g = 0.0f;
            f = 1e32f;
        }
        if (g > -radius && g < length) candidates[count++] = (g + f) * 0.5f;
    }
    for (int c = 0; c < count; ++c) {
        const Vec3 point = start + direction * candidates[c];
        bool inside = true;
        for (const Plane& plane : frustum.planes) {
            // The near plane gives no candidate of its own but can still rule one out here.
            if (plane.Distance(point) > radius) {
                inside = false;
                break;
            }
        }
        if (inside) return true;
    }
    return false;
}

Vec3 Portal::ComputeCentre(const Portal& portal) {
    const uint32_t n = portal.pointCount < kMaxPoints ? portal.pointCount : kMaxPoints;
    // An empty portal gets the origin as its centre, which avoids dividing by zero.
    if (n == 0) return {};
    Vec3 sum{};
    for (uint32_t i = 0; i < n; ++i) sum += portal.points[i];
    return sum * (1.0f / float(n));
}

void Portal::ComputePlane(Portal& portal) {
    if (portal.pointCount <= 2) {
        portal.plane = Plane::Make({}, 0.0f);
        return;
    }
    const Vec3 c = ComputeCentre(portal);
    const Vec3 u = portal.points[0] - c;
    const Vec3 v = portal.points[1] - c;
    // The order of the points decides which way the normal faces: points (1, 0, 0) and (0, 1, 0)
    // around a centre at the origin give (0, 0, -1).
    Vec3 n = Cross(v, u);
    n.Normalize();
    portal.plane = Plane::Make(n, Dot(n, portal.points[0]));
}

// Compares squared distances and takes one root at the end; a portal without points has radius 0.
float Portal::ComputeRadius(const Vec3& centre, const Portal& portal) {
    const uint32_t n = portal.pointCount < kMaxPoints ? portal.pointCount : kMaxPoints;
    float best = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float d = (portal.points[i] - centre).LengthSquared();
        if (d > best) best = d;
    }
    return std::sqrt(best);
}

ClipResult ClipPolygonByPlane(ClipPolygon& polygon, const Plane& plane, float epsilon) {
    const uint32_t n = polygon.count;
    if (n > ClipPolygon::kMaxPoints) return ClipResult::TooLarge;

    enum Side : uint8_t { kFront, kOn, kBehind };
    float dist[ClipPolygon::kMaxPoints];
    Side side[ClipPolygon::kMaxPoints];
    bool anyFront = false;
    bool anyBehind = false;
    for (uint32_t i = 0; i < n; ++i) {
        dist[i] = plane.Distance(polygon.points[i]);
        // Points within epsilon count as on the plane: they are kept, but they neither force a
        // clip nor start a crossing.
        side[i] = std::fabs(dist[i]) < epsilon ? kOn : (dist[i] >= 0.0f ? kFront : kBehind);
        anyFront |= side[i] == kFront;
        anyBehind |= side[i] == kBehind;
    }
    // The polygon is left as it was for every result but Clipped. One without points ends here as
    // OnPlane.
    if (!anyFront) return anyBehind ? ClipResult::Behind : ClipResult::OnPlane;
    if (!anyBehind) return ClipResult::Front;

    // Cutting a convex polygon adds at most one point: a square that loses one corner keeps 3 and
    // gains 2, making 5. Running past the limit gives TooLarge.
    const uint32_t limit = n + 1 < ClipPolygon::kMaxPoints ? n + 1 : ClipPolygon::kMaxPoints;
    Vec3 out[ClipPolygon::kMaxPoints + 1];
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        if (side[i] != kBehind) {
            if (count == limit) return ClipResult::TooLarge;
            out[count++] = polygon.points[i];
        }
        // An edge that ends on the plane adds no point, because its end is already kept as a
        // corner.
        const bool crosses =
            (side[i] == kFront && side[j] == kBehind) || (side[i] == kBehind && side[j] == kFront);
        if (!crosses) continue;
        if (count == limit) return ClipResult::TooLarge;
        // The two distances have opposite signs, so the divisor is not zero and t lies between 0
        // and 1: distances 3 and -1 give 0.75.
        const float t = dist[i] / (dist[i] - dist[j]);
        const Vec3& a = polygon.points[i];
        const Vec3& b = polygon.points[j];
        Vec3 x = a + (b - a) * t;
        // Axis-aligned planes put the crossing exactly on the plane.
        if (plane.normal.x == 1.0f)
            x.x = plane.d;
        else if (plane.normal.x == -1.0f)
            x.x = -plane.d;
        if (plane.normal.y == 1.0f)
            x.y = plane.d;
        else if (plane.normal.y == -1.0f)
            x.y = -plane.d;
        if (plane.normal.z == 1.0f)
            x.z = plane.d;
        else if (plane.normal.z == -1.0f)
            x.z = -plane.d;
        out[count++] = x;
    }
    // Copied back only now, because the loop still reads the old points and a TooLarge return must
    // leave them untouched.
    for (uint32_t i = 0; i < count; ++i) polygon.points[i] = out[i];
    polygon.count = count;
    return ClipResult::Clipped;
}

} // namespace kyv::rend
