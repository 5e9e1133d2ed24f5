// The scene's decal requests over a small generated level: the frame's 64
// request slots (a 65th request is dropped, never overwriting slot 63),
// timed decals (QueueDecalAt: 2s square, reaching 2s along the normal),
// per-frame decals (QueueDecal, every leaf under the tilted box), placed
// records (flags, the nine-handle limit), and the placed-decal files of the
// scene's decal folders (order, wrong signature, empty and missing files,
// laid again by ResetDynamic).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DecalSceneSupport.h"
#include "scene/DecalPlacedFile.h"
#include "tools/levelgen/LevelGenDecals.h"
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv::test {
namespace {

constexpr Vec3 kRequestUp{0, 1, 0};
constexpr Vec3 kRequestAlongX{1, 0, 0};

PlacedDecalRecord Record(const char* name, const Vec3& centre, float length, float width, float depth,
                         uint32_t flags) {
    PlacedDecalRecord r;
    std::snprintf(r.m_name, sizeof r.m_name, "%s", name);
    r.m_centre = centre;
    r.m_normal = kRequestUp;
    r.m_tangent = kRequestAlongX;
    r.m_length = length;
    r.m_width = width;
    r.m_depth = depth;
    r.m_alpha = 1.0f;
    r.m_flags = flags;
    return r;
}

levelgen::PlacedDecalDesc Desc(const char* name, float x, float z) {
    levelgen::PlacedDecalDesc d;
    d.name = name;
    d.centre[0] = x;
    d.centre[2] = z;
    return d;
}

void ExpectBox(const BoundingBox& box, const BoundingBox& expected) {
    const float kTolerance = 1e-4f;
    EXPECT_TRUE(Vec3::IsNear(box.min, expected.min, kTolerance))
        << box.min.x << " " << box.min.y << " " << box.min.z;
    EXPECT_TRUE(Vec3::IsNear(box.max, expected.max, kTolerance))
        << box.max.x << " " << box.max.y << " " << box.max.z;
}

class DecalRequestsTest : public DecalSceneFixture {};

TEST_F(DecalRequestsTest, RequestSlotsAreHandedOutOnceEachThenRefusedUntilTheFrameEnds) {
    for (uint32_t i = 0; i < kDecalRequestSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_decals.TakeRequestSlot(), &m_decals.GetRequestSlot(i));
    }
    EXPECT_EQ(m_decals.TakeRequestSlot(), nullptr);
    EXPECT_EQ(m_decals.TakeRequestSlot(), nullptr);
    EXPECT_EQ(m_decals.GetRequestSlotsTaken(), kDecalRequestSlots);
    m_decals.Clear();
    EXPECT_EQ(m_decals.TakeRequestSlot(), &m_decals.GetRequestSlot(0));
}

// Size 0.5 facing up: a 1 by 1 decal, 1 deep each way from the centre.
TEST_F(DecalRequestsTest, TimedDecalIsTwiceTheSizeSquareAndReachesTwiceTheSizeAlongTheNormal) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    struct Case {
        float height; // of the centre above the floor
        bool laid;
    };
    const Case cases[] = {{0.0f, true}, {0.9f, true}, {-0.9f, true}, {1.1f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ClearDecals();
        GetScene().QueueDecalAt(Vec3{2, c.height, 2}, "scorch", kRequestUp, kRequestAlongX, 0.5f);
        ASSERT_EQ(m_decals.GetRequestSlotsTaken(), 1u);
        const DecalRequest& request = m_decals.GetRequestSlot(0);
        EXPECT_EQ(request.m_description, m_decals.FindDescription("scorch"));
        EXPECT_EQ(request.m_halfSizes, (Vec3{0.5f, 0.5f, 1.0f}));
        EXPECT_FLOAT_EQ(request.m_planes[kDecalPlaneFront].m_d, c.height - 1.0f);
        EXPECT_FLOAT_EQ(request.m_planes[kDecalPlaneBack].m_d, -c.height - 1.0f);
        EXPECT_EQ(m_decals.GetJobCount(), 1u); // one floor leaf under it
        m_decals.RunPlacementJobs();
        const std::vector<DecalVertex> vertices = AllStoredVertices();
        if (!c.laid) {
            EXPECT_TRUE(vertices.empty());
            continue;
        }
        ASSERT_FALSE(vertices.empty());
        ExpectBox(BoundsOf(vertices), BoundingBox{{1.5f, 0, 1.5f}, {2.5f, 0, 2.5f}});
    }
}

TEST_F(DecalRequestsTest, UnknownKindsUseUpASlotAndQueueNothing) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    GetScene().QueueDecalAt(Vec3{2, 0, 2}, "nope", kRequestUp, kRequestAlongX, 0.5f);
    GetScene().QueueDecal("nope", Vec3{2, 0, 2}, kRequestUp, kRequestAlongX, 0.5f, 0.5f, 1, 1);
    GetScene().QueueDecal(nullptr, Vec3{2, 0, 2}, kRequestUp, kRequestAlongX, 0.5f, 0.5f, 1, 1);
    EXPECT_EQ(m_decals.GetRequestSlotsTaken(), 3u);
    EXPECT_EQ(m_decals.GetJobCount(), 0u);
    EXPECT_EQ(m_decals.GetFrameRequestCount(), 0u);
}

TEST_F(DecalRequestsTest, NothingHappensWithoutADecalSystem) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    SetDecalsSystem(nullptr);
    GetScene().QueueDecalAt(Vec3{2, 0, 2}, "scorch", kRequestUp, kRequestAlongX, 0.5f);
    GetScene().QueueDecal("glow", Vec3{2, 0, 2}, kRequestUp, kRequestAlongX, 0.5f, 0.5f, 1, 1);
    uint32_t handles[kDecalMaxRecordHandles] = {};
    EXPECT_EQ(GetScene().PlaceDecalRecord(Record("scorch", Vec3{2, 0, 2}, 1, 1, 1, 0), handles), 0u);
    GetScene().LoadPlacedDecals();
    SetDecalsSystem(&m_decals);
    EXPECT_EQ(m_decals.GetRequestSlotsTaken(), 0u);
    EXPECT_EQ(m_decals.CountDecalLinks(), 0u);
}

// Seventy requests in a frame: the first 64 get slots and draw; the rest are
// dropped and leave slot 63 to the 64th.
TEST_F(DecalRequestsTest, SeventyPerFrameDecalsDrawTheFirstSixtyFour) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    for (uint32_t i = 0; i < 70; ++i)
        GetScene().QueueDecal("glow", Vec3{2.0f + 0.01f * float(i), 0, 2}, kRequestUp, kRequestAlongX, 0.5f,
                              0.25f, 0.2f, 0.8f);
    EXPECT_EQ(m_decals.GetRequestSlotsTaken(), kDecalRequestSlots);
    EXPECT_FLOAT_EQ(m_decals.GetRequestSlot(62).m_centre.x, 2.62f);
    EXPECT_FLOAT_EQ(m_decals.GetRequestSlot(63).m_centre.x, 2.63f);
    const DecalRequest& first = m_decals.GetRequestSlot(0);
    EXPECT_EQ(first.m_halfSizes, (Vec3{0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(first.m_alphaFar, 0.2f);
    EXPECT_EQ(first.m_alphaNear, 0.8f);
    // One floor leaf of one surface under each.
    EXPECT_EQ(m_decals.GetFrameRequestCount(), 64u);
}

// A per-frame decal tilted 45 degrees about Z, centred half a unit before a
// cell edge: its volume crosses the floor of the next cell too.
TEST_F(DecalRequestsTest, PerFrameDecalsReachEveryLeafTheirTiltedBoxCrosses) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    const float s = std::sqrt(0.5f);
    GetScene().QueueDecal("glow", Vec3{3.5f, 0, 2}, Vec3{-s, s, 0}, Vec3{0, 0, 1}, 1.0f, 1.0f, 1, 1);
    EXPECT_EQ(m_decals.GetFrameRequestCount(), 2u);
}

TEST_F(DecalRequestsTest, PlacedRecordsFollowTheirFlags) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    struct Case {
        const char* what;
        PlacedDecalRecord record;
        uint32_t handles;
        BoundingBox bounds; // of all the handles' vertices
    };
    const Case cases[] = {
        {"projected on a floor",
         Record("scorch", {2, 0, 2}, 1, 1, 1, 0),
         1,
         {{1.5f, 0, 1.5f}, {2.5f, 0, 2.5f}}},
        // No leaf of this level covers a landscape sector: all surfaces.
        {"landscape only without a sector",
         Record("scorch", {2, 0, 2}, 1, 1, 1, 2),
         1,
         {{1.5f, 0, 1.5f}, {2.5f, 0, 2.5f}}},
        {"projected where there is no surface", Record("dirt", {24, 1, 8}, 3, 3, 1, 0), 0, {}},
        // The rectangle itself, cut to the four cells it crosses.
        {"rectangle without surfaces",
         Record("dirt", {24, 1, 8}, 3, 3, 1, 1),
         4,
         {{22.5f, 1, 6.5f}, {25.5f, 1, 9.5f}}},
        {"unknown kind", Record("nope", {2, 0, 2}, 1, 1, 1, 0), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearDecals();
        uint32_t handles[kDecalMaxRecordHandles] = {};
        ASSERT_EQ(GetScene().PlaceDecalRecord(c.record, handles), c.handles);
        if (c.handles == 0) continue;
        std::vector<DecalVertex> all;
        float area = 0.0f;
        for (uint32_t i = 0; i < c.handles; ++i) {
            const std::vector<DecalVertex> v = VerticesOf(handles[i]);
            ASSERT_FALSE(v.empty()) << i;
            const BoundingBox b = BoundsOf(v);
            // Each cut lies in one cell.
            const float cellX = std::floor((b.min.x + 1e-3f) / kFloorLevelCell) * kFloorLevelCell;
            const float cellZ = std::floor((b.min.z + 1e-3f) / kFloorLevelCell) * kFloorLevelCell;
            EXPECT_LE(b.max.x, cellX + kFloorLevelCell + 1e-4f) << i;
            EXPECT_LE(b.max.z, cellZ + kFloorLevelCell + 1e-4f) << i;
            area += (b.max.x - b.min.x) * (b.max.z - b.min.z);
            all.insert(all.end(), v.begin(), v.end());
        }
        ExpectBox(BoundsOf(all), c.bounds);
        EXPECT_NEAR(area, (c.bounds.max.x - c.bounds.min.x) * (c.bounds.max.z - c.bounds.min.z), 1e-3f);
    }
}

// A record over all sixteen floor leaves lays nine decals and answers nine
// handles; the leaves after the ninth lay nothing.
TEST_F(DecalRequestsTest, APlacedRecordLaysAtMostNineDecals) {
    ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    uint32_t handles[kDecalMaxRecordHandles + 1] = {};
    handles[kDecalMaxRecordHandles] = 0xDEADBEEFu;
    EXPECT_EQ(GetScene().PlaceDecalRecord(Record("scorch", {8, 0, 8}, 16, 16, 1, 0), handles),
              kDecalMaxRecordHandles);
    EXPECT_EQ(handles[kDecalMaxRecordHandles], 0xDEADBEEFu);
    const std::set<uint32_t> distinct(handles, handles + kDecalMaxRecordHandles);
    EXPECT_EQ(distinct.size(), kDecalMaxRecordHandles);
    EXPECT_EQ(distinct.count(0u), 0u);
    EXPECT_EQ(m_decals.CountDecalLinks(), kDecalMaxRecordHandles);
}

// In the demo level every leaf covers a sector: a landscape-only record on a
// hall floor lands on the terrain below it, a plain one on both.
TEST_F(DecalRequestsTest, LandscapeOnlyRecordsLandOnTheTerrainWhereLeavesHaveASector) {
    levelgen::LevelDesc level = levelgen::MakeDemoLevel();
    std::erase_if(level.mapLines, [](const std::string& line) { return line.rfind("grass ", 0) == 0; });
    level.collisionMaterial.clear(); // no physics layer to read a collision model
    ASSERT_TRUE(LoadLevel(level));
    const float floor = levelgen::kDemoHallFloorY;
    const float terrain = levelgen::DemoLandscapeHeight(4.0f, 4.0f);
    ASSERT_LT(terrain, floor);
    for (uint32_t flags : {0u, 2u}) {
        SCOPED_TRACE(flags);
        ClearDecals();
        uint32_t handles[kDecalMaxRecordHandles] = {};
        const uint32_t n = GetScene().PlaceDecalRecord(Record("scorch", {4, floor, 4}, 1, 1, 8, flags), handles);
        ASSERT_GT(n, 0u);
        bool onFloor = false, onTerrain = false;
        for (uint32_t i = 0; i < n; ++i)
            for (const DecalVertex& v : VerticesOf(handles[i])) {
                onFloor = onFloor || v.x[1] == floor;
                onTerrain = onTerrain || v.x[1] < floor;
            }
        EXPECT_TRUE(onTerrain);
        EXPECT_EQ(onFloor, flags == 0);
    }
}

// The scene folder, then the .map's two folders, each with a decals.dat.
TEST_F(DecalRequestsTest, PlacedDecalFilesAreLaidInFolderOrderUntilAWrongSignature) {
    struct Case {
        const char* what;
        std::vector<levelgen::PlacedDecalDesc> files[3];
        uint32_t signatures[3];
        bool present[3];
        uint32_t stored;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"an empty file", {{}, {}, {}}, {4, 4, 4}, {true, false, false}, 0, {}},
        {"three files",
         {{Desc("scorch", 2, 2)}, {Desc("scorch", 6, 6)}, {Desc("scorch", 10, 10)}},
         {4, 4, 4},
         {true, true, true},
         3,
         {}},
        {"a missing middle file",
         {{Desc("scorch", 2, 2)}, {}, {Desc("scorch", 10, 10)}},
         {4, 4, 4},
         {true, false, true},
         2,
         {}},
        {"signature 3 in the second",
         {{Desc("scorch", 2, 2)}, {Desc("scorch", 6, 6)}, {Desc("scorch", 10, 10)}},
         {4, 3, 4},
         {true, true, true},
         1,
         {"ERROR: Неверная сигнатура файла деколов levels\\floor3\\two"}},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetScene().Unload();
        m_decals.Clear(); // the game's unload: the scene first, then the decals
        m_log.Clear();
        // A level of its own per case: the files of earlier cases stay.
        levelgen::LevelDesc level = MakeFloorLevel("floor" + std::to_string(index++));
        const std::string folder = "levels\\" + level.name + "\\";
        level.mapLines = {"decals " + folder + "two\\decals.dat", "decals " + folder + "three\\decals.dat"};
        const std::string names[3] = {level.name + "/decals.dat", "two/decals.dat", "three/decals.dat"};
        for (int f = 0; f < 3; ++f)
            if (c.present[f])
                level.files.push_back(
                    {names[f], levelgen::EncodePlacedDecalFile(c.files[f], c.signatures[f])});
        ASSERT_TRUE(LoadLevel(level));
        ASSERT_EQ(GetScene().m_decalFolders.size(), 3u);
        EXPECT_EQ(m_decals.CountDecalLinks(), c.stored);
        EXPECT_EQ(Problems(), c.problems);
        EXPECT_TRUE(m_log.Texts(LOG_WARNING).empty());
        if (c.stored == 1)
            ExpectBox(BoundsOf(AllStoredVertices()), BoundingBox{{1.5f, 0, 1.5f}, {2.5f, 0, 2.5f}});

        // A reload clears the decal system, then lays the same decals again.
        m_decals.Clear();
        GetScene().ResetDynamic();
        EXPECT_EQ(m_decals.CountDecalLinks(), c.stored);
    }
}

} // namespace
} // namespace kyv::test
