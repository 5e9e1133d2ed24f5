// BaseCharacter::MoveStep of 64 walking characters on the demo ground
// against the same capsule sweeps issued directly.
//
// The ground is the demo level's landscape (the level generator's heights,
// 128 x 128 cells of 2 units) in terrain sectors of 32 x 32 cells, as the
// scene's physics entity builds them. 64 characters of the human hull stand
// on it in an 8 x 8 grid, 6 units apart, and walk at 1.5 units a second,
// each along its own heading, turning 20 degrees a second. Timed: 64 frames
// of 1/30 s of MoveStep for every character (the step's gravity and slope
// pull, the body's collide-and-slide and ground probe, the pushes, the
// touches and the placing of the entity). Against them: the same characters'
// capsules swept directly with PhysicsCharacter::SweepCapsule in a plain
// loop that mirrors the body's move (each slide's sweep and the ground probe
// from where the last one stopped), with the steps the characters take. Both
// passes start every character from the same place. Counters: ratio (engine
// over bare; target 1.4 or less), engine_ns and bare_ns per character and
// frame, sweeps (the bare loop's sweeps per character and frame).
//
// Run: ./kyv_creatures_bench --benchmark_filter=MoveStep
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/creatures/BaseCharacter.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

constexpr int kMoveCharacters = 64;
constexpr int kMoveFrames = 64;
constexpr float kMoveDt = 1.0f / 30.0f;
constexpr float kMoveSpeed = 1.5f;
constexpr float kMoveTurnRate = 20.0f * 0.017453292f; // radians a second
constexpr int kMoveMaxSlides = 4;

// A walking character of the human hull.
class BenchWalker : public game::BaseCharacter {
public:
    static ClassInfo s_info;
    BenchWalker() {
        SetClass(&s_info);
        m_hullType = 0;
    }
};
kyvUnk* CreateBenchWalker() {
    return new BenchWalker();
}
ClassInfo BenchWalker::s_info = {"BenchWalker",
                                 uint32_t(sizeof(BenchWalker)),
                                 &CreateBenchWalker,
                                 &kyvUnk::Destroy,
                                 nullptr,
                                 -1,
                                 -1,
                                 -1,
                                 kNoScriptExports,
                                 0,
                                 0};

Vec3 MoveStart(int i) {
    return Vec3{(float(i % 8) - 3.5f) * 6.0f, 0.0f, (float(i / 8) - 3.5f) * 6.0f};
}

// The walk of character i in frame f (world units for the frame).
Vec3 MoveWalk(int i, int frame) {
    const float heading = float(i) * 0.7f + float(frame) * kMoveDt * kMoveTurnRate;
    return Vec3{std::sin(heading), 0.0f, -std::cos(heading)} * (kMoveSpeed * kMoveDt);
}

class MoveScene {
public:
    MoveScene() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        BenchWalker::s_info.m_base = ai::FindGameClass("BaseCharacter");
        ClassInfo::Register(BenchWalker::s_info);
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-200, -200, -200}, Vec3{200, 200, 200}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        AddDemoGround();
        container = ai::CreateEntityContainer();
        def.m_name = "bench_walker";
        def.m_class = &BenchWalker::s_info;
        for (int i = 0; i < kMoveCharacters; ++i) {
            auto* walker = static_cast<game::BaseCharacter*>(container->GetEntity(
                container->SpawnEntity(def.GetName(), &def, nullptr, ai::kNoEntity, true)));
            if (walker == nullptr || walker->GetCharacterBody() == nullptr) continue;
            walkers.push_back(walker);
        }
        skin = CvarFloatOr("char_skinWidth", 0.15f);
        gravityMul = CvarFloatOr("char_gravityMul", 1.5f);
    }
    ~MoveScene() {
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    MoveScene(const MoveScene&) = delete;
    MoveScene& operator=(const MoveScene&) = delete;

    // The demo landscape's sectors as terrain bodies.
    void AddDemoGround() { bench::AddDemoGroundTerrain(terrainHeights); }

    // Every character back at its start, standing.
    void Reset() {
        for (size_t i = 0; i < walkers.size(); ++i) {
            game::BaseCharacter* walker = walkers[i];
            walker->SetPos(MoveStart(int(i)) + Vec3{0.0f, 40.0f, 0.0f});
            walker->m_verticalSpeed = 0.0f;
            walker->m_standingOnCollision = false;
            // Dropped onto the ground: the passes start from where it stands.
            for (int k = 0; k < 60 && !walker->m_standingOnCollision; ++k) walker->MoveStep(Vec3{}, 0.1f);
            walker->m_verticalSpeed = 0.0f;
        }
        if (starts.empty())
            for (game::BaseCharacter* walker : walkers)
                starts.push_back(walker->GetCharacterBody()->GetFeetPosition());
    }

    ai::EntityContainer* container = nullptr;
    ai::EntityDef def;
    std::vector<game::BaseCharacter*> walkers;
    std::vector<std::unique_ptr<float[]>> terrainHeights;
    std::vector<Vec3> starts; // the feet where the passes start
    float skin = 0.15f;
    float gravityMul = 1.5f;
    int64_t bareSweeps = 0;
};

double EnginePass(MoveScene& scene) {
    scene.Reset();
    GetGameTimer().SetDelta(kMoveDt);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kMoveFrames; ++frame)
        for (size_t i = 0; i < scene.walkers.size(); ++i)
            scene.walkers[i]->MoveStep(MoveWalk(int(i), frame), kMoveDt);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The body's move over the same sweeps: slides of the remaining motion
// (a floor takes the downward part away, the part into the face goes), then
// the ground probe from the step height up to twice the skin below the
// feet; the step as MoveStep builds it for a standing character.
double BarePass(MoveScene& scene) {
    scene.Reset();
    std::vector<Vec3> feet = scene.starts;
    const float g = PhysicsWorld::m_gravity.y;
    int64_t sweeps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kMoveFrames; ++frame) {
        for (size_t i = 0; i < scene.walkers.size(); ++i) {
            const PhysicsCharacter* body = scene.walkers[i]->GetCharacterBody();
            const float lift = body->GetShape().stepHeight;
            Vec3 step = MoveWalk(int(i), frame);
            step.y += g * kMoveDt * 0.5f * kMoveDt;
            step.y -= scene.gravityMul * std::sqrt(step.x * step.x + step.z * step.z) + 0.01f;
            Vec3 at = feet[i];
            Vec3 remaining = step;
            for (int slide = 0; slide < kMoveMaxSlides && remaining.LengthSquared() > 1e-8f; ++slide) {
                CharacterContact hit;
                float fraction = 1.0f;
                ++sweeps;
                if (!body->SweepCapsule(at, remaining, hit, fraction)) {
                    at += remaining;
                    break;
                }
                at += remaining * fraction;
                Vec3 left = remaining * (1.0f - fraction);
                if (hit.normal.y > PhysicsCharacter::kWalkableNormalUp && left.y < 0.0f) left.y = 0.0f;
                const float into = Dot(left, hit.normal);
                remaining = into < 0.0f ? left - hit.normal * into : left;
            }
            CharacterContact ground;
            float fraction = 1.0f;
            ++sweeps;
            if (body->SweepCapsule(at + Vec3{0.0f, lift, 0.0f}, Vec3{0.0f, -(lift + 2.0f * scene.skin), 0.0f},
                                   ground, fraction))
                at.y = std::max(at.y, at.y + lift - (lift + 2.0f * scene.skin) * fraction);
            feet[i] = at;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.bareSweeps = sweeps;
    return seconds;
}

void BM_MoveStepAgainstItsSweeps(benchmark::State& state) {
    MoveScene scene;
    if (int(scene.walkers.size()) != kMoveCharacters) {
        state.SkipWithError("the characters or their bodies were not made");
        return;
    }
    const double calls = double(kMoveCharacters) * kMoveFrames;
    bench::RunAlternatingPasses(
        state, calls, [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
    state.counters["sweeps"] = double(scene.bareSweeps) / calls;
}
BENCHMARK(BM_MoveStepAgainstItsSweeps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
