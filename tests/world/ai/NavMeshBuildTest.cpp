// The navigation mesh build over bodies of a real physics world: the cell
// probes, the flood fill, the merge into rectangles, the links (across the
// wrap seam too) and the dynamic links.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NavTestSupport.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "world/EntityTestSupport.h"
#include "world/entity/BaseEntity.h"

namespace {

using kyv::Matrix4;
using kyv::PhysicsObject;
using kyv::PhysicsWorld;
using kyv::Vec3;
using kyv::ai::BaseEntity;
using kyv::ai::NavMesh;
using kyv::ai::NavNode;

// The scene is 16 x 16 cells from (-64, -64); cell (cx, cz) starts at
// (-64 + 8 cx, -64 + 8 cz).
constexpr float kBuildMin = -64.0f;
constexpr float kBuildSize = 128.0f;

// Ray hits on boxes are this close to the faces.
constexpr float kHit = 2e-3f;

float CellStart(int cell) {
    return kBuildMin + 8.0f * float(cell);
}

class NavMeshBuildTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kyv::ai::entitytest::StartTestPhysicsWorld(200.0f)); }
    void TearDown() override {
        if (PhysicsWorld::m_world) {
            btCollisionObjectArray& objects = PhysicsWorld::m_world->getCollisionObjectArray();
            while (objects.size() > 0) {
                auto* object = static_cast<PhysicsObject*>(objects[objects.size() - 1]->getUserPointer());
                if (!object) break;
                PhysicsWorld::DeleteObject(object);
            }
        }
        kyv::ai::entitytest::StopTestPhysicsWorld();
    }

    // A static box of level geometry from min to max.
    static PhysicsObject* Box(const Vec3& min, const Vec3& max, uint32_t group = kyv::kPhysicsGroupStatic) {
        PhysicsObject* object = PhysicsWorld::CreateStaticBox(
            nullptr, (max - min) * 0.5f, Matrix4::FromTranslation((min + max) * 0.5f), group);
        EXPECT_NE(object, nullptr);
        return object;
    }
    // Flat ground with its top at y over cells [cx0, cx1) x [cz0, cz1).
    static void Ground(int cx0, int cz0, int cx1, int cz1, float y) {
        Box(Vec3{CellStart(cx0), y - 0.5f, CellStart(cz0)}, Vec3{CellStart(cx1), y, CellStart(cz1)});
    }
    // Ground of cell (cx, cz) made of one small pad under each of the 25
    // probe samples; `top` gives each pad's height (nothing: no pad).
    static void Pads(int cx, int cz, const std::function<bool(int, int, float&)>& top) {
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                float y = 0.0f;
                if (!top(i, j, y)) continue;
                const Vec3 centre{CellStart(cx) + 2.0f * float(i), y, CellStart(cz) + 2.0f * float(j)};
                Box(centre - Vec3{0.4f, 0.5f, 0.4f}, centre + Vec3{0.4f, 0.0f, 0.4f});
            }
        }
    }
    static Vec3 CellCentre(int cx, int cz, float y) {
        return Vec3{CellStart(cx) + 4.0f, y, CellStart(cz) + 4.0f};
    }

    navtest::SceneGrid m_grid{kBuildMin, kBuildMin, kBuildSize, kBuildSize};
    NavMesh m_mesh;
};

// Each node's links are mirrored by a link back, and every link joins nodes
// whose rectangles touch.
void ExpectLinksMirrored(const NavMesh& mesh) {
    for (const kyv::ai::NavLink& link : mesh.m_links) {
        ASSERT_GE(link.to, 0);
        ASSERT_LT(link.to, int32_t(mesh.m_nodes.size()));
        EXPECT_GE(mesh.FindLink(link.to, link.from), 0) << link.from << " -> " << link.to;
    }
}

TEST_F(NavMeshBuildTest, OneCellProbeAcceptsOrRefusesByItsGround) {
    struct Case {
        const char* name;
        std::function<void()> build;
        bool added;
        uint8_t flags;
    };
    const auto holes = [](int count) {
        // Interior samples away from the centre, where the first trace lands.
        const std::pair<int, int> order[] = {{1, 1}, {3, 3}, {1, 3}, {3, 1}};
        return [count, order](int i, int j, float& y) {
            y = 0.0f;
            for (int k = 0; k < count; ++k)
                if (order[k] == std::make_pair(i, j)) return false;
            return true;
        };
    };
    const auto raisedCorners = [](int count) {
        const std::pair<int, int> order[] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
        return [count, order](int i, int j, float& y) {
            y = 0.0f;
            for (int k = 0; k < count; ++k)
                if (order[k] == std::make_pair(i, j)) y = 1.5f;
            return true;
        };
    };
    const Case cases[] = {
        {"flat ground", [] { Ground(3, 3, 4, 4, 0.0f); }, true, kyv::ai::kNavNodeUnmerged},
        {"22 valid samples", [&] { Pads(3, 3, holes(3)); }, true, kyv::ai::kNavNodeUnmerged},
        {"21 valid samples", [&] { Pads(3, 3, holes(4)); }, false, 0},
        {"3 quads turned away", [&] { Pads(3, 3, raisedCorners(3)); }, true, kyv::ai::kNavNodeUnmerged},
        {"4 quads turned away", [&] { Pads(3, 3, raisedCorners(4)); }, false, 0},
        {"an infinite plane only",
         [] { PhysicsWorld::CreateStaticPlane(1.0f, 0.0f)->SetCollisionGroup(kyv::kPhysicsGroupStatic); },
         false, 0},
        {"a beam through the clearance box",
         [] {
             Ground(3, 3, 4, 4, 0.0f);
             Box(Vec3{CellStart(3) - 1.0f, 1.0f, CellStart(3) + 3.0f},
                 Vec3{CellStart(4) + 1.0f, 1.5f, CellStart(3) + 4.0f});
         },
         false, 0},
        {"a beam above the clearance box",
         [] {
             Ground(3, 3, 4, 4, 0.0f);
             Box(Vec3{CellStart(3) - 1.0f, 2.2f, CellStart(3) + 3.0f},
                 Vec3{CellStart(4) + 1.0f, 2.7f, CellStart(3) + 4.0f});
         },
         true, kyv::ai::kNavNodeUnmerged},
        {"a roof the headroom probes see",
         [] {
             Ground(3, 3, 4, 4, 0.0f);
             Box(Vec3{CellStart(3) - 1.0f, 2.5f, CellStart(3) - 1.0f},
                 Vec3{CellStart(4) + 1.0f, 2.8f, CellStart(4) + 1.0f}, kyv::kPhysicsGroupWater);
         },
         true, kyv::ai::kNavNodeUnmerged | kyv::ai::kNavNodeCovered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_mesh.Destroy();
        c.build();
        EXPECT_EQ(m_mesh.TryAddCell(CellCentre(3, 3, 0.5f)), c.added);
        ASSERT_EQ(m_mesh.m_nodes.size(), c.added ? 1u : 0u);
        if (!c.added) continue;
        const NavNode& node = m_mesh.m_nodes[0];
        EXPECT_EQ(node.cellX, 3);
        EXPECT_EQ(node.cellZ, 3);
        EXPECT_EQ(node.sizeX, 1);
        EXPECT_EQ(node.sizeZ, 1);
        EXPECT_EQ(node.flags, c.flags);
        EXPECT_EQ(node.linkCount, 0);
    }
}

TEST_F(NavMeshBuildTest, TheNodeSitsAboveTheMeanGroundOnItsSlope) {
    // A slab rising along X by 1 in 4: a box turned about Z.
    const float angle = std::atan(0.25f);
    Matrix4 tilt = Matrix4::FromTranslation(Vec3{CellStart(3) + 4.0f, -0.5f, CellStart(3) + 4.0f});
    tilt.m[0][0] = std::cos(angle);
    tilt.m[0][1] = std::sin(angle);
    tilt.m[1][0] = -std::sin(angle);
    tilt.m[1][1] = std::cos(angle);
    ASSERT_NE(
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{20.0f, 0.5f, 20.0f}, tilt, kyv::kPhysicsGroupStatic),
        nullptr);
    ASSERT_TRUE(m_mesh.TryAddCell(CellCentre(3, 3, 3.0f)));
    const NavNode& node = m_mesh.m_nodes.back();
    const Vec3 normal = NavMesh::NodeNormal(node);
    EXPECT_NEAR(normal.x, -std::sin(angle), 1e-3f);
    EXPECT_NEAR(normal.z, 0.0f, 1e-3f);
    // The mean of the samples is the top above the cell's centre.
    const Vec3 centre = CellCentre(3, 3, 0.0f);
    const float top = -0.5f + 0.5f / std::cos(angle);
    EXPECT_NEAR(node.height, top + 0.3f, 1e-3f);
    EXPECT_NEAR(m_mesh.HeightAt(node, centre.x + 4.0f, centre.z), top + 0.3f + 1.0f, 1e-2f);
}

TEST_F(NavMeshBuildTest, OnlyTriggersOfAnAutNamedEntityKeepTheCellOut) {
    struct Case {
        const char* owner; // null: no owner
        bool added;
    };
    const Case cases[] = {{"AutoRespawnTrigger", false},
                          {"Aut", false},
                          {"RespawnTrigger", true},
                          {"aut", true},
                          {nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner ? c.owner : "(none)");
        TearDown();
        SetUp();
        m_mesh.Destroy();
        Ground(3, 3, 4, 4, 0.0f);
        BaseEntity owner;
        if (c.owner) owner.m_name = c.owner;
        // A volume just over the ground, below the clearance box.
        PhysicsObject* trigger =
            Box(Vec3{CellStart(3) + 3.0f, 0.1f, CellStart(3) + 3.0f},
                Vec3{CellStart(3) + 5.0f, 0.4f, CellStart(3) + 5.0f}, kyv::kPhysicsGroupVolume);
        ASSERT_NE(trigger, nullptr);
        trigger->MakeTrigger();
        trigger->m_owner = c.owner ? &owner : nullptr;
        EXPECT_EQ(m_mesh.TryAddCell(CellCentre(3, 3, 0.5f)), c.added);
        PhysicsWorld::DeleteObject(trigger);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(NavMeshBuildTest, GrowReachesCellsWithinItsClampedSteps) {
    Ground(0, 0, 16, 16, 0.0f);
    struct Case {
        int32_t steps;
        size_t cells;
    };
    // A diamond of radius `steps` around the seed; negative steps act as 0.
    const Case cases[] = {{-3, 1}, {0, 1}, {1, 5}, {2, 13}, {3, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        m_mesh.Destroy();
        m_mesh.Grow(CellCentre(8, 8, 0.2f), c.steps);
        EXPECT_EQ(m_mesh.m_nodes.size(), c.cells);
        EXPECT_TRUE(m_mesh.m_bucketIndexBuilt);
        for (const NavNode& node : m_mesh.m_nodes)
            EXPECT_LE(std::abs(node.cellX - 8) + std::abs(node.cellZ - 8), std::max(c.steps, 0));
        // Growing again from the same seed finds every cell covered.
        m_mesh.Grow(CellCentre(8, 8, 0.2f), c.steps);
        EXPECT_EQ(m_mesh.m_nodes.size(), c.cells);
        EXPECT_FALSE(m_mesh.TryAddCell(CellCentre(8, 8, 5.0f)));
        // From below the ground the probes still find it: still covered.
        EXPECT_FALSE(m_mesh.TryAddCell(CellCentre(8, 8, -9.0f)));
        EXPECT_EQ(m_mesh.m_nodes.size(), c.cells);
    }
    // 500 steps at most: the whole wrapping grid is reached either way.
    m_mesh.Destroy();
    m_mesh.Grow(CellCentre(8, 8, 0.2f), 100000);
    EXPECT_EQ(m_mesh.m_nodes.size(), 256u);
}

TEST_F(NavMeshBuildTest, SevenBySevenCellsBecomeASixBySixAndSmallerRectangles) {
    Ground(0, 0, 7, 7, 0.0f);
    m_mesh.Grow(CellCentre(3, 3, 0.2f), 20);
    ASSERT_EQ(m_mesh.m_nodes.size(), 49u);
    m_mesh.Rebuild();

    std::vector<std::string> rects;
    int area = 0;
    for (const NavNode& node : m_mesh.m_nodes) {
        rects.push_back(std::to_string(node.cellX) + "," + std::to_string(node.cellZ) + " " +
                        std::to_string(node.sizeX) + "x" + std::to_string(node.sizeZ));
        area += node.sizeX * node.sizeZ;
        EXPECT_EQ(node.flags & kyv::ai::kNavNodeRemoved, 0);
        EXPECT_EQ((node.flags & kyv::ai::kNavNodeUnmerged) != 0, node.sizeX * node.sizeZ == 1);
        EXPECT_NEAR(node.height, 0.3f, kHit);
    }
    std::sort(rects.begin(), rects.end());
    EXPECT_EQ(rects,
              (std::vector<std::string>{"0,0 6x6", "0,6 3x1", "3,6 3x1", "6,0 1x3", "6,3 1x3", "6,6 1x1"}));
    EXPECT_EQ(area, 49);

    // The big node meets two nodes on +X and two on +Z; links come in pairs.
    ExpectLinksMirrored(m_mesh);
    const auto big = std::find_if(m_mesh.m_nodes.begin(), m_mesh.m_nodes.end(),
                                  [](const NavNode& n) { return n.sizeX == 6; });
    ASSERT_NE(big, m_mesh.m_nodes.end());
    EXPECT_EQ(big->linkCount, 4);
    EXPECT_EQ(m_mesh.m_links.size(), 16u); // 4 pairs, and 2 pairs on each arm of the L
    for (const kyv::ai::NavLink& link : m_mesh.m_links) {
        EXPECT_NEAR(link.edgeStart.y, 0.3f, kHit);
        EXPECT_NEAR(link.edgeEnd.y, 0.3f, kHit);
    }
    EXPECT_TRUE(m_mesh.m_bucketIndexBuilt);
    EXPECT_EQ(m_mesh.FindNodeInCell(5, 5, 0.0f), int32_t(big - m_mesh.m_nodes.begin()));
}

TEST_F(NavMeshBuildTest, FloorsOverTheSameCellsStayApart) {
    // A floor of 7 x 1 cells on the ground and a slab 10 above it.
    Ground(2, 4, 9, 5, 0.0f);
    Ground(2, 4, 9, 5, 10.0f);
    m_mesh.Grow(CellCentre(5, 4, 0.1f), 10);
    m_mesh.Grow(CellCentre(5, 4, 10.1f), 10);
    ASSERT_EQ(m_mesh.m_nodes.size(), 14u);
    m_mesh.Rebuild();
    // 3 + 3 + 1 cells a floor, linked in a chain on each.
    ASSERT_EQ(m_mesh.m_nodes.size(), 6u);
    EXPECT_EQ(m_mesh.m_links.size(), 8u);
    ExpectLinksMirrored(m_mesh);
    for (const kyv::ai::NavLink& link : m_mesh.m_links)
        EXPECT_NEAR(m_mesh.m_nodes[size_t(link.from)].height, m_mesh.m_nodes[size_t(link.to)].height, kHit);
}

TEST_F(NavMeshBuildTest, CellsAcrossTheXSeamLinkWhenTheirHeightsMatchAfterTheShift) {
    struct Case {
        const char* name;
        float step;                    // the wrap height shift
        std::vector<float> highFloors; // floors of the two highest columns
        float linkedHeight;            // the high-side node linked to; NaN: none
    };
    const float none = std::nanf("");
    const Case cases[] = {
        {"continuous floor", 4.0f, {4.0f}, 4.3f},
        {"downward shift", -6.0f, {-6.0f}, -5.7f},
        {"no shift, floors 4 apart", 0.0f, {4.0f}, 4.3f},
        {"9 apart after the shift", 9.0f, {0.0f}, none},
        // The neighbour is looked up on its own side of the seam, so the
        // floor that matches wins over a nearer-looking one.
        {"stacked floors", 10.0f, {10.0f, 1.0f}, 10.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_mesh.Destroy();
        navtest::SceneGrid grid(kBuildMin, kBuildMin, kBuildSize, kBuildSize, c.step);
        Ground(0, 4, 2, 5, 0.0f);
        for (float y : c.highFloors) {
            Ground(14, 4, 16, 5, y);
            m_mesh.Grow(CellCentre(15, 4, y + 0.1f), 1);
        }
        m_mesh.Grow(CellCentre(0, 4, 0.1f), 1);
        m_mesh.Rebuild();
        ASSERT_EQ(m_mesh.m_nodes.size(), 1u + c.highFloors.size());
        ExpectLinksMirrored(m_mesh);
        const int32_t low = m_mesh.FindNodeInCell(0, 4, 0.3f);
        ASSERT_GE(low, 0);
        const NavNode& lowNode = m_mesh.m_nodes[size_t(low)];
        if (std::isnan(c.linkedHeight)) {
            EXPECT_EQ(lowNode.linkCount, 0);
            continue;
        }
        ASSERT_EQ(lowNode.linkCount, 1);
        const kyv::ai::NavLink& link = m_mesh.m_links[size_t(lowNode.firstLink)];
        EXPECT_NEAR(m_mesh.m_nodes[size_t(link.to)].height, c.linkedHeight, kHit);
        // The edge lies on the low-X side, between the two planes there.
        const float edgeY = (0.3f + c.linkedHeight - c.step) * 0.5f;
        EXPECT_FLOAT_EQ(link.edgeStart.x, kBuildMin);
        EXPECT_NEAR(link.edgeStart.y, edgeY, kHit);
        EXPECT_NEAR(link.edgeEnd.y, edgeY, kHit);
        EXPECT_FLOAT_EQ(link.edgeStart.z, CellStart(4));
        EXPECT_FLOAT_EQ(link.edgeEnd.z, CellStart(5));
    }
}

TEST_F(NavMeshBuildTest, TheZSeamLinksUnlessTheWorldWrapsInXOnly) {
    for (const bool onlyX : {false, true}) {
        SCOPED_TRACE(onlyX);
        m_mesh.Destroy();
        navtest::SceneGrid grid(kBuildMin, kBuildMin, kBuildSize, kBuildSize, 0.0f, onlyX);
        navtest::AddNode(m_mesh, 4, 0, 1, 1, 0.3f);
        navtest::AddNode(m_mesh, 4, 15, 1, 1, 0.3f);
        m_mesh.BuildBucketIndex();
        m_mesh.BuildLinks();
        EXPECT_EQ(m_mesh.m_links.size(), onlyX ? 0u : 2u);
        ExpectLinksMirrored(m_mesh);
    }
}

TEST_F(NavMeshBuildTest, DynamicLinksStartOnTheMeshAndGoWithARebuild) {
    Ground(0, 0, 16, 16, 0.0f);
    m_mesh.Grow(CellCentre(8, 8, 0.2f), 3);
    m_mesh.Rebuild();
    ASSERT_FALSE(m_mesh.m_nodes.empty());
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 end;
        bool made;
    };
    const Case cases[] = {
        {"on the mesh", CellCentre(8, 8, 1.0f), CellCentre(9, 9, 0.0f), true},
        {"start 7.9 above", CellCentre(8, 8, 8.2f), CellCentre(9, 9, 0.0f), true},
        {"start 8.5 above", CellCentre(8, 8, 8.8f), CellCentre(9, 9, 0.0f), false},
        {"start off the mesh", CellCentre(1, 1, 0.0f), CellCentre(9, 9, 0.0f), false},
        {"landing off the mesh", CellCentre(8, 8, 0.0f), CellCentre(1, 1, 0.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_mesh.ClearDynamicLinks();
        EXPECT_EQ(m_mesh.DynamicLink(c.start, c.end, 10.0f), c.made);
        ASSERT_EQ(m_mesh.m_dynamicLinks.size(), c.made ? 1u : 0u);
        const int32_t from =
            m_mesh.FindNodeInCell(NavMesh::CellOfX(c.start.x), NavMesh::CellOfZ(c.start.z), 0.0f);
        if (!c.made) continue;
        const kyv::ai::NavDynamicLink& link = m_mesh.m_dynamicLinks[0];
        EXPECT_EQ(link.from, from);
        EXPECT_NEAR(link.start.y, 0.3f, kHit); // on the from node's plane
        EXPECT_NEAR(link.end.y, 0.3f, kHit);
        EXPECT_EQ(link.width, 10.0f);
        EXPECT_NE(m_mesh.m_nodes[size_t(from)].flags & kyv::ai::kNavNodeDynamicLinks, 0);
    }
    ASSERT_TRUE(m_mesh.DynamicLink(CellCentre(8, 8, 0.0f), CellCentre(9, 9, 0.0f), 10.0f));
    // A rebuild moves the nodes the link named: it goes, flag and all.
    m_mesh.Rebuild();
    EXPECT_TRUE(m_mesh.m_dynamicLinks.empty());
    for (const NavNode& node : m_mesh.m_nodes) EXPECT_EQ(node.flags & kyv::ai::kNavNodeDynamicLinks, 0);
}

} // namespace
