// The bundled demo level through the real model manager: its zone table,
// hull and open lists, totals, linked portals, checksum, zone lookup, leaf
// surfaces; unloading leaves the scene empty and a second load gives the
// same figures.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "engine/core/MurmurHash.h"

namespace kyv::test {
namespace {

// The demo level's zone indices (= slots: indices 0, 1, 2 all load).
constexpr uint32_t kYard = 0, kWest = 1, kEast = 2;

// The scene checksum of the demo level: MurmurHash2 of its one checksum
// block ("kyv demo level 1" and zeros) seeded with kSceneChecksumStart.
constexpr uint32_t kDemoChecksum = 0x2DF356EBu;

class SceneDemoLevelTest : public SceneFileFixture {
protected:
    // Everything a load of the demo level must give.
    void ExpectDemoFigures() {
        const Scene& scene = GetScene();
        EXPECT_STREQ(scene.GetName(), "demo");
        EXPECT_STREQ(scene.m_folder.c_str(), "levels\\demo\\demo\\");
        ASSERT_EQ(scene.m_zoneCount, 3u);
        ASSERT_EQ(scene.m_zones.size(), 3u);
        const char* names[] = {"yard", "hall_west", "hall_east"};
        for (uint32_t slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE(slot);
            const ZoneEntry& entry = scene.m_zones[slot];
            EXPECT_EQ(entry.m_index, slot);
            EXPECT_EQ(entry.m_slot, slot);
            ASSERT_NE(entry.m_zone, nullptr);
            EXPECT_STREQ(entry.m_zone->m_name.c_str(), names[slot]);
            EXPECT_EQ(entry.m_zone->m_nodes.size(), 5u); // one inner node, four leaves
            EXPECT_EQ(entry.m_zone->HasPlanes(), slot != kYard);
        }
        ASSERT_EQ(scene.m_hullZoneCount, 2u);
        EXPECT_EQ(scene.m_hullZones[0], &scene.m_zones[kWest]);
        EXPECT_EQ(scene.m_hullZones[1], &scene.m_zones[kEast]);
        ASSERT_EQ(scene.m_openZoneCount, 1u);
        EXPECT_EQ(scene.m_openZones[0], &scene.m_zones[kYard]);
        EXPECT_EQ(scene.m_nodeTotal, 15u);
        EXPECT_EQ(scene.m_leafCount, 12u);
        EXPECT_EQ(scene.m_zoneModels.size(), 1u);
        EXPECT_EQ(scene.m_checksum, kDemoChecksum);

        // The doorway links the halls both ways; the screen stays in the
        // east hall.
        ASSERT_EQ(scene.m_portals.size(), 3u);
        const ZoneEntry& yard = scene.m_zones[kYard];
        const ZoneEntry& west = scene.m_zones[kWest];
        const ZoneEntry& east = scene.m_zones[kEast];
        EXPECT_EQ(yard.m_portalCount + yard.m_occluderCount, 0u);
        ASSERT_EQ(west.m_portalCount, 1u);
        EXPECT_EQ(west.m_occluderCount, 0u);
        EXPECT_EQ(west.m_portals->m_zone, kWest);
        EXPECT_EQ(west.m_portals->m_target, kEast);
        ASSERT_EQ(east.m_portalCount, 1u);
        EXPECT_EQ(east.m_portals->m_zone, kEast);
        EXPECT_EQ(east.m_portals->m_target, kWest);
        ASSERT_EQ(east.m_occluderCount, 1u);
        EXPECT_TRUE(east.m_occluders->IsOccluder());
        EXPECT_EQ(east.m_occluders->m_zone, kEast);
        EXPECT_EQ(east.m_occluders->m_pointCount, 4u);

        // Every leaf has its own number, a floor of two triangles with a
        // texture, and one material reference.
        std::set<uint16_t> numbers;
        for (const ZoneEntry& entry : scene.m_zones)
            for (const SceneNode& node : entry.m_zone->m_nodes) {
                if (!node.IsLeaf()) continue;
                numbers.insert(node.m_leafNumber);
                ASSERT_EQ(node.m_surfaceCount, 1u);
                EXPECT_EQ(node.m_surfaces[0].m_triangleCount, 2u);
                EXPECT_NE(node.m_surfaces[0].m_texture, nullptr);
                EXPECT_EQ(node.m_materialRefCount, 1u);
                ExpectFloorOfLeaf(node, entry.m_index == kYard ? -0.05f : 0.0f);
            }
        EXPECT_EQ(numbers.size(), 12u);
        EXPECT_EQ(*numbers.rbegin(), 11u);
    }

    // The leaf's surface points into the zone model's geometry: its two
    // triangles lie at the floor height inside the leaf's cell, and the
    // stored centres are the means of their corners (XNpTn vertices, 20
    // bytes, the position first).
    static void ExpectFloorOfLeaf(const SceneNode& leaf, float height) {
        const LeafSurface& surface = leaf.m_surfaces[0];
        ASSERT_NE(surface.m_vertices, nullptr);
        ASSERT_NE(surface.m_triangles, nullptr);
        ASSERT_NE(surface.m_centres, nullptr);
        for (uint32_t t = 0; t < 2; ++t) {
            Vec3 mean{0, 0, 0};
            for (uint32_t k = 0; k < 3; ++k) {
                float p[3];
                std::memcpy(p, surface.m_vertices + 20u * surface.m_triangles[3 * t + k], sizeof p);
                EXPECT_FLOAT_EQ(p[1], height);
                EXPECT_GE(p[0], leaf.m_cellBox.min.x);
                EXPECT_LE(p[0], leaf.m_cellBox.max.x);
                EXPECT_GE(p[2], leaf.m_cellBox.min.z);
                EXPECT_LE(p[2], leaf.m_cellBox.max.z);
                mean.x += p[0] / 3.0f;
                mean.y += p[1] / 3.0f;
                mean.z += p[2] / 3.0f;
            }
            EXPECT_NEAR(surface.m_centres[t].x, mean.x, 1e-4f);
            EXPECT_NEAR(surface.m_centres[t].y, mean.y, 1e-4f);
            EXPECT_NEAR(surface.m_centres[t].z, mean.z, 1e-4f);
        }
    }

    void ExpectEmpty() {
        const Scene& scene = GetScene();
        EXPECT_EQ(scene.m_zoneCount, 0u);
        EXPECT_TRUE(scene.m_zones.empty());
        EXPECT_EQ(scene.m_hullZoneCount + scene.m_openZoneCount, 0u);
        EXPECT_EQ(scene.m_leafCount, 0u);
        EXPECT_EQ(scene.m_nodeTotal, 0u);
        EXPECT_TRUE(scene.m_portals.empty());
        EXPECT_TRUE(scene.m_zoneModels.empty());
        EXPECT_STREQ(scene.GetName(), "");
        EXPECT_STREQ(scene.m_folder.c_str(), "");
        EXPECT_EQ(scene.FindZone(Vec3{8, 4, 8}), -1);
    }
};

TEST_F(SceneDemoLevelTest, ChecksumIsTheHashOfTheDemoBlockFromTheStartValue) {
    const levelgen::LevelDesc level = levelgen::MakeDemoLevel();
    ASSERT_EQ(level.checksumBlocks.size(), 1u);
    const auto& block = level.checksumBlocks[0];
    EXPECT_EQ(MurmurHash2(block.data(), block.size(), kSceneChecksumStart), kDemoChecksum);
}

TEST_F(SceneDemoLevelTest, LoadsWithoutAProblem) {
    const std::string path = WriteLevel(levelgen::MakeDemoLevel());
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    ExpectDemoFigures();
}

TEST_F(SceneDemoLevelTest, FindZonePrefersTheHallsOverTheYard) {
    const std::string path = WriteLevel(levelgen::MakeDemoLevel());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    struct Case {
        Vec3 point;
        int slot;
    };
    const Case cases[] = {
        {{8, 4, 8}, int(kWest)},
        {{24, 4, 8}, int(kEast)},
        {{0, 0, 0}, int(kWest)}, // on the box corner
        {{16, 4, 8}, int(kWest)},
        {{32, 8, 16}, int(kEast)},
        {{40, 4, 8}, int(kYard)},
        {{8, 12, 8}, int(kYard)},
        {{-16, -4, -16}, int(kYard)},
        {{48.5f, 0, 0}, -1},
        {{8, -5, 8}, -1},
        {{0, 0, 33}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        EXPECT_EQ(GetScene().FindZone(c.point), c.slot);
    }
}

TEST_F(SceneDemoLevelTest, UnloadEmptiesTheSceneAndItLoadsAgainTheSame) {
    const std::string path = WriteLevel(levelgen::MakeDemoLevel());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    GetScene().Unload();
    ExpectEmpty();
    EXPECT_EQ(GetScene().m_checksum, kSceneChecksumStart);
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    ExpectDemoFigures();
    EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// A level without geometry or materials (no skin file) loads through the
// model manager as quietly as from memory, with the same figures.
TEST_F(SceneDemoLevelTest, LevelWithoutSurfacesLoadsFromItsFiles) {
    const std::string path = WriteLevel(MakeTwoZoneLevel());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(CapturedLines(m_log, LOG_ERROR | LOG_FATAL), std::vector<std::string>{});
    EXPECT_EQ(GetScene().m_zoneCount, 2u);
    EXPECT_EQ(GetScene().m_leafCount, 8u);
    EXPECT_EQ(GetScene().m_portals.size(), 2u);
    EXPECT_EQ(GetScene().m_zoneModels.size(), 1u);
}

// The in-memory path the other scene tests build on: the two-zone level
// loads without a model, its portals face their owners and its checksum is
// that of its one block.
using SceneMemoryLevelTest = SceneMemoryFixture;

TEST_F(SceneMemoryLevelTest, TwoZoneLevelLoadsFromMemory) {
    const levelgen::LevelDesc level = MakeTwoZoneLevel();
    ASSERT_TRUE(LoadInMemory(level));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    const Scene& scene = GetScene();
    EXPECT_STREQ(scene.GetName(), "two");
    ASSERT_EQ(scene.m_zoneCount, 2u);
    EXPECT_EQ(scene.m_zones[0].m_index, kTwoZoneWestIndex);
    EXPECT_EQ(scene.m_zones[1].m_index, kTwoZoneEastIndex);
    EXPECT_EQ(scene.m_hullZoneCount, 2u);
    EXPECT_EQ(scene.m_nodeTotal, 10u);
    EXPECT_EQ(scene.m_leafCount, 8u);
    const auto& block = level.checksumBlocks.at(0);
    EXPECT_EQ(scene.m_checksum, MurmurHash2(block.data(), block.size(), kSceneChecksumStart));
    const float facing[2] = {-1.0f, 1.0f};
    for (uint32_t slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const ZoneEntry& entry = scene.m_zones[slot];
        ASSERT_EQ(entry.m_portalCount, 1u);
        EXPECT_EQ(entry.m_portals->m_target, 1u - slot);
        EXPECT_NEAR(entry.m_portals->m_polygon.plane.normal.x, facing[slot], 1e-5f);
        EXPECT_NEAR(entry.m_portals->m_polygon.plane.d, 10.0f * facing[slot], 1e-4f);
        EXPECT_TRUE(entry.m_zone->m_surfaces.empty());
    }
    EXPECT_EQ(scene.FindZone(Vec3{5, 5, 5}), 0);
    EXPECT_EQ(scene.FindZone(Vec3{15, 5, 5}), 1);
    EXPECT_EQ(scene.FindZone(Vec3{25, 5, 5}), -1);
}

} // namespace
} // namespace kyv::test
