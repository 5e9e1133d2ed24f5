// Sphere sweeps over a world of static boxes owned by stand-in entities, a
// terrain body at the level's -X seam and a landscape of two surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PhysicsTestSupport.h"
#include "TraceTestSupport.h"
#include "physics/PhysicsSweeps.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

using test::FakeEntity;
using test::FakeGameMaterial;
using test::LogCapture;
using test::RecordedHits;

using test::kAllGroups;
using test::kAllKinds;
using test::kHalf;
using test::ExpectVecNear;

// Adds a log capture to the trace world, so that a test can check what a sweep reports as well as
// what it returns.
class PhysicsSweepsTest : public test::TraceWorldFixture {
protected:
    uint32_t CountLines(const char* text) const {
        uint32_t count = 0;
        // Looks at error lines only and compares the whole text, so a message that merely contains
        // the words is not counted.
        for (const std::string& line : m_log.Texts(LOG_ERROR))
            if (line == text) ++count;
        return count;
    }
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
};

TEST_F(PhysicsSweepsTest, AMissReportsTheWholePath) {
    // Ten units up and clear of both paths: the world is not empty, yet the sweeps must miss.
    AddOwnedBox(FakeEntity(1), Vec3{0, 10, 0}, kHalf);
    struct Case {
        const char* name;
        Vec3 path;
        float distance;
    };
    // A path of (3, 0, 4) is 5 long, and a miss reports that full length. A path of no length also
    // counts as a miss: fraction 1, distance 0.
    const Case cases[] = {{"a path", Vec3{3, 0, 4}, 5.0f}, {"no path", Vec3{0, 0, 0}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepResult result;
        // A stale count from an earlier use, which the sweep must reset even when it finds
        // nothing.
        result.m_hits = 4;
        SweepSphere(nullptr, Vec3{0, 0, 0}, 0.5f, c.path, result, kAllGroups, kAllKinds);
        EXPECT_EQ(result.m_fraction, 1.0f);
        EXPECT_EQ(result.m_hits, 0);
        EXPECT_EQ(result.m_entity, nullptr);
        EXPECT_EQ(result.m_object, nullptr);
        EXPECT_FLOAT_EQ(result.m_distance, c.distance);
    }
}

TEST_F(PhysicsSweepsTest, SweepSphereTakesTheFirstContact) {
    PhysicsObject* near = AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    // Lies behind the first box. It must not win, but it still adds to m_hits, which counts kept
    // contacts and not just the nearest.
    AddOwnedBox(FakeEntity(2), Vec3{20, 0, 0}, kHalf);
    SweepResult result;
    SweepSphere(nullptr, Vec3{0, 0, 0}, 0.5f, Vec3{40, 0, 0}, result, kAllGroups, kAllKinds);
    EXPECT_EQ(result.m_object, near);
    EXPECT_EQ(result.m_entity, FakeEntity(1));
    EXPECT_EQ(result.m_material, ShapeMaterial());
    // The sphere's surface reaches the face at x = 9.5 when its centre is at 9.
    EXPECT_NEAR(result.m_fraction, 9.0f / 40.0f, 1e-3f);
    // The distance is the fraction times the path length: 9 / 40 = 0.225, and 0.225 * 40 = 9. It
    // is how far the centre travels, so it is half a unit less than the x of the contact point.
    EXPECT_NEAR(result.m_distance, 9.0f, 0.05f);
    ExpectVecNear(result.m_point, Vec3{9.5f, 0, 0}, 0.05f);
    // The normal points back towards the sphere, against the path.
    EXPECT_NEAR(result.m_normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(result.m_hits, 2); // both boxes passed the filter
}

TEST_F(PhysicsSweepsTest, HitsCountEveryContactTheFilterKeeps) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    AddOwnedBox(FakeEntity(2), Vec3{20, 0, 0}, kHalf);
    PhysicsObject* last = AddOwnedBox(FakeEntity(3), Vec3{30, 0, 0}, kHalf);
    AddOwnedBox(FakeEntity(4), Vec3{25, 0, 0}, kHalf, 3); // outside the mask
    SweepResult result;
    // The mask drops only group 3 and the box at 25 with it. Ignoring entity 1 leaves the boxes at
    // 20 and 30: two hits, with entity 2 the nearer.
    SweepSphereIgnoreEntity(FakeEntity(1), Vec3{0, 0, 0}, 0.5f, Vec3{40, 0, 0}, result, ~(1u << 3),
                            kAllKinds);
    EXPECT_EQ(result.m_hits, 2);
    EXPECT_EQ(result.m_entity, FakeEntity(2));
    const TraceFilterIgnoreHierarchy skipTwo(FakeEntity(2));
    // With this flag entity 1 is expected to be skipped by the hierarchy filter along with entity
    // 2, so just the box at 30 remains.
    m_game.m_flags[FakeEntity(1)] = kEntityFlagTraceSkipInHierarchy;
    // The same result object is used again, so its count has to start from zero: 1 and not 3.
    SweepSphere(&skipTwo, Vec3{0, 0, 0}, 0.5f, Vec3{40, 0, 0}, result, ~(1u << 3), kAllKinds);
    EXPECT_EQ(result.m_hits, 1);
    EXPECT_EQ(result.m_object, last);
}

// Two identical boxes: the library finds both at one fraction.
TEST_F(PhysicsSweepsTest, EqualFractionsKeepTheLaterForTheFirstContactAndTheEarlierPerEntity) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    AddOwnedBox(FakeEntity(2), Vec3{10, 0, 0}, kHalf);
    const Vec3 start{0, 0.1f, 0.2f};
    const Vec3 path{20, 0, 0};
    // Records the order in which the library reports the two boxes. The test compares against that
    // order and does not assume that the box added first comes first.
    RecordedHits order;
    PhysicsWorld::ConvexSweep(start, path, 0.5f, order, kAllKinds, kAllGroups);
    ASSERT_EQ(order.m_sweeps.size(), 2u);
    // Exact equality is needed: with the slightest difference the nearer box would win and the tie
    // rule would not be tested.
    ASSERT_EQ(order.m_sweeps[0].m_fraction, order.m_sweeps[1].m_fraction);

    SweepResult result;
    SweepSphere(nullptr, start, 0.5f, path, result, kAllGroups, kAllKinds);
    // On a tie the later report replaces the earlier one in a single sweep.
    EXPECT_EQ(result.m_object, order.m_sweeps[1].m_object);
    EXPECT_EQ(result.m_hits, 2);

    // One entity owning both: its entry keeps the first reported.
    order.m_sweeps[0].m_object->m_owner = FakeEntity(7);
    // With one owner for both boxes they compete for a single list entry, where the tie goes the
    // other way and the first report stays.
    order.m_sweeps[1].m_object->m_owner = FakeEntity(7);
    ISweepAllFilter list;
    SweepSphereAll(list, start, 0.5f, path, nullptr);
    ASSERT_EQ(list.m_count, 1u);
    EXPECT_EQ(list.m_entries[0].m_object, order.m_sweeps[0].m_object);
    EXPECT_EQ(list.m_entries[0].m_entity, FakeEntity(7));
}

TEST_F(PhysicsSweepsTest, SweepSphereAllListsEachEntityOnceSorted) {
    BaseEntity* a = FakeEntity(1);
    PhysicsObject* aNear = AddOwnedBox(a, Vec3{10, 0, 0}, kHalf);
    // Same owner as the box at 10, so it must not get a second entry or push out the nearer one.
    AddOwnedBox(a, Vec3{30, 0, 0}, kHalf);
    PhysicsObject* b = AddOwnedBox(FakeEntity(2), Vec3{20, 0, 0}, kHalf);
    PhysicsObject* loose = AddOwnedBox(nullptr, Vec3{5, 0, 0}, kHalf);
    // Boxes without an owner share one entry as if null were an entity, so this one loses to the
    // loose box at 5.
    AddOwnedBox(nullptr, Vec3{25, 0, 0}, kHalf);
    AddOwnedBox(FakeEntity(3), Vec3{15, 0, 0}, kHalf, 3); // group 3: outside mask 0x10B3
    AddOwnedBox(FakeEntity(4), Vec3{12, 0, 0}, kHalf);    // filtered

    ISweepAllFilter list;
    list.m_count = 9; // a stale list is cleared first
    const TraceFilterIgnoreEntity skip(FakeEntity(4));
    SweepSphereAll(list, Vec3{0, 0, 0}, 0.5f, Vec3{40, 0, 0}, &skip);
    EXPECT_EQ(list.m_filter, &skip);
    ASSERT_EQ(list.m_count, 3u);
    // The boxes were added at 10, 20 and then 5, so this order comes from sorting by distance and
    // not from the order of adding.
    const PhysicsObject* objects[] = {loose, aNear, b};
    // Each box centre less 1: half a unit for the box and half for the sphere's radius. The box at
    // 5 is reached after 4, a fraction of 4 / 40 = 0.1.
    const float distances[] = {4.0f, 9.0f, 19.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SweepResult& entry = list.m_entries[i];
        EXPECT_EQ(entry.m_object, objects[i]);
        EXPECT_EQ(entry.m_entity, TraceHitOwner(objects[i]));
        EXPECT_NEAR(entry.m_distance, distances[i], 0.05f);
        EXPECT_NEAR(entry.m_fraction, distances[i] / 40.0f, 1e-3f);
        // The hit count belongs to the single sweep; list entries leave it at zero.
        EXPECT_EQ(entry.m_hits, 0);
        EXPECT_EQ(entry.m_material, ShapeMaterial());
    }
    // The slot after the last entry must read as a plain miss, with nothing left over in it.
    EXPECT_EQ(list.m_entries[3].m_fraction, 1.0f);
    EXPECT_EQ(list.m_entries[3].m_object, nullptr);
}

TEST_F(PhysicsSweepsTest, SweepSphereAllLogsEachEntityPastThirtyTwo) {
    // The centres run from 2 to 68 along a path of 100, so all 34 boxes are reached, each with an
    // owner of its own.
    for (uint32_t i = 0; i < 34; ++i) AddOwnedBox(FakeEntity(i), Vec3{2.0f + 2.0f * float(i), 0, 0}, kHalf);
    ISweepAllFilter list;
    SweepSphereAll(list, Vec3{0, 0, 0}, 0.25f, Vec3{100, 0, 0}, nullptr);
    EXPECT_EQ(list.m_count, ISweepAllFilter::kCapacity);
    // One line for each entity that finds no room: 34 - 32 = 2.
    EXPECT_EQ(CountLines("'ISweepAllFilter' overflow"), 2u);
    // A full list must still come out sorted by distance.
    for (uint32_t i = 1; i < list.m_count; ++i)
        EXPECT_LE(list.m_entries[i - 1].m_distance, list.m_entries[i].m_distance) << i;
}

TEST_F(PhysicsSweepsTest, TerrainContactsTakeTheWrappedSurfaceOnlyForTheFirstContact) {
    InstallTwoSurfaceLandscape();
    PhysicsObject* terrain = AddSeamTerrain();
    ASSERT_NE(terrain, nullptr);
    // Half a unit past x = -1000, so the surface has to be looked up by the wrapped position. The
    // sweep drops from height 5 to -5, through the terrain.
    const Vec3 start{-1000.5f, 5, 0.5f};
    const Vec3 path{0, -10, 0};
    SweepResult result;
    SweepSphere(nullptr, start, 0.25f, path, result, kAllGroups, kAllKinds);
    ASSERT_EQ(result.m_object, terrain);
    EXPECT_EQ(result.m_material, FakeGameMaterial(16 + 9));
    ISweepAllFilter list;
    SweepSphereAll(list, start, 0.25f, path, nullptr);
    ASSERT_EQ(list.m_count, 1u);
    // Same body and same path, but the list keeps the default material: only the single sweep
    // looks up the landscape's surface.
    EXPECT_EQ(list.m_entries[0].m_material, ShapeMaterial());
}

TEST_F(PhysicsSweepsTest, BadInputsTouchNothing) {
    // Stands in the way of the path, so a sweep that ran in spite of the bad input would very
    // likely report it.
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        Vec3 start;
        float radius;
        Vec3 path;
    };
    const Case cases[] = {
        {"negative radius", Vec3{0, 0, 0}, -1.0f, Vec3{20, 0, 0}},
        {"radius not a number", Vec3{0, 0, 0}, nan, Vec3{20, 0, 0}},
        {"start not a number", Vec3{nan, 0, 0}, 0.5f, Vec3{20, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepResult result;
        SweepSphere(nullptr, c.start, c.radius, c.path, result, kAllGroups, kAllKinds);
        // A refused sweep looks like a miss to the caller: no hits and the full fraction.
        EXPECT_EQ(result.m_hits, 0);
        EXPECT_EQ(result.m_fraction, 1.0f);
        ISweepAllFilter list;
        SweepSphereAll(list, c.start, c.radius, c.path, nullptr);
        EXPECT_EQ(list.m_count, 0u);
    }
}

TEST_F(PhysicsSweepsTest, VisualizedSweepsQueueOnTopShapesWhileTheListHasRoom) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    GameDebugShapes& shapes = InstallDebugShapes();
    SweepResult result;
    ISweepAllFilter list;
    // Run once with the cvar off, to show that a sweep which hits queues no shapes by default.
    SweepSphere(nullptr, Vec3{0, 0, 0}, 0.5f, Vec3{20, 0, 0}, result, kAllGroups, kAllKinds);
    EXPECT_EQ(shapes.GetCount(), 0u); // off

    test::CvarIntOverride on(g_cvarAiVisualizeSweeps, 1);
    const Vec3 o{0, 0, 0};
    SweepSphere(nullptr, o, 0.5f, Vec3{20, 0, 0}, result, kAllGroups, kAllKinds); // hit
    // Taken at once, because the next sweep overwrites result. The centre stops at 9 of 20, so
    // this is about (9, 0, 0).
    const Vec3 hitEnd = Vec3{20, 0, 0} * result.m_fraction;
    SweepSphere(nullptr, o, 0.5f, Vec3{0, 20, 0}, result, kAllGroups, kAllKinds); // miss
    SweepSphereAll(list, o, 0.5f, Vec3{20, 0, 0}, nullptr);                       // one contact
    SweepSphereAll(list, o, 0.5f, Vec3{0, 0, 20}, nullptr);                       // none
    ASSERT_EQ(list.m_count, 0u);
    const Vec3 contact = Vec3{9.5f, 0, 0};
    struct Expected {
        uint32_t kind;
        Vec3 p0;
        Vec3 p1; // a sphere's radius in x
        uint32_t colour;
    };
    // The rows follow the order of queueing. A single sweep adds a line and a sphere where it
    // ends, which is the contact on a hit. The list sweep first adds a point and a normal for each
    // contact, then a line and a sphere at both ends of the whole path. That makes 2 + 2 + 2 + 3 +
    // 3 = 12 rows.
    const Expected expected[] = {
        {kDebugShapeLineNoDepth, o, hitEnd, kSweepColourHit},
        {kDebugShapeSphereNoDepth, hitEnd, Vec3{0.5f, 0, 0}, kSweepColourHit},
        {kDebugShapeLineNoDepth, o, Vec3{0, 20, 0}, kSweepColourMiss},
        {kDebugShapeSphereNoDepth, Vec3{0, 20, 0}, Vec3{0.5f, 0, 0}, kSweepColourMiss},
        {kDebugShapePoint, contact, Vec3{}, kSweepColourContact},
        {kDebugShapeLineNoDepth, contact, contact + Vec3{-1, 0, 0}, kSweepColourContactNormal},
        {kDebugShapeLineNoDepth, o, Vec3{20, 0, 0}, kSweepColourAllFound},
        {kDebugShapeSphereNoDepth, o, Vec3{0.5f, 0, 0}, kSweepColourAllFound},
        {kDebugShapeSphereNoDepth, Vec3{20, 0, 0}, Vec3{0.5f, 0, 0}, kSweepColourAllFound},
        {kDebugShapeLineNoDepth, o, Vec3{0, 0, 20}, kSweepColourAllEmpty},
        {kDebugShapeSphereNoDepth, o, Vec3{0.5f, 0, 0}, kSweepColourAllEmpty},
        {kDebugShapeSphereNoDepth, Vec3{0, 0, 20}, Vec3{0.5f, 0, 0}, kSweepColourAllEmpty},
    };
    ASSERT_EQ(shapes.GetCount(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const DebugShapeEntry* entry = shapes.GetEntry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_kind, expected[i].kind);
        EXPECT_EQ(entry->m_duration, 0.0f);
        EXPECT_EQ(entry->m_colour, expected[i].colour);
        ExpectVecNear(entry->m_p0, expected[i].p0, 0.05f);
        // A point has no second position worth comparing, so m_p1 is checked for lines and spheres
        // only.
        if (expected[i].kind != kDebugShapePoint) ExpectVecNear(entry->m_p1, expected[i].p1, 0.05f);
    }

    // One slot left: the sweep's line fits, its sphere is dropped.
    while (shapes.GetCount() < GameDebugShapes::kCapacity - 1) shapes.AddLine(o, o, 0.0f, 0);
    // A miss wants two slots and finds one. The line is queued first, so it is the one that must
    // sit in the last slot.
    SweepSphere(nullptr, o, 0.5f, Vec3{0, 20, 0}, result, kAllGroups, kAllKinds);
    ASSERT_EQ(shapes.GetCount(), GameDebugShapes::kCapacity);
    EXPECT_EQ(shapes.GetEntry(GameDebugShapes::kCapacity - 1)->m_kind, uint32_t(kDebugShapeLineNoDepth));
    // Full: nothing more, and the sweeps still answer.
    SweepSphereAll(list, o, 0.5f, Vec3{20, 0, 0}, nullptr);
    // Drawing must not affect the answer: with no room for shapes the box is still found.
    EXPECT_EQ(list.m_count, 1u);
    EXPECT_EQ(shapes.GetCount(), GameDebugShapes::kCapacity);
}

} // namespace
} // namespace kyv
