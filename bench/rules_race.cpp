// The race rules' per-frame work with 16 racers on a closed course of 12
// checkpoint gates (Offroad_Race, 3 laps): slots 0..7 players, 8..15 bots,
// each in a vehicle of its own between the gate it passed last and its next
// one, several on the same progress so that the distance decides.
//
// BM_RaceActiveAgainstPlain: GameplayRules_Race::UpdateActive (the Active
// state's update: the bots' checks, the places, the lap leaders and lap
// timers) against a plain loop making the same measurements and comparisons
// (each racer's squared distance to its next gate, then for each racer the
// racers ahead by progress, then by that distance).
// BM_RacePlacesAgainstSort: GameplayRules_Race::UpdatePlaces against
// measuring the same keys (progress, then distance to the next gate) and a
// std::sort of the racers by them.
// The plain sides hold the vehicles and gates as resolved pointers (the rules
// look them up by id every frame) and take the gate count at run time, as
// the rules do. Both sides write the places into the player slots; before
// timing they must give the same places.
// Targets: each "ratio" (median of 5 repetitions, --benchmark_repetitions=5)
// within 1.5x.
//
// The set-up is that of the race rules' tests: the class registry with the
// container, the entity and the game classes, the checkpoint classes, the
// script server, a game logic, the rules as the current rules, and gates
// and vehicles spawned from hand-made definitions (vehicles without a model
// or a body: the rules read only their transforms and flags). It is made
// for each run, not timed, and taken down after it, so that the program's
// benchmarks run in any order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "BenchStats.h"
#include "RulesBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_Race.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kGates = 12;
constexpr float kCourseRadius = 400.0f;
constexpr int32_t kFramesPerPass = 256;
constexpr float kFrameDelta = 1.0f / 60.0f;

// Gate i of the course, on a circle around the origin.
Vec3 GatePosition(int32_t i) {
    const float angle = 6.2831853f * float(i) / float(kGates);
    return Vec3{kCourseRadius * std::cos(angle), 0.0f, kCourseRadius * std::sin(angle)};
}

struct RaceScene;
bool BuildRace(RaceScene& s);

// The race of one benchmark run, made when it starts and taken down when it
// ends.
struct RaceScene {
    RaceScene() { ready = BuildRace(*this); }
    ~RaceScene() { rulesbench::TakeDownWorld(); }
    RaceScene(const RaceScene&) = delete;
    RaceScene& operator=(const RaceScene&) = delete;

    GameLogic logic;
    std::unique_ptr<EntityDef> truckDef;
    std::unique_ptr<EntityDef> gateDef;
    GameplayRules_Race* rules = nullptr;
    // The plain side's view: each racer's vehicle and the gates in order.
    BaseEntity* vehicles[kRacerCount] = {};
    BaseEntity* gates[kGates] = {};
    bool ready = false;
};

using rulesbench::MakeDef;
using rulesbench::Place;

bool BuildRace(RaceScene& s) {
    EntityContainer* container = rulesbench::StartWorld([] { return InstallCheckpointClasses(); });
    if (container == nullptr) return false;
    SetGameLogic(&s.logic);
    s.truckDef = MakeDef("truck", Vehicle::s_classInfo);
    s.gateDef = MakeDef("gate", CheckpointGate::ClassRecord());
    auto rules = std::make_unique<GameplayRules_Race>();
    s.rules = rules.get();
    SetCurrentRules(std::move(rules));
    GetGameTimer().SetGameTime(100.0f);

    GameplayRules_Race& race = *s.rules;
    race.m_gameplayType = kGameplayOffroadRace;
    race.m_lapCount = 3;
    race.m_closedCheckpoint = true;
    for (int32_t i = 0; i < kGates; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Checkpoint%02d", i);
        BaseEntity* gate = Place(*container, *s.gateDef, name, GatePosition(i));
        if (gate == nullptr) return false;
        race.m_checkpoints[i] = gate->m_id.value;
        s.gates[i] = gate;
    }
    race.m_checkpointCount = kGates;

    for (int32_t r = 0; r < kRacerCount; ++r) {
        auto* truck = KyvCast<Vehicle>(Place(*container, *s.truckDef, nullptr, GatePosition(kGates - 1)));
        if (truck == nullptr) return false;
        s.logic.GetPlayers().GetSlot(r).m_entity = truck->m_id;
        if (!s.logic.GetPlayers().SetPlayerSlot(r, "racer", false)) return false;
        s.vehicles[r] = truck;
    }
    race.OnStart();
    if (!race.EnterState(kRulesStateActive)) return false;
    race.m_stateThread.Update();
    if (!race.IsActiveState()) return false;

    // Spread the field: racer r has passed 1 + (r * 5) % 7 gates (so pairs
    // share a progress) and stands part of the way to its next gate.
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const int32_t progress = 1 + (r * 5) % 7;
        race.m_progress[r] = progress;
        const Vec3 from = GatePosition(progress - 1);
        const Vec3 to = GatePosition(progress % kGates);
        const float t = 0.1f + 0.05f * float(r);
        s.vehicles[r]->SetTransform(Matrix4::FromTranslation(from + (to - from) * t));
    }
    return s.logic.GetPlayers().GetSlot(8).m_bot && !s.logic.GetPlayers().GetSlot(7).m_bot;
}

void NextFrame() {
    GetGameTimer().SetDelta(kFrameDelta);
    GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kFrameDelta);
}

// Each racer's squared distance to its next gate (across the wrap).
void PlainMeasure(const RaceScene& s, float (&distanceSq)[kRacerCount]) {
    const Scene& scene = GetScene();
    // The gate count is the level's, known only at run time.
    const int32_t gates = s.rules->m_checkpointCount;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        BaseEntity* gate = s.gates[s.rules->m_progress[r] % gates];
        distanceSq[r] =
            scene.WrapDelta(s.vehicles[r]->GetWorldPosition(), gate->GetWorldPosition()).LengthSquared();
    }
}

// The plain frame: measure, then count the racers ahead of each.
void PlainFrame(RaceScene& s) {
    float distanceSq[kRacerCount];
    PlainMeasure(s, distanceSq);
    const int32_t* progress = s.rules->m_progress;
    PlayerSlots& players = s.logic.GetPlayers();
    for (int32_t a = 0; a < kRacerCount; ++a) {
        int32_t place = 1;
        for (int32_t b = 0; b < kRacerCount; ++b)
            if (b != a &&
                (progress[b] > progress[a] || (progress[b] == progress[a] && distanceSq[b] < distanceSq[a])))
                ++place;
        players.GetSlot(a).m_place = place;
    }
}

// The sorted places: measure, sort by progress then distance, number.
void SortPlaces(RaceScene& s) {
    float distanceSq[kRacerCount];
    PlainMeasure(s, distanceSq);
    const int32_t* progress = s.rules->m_progress;
    int32_t order[kRacerCount];
    for (int32_t r = 0; r < kRacerCount; ++r) order[r] = r;
    std::sort(order, order + kRacerCount, [&](int32_t a, int32_t b) {
        if (progress[a] != progress[b]) return progress[a] > progress[b];
        return distanceSq[a] < distanceSq[b];
    });
    PlayerSlots& players = s.logic.GetPlayers();
    for (int32_t i = 0; i < kRacerCount; ++i) players.GetSlot(order[i]).m_place = i + 1;
}

// Runs one side and answers the places it left.
template <typename Side> void PlacesAfter(RaceScene& s, Side side, int32_t (&places)[kRacerCount]) {
    for (int32_t r = 0; r < kRacerCount; ++r) s.logic.GetPlayers().GetSlot(r).m_place = 0;
    side();
    for (int32_t r = 0; r < kRacerCount; ++r) places[r] = s.logic.GetPlayers().GetSlot(r).m_place;
}

// Both sides leave the same places, every racer a different one, and the
// race stays in its Active state.
template <typename Engine, typename Plain> bool SameResult(RaceScene& s, Engine engine, Plain plain) {
    int32_t a[kRacerCount], b[kRacerCount];
    PlacesAfter(s, engine, a);
    PlacesAfter(s, plain, b);
    bool seen[kRacerCount + 1] = {};
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (a[r] != b[r] || a[r] < 1 || a[r] > kRacerCount || seen[a[r]]) return false;
        seen[a[r]] = true;
    }
    return s.rules->IsActiveState();
}

template <typename Engine, typename Plain>
void RunPaired(benchmark::State& state, RaceScene& s, Engine engine, Plain plain) {
    if (!s.ready) {
        state.SkipWithError("the race could not be set up");
        return;
    }
    NextFrame();
    if (!SameResult(s, engine, plain)) {
        state.SkipWithError("the race's places differ from the plain ones");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int32_t frame = 0; frame < kFramesPerPass; ++frame) engine();
        const auto b = Clock::now();
        for (int32_t frame = 0; frame < kFramesPerPass; ++frame) plain();
        const auto c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(s.logic.GetPlayers().GetSlot(0).m_place);
    }
    if (!s.rules->IsActiveState()) state.SkipWithError("the race left its Active state");
    times.Report(state, "race");
}

void BM_RaceActiveAgainstPlain(benchmark::State& state) {
    const auto race = std::make_unique<RaceScene>();
    RaceScene& s = *race;
    RunPaired(
        state, s, [&s] { s.rules->UpdateActive(); }, [&s] { PlainFrame(s); });
}
BENCHMARK(BM_RaceActiveAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_RacePlacesAgainstSort(benchmark::State& state) {
    const auto race = std::make_unique<RaceScene>();
    RaceScene& s = *race;
    RunPaired(
        state, s, [&s] { s.rules->UpdatePlaces(); }, [&s] { SortPlaces(s); });
}
BENCHMARK(BM_RacePlacesAgainstSort)->Unit(benchmark::kMicrosecond);

} // namespace
