// Portals and zone reach: linking portals to the zone table (slots, order,
// runs, the occluder store), and the queries that spread from a zone through
// its portals, on levels of box zones in a row along X.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SceneTestSupport.h"

namespace kyv::test {
namespace {

// Three hull zones in a row along X (indices 10, 20, 30 = slots 0, 1, 2,
// each 10 units wide, y and z 0..10), joined by portal pairs in x = 10 and
// x = 20 over y 2..8, z 2..8. Each portal faces its owner's side.
levelgen::LevelDesc ThreeZoneRow() {
    levelgen::LevelDesc level;
    level.name = "row";
    // Zone i covers x = 10i to 10i + 10, so neighbours share a face. For i = 1 that is index 20
    // over x 10..20, stored as slot 1.
    for (uint32_t i = 0; i < 3; ++i) {
        const float x = 10.0f * float(i);
        level.zones.push_back(levelgen::MakeBoxZone(10 * (i + 1), {x, 0, 0, x + 10, 10, 10}, true, 1));
    }
    // Two portals go in at each shared face because a portal leads one way, from its owner to its
    // target. For i = 0 they are 10 to 20 and 20 to 10, both at x = 10, with opposite facings.
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t a = 10 * (i + 1), b = 10 * (i + 2);
        const float at = 10.0f * float(i + 1);
        level.portals.push_back(levelgen::MakeAxisPortal(a, b, 0, at, 2, 8, 2, 8, -1));
        level.portals.push_back(levelgen::MakeAxisPortal(b, a, 0, at, 2, 8, 2, 8, +1));
    }
    return level;
}

// Adds nothing to its base; it only gives these tests a suite name of their own.
class ScenePortalsTest : public SceneMemoryFixture {};

TEST_F(ScenePortalsTest, LinkingKeepsPortalsOfLoadedZonesSortedInRuns) {
    levelgen::LevelDesc level;
    level.name = "link";
    level.zones.push_back(levelgen::MakeBoxZone(10, {0, 0, 0, 10, 10, 10}, true, 0));
    level.zones.push_back(levelgen::MakeBoxZone(20, {10, 0, 0, 20, 10, 10}, true, 0));
    // Shuffled: occluders first, portals to and from a zone that is not
    // there, a pentagon to check that each record's points follow the last.
    level.portals.push_back(levelgen::MakeAxisPortal(20, 20, 0, 15, 2, 8, 2, 8, -1, 1));
    level.portals.push_back(levelgen::MakeAxisPortal(20, 10, 0, 10, 2, 8, 2, 8, +1));
    // Here the target is missing; the portal owned by 99 further down covers the missing owner.
    // Linking has to drop both.
    level.portals.push_back(levelgen::MakeAxisPortal(10, 99, 0, 0, 2, 8, 2, 8, +1));
    level.portals.push_back(levelgen::MakeAxisPortal(10, 10, 0, 5, 2, 8, 2, 8, -1, 0x101));
    levelgen::PortalDesc pentagon;
    pentagon.zone = 10;
    pentagon.target = 20;
    pentagon.points = {{10, 0, 0}, {10, 0, 4}, {10, 4, 6}, {10, 6, 2}, {10, 4, 0}};
    level.portals.push_back(pentagon);
    level.portals.push_back(levelgen::MakeAxisPortal(99, 10, 0, 0, 2, 8, 2, 8, +1));
    level.portals.push_back(levelgen::MakeAxisPortal(10, 10, 0, 6, 2, 8, 2, 8, -1, 2));
    // Portals that name an absent zone neither fail the load nor leave an entry in the problem
    // list checked below.
    ASSERT_TRUE(LoadInMemory(level));
    const Scene& scene = GetScene();
    EXPECT_EQ(Problems(), std::vector<std::string>{});

    // Seven portals go in and the two that name zone 99 are dropped. The order left is by owner
    // slot, with portals before occluders: one portal and two occluders of slot 0, then one portal
    // and one occluder of slot 1.
    ASSERT_EQ(scene.m_portals.size(), 5u);
    const ZoneEntry& a = scene.m_zones[0];
    const ZoneEntry& b = scene.m_zones[1];
    ASSERT_EQ(a.m_portalCount, 1u);
    ASSERT_EQ(a.m_occluderCount, 2u);
    ASSERT_EQ(b.m_portalCount, 1u);
    ASSERT_EQ(b.m_occluderCount, 1u);
    // The runs are addresses inside scene.m_portals itself, so anything that makes that vector
    // reallocate or reorder after linking leaves every zone's run pointers stale.
    EXPECT_EQ(a.m_portals, &scene.m_portals[0]);
    EXPECT_EQ(a.m_occluders, &scene.m_portals[1]);
    EXPECT_EQ(b.m_portals, &scene.m_portals[3]);
    EXPECT_EQ(b.m_occluders, &scene.m_portals[4]);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(a.m_occluders[i].IsOccluder());
        // After linking, m_zone and m_target hold slots in m_zones rather than the indices the
        // level was described with: 10 has become 0. An occluder has its own zone as target.
        EXPECT_EQ(a.m_occluders[i].m_zone, 0u);
        EXPECT_EQ(a.m_occluders[i].m_target, 0u);
    }
    EXPECT_EQ(b.m_portals->m_target, 0u);

    const Portal& p = *a.m_portals;
    EXPECT_EQ(p.m_target, 1u);
    ASSERT_EQ(p.m_pointCount, 5u);
    EXPECT_EQ(p.m_polygon.pointCount, 5u);
    EXPECT_FLOAT_EQ(p.m_polygon.points[4].y, 4.0f);
    // The centre is the mean of the corner points, not the middle of their bounds. For y, (0 + 0 +
    // 4 + 6 + 4) / 5 = 2.8, where the bounds would give 3; for z, (0 + 4 + 6 + 2 + 0) / 5 = 2.4.
    EXPECT_FLOAT_EQ(p.m_centre.y, 14.0f / 5.0f);
    EXPECT_FLOAT_EQ(p.m_centre.z, 12.0f / 5.0f);
    // The pentagon is given by its points alone, with no facing, so only the axis of the normal is
    // checked and either sign passes.
    EXPECT_NEAR(std::fabs(p.m_polygon.plane.normal.x), 1.0f, 1e-5f);
    // This point lies in x = 10 but is not a corner, so it checks the plane's offset as well as
    // its direction.
    EXPECT_NEAR(p.m_polygon.plane.Distance(Vec3{10, 3, 3}), 0.0f, 1e-5f);

    // Three occluders: room for floor(3 * 1.5 + 5) screen records.
    EXPECT_EQ(scene.m_occluderStore.size(), 9u);
}

TEST_F(ScenePortalsTest, TheOccluderStoreHoldsHalfAgainThePlusFive) {
    // With no occluders the store stays empty instead of getting the extra five. Otherwise the
    // size is rounded down: 1 gives 6.5 and so 6, 2 gives 8, 3 gives 9.5 and so 9, 4 gives 11.
    const uint32_t sizes[] = {0, 6, 8, 9, 11};
    for (uint32_t occluders = 0; occluders < 5; ++occluders) {
        SCOPED_TRACE(occluders);
        levelgen::LevelDesc level = MakeTwoZoneLevel();
        for (uint32_t i = 0; i < occluders; ++i)
            level.portals.push_back(
                levelgen::MakeAxisPortal(kTwoZoneWestIndex, kTwoZoneWestIndex, 0, 5, 2, 8, 2, 8, -1, 1));
        ASSERT_TRUE(LoadInMemory(level));
        EXPECT_EQ(GetScene().m_occluderStore.size(), sizes[occluders]);
        GetScene().Unload();
        EXPECT_TRUE(GetScene().m_occluderStore.empty());
    }
}

// Portals of a zone file without zones wait for the zones of another file;
// without them they are dropped at linking.
TEST_F(ScenePortalsTest, PortalsOfAFileWithoutZonesLinkToAnotherFilesZones) {
    levelgen::LevelDesc portalsOnly = MakeTwoZoneLevel();
    portalsOnly.zones.clear();
    portalsOnly.checksumBlocks.clear();
    levelgen::LevelDesc zonesOnly = MakeTwoZoneLevel();
    zonesOnly.portals.clear();
    zonesOnly.checksumBlocks.clear();

    for (bool withZones : {false, true}) {
        SCOPED_TRACE(withZones);
        BeginSceneLoad("levels/split/split");
        const std::vector<uint8_t> first = BuildZoneImage(portalsOnly);
        const std::vector<uint8_t> second = BuildZoneImage(zonesOnly);
        ChunkFile a, b;
        ASSERT_EQ(ChunkFile::Parse("portals", a, first.data(), first.size()), CHUNKFILE_OK);
        ASSERT_EQ(ChunkFile::Parse("zones", b, second.data(), second.size()), CHUNKFILE_OK);
        // A file that holds portals but no zones still loads successfully; whether its portals
        // survive is settled only in FinishLoad, once every file has been added.
        EXPECT_TRUE(GetScene().LoadZoneChunks(a, "portals", nullptr));
        if (withZones) {
            EXPECT_TRUE(GetScene().LoadZoneChunks(b, "zones", nullptr));
        }
        GetScene().FinishLoad();
        // With the zones present, both portals of the two-zone level link even though their file
        // was loaded before the zones' file.
        EXPECT_EQ(GetScene().m_portals.size(), withZones ? 2u : 0u);
        GetScene().Unload();
    }
    EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// The box-against-portal test on the west zone's portal of the two-zone
// level (plane x = 10, owner side x < 10, sphere around (10, 5, 5) of
// radius sqrt(18)).
TEST_F(ScenePortalsTest, ABoxReachesAPortalOffItsOwnersSideWithinItsSphere) {
    ASSERT_TRUE(LoadInMemory(MakeTwoZoneLevel()));
    // This refers into the loaded scene, so the scene must stay loaded while the cases run.
    const Portal& portal = *GetScene().m_zones[0].m_portals;
    struct Case {
        const char* what;
        BoundingBox box;
        bool reaches;
    };
    // Touching the plane is enough: the box that ends at x = 10 reaches. Beyond the plane the
    // sphere decides, with a radius of about 4.24: the box starting at x = 10.5 is 0.5 from the
    // centre and reaches, the one starting at x = 15 is 5 away and does not.
    const Case cases[] = {
        {"wholly on the owner's side", MakeBox(2, 4, 4, 4, 6, 6), false},
        {"across the opening", MakeBox(9, 4, 4, 11, 6, 6), true},
        {"touching the plane from the owner's side", MakeBox(8, 4, 4, 10, 6, 6), true},
        {"wholly beyond, near the opening", MakeBox(10.5f, 4, 4, 12, 6, 6), true},
        {"across the plane, outside the sphere", MakeBox(9, 40, 4, 11, 41, 6), false},
        {"beyond the plane, past the sphere", MakeBox(15, 4, 4, 16, 6, 6), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Scene::BoxReachesPortal(c.box, portal), c.reaches);
    }
}

TEST_F(ScenePortalsTest, HullZonesNearBoxTakesOneStepFromTheStartZone) {
    ASSERT_TRUE(LoadInMemory(ThreeZoneRow()));
    struct Case {
        const char* what;
        BoundingBox box;
        Vec3 point;
        uint32_t before, after;
    };
    // Bit n of a mask stands for slot n. The point picks the start zone, and a box that touches a
    // hull zone serves when the point is in none. The box from 5 to 25 crosses both portal planes,
    // yet from the west zone it marks only slots 0 and 1, because the middle zone's own portals
    // are not followed.
    const Case cases[] = {
        {"inside the west zone", MakeBox(2, 2, 2, 4, 4, 4), {3, 3, 3}, 0, 0b001},
        {"across the west portal", MakeBox(8, 4, 4, 12, 6, 6), {9, 5, 5}, 0, 0b011},
        {"from the middle through both portals", MakeBox(8, 4, 4, 22, 6, 6), {15, 5, 5}, 0, 0b111},
        {"reaching two portals away takes one step", MakeBox(5, 4, 4, 25, 6, 6), {6, 5, 5}, 0, 0b011},
        {"point outside, box touching the west zone", MakeBox(-5, 2, 2, 0, 4, 4), {-3, 3, 3}, 0, 0b001},
        {"nowhere near", MakeBox(-9, 2, 2, -5, 4, 4), {-7, 3, 3}, 0, 0},
        {"bits already set stay", MakeBox(2, 2, 2, 4, 4, 4), {3, 3, 3}, 0x80, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mask is both input and output: the query adds bits and clears none, so 0x80 becomes
        // 0x81.
        uint32_t mask = c.before;
        GetScene().HullZonesNearBox(c.box, c.point, mask);
        EXPECT_EQ(mask, c.after);
    }
}

TEST_F(ScenePortalsTest, OpenZoneQueriesCountTouching) {
    levelgen::LevelDesc level;
    level.name = "open";
    level.zones.push_back(levelgen::MakeBoxZone(1, {0, 0, 0, 10, 10, 10}, false, 1));
    level.zones.push_back(levelgen::MakeBoxZone(2, {30, 0, 0, 40, 10, 10}, false, 0));
    // This hull zone fills the gap between the open ones, so boxes and spheres there overlap it
    // and show that it is left out.
    level.zones.push_back(levelgen::MakeBoxZone(3, {10, 0, 0, 20, 10, 10}, true, 0));
    ASSERT_TRUE(LoadInMemory(level));
    struct BoxCase {
        BoundingBox box;
        uint32_t mask;
    };
    // Bounds are inclusive: a box starting at x = 10 touches the first zone, one starting at 10.01
    // does not.
    const BoxCase boxes[] = {
        {MakeBox(10, 2, 2, 12, 4, 4), 0b001},
        {MakeBox(10.01f, 2, 2, 12, 4, 4), 0},
        {MakeBox(5, 2, 2, 35, 4, 4), 0b011},
        {MakeBox(-3, -3, -3, -1, -1, -1), 0},
    };
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(c.box.min.x);
        uint32_t mask = 0;
        GetScene().OpenZonesNearBox(c.box, mask);
        EXPECT_EQ(mask, c.mask); // the hull zone (slot 2) is never an open zone
    }
    struct SphereCase {
        Vec3 centre;
        float radius;
        uint32_t mask;
    };
    // The distance runs from the centre to the nearest point of the zone's box, and equality
    // counts. From x = 12 the first zone is 2 away, so radius 2 marks it and 1.9 does not; from x
    // = 20 both open zones are exactly 10 away.
    const SphereCase spheres[] = {
        {{12, 5, 5}, 2.0f, 0b001}, {{12, 5, 5}, 1.9f, 0}, {{20, 5, 5}, 10.0f, 0b011}, {{5, 5, 5}, 0.5f, 0b001},
    };
    for (const SphereCase& c : spheres) {
        SCOPED_TRACE(c.radius);
        uint32_t mask = 0;
        GetScene().OpenZonesNearSphere(c.centre, c.radius, mask);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST_F(ScenePortalsTest, ZonesNearSphereSpreadsThroughReachedPortals) {
    ASSERT_TRUE(LoadInMemory(ThreeZoneRow()));
    struct Case {
        const char* what;
        Vec3 centre;
        float radius;
        uint32_t before, after;
    };
    // Unlike HullZonesNearBox, this query keeps spreading from zone to zone. From x = 8 the portal
    // planes are 2 and 12 away, so radius 13 marks all three. Bits set beforehand act as barriers:
    // with the middle zone marked, the east zone is not reached, so stale bits in the mask cut the
    // result short. The centre must lie in a hull zone; overlapping one is not enough.
    const Case cases[] = {
        {"inside the west zone", {5, 5, 5}, 1, 0, 0b001},
        {"touching the portal plane from the owner's side", {8, 5, 5}, 2, 0, 0b011},
        {"short of the portal plane", {8, 5, 5}, 1.9f, 0, 0b001},
        {"from the middle both ways", {15, 5, 5}, 6, 0, 0b111},
        {"through two portals", {8, 5, 5}, 13, 0, 0b111},
        {"a marked zone is not passed through", {8, 5, 5}, 13, 0b010, 0b011},
        {"a centre in no hull zone marks nothing", {-5, 5, 5}, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t mask = c.before;
        GetScene().ZonesNearSphere(c.centre, c.radius, mask);
        EXPECT_EQ(mask, c.after);
    }
}

TEST_F(ScenePortalsTest, ZonesSeenThroughPortalsNeedAFacingClipPoint) {
    ASSERT_TRUE(LoadInMemory(ThreeZoneRow()));
    const Vec3 origin{};
    // Both clip points have x below 10, so their side of the plane x = 10 does not tell them
    // apart. Their dot products with the facing (-1, 0, 0) do: 0 for the origin, which lets the
    // portal through, and 1 for this one, which does not.
    const Vec3 away{-1, 0, 0}; // every portal of the west zone faces -X
    struct Case {
        const char* what;
        BoundingBox box;
        Vec3 eye;
        // The cases store addresses of the two locals above, which therefore have to outlive the
        // loop. A null pointer goes with a count of 0.
        const Vec3* clip;
        uint32_t clipCount;
        uint32_t after;
    };
    // The eye's zone is marked even when the box lies outside it, as with the box from 12 to 14.
    // Spreading further needs both a portal the box reaches and a clip point that passes, so
    // without clip points only the start zone remains. The box from 9 to 21 reaches both planes
    // and is followed through two portals.
    const Case cases[] = {
        {"a box in the middle zone", MakeBox(12, 4, 4, 14, 6, 6), {5, 5, 5}, &origin, 1, 0b011},
        {"a box across both portals", MakeBox(9, 4, 4, 21, 6, 6), {5, 5, 5}, &origin, 1, 0b111},
        {"no clip points", MakeBox(12, 4, 4, 14, 6, 6), {5, 5, 5}, nullptr, 0, 0b001},
        {"a clip point behind the portal", MakeBox(12, 4, 4, 14, 6, 6), {5, 5, 5}, &away, 1, 0b001},
        {"an eye in no hull zone", MakeBox(12, 4, 4, 14, 6, 6), {-5, 5, 5}, &origin, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t mask = 0;
        GetScene().ZonesSeenThroughPortals(c.box, c.eye, mask, c.clip, c.clipCount);
        EXPECT_EQ(mask, c.after);
    }
}

} // namespace
} // namespace kyv::test
