// Doors: 64 doors in the middle of their opening updated once (a frame of
// the game: the state thread's waiting stage, the animation, the check of
// the activity), against the same animation updates issued directly
// (AnimatedEntity::UpdateAnimationIfVisible on the same doors). The open
// animation is long enough that no door finishes during the run. Target:
// the update within 1.3x of the direct animation updates
// (BM_DoorUpdateRatio's counter "ratio"; "engine_ns" and "bare_ns" per
// door).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/Timer.h"
#include "creatures/props/SimpleDoor.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/DataDesc.h"

namespace {

using namespace kyv;

constexpr int kDoors = 64;
constexpr float kDoorBenchDt = 0.05f;

// The rig's skeleton with a slow OPEN: the arm swings and the head rises
// over a day, so the doors never finish during the run.
bool MakeDoorBenchModel(ai::animtest::TestAnimatedModel& model) {
    static constexpr float kHeadLow[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float kHeadHigh[3] = {0.0f, 1.5f, 0.0f};
    return model.SetSkeleton(ai::animtest::RigSkeleton()) &&
           model.AddAnimation(
               "door_slow",
               ai::animtest::TestAnimation(86400.0f, {ai::animtest::TurningTrack(2, ai::animtest::kRigArm,
                                                                                 ai::animtest::kAxisY, 0, 90),
                                                      ai::animtest::MovingTrack(4, kHeadLow, kHeadHigh)})) &&
           model.AddSequences("anim door_open door_slow OPEN\nanim door_close door_slow CLOSE\n");
}

class DoorBenchScene {
public:
    DoorBenchScene() {
        bench::StartCreatureBenchWorld(100.0f);
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kDoorBenchDt);
        ok = MakeDoorBenchModel(rig);
        for (int i = 0; i < kDoors && ok; ++i) {
            auto door = std::make_unique<game::SimpleDoor>();
            door->SetRenderModel(&rig.Model());
            door->SetPos(Vec3{float(i % 8) * 3.0f, 0.0f, float(i / 8) * 3.0f});
            door->Open();
            door->Update(); // stage 0: the opening starts
            ok = door->m_state == game::SimpleDoor::kDoorOpening && ok;
            doors.push_back(std::move(door));
        }
    }
    ~DoorBenchScene() {
        doors.clear();
        bench::StopCreatureBenchWorld();
    }
    DoorBenchScene(const DoorBenchScene&) = delete;
    DoorBenchScene& operator=(const DoorBenchScene&) = delete;

    ai::animtest::TestAnimatedModel rig{"door_bench"};
    std::vector<std::unique_ptr<game::SimpleDoor>> doors;
    bool ok = true;
};

double EnginePass(DoorBenchScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& door : scene.doors) door->Update();
    benchmark::DoNotOptimize(scene.doors.back()->m_localTime);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(DoorBenchScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& door : scene.doors) door->UpdateAnimationIfVisible();
    benchmark::DoNotOptimize(scene.doors.back()->m_localTime);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DoorUpdateRatio(benchmark::State& state) {
    DoorBenchScene scene;
    if (!scene.ok) {
        state.SkipWithError("the doors did not start opening");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kDoors), [&] { return EnginePass(scene); }, [&] { return BarePass(scene); });
    for (auto& door : scene.doors) {
        if (door->m_state != game::SimpleDoor::kDoorOpening || door->IsActivityFinished()) {
            state.SkipWithError("a door finished its opening");
            return;
        }
    }
}
BENCHMARK(BM_DoorUpdateRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
