// The navigation mesh's path search against a plain A*.
//
// BM_NavFindPathAgainstPlain: NavMesh::FindPath for 1,000 seeded pairs of
// points on a 96 x 96-cell mesh of single-cell nodes whose heights roll
// (two sine waves), with 10% covered nodes, 4% steep ones (crossed only
// downhill) and 1% very steep ones; against it, an A* over the same link
// states with the same default cost model, step costs and heuristic, its
// open set a std::priority_queue with stale entries skipped. Target: within
// 2x.
//
// Both sides run in every iteration and are timed apart; the benchmark
// repeats 3 times and reports the median of the per-iteration ratios.
//
// Run: ./kyv_world_bench --benchmark_filter=NavFindPath
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "BenchStats.h"
#include "scene/Scene.h"
#include "tests/world/ai/NavTestSupport.h"
#include "world/ai/NavMesh.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kCells = 96;
constexpr int32_t kPairs = 1000;

float RollingHeight(float x, float z) {
    return 6.0f * std::sin(x / 40.0f) + 5.0f * std::cos(z / 33.0f);
}

// Single-cell nodes on the rolling ground, node index x * kCells + z, each
// linked to its four neighbours (no wrap) in the order -X, +X, -Z, +Z.
void BuildRollingMesh(NavMesh& mesh) {
    std::mt19937 random(91);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t x = 0; x < kCells; ++x) {
        for (int32_t z = 0; z < kCells; ++z) {
            const float cx = float(x) * 8.0f + 4.0f;
            const float cz = float(z) * 8.0f + 4.0f;
            const float gx = (RollingHeight(cx + 0.5f, cz) - RollingHeight(cx - 0.5f, cz));
            const float gz = (RollingHeight(cx, cz + 0.5f) - RollingHeight(cx, cz - 0.5f));
            const float roll = unit(random);
            uint8_t flags = roll < 0.10f ? kNavNodeCovered : 0;
            navtest::AddNode(mesh, x, z, 1, 1, RollingHeight(cx, cz), Vec3{-gx, 1.0f, -gz}, flags);
            const float steep = unit(random);
            if (steep < 0.05f) {
                // Tilted after the heights are taken, so the links stay level.
                const float angle = unit(random) * 6.2831853f;
                const float ny = steep < 0.01f ? 0.25f : 0.7f;
                const float side = std::sqrt(1.0f - ny * ny);
                navtest::SetNormal(mesh.m_nodes.back(),
                                   Vec3{side * std::cos(angle), ny, side * std::sin(angle)});
            }
        }
    }
    const float minX = GetScene().m_bounds.min.x;
    const float minZ = GetScene().m_bounds.min.z;
    for (int32_t x = 0; x < kCells; ++x) {
        for (int32_t z = 0; z < kCells; ++z) {
            const int32_t index = x * kCells + z;
            NavNode& node = mesh.m_nodes[size_t(index)];
            node.firstLink = int32_t(mesh.m_links.size());
            const int32_t neighbours[4][2] = {{x - 1, z}, {x + 1, z}, {x, z - 1}, {x, z + 1}};
            for (int side = 0; side < 4; ++side) {
                const int32_t nx = neighbours[side][0];
                const int32_t nz = neighbours[side][1];
                if (nx < 0 || nz < 0 || nx >= kCells || nz >= kCells) continue;
                const int32_t other = nx * kCells + nz;
                Vec3 a;
                Vec3 b;
                if (side < 2) {
                    const float ex = float(std::max(x, nx)) * 8.0f + minX;
                    a = Vec3{ex, 0.0f, float(z) * 8.0f + minZ};
                    b = Vec3{ex, 0.0f, float(z + 1) * 8.0f + minZ};
                } else {
                    const float ez = float(std::max(z, nz)) * 8.0f + minZ;
                    a = Vec3{float(x) * 8.0f + minX, 0.0f, ez};
                    b = Vec3{float(x + 1) * 8.0f + minX, 0.0f, ez};
                }
                a.y = (mesh.HeightAt(index, a.x, a.z) + mesh.HeightAt(other, a.x, a.z)) * 0.5f;
                b.y = (mesh.HeightAt(index, b.x, b.z) + mesh.HeightAt(other, b.x, b.z)) * 0.5f;
                mesh.m_links.push_back(NavLink{index, other, a, b});
                ++node.linkCount;
            }
        }
    }
    mesh.BuildBucketIndex();
    mesh.ReserveSearchSpace();
}

// A* over link states: the same seeds, steps, costs and heuristic as the
// mesh's search, without the preferred direction, jumps or its open list.
class PlainSearch {
public:
    explicit PlainSearch(const NavMesh& mesh) : m_mesh(mesh), m_cost(mesh.m_links.size()) {}

    bool Find(const Vec3& start, const Vec3& goal) {
        const Scene& scene = GetScene();
        const NavCostModel& model = NavCostModel::Default();
        const int32_t startNode = m_mesh.FindNearestNode(start, nullptr, false);
        const int32_t goalNode = m_mesh.FindNearestNode(goal, nullptr, false);
        if (startNode < 0 || goalNode < 0) return false;
        if (startNode == goalNode) return true;
        std::fill(m_cost.begin(), m_cost.end(), FLT_MAX);
        Queue open;
        const NavNode& first = m_mesh.m_nodes[size_t(startNode)];
        for (int32_t i = 0; i < first.linkCount; ++i) {
            const int32_t link = first.firstLink + i;
            const Vec3 mid = NavMesh::LinkMidpoint(m_mesh.m_links[size_t(link)]);
            const Vec3 d = scene.WrapNear(mid, start) - start;
            const Vec3 dir = Vec3::MakeHorizontalDir(d.x, d.z);
            const float cost = d.Length() * model.CostFactor(first, dir) + 0.1f;
            m_cost[size_t(link)] = cost;
            open.push({cost + model.Heuristic(mid, scene.WrapNear(goal, mid)), cost, link});
        }
        while (!open.empty()) {
            const Entry top = open.top();
            open.pop();
            const int32_t e = top.link;
            const float costSoFar = m_cost[size_t(e)];
            if (top.cost > costSoFar) continue; // improved since it was pushed
            const NavLink& in = m_mesh.m_links[size_t(e)];
            const Vec3 current = NavMesh::LinkMidpoint(in);
            if (in.to == goalNode) return true;
            const NavNode& node = m_mesh.m_nodes[size_t(in.to)];
            for (int32_t i = 0; i < node.linkCount; ++i) {
                const int32_t j = node.firstLink + i;
                const NavLink& link = m_mesh.m_links[size_t(j)];
                if (link.to == in.from) continue;
                const Vec3 midStored = NavMesh::LinkMidpoint(link);
                const Vec3 d = scene.WrapNear(midStored, current) - current;
                const Vec3 dir = Vec3::MakeHorizontalDir(d.x, d.z);
                if (!model.CanEnter(node, dir)) continue;
                const float cost = d.Length() * model.CostFactor(node, dir) + costSoFar;
                if (cost < m_cost[size_t(j)]) {
                    m_cost[size_t(j)] = cost;
                    open.push({cost + model.Heuristic(midStored, scene.WrapNear(goal, midStored)), cost, j});
                }
            }
        }
        return false;
    }

private:
    struct Entry {
        float estimate;
        float cost;
        int32_t link;
        bool operator>(const Entry& other) const { return estimate > other.estimate; }
    };
    using Queue = std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>>;
    const NavMesh& m_mesh;
    std::vector<float> m_cost;
};

void BM_NavFindPathAgainstPlain(benchmark::State& state) {
    navtest::SceneGrid grid(0.0f, 0.0f, float(kCells) * 8.0f, float(kCells) * 8.0f);
    NavMesh mesh;
    BuildRollingMesh(mesh);
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(0.5f, float(kCells) * 8.0f - 0.5f);
    std::vector<std::pair<Vec3, Vec3>> pairs;
    for (int32_t i = 0; i < kPairs; ++i) {
        const float sx = coordinate(random), sz = coordinate(random);
        const float gx = coordinate(random), gz = coordinate(random);
        pairs.push_back(
            {Vec3{sx, RollingHeight(sx, sz) + 1.0f, sz}, Vec3{gx, RollingHeight(gx, gz) + 1.0f, gz}});
    }
    PlainSearch plain(mesh);
    NavPath path;
    int64_t engineFound = 0;
    int64_t plainFound = 0;
    kyv::bench::PairedTimes times;
    for (auto _ : state) {
        engineFound = plainFound = 0;
        const auto a = std::chrono::steady_clock::now();
        for (const auto& [start, goal] : pairs)
            engineFound += mesh.FindPath(start, goal, path, Vec3{}) ? 1 : 0;
        const auto b = std::chrono::steady_clock::now();
        for (const auto& [start, goal] : pairs) plainFound += plain.Find(start, goal) ? 1 : 0;
        const auto c = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(path.m_count);
        times.Add(a, b, c);
    }
    times.Report(state, "findpath");
    state.counters["found"] = double(engineFound);
    state.counters["plain_found"] = double(plainFound);
}
BENCHMARK(BM_NavFindPathAgainstPlain)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace
