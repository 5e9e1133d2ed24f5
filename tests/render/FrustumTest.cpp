// View frustums, box classification, swept spheres, portals, the polygon
// cut, and the segment-box test underneath the classification.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Math.h"
#include "render/Frustum.h"

namespace kyv::rend {
namespace {

// Eye at the origin looking along +Z, 90 degrees, square, near 1, far 100:
// the side planes are x = ±z and y = ±z.
Frustum MakeView() {
    Frustum f;
    Frustum::SetPerspective({0, 0, 0}, Matrix4::Identity(), f, kHalfPi, 1.0f, 1.0f, 100.0f);
    return f;
}

// The answer must not depend on which end comes first, so each row runs with its ends in both
// orders. Touching counts as meeting, while a gap of 0.001 is already a miss.
TEST(SegmentIntersectsAabbTest, SeparatesOnBoxAxesAndOnCrossProducts) {
    const BoundingBox box{{0, 0, 0}, {1, 1, 1}};
    struct Case {
        const char* name;
        Vec3 a;
        Vec3 b;
        bool meets;
    };
    // The two diagonals differ only in where they pass the box, whose largest x + z is 2. The one
    // with x + z = 2 reaches (1, 0.5, 1) halfway and touches. The one with x + z = 3 stays clear,
    // though its x, y and z ranges each overlap the box, so only an axis from a cross product can
    // separate it. Rows with equal ends give a zero direction and must still work as a point test.
    const Case cases[] = {
        {"through the middle", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},
        {"along a face", {-1, 1, 0.5f}, {2, 1, 0.5f}, true},
        {"along an edge", {0, 0, -5}, {0, 0, 5}, true},
        {"ending on the surface", {-1, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, true},
        {"ending just short", {-1, 0.5f, 0.5f}, {-0.001f, 0.5f, 0.5f}, false},
        {"point inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"point on a corner", {1, 1, 1}, {1, 1, 1}, true},
        {"point outside", {1.001f, 0.5f, 0.5f}, {1.001f, 0.5f, 0.5f}, false},
        // Overlaps on all three axes, missed past the corner (x + z = 3).
        {"diagonal past a corner", {-0.5f, 0.5f, 3.5f}, {3.5f, 0.5f, -0.5f}, false},
        {"diagonal through a corner", {-0.5f, 0.5f, 2.5f}, {2.5f, 0.5f, -0.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SegmentIntersectsAabb(c.a, c.b, box), c.meets);
        EXPECT_EQ(SegmentIntersectsAabb(c.b, c.a, box), c.meets) << "either direction";
    }
}

TEST(FrustumTest, PerspectivePlanesPointOutAndCornersLieOnThem) {
    Frustum f;
    // Turned a quarter about Y and moved; forward is the rotation's Z row.
    const Matrix4 rotation = Matrix4::RotationY(kHalfPi);
    const Vec3 eye{3, 4, 5};
    Frustum::SetPerspective(eye, rotation, f, 1.0f, 1.5f, 2.0f, 50.0f);
    const Vec3 forward = rotation.GetRow(2);
    // Ten units ahead lies between near 2 and far 50 and on the view axis, so a negative distance
    // to all six planes proves that the normals point out of the volume.
    const Vec3 inside = eye + forward * 10.0f;
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        // Distance gives world units only for a unit normal, and the tolerances below rely on
        // that.
        EXPECT_NEAR(f.planes[p].normal.Length(), 1.0f, 1e-5f);
        EXPECT_LT(f.planes[p].Distance(inside), 0.0f);
    }
    // Plane 0 is the near plane and plane 1 the far one. The far check allows ten times the error
    // because its point lies much farther out.
    EXPECT_NEAR(f.planes[0].Distance(eye + forward * 2.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(f.planes[1].Distance(eye + forward * 50.0f), 0.0f, 1e-3f);
    // The table of points on planes: far corner 1 on planes 1, 3, 4; far
    // corner 3 on planes 1, 2, 5.
    for (int p : {1, 3, 4}) EXPECT_NEAR(f.planes[p].Distance(f.farCorners[0]), 0.0f, 1e-3f) << p;
    // The corner array counts from 0, so far corner 3 is farCorners[2]. It is diagonally opposite
    // farCorners[0]: the two share the far plane and no side plane.
    for (int p : {1, 2, 5}) EXPECT_NEAR(f.planes[p].Distance(f.farCorners[2]), 0.0f, 1e-3f) << p;
    // A new frustum starts with every bit set, not just the six in use. The masked test relies on
    // this to try all planes at the root.
    EXPECT_EQ(f.planeMask, 0xFFFFFFFFu);
    // A corner number holds one bit per axis, so XOR with 7 flips all three and names the
    // diagonally opposite corner, as 3 becomes 4.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(f.planes[p].negativeCorner, f.planes[p].positiveCorner ^ 7);
}

TEST(FrustumTest, ClassifiesBoxesAsOutsideInsideOrCrossing) {
    const Frustum f = MakeView();
    struct Case {
        const char* name;
        BoundingBox box;
        int expected;
    };
    // Crossing the near plane alone still counts as inside; crossing a side or the far plane does
    // not. For the box just beyond a side, the smallest x is 5.01 and the largest z is 5, so even
    // its nearest edge has x > z. In the last row the edge at x 100.5, z 101 passes the right
    // plane and the edge at z 99 passes the far one, yet no point passes both, since x never
    // exceeds 100 in the volume.
    const Case cases[] = {
        {"well inside", {{-1, -1, 10}, {1, 1, 12}}, kFrustumInside},
        {"crossing only the near plane", {{-0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 1.5f}}, kFrustumInside},
        {"behind the eye", {{-1, -1, -5}, {1, 1, -2}}, kFrustumOutside},
        {"beyond the far plane", {{-1, -1, 101}, {1, 1, 102}}, kFrustumOutside},
        {"beyond a side by a little", {{5.01f, -1, 4}, {6, 1, 5}}, kFrustumOutside},
        {"crossing a side", {{4, -1, 4.5f}, {6, 1, 5}}, kFrustumCrossing},
        {"crossing the far plane", {{-1, -1, 99}, {1, 1, 101}}, kFrustumCrossing},
        {"containing the whole frustum", {{-1000, -1000, -1000}, {3000, 1000, 1000}}, kFrustumCrossing},
        // Straddles the far and right planes but not the volume near their
        // edge: no single plane rejects it, the edge test does.
        {"beside the far right edge", {{100.5f, -1, 99}, {102, 1, 101}}, kFrustumOutside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Frustum::ClassifyBox(f, c.box), c.expected);
        EXPECT_EQ(Frustum::ClassifyBoxMaskedEdges(f, c.box), c.expected) << "all planes masked in";
        // ClassifyBoxMasked clears bits in the frustum it is given, so each row needs a copy with
        // a full mask. Otherwise later boxes would skip planes that an earlier one had passed.
        Frustum copy = f;
        EXPECT_EQ(Frustum::ClassifyBoxMasked(copy, c.box), c.expected);
    }
}

TEST(FrustumTest, MaskedClassificationNarrowsTheMaskForChildren) {
    Frustum f = MakeView();
    const BoundingBox parent{{-1, -1, 10}, {1, 1, 12}};
    EXPECT_EQ(Frustum::ClassifyBoxMasked(f, parent), kFrustumInside);
    // Bits 1 to 5 are 0x3E, and 0xFFFFFFFF without them is 0xFFFFFFC1. The near bit stays even
    // though this parent lies wholly past z = 1.
    EXPECT_EQ(f.planeMask, 0xFFFFFFC1u) << "planes 1-5 passed; the near plane and unused bits stay";

    // A child beyond the far plane is not tested against it any more.
    const BoundingBox child{{-1, -1, 101}, {1, 1, 102}};
    // This box is not really within the parent, which makes the skipped plane visible. The
    // narrowed mask holds only for boxes contained in the one that narrowed it; for others the
    // answer can be wrong, as here.
    EXPECT_EQ(Frustum::ClassifyBoxMasked(f, child), kFrustumInside);
    // The edge form still rejects with all six planes and keeps the mask.
    EXPECT_EQ(Frustum::ClassifyBoxMaskedEdges(f, child), kFrustumOutside);
    EXPECT_EQ(f.planeMask, 0xFFFFFFC1u);

    // Crossing stops at the first plane crossed; planes before it are cleared.
    Frustum g = MakeView();
    // A new view is needed because f has already lost bits 1 to 5 and would not test the right
    // side at all.
    EXPECT_EQ(Frustum::ClassifyBoxMasked(g, {{4, -1, 4.5f}, {6, 1, 5}}), kFrustumCrossing);
    // 0x3D is 111101 in binary: bit 1 is cleared and bit 2 stays for the plane crossed. Bits 3 to
    // 5 stay as well, because the test returned before reaching those planes, although the box
    // lies within them.
    EXPECT_EQ(g.planeMask & 0x3Fu, 0x3Du) << "the far plane cleared, the right side crossed";
}

TEST(FrustumTest, OrthographicSidesLeanOutByOnePercentOverTheDepth) {
    Frustum f;
    // Width 20 and height 10 are full sizes, so the sides start at 10 and 5 from the axis. One
    // percent over the depth makes that 10.1 and 5.05 at the far end.
    Frustum::SetOrthographic({0, 0, 0}, Matrix4::Identity(), 20.0f, 10.0f, f, 0.0f, 100.0f);
    // Right side: x = 10 at the eye, 10.1 at depth 100.
    EXPECT_NEAR(f.planes[2].Distance({10, 0, 0}), 0.0f, 1e-4f);
    EXPECT_NEAR(f.planes[2].Distance({10.1f, 0, 100}), 0.0f, 1e-4f);
    EXPECT_NEAR(f.planes[4].Distance({0, 5.05f, 100}), 0.0f, 1e-4f);
    // With straight sides this point would be 0.05 outside; the lean leaves it inside by about as
    // much.
    EXPECT_LT(f.planes[3].Distance({-10.05f, 0, 100}), 0.0f);
    EXPECT_EQ(Frustum::ClassifyBox(f, {{-9, -4, 10}, {9, 4, 90}}), kFrustumInside);
    // The smallest x, 10.2, is beyond even the widest point of the right side, so the lean cannot
    // let this box in.
    EXPECT_EQ(Frustum::ClassifyBox(f, {{10.2f, -1, 10}, {11, 1, 20}}), kFrustumOutside);

    // Zero depth: straight sides, no division by zero.
    Frustum flat;
    // Near and far are both 5, so a lean worked out per unit of depth would have nothing to divide
    // by.
    Frustum::SetOrthographic({0, 0, 0}, Matrix4::Identity(), 2.0f, 2.0f, flat, 5.0f, 5.0f);
    for (const Plane& p : flat.planes) EXPECT_TRUE(IsFiniteFloat(p.d));
}

TEST(FrustumTest, RectangleFrustumPassesThroughThePortalCorners) {
    Frustum f;
    // The corners are given in the view's x and y at the portal's depth of 4. The volume is off
    // centre: it widens from the eye through y = z/4 below and y = z/2 above.
    const Vec2 rect[4] = {{-1, 2}, {1, 2}, {1, 1}, {-1, 1}};
    const Plane portal = Plane::Make({0, 0, 1}, 4.0f); // the portal at z = 4, normal away from the eye
    Frustum::SetFromRect(f, {0, 0, 0}, Matrix4::Identity(), rect, 4.0f, 50.0f, portal);
    for (int k = 2; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(f.planes[k].d, 0.0f, 1e-5f) << "through the eye";
        // The rectangle's centre is (0, 1.5, 4), and four times that is (0, 6, 16), still short of
        // the far distance 50.
        EXPECT_LT(f.planes[k].Distance({0, 6, 16}), 0.0f) << "the rectangle's centre ray is inside";
    }
    // The near plane is the portal turned round, with normal and d both negated. It still
    // describes z = 4 but now faces the eye, as the outward rule for frustum planes requires.
    EXPECT_EQ(f.planes[0].normal, Vec3(0, 0, -1));
    EXPECT_EQ(f.planes[0].d, -4.0f);
    EXPECT_NEAR(f.planes[3].Distance({-1, 2, 4}), 0.0f, 1e-5f);
    // At z = 12 the volume spans y 3 to 6 and x -3 to 3, and at z = 14 y 3.5 to 7, so y 4.5 to 5.5
    // fits throughout. The next box ends at y = 0, below the lower side.
    EXPECT_EQ(Frustum::ClassifyBox(f, {{-0.5f, 4.5f, 12}, {0.5f, 5.5f, 14}}), kFrustumInside);
    EXPECT_EQ(Frustum::ClassifyBox(f, {{-0.5f, -1, 12}, {0.5f, 0, 14}}), kFrustumOutside);

    // The reversed winding builds the same volume.
    const Vec2 reversed[4] = {rect[3], rect[2], rect[1], rect[0]};
    Frustum r;
    // If the side normals simply followed the corner order, they would point inward here and the
    // same box would be rejected.
    Frustum::SetFromRect(r, {0, 0, 0}, Matrix4::Identity(), reversed, 4.0f, 50.0f, portal);
    EXPECT_EQ(Frustum::ClassifyBox(r, {{-0.5f, 4.5f, 12}, {0.5f, 5.5f, 14}}), kFrustumInside);
}

TEST(FrustumTest, SweptSphereMeetsTheFrustumOnlyWithinItsLength) {
    const Frustum f = MakeView();
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 direction;
        float radius;
        float length;
        bool meets;
    };
    // The first two rows differ only in length. The sweep meets the right side x = z at z = 5,
    // after 15 units: 40 gets there, while 10 ends at z = 0, still 5/√2, about 3.5, away with a
    // radius of 0.5. The parallel row stays 30/√2, about 21, from that side. The grazing row
    // starts 0.5/√2, about 0.35, outside it, within its radius of 1.
    const Case cases[] = {
        {"entering through the right side", {5, 0, -10}, {0, 0, 1}, 0.5f, 40.0f, true},
        {"stopping before the side", {5, 0, -10}, {0, 0, 1}, 0.5f, 10.0f, false},
        {"passing above", {0, 50, 10}, {1, 0, 0}, 1.0f, 10.0f, false},
        {"parallel to the right side, beyond the radius", {50, -10, 20}, {0, 1, 0}, 1.0f, 100.0f, false},
        {"grazing the right side within the radius", {10.5f, 0, 10}, {0, 0, 1}, 1.0f, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Frustum::IntersectSweptSegment(c.start, c.direction, f, c.radius, c.length), c.meets);
    }
}

TEST(PortalTest, CentrePlaneAndRadius) {
    struct Case {
        const char* name;
        uint32_t count;
        Vec3 points[4];
        Vec3 centre;
        Vec3 normal;
        float d;
        float radius;
    };
    // The centre is the mean of the points: the triangle gives (2, 1, 1), where the middle of its
    // bounds would be (2, 1.5, 1.5). The radius reaches the farthest point, here √(2² + 1²) = √5.
    // The normal is opposite to the right-hand rule for the point order, so reversing the points
    // flips the plane. Fewer than three points leave a zero normal and d.
    const Case cases[] = {
        {"square at z 5",
         4,
         {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}},
         {0, 0, 5},
         {0, 0, -1},
         -5.0f,
         std::sqrt(2.0f)},
        {"triangle at x 2",
         3,
         {{2, 0, 0}, {2, 3, 0}, {2, 0, 3}},
         {2, 1, 1},
         {-1, 0, 0},
         -2.0f,
         std::sqrt(5.0f)},
        {"two points: no plane", 2, {{0, 0, 0}, {4, 0, 0}}, {2, 0, 0}, {0, 0, 0}, 0.0f, 2.0f},
        {"no points", 0, {}, {0, 0, 0}, {0, 0, 0}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Portal portal;
        portal.pointCount = c.count;
        for (uint32_t i = 0; i < c.count; ++i) portal.points[i] = c.points[i];
        const Vec3 centre = Portal::ComputeCentre(portal);
        EXPECT_TRUE(Vec3::IsNear(centre, c.centre, 1e-5f));
        Portal::ComputePlane(portal);
        EXPECT_TRUE(Vec3::IsNear(portal.plane.normal, c.normal, 1e-5f));
        EXPECT_NEAR(portal.plane.d, c.d, 1e-4f);
        EXPECT_NEAR(Portal::ComputeRadius(centre, portal), c.radius, 1e-5f);
    }

    Portal square;
    square.pointCount = 4;
    const Vec3 pts[4] = {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}};
    for (int i = 0; i < 4; ++i) square.points[i] = pts[i];
    Portal::ComputePlane(square);
    // A corner bit is set where the normal's component is not negative. For (0, 0, -1) that sets
    // the x and y bits and clears z, bit 2, which gives 3.
    EXPECT_EQ(square.plane.positiveCorner, 3) << "x and y zero count as non-negative";
    EXPECT_EQ(square.plane.negativeCorner, 4);

    Portal broken;
    broken.pointCount = 1000; // only the 16 stored points are read
    EXPECT_TRUE(IsFiniteFloat(Portal::ComputeRadius({}, broken)));
}

// Nothing checks the size here, so callers must pass no more points than the array holds.
ClipPolygon MakePolygon(std::initializer_list<Vec3> points) {
    ClipPolygon p;
    for (const Vec3& v : points) p.points[p.count++] = v;
    return p;
}

ClipPolygon RegularPolygon(uint32_t n) {
    ClipPolygon p;
    for (uint32_t i = 0; i < n; ++i) {
        const float a = 2.0f * kPi * float(i) / float(n);
        p.points[p.count++] = {std::cos(a), std::sin(a), 0.0f};
    }
    return p;
}

bool SamePolygon(const ClipPolygon& a, const ClipPolygon& b) {
    if (a.count != b.count) return false;
    // The second bound matters for the polygon whose count is 17: without it the comparison would
    // read past the array.
    for (uint32_t i = 0; i < a.count && i < ClipPolygon::kMaxPoints; ++i)
        if (!(a.points[i] == b.points[i])) return false;
    return true;
}

TEST(ClipPolygonTest, AnswersAndUnchangedPolygons) {
    const Plane xPlane = Plane::Make({1, 0, 0}, 0.0f);
    struct Case {
        const char* name;
        ClipPolygon polygon;
        Plane plane;
        ClipResult expected;
    };
    ClipPolygon oversized = RegularPolygon(16);
    // The count is raised by hand because building 17 points would write past the array.
    oversized.count = 17;
    const Case cases[] = {
        {"triangle lying in the plane", MakePolygon({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}), xPlane,
         ClipResult::OnPlane},
        {"triangle in front", MakePolygon({{1, 0, 0}, {2, 1, 0}, {1, 0, 1}}), xPlane, ClipResult::Front},
        {"triangle in front touching", MakePolygon({{0, 0, 0}, {2, 1, 0}, {1, 0, 1}}), xPlane,
         ClipResult::Front},
        {"triangle behind", MakePolygon({{-1, 0, 0}, {-2, 1, 0}, {-1, 0, 1}}), xPlane, ClipResult::Behind},
        {"behind touching", MakePolygon({{0, 0, 0}, {-2, 1, 0}, {-1, 0, 1}}), xPlane, ClipResult::Behind},
        // 15 points in front and two crossings do not fit in 16.
        {"16-gon losing one vertex", RegularPolygon(16), Plane::Make({-1, 0, 0}, -0.99f),
         ClipResult::TooLarge},
        {"count past the array", oversized, xPlane, ClipResult::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut works in place, so it gets a copy and the row keeps the original to compare
        // with. Every answer in this table must leave the points as they were.
        ClipPolygon polygon = c.polygon;
        EXPECT_EQ(ClipPolygonByPlane(polygon, c.plane, 1e-4f), c.expected);
        EXPECT_TRUE(SamePolygon(polygon, c.polygon)) << "left unchanged";
    }
}

TEST(ClipPolygonTest, KeepsTheFrontPartWithExactCrossingsOnAxisPlanes) {
    struct Case {
        const char* name;
        Plane plane;
        uint32_t count;
        float crossX; // x of every point of the result on the plane
    };
    const Case cases[] = {
        {"x >= 0", Plane::Make({1, 0, 0}, 0.0f), 4, 0.0f},
        {"x <= 0.3 (normal -1 takes -d)", Plane::Make({-1, 0, 0}, -0.3f), 4, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Either cut removes two of the four corners and adds two crossings, so the count stays at
        // 4.
        ClipPolygon square = MakePolygon({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
        ASSERT_EQ(ClipPolygonByPlane(square, c.plane, 1e-4f), ClipResult::Clipped);
        ASSERT_EQ(square.count, c.count);
        int onPlane = 0;
        for (uint32_t i = 0; i < square.count; ++i) {
            EXPECT_GE(c.plane.Distance(square.points[i]), -1e-6f);
            // The comparison is exact on purpose: a crossing on an axis plane has to carry the
            // plane's own coordinate, and an interpolated x that is off by one rounding step fails
            // here.
            if (square.points[i].x == c.crossX) ++onPlane;
        }
        EXPECT_EQ(onPlane, 2);
    }

    // A vertex on the plane is kept and not doubled.
    ClipPolygon diamond = MakePolygon({{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}});
    // Two of the vertices have x = 0 and count as on the plane. Only (-1, 0, 0) is dropped, which
    // leaves 3; adding crossings beside the two kept vertices would give 5.
    ASSERT_EQ(ClipPolygonByPlane(diamond, Plane::Make({1, 0, 0}, 0.0f), 1e-4f), ClipResult::Clipped);
    EXPECT_EQ(diamond.count, 3u);

    // 15 points: one vertex cut gives 16, which fits.
    ClipPolygon fifteen = RegularPolygon(15);
    // Fourteen vertices stay and two crossings join them, exactly filling the array.
    EXPECT_EQ(ClipPolygonByPlane(fifteen, Plane::Make({-1, 0, 0}, -0.99f), 1e-4f), ClipResult::Clipped);
    EXPECT_EQ(fifteen.count, 16u);
}

} // namespace
} // namespace kyv::rend
