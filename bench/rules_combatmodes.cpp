// The Destruction zone and Ravock rules' per-frame work with 16 racers:
// slots 0..7 players, 8..15 bots, each in a vehicle of its own on a circle.
//
// BM_DestructionActiveAgainstPlain: GameplayRules_DestructionZone::
// UpdateActive (the bonus check, the HUD timers, and every bot attacking a
// rival: the gap between the two boxes across the world wrap) against a plain
// loop making the same measurements (each bot's wrapped horizontal distance
// to its rival less both boxes' half extents) and setting the same timers.
// BM_RavockActiveAgainstPlain: GameplayRules_Ravock::UpdateActive (the
// infected count, the healthy racers' score, the places, the bots chasing
// or fleeing) against a plain loop counting the infected racers, adding the
// same score and counting for each racer the racers ahead by score.
// The plain sides hold the vehicles as resolved pointers (the rules look them
// up by id every frame). Before timing both sides must leave the same places
// (Ravock) or the same timers (Destruction zone).
// Targets: each "ratio" (median of 5 repetitions, --benchmark_repetitions=5)
// within 1.5x.
//
// The set-up is that of the modes' tests: the class registry with the
// container, the entity and the game classes, the bonus classes, the script
// server, a game logic, the rules as the current rules, and vehicles spawned
// from a hand-made definition (no model or body: the rules read only their
// transforms and flags). It is made for each run, not timed, and taken down
// after it, so that the program's benchmarks run in any order.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "BenchStats.h"
#include "RulesBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "rules/Bonus.h"
#include "rules/GameplayRules_DestructionZone.h"
#include "rules/GameplayRules_Ravock.h"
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

constexpr float kCombatBenchRadius = 300.0f;
constexpr int32_t kCombatFramesPerPass = 256;
constexpr float kCombatFrameDelta = 1.0f / 60.0f;

Vec3 CombatBenchPosition(int32_t r) {
    const float angle = 6.2831853f * float(r) / float(kRacerCount);
    return Vec3{kCombatBenchRadius * std::cos(angle), 0.0f, kCombatBenchRadius * std::sin(angle)};
}

// One world for both modes: the vehicles in the player slots. Each mode's
// rules belong to the benchmark and are made current while it runs.
struct CombatScene {
    GameLogic logic;
    std::unique_ptr<EntityDef> truckDef;
    Vehicle* vehicles[kRacerCount] = {};
    // Each bot's rival (Destruction zone).
    Vehicle* rival[kRacerCount] = {};
    std::unique_ptr<GameplayRules_DestructionZone> destruction;
    std::unique_ptr<GameplayRules_Ravock> ravock;
    GameplayRules* rules = nullptr; // the mode running now
    bool ready = false;
};

bool CombatBenchWorld(CombatScene& s) {
    EntityContainer* container = rulesbench::StartWorld([] { return InstallBonusClasses(); });
    if (container == nullptr) return false;
    SetGameLogic(&s.logic);
    s.truckDef = rulesbench::MakeDef("truck", Vehicle::s_classInfo);
    GetGameTimer().SetGameTime(100.0f);
    for (int32_t r = 0; r < kRacerCount; ++r) {
        auto* truck = KyvCast<Vehicle>(rulesbench::Place(*container, *s.truckDef, nullptr, CombatBenchPosition(r)));
        if (truck == nullptr) return false;
        s.logic.GetPlayers().GetSlot(r).m_entity = truck->m_id;
        if (!s.logic.GetPlayers().SetPlayerSlot(r, "racer", false)) return false;
        s.vehicles[r] = truck;
    }
    return s.logic.GetPlayers().GetSlot(8).m_bot;
}

// Makes the rules current and runs their Active state's first stage.
bool CombatBenchStart(CombatScene& s, GameplayRules& rules, int32_t mode) {
    SetGameLogic(&s.logic);
    InstallRulesStatus(&rules);
    s.rules = &rules;
    rules.m_gameplayType = mode;
    if (!rules.EnterState(kRulesStateActive)) return false;
    rules.m_stateThread.Update();
    return rules.IsActiveState();
}

// Takes down what CombatBenchWorld made, the rules first (they hold the
// racers' entities), so that the next benchmark (of this program, in any
// order) starts from none.
void CombatBenchTakeDown(CombatScene& s) {
    InstallRulesStatus(nullptr);
    s.rules = nullptr;
    s.destruction.reset();
    s.ravock.reset();
    rulesbench::TakeDownWorld();
}

// The world of one benchmark run, made when it starts and taken down when
// it ends.
class CombatWorld {
public:
    CombatWorld() : m_scene(std::make_unique<CombatScene>()) { m_scene->ready = CombatBenchWorld(*m_scene); }
    ~CombatWorld() { CombatBenchTakeDown(*m_scene); }
    CombatWorld(const CombatWorld&) = delete;
    CombatWorld& operator=(const CombatWorld&) = delete;
    CombatScene& Get() { return *m_scene; }

private:
    std::unique_ptr<CombatScene> m_scene;
};

bool StartDestruction(CombatScene& s) {
    if (!s.ready) return false;
    if (s.destruction == nullptr) s.destruction = std::make_unique<GameplayRules_DestructionZone>();
    auto& rules = *s.destruction;
    if (!CombatBenchStart(s, rules, kGameplayDestructionZone)) return false;
    // No bonus drops; every bot attacks the racer opposite, far apart.
    rules.m_nextBonusTime = 1e9f;
    rules.m_damageScaleEnd = 1e9f;
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        s.rival[r] = s.vehicles[(r + kRacerCount / 2) % kRacerCount];
        s.vehicles[r]->PursuitEntity(s.rival[r]);
        s.vehicles[r]->m_ai.hasPath = true;
        rules.m_botState[r] = kDestructionBotAttack;
    }
    return true;
}

bool StartRavock(CombatScene& s) {
    if (!s.ready) return false;
    if (s.ravock == nullptr) s.ravock = std::make_unique<GameplayRules_Ravock>();
    auto& rules = *s.ravock;
    if (!CombatBenchStart(s, rules, kGameplayRavock)) return false;
    rules.m_healthyScorePerSecond = 1.0f;
    rules.m_scoreLimit = 1e30f;
    // Odd racers infected; bots chase or flee with their decision far off;
    // no cure falls (half are infected, not more).
    for (int32_t r = 0; r < kRacerCount; ++r) {
        rules.m_infected[r] = uint8_t(r & 1);
        s.logic.GetPlayers().GetSlot(r).m_score = float(r % 5);
    }
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        s.vehicles[r]->PursuitEntity(s.vehicles[(r + 1) % kRacerCount]);
        s.vehicles[r]->m_ai.hasPath = true;
        rules.m_botState[r] = (r & 1) != 0 ? kRavockBotChase : kRavockBotFlee;
        rules.m_botDecisionTime[r] = 1e9f;
    }
    return true;
}

void CombatNextFrame() {
    GetGameTimer().SetDelta(kCombatFrameDelta);
    GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + kCombatFrameDelta);
}

float CombatHalfExtent(Vehicle& vehicle, Vec3& centre) {
    Vec3 lo, hi;
    vehicle.GetWorldBounds(lo, hi);
    centre = (lo + hi) * 0.5f;
    const float hx = (hi.x - lo.x) * 0.5f;
    const float hz = (hi.z - lo.z) * 0.5f;
    return std::sqrt(hx * hx + hz * hz);
}

// The plain Destruction zone frame: the timers, then each bot's gap.
float g_combatGapSum = 0.0f;
void PlainDestructionFrame(CombatScene& s) {
    auto& rules = *static_cast<GameplayRules_DestructionZone*>(s.rules);
    const float left = rules.m_damageScaleEnd - GetGameTimer().GetGameTime();
    for (int32_t r = 0; r < kRacerCount; ++r) {
        rules.m_timerMode[r] = left <= 0.0f ? kTimerOff : kTimerDown;
        rules.m_timerValue[r] = left <= 0.0f ? -1.0f : left;
    }
    const Scene& scene = GetScene();
    float sum = 0.0f;
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        Vec3 own, other;
        const float ownHalf = CombatHalfExtent(*s.vehicles[r], own);
        const float otherHalf = CombatHalfExtent(*s.rival[r], other);
        const Vec3 d = scene.WrapDelta(other, own);
        sum += std::sqrt(d.x * d.x + d.z * d.z) - ownHalf - otherHalf;
    }
    g_combatGapSum = sum;
}

// The plain Ravock frame: infected count, healthy score, places by score,
// the bots' checks.
int32_t g_combatWaiting = 0;
void PlainRavockFrame(CombatScene& s) {
    auto& rules = *static_cast<GameplayRules_Ravock*>(s.rules);
    PlayerSlots& players = s.logic.GetPlayers();
    int32_t infected = 0;
    for (int32_t r = 0; r < kRacerCount; ++r)
        if (players.GetSlot(r).m_kind == kSlotRacing) infected += rules.m_infected[r];
    const float earned = float(infected) * rules.m_healthyScorePerSecond * GetGameTimer().GetDelta();
    const float now = GetGameTimer().GetGameTime();
    for (int32_t r = 0; r < kRacerCount; ++r) {
        if (rules.m_infected[r] != 0 || players.GetSlot(r).m_kind != kSlotRacing) continue;
        players.GetSlot(r).m_score += earned;
        players.GetSlot(r).m_scoreTime = now;
    }
    for (int32_t a = 0; a < kRacerCount; ++a) {
        const PlayerSlot& sa = players.GetSlot(a);
        if (sa.m_kind != kSlotRacing) continue;
        int32_t place = 1;
        for (int32_t b = 0; b < kRacerCount; ++b) {
            if (b == a) continue;
            const PlayerSlot& sb = players.GetSlot(b);
            if (sb.m_kind != kSlotRacing) continue;
            if (sb.m_score > sa.m_score ||
                (sb.m_score == sa.m_score &&
                 ((b < kHumanRacerCount) != (a < kHumanRacerCount) ? b < kHumanRacerCount
                                                                    : sa.m_scoreTime > sb.m_scoreTime)))
                ++place;
        }
        players.GetSlot(a).m_place = place;
    }
    // The bots' checks: stuck (overturned, a wheel off too long, not moving),
    // path, and their state's decision time.
    int32_t waiting = 0;
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r) {
        const PlayerSlot& slot = players.GetSlot(r);
        Vehicle& vehicle = *s.vehicles[r];
        if (slot.m_kind != kSlotRacing || !slot.m_bot || rules.m_respawnDelay[r] > 0.0f) continue;
        if (vehicle.m_airTime > 5.0f || vehicle.CheckWheelFlagTimeout() || vehicle.m_ai.stuckTime > 10.0f ||
            !vehicle.m_ai.hasPath)
            continue;
        if (now < rules.m_botDecisionTime[r]) ++waiting;
    }
    g_combatWaiting = waiting;
}

template <typename Engine, typename Plain>
void RunCombatPaired(benchmark::State& state, CombatScene& s, const char* name, Engine engine, Plain plain) {
    using Clock = bench::PairedTimes::Clock;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int32_t frame = 0; frame < kCombatFramesPerPass; ++frame) engine();
        const auto b = Clock::now();
        for (int32_t frame = 0; frame < kCombatFramesPerPass; ++frame) plain();
        const auto c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(s.logic.GetPlayers().GetSlot(0).m_place);
        benchmark::DoNotOptimize(g_combatGapSum);
        benchmark::DoNotOptimize(g_combatWaiting);
    }
    if (!s.rules->IsActiveState()) state.SkipWithError("the rules left their Active state");
    times.Report(state, name);
}

void BM_DestructionActiveAgainstPlain(benchmark::State& state) {
    CombatWorld world;
    CombatScene& s = world.Get();
    if (!StartDestruction(s)) {
        state.SkipWithError("the Destruction zone could not be set up");
        return;
    }
    auto& rules = *s.destruction;
    CombatNextFrame();
    rules.UpdateActive();
    const float engineTimer = rules.m_timerValue[3];
    PlainDestructionFrame(s);
    if (engineTimer != rules.m_timerValue[3] || rules.m_timerMode[3] != kTimerDown) {
        state.SkipWithError("the timers differ from the plain ones");
        return;
    }
    for (int32_t r = kHumanRacerCount; r < kRacerCount; ++r)
        if (rules.m_botState[r] != kDestructionBotAttack) {
            state.SkipWithError("a bot left its attack");
            return;
        }
    RunCombatPaired(
        state, s, "destruction", [&rules] { rules.UpdateActive(); }, [&s] { PlainDestructionFrame(s); });
}
BENCHMARK(BM_DestructionActiveAgainstPlain)->Unit(benchmark::kMicrosecond);

void BM_RavockActiveAgainstPlain(benchmark::State& state) {
    CombatWorld world;
    CombatScene& s = world.Get();
    if (!StartRavock(s)) {
        state.SkipWithError("the Ravock rules could not be set up");
        return;
    }
    auto& rules = *s.ravock;
    PlayerSlots& players = s.logic.GetPlayers();
    float scores[kRacerCount];
    for (int32_t r = 0; r < kRacerCount; ++r) scores[r] = players.GetSlot(r).m_score;
    CombatNextFrame();
    rules.UpdateActive();
    int32_t places[kRacerCount];
    for (int32_t r = 0; r < kRacerCount; ++r) {
        places[r] = players.GetSlot(r).m_place;
        players.GetSlot(r).m_score = scores[r];
    }
    PlainRavockFrame(s);
    for (int32_t r = 0; r < kRacerCount; ++r)
        if (places[r] != players.GetSlot(r).m_place) {
            state.SkipWithError("the places differ from the plain ones");
            return;
        }
    if (rules.LiveCure() != nullptr) {
        state.SkipWithError("a cure dropped");
        return;
    }
    RunCombatPaired(
        state, s, "ravock", [&rules] { rules.UpdateActive(); }, [&s] { PlainRavockFrame(s); });
}
BENCHMARK(BM_RavockActiveAgainstPlain)->Unit(benchmark::kMicrosecond);

} // namespace
