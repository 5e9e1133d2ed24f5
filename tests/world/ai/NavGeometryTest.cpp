// The navigation mesh's grid geometry and bucket index, the hull table and
// its cvars, and the segment-box test of the core's maths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Cvar.h"
#include "core/Math.h"
#include "world/ai/NavHulls.h"
#include "world/ai/NavMesh.h"
#include "world/ai/NavTestSupport.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

// Pins down, by worked numbers, how world positions map to cells and node heights, and checks hull
// sizes, cvar limits and segment-box contact. The mesh tests first construct a SceneGrid, which is
// never named again but must stay in scope: NavMesh's static cell functions take no grid argument
// and answer for the grid it sets. Nodes are then added by hand, with no physics world, and
// queried directly or through the bucket index. The cvar test works on process-wide state, so it
// puts back each value it changes.
TEST(NavGeometryTest, HeightAtIsTheSameAcrossTheWrap) {
    // A sloped node against the low-X, low-Z corner of a wrapping world.
    navtest::SceneGrid grid(-64.0f, -32.0f, 256.0f, 192.0f, 3.0f);
    NavMesh mesh;
    const int32_t node = navtest::AddNode(mesh, 0, 0, 2, 2, 5.0f, Vec3{0.2f, 1.0f, -0.1f});
    const struct {
        float x, z;
    } points[] = {{-60.0f, -30.0f}, {-63.5f, -31.0f}, {-50.0f, -20.0f}, {-70.0f, -40.0f}};
    // The last point lies past both low edges of the node, so the plane has to extend beyond the
    // rectangle and still agree after a shift by a world's width.
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
        const float h = mesh.HeightAt(node, p.x, p.z);
        EXPECT_FLOAT_EQ(mesh.HeightAt(node, p.x + 256.0f, p.z), h);
        EXPECT_FLOAT_EQ(mesh.HeightAt(node, p.x - 256.0f, p.z), h);
        EXPECT_FLOAT_EQ(mesh.HeightAt(node, p.x, p.z + 192.0f), h);
        EXPECT_FLOAT_EQ(mesh.HeightAt(node, p.x + 256.0f, p.z - 192.0f), h);
    }
    // Just inside the high-X bound is just beyond the node's low-X edge: the
    // plane continues there rather than jumping a world's width away.
    const Vec3 n = NavMesh::NodeNormal(mesh.m_nodes[0]);
    // The node is 2 cells of 8 units each way, so its centre is 8 from its low edges, at (-56,
    // -24).
    const float centreX = -64.0f + 8.0f;
    const float centreZ = -32.0f + 8.0f;
    // 191 is -65 after one wrap of 256, so the X offset is 9 and the Z offset 0: with a slope of
    // 0.2 the height is about 5 + 1.8 = 6.8. Unwrapped, the offset would be -247 and the height
    // about -44.4.
    const float expected = 5.0f + (centreX - (-65.0f)) * n.x / n.y + (centreZ - (-24.0f)) * n.z / n.y;
    EXPECT_NEAR(mesh.HeightAt(node, 191.0f, -24.0f), expected, 1e-4f);
}

TEST(NavGeometryTest, CellsAreTruncatedOffsetsOverEight) {
    navtest::SceneGrid grid(-64.0f, -32.0f, 256.0f, 192.0f);
    // The offset loses its fraction before it is divided: -64.5 gives -0.5, then 0, while -65
    // gives -1, which as 16 bits is 65535, and 65535 / 8 = 8191. NaN and huge values must give 0,
    // although a plain cast of them to an integer is undefined in C++.
    const struct {
        float x;
        uint16_t cell;
    } cases[] = {{-64.0f, 0}, {-56.1f, 0}, {-56.0f, 1}, {191.9f, 31}, {-64.5f, 0}, {-65.0f, 8191},
                 {std::nanf(""), 0}, {1e30f, 0}, {-1e30f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(NavMesh::CellOfX(c.x), c.cell);
        // The Z origin is 32 above the X origin, so the shifted value has the same offset. 191.9
        // becomes 223.9, past the Z bound of 160, and still gives cell 31: cells are not limited
        // to the grid.
        EXPECT_EQ(NavMesh::CellOfZ(c.x + 32.0f), c.cell);
    }
    EXPECT_EQ(NavMesh::CellsX(), 32);
    EXPECT_EQ(NavMesh::CellsZ(), 24);
}

TEST(NavGeometryTest, TheBucketIndexNeedsSixteenCellsEachWay) {
    // Cell counts round to the nearest and bucket counts round up, at 16 cells a bucket: 123 / 8
    // is 15 cells, too few, and 124 / 8 = 15.5 is 16. 1000 / 8 = 125 cells need 8 buckets, and 136
    // / 8 = 17 need 2.
    const struct {
        float sizeX, sizeZ;
        bool built;
        int32_t width, height;
    } cases[] = {
        {123.0f, 512.0f, false, 0, 0}, {512.0f, 123.0f, false, 0, 0}, {124.0f, 124.0f, true, 1, 1},
        {256.0f, 1000.0f, true, 2, 8}, {129.0f, 136.0f, true, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizeX << " x " << c.sizeZ);
        navtest::SceneGrid grid(0.0f, 0.0f, c.sizeX, c.sizeZ);
        NavMesh mesh;
        // A 3 x 2 node over bucket seams, a node above a second floor of it,
        // a removed node and a last node in the grid's far corner.
        navtest::AddNode(mesh, 1, 0, 3, 2, 0.0f);
        navtest::AddNode(mesh, 2, 1, 1, 1, 6.0f);
        navtest::AddNode(mesh, 2, 1, 1, 1, 5.0f, Vec3{0, 1, 0}, kNavNodeRemoved);
        const uint16_t lastX = uint16_t(NavMesh::CellsX() - 1);
        const uint16_t lastZ = uint16_t(NavMesh::CellsZ() - 1);
        // This node has index 3, since the removed one still occupies index 2; the lookups below
        // rely on that order.
        navtest::AddNode(mesh, lastX, lastZ, 1, 1, 0.0f);
        mesh.BuildBucketIndex();
        EXPECT_EQ(mesh.m_bucketIndexBuilt, c.built);
        if (c.built) {
            EXPECT_EQ(mesh.m_bucketWidth, c.width);
            EXPECT_EQ(mesh.m_bucketHeight, c.height);
        }
        // Indexed or scanned, the answers are the same: the nearest stored
        // height, removed nodes skipped, the first found on a tie.
        EXPECT_EQ(mesh.FindNodeInCell(3, 1, 0.0f), 0);
        // Height 4 is 2 from node 1 and 4 from node 0. The removed node at 5 would be nearer than
        // both, so it would win if it were not skipped.
        EXPECT_EQ(mesh.FindNodeInCell(2, 1, 4.0f), 1);
        EXPECT_EQ(mesh.FindNodeInCell(2, 1, 2.0f), 0);
        // Node 0 at height 0 and node 1 at height 6 are both 3 away, so the lower index wins.
        EXPECT_EQ(mesh.FindNodeInCell(2, 1, 3.0f), 0);
        // No height difference is too large for a match; a caller that needs a limit must check it
        // itself.
        EXPECT_EQ(mesh.FindNodeInCell(1, 0, 100.0f), 0);
        EXPECT_EQ(mesh.FindNodeInCell(4, 0, 0.0f), -1);
        EXPECT_EQ(mesh.FindNodeInCell(0, 0, 0.0f), -1);
        EXPECT_EQ(mesh.FindNodeInCell(lastX, lastZ, 0.0f), 3);
    }
}

TEST(NavHullTest, TheTableAndHeights) {
    // The last two columns follow from radius and height as for a capsule: foot is -(radius +
    // height / 2) and top is 2 * radius + height. HUMAN_HULL gives -(0.4 + 0.35) = -0.75 and 0.8 +
    // 0.7 = 1.5.
    const struct {
        const char* name;
        float radius, height, step, foot, top;
    } hulls[kNavHullCount] = {
        {"HUMAN_HULL", 0.4f, 0.7f, 0.3f, -0.75f, 1.5f},
        {"SMALL_HULL", 0.45f, 0.01f, 0.4f, -0.455f, 0.91f},
        {"TINY_HULL", 0.2f, 0.01f, 0.25f, -0.205f, 0.41f},
        {"WIDE_HULL", 0.5f, 0.5f, 0.4f, -0.75f, 1.5f},
        {"LARGE_HULL", 0.7f, 0.8f, 0.5f, -1.1f, 2.2f},
        {"WIDE_LOW_HULL", 1.9f, 0.01f, 0.6f, -1.905f, 3.81f},
        {"GIGANT_HULL", 4.0f, 2.0f, 2.5f, -5.0f, 10.0f},
    };
    for (int32_t i = 0; i < kNavHullCount; ++i) {
        SCOPED_TRACE(hulls[i].name);
        const NavHull& h = kNavHulls[i];
        EXPECT_STREQ(h.name, hulls[i].name);
        EXPECT_EQ(h.radius, hulls[i].radius);
        EXPECT_EQ(h.height, hulls[i].height);
        EXPECT_EQ(h.stepHeight, hulls[i].step);
        EXPECT_FLOAT_EQ(h.footOffset, hulls[i].foot);
        EXPECT_EQ(h.isBox, 0);
        EXPECT_FLOAT_EQ(h.bounds.max.y, hulls[i].top);
        EXPECT_EQ(h.bounds.min.y, 0.0f);
        EXPECT_EQ(h.bounds.min.x, -h.radius);
        EXPECT_EQ(h.bounds.max.z, h.radius);
        EXPECT_FLOAT_EQ(Hull_GetHeight(i), hulls[i].top);
    }
    EXPECT_EQ(Hull_GetHeight(0), 1.5f);
    EXPECT_EQ(Hull_GetHeight(6), 10.0f);
    // kNavHullCount is the first index past the table; it and negative indices must give 0.
    for (const int32_t outside : {-1, kNavHullCount, 1000}) EXPECT_EQ(Hull_GetHeight(outside), 0.0f);
}

TEST(NavHullTest, CvarsOfTheHullsAndCreatures) {
    // `after` is the value once the cvar's range is applied: 9 becomes 6, the last hull index, and
    // 500 and 2.5 are brought to 200 and 10.
    const struct {
        const char* name;
        const char* value;
        uint32_t flags;
        const char* set;
        float after;
    } cases[] = {
        {"wg_draw", "0", CVAR_NOSAVE, "-3", -3.0f},
        {"wg_testRouteType", "0", CVAR_NOSAVE, "12", 12.0f},
        {"wg_hullType", "0", CVAR_NOSAVE, "9", 6.0f},
        {"wg_autoRebuild", "1", CVAR_NOSAVE, "-1", 0.0f},
        {"ai_monsterDistToUpdate", "30.00", 0, "500", 200.0f},
        {"ai_monsterDistToUpdate", "30.00", 0, "2.5", 10.0f},
    };
    // Registration is shared by the whole process, so another test may have closed it already.
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cvar* cvar = FindCvar(c.name);
        ASSERT_NE(cvar, nullptr);
        EXPECT_STREQ(cvar->GetDefault(), c.value);
        EXPECT_EQ(cvar->GetFlags(), c.flags);
        cvar->SetFromString(c.set);
        EXPECT_EQ(cvar->GetType() == CVAR_FLOAT ? cvar->GetFloat() : float(cvar->GetInt()), c.after);
        // The default goes back in for later tests, and for the 30.0 check below, which would
        // otherwise read the 10 left by the last row.
        cvar->SetFromString(c.value);
    }
    const Cvar* distance = FindCvar("ai_monsterDistToUpdate");
    EXPECT_EQ(distance->GetType(), CVAR_FLOAT);
    EXPECT_EQ(distance->GetFloat(), 30.0f);
    EXPECT_TRUE(distance->GetDescription() == nullptr || std::strlen(distance->GetDescription()) == 0);
    EXPECT_EQ(distance->m_callback, nullptr);
}

TEST(SegmentBoxTest, FacesEdgesPointsAndTheCrossAxes) {
    const BoundingBox box{Vec3{0, 0, 0}, Vec3{1, 1, 1}};
    // The two corner rows run along x + y = 2.2 and x + y = 1.9, while the box reaches x + y = 2
    // at its corner, so only the second meets it. Touching counts as meeting, and a zero-length
    // segment acts as a point.
    const struct {
        const char* what;
        Vec3 a, b;
        bool meets;
    } cases[] = {
        {"along the top face", {0, 1, 0.5f}, {1, 1, 0.5f}, true},
        {"along an edge, past both ends", {-1, 1, 1}, {2, 1, 1}, true},
        {"parallel just above the face", {0, 1.001f, 0.5f}, {1, 1.001f, 0.5f}, false},
        {"ending on the face", {0.5f, 3, 0.5f}, {0.5f, 1, 0.5f}, true},
        {"point inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"point on a face", {1, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, true},
        {"point on a corner", {1, 1, 1}, {1, 1, 1}, true},
        {"point just outside", {1.001f, 0.5f, 0.5f}, {1.001f, 0.5f, 0.5f}, false},
        // Both segments overlap the box on every box axis; only a cross
        // axis tells the one passing the corner from the one cutting it.
        {"passing the corner", {2.2f, 0, 0.5f}, {0, 2.2f, 0.5f}, false},
        {"cutting the corner", {1.9f, 0, 0.5f}, {0, 1.9f, 0.5f}, true},
        {"through the middle", {-5, -4.5f, -5}, {6, 5.5f, 6}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SegmentIntersectsAabb(c.a, c.b, box), c.meets);
        // Swapping the ends must not change the answer.
        EXPECT_EQ(SegmentIntersectsAabb(c.b, c.a, box), c.meets);
    }
}

} // namespace
