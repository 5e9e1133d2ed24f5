// CoverSearch::FindCoverNode over a 64 x 64-node world graph against a plain
// breadth-first walk of the same graph making the same visibility traces.
//
// The graph: 64 x 64 nodes 1.5 apart round the origin, 0.1 above the ground,
// each linked both ways to its four neighbours for every hull. The creature
// (a BaseMonster, eyes 1.5 up) stands at the centre; the threat looks from
// 90 units above it, so that no node is hidden and no neighbour lies toward
// the threat: the search visits every node and traces from the threat's eye
// to every node's eye point between near 0.5 and far 200. Two grounds: the
// demo level's landscape as terrain bodies (as the other creature benchmarks
// use; every trace ends over terrain, as sight traces in a level do) and a
// single flat box (the traces pass no shape at all: the least a trace costs,
// so the search's own bookkeeping shows in full). Timed: one FindCoverNode a
// search (the start node by FindNodeAt, the graph's open list and visited
// bits, the rotated link order, the usability and threat tests). Against
// it: a plain breadth-first walk from the same start node (FindNodeAt too)
// over a prebuilt neighbour table with its own queue and seen flags, making
// the same distance test and the same TraceLine for every node. Both passes
// check that they made the same number of traces and found nothing.
// Counters: ratio (search over plain walk; target 1.3 or less), engine_ns
// and bare_ns per search, traces (per search).
//
// Run: ./kyv_creatures_bench --benchmark_filter=CoverSearch
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "EntityBenchSupport.h"
#include "core/Cvar.h"
#include "creatures/CreatureClasses.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/CoverSearch.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "world/ai/AIManager.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int32_t kCoverGridSide = 64;
constexpr float kCoverGridSpacing = 1.5f;
constexpr float kCoverNodeLift = 0.1f;
constexpr float kCoverEyeOffset = 1.5f;
constexpr float kCoverNear = 0.5f;
constexpr float kCoverFar = 200.0f;
constexpr int32_t kCoverSearchesPerPass = 8;
constexpr uint32_t kCoverTraceKinds = 3u;
constexpr uint32_t kCoverTraceMask = 3u;
const Vec3 kCoverThreat{0.0f, 90.0f, 0.0f};

enum class CoverGround { DemoLandscape, FlatBox };

class CoverField {
public:
    explicit CoverField(CoverGround ground) {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        bench::RegisterEntityBenchClasses();
        game::InstallCreatureClasses(); // also the world graph's hull sweep
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        bench::StartEntityBenchPhysics();
        if (ground == CoverGround::DemoLandscape) {
            bench::AddDemoGroundTerrain(terrainHeights);
        } else {
            Matrix4 placement = Matrix4::Identity();
            placement.SetTranslation(Vec3{0.0f, -0.5f, 0.0f});
            PhysicsWorld::CreateStaticBox(nullptr, Vec3{80.0f, 0.5f, 80.0f}, placement, kPhysicsGroupStatic);
        }
        container = ai::CreateEntityContainer();
        manager = ai::AIManager::Create();
        monsterDef.m_name = "cover_monster";
        monsterDef.m_class = &game::BaseMonster::ClassRecord();
        if (container != nullptr) {
            creature = game::BaseMonster::Cast(container->GetEntity(
                container->SpawnEntity("searcher", &monsterDef, nullptr, ai::kNoEntity, true)));
        }
        if (creature != nullptr) {
            creature->SetPos(GroundAt(0.1f, 0.1f));
            creature->m_eyeOffset = kCoverEyeOffset;
        }
        BuildGraph();
    }
    ~CoverField() {
        ai::GetWorldGraph().Destroy();
        ai::AIManager::Destroy();
        ai::DestroyEntityContainer();
        bench::StopEntityBenchPhysics();
    }
    CoverField(const CoverField&) = delete;
    CoverField& operator=(const CoverField&) = delete;

    void BuildGraph() {
        ai::WorldGraph& graph = ai::GetWorldGraph();
        graph.Create();
        const float origin = -0.5f * kCoverGridSpacing * float(kCoverGridSide - 1);
        for (int32_t row = 0; row < kCoverGridSide; ++row)
            for (int32_t col = 0; col < kCoverGridSide; ++col)
                graph.CreateNode(GroundAt(origin + float(col) * kCoverGridSpacing,
                                          origin + float(row) * kCoverGridSpacing) +
                                 Vec3{0.0f, kCoverNodeLift, 0.0f});
        // Links and the plain walk's neighbour table, in the same order.
        firstNeighbour.assign(size_t(kCoverGridSide * kCoverGridSide) + 1, 0);
        const int32_t offsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int32_t row = 0; row < kCoverGridSide; ++row) {
            for (int32_t col = 0; col < kCoverGridSide; ++col) {
                const int32_t node = row * kCoverGridSide + col;
                for (const auto& offset : offsets) {
                    const int32_t c = col + offset[0];
                    const int32_t r = row + offset[1];
                    if (c < 0 || r < 0 || c >= kCoverGridSide || r >= kCoverGridSide) continue;
                    const int32_t next = r * kCoverGridSide + c;
                    graph.AddLink(node, next, 0x7Fu, 0);
                    neighbours.push_back(next);
                }
                firstNeighbour[size_t(node) + 1] = int32_t(neighbours.size());
            }
        }
        queue.reserve(size_t(kCoverGridSide * kCoverGridSide));
        seen.assign(size_t(kCoverGridSide * kCoverGridSide), 0);
    }

    // The ground under (x, z), or height 0 where there is none.
    static Vec3 GroundAt(float x, float z) {
        TraceResult hit;
        TraceLine(nullptr, Vec3{x, 150.0f, z}, Vec3{x, -150.0f, z}, hit, kCoverTraceKinds, 0xFFFFFFFFu);
        return Vec3{x, hit.m_hits != 0 ? hit.m_point.y : 0.0f, z};
    }

    std::vector<std::unique_ptr<float[]>> terrainHeights;
    ai::EntityContainer* container = nullptr;
    ai::AIManager* manager = nullptr;
    ai::EntityDef monsterDef;
    game::BaseMonster* creature = nullptr;
    std::vector<int32_t> firstNeighbour;
    std::vector<int32_t> neighbours;
    std::vector<int32_t> queue;
    std::vector<uint8_t> seen;
    int64_t engineTraces = 0;
    int64_t bareTraces = 0;
    int64_t found = 0;
};

double CoverEnginePass(CoverField& field) {
    const uint32_t before = GetTraceStats().m_traceLine;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kCoverSearchesPerPass; ++i) {
        game::MonsterGoal goal;
        if (game::CoverSearch::FindCoverNode(goal, field.creature, kCoverThreat, kCoverThreat, kCoverNear,
                                             kCoverFar))
            ++field.found;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.engineTraces = int64_t(GetTraceStats().m_traceLine - before);
    return seconds;
}

// The same start node and traces in a plain breadth-first walk.
double CoverBarePass(CoverField& field) {
    ai::WorldGraph& graph = ai::GetWorldGraph();
    game::BaseMonster* creature = field.creature;
    const uint32_t before = GetTraceStats().m_traceLine;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kCoverSearchesPerPass; ++i) {
        const Vec3 position = creature->GetWorldPosition();
        const int32_t first = graph.FindNodeAt(position, creature->m_hullType);
        if (first < 0) continue;
        const Vec3 eyeOffset = creature->GetEyePosition(position) - position;
        const float near2 = kCoverNear * kCoverNear;
        const float far2 = kCoverFar * kCoverFar;
        const TraceFilterIgnoreUnflagged filter(creature);
        std::fill(field.seen.begin(), field.seen.end(), 0);
        field.queue.clear();
        field.queue.push_back(first);
        field.seen[size_t(first)] = 1;
        for (size_t head = 0; head < field.queue.size(); ++head) {
            const int32_t node = field.queue[head];
            const Vec3 at = graph.GetNodePosition(node, 0);
            const float d2 = (at - position).LengthSquared();
            if (near2 < d2 && d2 < far2) {
                TraceResult trace;
                TraceLine(&filter, kCoverThreat, at + eyeOffset, trace, kCoverTraceKinds, kCoverTraceMask);
                if (trace.m_hits != 0) {
                    ++field.found;
                    break;
                }
            }
            for (int32_t n = field.firstNeighbour[size_t(node)]; n < field.firstNeighbour[size_t(node) + 1];
                 ++n) {
                const int32_t next = field.neighbours[size_t(n)];
                if (field.seen[size_t(next)] != 0) continue;
                field.seen[size_t(next)] = 1;
                field.queue.push_back(next);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    field.bareTraces = int64_t(GetTraceStats().m_traceLine - before);
    return seconds;
}

// Argument 0: the demo landscape; 1: the flat box.
void BM_CoverSearchAgainstABreadthFirstWalk(benchmark::State& state) {
    const CoverGround ground = state.range(0) == 0 ? CoverGround::DemoLandscape : CoverGround::FlatBox;
    CoverField field(ground);
    if (field.creature == nullptr || ai::GetWorldGraph().GetNodeCount() != kCoverGridSide * kCoverGridSide ||
        (ground == CoverGround::DemoLandscape && field.terrainHeights.empty())) {
        state.SkipWithError("the creature, the ground or the graph was not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kCoverSearchesPerPass), [&] { return CoverEnginePass(field); },
        [&] { return CoverBarePass(field); });
    if (field.engineTraces != field.bareTraces || field.found != 0) {
        state.SkipWithError("the search and the plain walk did not trace alike");
        return;
    }
    state.counters["traces"] = double(field.bareTraces) / double(kCoverSearchesPerPass);
}
BENCHMARK(BM_CoverSearchAgainstABreadthFirstWalk)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
