// The navigation mesh's line tests, straight distances, wander paths and
// nearest points on small meshes made by hand: heights below the end's node,
// edges without links, forbidden slopes, the X seam, the wander's first link
// and its walk, and the nearest point's inset and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/Rand.h"
#include "tests/world/ai/NavTestSupport.h"
#include "world/ai/NavMesh.h"

namespace kyv::ai {
namespace {

using navtest::AddNode;
using navtest::FlatGrid;
using navtest::LinkAdjacent;
using navtest::SceneGrid;

// Adds links a -> b and b -> a over the edge, keeping every node's links
// together (links regrouped by owner, order kept otherwise).
void LinesTestAddLinkPair(NavMesh& mesh, int32_t a, int32_t b, const Vec3& edgeStart, const Vec3& edgeEnd) {
    std::vector<NavLink> links = mesh.m_links;
    links.push_back(NavLink{a, b, edgeStart, edgeEnd});
    links.push_back(NavLink{b, a, edgeStart, edgeEnd});
    std::stable_sort(links.begin(), links.end(), [](const NavLink& x, const NavLink& y) { return x.from < y.from; });
    mesh.m_links = links;
    for (NavNode& node : mesh.m_nodes) node.linkCount = 0;
    for (int32_t i = int32_t(links.size()) - 1; i >= 0; --i) {
        NavNode& node = mesh.m_nodes[size_t(links[size_t(i)].from)];
        node.firstLink = i;
        ++node.linkCount;
    }
    mesh.ReserveSearchSpace();
}

// A strip along X at row 0 of a 64 by 64 world: cells 0 and 1 at height 0,
// cell 2 rising by 1 per unit toward +X (steep: ny 0.71), cell 3 at 8.
void LinesTestRamp(NavMesh& mesh) {
    AddNode(mesh, 0, 0, 1, 1, 0.0f);
    AddNode(mesh, 1, 0, 1, 1, 0.0f);
    AddNode(mesh, 2, 0, 1, 1, 4.0f, Vec3{-1.0f, 1.0f, 0.0f});
    AddNode(mesh, 3, 0, 1, 1, 8.0f);
    LinkAdjacent(mesh);
}

TEST(NavMeshLinesTest, StraightPathFollowsLinkedEdgesAndChecksTheEndsHeight) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh flat;
    FlatGrid(flat, 0, 0, 4, 1, 0.0f);
    NavMesh ramp;
    LinesTestRamp(ramp);
    const struct {
        NavMesh* mesh;
        Vec3 start, end;
        bool passes;
    } cases[] = {
        // The end inside the start's node: only its height counts.
        {&flat, {4, 0, 4}, {6, -15.9f, 6}, true},
        {&flat, {4, 0, 4}, {6, -16.0f, 6}, false},
        {&flat, {4, 0, 4}, {6, 30.0f, 6}, true},
        // Across three links, and out through an edge that has none.
        {&flat, {4, 0, 4}, {28, 0, 4}, true},
        {&flat, {4, 0, 4}, {40, 0, 4}, false},
        {&flat, {28, 0, 4}, {4, 0, 4}, true},
        // The steep cell may be crossed downhill only.
        {&ramp, {4, 0, 4}, {28, 8, 4}, false},
        {&ramp, {28, 8, 4}, {4, 0, 4}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mesh->TestStraightPath(c.start, c.end, nullptr), c.passes)
            << c.start.x << " -> " << c.end.x << ", " << c.end.y;
    }
    // A mesh without links has nothing to test against; off the mesh fails.
    NavMesh lone;
    AddNode(lone, 0, 0, 1, 1, 0.0f);
    EXPECT_TRUE(lone.TestStraightPath(Vec3{4, 0, 4}, Vec3{60, 0, 60}, nullptr));
    EXPECT_FALSE(flat.TestStraightPath(Vec3{-4, 0, 4}, Vec3{4, 0, 4}, nullptr));
}

// A cost model that refuses one node in every direction.
class LinesTestRefusingModel : public NavCostModel {
public:
    explicit LinesTestRefusingModel(const NavNode* refused) : m_refused(refused) {}
    bool CanEnter(const NavNode& node, const Vec3&) const override { return &node != m_refused; }

private:
    const NavNode* m_refused;
};

TEST(NavMeshLinesTest, StraightPathAsksTheCallersCostModel) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 4, 1, 0.0f);
    const LinesTestRefusingModel refuseThird(&mesh.m_nodes[2]);
    EXPECT_TRUE(mesh.TestStraightPath(Vec3{4, 0, 4}, Vec3{12, 0, 4}, &refuseThird));
    EXPECT_FALSE(mesh.TestStraightPath(Vec3{4, 0, 4}, Vec3{28, 0, 4}, &refuseThird));
}

TEST(NavMeshLinesTest, StraightPathCrossesTheXSeamThroughTheEdgesNearestImages) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    // Cells 6, 7 | 0, 1 of row 0; the seam's edge is stored at X 0.
    AddNode(mesh, 6, 0, 1, 1, 0.0f);
    const int32_t c7 = AddNode(mesh, 7, 0, 1, 1, 0.0f);
    const int32_t c0 = AddNode(mesh, 0, 0, 1, 1, 0.0f);
    AddNode(mesh, 1, 0, 1, 1, 0.0f);
    LinkAdjacent(mesh);
    LinesTestAddLinkPair(mesh, c7, c0, Vec3{0, 0, 0}, Vec3{0, 0, 8});
    EXPECT_TRUE(mesh.TestStraightPath(Vec3{52, 0, 4}, Vec3{12, 0, 4}, nullptr));
    EXPECT_TRUE(mesh.TestStraightPath(Vec3{12, 0, 4}, Vec3{52, 0, 4}, nullptr));
    EXPECT_FLOAT_EQ(mesh.StraightDistance(Vec3{1, 0, 0}, Vec3{52, 0, 4}, 100.0f), 20.0f);
    // Without the seam's links the line ends at cell 7.
    NavMesh cut;
    cut.m_nodes = mesh.m_nodes;
    LinkAdjacent(cut);
    EXPECT_FALSE(cut.TestStraightPath(Vec3{52, 0, 4}, Vec3{12, 0, 4}, nullptr));
}

TEST(NavMeshLinesTest, WidePathNeedsRoomTwoUnitsToEachSide) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 4, 3, 0.0f);
    EXPECT_TRUE(mesh.TestWidePath(Vec3{28, 0, 12}, Vec3{4, 0, 12}));
    // Along the strip's border row one side line runs off the mesh.
    EXPECT_FALSE(mesh.TestWidePath(Vec3{28, 0, 1}, Vec3{4, 0, 1}));
    EXPECT_TRUE(mesh.TestStraightPath(Vec3{4, 0, 1}, Vec3{28, 0, 1}, nullptr));
}

TEST(NavMeshLinesTest, StraightDistanceAnswersTheLastCrossingWithinTheMaximum) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 4, 1, 0.0f);
    // A lone node beside the strip.
    AddNode(mesh, 0, 4, 1, 1, 0.0f);
    mesh.BuildBucketIndex();
    const struct {
        Vec3 heading, start;
        float maximum, expected;
    } cases[] = {
        {{1, 0, 0}, {4, 0, 4}, 2.0f, 2.0f},       // shorter than the first crossing
        {{1, 0, 0}, {4, 0, 4}, 100.0f, 20.0f},    // the last link crossed enters cell 3
        {{1, 5, 0}, {4, 0, 4}, 100.0f, 20.0f},    // the heading's height is left out
        {{-1, 0, 0}, {4, 0, 4}, 100.0f, -1.0f},   // nothing linked that way
        {{1, 0, 0}, {4, 0, 36}, 100.0f, -1.0f},   // a start node without links
        {{1, 0, 0}, {-4, 0, 4}, 100.0f, 0.0f},    // no node under the start
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(mesh.StraightDistance(c.heading, c.start, c.maximum), c.expected)
            << c.heading.x << " from " << c.start.x << ", " << c.start.z << " max " << c.maximum;
    }
    NavMesh unlinked;
    AddNode(unlinked, 0, 0, 1, 1, 0.0f);
    EXPECT_FLOAT_EQ(unlinked.StraightDistance(Vec3{1, 0, 0}, Vec3{4, 0, 4}, 100.0f), 1.0f);
}

// Each point after the first names a link that ends where the point before
// it (toward the far end) starts, and lengths fall toward point 0.
void LinesTestExpectChain(const NavMesh& mesh, const NavPath& path) {
    ASSERT_GE(path.m_count, 2);
    EXPECT_EQ(path.m_points[0].flags, kNavPointFarEnd);
    EXPECT_FLOAT_EQ(path.m_points[0].length, 0.0f);
    EXPECT_EQ(path.m_points[path.m_count - 1].id, -1);
    std::set<int32_t> links;
    for (int32_t i = 0; i + 1 < path.m_count; ++i) {
        const NavPathPoint& point = path.m_points[i];
        ASSERT_GE(point.id, 0);
        ASSERT_LT(point.id, int32_t(mesh.m_links.size()));
        EXPECT_TRUE(links.insert(point.id).second) << "link " << point.id << " twice";
        const NavLink& link = mesh.m_links[size_t(point.id)];
        const Vec3 mid = NavMesh::LinkMidpoint(link);
        EXPECT_FLOAT_EQ(point.position.x, mid.x);
        EXPECT_FLOAT_EQ(point.position.z, mid.z);
        // Equal only where the start lies on the first link's midpoint.
        EXPECT_GE(path.m_points[i + 1].length, point.length);
        if (i + 2 < path.m_count) {
            EXPECT_EQ(mesh.m_links[size_t(path.m_points[i + 1].id)].to, link.from);
        }
    }
}

TEST(NavMeshLinesTest, WanderFollowsThePreferredDirectionUntilTheMeshEnds) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 4, 1, 0.0f);
    NavPath path;
    ASSERT_TRUE(mesh.BuildWanderPath(Vec3{4, 0, 4}, 100.0f, path, Vec3{1, 0, 0}, nullptr));
    LinesTestExpectChain(mesh, path);
    ASSERT_EQ(path.m_count, 4);
    const float xs[] = {24, 16, 8, 4};
    const float lengths[] = {0, 8, 16, 20};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(path.m_points[i].position.x, xs[i]);
        EXPECT_FLOAT_EQ(path.m_points[i].length, lengths[i]);
    }
    EXPECT_EQ(path.m_lastId, -1);
}

TEST(NavMeshLinesTest, WanderOfLengthZeroIsTheFirstMidpointAndTheStart) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 3, 3, 0.0f);
    NavPath path;
    ASSERT_TRUE(mesh.BuildWanderPath(Vec3{4, 0, 5}, 0.0f, path, Vec3{0, 0, 1}, nullptr));
    ASSERT_EQ(path.m_count, 2);
    const NavPathPoint& far = path.m_points[0];
    ASSERT_GE(far.id, 0);
    EXPECT_EQ(mesh.m_links[size_t(far.id)].from, 0);
    EXPECT_FLOAT_EQ(far.position.x, 4.0f);
    EXPECT_FLOAT_EQ(far.position.z, 8.0f);
    EXPECT_EQ(far.flags, kNavPointFarEnd);
    EXPECT_FLOAT_EQ(far.length, 0.0f);
    EXPECT_EQ(path.m_points[1].id, -1);
    EXPECT_FLOAT_EQ(path.m_points[1].length, 3.0f);
    EXPECT_FLOAT_EQ(path.m_points[1].position.z, 5.0f);

    // Started on that midpoint itself: no length below 0 anywhere.
    const Vec3 midpoint = far.position;
    ASSERT_TRUE(mesh.BuildWanderPath(midpoint, 0.0f, path, Vec3{0, 0, 1}, nullptr));
    for (int32_t i = 0; i < path.m_count; ++i) EXPECT_EQ(path.m_points[i].length, 0.0f) << i;
}

TEST(NavMeshLinesTest, WanderStopsAfterThirtyTwoSteps) {
    SceneGrid grid(0.0f, 0.0f, 96.0f, 96.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 12, 12, 0.0f);
    for (const uint32_t seed : {1u, 7u, 12345u}) {
        SRand(seed);
        NavPath path;
        ASSERT_TRUE(mesh.BuildWanderPath(Vec3{44, 0, 44}, 10000.0f, path, Vec3{}, nullptr));
        LinesTestExpectChain(mesh, path);
        EXPECT_LE(path.m_count, 34);
    }
}

TEST(NavMeshLinesTest, WanderFromAnEdgeMidpointNeverTakesALinkTwice) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    // A ring of four cells: started on the midpoint of its first link, the
    // walk comes back round to the start's node.
    FlatGrid(mesh, 0, 0, 2, 2, 0.0f);
    NavPath path;
    ASSERT_TRUE(mesh.BuildWanderPath(Vec3{8, 0, 4}, 100.0f, path, Vec3{1, 0, 0}, nullptr));
    LinesTestExpectChain(mesh, path);
    EXPECT_LE(path.m_count, 5);
}

TEST(NavMeshLinesTest, UndirectedWanderDrawsAtMostSixteenTimesForItsFirstLink) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    // The start lies beyond the low node's +X border, under a node 20
    // higher that the nearest-node search passes over; the low node's only
    // link, to that node, lies between the start and the low node's centre.
    const int32_t low = AddNode(mesh, 2, 2, 1, 1, 0.0f);
    const int32_t high = AddNode(mesh, 3, 2, 1, 1, 20.0f);
    LinesTestAddLinkPair(mesh, low, high, Vec3{24, 10, 16}, Vec3{24, 10, 24});
    ASSERT_EQ(mesh.m_nodes[size_t(low)].linkCount, 1);
    const Vec3 start{25.0f, 0.0f, 20.0f};
    ASSERT_EQ(mesh.FindNearestNode(start, nullptr, false), low);

    // How many draws a call made: the generator's next value tells.
    const auto drawsMade = [](uint32_t seed, int32_t nextValue) {
        SRand(seed);
        for (int32_t draws = 0; draws < 64; ++draws)
            if (Rand() == nextValue) return draws;
        return -1;
    };
    constexpr uint32_t kSeed = 99;
    SRand(kSeed);
    NavPath path;
    EXPECT_FALSE(mesh.BuildWanderPath(start, 50.0f, path, Vec3{}, nullptr));
    EXPECT_EQ(drawsMade(kSeed, Rand()), 16);
    EXPECT_EQ(path.m_count, 0);

    // From inside the node the first draw passes.
    SRand(kSeed);
    ASSERT_TRUE(mesh.BuildWanderPath(Vec3{20, 0, 20}, 50.0f, path, Vec3{}, nullptr));
    EXPECT_EQ(drawsMade(kSeed, Rand()), 1);
    ASSERT_EQ(path.m_count, 2);
    EXPECT_EQ(path.m_points[0].id, mesh.FindLink(low, high));
}

TEST(NavMeshLinesTest, NearestPointKeepsThreeUnitsInsideAFlatNode) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f, 2.0f);
    NavMesh mesh;
    // A flat node at cell (2, 2), a steep one at (0, 2) and a tilted flat
    // enough one at (7, 4).
    AddNode(mesh, 2, 2, 1, 1, 1.0f);
    AddNode(mesh, 0, 2, 1, 1, 0.0f, Vec3{1.0f, 1.0f, 0.0f});
    AddNode(mesh, 7, 4, 1, 1, 5.0f, Vec3{0.0f, 1.0f, 0.4f});
    const struct {
        Vec3 position, expected;
    } cases[] = {
        {{20, 1, 20}, {20, 1, 20}},         // inside, away from the border
        {{17, 1, 23.5f}, {19, 1, 21}},      // within 3 of the border
        {{4, 0, 20}, {19, 1, 20}},          // over the steep node: the flat one instead
        {{63, 5, 39}, {61, 4.6f, 37}},      // the tilted node's plane
        {{1, 7, 36}, {61, 5, 36}},          // across the X seam, at the image nearest the node
    };
    for (const auto& c : cases) {
        const Vec3 p = mesh.GetNearestPointOnMesh(c.position, nullptr);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.position.x << ", " << c.position.z;
        EXPECT_FLOAT_EQ(p.z, c.expected.z) << c.position.x << ", " << c.position.z;
        EXPECT_NEAR(p.y, c.expected.y, 1e-3f) << c.position.x << ", " << c.position.z;
    }
}

// Refuses the first `refusals` candidates and records every one asked.
class LinesTestPointRecorder : public NavPointTest {
public:
    explicit LinesTestPointRecorder(int32_t refusals) : m_refusals(refusals) {}
    bool Accept(const Vec3& position) override {
        m_asked.push_back(position);
        return int32_t(m_asked.size()) > m_refusals;
    }
    std::vector<Vec3> m_asked;

private:
    int32_t m_refusals;
};

TEST(NavMeshLinesTest, NearestPointMovesOnPastRefusedNodesUpToThirtyTwoTimes) {
    SceneGrid grid(0.0f, 0.0f, 64.0f, 64.0f);
    NavMesh mesh;
    FlatGrid(mesh, 0, 0, 6, 6, 0.0f);
    const Vec3 position{20.0f, 0.5f, 20.0f};

    LinesTestPointRecorder twice(2);
    const Vec3 third = mesh.GetNearestPointOnMesh(position, &twice);
    ASSERT_EQ(twice.m_asked.size(), 3u);
    EXPECT_EQ(third.x, twice.m_asked[2].x);
    EXPECT_EQ(third.z, twice.m_asked[2].z);
    // Each candidate comes from another node.
    std::set<std::pair<int32_t, int32_t>> cells;
    for (const Vec3& p : twice.m_asked) cells.insert({int32_t(p.x) / 8, int32_t(p.z) / 8});
    EXPECT_EQ(cells.size(), 3u);

    LinesTestPointRecorder never(1000);
    const Vec3 unchanged = mesh.GetNearestPointOnMesh(position, &never);
    EXPECT_EQ(never.m_asked.size(), 32u);
    EXPECT_EQ(unchanged.x, position.x);
    EXPECT_EQ(unchanged.y, position.y);
    EXPECT_EQ(unchanged.z, position.z);

    // With fewer nodes than tries, the answer is the input once all refused.
    NavMesh small;
    FlatGrid(small, 0, 0, 2, 1, 0.0f);
    LinesTestPointRecorder none(1000);
    EXPECT_EQ(small.GetNearestPointOnMesh(position, &none).y, position.y);
    EXPECT_EQ(none.m_asked.size(), 2u);
}

} // namespace
} // namespace kyv::ai
