// Searches over hand-made meshes: the nearest node through the buckets and
// the wrap, the path search's costs, preferences, jumps and tie order, the
// 48-point window, the smoothing and nav_test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Cvar.h"
#include "tests/world/ai/NavTestSupport.h"
#include "world/ai/NavMesh.h"

namespace kyv::ai {
namespace {

using navtest::AddNode;
using navtest::FlatGrid;
using navtest::LinkAdjacent;
using navtest::SceneGrid;

// The centre of cell (cx, cz) of a scene whose bounds start at 0, at y.
Vec3 CellCentre(int32_t cx, int32_t cz, float y = 0.0f) {
    return Vec3{float(cx) * 8.0f + 4.0f, y, float(cz) * 8.0f + 4.0f};
}

// nav_preferredDirScale set for a test, restored after it.
class PreferredScale {
public:
    explicit PreferredScale(float value) : m_saved(g_navPreferredDirScale.GetFloat()) {
        g_navPreferredDirScale.SetFloat(value);
    }
    ~PreferredScale() { g_navPreferredDirScale.SetFloat(m_saved); }

private:
    float m_saved;
};

TEST(NavSearchTest, StartAndGoalInOneNodeGiveTheTwoPointPath) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    AddNode(mesh, 0, 0, 4, 4, 0.0f);
    AddNode(mesh, 4, 0, 1, 1, 0.0f);
    LinkAdjacent(mesh);
    NavPath path;
    const Vec3 start{3.0f, 0.0f, 4.0f};
    const Vec3 goal{6.0f, 0.0f, 8.0f};
    ASSERT_TRUE(mesh.FindPath(start, goal, path, Vec3{}));
    ASSERT_EQ(path.m_count, 2);
    EXPECT_EQ(path.m_points[0].position, goal);
    EXPECT_EQ(path.m_points[0].flags, kNavPointFarEnd);
    EXPECT_EQ(path.m_points[0].length, 0.0f);
    EXPECT_EQ(path.m_points[1].position, start);
    EXPECT_EQ(path.m_points[1].flags, 0);
    EXPECT_FLOAT_EQ(path.m_points[1].length, 5.0f);

    // Both points off the mesh: the same two points, but false.
    NavPath off;
    EXPECT_FALSE(mesh.FindPath(Vec3{60.0f, -50.0f, 60.0f}, Vec3{61.0f, -50.0f, 60.0f}, off, Vec3{}));
    EXPECT_EQ(off.m_count, 2);
    // One point off the mesh: false, the path untouched.
    EXPECT_FALSE(mesh.FindPath(start, Vec3{60.0f, -50.0f, 60.0f}, path, Vec3{}));
    EXPECT_EQ(path.m_count, 2);
    EXPECT_EQ(path.m_points[0].position, goal);
}

TEST(NavSearchTest, LongPathsKeepTheFortyEightPointsNearestTheStart) {
    SceneGrid grid(0.0f, 0.0f, 512.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 60, 1, 0.0f);
    NavPath path;
    ASSERT_TRUE(mesh.FindPath(CellCentre(0, 0), CellCentre(59, 0), path, Vec3{}));
    ASSERT_EQ(path.m_count, kNavPathPoints);
    const NavPathPoint& start = path.m_points[kNavPathPoints - 1];
    EXPECT_EQ(start.position, CellCentre(0, 0));
    EXPECT_EQ(start.id, -1);
    // The far end kept is the 47th edge from the start, flagged as the end.
    EXPECT_NE(path.m_points[0].id, -1);
    EXPECT_FLOAT_EQ(path.m_points[0].position.x, 47.0f * 8.0f);
    EXPECT_EQ(path.m_points[0].flags, kNavPointFarEnd);
    for (int32_t i = 1; i < kNavPathPoints; ++i) EXPECT_EQ(path.m_points[i].flags, 0) << i;
    // Every length runs to the goal (x = 476), the start's with its own leg.
    EXPECT_FLOAT_EQ(path.m_points[0].length, 476.0f - 376.0f);
    EXPECT_FLOAT_EQ(start.length, 476.0f - 4.0f);
}

// A fork: a corridor of `corridor` cells north from (1, 0) to the fork node
// F at (1, corridor); from F two mirrored routes, west through a 1 x 3 node
// and east through another, meet at the goal node G two cells north of F.
struct Fork {
    NavMesh mesh;
    int32_t fork = -1;
    Vec3 start;
    Vec3 goal;
};

void BuildFork(Fork& f, int32_t corridor) {
    for (int32_t z = 0; z < corridor; ++z) AddNode(f.mesh, 1, z, 1, 1, 0.0f);
    f.fork = AddNode(f.mesh, 1, corridor, 1, 1, 0.0f);
    AddNode(f.mesh, 0, corridor, 1, 3, 0.0f);
    AddNode(f.mesh, 2, corridor, 1, 3, 0.0f);
    AddNode(f.mesh, 1, corridor + 2, 1, 1, 0.0f);
    LinkAdjacent(f.mesh);
    f.start = CellCentre(1, 0);
    f.goal = CellCentre(1, corridor + 2);
}

// -1 when the path reached the goal through the west node, +1 east, 0 none.
int32_t ForkSide(const NavPath& path) {
    if (path.m_count < 3) return 0;
    const float x = path.m_points[1].position.x; // the edge into the goal
    return x < 12.0f ? -1 : (x > 12.0f ? 1 : 0);
}

TEST(NavSearchTest, EqualEstimatesExpandTheEntryNearestTheEndOfTheOpenList) {
    // From node X (1, 1), entered from the start node (1, 0) through the
    // edge midpoint (12, 8), two mirrored jumps land on the unlinked goal
    // node (0..2, 3): both are pushed in one expansion with equal estimates,
    // and the one pushed last is taken.
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    const NavDynamicLink west{1, 2, Vec3{10.0f, 0.0f, 12.0f}, Vec3{4.0f, 0.0f, 28.0f}, 4.0f};
    const NavDynamicLink east{1, 2, Vec3{14.0f, 0.0f, 12.0f}, Vec3{20.0f, 0.0f, 28.0f}, 4.0f};
    const struct {
        const char* name;
        NavDynamicLink first, second;
    } cases[] = {{"west pushed first", west, east}, {"east pushed first", east, west}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavMesh mesh;
        AddNode(mesh, 1, 0, 1, 1, 0.0f);
        AddNode(mesh, 1, 1, 1, 1, 0.0f);
        AddNode(mesh, 0, 3, 3, 1, 0.0f);
        LinkAdjacent(mesh);
        mesh.m_dynamicLinks = {c.first, c.second};
        mesh.m_nodes[1].flags |= kNavNodeDynamicLinks;
        NavPath path;
        ASSERT_TRUE(mesh.FindPath(CellCentre(1, 0), CellCentre(1, 3), path, Vec3{}));
        ASSERT_GE(path.m_count, 2);
        EXPECT_EQ(path.m_points[1].flags, kNavPointLanding);
        EXPECT_EQ(path.m_points[1].position, c.second.end);
    }
}

TEST(NavSearchTest, PreferredDirectionDiscountsOnlyWithinTwiceItsLength) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 256.0f);
    PreferredScale scale(2.0f);
    const struct {
        const char* name;
        int32_t corridor; // cells before the fork
        Vec3 preferred;
        int32_t expectedSide;
    } cases[] = {
        {"none", 0, Vec3{}, -1},
        {"east, tiny: first links always", 0, Vec3{0.01f, 0.0f, 0.0f}, 1},
        {"west, tiny", 0, Vec3{-0.01f, 0.0f, 0.0f}, -1},
        {"within 45 degrees", 0, Vec3{0.01f, 0.0f, 0.0099f}, 1},
        {"beyond 45 degrees", 0, Vec3{0.01f, 0.0f, 0.0101f}, -1},
        // The fork's cost is 4.1 + 8 * 3 = 28.1.
        {"east, fork beyond 2L", 4, Vec3{14.0f, 0.0f, 0.0f}, -1},
        {"east, fork within 2L", 4, Vec3{14.1f, 0.0f, 0.0f}, 1},
        {"vertical part ignored", 4, Vec3{14.1f, 500.0f, 0.0f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fork f;
        BuildFork(f, c.corridor);
        NavPath path;
        ASSERT_TRUE(f.mesh.FindPath(f.start, f.goal, path, c.preferred));
        EXPECT_EQ(ForkSide(path), c.expectedSide);
    }
}

TEST(NavSearchTest, DefaultCostModelRefusesUphillOnSteepNodesAndWeighsCover) {
    const NavCostModel& model = NavCostModel::Default();
    const Vec3 east{1.0f, 0.0f, 0.0f};
    const Vec3 west{-1.0f, 0.0f, 0.0f};
    const Vec3 north{0.0f, 0.0f, 1.0f};
    const struct {
        const char* name;
        Vec3 normal; // rises toward +X when its X is negative
        uint8_t flags;
        Vec3 direction;
        bool canEnter;
        float factor;
    } cases[] = {
        {"flat", Vec3{0.0f, 1.0f, 0.0f}, 0, east, true, 1.0f},
        {"gentle, uphill", Vec3{-0.5f, 0.86f, 0.0f}, 0, east, true, 1.0f},
        {"steep, uphill", Vec3{-0.6f, 0.8f, 0.0f}, 0, east, false, 1.0f},
        {"steep, downhill", Vec3{-0.6f, 0.8f, 0.0f}, 0, west, true, 1.0f},
        {"steep, along", Vec3{-0.6f, 0.8f, 0.0f}, 0, north, true, 1.0f},
        {"very steep", Vec3{-0.96f, 0.28f, 0.0f}, 0, west, true, 10.0f},
        {"covered", Vec3{0.0f, 1.0f, 0.0f}, kNavNodeCovered, east, true, 2.0f},
        {"very steep and covered", Vec3{-0.96f, 0.28f, 0.0f}, kNavNodeCovered, north, true, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavNode node;
        navtest::SetNormal(node, c.normal);
        node.flags = c.flags;
        EXPECT_EQ(model.CanEnter(node, c.direction), c.canEnter);
        EXPECT_FLOAT_EQ(model.CostFactor(node, c.direction), c.factor);
    }
    // Climbing costs more than the distance, descending less.
    EXPECT_FLOAT_EQ(model.Heuristic(Vec3{}, Vec3{0.0f, 8.0f, 0.0f}), 1.0f + 8.0f + 2.0f);
    EXPECT_FLOAT_EQ(model.Heuristic(Vec3{}, Vec3{0.0f, -8.0f, 0.0f}), 1.0f + 8.0f - 2.0f);
    EXPECT_FLOAT_EQ(model.JumpCost(Vec3{}, Vec3{3.0f, 9.0f, 4.0f}), 4.0f);
}

// A corridor of single cells along X at row 0, cells 0..count-1, linked.
void Corridor(NavMesh& mesh, int32_t count) {
    for (int32_t x = 0; x < count; ++x) AddNode(mesh, x, 0, 1, 1, 0.0f);
    LinkAdjacent(mesh);
}

TEST(NavSearchTest, SteepNodesAreNeverCrossedUphill) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    Corridor(mesh, 5);
    // Node 2 rises toward +X (links made flat, then tilted).
    navtest::SetNormal(mesh.m_nodes[2], Vec3{-0.6f, 0.8f, 0.0f});
    NavPath path;
    EXPECT_FALSE(mesh.FindPath(CellCentre(0, 0), CellCentre(4, 0), path, Vec3{}));
    EXPECT_EQ(path.m_count, 0);
    EXPECT_TRUE(mesh.FindPath(CellCentre(4, 0), CellCentre(0, 0), path, Vec3{}));
}

TEST(NavSearchTest, VerySteepAndCoveredNodesCostTenAndTwoTimesTheirDistance) {
    // Two routes from cell (0, 0) to (4, 0): straight along row 0 through
    // node (2, 0), or round through rows 1 and 2, about 19 units longer. Crossing
    // (2, 0) covered costs 8 more: straight. Very steep (crossed along its
    // slope) costs 72 more: round.
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    const struct {
        const char* name;
        Vec3 normal;
        uint8_t flags;
        bool straight;
    } cases[] = {
        {"plain", Vec3{0.0f, 1.0f, 0.0f}, 0, true},
        {"covered", Vec3{0.0f, 1.0f, 0.0f}, kNavNodeCovered, true},
        {"very steep", Vec3{0.0f, 0.28f, -0.96f}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavMesh mesh;
        for (int32_t x = 0; x < 5; ++x) AddNode(mesh, x, 0, 1, 1, 0.0f);
        AddNode(mesh, 1, 1, 1, 1, 0.0f);
        AddNode(mesh, 1, 2, 3, 1, 0.0f);
        AddNode(mesh, 3, 1, 1, 1, 0.0f);
        LinkAdjacent(mesh);
        NavNode& middle = mesh.m_nodes[2];
        navtest::SetNormal(middle, c.normal);
        middle.flags = c.flags;
        NavPath path;
        ASSERT_TRUE(mesh.FindPath(CellCentre(0, 0), CellCentre(4, 0), path, Vec3{}));
        bool viaRow0 = true;
        for (int32_t i = 0; i < path.m_count; ++i) viaRow0 = viaRow0 && path.m_points[i].position.z <= 8.0f;
        EXPECT_EQ(viaRow0, c.straight);
    }
}

TEST(NavSearchTest, JumpsAreTakenOnlyWhenNotPointingBack) {
    // Island A: cells 0..3 of row 0; island B: cells 0..3 of row 4. A jump
    // from A's last cell (reached heading east) to a landing on B.
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    const struct {
        const char* name;
        float landingX;
        bool found;
    } cases[] = {
        {"ahead", 30.0f, true},
        {"square to the approach", 28.0f, true},
        {"back", 4.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavMesh mesh;
        for (int32_t x = 0; x < 4; ++x) AddNode(mesh, x, 0, 1, 1, 0.0f);
        for (int32_t x = 0; x < 4; ++x) AddNode(mesh, x, 4, 1, 1, 1.0f);
        LinkAdjacent(mesh);
        NavDynamicLink jump;
        jump.from = 3;
        jump.to = c.landingX < 8.0f ? 4 : 7;
        jump.start = Vec3{28.0f, 0.0f, 4.0f};
        jump.end = Vec3{c.landingX, 1.0f, 36.0f};
        jump.width = 10.0f;
        mesh.m_dynamicLinks.push_back(jump);
        mesh.m_nodes[3].flags |= kNavNodeDynamicLinks;
        NavPath path;
        const Vec3 goal = CellCentre(jump.to - 4, 4, 1.0f);
        EXPECT_EQ(mesh.FindPath(CellCentre(0, 0), goal, path, Vec3{}), c.found);
        if (!c.found) continue;
        // goal, landing, take-off, the edges back to the start, start.
        const int32_t entry = int32_t(mesh.m_links.size());
        ASSERT_GE(path.m_count, 4);
        EXPECT_EQ(path.m_points[1].flags, kNavPointLanding);
        EXPECT_EQ(path.m_points[1].id, entry);
        EXPECT_EQ(path.m_points[1].position, jump.end);
        EXPECT_EQ(path.m_points[2].flags, kNavPointTakeOff);
        EXPECT_EQ(path.m_points[2].id, entry);
        EXPECT_FLOAT_EQ(path.m_points[2].length - path.m_points[1].length, (jump.end - jump.start).Length());
    }
}

TEST(NavSearchTest, PathsCrossTheXSeam) {
    // A corridor on row 0 over cells 28..31 and 0..2 of a wrapping 256-unit
    // world, linked across the seam by hand.
    SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f, 3.0f);
    NavMesh mesh;
    const int32_t cells[] = {28, 29, 30, 31, 0, 1, 2};
    const int32_t count = int32_t(std::size(cells));
    for (const int32_t x : cells) AddNode(mesh, x, 0, 1, 1, x >= 28 ? 3.0f : 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        NavNode& node = mesh.m_nodes[size_t(i)];
        node.firstLink = int32_t(mesh.m_links.size());
        for (const int32_t j : {i - 1, i + 1}) {
            if (j < 0 || j >= count) continue;
            const int32_t east = std::max(i, j);
            // The low-X side of the edge; across the seam that is x = 0.
            const float x = float(cells[east]) * 8.0f;
            const float y = cells[east] == 0 ? 0.0f : mesh.m_nodes[size_t(east)].height;
            NavLink link;
            link.from = i;
            link.to = j;
            link.edgeStart = Vec3{x, y, 0.0f};
            link.edgeEnd = Vec3{x, y, 8.0f};
            mesh.m_links.push_back(link);
            ++node.linkCount;
        }
    }
    mesh.BuildBucketIndex();
    ASSERT_TRUE(mesh.ReserveSearchSpace());
    NavPath path;
    const Vec3 start = CellCentre(29, 0, 3.0f);
    const Vec3 goal = CellCentre(2, 0, 0.0f);
    ASSERT_TRUE(mesh.FindPath(start, goal, path, Vec3{}));
    ASSERT_EQ(path.m_count, 7); // goal, five edges, start
    EXPECT_EQ(path.m_points[6].position, start);
    // 40 units east, the heights matching across the seam's step.
    EXPECT_NEAR(path.m_points[6].length, 40.0f, 1e-3f);
    EXPECT_NEAR(path.m_points[3].position.x, 0.0f, 1e-4f); // the seam edge
}

TEST(NavSearchTest, FindNearestNodeSearchesNeighbourBucketsAndTheWrap) {
    // 256 x 256 units: 32 cells a side, buckets of 2 x 2 cells (16 units).
    const struct {
        const char* name;
        bool wrapOnlyX;
        int32_t nodeX, nodeZ; // one node of one cell
        Vec3 p;
        bool exact;
        bool found;
    } cases[] = {
        {"own bucket", false, 3, 3, Vec3{20.0f, 0.0f, 20.0f}, false, true},
        {"next bucket east", false, 4, 2, Vec3{20.0f, 0.0f, 20.0f}, false, true},
        {"diagonal bucket", false, 5, 5, Vec3{28.0f, 0.0f, 28.0f}, false, true},
        {"two buckets away", false, 6, 2, Vec3{20.0f, 0.0f, 20.0f}, false, false},
        {"across the X wrap", false, 31, 0, Vec3{4.0f, 0.0f, 4.0f}, false, true},
        {"across the Z wrap", false, 0, 31, Vec3{4.0f, 0.0f, 4.0f}, false, true},
        {"across Z with wrap_only_x", true, 0, 31, Vec3{4.0f, 0.0f, 4.0f}, false, false},
        {"across X with wrap_only_x", true, 31, 0, Vec3{4.0f, 0.0f, 4.0f}, false, true},
        {"plane more than 8 above", false, 1, 1, Vec3{12.0f, -9.0f, 12.0f}, false, false},
        {"outside the bounds", false, 0, 0, Vec3{-0.5f, 0.0f, 4.0f}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f, 0.0f, c.wrapOnlyX);
        NavMesh mesh;
        AddNode(mesh, c.nodeX, c.nodeZ, 1, 1, 0.0f);
        LinkAdjacent(mesh);
        ASSERT_TRUE(mesh.m_bucketIndexBuilt);
        EXPECT_EQ(mesh.FindNearestNode(c.p, nullptr, c.exact), c.found ? 0 : -1);
    }
}

TEST(NavSearchTest, FindNearestNodeExactLooksPastANearerBucketsNode) {
    SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f);
    NavMesh mesh;
    AddNode(mesh, 0, 0, 1, 1, 0.0f); // bucket 0, 7 units from p
    AddNode(mesh, 2, 0, 1, 1, 0.0f); // bucket 1, 1 unit from p
    AddNode(mesh, 1, 4, 1, 1, 20.0f);
    LinkAdjacent(mesh);
    const Vec3 p{15.0f, 0.0f, 4.0f};
    EXPECT_EQ(mesh.FindNearestNode(p, nullptr, false), 0);
    EXPECT_EQ(mesh.FindNearestNode(p, nullptr, true), 1);

    // A filter that refuses node 1; without the index the scan scores
    // |dy| + 10 * distance.
    struct Refuse1 : NavNodeFilter {
        bool Accept(const NavNode&, int32_t index) const override { return index != 1; }
    } refuse;
    EXPECT_EQ(mesh.FindNearestNode(p, &refuse, true), 0);
    SceneGrid small(0.0f, 0.0f, 120.0f, 120.0f);
    mesh.BuildBucketIndex();
    ASSERT_FALSE(mesh.m_bucketIndexBuilt);
    EXPECT_EQ(mesh.FindNearestNode(p, nullptr, false), 1);
    EXPECT_EQ(mesh.FindNearestNode(Vec3{12.0f, 19.0f, 36.0f}, nullptr, false), 2);
}

TEST(NavSearchTest, FindNearestNodePrefersTheVerticallyNearerNodeWithinACell) {
    // Two stacked floors over the same cells; p just above the upper one.
    SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f);
    NavMesh mesh;
    AddNode(mesh, 2, 2, 1, 1, 0.0f);
    AddNode(mesh, 2, 2, 1, 1, 10.0f);
    AddNode(mesh, 3, 2, 1, 1, 1.0f); // one cell east, on the lower floor
    LinkAdjacent(mesh);
    EXPECT_EQ(mesh.FindNearestNode(Vec3{20.0f, 11.0f, 20.0f}, nullptr, false), 1);
    EXPECT_EQ(mesh.FindNearestNode(Vec3{20.0f, 1.0f, 20.0f}, nullptr, false), 0);
    // Just east of the floors: the upper floor, within a cell, beats the
    // lower node under p when it is 8 or more nearer in height.
    EXPECT_EQ(mesh.FindNearestNode(Vec3{26.0f, 10.5f, 20.0f}, nullptr, false), 1);
}

TEST(NavSearchTest, SmoothingPullsEdgePointsTowardTheStraightLineInsideTheEdge) {
    // Two 6 x 6 nodes side by side: one 48-unit edge at x = 48.
    SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f);
    const struct {
        const char* name;
        float startZ, goalZ;
        float expectedZ;
    } cases[] = {
        {"crossing inside", 10.0f, 30.0f, 20.0f},
        {"crossing near the end", 2.0f, 0.5f, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavMesh mesh;
        AddNode(mesh, 0, 0, 6, 6, 0.0f);
        AddNode(mesh, 6, 0, 6, 6, 0.0f);
        LinkAdjacent(mesh);
        const Vec3 start{24.0f, 0.0f, c.startZ};
        NavPath path;
        ASSERT_TRUE(mesh.FindPath(start, Vec3{72.0f, 0.0f, c.goalZ}, path, Vec3{}));
        ASSERT_EQ(path.m_count, 3);
        EXPECT_FLOAT_EQ(path.m_points[1].position.z, 24.0f); // the midpoint first
        mesh.SmoothPath(path, start, 8);
        EXPECT_NEAR(path.m_points[1].position.x, 48.0f, 1e-4f);
        EXPECT_NEAR(path.m_points[1].position.z, c.expectedZ, 1e-3f);
        EXPECT_EQ(path.m_points[0].position.z, c.goalZ); // the far end stays
    }
}

TEST(NavSearchTest, NavTestTakesTheStartFirstThenSearches) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    Corridor(mesh, 5);
    mesh.Test(0, CellCentre(0, 0));
    ASSERT_EQ(mesh.m_testPath.m_count, 1);
    mesh.Test(0, CellCentre(4, 0));
    EXPECT_EQ(mesh.m_testPath.m_count, 6);
    EXPECT_EQ(mesh.m_straightTestPath.m_count, 0);
    // A path held: the next point starts a new test.
    mesh.Test(0, CellCentre(2, 0));
    EXPECT_EQ(mesh.m_testPath.m_count, 1);
    EXPECT_EQ(mesh.m_testPath.m_points[0].position, CellCentre(2, 0));
}

TEST(NavSearchTest, JumpArcMidpointRisesWithTheSpan) {
    SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f);
    const struct {
        Vec3 a, b, expected;
    } cases[] = {
        {Vec3{10.0f, 2.0f, 10.0f}, Vec3{50.0f, 2.0f, 10.0f}, Vec3{30.0f, 2.0f + 3.0f + 5.0f * 0.81f, 10.0f}},
        {Vec3{10.0f, 0.0f, 10.0f}, Vec3{10.0f, 0.0f, 10.0f}, Vec3{10.0f, 3.0f, 10.0f}},
        // Across the seam: the midpoint of a and b's near image, wrapped.
        {Vec3{252.0f, 0.0f, 10.0f}, Vec3{6.0f, 0.0f, 10.0f}, Vec3{1.0f, 3.0f + 5.0f * 0.050625f, 10.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.x);
        const Vec3 m = NavMesh::JumpArcMidpoint(c.a, c.b);
        EXPECT_NEAR(m.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(m.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(m.z, c.expected.z, 1e-4f);
    }
}

TEST(NavSearchTest, SearchesAnswerNothingOnAnEmptyMesh) {
    SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f);
    NavMesh mesh;
    mesh.Destroy();
    NavPath path;
    EXPECT_EQ(mesh.FindNearestNode(Vec3{8.0f, 0.0f, 8.0f}, nullptr, true), -1);
    EXPECT_FALSE(mesh.FindPath(Vec3{8.0f, 0.0f, 8.0f}, Vec3{100.0f, 0.0f, 8.0f}, path, Vec3{}));
    mesh.SmoothPath(path, Vec3{}, 48);
    mesh.DebugDraw();
}

} // namespace
} // namespace kyv::ai
