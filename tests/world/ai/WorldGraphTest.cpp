// The world graph over a flat test world whose walls are 2-D segments: the
// rebuild and routes through a doorway, link blocking and its re-tests,
// direct routes, wandering routes, node upkeep, and both file forms with
// their readers' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/ai/MoveTester.h"
#include "world/ai/WorldGraph.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

using kyv::test::LogCapture;

// A wall from a to b on the ground plane; it stops the hulls in its mask.
struct GraphWall {
    float ax, az, bx, bz;
    uint32_t hulls = 0x7F;
};

// Something standing in the way: a circle on the ground plane.
struct GraphBlocker {
    float x, z, radius;
    BaseEntity* entity;
};

struct GraphWorld {
    std::vector<GraphWall> walls;
    std::vector<GraphBlocker> blockers;
    int sweeps = 0;
};

GraphWorld* g_graphWorld = nullptr;
float g_graphNow = 0.0f;

float GraphTestNow() {
    return g_graphNow;
}

// Where along a -> b (0..1) the segment meets the wall, or -1.
float GraphCrossWall(const Vec3& a, const Vec3& b, const GraphWall& wall) {
    const float rx = b.x - a.x, rz = b.z - a.z;
    const float sx = wall.bx - wall.ax, sz = wall.bz - wall.az;
    const float denom = rx * sz - rz * sx;
    if (std::fabs(denom) < 1e-9f) return -1.0f;
    const float qx = wall.ax - a.x, qz = wall.az - a.z;
    const float t = (qx * sz - qz * sx) / denom;
    const float u = (qx * rz - qz * rx) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f ? t : -1.0f;
}

// Where along a -> b (0..1) the segment enters the circle, or -1.
float GraphCrossBlocker(const Vec3& a, const Vec3& b, const GraphBlocker& blocker) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float fx = a.x - blocker.x, fz = a.z - blocker.z;
    const float qa = dx * dx + dz * dz;
    const float qb = 2.0f * (fx * dx + fz * dz);
    const float qc = fx * fx + fz * fz - blocker.radius * blocker.radius;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (qa <= 0.0f || disc < 0.0f) return -1.0f;
    const float t = (-qb - std::sqrt(disc)) / (2.0f * qa);
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

void GraphWalk(int32_t hull, const Vec3& from, MoveResult& result, const Vec3& to) {
    result = MoveResult{};
    result.reached = to;
    if (g_graphWorld == nullptr) return;
    ++g_graphWorld->sweeps;
    float nearest = 2.0f;
    for (const GraphWall& wall : g_graphWorld->walls) {
        if ((wall.hulls & (1u << hull)) == 0) continue;
        const float t = GraphCrossWall(from, to, wall);
        if (t >= 0.0f && t < nearest) {
            nearest = t;
            result.kind = kMoveBlockedByWorld;
            result.entity = nullptr;
        }
    }
    for (const GraphBlocker& blocker : g_graphWorld->blockers) {
        const float t = GraphCrossBlocker(from, to, blocker);
        if (t >= 0.0f && t < nearest) {
            nearest = t;
            result.kind = kMoveBlockedByEntity;
            result.entity = blocker.entity;
        }
    }
    if (result.kind == kMoveFree) {
        result.distance = std::hypot(to.x - from.x, to.z - from.z);
        return;
    }
    result.reached = from + (to - from) * nearest;
    result.distance = std::hypot(result.reached.x - from.x, result.reached.z - from.z);
}

// A mover of one hull walking the test world, with one corner on offer.
class GraphProbe final : public MoveTester {
public:
    explicit GraphProbe(int32_t hull = 0) : m_hull(hull) {}
    void SweepStep(const Vec3& from, MoveResult& result, const Vec3& to) const override {
        GraphWalk(m_hull, from, result, to);
    }
    bool FindFreeMove(const Vec3&, const Vec3&, float, Vec3& out, BaseEntity*) const override {
        if (!m_hasCorner) return false;
        out = m_corner;
        return true;
    }
    int32_t GetHullType() const override { return m_hull; }

    int32_t m_hull;
    bool m_hasCorner = false;
    Vec3 m_corner;
};

BaseEntity* GraphFakeEntity(uintptr_t n) {
    return reinterpret_cast<BaseEntity*>(n * 64); // compared, never used
}

class WorldGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateLogDispatcher();
        g_graphWorld = &m_world;
        g_graphNow = 100.0f;
        SetHullSweepStep(GraphWalk);
        m_graph.SetTimeSource(GraphTestNow);
        m_graph.Create();
    }
    void TearDown() override {
        SetHullSweepStep(nullptr);
        g_graphWorld = nullptr;
    }

    // Two halls split by a wall along x = 0 with a doorway at |z| < 1.5 that
    // hull 3 does not fit through; two nodes each side of the doorway and
    // three in each hall.
    void BuildHalls() {
        m_world.walls = {
            {0.0f, -30.0f, 0.0f, -1.5f}, {0.0f, 1.5f, 0.0f, 30.0f}, {0.0f, -1.5f, 0.0f, 1.5f, 1u << 3}};
        for (const Vec3& p : {Vec3{-9, 0, -8}, Vec3{-9, 0, 0}, Vec3{-9, 0, 8}, Vec3{-3, 0, 0}, Vec3{3, 0, 0},
                              Vec3{9, 0, -8}, Vec3{9, 0, 0}, Vec3{9, 0, 8}})
            m_graph.CreateNode(p);
        m_graph.Rebuild();
    }
    int32_t Link(int32_t a, int32_t b) const { return m_graph.FindLink(a, b); }

    GraphWorld m_world;
    WorldGraph m_graph;
};

// Every leg of the route, from the start along the points to point 0, walks free.
void ExpectWalkable(const NavPath& route, const Vec3& start) {
    Vec3 at = start;
    for (int32_t i = route.m_count - 1; i >= 0; --i) {
        MoveResult result;
        GraphWalk(0, at, result, route.m_points[i].position);
        EXPECT_EQ(result.kind, kMoveFree) << "leg to point " << i;
        at = route.m_points[i].position;
    }
}

TEST_F(WorldGraphTest, RebuildLinksFreeWalksPerHullAndRoutesGoThroughTheDoorway) {
    BuildHalls();
    EXPECT_FALSE(m_graph.NeedsRebuild());
    // Near across the wall but not through the doorway: no link; through
    // the doorway: every hull but 3, both ways.
    EXPECT_EQ(Link(1, 6), -1) << "18 units apart";
    EXPECT_EQ(Link(2, 4), -1) << "the wall is between";
    ASSERT_GE(Link(3, 4), 0);
    ASSERT_GE(Link(4, 3), 0);
    EXPECT_EQ(m_graph.GetLink(Link(3, 4)).hullMask, 0x7Fu & ~(1u << 3));

    const Vec3 from{-10, 0, 9};
    const Vec3 to{10, 0, -9};
    NavPath route;
    const GraphProbe probe;
    ASSERT_TRUE(m_graph.BuildRoute(probe, from, to, route, 0.5f, -1, nullptr));
    ASSERT_GE(route.m_count, 4);
    EXPECT_EQ(route.m_points[0].position, to);
    EXPECT_EQ(route.m_points[0].flags, kNavPointFarEnd);
    EXPECT_EQ(route.m_points[1].id, 5) << "the goal's node";
    EXPECT_EQ(route.m_points[route.m_count - 1].id, 2) << "the start's node";
    for (int32_t i = 1; i < route.m_count; ++i) {
        EXPECT_GE(route.m_points[i].id, 0);
        EXPECT_GT(route.m_points[i].length, route.m_points[i - 1].length) << "lengths accumulate";
    }
    ExpectWalkable(route, from);

    // The doorway is too narrow for hull 3, and there is no other way.
    EXPECT_FALSE(m_graph.BuildRoute(GraphProbe(3), from, to, route, 0.5f, -1, nullptr));
    EXPECT_EQ(route.m_count, 0);
}

TEST_F(WorldGraphTest, ABlockedLinkWaitsFourSecondsUnlessARetestFindsItFree) {
    BuildHalls();
    const GraphProbe probe;
    const Vec3 from{-10, 0, 0};
    const Vec3 to{10, 0, 0};
    NavPath route;
    // A crate in the doorway: the block holds until its time.
    m_world.blockers.push_back({0.0f, 0.0f, 0.5f, GraphFakeEntity(1)});
    m_graph.BlockLink(3, 4);
    EXPECT_NE(m_graph.GetLink(Link(4, 3)).flags & kGraphLinkBlocked, 0u) << "both ways";
    g_graphNow += 3.9f;
    m_graph.BeginFrame();
    EXPECT_FALSE(m_graph.BuildGraphRoute(probe, from, to, route, 0.5f, -1, nullptr));
    g_graphNow += 0.2f;
    m_graph.BeginFrame();
    EXPECT_TRUE(m_graph.BuildGraphRoute(probe, from, to, route, 0.5f, -1, nullptr)) << "its time is up";
    EXPECT_EQ(m_graph.GetLink(Link(3, 4)).flags & kGraphLinkBlocked, 0u);

    // The crate gone: a free re-test opens the link early.
    m_world.blockers.clear();
    m_graph.BlockLink(3, 4);
    g_graphNow += 1.0f;
    m_graph.BeginFrame();
    EXPECT_TRUE(m_graph.BuildGraphRoute(probe, from, to, route, 0.5f, -1, nullptr));
    EXPECT_EQ(m_graph.GetLink(Link(3, 4)).flags & kGraphLinkBlocked, 0u);
}

TEST_F(WorldGraphTest, NeverFlagAndOneRetestAFrame) {
    BuildHalls();
    const GraphProbe probe;
    // A second way between 0 and 2 that is never usable, blocked as well.
    const int32_t never = m_graph.AddLink(0, 2, 1, kGraphLinkNever);
    m_graph.BlockLink(0, 2);
    g_graphNow += 100.0f;
    m_graph.BeginFrame();
    EXPECT_FALSE(m_graph.IsLinkUsable(never, &probe)) << "free walk, long past any time";
    EXPECT_FALSE(m_graph.IsLinkUsable(never, nullptr));

    // Two blocked links whose walks are free: one re-test this frame, the
    // other waits for the next.
    m_graph.BlockLink(0, 1);
    m_graph.BlockLink(6, 7);
    const int32_t first = Link(0, 1);
    const int32_t second = Link(6, 7);
    m_graph.BeginFrame();
    const int before = m_world.sweeps;
    EXPECT_TRUE(m_graph.IsLinkUsable(first, &probe));
    EXPECT_FALSE(m_graph.IsLinkUsable(second, &probe));
    EXPECT_FALSE(m_graph.IsLinkUsable(second, &probe));
    EXPECT_EQ(m_world.sweeps - before, 1);
    EXPECT_FALSE(m_graph.IsLinkUsable(Link(1, 0), nullptr)) << "the other way keeps its block";
    m_graph.BeginFrame();
    EXPECT_TRUE(m_graph.IsLinkUsable(second, &probe));
}

TEST_F(WorldGraphTest, DirectRoutes) {
    BuildHalls();
    BaseEntity* target = GraphFakeEntity(7);
    BaseEntity* other = GraphFakeEntity(8);
    struct Case {
        const char* name;
        Vec3 from, goal;
        std::vector<GraphBlocker> blockers;
        float arrive;
        BaseEntity* goalEntity;
        bool corner;
        int32_t points; // 0: no route
        bool walk;      // TestDirectWalk's answer with the arrival distance
    };
    const Case cases[] = {
        {"free", {-9, 0, 5}, {-2, 0, 5}, {}, 0.5f, nullptr, false, 1, true},
        {"beyond 12 units", {-9, 0, 5}, {-9, 0, -8}, {}, 0.5f, nullptr, false, 0, true},
        {"stopped by the goal entity",
         {-9, 0, 5},
         {-2, 0, 5},
         {{-3, 5, 1.0f, target}},
         0.5f,
         target,
         false,
         1,
         true},
        {"stopped by another entity",
         {-9, 0, 5},
         {-2, 0, 5},
         {{-3, 5, 1.0f, other}},
         0.5f,
         target,
         false,
         0,
         false},
        {"stopped within the arrival distance",
         {-9, 0, 5},
         {-2, 0, 5},
         {{-3, 5, 1.0f, other}},
         2.5f,
         nullptr,
         false,
         1,
         true},
        {"one detour", {-9, 0, 5}, {-2, 0, 5}, {{-5, 5, 1.0f, other}}, 0.5f, nullptr, true, 2, false},
        {"the wall, no detour", {-2, 0, 5}, {2, 0, 5}, {}, 0.5f, nullptr, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_world.blockers = c.blockers;
        GraphProbe probe;
        probe.m_hasCorner = c.corner;
        probe.m_corner = Vec3{-5, 0, 7};
        EXPECT_EQ(m_graph.TestDirectWalk(probe, c.goal, c.from, c.arrive, c.goalEntity), c.walk);
        NavPath route;
        const bool built = m_graph.BuildDirectRoute(c.goal, probe, c.from, route, c.arrive, 6, c.goalEntity);
        EXPECT_EQ(built, c.points > 0);
        ASSERT_EQ(route.m_count, c.points);
        if (c.points == 0) continue;
        EXPECT_EQ(route.m_points[0].position, c.goal);
        EXPECT_EQ(route.m_points[0].flags, kNavPointFarEnd);
        EXPECT_EQ(route.m_points[0].id, 6);
        if (c.points == 2) {
            EXPECT_EQ(route.m_points[1].position, probe.m_corner);
            EXPECT_EQ(route.m_points[1].flags, 0x2);
        }
    }
}

TEST_F(WorldGraphTest, WanderingRoutesFollowTheDirectionForAtMostTenLinks) {
    // A line of 16 nodes 7 units apart along x: each linked to its neighbours.
    for (int i = 0; i < 16; ++i) m_graph.CreateNode(Vec3{float(i) * 7.0f, 0, 0});
    m_graph.Rebuild();
    const GraphProbe probe;
    NavPath route;
    ASSERT_TRUE(m_graph.FindRoute(probe, Vec3{35.5f, 0, 0}, 1000.0f, route, Vec3{1, 0, 0}));
    ASSERT_EQ(route.m_count, 11) << "the start node and ten links";
    EXPECT_EQ(route.m_points[route.m_count - 1].id, 5);
    EXPECT_EQ(route.m_points[0].id, 15);
    EXPECT_EQ(route.m_points[0].flags, kNavPointFarEnd);
    for (int32_t i = 0; i + 1 < route.m_count; ++i)
        EXPECT_EQ(route.m_points[i].id, route.m_points[i + 1].id + 1);

    // Toward -x it ends at the line's end; a short distance stops early.
    ASSERT_TRUE(m_graph.FindRoute(probe, Vec3{35.5f, 0, 0}, 1000.0f, route, Vec3{-1, 0, 0}));
    EXPECT_EQ(route.m_points[0].id, 0);
    ASSERT_TRUE(m_graph.FindRoute(probe, Vec3{35.5f, 0, 0}, 10.0f, route, Vec3{1, 0, 0}));
    EXPECT_EQ(route.m_count, 3) << "two links reach 10 units";
    EXPECT_FLOAT_EQ(route.m_points[route.m_count - 1].length, 14.0f);

    // No direction: a random walk along links, never visiting a node twice.
    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(m_graph.FindRoute(probe, Vec3{70, 0, 0}, 1000.0f, route, Vec3{}));
        ASSERT_LE(route.m_count, 11);
        for (int32_t i = 0; i + 1 < route.m_count; ++i)
            EXPECT_GE(m_graph.FindLink(route.m_points[i + 1].id, route.m_points[i].id), 0);
    }
    EXPECT_FALSE(m_graph.FindRoute(probe, Vec3{500, 0, 0}, 10.0f, route, Vec3{})) << "no node near";
}

TEST_F(WorldGraphTest, NodeUpkeepAndTheNodeForAPoint) {
    BuildHalls();
    // The nearest node walkable from the point wins over a nearer one behind the wall.
    const int32_t byTheWall = m_graph.CreateNode(Vec3{-1, 0, 10});
    EXPECT_EQ(m_graph.FindNodeAt(Vec3{1, 0, 10}, 0), 7);
    EXPECT_EQ(m_graph.FindNodeAt(Vec3{-1, 0, 0.2f}, 0), 3);
    EXPECT_EQ(m_graph.FindNodeAt(Vec3{40, 0, 0}, 0), -1) << "beyond the link distance";
    SetHullSweepStep(nullptr);
    EXPECT_EQ(m_graph.FindNodeAt(Vec3{1, 0, 10}, 0), byTheWall) << "without a sweep: the nearest";
    {
        LogCapture log;
        const int32_t links = m_graph.GetLinkCount();
        m_graph.CreateNode(Vec3{20, 0, 0});
        m_graph.Rebuild();
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        EXPECT_EQ(m_graph.GetLinkCount(), links) << "links unchanged";
        EXPECT_TRUE(m_graph.NeedsRebuild());
    }
    SetHullSweepStep(GraphWalk);

    EXPECT_EQ(m_graph.FindNodeOnRay(Vec3{-3, 10, 0.5f}, Vec3{-3, -10, 0.5f}), 3);
    EXPECT_EQ(m_graph.FindNodeOnRay(Vec3{-5, 10, 4}, Vec3{-5, -10, 4}), -1);

    // Deleting node 3 takes its links; the later nodes' links follow them down.
    const Vec3 east = m_graph.GetNodePosition(5);
    ASSERT_TRUE(m_graph.DeleteNode(3));
    EXPECT_EQ(m_graph.GetNodeCount(), 9);
    EXPECT_EQ(m_graph.GetNodePosition(4), east);
    for (int32_t i = 0; i < m_graph.GetLinkCount(); ++i) {
        const GraphLink& link = m_graph.GetLink(i);
        const Vec3 a = m_graph.GetNodePosition(link.from), b = m_graph.GetNodePosition(link.to);
        EXPECT_LT((a - b).Length(), WorldGraph::kLinkDistance) << "a link between the right nodes";
    }
    EXPECT_FALSE(m_graph.DeleteNode(m_graph.GetNodeCount()));
    EXPECT_TRUE(m_graph.NeedsRebuild());
    m_graph.Destroy();
    EXPECT_EQ(m_graph.CreateNode(Vec3{}), -1) << "no graph";
}

TEST_F(WorldGraphTest, TheSharedSearchStateServesSearchesOutsideTheGraph) {
    BuildHalls();
    // The open list: lowest priority first, equal ones in the order pushed,
    // the rest kept in order after a pop; a cleared list is empty.
    m_graph.ClearOpen();
    const struct {
        int32_t node;
        float priority;
    } pushes[] = {{4, 9.0f}, {1, 2.0f}, {6, 9.0f}, {2, 2.0f}, {0, 5.0f}, {7, 9.0f}, {5, -1.0f}, {3, -0.0f}};
    for (const auto& push : pushes) ASSERT_TRUE(m_graph.PushOpen(push.node, push.priority));
    const int32_t expected[] = {5, 3, 1, 2, 0, 4, 6, 7};
    for (int32_t want : expected) {
        int32_t node = -1;
        ASSERT_TRUE(m_graph.PopOpen(node));
        EXPECT_EQ(node, want);
    }
    int32_t node = -1;
    EXPECT_FALSE(m_graph.PopOpen(node));
    // It holds one entry a node of the largest graph; the next is refused.
    for (int32_t i = 0; i < WorldGraph::kMaxNodes; ++i) ASSERT_TRUE(m_graph.PushOpen(3, 1.0f));
    EXPECT_FALSE(m_graph.PushOpen(3, 1.0f));
    m_graph.ClearOpen();
    EXPECT_TRUE(m_graph.IsOpenEmpty());

    // Visited bits, including the last node of a 64-bit word.
    m_graph.ClearVisited();
    m_graph.MarkVisited(7);
    EXPECT_TRUE(m_graph.IsVisited(7));
    EXPECT_FALSE(m_graph.IsVisited(6));
    m_graph.ClearVisited();
    EXPECT_FALSE(m_graph.IsVisited(7));

    // A node's outgoing links, and the per-hull accept test: hull 3 does not
    // fit through the doorway between nodes 3 and 4.
    const int32_t count = m_graph.GetOutLinkCount(3);
    ASSERT_GT(count, 0);
    bool throughTheDoor = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t link = m_graph.GetOutLink(3, i);
        EXPECT_EQ(m_graph.GetLink(link).from, 3);
        if (m_graph.GetLink(link).to != 4) continue;
        throughTheDoor = true;
        EXPECT_TRUE(m_graph.LinkAcceptsHull(link, 0));
        EXPECT_FALSE(m_graph.LinkAcceptsHull(link, 3));
        EXPECT_FALSE(m_graph.LinkAcceptsHull(link, -1));
        EXPECT_FALSE(m_graph.LinkAcceptsHull(link, kNavHullCount));
    }
    EXPECT_TRUE(throughTheDoor);
}

// --- Files ---------------------------------------------------------------------------------

class WorldGraphFileTest : public WorldGraphTest {
protected:
    void SetUp() override {
        WorldGraphTest::SetUp();
        ASSERT_TRUE(GetScriptServer().Init());
        BuildHalls();
        m_graph.AddLink(0, 2, 0x5, kGraphLinkNever);
        GraphNode& node = const_cast<GraphNode&>(m_graph.GetNode(1)); // what only files set
        node.heights[2] = 0.75f;
        node.flags = 9;
        m_graph.BlockLink(6, 7); // not kept by either form
    }
    void TearDown() override {
        GetScriptServer().Shutdown();
        WorldGraphTest::TearDown();
    }
    std::vector<uint8_t> Binary() const {
        std::vector<uint8_t> bytes;
        m_graph.WriteBinary(bytes);
        return bytes;
    }
};

TEST_F(WorldGraphFileTest, BothFormsRoundTrip) {
    const std::vector<uint8_t> bytes = Binary();
    const int32_t nodes = m_graph.GetNodeCount(), links = m_graph.GetLinkCount();
    ASSERT_EQ(bytes.size(), 28u + 44u * uint32_t(nodes) + 16u * uint32_t(links));
    EXPECT_EQ(std::memcmp(bytes.data(), "KYV_WORLD_GRAPH\0", 16), 0);
    EXPECT_EQ(ReadLeU32(bytes.data() + 16), 1u);
    EXPECT_EQ(ReadLeU32(bytes.data() + 20), uint32_t(nodes));
    EXPECT_EQ(ReadLeU32(bytes.data() + 24), uint32_t(links));
    EXPECT_EQ(ReadLeF32(bytes.data() + 28 + 44 + 12 + 8), 0.75f) << "node 1, hull 2's height";
    EXPECT_EQ(ReadLeU32(bytes.data() + 28 + 44 + 40), 9u);

    WorldGraph loaded;
    ASSERT_TRUE(loaded.LoadFromMemory(bytes.data(), bytes.size(), "memory"));
    std::vector<uint8_t> again;
    loaded.WriteBinary(again);
    EXPECT_EQ(again, bytes);
    EXPECT_EQ(loaded.GetLink(loaded.GetLinkCount() - 1).flags, kGraphLinkNever);
    for (int32_t i = 0; i < loaded.GetLinkCount(); ++i)
        EXPECT_EQ(loaded.GetLink(i).flags & kGraphLinkBlocked, 0u) << "a block is not saved";

    std::vector<char> text;
    std::vector<uint8_t> bytes2;
    m_graph.WriteLua(text);
    WorldGraph fromText;
    ASSERT_TRUE(fromText.LoadLuaFromMemory(text.data(), text.size(), "memory.wga"));
    fromText.WriteBinary(again);
    EXPECT_EQ(again, bytes);

    // A negative zero in a text (whose chunk shares one constant for every
    // zero) does not turn the other zeros negative on the way back.
    const std::string negativeZero = "WorldGraph = { nodes = { {-0, 1, 5} } }";
    ASSERT_TRUE(fromText.LoadLuaFromMemory(negativeZero.data(), negativeZero.size(), "zero.wga"));
    fromText.WriteBinary(bytes2);
    fromText.WriteLua(text);
    ASSERT_TRUE(fromText.LoadLuaFromMemory(text.data(), text.size(), "zero again.wga"));
    fromText.WriteBinary(again);
    EXPECT_EQ(again, bytes2);

    // Through the file server: saved to full paths, loaded by data names.
    test::TempDataFolder data;
    ASSERT_TRUE(data.Create("kyv_worldgraph"));
    ASSERT_TRUE(data.Index());
    ASSERT_TRUE(m_graph.Save(data.DataPath("graph.wgb").c_str()));
    ASSERT_TRUE(m_graph.SaveLua(data.DataPath("graph.wga").c_str()));
    ASSERT_TRUE(data.Index());
    WorldGraph fromFiles;
    ASSERT_TRUE(fromFiles.Load("graph.wgb"));
    fromFiles.WriteBinary(again);
    EXPECT_EQ(again, bytes);
    ASSERT_TRUE(fromFiles.LoadLua("graph.wga"));
    fromFiles.WriteBinary(again);
    EXPECT_EQ(again, bytes);
    GetFileServer()->Shutdown();
    data.Remove();
}

TEST_F(WorldGraphFileTest, ReadersRefuseBrokenFilesWholeAndKeepTheGraph) {
    const std::vector<uint8_t> good = Binary();
    const auto patched = [&good](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
        return bytes;
    };
    const uint32_t nan = 0x7FC00000u, inf = 0x7F800000u;
    const size_t links = 28 + 44 * size_t(m_graph.GetNodeCount());
    struct BinaryCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const BinaryCase binaries[] = {
        {"cut", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"bad tag", patched(0, 0x4B4F4F42u)},
        {"version 2", patched(16, 2)},
        {"4097 nodes", patched(20, 4097)},
        {"negative nodes", patched(20, 0xFFFFFFFFu)},
        {"32769 links", patched(24, 32769)},
        {"link from -1", patched(links, 0xFFFFFFFFu)},
        {"link to the node count", patched(links + 4, uint32_t(m_graph.GetNodeCount()))},
        {"NaN position", patched(28 + 4, nan)},
        {"infinite height", patched(28 + 44 + 12, inf)},
    };
    for (const BinaryCase& c : binaries) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(m_graph.LoadFromMemory(c.bytes.data(), c.bytes.size(), "broken.wgb"));
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        EXPECT_EQ(Binary(), good) << "the graph stays as it was";
    }

    struct TextCase {
        const char* name;
        std::string text;
    };
    const TextCase texts[] = {
        {"syntax", "WorldGraph = { nodes = { {1, 2"},
        {"no table", "WorldGraph = 5"},
        {"metamethods", "WorldGraph = setmetatable({}, { __index = function() return {} end })"},
        {"a string for a number", "WorldGraph = { nodes = { {'1', 2, 3} } }"},
        {"NaN position", "WorldGraph = { nodes = { {0/0, 0, 0} } }"},
        {"infinite height", "WorldGraph = { nodes = { {0, 0, 0, {1/0, 0, 0, 0, 0, 0, 0}} } }"},
        {"bad link end", "WorldGraph = { nodes = { {0, 0, 0}, {1, 0, 0} }, links = { {0, 2, 1, 0} } }"},
        {"fractional link end",
         "WorldGraph = { nodes = { {0, 0, 0}, {1, 0, 0} }, links = { {0, 0.5, 1, 0} } }"},
        {"4097 nodes", "local n = {} for i = 1, 4097 do n[i] = {i, 0, 0} end WorldGraph = { nodes = n }"},
        {"runs forever", "while true do end"},
        {"reaches for the game", "WorldGraph = { nodes = { {os.time(), 0, 0} } }"},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(m_graph.LoadLuaFromMemory(c.text.data(), c.text.size(), "broken.wga"));
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        EXPECT_EQ(Binary(), good) << "the graph stays as it was";
    }
    // A node list without links is a graph still to be linked.
    const std::string nodesOnly = "WorldGraph = { nodes = { {1, 2, 3}, {4, 5, 6, nil, 2} } }";
    ASSERT_TRUE(m_graph.LoadLuaFromMemory(nodesOnly.data(), nodesOnly.size(), "nodes.wga"));
    EXPECT_EQ(m_graph.GetNodeCount(), 2);
    EXPECT_EQ(m_graph.GetLinkCount(), 0);
    EXPECT_EQ(m_graph.GetNode(1).flags, 2u);
}

} // namespace
