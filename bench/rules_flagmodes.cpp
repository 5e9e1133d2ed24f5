// The flag modes' per-frame work with 16 racers (slots 0..7 players, 8..15
// bots), each in a vehicle of its own spread over a ring of 300 units.
//
// BM_CaptureFlagAgainstPlain: GameplayRules_CaptureFlag::UpdateFlagMode with
// racer 0 holding a settled flag and three gates (the bots' checks and goals,
// the holding score, the places) against a plain loop doing the same: each
// bot's squared distance to what it chases, the holder's score sum, and the
// racers ahead of each racer by score.
// BM_ReturnFlagAgainstPlain: the same for GameplayRules_ReturnFlag with a bot
// holding the flag on its way to the depot (no holding score, no places).
// BM_ChaseFlagAgainstPlain: GameplayRules_ChaseFlag::UpdateChase with the
// rabbit among the racers (the radius factor of each, the score of those
// inside, the places) against a plain loop of the same distance tests,
// score sums and place counts.
// The bots follow their paths (there is no navigation mesh to plan one; a
// bot without a path would ask for one every frame).
// The plain sides hold the vehicles and the targets as resolved pointers (the
// rules look them up by id every frame). Both sides write the places into
// the player slots; before timing they must give the same places.
// Targets: each "ratio" (median of 5 repetitions, --benchmark_repetitions=5)
// within 1.5x.
//
// The set-up (not timed) is that of the flag modes' tests: the class
// registry with the container, the game, checkpoint and flag classes, the
// script server, a game logic, the rules as the current rules, and entities
// spawned from hand-made definitions (vehicles without a model or a body).
// Each run makes its own and takes it down after it, so that the program's
// benchmarks run in any order.
#include <benchmark/benchmark.h>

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
#include "rules/GameFlag.h"
#include "rules/GameplayRules_CaptureFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/entity/RulesStatus.h"
#include "world/entity/TagPoint.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int32_t kFlagBenchGates = 3;
constexpr float kFlagBenchRing = 300.0f;
constexpr int32_t kFramesPerPass = 256;
constexpr float kFrameDelta = 1.0f / 60.0f;
// High enough that no pass ends a game.
constexpr float kFlagBenchLimit = 1.0e9f;

Vec3 RingPosition(int32_t i, int32_t count, float radius) {
    const float angle = 6.2831853f * float(i) / float(count);
    return Vec3{radius * std::cos(angle), 0.0f, radius * std::sin(angle)};
}

using rulesbench::MakeDef;
using rulesbench::Place;

using rulesbench::TakeDownWorld;

struct FlagScene;
bool BuildWorld(FlagScene& s);

// The world of one benchmark run: the racers, three gates, the depot, the
// flag and the rabbit; each benchmark installs its own rules. Made when the
// run starts and taken down when it ends.
struct FlagScene {
    FlagScene() { ready = BuildWorld(*this); }
    ~FlagScene() { TakeDownWorld(); }
    FlagScene(const FlagScene&) = delete;
    FlagScene& operator=(const FlagScene&) = delete;

    GameLogic logic;
    std::unique_ptr<EntityDef> truckDef, gateDef, depotDef, flagDef, rabbitDef, pathDef, pointDef;
    Vehicle* vehicles[kRacerCount] = {};
    BaseEntity* gates[kFlagBenchGates] = {};
    BaseEntity* depot = nullptr;
    GameFlag* flag = nullptr;
    WhiteRabbit* rabbit = nullptr;
    bool ready = false;
};

bool BuildWorld(FlagScene& s) {
    EntityContainer* container =
        rulesbench::StartWorld([] { return InstallCheckpointClasses() && InstallFlagClasses(); });
    if (container == nullptr) return false;
    SetGameLogic(&s.logic);
    GetGameTimer().SetGameTime(100.0f);
    s.truckDef = MakeDef("truck", Vehicle::s_classInfo);
    s.gateDef = MakeDef("gate", CheckpointGate::ClassRecord());
    s.depotDef = MakeDef("depot", CheckPoint::ClassRecord());
    s.flagDef = MakeDef("flag", GameFlag::ClassRecord());
    s.rabbitDef = MakeDef("rabbit", WhiteRabbit::ClassRecord());
    s.pathDef = MakeDef("path", PathObject::s_classInfo);
    s.pointDef = MakeDef("point", TagPoint::s_classInfo);
    auto* path = KyvCast<PathObject>(Place(*container, *s.pathDef, "ChaseFlagPath", Vec3{}));
    if (path == nullptr ||
        Place(*container, *s.pointDef, "BonusSpawnPoint1", Vec3{5.0f, 0.0f, 5.0f}) == nullptr)
        return false;
    path->ClearPoints();
    for (int32_t i = 0; i < 4; ++i)
        if (!path->AddPoint(RingPosition(i, 4, 100.0f))) return false;
    for (int32_t i = 0; i < kFlagBenchGates; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Checkpoint%02d", i);
        s.gates[i] = Place(*container, *s.gateDef, name, RingPosition(i, kFlagBenchGates, 200.0f));
        if (s.gates[i] == nullptr) return false;
    }
    s.depot = Place(*container, *s.depotDef, "Depot1", Vec3{0.0f, 0.0f, 0.0f});
    s.flag = GameFlag::Cast(Place(*container, *s.flagDef, "GameFlag1", Vec3{10.0f, 0.0f, 10.0f}));
    s.rabbit = WhiteRabbit::Cast(Place(*container, *s.rabbitDef, "WhiteRabbit1", Vec3{}));
    if (s.depot == nullptr || s.flag == nullptr || s.rabbit == nullptr) return false;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        auto* truck = KyvCast<Vehicle>(
            Place(*container, *s.truckDef, nullptr, RingPosition(r, kRacerCount, kFlagBenchRing)));
        if (truck == nullptr) return false;
        s.logic.GetPlayers().GetSlot(r).m_entity = truck->m_id;
        if (!s.logic.GetPlayers().SetPlayerSlot(r, "racer", false)) return false;
        s.vehicles[r] = truck;
    }
    return s.logic.GetPlayers().GetSlot(8).m_bot && !s.logic.GetPlayers().GetSlot(7).m_bot;
}

void NextFrame() {
    GetGameTimer().SetDelta(kFrameDelta);
    GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kFrameDelta);
}

// Distinct scores so that no two racers share a place.
void SpreadScores(FlagScene& s) {
    for (int32_t r = 0; r < kRacerCount; ++r) {
        PlayerSlot& slot = s.logic.GetPlayers().GetSlot(r);
        slot.m_score = 10.0f + 1.37f * float((r * 7) % kRacerCount);
        slot.m_scoreTime = 100.0f;
    }
}

// The places as the rules count them: a higher score ahead; on equal scores
// a player before a bot, then the earlier time.
void PlainPlaces(FlagScene& s) {
    PlayerSlots& players = s.logic.GetPlayers();
    for (int32_t i = 0; i < kRacerCount; ++i) {
        PlayerSlot& a = players.GetSlot(i);
        int32_t place = 1;
        for (int32_t j = 0; j < kRacerCount; ++j) {
            if (j == i) continue;
            const PlayerSlot& b = players.GetSlot(j);
            if (b.m_score > a.m_score ||
                (b.m_score == a.m_score &&
                 ((j < kHumanRacerCount) != (i < kHumanRacerCount) ? j < kHumanRacerCount
                                                                   : a.m_scoreTime > b.m_scoreTime)))
                ++place;
        }
        a.m_place = place;
    }
}

// The bots' checks (overturned, a wheel off too long, not moving) and
// their distances to their targets, summed so that they are used.
float PlainBotDistances(FlagScene& s, BaseEntity* const (&targets)[kRacerCount]) {
    const Scene& scene = GetScene();
    float sum = 0.0f;
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        Vehicle* vehicle = s.vehicles[r];
        if (vehicle->m_airTime > 5.0f || vehicle->CheckWheelFlagTimeout() || vehicle->m_ai.stuckTime > 10.0f)
            continue;
        sum += scene.WrapDelta(targets[r]->GetWorldPosition(), vehicle->GetWorldPosition()).LengthSquared();
    }
    return sum;
}

template <typename Side> void PlacesAfter(FlagScene& s, Side side, int32_t (&places)[kRacerCount]) {
    for (int32_t r = 0; r < kRacerCount; ++r) s.logic.GetPlayers().GetSlot(r).m_place = 0;
    side();
    for (int32_t r = 0; r < kRacerCount; ++r) places[r] = s.logic.GetPlayers().GetSlot(r).m_place;
}

// Both sides leave the same places, every racer a different one (a mode
// whose frame ranks nobody: both leave them untouched).
template <typename Engine, typename Plain>
bool SamePlaces(FlagScene& s, Engine engine, Plain plain, bool ranked) {
    int32_t a[kRacerCount], b[kRacerCount];
    PlacesAfter(s, engine, a);
    PlacesAfter(s, plain, b);
    bool seen[kRacerCount + 1] = {};
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (a[r] != b[r]) return false;
        if (!ranked) {
            if (a[r] != 0) return false;
            continue;
        }
        if (a[r] < 1 || a[r] > kRacerCount || seen[a[r]]) return false;
        seen[a[r]] = true;
    }
    return true;
}

// Every bot pursues the target the plain side measures against.
bool SameTargets(FlagScene& s, BaseEntity* const (&targets)[kRacerCount]) {
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r)
        if (s.vehicles[r]->GetPursuitTarget() != targets[r]) return false;
    return true;
}

// The bots follow a path to their goal, as in a level with a navigation
// mesh (here there is none, and a bot without a path asks for one again).
void BotsOnTheirWay(FlagScene& s) {
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) s.vehicles[r]->m_ai.hasPath = true;
}

template <typename Engine, typename Plain>
void RunPaired(benchmark::State& state, FlagScene& s, GameplayRules& rules, Engine engine, Plain plain,
               bool ranked) {
    NextFrame();
    if (!SamePlaces(s, engine, plain, ranked)) {
        state.SkipWithError("the rules' places differ from the plain ones");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t frame = 0; frame < kFramesPerPass; ++frame) engine();
        const auto t1 = Clock::now();
        for (int32_t frame = 0; frame < kFramesPerPass; ++frame) plain();
        const auto t2 = Clock::now();
        times.Add(t0, t1, t2);
        benchmark::DoNotOptimize(s.logic.GetPlayers().GetSlot(0).m_place);
    }
    if (!rules.IsActiveState()) state.SkipWithError("the rules left their Active state");
    times.Report(state, "rules");
}

// Installs the rules, runs them into their Active state; null on failure.
template <class Rules> Rules* StartRules(FlagScene& s, int32_t mode) {
    if (!s.ready) return nullptr;
    auto made = std::make_unique<Rules>();
    Rules* rules = made.get();
    rules->m_gameplayType = mode;
    SetCurrentRules(std::move(made));
    if (!rules->Postload()) return nullptr;
    for (int32_t r = 0; r < kRacerCount; ++r)
        s.vehicles[r]->SetTransform(Matrix4::FromTranslation(RingPosition(r, kRacerCount, kFlagBenchRing)));
    rules->OnStart();
    if (!rules->EnterState(kRulesStateActive)) return nullptr;
    rules->m_stateThread.Update();
    if (!rules->IsActiveState()) return nullptr;
    SpreadScores(s);
    return rules;
}

void BM_CaptureFlagAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<FlagScene>();
    FlagScene& s = *world;
    auto* rules = StartRules<GameplayRules_CaptureFlag>(s, kGameplayCaptureFlag);
    if (rules == nullptr || s.flag->GetParent() != nullptr) {
        state.SkipWithError("the capture rules could not be set up");
        return;
    }
    rules->m_scoreLimit = kFlagBenchLimit;
    if (!rules->OnTouchBonus(s.vehicles[0], s.flag)) {
        state.SkipWithError("the holder could not take the flag");
        return;
    }
    s.flag->m_blinkTimeLeft = 0.0f;
    SpreadScores(s);
    BaseEntity* targets[kRacerCount] = {};
    for (int32_t r = 0; r < kRacerCount; ++r) targets[r] = s.vehicles[0];
    const float keep = rules->m_keepScore;
    BotsOnTheirWay(s);
    NextFrame();
    rules->UpdateFlagMode();
    if (!SameTargets(s, targets)) {
        state.SkipWithError("the bots chase something else than the holder");
        return;
    }
    RunPaired(
        state, s, *rules, [rules] { rules->UpdateFlagMode(); },
        [&s, &targets, keep] {
            benchmark::DoNotOptimize(PlainBotDistances(s, targets));
            PlayerSlot& holder = s.logic.GetPlayers().GetSlot(0);
            holder.m_score += keep * GetGameTimer().GetDelta();
            holder.m_scoreTime = GetGameTimer().GetGameTime();
            PlainPlaces(s);
        },
        true);
}
BENCHMARK(BM_CaptureFlagAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_ReturnFlagAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<FlagScene>();
    FlagScene& s = *world;
    auto* rules = StartRules<GameplayRules_ReturnFlag>(s, kGameplayReturnFlag);
    if (rules == nullptr || s.flag->GetParent() != nullptr) {
        state.SkipWithError("the return rules could not be set up");
        return;
    }
    rules->m_scoreLimit = kFlagBenchLimit;
    s.flag->m_blinkTimeLeft = 0.0f;
    if (!rules->OnTouchBonus(s.vehicles[8], s.flag)) {
        state.SkipWithError("the holder could not take the flag");
        return;
    }
    s.flag->m_blinkTimeLeft = 0.0f;
    SpreadScores(s);
    BaseEntity* targets[kRacerCount] = {};
    for (int32_t r = 0; r < kRacerCount; ++r) targets[r] = r == 8 ? s.depot : s.vehicles[8];
    BotsOnTheirWay(s);
    NextFrame();
    rules->UpdateFlagMode();
    if (!SameTargets(s, targets)) {
        state.SkipWithError("the bots chase something else than the holder and the depot");
        return;
    }
    // No holding score here: the frame ranks nobody.
    RunPaired(
        state, s, *rules, [rules] { rules->UpdateFlagMode(); },
        [&s, &targets] { benchmark::DoNotOptimize(PlainBotDistances(s, targets)); }, false);
}
BENCHMARK(BM_ReturnFlagAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_ChaseFlagAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<FlagScene>();
    FlagScene& s = *world;
    auto* rules = StartRules<GameplayRules_ChaseFlag>(s, kGameplayChaseFlag);
    if (rules == nullptr) {
        state.SkipWithError("the chase rules could not be set up (no ChaseFlagPath)");
        return;
    }
    rules->m_scoreLimit = kFlagBenchLimit;
    WhiteRabbit* rabbit = s.rabbit;
    // The rabbit over racer 0; the racers within 330 units inside.
    rabbit->m_groundPoint = s.vehicles[0]->GetWorldPosition();
    rabbit->m_radius = 330.0f;
    const float rate = rules->m_scorePerSecond;
    BotsOnTheirWay(s);
    RunPaired(
        state, s, *rules, [rules] { rules->UpdateChase(); },
        [&s, rabbit, rate] {
            const Scene& scene = GetScene();
            const Vec3 ground = rabbit->m_groundPoint + Vec3{0.0f, 1.0f, 0.0f};
            const float delta = GetGameTimer().GetDelta();
            const float now = GetGameTimer().GetGameTime();
            // The bots' checks: overturned, a wheel off too long, not
            // moving, without a path.
            int32_t toPursue = 0;
            for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
                Vehicle* vehicle = s.vehicles[r];
                if (vehicle->m_airTime > 5.0f || vehicle->CheckWheelFlagTimeout() || vehicle->m_ai.stuckTime > 10.0f)
                    continue;
                toPursue += vehicle->m_ai.hasPath ? 0 : 1;
            }
            benchmark::DoNotOptimize(toPursue);
            for (int32_t r = 0; r < kRacerCount; ++r) {
                Vehicle* vehicle = s.vehicles[r];
                const float bound = (vehicle->m_localBoundsMax - vehicle->m_localBoundsMin).Length() * 0.5f;
                const float distance =
                    scene.WrapDelta(vehicle->GetCenterPos(), ground).Length() - 0.707f * bound;
                if (distance > rabbit->m_radius) continue;
                PlayerSlot& slot = s.logic.GetPlayers().GetSlot(r);
                slot.m_score += rate * delta;
                slot.m_scoreTime = now;
            }
            PlainPlaces(s);
        },
        true);
}
BENCHMARK(BM_ChaseFlagAgainstPlain)->Unit(benchmark::kMicrosecond);

} // namespace
