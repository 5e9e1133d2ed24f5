// Elevators: 64 moving elevators with kinematic box bodies updated once (a
// frame of the game), against the same moves issued directly: for each, the
// step along its axis clamped to its ends and the body handed its next
// place (PhysicsObject::MoveKinematic), with the frame's displacement and
// velocity kept. The travels are long enough that no elevator reaches its
// end during the run, and the physics world is not stepped, so every pass
// does the same work. Target: the update within 1.3x of the direct moves
// (BM_ElevatorUpdateRatio's counter "ratio"; "engine_ns" and "bare_ns" per
// elevator).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/Timer.h"
#include "creatures/props/Elevator.h"
#include "physics/PhysicsObject.h"
#include "world/entity/DataDesc.h"

namespace {

using namespace kyv;

constexpr int kElevators = 64;
constexpr float kElevatorBenchDt = 0.05f;
constexpr int32_t kElevatorBenchBox = 2; // the box solid type

// What the direct moves keep for one elevator.
struct BareElevator {
    PhysicsObject* body = nullptr;
    Matrix4 world;
    float current = 0.0f;
    float dist = 0.0f;
    int32_t axis = 1;
    Vec3 velocity;
    Vec3 delta;
    Vec3 frameVelocity;
};

class ElevatorBenchScene {
public:
    ElevatorBenchScene() {
        bench::StartCreatureBenchWorld(400.0f);
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kElevatorBenchDt);
        for (int i = 0; i < kElevators; ++i) {
            auto lift = std::make_unique<game::Elevator>();
            lift->m_physicsKind = kElevatorBenchBox;
            lift->SetLocalBounds(Vec3{-1.0f, -0.1f, -1.0f}, Vec3{1.0f, 0.1f, 1.0f});
            lift->SetPos(Vec3{float(i % 8) * 4.0f - 16.0f, 1.0f, float(i / 8) * 4.0f - 16.0f});
            lift->m_axis = i % 3;
            lift->m_dist = 1e9f;
            lift->m_speed = 1.0f + 0.01f * float(i);
            lift->PostLoad();
            ok = lift->InitPhysics() && ok;
            ai::InputData data;
            lift->ActionToggle(data);

            BareElevator bare;
            bare.body = lift->m_physicsObject;
            bare.world = lift->GetWorldTransform();
            bare.dist = lift->m_dist;
            bare.axis = lift->m_axis;
            bare.velocity = lift->m_velocity;
            bares.push_back(bare);
            lifts.push_back(std::move(lift));
        }
    }
    ~ElevatorBenchScene() {
        lifts.clear();
        bench::StopCreatureBenchWorld();
    }
    ElevatorBenchScene(const ElevatorBenchScene&) = delete;
    ElevatorBenchScene& operator=(const ElevatorBenchScene&) = delete;

    std::vector<std::unique_ptr<game::Elevator>> lifts;
    std::vector<BareElevator> bares;
    bool ok = true;
};

float& BareComponent(Vec3& v, int32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

double EnginePass(ElevatorBenchScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& lift : scene.lifts) lift->Update();
    benchmark::DoNotOptimize(scene.lifts.back()->m_frameVelocity);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(ElevatorBenchScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    const float dt = GetGameTimer().GetDelta();
    for (BareElevator& lift : scene.bares) {
        Vec3 step = lift.velocity * dt;
        float& along = BareComponent(step, lift.axis);
        const float before = lift.current;
        lift.current = std::min(std::max(before + along, 0.0f), lift.dist);
        const float reach = std::fabs(lift.current - before);
        along = std::min(std::max(along, -reach), reach);
        Matrix4 next = lift.world;
        next.SetTranslation(lift.world.GetTranslation() + step);
        lift.body->MoveKinematic(next);
        lift.delta = next.GetTranslation() - lift.world.GetTranslation();
        lift.frameVelocity = lift.delta * (1.0f / dt);
    }
    benchmark::DoNotOptimize(scene.bares.back().frameVelocity);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ElevatorUpdateRatio(benchmark::State& state) {
    ElevatorBenchScene scene;
    if (!scene.ok) {
        state.SkipWithError("an elevator has no body");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kElevators), [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
    for (auto& lift : scene.lifts) {
        if (!lift->IsUpdating() || lift->m_current == lift->m_target) {
            state.SkipWithError("an elevator stopped moving");
            return;
        }
    }
}
BENCHMARK(BM_ElevatorUpdateRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
