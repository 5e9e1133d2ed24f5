// The computer driver's frame against the mesh queries and box tests it is
// made of.
//
// BM_DriverFrameAgainstQueries: 32 Vehicle entities (the generated truck's
// skeleton, the drive test car's collision model and handling, the chassis
// box as their local box) drive on flat ground over a hand-made mesh of
// 40 x 40 cells of 8 units with 25 blocks of 5 x 5 cells left out (streets
// three cells wide between them), each to a seeded goal on the streets, among
// 64 obstacle entities (crates of one box, barriers of a rail and two posts) standing on
// the streets. Every iteration is one game frame of 1/32 s: its
// Vehicle::UpdateAi for each truck is timed; against it, for each truck, from
// a copy of its driver state taken before the frame, the mesh calls the frame
// makes are made directly with the same arguments: the path search when it
// has no path or its next point went out of sight past the check time
// (NavMesh::FindPath), NavMesh::SmoothPath over a window of 8, the
// TestStraightPath calls to the next point and the one after it while
// points are passed, the two StraightDistance calls of the look-ahead curve;
// then, when the frame rescanned its obstacles, ObstacleList::CollectNear
// with the scan's radius, and OrientedBoxesOverlap of the truck's box against
// every box (grown by 0.25) of every obstacle entity on its list. Between
// iterations, untimed: two physics sub-steps, trucks that arrived or are
// stuck get a new goal. The replica's path is compared with the driver's after
// each frame (counter replica_mismatch, 0 when the arguments are the same).
// Target: within 1.5x (counter median_ratio).
//
// The driver runs first, so the direct calls meet the mesh and the boxes in
// a warm cache. Both sides run in every iteration and are timed apart; the
// benchmark repeats 5 times and reports the median of the per-iteration
// ratios. Counters mesh_calls and box_tests give the direct side's calls a
// frame. The direct side runs second, on caches the driver warmed.
//
// Run: taskset -c 5 ./kyv_world_bench --benchmark_filter=DriverFrame
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "tests/physics/VehicleTestSupport.h"
#include "tests/world/ai/NavTestSupport.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavMesh.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/ObstacleList.h"
#include "world/game/GameWorldHooks.h"
#include "world/vehicles/Vehicle.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kBots = 32;
constexpr int kObstacles = 64;
constexpr int kCells = 40;
constexpr float kCellSize = 8.0f;
constexpr float kMeshMin = -160.0f;
constexpr float kFrame = 1.0f / 32.0f; // two physics sub-steps
constexpr float kAiWorldHalf = 256.0f;
constexpr float kStuckLimit = 3.0f;

// The driver's constants the replica needs to make the same calls.
constexpr int32_t kSmoothWindow = 8;
constexpr float kTestPullBack = 0.1f;
constexpr float kSkipAheadDistance = 100.0f;
constexpr float kPathCheckDelay = 1.0f;
constexpr float kPreferredDirSpeed = 13.888889f;
constexpr float kApproachFraction = 0.33f;
constexpr float kMaxApproach = 20.0f;
constexpr float kMaxLeadOut = 10.0f;
constexpr float kBoxGrowth = 0.25f;
constexpr float kMinScanRadius = 40.0f;

// Streets: cells whose X or Z index lies outside 2..6 of every 8.
bool IsStreetCell(int x, int z) {
    const int bx = x % 8;
    const int bz = z % 8;
    return bx < 2 || bx > 6 || bz < 2 || bz > 6;
}

Vec3 CellCentre(int x, int z) {
    return Vec3{kMeshMin + (float(x) + 0.5f) * kCellSize, 0.0f, kMeshMin + (float(z) + 0.5f) * kCellSize};
}

// A seeded street cell's centre.
Vec3 RandomStreetPoint() {
    for (;;) {
        const int x = Rand() % kCells;
        const int z = Rand() % kCells;
        if (IsStreetCell(x, z)) return CellCentre(x, z);
    }
}

float FiniteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

Vec3 PullBack(const Vec3& point, const Vec3& towards, float distance) {
    const Vec3 d = towards - point;
    const float length = d.Length();
    return length > 0.0f ? point + d * (distance / length) : point;
}

// The calls one truck's frame makes, made directly from a copy of its
// driver state. Answers the copy's path as it stands after the frame.
struct DirectCalls {
    int64_t meshCalls = 0;
    int64_t boxTests = 0;
    int32_t sink = 0;

    bool FindPathFrom(Vehicle& v, VehicleAiState& ai, NavMesh& mesh, const Vec3& pos) {
        const Vec3 forward = v.GetDir();
        const float speed = FiniteOr(Dot(v.GetLinearVelocity(), forward), 0.0f);
        ++meshCalls;
        if (!mesh.FindPath(pos, ai.goal, ai.path, forward * std::min(speed, kPreferredDirSpeed)))
            return false;
        ai.path.PopBack();
        return true;
    }

    void Frame(Vehicle& v, VehicleAiState& ai, float previousScan, float now) {
        if (!ai.hasPath) return;
        const Scene& scene = GetScene();
        NavMesh& mesh = GetNavMesh();
        NavPath& path = ai.path;
        const Vec3 pos = scene.WrapPosition(v.GetWorldPosition());
        const BoundingBox local{v.m_localBoundsMin, v.m_localBoundsMax};
        const float radius = local.Radius();

        // The obstacle scan, when the driver's frame made one.
        if (v.m_ai.nextObstacleScan != previousScan) {
            const float speed = FiniteOr(Dot(v.GetLinearVelocity(), v.GetDir()), 0.0f);
            const float braking = speed * speed / (2.0f * std::fabs(PhysicsWorld::m_gravity.y));
            BaseEntity* found[ObstacleList::kMaxNear];
            sink += ObstacleList::CollectNear(std::max(kMinScanRadius, braking) + radius, pos, &v, found);
        }

        // The path: searched, smoothed, points passed while the one after
        // them is in sight.
        if (path.m_count <= 0) {
            ai.hasPath = FindPathFrom(v, ai, mesh, pos);
        } else {
            ++meshCalls;
            mesh.SmoothPath(path, pos, kSmoothWindow);
            while (path.m_count > 0) {
                const NavPathPoint point = path.m_points[path.m_count - 1];
                const Vec3 pointNear = scene.WrapNear(point.position, pos);
                if ((pointNear - pos).Length() >= radius) {
                    if ((point.flags & kNavPointLanding) == 0 || v.m_jump) {
                        ++meshCalls;
                        if (mesh.TestStraightPath(pos, PullBack(pointNear, pos, kTestPullBack), nullptr)) {
                            ai.nextPathCheck = now + kPathCheckDelay;
                            bool skip = false;
                            if (path.m_count > 1 && (point.flags & kNavPointFarEnd) == 0) {
                                const Vec3 afterNear =
                                    scene.WrapNear(path.m_points[path.m_count - 2].position, pos);
                                if ((afterNear - pos).Length() < kSkipAheadDistance) {
                                    ++meshCalls;
                                    skip = mesh.TestStraightPath(pos, PullBack(afterNear, pos, kTestPullBack),
                                                                 nullptr);
                                }
                            }
                            if (skip) {
                                path.PopBack();
                                continue;
                            }
                        }
                    }
                    if (now >= ai.nextPathCheck && !v.m_jump) {
                        ai.nextPathCheck = now + kPathCheckDelay;
                        ai.hasPath = FindPathFrom(v, ai, mesh, pos);
                    }
                    break;
                }
                ai.nextPathCheck = now + kPathCheckDelay;
                if (path.m_count == 1) break;
                path.PopBack();
            }
        }
        // A goal that moved: straight for where it is now.
        if (path.m_count > 0) {
            const NavPathPoint& last = path.m_points[path.m_count - 1];
            if ((last.flags & kNavPointFarEnd) != 0 && !Vec3::IsNear(last.position, ai.goal, 0.001f)) {
                path.m_count = 0;
                path.PushBack(ai.goal, -1, 0.0f, kNavPointFarEnd);
            }
        }
        if (!ai.hasPath || path.m_count <= 0) return;

        // The look-ahead curve's two runs along the mesh.
        if (path.m_count >= 2) {
            const NavPathPoint next = path.m_points[path.m_count - 1];
            const Vec3 after = path.m_points[path.m_count - 2].position;
            const float e = (scene.WrapNear(next.position, pos) - pos).Length();
            const Vec3 u = (scene.WrapNear(after, next.position) - next.position).GetNormalized();
            float c = 0.0f;
            if ((next.flags & kNavPointLanding) == 0) {
                const float maximum = (next.flags & kNavPointTakeOff) != 0
                                          ? kApproachFraction * e * 1.5f
                                          : std::min(kApproachFraction * e, kMaxApproach);
                ++meshCalls;
                c = std::max(0.0f, mesh.StraightDistance(-u, next.position, maximum));
            }
            const float leadOut = std::min(std::max(e - c, 0.0f), kMaxLeadOut);
            ++meshCalls;
            sink += int32_t(mesh.StraightDistance(v.GetDir(), pos, leadOut) > 0.0f);
        }

        // The truck's box against every box of the obstacles on its list.
        const PhysicsOrientedBox own = MakeOrientedBox(local, v.GetWorldTransform());
        for (int32_t i = 0; i < v.m_ai.obstacleCount; ++i) {
            BaseEntity* entity = EntityId::Get(v.m_ai.obstacles[i]);
            if (entity == nullptr || entity->m_obstacle == nullptr) continue;
            const Obstacle* record = entity->m_obstacle;
            const Matrix4& transform = Obstacle::GetTransform(record);
            for (int32_t b = 0; b < record->boxCount; ++b) {
                const Vec3 grow{kBoxGrowth, kBoxGrowth, kBoxGrowth};
                const BoundingBox grown{record->boxes[b].min - grow, record->boxes[b].max + grow};
                ++boxTests;
                sink += OrientedBoxesOverlap(own, MakeOrientedBox(grown, transform));
            }
        }
    }
};

// The world: ground, mesh, obstacles and the trucks on their way.
class DriverTown {
public:
    DriverTown() : m_rig("bench/ai_truck"), m_grid(kMeshMin, kMeshMin, 320.0f, 320.0f) {}
    DriverTown(const DriverTown&) = delete;
    DriverTown& operator=(const DriverTown&) = delete;

    // Null when ready; otherwise what failed.
    const char* Start() {
        if (const char* failure = m_rig.SetUp("bench_ai_truck")) return failure;
        m_rigUp = true;
        if (const char* failure = m_world.StartWorld(kAiWorldHalf)) return failure;
        // 3 x 3 sectors of 128 units: -192..192, under the whole mesh.
        if (!m_ground.Build(3, 4.0f, 2.0f, test::FlatHeight)) return "no ground";
        if (const char* failure = m_world.StartDriving()) return failure;

        NavMesh& mesh = GetNavMesh();
        mesh.Destroy();
        for (int x = 0; x < kCells; ++x)
            for (int z = 0; z < kCells; ++z)
                if (IsStreetCell(x, z)) navtest::AddNode(mesh, x, z, 1, 1, 0.0f);
        navtest::LinkAdjacent(mesh);
        if (!mesh.IsReady()) return "no mesh";

        // The game's classes: the step hooks drive only what casts to a
        // Vehicle.
        CloseCvarRegistration();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(EntityContainer::s_classInfo);
        if (!RegisterGameClasses()) return "the game classes were not registered";
        m_def.m_name = "crate";
        m_def.m_class = &BaseEntity::s_classInfo;
        m_container = CreateEntityContainer();
        if (m_container == nullptr) return "no container";
        SRand(1771);
        for (int i = 0; i < kObstacles; ++i) {
            BaseEntity* entity =
                m_container->GetEntity(m_container->SpawnEntity("crate", &m_def, nullptr, kNoEntity, true));
            if (entity == nullptr) return "an obstacle was not made";
            const Vec3 at = RandomStreetPoint() + Vec3{float(Rand() % 7 - 3), 0.0f, float(Rand() % 7 - 3)};
            entity->SetPos(at);
            bool added = false;
            if (i % 2 == 0) {
                // A hard crate.
                added =
                    entity->AddObstacleShape(Vec3{-0.7f, 0.0f, -0.7f}, Vec3{0.7f, 1.4f, 0.7f}, kObstacleHard);
            } else {
                // A barrier: a soft rail on two hard posts.
                added =
                    entity->AddObstacleShape(Vec3{-2.5f, 0.4f, -0.2f}, Vec3{2.5f, 1.0f, 0.2f}, 0) &&
                    entity->AddObstacleShape(Vec3{-2.6f, 0.0f, -0.3f}, Vec3{-2.2f, 1.1f, 0.3f},
                                             kObstacleHard) &&
                    entity->AddObstacleShape(Vec3{2.2f, 0.0f, -0.3f}, Vec3{2.6f, 1.1f, 0.3f}, kObstacleHard);
            }
            if (!added) return "an obstacle box was not added";
        }

        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(100.0f);
        timer.SetDelta(kFrame);
        for (int i = 0; i < kBots; ++i) {
            auto vehicle = std::make_unique<Vehicle>();
            vehicle->SetRenderModel(&m_rig.model.Model());
            vehicle->m_settings = &m_rig.record;
            vehicle->SetPos(RandomStreetPoint() + Vec3{0.0f, 0.7f, 0.0f});
            if (!vehicle->InitPhysics()) return "a truck's physics was not made";
            // The rig's model has no box of its own: the chassis'.
            vehicle->SetLocalBounds(Vec3{-0.9f, -0.4f, -2.0f}, Vec3{0.9f, 0.8f, 2.0f});
            m_bots.push_back(std::move(vehicle));
        }
        // Settle on the suspension, then set off.
        for (int i = 0; i < 64; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
        PhysicsShared_SyncEntities();
        for (auto& bot : m_bots) NewGoal(*bot);
        return nullptr;
    }

    ~DriverTown() {
        for (auto& bot : m_bots) {
            bot->ReleasePhysics();
            bot->SetRenderModel(nullptr);
        }
        m_bots.clear();
        if (m_container != nullptr) DestroyEntityContainer();
        ObstacleList::Clear();
        GetNavMesh().Destroy();
        m_world.StopDriving();
        m_ground.Delete();
        m_world.StopWorld();
        m_ground.Release();
        GetGameTimer().SetDelta(0.0f);
        if (m_rigUp) m_rig.TearDown();
    }

    // A goal at least 80 units away on the streets; the search is retried
    // with other goals when it fails.
    void NewGoal(Vehicle& bot) {
        const Vec3 at = bot.GetWorldPosition();
        for (int attempt = 0; attempt < 8; ++attempt) {
            Vec3 goal = RandomStreetPoint();
            if ((goal - at).Length() < 80.0f) continue;
            goal.y = 0.5f;
            if (bot.DriveToGoalPoint(goal)) return;
        }
    }

    // Untimed upkeep before a frame: arrivals and stuck or overturned trucks
    // start again.
    void Upkeep() {
        for (auto& bot : m_bots) {
            const bool stuck = bot->m_ai.stuckTime > kStuckLimit || bot->GetUp().y < 0.5f;
            if (stuck) bot->RespawnOnRoad();
            if (stuck || !bot->m_ai.hasPath) NewGoal(*bot);
        }
    }

    // The physics of one game frame and the clock moved on.
    void Advance() { vehtest::BenchDrivingWorld::Advance(kFrame); }

    std::vector<std::unique_ptr<Vehicle>>& Bots() { return m_bots; }

private:
    vehtest::BenchTruck m_rig;
    vehtest::BenchDrivingWorld m_world;
    navtest::SceneGrid m_grid;
    test::TerrainSectors m_ground;
    EntityDef m_def;
    EntityContainer* m_container = nullptr;
    std::vector<std::unique_ptr<Vehicle>> m_bots;
    bool m_rigUp = false;
};

void BM_DriverFrameAgainstQueries(benchmark::State& state) {
    DriverTown town;
    if (const char* failure = town.Start()) {
        state.SkipWithError(failure);
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    std::vector<VehicleAiState> before(kBots);
    DirectCalls direct;
    int64_t mismatches = 0;
    int64_t withPath = 0;
    for (auto _ : state) {
        town.Upkeep();
        auto& bots = town.Bots();
        for (int i = 0; i < kBots; ++i) before[size_t(i)] = bots[size_t(i)]->m_ai;
        const float now = GetGameTimer().GetGameTime();

        const Clock::time_point a = Clock::now();
        for (auto& bot : bots) bot->UpdateAi();
        const Clock::time_point b = Clock::now();
        for (int i = 0; i < kBots; ++i) {
            VehicleAiState& copy = before[size_t(i)];
            direct.Frame(*bots[size_t(i)], copy, copy.nextObstacleScan, now);
        }
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);

        for (int i = 0; i < kBots; ++i) {
            const VehicleAiState& mine = before[size_t(i)];
            const VehicleAiState& theirs = bots[size_t(i)]->m_ai;
            withPath += theirs.hasPath ? 1 : 0;
            // The driver may drop a reached goal after the calls; the path
            // itself must match.
            if (mine.path.m_count != theirs.path.m_count ||
                (mine.path.m_count > 0 && !(mine.path.m_points[mine.path.m_count - 1].position ==
                                            theirs.path.m_points[theirs.path.m_count - 1].position)))
                ++mismatches;
        }
        town.Advance();
    }
    benchmark::DoNotOptimize(direct.sink);
    times.Report(state, "driver");
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["mesh_calls"] = double(direct.meshCalls) / iterations;
    state.counters["box_tests"] = double(direct.boxTests) / iterations;
    state.counters["driving"] = double(withPath) / iterations;
    state.counters["replica_mismatch"] = double(mismatches);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBots);
}
BENCHMARK(BM_DriverFrameAgainstQueries)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
