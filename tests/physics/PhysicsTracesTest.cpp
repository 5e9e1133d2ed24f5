// Traces over a world of static boxes owned by stand-in entities, a terrain
// body at the level's -X seam and a landscape of two surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PhysicsTestSupport.h"
#include "TraceTestSupport.h"
#include "physics/PhysicsTraces.h"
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

// The fixture pairs the trace world of its base with two things the tests read back: the trace
// counters and the captured log. The counters are reached through free functions, so they are
// state shared between tests and not part of the fixture object.
class PhysicsTracesTest : public test::TraceWorldFixture {
protected:
    void SetUp() override {
        TraceWorldFixture::SetUp();
        // Counts left by an earlier test would break the exact numbers expected of GetTraceStats,
        // so they are zeroed once the base has set up its world.
        ClearTraceStats();
    }
    // As a member it is constructed before SetUp and lives through the test body. The overflow
    // test reads its LOG_ERROR texts.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
};

TEST_F(PhysicsTracesTest, TraceLineMissReportsNothingAtLengthPlusOne) {
    // The segment climbs no higher than y = 4, well below this box around y = 10, so the world
    // holds something that can be hit but isn't on the line.
    AddOwnedBox(FakeEntity(1), Vec3{0, 10, 0}, kHalf);
    TraceResult result;
    // Stale values stand in the result on purpose: zero hits and a null entity afterwards prove
    // that a miss overwrites what an earlier trace left behind.
    result.m_hits = 7;
    result.m_entity = FakeEntity(9);
    TraceLine(nullptr, Vec3{0, 0, 0}, Vec3{3, 4, 0}, result, kAllKinds, kAllGroups);
    EXPECT_EQ(result.m_entity, nullptr);
    EXPECT_EQ(result.m_object, nullptr);
    EXPECT_EQ(result.m_hits, 0);
    // The segment (3, 4, 0) has length 5, and a miss reports 5 + 1 = 6. A caller can therefore
    // tell a miss from a hit at the far end by distance alone.
    EXPECT_FLOAT_EQ(result.m_distance, 6.0f);
}

TEST_F(PhysicsTracesTest, TraceLineTakesTheClosestHitWithItsEntityAndMaterial) {
    // Both boxes lie on the line. With a half extent of 0.5 their near faces are at x = 9.5 and x
    // = 19.5, so the trace has to choose between them.
    PhysicsObject* near = AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    AddOwnedBox(FakeEntity(2), Vec3{20, 0, 0}, kHalf);
    TraceResult result;
    TraceLine(nullptr, Vec3{0, 0, 0}, Vec3{30, 0, 0}, result, kAllKinds, kAllGroups);
    EXPECT_EQ(result.m_entity, FakeEntity(1));
    EXPECT_EQ(result.m_object, near);
    EXPECT_EQ(result.m_material, ShapeMaterial());
    EXPECT_NEAR(result.m_distance, 9.5f, 1e-3f);
    ExpectVecNear(result.m_point, Vec3{9.5f, 0, 0}, 1e-3f);
    // The normal is that of the face that was struck and points back towards the start of the
    // line.
    ExpectVecNear(result.m_normal, Vec3{-1, 0, 0}, 1e-3f);
    // Just a lower bound is checked, so the test doesn't depend on whether the farther box was
    // reported before the nearer one.
    EXPECT_GE(result.m_hits, 1);
}

TEST_F(PhysicsTracesTest, TraceLineKeepsTheFirstReportedOfHitsAtOneDistance) {
    // Two identical boxes: the library finds both at one distance.
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    AddOwnedBox(FakeEntity(2), Vec3{10, 0, 0}, kHalf);
    const Vec3 from{0, 0.1f, 0.2f};
    const Vec3 to{30, 0.1f, 0.2f};
    RecordedHits order;
    // A raw query with the same segment, kinds and mask records the order in which the library
    // reports the two boxes. That order isn't assumed here; it is measured and then compared with
    // TraceLine's choice.
    PhysicsWorld::RayTest(from, to, order, kAllKinds, kAllGroups);
    ASSERT_EQ(order.m_rays.size(), 2u);
    // Exact equality is required: if one box were even slightly nearer, the trace would pick it by
    // distance and the test would say nothing about ties.
    ASSERT_EQ(order.m_rays[0].m_distance, order.m_rays[1].m_distance);

    TraceResult result;
    TraceLine(nullptr, from, to, result, kAllKinds, kAllGroups);
    EXPECT_EQ(result.m_object, order.m_rays[0].m_object);
    // The second report at the same distance is not counted, so a hit must be strictly nearer to
    // replace the one already held.
    EXPECT_EQ(result.m_hits, 1);
}

// Every filter against owners with and without flags, in and out of a
// hierarchy, and a body without an owner (never skipped, never read).
TEST_F(PhysicsTracesTest, FiltersSkipTheirEntitiesAndNeverAnOwnerlessHit) {
    BaseEntity* held = FakeEntity(1);
    BaseEntity* parent = FakeEntity(2);
    BaseEntity* child = FakeEntity(3);
    BaseEntity* flagged = FakeEntity(4); // 0x1000
    BaseEntity* hidden = FakeEntity(5);  // 0x20
    BaseEntity* stranger = FakeEntity(6);
    // The two entries build the chain parent, held, child, which gives the held entity one
    // ancestor and one descendant for the hierarchy filter to find.
    m_game.m_parents[held] = parent;
    m_game.m_parents[child] = held;
    m_game.m_flags[flagged] = kEntityFlagTraceTarget;
    m_game.m_flags[hidden] = kEntityFlagTraceSkipInHierarchy;
    // The held entity carries the target flag too. The unflagged filter must then skip it for
    // being the ignored entity and not for lacking the flag.
    m_game.m_flags[held] = kEntityFlagTraceTarget;

    const TraceFilterNone& none = TraceFilterNone::Instance();
    const TraceFilterIgnoreEntity ignoreHeld(held);
    // A plain comparison of owner and ignored entity would match null with null and skip ownerless
    // bodies. The case built on this filter rules that out.
    const TraceFilterIgnoreEntity ignoreNull(nullptr);
    const TraceFilterIgnoreUnflagged unflagged(held);
    const TraceFilterIgnoreHierarchy hierarchy(held);
    // Without an entity there is no hierarchy to compare with, yet the flag 0x20 still causes a
    // skip, as the last three cases show.
    const TraceFilterIgnoreHierarchy hierarchyNull(nullptr);
    struct Case {
        const char* name;
        const TraceFilter& filter;
        BaseEntity* entity;
        bool skip;
    };
    const Case cases[] = {
        {"none, entity", none, held, false},
        {"none, no owner", none, nullptr, false},
        {"ignore entity, it", ignoreHeld, held, true},
        {"ignore entity, another", ignoreHeld, stranger, false},
        {"ignore entity, no owner", ignoreHeld, nullptr, false},
        {"ignore null entity, no owner", ignoreNull, nullptr, false},
        {"unflagged, the held flagged one", unflagged, held, true},
        {"unflagged, a flagged one", unflagged, flagged, false},
        {"unflagged, an unflagged one", unflagged, stranger, true},
        {"unflagged, no owner", unflagged, nullptr, false},
        {"hierarchy, the owner", hierarchy, held, true},
        {"hierarchy, an ancestor", hierarchy, parent, true},
        {"hierarchy, a descendant", hierarchy, child, true},
        {"hierarchy, flag 0x20", hierarchy, hidden, true},
        {"hierarchy, another", hierarchy, stranger, false},
        {"hierarchy, no owner", hierarchy, nullptr, false},
        {"hierarchy of null, flag 0x20", hierarchyNull, hidden, true},
        {"hierarchy of null, another", hierarchyNull, stranger, false},
        {"hierarchy of null, no owner", hierarchyNull, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filters are first asked directly, with no world involved, so a failure here points
        // at the filter's own decision and not at the trace.
        EXPECT_EQ(c.filter.ShouldSkip(c.entity), c.skip);
    }

    // Through a trace: the held entity's box is passed over, the ownerless
    // one behind it is hit.
    AddOwnedBox(held, Vec3{10, 0, 0}, kHalf);
    PhysicsObject* ownerless = AddOwnedBox(nullptr, Vec3{20, 0, 0}, kHalf);
    TraceResult result;
    TraceLine(&hierarchy, Vec3{0, 0, 0}, Vec3{30, 0, 0}, result, kAllKinds, kAllGroups);
    EXPECT_EQ(result.m_object, ownerless);
    EXPECT_EQ(result.m_entity, nullptr);
    // This variant takes the entity itself in place of a filter. The box at x = 10 is passed over
    // again and the trace goes on to the one at x = 20.
    TraceLineIgnoreEntity(held, Vec3{0, 0, 0}, Vec3{30, 0, 0}, result, kAllKinds, kAllGroups);
    EXPECT_EQ(result.m_object, ownerless);
}

TEST_F(PhysicsTracesTest, TraceLinePassesKindsAndMaskToTheWorld) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf, 4);
    struct Case {
        uint32_t kinds, mask;
        bool hit;
    };
    // The box answers to kind bit 1 and sits in group 4, hence mask bit 1 << 4. Kinds 2 misses it
    // by kind, mask 1 << 3 misses it by group, and a hit needs both to match.
    const Case cases[] = {
        {1, 1u << 4, true}, {2, 1u << 4, false}, {3, 1u << 3, false}, {3, kAllGroups, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kinds " << c.kinds << " mask " << c.mask);
        TraceResult result;
        TraceLine(nullptr, Vec3{0, 0, 0}, Vec3{30, 0, 0}, result, c.kinds, c.mask);
        EXPECT_EQ(result.m_hits != 0, c.hit);
    }
}

TEST_F(PhysicsTracesTest, TraceVisibleBetweenNearPointsAnswersTrueUntested) {
    // A box around both points: a ray test would hit it.
    AddOwnedBox(FakeEntity(1), Vec3{0, 0, 0}, Vec3{2, 2, 2});
    const Vec3 start{0.1f, 0.2f, 0.3f};
    const Vec3 end{0.1f, 0.2f, 0.305f};
    TraceResult result;
    // The points are 0.005 apart in z, which counts as too near to test, so the answer is true
    // although the box encloses both of them.
    EXPECT_TRUE(TraceVisible(start, end, result, kAllGroups));
    ExpectVecNear(result.m_point, start, 0.0f);
    // With no surface to take a normal from, the result holds start minus end, here about (0, 0,
    // -0.005). It isn't normalised, so callers can't rely on unit length.
    ExpectVecNear(result.m_normal, start - end, 0.0f);
    EXPECT_NEAR(result.m_distance, 0.005f, 1e-6f);
    EXPECT_EQ(result.m_hits, 0);
    EXPECT_EQ(result.m_object, nullptr);
    // The early answer comes before the counter, which therefore counts ray tests and not calls.
    EXPECT_EQ(GetTraceStats().m_traceVisible, 0u);
}

TEST_F(PhysicsTracesTest, TraceVisibleAnswersWhetherTheSegmentIsClear) {
    PhysicsObject* wall = AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    TraceResult result;
    // Clear: the end point, the segment's length.
    EXPECT_TRUE(TraceVisible(Vec3{0, 0, 0}, Vec3{0, 0, 8}, result, kAllGroups));
    ExpectVecNear(result.m_point, Vec3{0, 0, 8}, 0.0f);
    // A clear segment reports its own length, 8, unlike a TraceLine miss, which adds 1.
    EXPECT_FLOAT_EQ(result.m_distance, 8.0f);
    EXPECT_EQ(result.m_hits, 0);
    // Blocked: the closest hit.
    EXPECT_FALSE(TraceVisible(Vec3{0, 0, 0}, Vec3{20, 0, 0}, result, kAllGroups));
    EXPECT_EQ(result.m_object, wall);
    EXPECT_EQ(result.m_entity, FakeEntity(1));
    EXPECT_EQ(result.m_material, ShapeMaterial());
    EXPECT_EQ(result.m_hits, 1);
    EXPECT_NEAR(result.m_distance, 9.5f, 1e-3f);
    // Outside the mask: clear.
    EXPECT_TRUE(TraceVisible(Vec3{0, 0, 0}, Vec3{20, 0, 0}, result, 2u));
    // The two clear traces count as well as the blocked one, because each of the three ran a ray
    // test.
    EXPECT_EQ(GetTraceStats().m_traceVisible, 3u);
}

// The library reports no hit at a segment's very end (fraction 1), so the
// closest reachable case is a face a hair before the end.
TEST_F(PhysicsTracesTest, TraceVisibleIsFalseForAHitAtTheVeryEnd) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    // The face is at x = 9.5, so the segment passes it by 0.0001 and the hit falls at a fraction
    // of about 0.99999.
    const Vec3 end{9.5001f, 0, 0};
    TraceResult result;
    EXPECT_FALSE(TraceVisible(Vec3{0, 0, 0}, end, result, kAllGroups));
    EXPECT_EQ(result.m_hits, 1);
    EXPECT_NEAR(result.m_distance, 9.5f, 1e-3f);
    // The reported distance must not run past the segment that was asked for.
    EXPECT_LE(result.m_distance, 9.5001f);
}

TEST_F(PhysicsTracesTest, TraceVisibleToEntityAimsAtTheModelCentreElseTheOrigin) {
    // A wall of group 1 between the start and the model centre only.
    AddOwnedBox(nullptr, Vec3{10, 5, 0}, Vec3{0.5f, 2, 2}, 1);
    // A box of group 0 on the way to the origin: not in mask 2.
    AddOwnedBox(nullptr, Vec3{10, 0, 0}, kHalf, 0);
    BaseEntity* withModel = FakeEntity(1);
    BaseEntity* withoutModel = FakeEntity(2);
    // The line to this centre is at y = 5 when it reaches x = 10, in the middle of the wall, which
    // spans y from 3 to 7. Both entities share the position (20, 0, 0), so the differing answers
    // can come only from the centre.
    m_game.m_centres[withModel] = Vec3{20, 10, 0};
    m_game.m_positions[withModel] = Vec3{20, 0, 0};
    m_game.m_positions[withoutModel] = Vec3{20, 0, 0};

    TraceResult result;
    EXPECT_FALSE(TraceVisibleToEntity(Vec3{0, 0, 0}, withModel, result));
    EXPECT_EQ(result.m_hits, 1);
    EXPECT_TRUE(TraceVisibleToEntity(Vec3{0, 0, 0}, withoutModel, result));
    ExpectVecNear(result.m_point, Vec3{20, 0, 0}, 0.0f);
    // The stale count shows that a null entity clears the result as well as answering false.
    result.m_hits = 5;
    EXPECT_FALSE(TraceVisibleToEntity(Vec3{0, 0, 0}, nullptr, result));
    EXPECT_EQ(result.m_hits, 0);
}

TEST_F(PhysicsTracesTest, TraceAllKeepsTheNearerHitOfEachEntitySorted) {
    BaseEntity* a = FakeEntity(1);
    BaseEntity* b = FakeEntity(2);
    // Entity a owns boxes at x = 10 and x = 30, and the list keeps the hit at 9.5. Bodies without
    // an owner share one slot in the same way: the box at x = 5 displaces the one at x = 25.
    PhysicsObject* aNear = AddOwnedBox(a, Vec3{10, 0, 0}, kHalf);
    AddOwnedBox(a, Vec3{30, 0, 0}, kHalf);
    PhysicsObject* bBox = AddOwnedBox(b, Vec3{20, 0, 0}, kHalf);
    PhysicsObject* loose = AddOwnedBox(nullptr, Vec3{5, 0, 0}, kHalf);
    AddOwnedBox(nullptr, Vec3{25, 0, 0}, kHalf);
    // Outside mask 0x10B3 (group 3) and an entity the filter skips.
    AddOwnedBox(FakeEntity(3), Vec3{15, 0, 0}, kHalf, 3);
    AddOwnedBox(FakeEntity(4), Vec3{12, 0, 0}, kHalf);

    const TraceFilterIgnoreEntity skip(FakeEntity(4));
    TraceLineAllFilter list;
    TraceAll(&skip, Vec3{0, 0, 0}, Vec3{40, 0, 0}, list);
    EXPECT_EQ(list.m_filter, &skip);
    ASSERT_EQ(list.m_count, 3u);
    const PhysicsObject* objects[] = {loose, aNear, bBox};
    const float distances[] = {4.5f, 9.5f, 19.5f};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.m_entries[i].m_object, objects[i]);
        EXPECT_EQ(list.m_entries[i].m_entity, TraceHitOwner(objects[i]));
        EXPECT_NEAR(list.m_entries[i].m_distance, distances[i], 1e-3f);
        // List entries carry no hit count; the field stays 0 even though the entry describes a
        // hit.
        EXPECT_EQ(list.m_entries[i].m_hits, 0);
        EXPECT_EQ(list.m_entries[i].m_material, ShapeMaterial());
    }

    TraceLineAllFilter plain;
    TraceAll(nullptr, Vec3{0, 0, 0}, Vec3{40, 0, 0}, plain);
    // A null filter is replaced by the shared instance that skips nothing, so m_filter is set
    // after either call.
    EXPECT_EQ(plain.m_filter, &TraceFilterNone::Instance());
    // Without the filter the box of entity 4 at x = 12 joins the other three. The box of group 3
    // stays out, because the mask doesn't depend on the filter.
    EXPECT_EQ(plain.m_count, 4u);
    EXPECT_EQ(GetTraceStats().m_traceAll, 2u);
}

TEST_F(PhysicsTracesTest, TraceAllLogsEachEntityPastThirtyTwo) {
    // The boxes stand at x = 2, 4 and so on up to 70, each with its own owner, so none can be
    // merged with another and the ray to x = 100 crosses all 35.
    for (uint32_t i = 0; i < 35; ++i) AddOwnedBox(FakeEntity(i), Vec3{2.0f + 2.0f * float(i), 0, 0}, kHalf);
    TraceLineAllFilter list;
    TraceAll(nullptr, Vec3{0, 0.1f, 0}, Vec3{100, 0.1f, 0}, list);
    EXPECT_EQ(list.m_count, TraceLineAllFilter::kCapacity);
    uint32_t overflows = 0;
    for (const std::string& text : m_log.Texts(LOG_ERROR))
        if (text == "'TraceLineAllFilter' overflow") ++overflows;
    // The list holds 32 entries, and 35 - 32 = 3 entities find no room. The error is logged once
    // for each of them, not once per trace.
    EXPECT_EQ(overflows, 3u);
    // Neighbours are compared from index 1 on: the order by distance must hold in a full list too.
    for (uint32_t i = 1; i < list.m_count; ++i)
        EXPECT_LE(list.m_entries[i - 1].m_distance, list.m_entries[i].m_distance) << i;
}

// The terrain body reaches past the level's -X seam at -1000; the
// landscape's columns 4..8 (x >= 0) are of surface 1.
TEST_F(PhysicsTracesTest, TerrainHitsTakeTheLandscapeMaterialOfTheWrappedPoint) {
    InstallTwoSurfaceLandscape();
    PhysicsObject* terrain = AddSeamTerrain();
    ASSERT_NE(terrain, nullptr);
    struct Case {
        const char* name;
        float x;
        GameMaterial* material;
    };
    // The two columns are 1 apart, one on either side of the seam. At -1000.5 the point is wrapped
    // before the landscape is asked, so it takes the material of the opposite edge and not of the
    // nearest one.
    const Case cases[] = {
        {"just below the wrap minimum: the far side's surface 1", -1000.5f, FakeGameMaterial(16 + 9)},
        {"inside the level: surface 0", -999.5f, FakeGameMaterial(16 + 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceResult result;
        // The ray drops straight down from y = 5 to y = -5, which leaves x and z of the hit equal
        // to those of the case.
        TraceLine(nullptr, Vec3{c.x, 5, 0.5f}, Vec3{c.x, -5, 0.5f}, result, kAllKinds, kAllGroups);
        ASSERT_EQ(result.m_object, terrain);
        EXPECT_EQ(result.m_material, c.material);
        TraceLineAllFilter list;
        TraceAll(nullptr, Vec3{c.x, 5, 0.5f}, Vec3{c.x, -5, 0.5f}, list);
        ASSERT_EQ(list.m_count, 1u);
        EXPECT_EQ(list.m_entries[0].m_material, c.material);
        // TraceVisible looks up no landscape: the shape's material.
        EXPECT_FALSE(TraceVisible(Vec3{c.x, 5, 0.5f}, Vec3{c.x, -5, 0.5f}, result, kAllGroups));
        EXPECT_EQ(result.m_material, ShapeMaterial());
    }
    // Without a landscape a terrain hit keeps the shape's material.
    m_game.m_landscape = nullptr;
    TraceResult result;
    TraceLine(nullptr, Vec3{-1000.5f, 5, 0.5f}, Vec3{-1000.5f, -5, 0.5f}, result, kAllKinds, kAllGroups);
    EXPECT_EQ(result.m_material, ShapeMaterial());
}

TEST_F(PhysicsTracesTest, CountersAndOverlayLinesFollowTheTraces) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    TraceResult result;
    TraceLine(nullptr, Vec3{0, 0, 0}, Vec3{20, 0, 0}, result, kAllKinds, kAllGroups);
    // TraceLineIgnoreEntity adds to the TraceLine counter, which is why that line reads 2 below.
    TraceLineIgnoreEntity(FakeEntity(1), Vec3{0, 0, 0}, Vec3{20, 0, 0}, result, kAllKinds, kAllGroups);
    TraceVisible(Vec3{0, 0, 0}, Vec3{20, 0, 0}, result, kAllGroups);
    TraceVisible(Vec3{0, 0, 0}, Vec3{0.001f, 0, 0}, result, kAllGroups); // not counted
    TraceVisibleToEntity(Vec3{0, 0, 0}, FakeEntity(1), result);          // origin: untested
    TraceLineAllFilter list;
    TraceAll(nullptr, Vec3{0, 0, 0}, Vec3{20, 0, 0}, list);

    TraceStatsLines lines;
    FormatTraceStatsLines(lines);
    // One TraceVisible out of three is counted: the other two have start and end too close
    // together and return before the ray test.
    const char* expected[] = {"^2Trace stats", "TraceLine: 2", "TraceVisible: 1", "TraceHull: 0",
                              "TraceAll:  1"};
    for (uint32_t i = 0; i < TraceStatsLines::kCount; ++i) EXPECT_STREQ(lines.m_lines[i], expected[i]);

    ClearTraceStats();
    // The lines are a snapshot: clearing the counters doesn't change them until they are formatted
    // again.
    FormatTraceStatsLines(lines);
    EXPECT_STREQ(lines.m_lines[1], "TraceLine: 0");
    EXPECT_STREQ(lines.m_lines[2], "TraceVisible: 0");
    EXPECT_STREQ(lines.m_lines[4], "TraceAll:  0");
}

TEST_F(PhysicsTracesTest, VisualizedTracesQueueOneFrameLinesInTheirColours) {
    AddOwnedBox(FakeEntity(1), Vec3{10, 0, 0}, kHalf);
    GameDebugShapes& shapes = InstallDebugShapes();
    TraceResult result;
    TraceLineAllFilter list;
    // Off: nothing queued.
    TraceLine(nullptr, Vec3{0, 0, 0}, Vec3{20, 0, 0}, result, kAllKinds, kAllGroups);
    // A trace must leave the shape list alone while the visualisation variable is off, even though
    // the list is installed.
    EXPECT_EQ(shapes.GetCount(), 0u);

    test::CvarIntOverride on(g_cvarAiVisualizeTraceLines, 1);
    const Vec3 o{0, 0, 0};
    TraceLine(nullptr, o, Vec3{20, 0, 0}, result, kAllKinds, kAllGroups); // hit
    TraceLine(nullptr, o, Vec3{0, 20, 0}, result, kAllKinds, kAllGroups); // miss
    TraceVisible(o, Vec3{20, 0, 0}, result, kAllGroups);
    TraceVisible(o, Vec3{0.001f, 0, 0}, result, kAllGroups); // untested: no line
    TraceAll(nullptr, o, Vec3{0, 0, 20}, list);
    struct Expected {
        Vec3 end;
        uint32_t colour;
    };
    // The entries follow the order of the calls. Only TraceLine marks a hit by colour; the blocked
    // TraceVisible and TraceAll draw in the plain one.
    const Expected expected[] = {{Vec3{20, 0, 0}, kTraceColourHit},
                                 {Vec3{0, 20, 0}, kTraceColourPlain},
                                 {Vec3{20, 0, 0}, kTraceColourPlain},
                                 {Vec3{0, 0, 20}, kTraceColourPlain}};
    // Five traces ran with the variable on, but the untested TraceVisible queues nothing.
    ASSERT_EQ(shapes.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const DebugShapeEntry* entry = shapes.GetEntry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_kind, uint32_t(kDebugShapeLine));
        EXPECT_EQ(entry->m_duration, 0.0f);
        EXPECT_EQ(entry->m_colour, expected[i].colour);
        ExpectVecNear(entry->m_p0, o, 0.0f);
        // The line is drawn to the requested end and not to the hit: the first trace stops at x =
        // 9.5, yet its line runs to x = 20.
        ExpectVecNear(entry->m_p1, expected[i].end, 0.0f);
    }
}

} // namespace
} // namespace kyv
