// Overlap tests: the wrap copies of the sphere and oriented-box lists (how
// many, where, with the height step on X only), the list's silent cap, the
// fixed selections of the other tests, their drawing, and the box and plane
// helpers. The level is the scene's default box with a height step of 10,
// and the physics world is created over the same box and step.
#include "physics/PhysicsOverlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/Cvar.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace kyv;

namespace kyv {
// Declared in the named namespace because inside the anonymous one below it would name a different
// variable.
extern Cvar g_cvarAiVisualizeOverlaps;
} // namespace kyv

namespace {

// Crossing max x lowers y by this much and crossing min x raises it; crossing a z side leaves y
// alone. The scene and the physics world must both be given this value, or the expected copy
// heights no longer hold.
constexpr float kStep = 10.0f;
// The level is 2000 wide on x and z, so a wrap copy is shifted by 2000 on the side it crosses.
// These bounds must stay equal to the scene's default box, since the world is built from them and
// the scene is not.
const Vec3 kLevelMin{-1000.0f, -50.0f, -1000.0f};
const Vec3 kLevelMax{1000.0f, 1000.0f, 1000.0f};
// As a mask bit this is 1 << 13, the 0x2000 used below. The oriented-box query without kinds and
// mask is expected to report this group and leave out group 0.
constexpr uint32_t kVehicleGroup = 13;

// Sorts by address so that two sets of bodies compare equal whatever order the queries ran in.
// Duplicates are kept, so a body reported by two copies would fail the comparison. Expected lists
// must be sorted the same way.
std::vector<PhysicsObject*> Listed(const OverlapResultList& list) {
    std::vector<PhysicsObject*> objects(list.m_objects, list.m_objects + list.m_count);
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Gives the scene and the physics world the same level before each test and undoes the global
// settings afterwards. Tests add bodies through the two helpers and leave the wrap as it is.
class PhysicsOverlapTest : public kyv::test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        kyv::test::PhysicsWorldFixture::SetUp();
        Scene& scene = GetScene();
        scene.ComputeBounds(); // no zones: the default box
        scene.SetWrapFromBounds(kStep);
        // One unit past max x must come back as 1001 - 2000 = -999, ten lower. This checks the x
        // width and the sign of the step before any test relies on them.
        const Vec3 wrapped = scene.WrapPosition(Vec3{1001, 0, 0});
        ASSERT_EQ(wrapped.x, -999.0f) << "the scene's default box is not the level box of these tests";
        ASSERT_EQ(wrapped.y, -kStep);
        PhysicsWorld::Reset();
        ASSERT_TRUE(PhysicsWorld::CreateWorld(kLevelMin, kLevelMax, kStep));
        // With every bit set, no pair of groups is filtered out by this table, so the tests depend
        // on the kinds and masks they pass themselves.
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = 0xFFFFFFFFu;
        m_visualize = &g_cvarAiVisualizeOverlaps;
    }
    void TearDown() override {
        // The cvar outlives the test, so a level left at 2 would keep later tests drawing. The
        // pointer is still null if an assertion ended SetUp early, because GoogleTest runs
        // TearDown even then.
        if (m_visualize) m_visualize->SetInt(0);
        GetScene().SetWrapFromBounds(0.0f);
        kyv::test::PhysicsWorldFixture::TearDown();
    }

    // Takes half extents, so a half of 0.5 gives a box one unit wide. The group is set at
    // creation, unlike in DynamicBox.
    static PhysicsObject* StaticBox(const Vec3& position, const Vec3& half, uint32_t group = 0) {
        return PhysicsWorld::CreateStaticBox(nullptr, half, Matrix4::FromTranslation(position), group);
    }
    // AddBox takes no group, so another group is set afterwards, and only if the box was made.
    // Group 0 keeps what AddBox gave it.
    static PhysicsObject* DynamicBox(const Vec3& position, const Vec3& half, uint32_t group = 0) {
        PhysicsObject* object = AddBox(position, half, 1.0f);
        if (object && group != 0) object->SetCollisionGroup(group);
        return object;
    }

    // Null until the last line of SetUp, which tells TearDown whether there is a cvar to reset.
    Cvar* m_visualize = nullptr;
};

// ---------------------------------------------------------------------------
// Wrap copies

TEST_F(PhysicsOverlapTest, SphereQueriesTheWrapCopiesItReaches) {
    // Small boxes, each where exactly one query of one case can find it.
    const Vec3 half{0.5f, 0.5f, 0.5f};
    // The sphere has radius 2, so at (-999, 0, 999) it crosses min x and max z, and its copies are
    // centred at (1001, 10, 999), (-999, 0, -1001) and (1001, 10, -1001). Boxes 5, 6 and 11 must
    // never be found. Box 5 sits at z 997.8 so that its far side, 998.3, also stays short of the
    // other corner's Z copy, which begins at z 999.
    const Vec3 places[] = {
        {1, 0, 0},               // 0: middle
        {-998.5f, 0, 998.5f},    // 1: the (min x, max z) corner itself
        {999.5f, 10, 998.5f},    // 2: its X copy, raised by the height step
        {-998.5f, 0, -999.5f},   // 3: its Z copy, at the same height
        {999.5f, 10, -999.5f},   // 4: its diagonal copy
        {999.5f, 0, 997.8f},     // 5: where an X copy without the step would look
        {-998.5f, 10, -999.5f},  // 6: where a Z copy with the step would look
        {998.5f, 0, -998.5f},    // 7: the (max x, min z) corner
        {-999.5f, -10, -998.5f}, // 8: its X copy, lowered by the step
        {998.5f, 0, 999.5f},     // 9: its Z copy
        {-999.5f, -10, 999.5f},  // 10: its diagonal copy
        {2001, 0, 0},            // 11: one world away from the middle
    };
    std::vector<PhysicsObject*> bodies;
    for (const Vec3& p : places) {
        bodies.push_back(StaticBox(p, half));
        ASSERT_NE(bodies.back(), nullptr);
    }
    struct Case {
        const char* name;
        Vec3 centre;
        std::vector<int> found;
    };
    // The numbers are indices into places. At (999, 0, -999) the step changes sign: the X copy is
    // centred at (-1001, -10, -999), the Z copy at (999, 0, 1001) and the diagonal one at (-1001,
    // -10, 1001).
    const Case cases[] = {
        {"middle: one query", Vec3{0, 0, 0}, {0}},
        {"near (min x, max z): four queries", Vec3{-999, 0, 999}, {1, 2, 3, 4}},
        {"near (max x, min z): four queries", Vec3{999, 0, -999}, {7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlapResultList list;
        // Kinds 3 joins bit 1, static bodies, and bit 2, moving ones; the full mask admits every
        // group. Only position decides what is found here.
        PhysicsShared_OverlapSphere(list, c.centre, 2.0f, 3, 0xFFFFFFFFu);
        std::vector<PhysicsObject*> expected;
        for (int index : c.found) expected.push_back(bodies[size_t(index)]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listed(list), expected);
    }
}

TEST_F(PhysicsOverlapTest, OrientedBoxOutsideTheLevelQueriesTheWrappedBoxFirst) {
    // Centre past max x: wrapped to (-999, -10, 0), whose bounds cross min x,
    // so the X copy (+2000, +10) at (1001, 0, 0) follows.
    PhysicsObject* atWrapped = DynamicBox(Vec3{-998, -10, 0}, Vec3{0.5f, 0.5f, 0.5f}, kVehicleGroup);
    PhysicsObject* atCopy = DynamicBox(Vec3{999.5f, 0, 0}, Vec3{0.4f, 0.4f, 0.4f}, kVehicleGroup);
    // Lies within the wrapped query box, so its group alone keeps it out of the list.
    PhysicsObject* notVehicle = DynamicBox(Vec3{-998, -10, 1}, Vec3{0.5f, 0.5f, 0.5f}, 0);
    ASSERT_NE(atWrapped, nullptr);
    ASSERT_NE(atCopy, nullptr);
    ASSERT_NE(notVehicle, nullptr);

    OverlapResultList list;
    PhysicsShared_OverlapOrientedBox(list, PhysicsOrientedBox{Vec3{1001, 0, 0}, Vec3{2, 2, 2}, Quat{}});
    ASSERT_EQ(list.m_count, 2u);
    // Compared by slot and not through Listed, because the order is what this test checks: the
    // wrapped box first, then its copy.
    EXPECT_EQ(list.m_objects[0], atWrapped);
    EXPECT_EQ(list.m_objects[1], atCopy);

    // Inside the level and away from its sides: one query.
    OverlapResultList inside;
    // This box spans x from -998 to -994, two units short of min x, yet still overlaps atWrapped,
    // which reaches from -998.5 to -997.5.
    PhysicsShared_OverlapOrientedBox(inside, PhysicsOrientedBox{Vec3{-996, -10, 0}, Vec3{2, 2, 2}, Quat{}});
    EXPECT_EQ(Listed(inside), std::vector<PhysicsObject*>{atWrapped});
}

TEST_F(PhysicsOverlapTest, OrientedBoxOverCallersKindsAndMaskSelectsThoseBodies) {
    // Near the max x side: the wrap copy at min x is queried too.
    const Vec3 half{0.4f, 0.4f, 0.4f};
    // The query box spans x from 997.5 to 1000.5, and these four bodies all lie within it. The
    // wall shares group 0 with the prop, so only the kinds value tells them apart.
    PhysicsObject* prop = DynamicBox(Vec3{998, 0, 0}, half, 0);
    PhysicsObject* character = DynamicBox(Vec3{998, 0, 1}, half, 6);
    PhysicsObject* vehicle = DynamicBox(Vec3{998, 0, -1}, half, kVehicleGroup);
    PhysicsObject* wall = StaticBox(Vec3{998, 1, 0}, half, 0);
    // Lies just beyond min x and ten lower, where only the copy centred at (-1001, -10, 0) reaches
    // it.
    PhysicsObject* copiedProp = DynamicBox(Vec3{-1000.5f, -10, 0}, half, 0);
    ASSERT_TRUE(prop && character && vehicle && wall && copiedProp);
    struct Case {
        const char* name;
        uint32_t kinds;
        uint32_t mask;
        std::vector<PhysicsObject*> found;
    };
    // Each mask bit is a group number: 0x41 is groups 0 and 6, 0x2000 is group 13. A mask of zero
    // finds nothing even with both kinds asked for.
    const Case cases[] = {
        {"moving props and characters", 2, 0x41, {prop, character, copiedProp}},
        {"vehicles", 2, 0x2000, {vehicle}},
        {"static group 0", 1, 0x1, {wall}},
        {"no group", 3, 0x0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlapResultList list;
        PhysicsShared_OverlapOrientedBox(
            list, PhysicsOrientedBox{Vec3{999, 0, 0}, Vec3{1.5f, 1.5f, 1.5f}, Quat{}}, c.kinds, c.mask);
        std::vector<PhysicsObject*> expected = c.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listed(list), expected);
    }
}

TEST_F(PhysicsOverlapTest, ListDropsBodiesPastItsCapacitySilently) {
    std::vector<PhysicsObject*> bodies;
    // Two more than the list can hold, all in one place, so that a single query reaches every one.
    for (uint32_t i = 0; i < OverlapResultList::kCapacity + 2; ++i) {
        bodies.push_back(StaticBox(Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 0.5f}));
        ASSERT_NE(bodies.back(), nullptr);
    }
    // Starts after the bodies are made, so that only messages from the query itself would be
    // captured.
    kyv::test::LogCapture log;
    OverlapResultList list;
    PhysicsShared_OverlapSphere(list, Vec3{0, 0, 0}, 1.0f, 3, 0xFFFFFFFFu);
    EXPECT_EQ(list.m_count, OverlapResultList::kCapacity);
    // Walks the whole array and not just m_count entries, which is right only because the list
    // should be full. Each slot must hold one of the bodies made above.
    for (PhysicsObject* o : list.m_objects)
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), o), bodies.end());
    EXPECT_TRUE(log.Empty());
}

// ---------------------------------------------------------------------------
// The other tests' fixed selections

TEST_F(PhysicsOverlapTest, FixedSelectionsOfTheOtherTests) {
    enum class Body { StaticBox, DynamicBox, StaticBall };
    struct Case {
        const char* name;
        Body body;
        uint32_t group;
        // Called after the case's body exists, so it queries the world as it is at that moment.
        std::function<bool()> found;
        bool expected;
    };
    // The caller passes no kinds or groups; the function fixes them. The cases below show groups
    // 17 and 4 accepted, group 1 refused and static bodies ignored.
    auto sphereDynamic = [] {
        OverlapResultList list;
        PhysicsShared_OverlapSphereDynamic(list, Vec3{0, 0, 0}, 1.0f);
        return list.m_count > 0;
    };
    // The box lies well inside the body at the origin, so a miss can only come from the group.
    // Both static and moving bodies count.
    auto aabbGroup3 = [] {
        OverlapResultList list;
        PhysicsShared_OverlapAabbGroup3(list, Vec3{-0.2f, -0.2f, -0.2f}, Vec3{0.2f, 0.2f, 0.2f});
        return list.m_count > 0;
    };
    // Near the corner of a ball's box (radius 0.5): inside the broadphase
    // box, 0.54 from the ball.
    const Vec3 corner{0.6f, 0.6f, 0.6f};
    // The last argument chooses the exact test. The corner is 0.6 * sqrt(3) = 1.04 from the
    // origin, or 0.54 from the ball's surface. Radius 0.3 reaches the ball's box, which ends at
    // 0.5, but not the ball; radius 0.6 reaches both.
    auto sphereLoose = [corner] { return PhysicsShared_TestSphere(corner, 0.3f, 3, 0xFFFFFFFFu, false); };
    auto sphereExact = [corner] { return PhysicsShared_TestSphere(corner, 0.3f, 3, 0xFFFFFFFFu, true); };
    auto sphereExactTouching = [corner] {
        return PhysicsShared_TestSphere(corner, 0.6f, 3, 0xFFFFFFFFu, true);
    };
    // Starts at x 0.4, so it overlaps the body's box by 0.1. The two calls differ only in the
    // mask: 1u is group 0 and 2u is group 1.
    auto boxGroup0 = [] { return PhysicsShared_TestBox(Vec3{0.4f, -1, -1}, Vec3{2, 1, 1}, 1u); };
    auto boxGroup1 = [] { return PhysicsShared_TestBox(Vec3{0.4f, -1, -1}, Vec3{2, 1, 1}, 2u); };
    // Over the corner of a ball's bounds: 0.19 from the ball.
    auto boxOverBallCorner = [] { return PhysicsShared_TestBox(Vec3{0.4f, 0.4f, 0.4f}, Vec3{2, 2, 2}, 1u); };
    // The last case expects false although the bounds overlap, because the box test measures the
    // ball's real shape.
    const Case cases[] = {
        {"dynamic sphere: group 17", Body::DynamicBox, 17, sphereDynamic, true},
        {"dynamic sphere: group 4", Body::DynamicBox, 4, sphereDynamic, true},
        {"dynamic sphere: group 1", Body::DynamicBox, 1, sphereDynamic, false},
        {"dynamic sphere: static group 0", Body::StaticBox, 0, sphereDynamic, false},
        {"group 3 box: static", Body::StaticBox, 3, aabbGroup3, true},
        {"group 3 box: dynamic", Body::DynamicBox, 3, aabbGroup3, true},
        {"group 3 box: group 2", Body::StaticBox, 2, aabbGroup3, false},
        {"sphere test, broadphase", Body::StaticBall, 0, sphereLoose, true},
        {"sphere test, exact", Body::StaticBall, 0, sphereExact, false},
        {"sphere test, exact and touching", Body::StaticBall, 0, sphereExactTouching, true},
        {"box test, group in mask", Body::StaticBox, 0, boxGroup0, true},
        {"box test, group outside mask", Body::StaticBox, 0, boxGroup1, false},
        {"box test, bounds only", Body::StaticBall, 0, boxOverBallCorner, false},
    };
    const Vec3 half{0.5f, 0.5f, 0.5f};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PhysicsObject* body = nullptr;
        switch (k.body) {
        case Body::StaticBox:
            body = StaticBox(Vec3{}, half, k.group);
            break;
        case Body::DynamicBox:
            body = DynamicBox(Vec3{}, half, k.group);
            break;
        case Body::StaticBall:
            body = PhysicsWorld::CreateStaticSphere(nullptr, 0.5f, Vec3{}, k.group);
            break;
        }
        ASSERT_NE(body, nullptr);
        // An EXPECT and not an ASSERT, so a wrong answer still goes on to delete the body. One
        // left at the origin would be found by the cases after it.
        EXPECT_EQ(k.found(), k.expected);
        PhysicsWorld::DeleteObject(body);
    }
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(PhysicsOverlapTest, VisualizeDrawsTheVolumeAndWithTwoItsCopies) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    struct Case {
        int level;
        std::vector<uint32_t> colours; // of the recorded points, in order
    };
    // The sphere sits near a corner, so level 2 draws four points: the volume in the first colour,
    // then the X, Z and diagonal copies in the second. Level 1 draws the volume alone.
    const Case cases[] = {
        {0, {}},
        {1, {0xFFFFFF00u}},
        {2, {0xFFFFFF00u, 0xAAAAAA00u, 0xAAAAAA00u, 0xAAAAAA00u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(m_visualize->SetInt(c.level));
        // The stream may already hold commands, so only those recorded after this count belong to
        // the query. No body exists yet, which shows that drawing does not depend on finding
        // anything.
        const uint32_t before = rend::GetCommandStreamStats().writeCount;
        OverlapResultList list;
        PhysicsShared_OverlapSphere(list, Vec3{-999, 0, 999}, 2.0f, 3, 0xFFFFFFFFu);
        const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
        std::vector<uint32_t> colours;
        for (uint32_t i = before; i < stats.writeCount; ++i) {
            EXPECT_EQ(stats.writeCommands[i].opcode, uint32_t(rend::kDebugOpPoint));
            colours.push_back(uint32_t(stats.writeCommands[i].p2));
        }
        EXPECT_EQ(colours, c.colours);
    }

    // From the step's own work the test still answers but draws nothing:
    // the frame being recorded belongs to the main thread.
    ASSERT_NE(StaticBox(Vec3{-998.5f, 0, 998.5f}, Vec3{0.5f, 0.5f, 0.5f}), nullptr);
    // Filled in by the callback and read after the block. The cvar is still at level 2 from the
    // last case, so the same query on the main thread would record four points.
    struct Inside {
        uint32_t found = 0;
        uint32_t drawn = 0;
    } inside;
    {
        // The lambda captures nothing and gets its result struct through the context pointer. The
        // enclosing braces destroy the step before the results are checked.
        kyv::test::ParkedStep step(
            1.0f / 64.0f,
            [](void* context) {
                auto* result = static_cast<Inside*>(context);
                const uint32_t before = rend::GetCommandStreamStats().writeCount;
                OverlapResultList list;
                PhysicsShared_OverlapSphere(list, Vec3{-999, 0, 999}, 2.0f, 3, 0xFFFFFFFFu);
                result->found = list.m_count;
                result->drawn = rend::GetCommandStreamStats().writeCount - before;
            },
            &inside);
    }
    EXPECT_EQ(inside.found, 1u);
    EXPECT_EQ(inside.drawn, 0u);
    rend::ReleaseCommandBuffers();
}

// ---------------------------------------------------------------------------
// Helpers

TEST_F(PhysicsOverlapTest, OrientedBoxToAabbCoversTheTurnedBox) {
    struct Case {
        const char* name;
        Quat rotation;
        Vec3 extent;
    };
    // Turning by 45 degrees about y mixes the x and z half extents: both become 2 * d + 0.5 * d =
    // 2.5 * d, about 1.77. A quarter turn about z just swaps x and y.
    const float d = std::cos(kPi / 4.0f);
    const Case cases[] = {
        {"unturned", Quat{}, Vec3{2, 1, 0.5f}},
        {"45 degrees about y", Quat::FromAxisAngle(Vec3{0, 1, 0}, kPi / 4.0f), Vec3{2.5f * d, 1, 2.5f * d}},
        {"90 degrees about z", Quat::FromAxisAngle(Vec3{0, 0, 1}, kPi / 2.0f), Vec3{1, 2, 0.5f}},
    };
    // Away from the origin and different on each axis, so a lost offset or a swapped axis shows
    // up.
    const Vec3 centre{1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingBox box = OrientedBoxToAabb(PhysicsOrientedBox{centre, Vec3{2, 1, 0.5f}, c.rotation});
        EXPECT_NEAR(box.min.x, centre.x - c.extent.x, 1e-5f);
        EXPECT_NEAR(box.min.y, centre.y - c.extent.y, 1e-5f);
        EXPECT_NEAR(box.min.z, centre.z - c.extent.z, 1e-5f);
        EXPECT_NEAR(box.max.x, centre.x + c.extent.x, 1e-5f);
        EXPECT_NEAR(box.max.y, centre.y + c.extent.y, 1e-5f);
        EXPECT_NEAR(box.max.z, centre.z + c.extent.z, 1e-5f);
    }
}

TEST_F(PhysicsOverlapTest, TriangleNormalOfDegenerateTrianglesIsZero) {
    struct Case {
        const char* name;
        Vec3 p0, p1, p2;
        Vec3 normal;
        float d;
    };
    // The normal follows (p1 - p0) x (p2 - p0), so swapping p1 and p2 flips it. d is the normal
    // dotted with a corner: 2 at height 2, and -2 when reversed. Degenerate triangles have a zero
    // cross product, so d is 0 even for the point (5, 6, 7).
    const Case cases[] = {
        {"level triangle at y 2", Vec3{0, 2, 0}, Vec3{0, 2, 1}, Vec3{1, 2, 0}, Vec3{0, 1, 0}, 2.0f},
        {"reversed winding", Vec3{0, 2, 0}, Vec3{1, 2, 0}, Vec3{0, 2, 1}, Vec3{0, -1, 0}, -2.0f},
        {"collinear", Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{2, 2, 2}, Vec3{0, 0, 0}, 0.0f},
        {"one point three times", Vec3{5, 6, 7}, Vec3{5, 6, 7}, Vec3{5, 6, 7}, Vec3{0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plane plane = TriangleNormal(c.p0, c.p1, c.p2);
        EXPECT_NEAR(plane.normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(plane.normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(plane.normal.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(plane.d, c.d, 1e-6f);
        // Dividing a zero cross product by its own length would give NaN, so this states outright
        // that the degenerate cases must not do that.
        EXPECT_FALSE(std::isnan(plane.d));
    }
}

} // namespace
