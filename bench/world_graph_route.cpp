// The world graph's route search against a plain A*.
//
// BM_WorldGraphRouteAgainstPlain: WorldGraph::BuildGraphRoute for 1,000
// seeded pairs of nodes on a 64 x 64-node grid, 4 units apart, whose heights
// roll (two sine waves), each node linked both ways to its eight neighbours,
// one link in twenty never usable; the goal node is given, the start node
// found from the start point. Against it, an A* over the same links with the
// same costs (distance between the nodes) and estimate (distance to the goal
// node), its open set a std::priority_queue with stale entries skipped, its
// start node found by the same nearest-node scan, its route read back
// through the parents. Target: within 1.5x (counter "ratio"; "engine_ns" and
// "bare_ns" per route).
//
// Run: ./kyv_world_bench --benchmark_filter=WorldGraphRoute
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include <chrono>

#include "BenchStats.h"
#include "core/Rand.h"
#include "world/ai/MoveTester.h"
#include "world/ai/WorldGraph.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kSide = 64;
constexpr float kSpacing = 4.0f;
constexpr int32_t kPairs = 1000;

float GraphBenchHeight(float x, float z) {
    return 1.5f * std::sin(x * 0.05f) + 1.0f * std::sin(z * 0.08f + 0.7f);
}

// The routes never walk: only the hull matters.
class GraphBenchProbe final : public MoveTester {
public:
    void SweepStep(const Vec3&, MoveResult& result, const Vec3& to) const override {
        result = MoveResult{};
        result.reached = to;
    }
    bool FindFreeMove(const Vec3&, const Vec3&, float, Vec3&, BaseEntity*) const override { return false; }
    int32_t GetHullType() const override { return 0; }
};

void BuildGridGraph(WorldGraph& graph) {
    graph.Create();
    for (int32_t z = 0; z < kSide; ++z)
        for (int32_t x = 0; x < kSide; ++x) {
            const float px = float(x) * kSpacing, pz = float(z) * kSpacing;
            graph.CreateNode(Vec3{px, GraphBenchHeight(px, pz), pz});
        }
    SRand(20261217);
    for (int32_t z = 0; z < kSide; ++z)
        for (int32_t x = 0; x < kSide; ++x)
            for (const auto [dx, dz] :
                 {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{-1, 1}}) {
                const int32_t nx = x + dx, nz = z + dz;
                if (nx < 0 || nx >= kSide || nz >= kSide) continue;
                const int32_t a = z * kSide + x, b = nz * kSide + nx;
                const uint32_t flags = Rand() % 20 == 0 ? kGraphLinkNever : 0;
                graph.AddLink(a, b, 0x7F, flags);
                graph.AddLink(b, a, 0x7F, flags);
            }
}

// The plain search over the graph's own records.
class PlainGraphSearch {
public:
    explicit PlainGraphSearch(const WorldGraph& graph) : m_graph(graph) {
        const int32_t nodes = graph.GetNodeCount();
        m_out.resize(size_t(nodes));
        for (int32_t l = 0; l < graph.GetLinkCount(); ++l) m_out[size_t(graph.GetLink(l).from)].push_back(l);
        m_cost.resize(size_t(nodes));
        m_parent.resize(size_t(nodes));
        m_closed.resize(size_t(nodes));
    }

    int32_t Nearest(const Vec3& point) const {
        int32_t best = -1;
        float bestDistance = WorldGraph::kLinkDistance * WorldGraph::kLinkDistance;
        for (int32_t n = 0; n < m_graph.GetNodeCount(); ++n) {
            const float distance = (m_graph.GetNodePosition(n) - point).LengthSquared();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = n;
            }
        }
        return best;
    }

    // The number of nodes on the route, 0 when none.
    int32_t Find(const Vec3& from, int32_t goal) {
        const int32_t start = Nearest(from);
        if (start < 0) return 0;
        std::fill(m_cost.begin(), m_cost.end(), -1.0f);
        std::fill(m_closed.begin(), m_closed.end(), 0);
        const Vec3 target = m_graph.GetNodePosition(goal);
        Queue open;
        m_cost[size_t(start)] = 0.0f;
        m_parent[size_t(start)] = -1;
        open.push({(target - m_graph.GetNodePosition(start)).Length(), start});
        while (!open.empty()) {
            const int32_t node = open.top().node;
            open.pop();
            if (m_closed[size_t(node)] != 0) continue;
            m_closed[size_t(node)] = 1;
            if (node == goal) {
                int32_t count = 0;
                for (int32_t at = goal; at >= 0; at = m_parent[size_t(at)]) ++count;
                return count;
            }
            const Vec3& position = m_graph.GetNodePosition(node);
            for (const int32_t l : m_out[size_t(node)]) {
                const GraphLink& link = m_graph.GetLink(l);
                if ((link.flags & kGraphLinkNever) != 0 || m_closed[size_t(link.to)] != 0) continue;
                const Vec3& next = m_graph.GetNodePosition(link.to);
                const float cost = m_cost[size_t(node)] + (next - position).Length();
                if (m_cost[size_t(link.to)] >= 0.0f && m_cost[size_t(link.to)] <= cost) continue;
                m_cost[size_t(link.to)] = cost;
                m_parent[size_t(link.to)] = node;
                open.push({cost + (target - next).Length(), link.to});
            }
        }
        return 0;
    }

private:
    struct Entry {
        float estimate;
        int32_t node;
        bool operator>(const Entry& other) const { return estimate > other.estimate; }
    };
    using Queue = std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>>;
    const WorldGraph& m_graph;
    std::vector<std::vector<int32_t>> m_out;
    std::vector<float> m_cost;
    std::vector<int32_t> m_parent;
    std::vector<uint8_t> m_closed;
};

void BM_WorldGraphRouteAgainstPlain(benchmark::State& state) {
    WorldGraph graph;
    BuildGridGraph(graph);
    const int32_t nodes = graph.GetNodeCount();
    SRand(4242);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < kPairs; ++i) {
        const int32_t a = (Rand() * (kRandMax + 1) + Rand()) % nodes;
        const int32_t b = (Rand() * (kRandMax + 1) + Rand()) % nodes;
        pairs.push_back({a, b});
    }
    const GraphBenchProbe probe;
    PlainGraphSearch plain(graph);
    NavPath route;
    int64_t engineFound = 0, plainFound = 0;
    kyv::bench::RunAlternatingPasses(
        state, double(kPairs),
        [&] {
            engineFound = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const auto& [a, b] : pairs) {
                const Vec3& from = graph.GetNodePosition(a);
                const Vec3& to = graph.GetNodePosition(b);
                engineFound += graph.BuildGraphRoute(probe, from, to, route, 0.0f, b, nullptr) ? 1 : 0;
            }
            benchmark::DoNotOptimize(route.m_count);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        [&] {
            plainFound = 0;
            int64_t points = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const auto& [a, b] : pairs) {
                const int32_t count = plain.Find(graph.GetNodePosition(a), b);
                plainFound += count > 0 ? 1 : 0;
                points += count;
            }
            benchmark::DoNotOptimize(points);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    state.counters["found"] = double(engineFound);
    state.counters["plain_found"] = double(plainFound);
}
BENCHMARK(BM_WorldGraphRouteAgainstPlain)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
