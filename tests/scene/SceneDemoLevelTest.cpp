// The bundled demo level through the real model manager: its zone table,
// hull and open lists, totals, linked portals, checksum, zone lookup, leaf
// surfaces, its landscape and irradiance; unloading leaves the scene empty
// and a second load gives the same figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/MurmurHash.h"
#include "scene/Landscape.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::test {
namespace {

// The demo level's zone indices (= slots: indices 0, 1, 2 all load).
constexpr uint32_t kYardZone = 0, kWestZone = 1, kEastZone = 2;

// The scene checksum of the demo level: MurmurHash2 of its one checksum
// block ("kyv demo level 1" and zeros) seeded with kSceneChecksumStart.
constexpr uint32_t kDemoChecksum = 0x2DF356EBu;

// The demo level without the .map's grass line: the grass description, its
// models and pattern are the game's data, which this folder does not carry
// (the game's tests load the demo grass over the laid-out data).
levelgen::LevelDesc DemoLevelWithoutGrass() {
    levelgen::LevelDesc level = levelgen::MakeDemoLevel();
    std::erase_if(level.mapLines, [](const std::string& line) { return line.rfind("grass ", 0) == 0; });
    level.collisionMaterial.clear(); // no physics layer to read a collision model
    return level;
}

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
            // The yard: 5 inner nodes and 16 leaves; a hall: 1 and 4.
            EXPECT_EQ(entry.m_zone->m_nodes.size(), slot == kYardZone ? 21u : 5u);
            EXPECT_EQ(entry.m_zone->HasPlanes(), slot != kYardZone);
        }
        ASSERT_EQ(scene.m_hullZoneCount, 2u);
        EXPECT_EQ(scene.m_hullZones[0], &scene.m_zones[kWestZone]);
        EXPECT_EQ(scene.m_hullZones[1], &scene.m_zones[kEastZone]);
        ASSERT_EQ(scene.m_openZoneCount, 1u);
        EXPECT_EQ(scene.m_openZones[0], &scene.m_zones[kYardZone]);
        EXPECT_EQ(scene.m_nodeTotal, 31u);
        EXPECT_EQ(scene.m_leafCount, 24u);
        EXPECT_EQ(scene.m_zoneModels.size(), 1u);
        EXPECT_EQ(scene.m_checksum, kDemoChecksum);

        // The doorway links the halls both ways; the screen stays in the
        // east hall.
        ASSERT_EQ(scene.m_portals.size(), 3u);
        const ZoneEntry& yard = scene.m_zones[kYardZone];
        const ZoneEntry& west = scene.m_zones[kWestZone];
        const ZoneEntry& east = scene.m_zones[kEastZone];
        EXPECT_EQ(yard.m_portalCount + yard.m_occluderCount, 0u);
        ASSERT_EQ(west.m_portalCount, 1u);
        EXPECT_EQ(west.m_occluderCount, 0u);
        EXPECT_EQ(west.m_portals->m_zone, kWestZone);
        EXPECT_EQ(west.m_portals->m_target, kEastZone);
        ASSERT_EQ(east.m_portalCount, 1u);
        EXPECT_EQ(east.m_portals->m_zone, kEastZone);
        EXPECT_EQ(east.m_portals->m_target, kWestZone);
        ASSERT_EQ(east.m_occluderCount, 1u);
        EXPECT_TRUE(east.m_occluders->IsOccluder());
        EXPECT_EQ(east.m_occluders->m_zone, kEastZone);
        EXPECT_EQ(east.m_occluders->m_pointCount, 4u);

        // Every leaf has its own number and the landscape surface of its
        // sector last; a hall's leaf first has a floor of two triangles with
        // a texture and one material reference, the east hall's leaves at
        // its far side (x 32) then a wall there with a reference of its own,
        // the yard's leaves (the terrain is their ground) nothing else. Yard
        // leaf i holds sector i, the halls' leaves the sector under them.
        ASSERT_NE(scene.m_landscape, nullptr);
        const Landscape& land = *scene.m_landscape;
        std::set<uint16_t> numbers;
        uint32_t walls = 0;
        for (const ZoneEntry& entry : scene.m_zones) {
            uint32_t leafIndex = 0;
            for (const SceneNode& node : entry.m_zone->m_nodes) {
                if (!node.IsLeaf()) continue;
                SCOPED_TRACE(testing::Message() << "zone " << entry.m_index << " leaf " << leafIndex);
                numbers.insert(node.m_leafNumber);
                const bool yard = entry.m_index == kYardZone;
                const auto* sector = static_cast<const LandscapeSector*>(node.m_sector);
                EXPECT_EQ(land.SectorIndexOf(sector), yard ? leafIndex : 10u);
                ++leafIndex;
                const bool wall = entry.m_index == kEastZone && node.m_cellBox.max.x == levelgen::kDemoWallX;
                walls += wall ? 1 : 0;
                ASSERT_EQ(node.m_surfaceCount, yard ? 1u : wall ? 3u : 2u);
                EXPECT_EQ(node.m_surfaces[node.m_surfaceCount - 1].m_landscape, 1);
                EXPECT_EQ(node.m_materialRefCount, yard ? 0u : wall ? 2u : 1u);
                if (yard) continue;
                EXPECT_EQ(node.m_surfaces[0].m_triangleCount, 2u);
                EXPECT_NE(node.m_surfaces[0].m_texture, nullptr);
                ExpectFloorOfLeaf(node, levelgen::kDemoHallFloorY);
                if (!wall) continue;
                // The wall's slot differs from the floor's: its own geometry
                // and material.
                EXPECT_NE(node.m_materialIndices[1], node.m_materialIndices[0]);
                ExpectWallOfLeaf(node, levelgen::kDemoWallX, levelgen::kDemoWallHeight);
            }
        }
        EXPECT_EQ(walls, 2u);
        EXPECT_EQ(numbers.size(), 24u);
        EXPECT_EQ(*numbers.rbegin(), 23u);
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

    // The leaf's second surface: two triangles in the plane x = `x`, from
    // the floor up to `height`, over the leaf's Z span, wound as the floors
    // are (the engine's front faces: (p2 - p0) x (p1 - p0) along the
    // normal), so facing -X.
    static void ExpectWallOfLeaf(const SceneNode& leaf, float x, float height) {
        const LeafSurface& surface = leaf.m_surfaces[1];
        EXPECT_EQ(surface.m_triangleCount, 2u);
        ASSERT_NE(surface.m_vertices, nullptr);
        ASSERT_NE(surface.m_triangles, nullptr);
        float low = 1e9f, high = -1e9f;
        for (uint32_t t = 0; t < 2; ++t) {
            Vec3 p[3];
            for (uint32_t k = 0; k < 3; ++k) {
                std::memcpy(&p[k].x, surface.m_vertices + 20u * surface.m_triangles[3 * t + k], 3 * sizeof(float));
                EXPECT_FLOAT_EQ(p[k].x, x);
                EXPECT_GE(p[k].z, leaf.m_cellBox.min.z);
                EXPECT_LE(p[k].z, leaf.m_cellBox.max.z);
                low = std::min(low, p[k].y);
                high = std::max(high, p[k].y);
            }
            const Vec3 normal = Cross(p[2] - p[0], p[1] - p[0]);
            EXPECT_LT(normal.x, 0.0f) << "triangle " << t << " does not face -X";
        }
        EXPECT_FLOAT_EQ(low, levelgen::kDemoWallBottom);
        EXPECT_FLOAT_EQ(high, height);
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
    const std::string path = WriteLevel(DemoLevelWithoutGrass());
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    ExpectDemoFigures();
}

TEST_F(SceneDemoLevelTest, FindZonePrefersTheHallsOverTheYard) {
    const std::string path = WriteLevel(DemoLevelWithoutGrass());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    struct Case {
        Vec3 point;
        int slot;
    };
    const Case cases[] = {
        {{8, 4, 8}, int(kWestZone)},
        {{24, 4, 8}, int(kEastZone)},
        {{0, 0, 0}, int(kWestZone)}, // on the box corner
        {{16, 4, 8}, int(kWestZone)},
        {{32, 8, 16}, int(kEastZone)},
        {{40, 4, 8}, int(kYardZone)},
        {{8, 12, 8}, int(kYardZone)},
        {{8, -5, 8}, int(kYardZone)}, // below a hall's floor: the yard's ground
        {{-128, -20, -128}, int(kYardZone)},
        {{128, 40, 128}, int(kYardZone)},
        {{128.5f, 0, 0}, -1},
        {{0, -20.5f, 0}, -1},
        {{0, 40.5f, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        EXPECT_EQ(GetScene().FindZone(c.point), c.slot);
    }
}

// The landscape the demo writes beside its zone file: 4 x 4 sectors below
// the camera's eye with hills ahead, its three described surfaces in row
// bands (Z) and the invisible patch; the irradiance of the west hall.
TEST_F(SceneDemoLevelTest, LandscapeAndIrradianceLoadWithTheLevel) {
    const std::string path = WriteLevel(DemoLevelWithoutGrass());
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    const Scene& scene = GetScene();
    ASSERT_NE(scene.m_landscape, nullptr);
    const Landscape& land = *scene.m_landscape;
    EXPECT_STREQ(land.GetSurfaceFile(), "levels\\demo\\land\\surfaces.txt");
    ASSERT_EQ(land.m_sectorCount, 16u);
    EXPECT_EQ(land.m_cellsX, 128u);
    EXPECT_EQ(land.m_cellSize, 2.0f);
    ASSERT_EQ(land.m_surfaceCount, 4u);
    EXPECT_STREQ(land.m_surfaces[3].m_name.c_str(), "Invisible");
    EXPECT_EQ(land.m_xzUvMapSurfaces, 1u << 2);
    // The scene's bounds: the grid's square widened by the yard's box.
    EXPECT_EQ(scene.m_bounds.min, Vec3(-128, -20, -128));
    EXPECT_EQ(scene.m_bounds.max, Vec3(128, 40, 128));

    struct Point {
        float x, z;
        const char* name;
        uint32_t mud, effects;
    };
    const Point points[] = {
        {0, 0, "grass", 0xFF506E32u, 0x7F5A783Cu},    // under the camera
        {-60, 100, "rock", 0xFF787670u, 0x7F828078u}, // rows 88..128
        {90, -100, "dirt", 0xFF8C6E50u, 0x7F96785Au}, // rows 0..39
        {54, 0, "Invisible", kDefaultMudColor, kDefaultEffectsColor},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        const uint8_t surface = land.GetSurfaceAt(p.x, p.z);
        ASSERT_LT(surface, land.m_surfaceCount);
        EXPECT_STREQ(land.m_surfaces[surface].m_name.c_str(), p.name);
        EXPECT_EQ(land.GetMudColorAt(p.x, p.z), p.mud);
        EXPECT_EQ(land.GetEffectsColorAt(p.x, p.z), p.effects);
    }

    // Heights: the ground under the eye about 2.5 below it, every vertex
    // under the halls (x 0..32, z 0..16) just below their floors, a hill
    // ahead.
    auto height = [&land](uint32_t column, uint32_t row) {
        return land.m_heights[row * land.m_vertsX + column];
    };
    EXPECT_NEAR(height(64, 64), -2.5f, 0.3f);
    for (uint32_t row = 64; row <= 72; ++row)
        for (uint32_t column = 64; column <= 80; ++column)
            ASSERT_FLOAT_EQ(height(column, row), levelgen::kDemoHallFloorY - levelgen::kDemoHallGroundGap);
    EXPECT_GT(height(114, 64), 8.0f); // x 100
    EXPECT_GT(land.m_bounds.max.y, 10.0f);
    // The level wraps without a height step: opposite edges meet.
    for (uint32_t i = 0; i < land.m_vertsX; ++i) {
        ASSERT_EQ(height(0, i), height(land.m_cellsX, i)) << "row " << i;
        ASSERT_EQ(height(i, 0), height(i, land.m_cellsZ)) << "column " << i;
    }
    EXPECT_EQ(land.m_wrapHeightStep, 0.0f);

    // Each sector: bounds over its heights, layers in surface order and
    // never the invisible one, each with a strip.
    for (uint32_t s = 0; s < land.m_sectorCount; ++s) {
        SCOPED_TRACE(testing::Message() << "sector " << s);
        const LandscapeSector& sector = land.m_sectors[s];
        EXPECT_EQ(sector.m_firstColumn, 32u * (s % 4));
        EXPECT_EQ(sector.m_firstRow, 32u * (s / 4));
        float low = 1e9f, high = -1e9f;
        for (uint32_t r = 0; r <= 32; ++r)
            for (uint32_t c = 0; c <= 32; ++c) {
                low = std::min(low, height(sector.m_firstColumn + c, sector.m_firstRow + r));
                high = std::max(high, height(sector.m_firstColumn + c, sector.m_firstRow + r));
            }
        EXPECT_EQ(sector.m_bounds.min.y, low);
        EXPECT_EQ(sector.m_bounds.max.y, high);
        ASSERT_GE(sector.m_layerCount, 1u);
        for (uint32_t i = 0; i < sector.m_layerCount; ++i) {
            EXPECT_LT(sector.m_layerSurfaces[i], 3u);
            if (i > 0) {
                EXPECT_LT(sector.m_layerSurfaces[i - 1], sector.m_layerSurfaces[i]);
            }
            EXPECT_GT(sector.m_layerIndexCounts[i], 0u);
            EXPECT_NE(sector.m_layerInstances[i], nullptr);
        }
    }
    // Sector row 1 (rows 32..64) meets the dirt and the grass bands; row 2
    // (64..96) the grass and the rock.
    EXPECT_EQ(land.m_sectors[4].m_layerCount, 2u);
    EXPECT_EQ(land.m_sectors[4].m_layerSurfaces[0], 0u);
    EXPECT_EQ(land.m_sectors[4].m_layerSurfaces[1], 2u);
    EXPECT_EQ(land.m_sectors[8].m_layerSurfaces[1], 1u);

    // The west hall's volume: linear constants, so the ambient is exact at
    // any point (0.3 or 0.25 from the direction plus the constant); the east
    // hall has none and gives the default sample.
    struct Ambient {
        Vec3 point;
        Vec3 colour;
    };
    const Ambient ambients[] = {
        {{4, 2, 12}, {0.3f + 0.2f + 0.04f + 0.04f, 0.3f + 0.22f + 0.12f, 0.25f + 0.3f + 0.02f}},
        {{12, 6, 3}, {0.3f + 0.2f + 0.12f + 0.12f, 0.3f + 0.22f + 0.03f, 0.25f + 0.3f + 0.06f}},
        {{24, 4, 8}, {0.9f, 0.9f, 0.9f}},
    };
    for (const Ambient& a : ambients) {
        SCOPED_TRACE(testing::Message() << a.point.x << ", " << a.point.y << ", " << a.point.z);
        const Vec3 got = scene.GetAmbientAt(a.point);
        EXPECT_NEAR(got.x, a.colour.x, 1e-5f);
        EXPECT_NEAR(got.y, a.colour.y, 1e-5f);
        EXPECT_NEAR(got.z, a.colour.z, 1e-5f);
    }
    EXPECT_EQ(scene.m_zones[kWestZone].m_zone->m_samples.size(), 18u);
    EXPECT_EQ(scene.m_zones[kWestZone].m_zone->m_cells.size(), 4u);
}

TEST_F(SceneDemoLevelTest, UnloadEmptiesTheSceneAndItLoadsAgainTheSame) {
    const std::string path = WriteLevel(DemoLevelWithoutGrass());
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
