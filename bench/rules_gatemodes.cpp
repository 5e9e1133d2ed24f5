// The gate modes' running update with 16 racers (slots 0..7 players, 8..15
// bots) on 12 gates around a circle, every bot without a path so that each
// frame every bot chooses its gate again (the heaviest frame these modes
// have):
//
// BM_GateHuntAgainstPlain, BM_PathfinderAgainstPlain: the Active state's
// update (the bots' checks, then for each bot the near-gate choice over the
// untaken gates and the pursuit) against a plain loop making the same checks,
// squared distances, candidate count, random draw and pursuit call.
// BM_MarkGateAgainstPlain: the same choice (skipping the bot's own gates),
// then the income of every owned gate, the places and the limit test,
// against the plain loop doing the same sums and comparisons.
// BM_JamboreeAgainstPlain: with sv_jamboreeUseNextCheckpoint 1, each bot's
// plan (every racer's horizontal distance to the current and the next gate,
// the counts of rivals clearly closer, the pursuit) against the same plain.
//
// The plain sides hold the vehicles and gates as resolved pointers (the
// rules look them up by id every frame). Both sides clear the bots' path
// mark before each frame, and both leave every bot pursuing a gate of the
// list. Targets: each "ratio" (median of 5 repetitions,
// --benchmark_repetitions=5) within 1.5x.
//
// The set-up is that of the gate modes' tests: the class registry with the
// container, the entity and the game classes, the checkpoint classes, the
// script server, a game logic, and gates and vehicles spawned from
// hand-made definitions. It is made for each run, not timed, and taken down
// after it, so that the program's benchmarks run in any order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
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
#include "core/Rand.h"
#include "core/Timer.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules_GateHunt.h"
#include "rules/GameplayRules_Jamboree.h"
#include "rules/GameplayRules_MarkGate.h"
#include "rules/GameplayRules_Pathfinder.h"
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
constexpr float kCircleRadius = 400.0f;
constexpr int32_t kFramesPerPass = 64;
constexpr float kFrameDelta = 1.0f / 60.0f;
constexpr float kChoiceFactor = 1.3f;
constexpr float kMarkChoiceFactor = 1.5f;

Vec3 GatePosition(int32_t i) {
    const float angle = 6.2831853f * float(i) / float(kGates);
    return Vec3{kCircleRadius * std::cos(angle), 0.0f, kCircleRadius * std::sin(angle)};
}

struct GateScene;
bool BuildWorld(GateScene& s);

// The world of one benchmark run, made when it starts and taken down when
// it ends; each mode's rules replace the current ones.
struct GateScene {
    GateScene() { ready = BuildWorld(*this); }
    ~GateScene() { rulesbench::TakeDownWorld(); }
    GateScene(const GateScene&) = delete;
    GateScene& operator=(const GateScene&) = delete;

    GameLogic logic;
    std::unique_ptr<EntityDef> truckDef;
    std::unique_ptr<EntityDef> gateDef;
    GameplayRules* rules = nullptr;
    Vehicle* vehicles[kRacerCount] = {};
    BaseEntity* gates[kGates] = {};
    bool ready = false;
};

using rulesbench::MakeDef;
using rulesbench::Place;

bool BuildWorld(GateScene& s) {
    EntityContainer* container = rulesbench::StartWorld([] { return InstallCheckpointClasses(); });
    if (container == nullptr) return false;
    SetGameLogic(&s.logic);
    s.truckDef = MakeDef("truck", Vehicle::s_classInfo);
    s.gateDef = MakeDef("gate", CheckpointGate::ClassRecord());
    GetGameTimer().SetGameTime(100.0f);
    for (int32_t i = 0; i < kGates; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Checkpoint%02d", i);
        s.gates[i] = Place(*container, *s.gateDef, name, GatePosition(i));
        if (s.gates[i] == nullptr) return false;
    }
    // Racers spread inside the circle, some near a gate, some between.
    for (int32_t r = 0; r < kRacerCount; ++r) {
        const float angle = 0.7f * float(r);
        const float radius = 150.0f + 15.0f * float(r);
        auto* truck = KyvCast<Vehicle>(Place(*container, *s.truckDef, nullptr,
                                             Vec3{radius * std::cos(angle), 0.0f, radius * std::sin(angle)}));
        if (truck == nullptr) return false;
        s.vehicles[r] = truck;
        s.logic.GetPlayers().GetSlot(r).m_entity = truck->m_id;
    }
    return true;
}

// Makes the mode's rules current over the scene's gates and racers, started
// and in their running update.
template <typename Rules> Rules* StartMode(GateScene& s, int32_t mode) {
    auto made = std::make_unique<Rules>();
    Rules* rules = made.get();
    rules->m_gameplayType = mode;
    for (int32_t i = 0; i < kGates; ++i) rules->m_checkpoints[i] = s.gates[i]->m_id.value;
    rules->m_checkpointCount = kGates;
    SetCurrentRules(std::move(made));
    s.rules = rules;
    for (int32_t r = 0; r < kRacerCount; ++r) {
        s.logic.GetPlayers().GetSlot(r).m_kind = kSlotEmpty;
        if (!s.logic.GetPlayers().SetPlayerSlot(r, "racer", false)) return nullptr;
    }
    rules->OnStart();
    if (!rules->EnterState(kRulesStateActive)) return nullptr;
    rules->m_stateThread.Update();
    return rules->IsActiveState() ? rules : nullptr;
}

void NextFrame(GateScene& s) {
    GetGameTimer().SetDelta(kFrameDelta);
    GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kFrameDelta);
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) s.vehicles[r]->m_ai.hasPath = false;
}

// The checks the bots' upkeep makes; true when the bot is to choose a goal.
bool PlainBotToPlan(GateScene& s, int32_t r, bool needBotMark) {
    const PlayerSlot& slot = s.logic.GetPlayers().GetSlot(r);
    if (slot.m_kind != kSlotRacing || (needBotMark && !slot.m_bot) || s.rules->m_respawnDelay[r] > 0.0f)
        return false;
    Vehicle& vehicle = *s.vehicles[r];
    if (vehicle.m_airTime > 5.0f || vehicle.CheckWheelFlagTimeout() || vehicle.m_ai.stuckTime > 10.0f)
        return false;
    return !vehicle.m_ai.hasPath;
}

// The near-gate choice with resolved pointers.
int32_t PlainChoose(Vehicle& vehicle, BaseEntity* const* gates, const uint8_t* skip, float factor) {
    const Scene& scene = GetScene();
    const Vec3 at = scene.WrapPosition(vehicle.GetWorldPosition());
    float distanceSq[kGates];
    float nearest = FLT_MAX;
    for (int32_t i = 0; i < kGates; ++i) {
        distanceSq[i] = FLT_MAX;
        if (skip[i] != 0) continue;
        const Vec3 d = scene.WrapNear(gates[i]->GetWorldPosition(), at) - at;
        distanceSq[i] = d.x * d.x + d.y * d.y + d.z * d.z;
        nearest = std::min(nearest, distanceSq[i]);
    }
    if (nearest == FLT_MAX) return 0;
    int32_t candidates[kGates];
    int32_t count = 0;
    for (int32_t i = 0; i < kGates; ++i)
        if (distanceSq[i] <= factor * factor * nearest) candidates[count++] = i;
    return candidates[Rand() % count];
}

void PlainChoiceFrame(GateScene& s, const uint8_t (*skip)[kGates], float factor) {
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r)
        if (PlainBotToPlan(s, r, true))
            s.vehicles[r]->PursuitEntity(s.gates[PlainChoose(*s.vehicles[r], s.gates, skip[r], factor)]);
}

// b is ahead of a: a higher score; on equal scores a player before a bot,
// then the earlier score time.
bool PlainAhead(const PlayerSlot& sb, int32_t b, const PlayerSlot& sa, int32_t a) {
    if (sb.m_score != sa.m_score) return sb.m_score > sa.m_score;
    const bool bPlayer = b < kHumanRacerCount;
    if (bPlayer != (a < kHumanRacerCount)) return bPlayer;
    return sa.m_scoreTime > sb.m_scoreTime;
}

// Every bot ends up pursuing a gate of the list.
bool BotsAimAtGates(const GateScene& s) {
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r)
        if (s.rules->CheckpointIndex(s.vehicles[r]->m_ai.pursued.value) < 0) return false;
    return s.rules->IsActiveState();
}

template <typename Engine, typename Plain>
void RunPaired(benchmark::State& state, GateScene& s, const char* name, Engine engine, Plain plain) {
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) s.vehicles[r]->m_ai.pursued = kNoEntity;
    NextFrame(s);
    engine();
    const bool engineAims = BotsAimAtGates(s);
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) s.vehicles[r]->m_ai.pursued = kNoEntity;
    NextFrame(s);
    plain();
    if (!engineAims || !BotsAimAtGates(s)) {
        state.SkipWithError("a side left a bot without a gate");
        return;
    }
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int32_t frame = 0; frame < kFramesPerPass; ++frame) {
            NextFrame(s);
            engine();
        }
        const auto b = Clock::now();
        for (int32_t frame = 0; frame < kFramesPerPass; ++frame) {
            NextFrame(s);
            plain();
        }
        const auto c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(s.logic.GetPlayers().GetSlot(0).m_score);
    }
    if (!s.rules->IsActiveState()) state.SkipWithError("the rules left their Active state");
    times.Report(state, name);
}

void BM_GateHuntAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<GateScene>();
    GateScene& s = *world;
    auto* rules = s.ready ? StartMode<GameplayRules_GateHunt>(s, kGameplayGateHunt) : nullptr;
    if (rules == nullptr) {
        state.SkipWithError("Gate_Hunt could not be set up");
        return;
    }
    // A few gates taken.
    rules->m_taken[2] = rules->m_taken[7] = 1;
    static uint8_t skip[kRacerCount][kGates];
    for (auto& row : skip)
        for (int32_t i = 0; i < kGates; ++i) row[i] = rules->m_taken[i];
    RunPaired(
        state, s, "gatehunt", [rules] { rules->m_stateThread.Update(); },
        [&s] { PlainChoiceFrame(s, skip, kChoiceFactor); });
}
BENCHMARK(BM_GateHuntAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_PathfinderAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<GateScene>();
    GateScene& s = *world;
    auto* rules = s.ready ? StartMode<GameplayRules_Pathfinder>(s, kGameplayPathfinder) : nullptr;
    if (rules == nullptr) {
        state.SkipWithError("Pathfinder could not be set up");
        return;
    }
    for (int32_t r = 0; r < kRacerCount; ++r)
        rules->m_taken[r][r % kGates] = rules->m_taken[r][(r * 5) % kGates] = 1;
    static uint8_t skip[kRacerCount][kGates];
    for (int32_t r = 0; r < kRacerCount; ++r)
        for (int32_t i = 0; i < kGates; ++i) skip[r][i] = rules->m_taken[r][i];
    RunPaired(
        state, s, "pathfinder", [rules] { rules->m_stateThread.Update(); },
        [&s] { PlainChoiceFrame(s, skip, kChoiceFactor); });
}
BENCHMARK(BM_PathfinderAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_MarkGateAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<GateScene>();
    GateScene& s = *world;
    auto* rules = s.ready ? StartMode<GameplayRules_MarkGate>(s, kGameplayMarkGate) : nullptr;
    if (rules == nullptr) {
        state.SkipWithError("Mark_Gate could not be set up");
        return;
    }
    rules->m_scoreLimit = 1.0e9f;
    for (int32_t i = 0; i < kGates; ++i) rules->m_owner[i] = (i * 3) % kRacerCount;
    static uint8_t skip[kRacerCount][kGates];
    for (int32_t r = 0; r < kRacerCount; ++r)
        for (int32_t i = 0; i < kGates; ++i) skip[r][i] = rules->m_owner[i] == r ? 1 : 0;
    PlayerSlots& players = s.logic.GetPlayers();
    RunPaired(
        state, s, "markgate", [rules] { rules->m_stateThread.Update(); },
        [&s, rules, &players] {
            PlainChoiceFrame(s, skip, kMarkChoiceFactor);
            const float delta = GetGameTimer().GetDelta();
            const float now = GetGameTimer().GetGameTime();
            for (int32_t i = 0; i < kGates; ++i) {
                PlayerSlot& owner = players.GetSlot(rules->m_owner[i]);
                owner.m_score += rules->m_scorePerSecond * delta;
                owner.m_scoreTime = now;
            }
            for (int32_t a = 0; a < kRacerCount; ++a) {
                const PlayerSlot& sa = players.GetSlot(a);
                int32_t place = 1;
                for (int32_t b = 0; b < kRacerCount; ++b)
                    if (b != a && PlainAhead(players.GetSlot(b), b, sa, a)) ++place;
                players.GetSlot(a).m_place = place;
            }
            bool reached = false;
            for (int32_t r = 0; r < kRacerCount; ++r)
                reached = reached || players.GetSlot(r).m_score >= rules->m_scoreLimit;
            benchmark::DoNotOptimize(reached);
        });
}
BENCHMARK(BM_MarkGateAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_JamboreeAgainstPlain(benchmark::State& state) {
    const auto world = std::make_unique<GateScene>();
    GateScene& s = *world;
    auto* rules = s.ready ? StartMode<GameplayRules_Jamboree>(s, kGameplayJamboree) : nullptr;
    if (rules == nullptr) {
        state.SkipWithError("Jamboree could not be set up");
        return;
    }
    g_svJamboreeUseNextCheckpoint.SetFromString("1");
    rules->m_lastPlanning = 1.0e9f; // no full planning: one plan per bot
    BaseEntity* current = rules->CurrentGate();
    BaseEntity* next = rules->GateOfOrder(rules->m_current + 1);
    RunPaired(
        state, s, "jamboree", [rules] { rules->m_stateThread.Update(); },
        [&s, current, next] {
            const Scene& scene = GetScene();
            for (int32_t bot = kHumanRacerCount; bot < kRacerCount; ++bot) {
                if (!PlainBotToPlan(s, bot, false)) continue;
                float toCurrent[kRacerCount], toNext[kRacerCount];
                for (int32_t r = 0; r < kRacerCount; ++r) {
                    const Vec3 at = scene.WrapPosition(s.vehicles[r]->GetWorldPosition());
                    const Vec3 a = scene.WrapNear(current->GetWorldPosition(), at) - at;
                    const Vec3 b = scene.WrapNear(next->GetWorldPosition(), at) - at;
                    toCurrent[r] = std::sqrt(a.x * a.x + a.z * a.z);
                    toNext[r] = std::sqrt(b.x * b.x + b.z * b.z);
                }
                int32_t closerToCurrent = 0, closerToNext = 0;
                for (int32_t other = 0; other < kRacerCount; ++other) {
                    if (other == bot) continue;
                    if (toCurrent[other] < toCurrent[bot] - 5.0f) ++closerToCurrent;
                    if (toNext[other] < toNext[bot] - 5.0f) ++closerToNext;
                }
                s.vehicles[bot]->PursuitEntity(closerToNext < closerToCurrent ? next : current);
            }
        });
    g_svJamboreeUseNextCheckpoint.SetFromString("0");
}
BENCHMARK(BM_JamboreeAgainstPlain)->Unit(benchmark::kMicrosecond);

} // namespace
