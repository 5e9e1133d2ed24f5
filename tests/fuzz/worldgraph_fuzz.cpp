// Fuzz target: the world graph's two file forms. The first byte picks the
// reader. Even: the rest is a whole worldgraph.wgb; odd: the rest is the
// script text of worldgraph.wga, run by a started script server. A graph
// that loads must hold together (counts within the maxima, link ends that
// are nodes, finite positions and heights), write both forms that read back
// to the same binary image, and answer route queries, a rebuild and a node
// deletion without reading outside its arrays. A refused input leaves the
// graph loaded before it untouched.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "script/ScriptServer.h"
#include "world/ai/MoveTester.h"
#include "world/ai/WorldGraph.h"

namespace fuzz_worldgraph {

using namespace kyv;
using namespace kyv::ai;

constexpr uint32_t kScriptBudget = 2u << 20;
// Rebuilds test every pair of nodes: only small graphs get one.
constexpr int32_t kRebuildNodes = 64;

// A walk stopped by the plane x = 0 for odd hulls, free otherwise.
void FuzzGraphSweep(int32_t hull, const Vec3& from, MoveResult& result, const Vec3& to) {
    result = MoveResult{};
    result.reached = to;
    if ((hull & 1) != 0 && (from.x < 0.0f) != (to.x < 0.0f)) {
        result.kind = kMoveBlockedByWorld;
        result.reached = from;
    }
}

class FuzzGraphProbe final : public MoveTester {
public:
    explicit FuzzGraphProbe(int32_t hull) : m_hull(hull) {}
    void SweepStep(const Vec3& from, MoveResult& result, const Vec3& to) const override {
        FuzzGraphSweep(m_hull, from, result, to);
    }
    bool FindFreeMove(const Vec3& target, const Vec3&, float, Vec3& out, BaseEntity*) const override {
        out = target + Vec3{0.0f, 0.0f, 1.0f};
        return true;
    }
    int32_t GetHullType() const override { return m_hull; }

private:
    int32_t m_hull;
};

bool Start() {
    fuzz::StartFileServer();
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.Init()) std::abort();
    scripts.SetScriptMemoryBudget(kScriptBudget);
    SetHullSweepStep(FuzzGraphSweep);
    return true;
}

void CheckGraph(const WorldGraph& graph) {
    if (graph.GetNodeCount() > WorldGraph::kMaxNodes || graph.GetLinkCount() > WorldGraph::kMaxLinks)
        std::abort();
    for (int32_t n = 0; n < graph.GetNodeCount(); ++n) {
        const GraphNode& node = graph.GetNode(n);
        if (!std::isfinite(node.position.x) || !std::isfinite(node.position.y) ||
            !std::isfinite(node.position.z))
            std::abort();
        for (float height : node.heights)
            if (!std::isfinite(height)) std::abort();
    }
    for (int32_t l = 0; l < graph.GetLinkCount(); ++l) {
        const GraphLink& link = graph.GetLink(l);
        if (link.from < 0 || link.from >= graph.GetNodeCount() || link.to < 0 ||
            link.to >= graph.GetNodeCount())
            std::abort();
    }
}

void CheckForms(const WorldGraph& graph) {
    std::vector<uint8_t> image;
    graph.WriteBinary(image);
    WorldGraph again;
    std::vector<uint8_t> second;
    if (!again.LoadFromMemory(image.data(), image.size(), "again.wgb")) std::abort();
    again.WriteBinary(second);
    if (second != image) std::abort();
    std::vector<char> text;
    graph.WriteLua(text);
    if (!again.LoadLuaFromMemory(text.data(), text.size(), "again.wga")) std::abort();
    again.WriteBinary(second);
    if (second != image) std::abort();
}

void Query(WorldGraph& graph) {
    const Vec3 points[] = {
        {-10.0f, 0.0f, 0.0f}, {0.5f, 0.1f, 0.5f}, {10.0f, -2.0f, 8.0f}, {30.0f, 0.0f, -4.0f}};
    NavPath route;
    for (int32_t hull = 0; hull < 2; ++hull) {
        const FuzzGraphProbe probe(hull);
        for (const Vec3& a : points) {
            graph.FindNodeAt(a, hull);
            graph.FindRoute(probe, a, 40.0f, route, Vec3{1.0f, 0.0f, 0.0f});
            graph.FindRoute(probe, a, 40.0f, route, Vec3{});
            for (const Vec3& b : points) {
                graph.BuildRoute(probe, a, b, route, 0.5f, -1, nullptr);
                if (route.m_count < 0 || route.m_count > kNavPathPoints) std::abort();
                graph.BuildGraphRoute(probe, a, b, route, 0.5f, graph.GetNodeCount() - 1, nullptr);
            }
        }
        graph.BeginFrame();
    }
    for (int32_t l = 0; l < graph.GetLinkCount() && l < 64; ++l) {
        const GraphLink& link = graph.GetLink(l);
        graph.BlockLink(link.from, link.to);
        graph.IsLinkUsable(l, nullptr);
    }
    if (graph.GetNodeCount() <= kRebuildNodes) graph.Rebuild();
    if (graph.GetNodeCount() > 0) graph.DeleteNode(0);
    CheckGraph(graph);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Start();
    (void)ready;
    if (size == 0 || size > (4u << 20)) return 0;
    // A graph loaded before: a refused input must leave it as it was.
    WorldGraph graph;
    graph.Create();
    graph.CreateNode(Vec3{1.0f, 2.0f, 3.0f});
    std::vector<uint8_t> before;
    graph.WriteBinary(before);
    fuzz::Reached();
    const bool loaded = (data[0] & 1) == 0 ? graph.LoadFromMemory(data + 1, size - 1, "fuzz.wgb")
                                           : graph.LoadLuaFromMemory(reinterpret_cast<const char*>(data + 1),
                                                                     size - 1, "fuzz.wga");
    if (!loaded) {
        std::vector<uint8_t> after;
        graph.WriteBinary(after);
        if (after != before) std::abort();
        return 0;
    }
    CheckGraph(graph);
    CheckForms(graph);
    Query(graph);
    return 0;
}

} // namespace fuzz_worldgraph
