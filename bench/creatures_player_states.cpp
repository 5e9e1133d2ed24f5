// The on-foot player's state choice and one run of its state thread a frame
// against a switch on the same choice calling the same handlers directly.
//
// 16 players (the real PlayerCharacter with its eighteen bound states) of
// the in-memory strider model (tests/world/AnimatedTestModels.h: IDLE and
// RUN) stand on flat static ground: the even ones idle, the odd ones hold
// the forward control and run (the move state). Timed: 240 frames of
// 1/60 s, each frame for each player SelectState and EntityStateThread::
// Update (which finds the running entry, calls its handler through the data
// description's member pointer with its stage, and applies the result).
// Against them: the same players, each frame a switch on SelectState
// calling StateIdle or StateMove with a local stage. Both make the handlers'
// own choice and activity calls; the difference is the thread's dispatch.
// Counters: ratio (thread over switch; target 1.3 or less), engine_ns and
// bare_ns per player and frame.
//
// Run: ./kyv_creatures_bench --benchmark_filter=PlayerStateThread
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "CreatureBenchSupport.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/player/PlayerCharacter.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"

namespace {

using namespace kyv;

constexpr int kStatesBenchCount = 16;
constexpr int kStatesBenchFrames = 240;
constexpr float kStatesBenchDt = 1.0f / 60.0f;

class StatesBenchScene {
public:
    StatesBenchScene() {
        bench::StartCreatureBenchWorld(100.0f);
        Matrix4 ground = Matrix4::Identity();
        ground.SetTranslation(Vec3{0.0f, -0.5f, 0.0f});
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{50.0f, 0.5f, 50.0f}, ground, kPhysicsGroupStatic);
        ai::animtest::MakeStrider(rig);
        container = ai::CreateEntityContainer();
        playerDef.m_name = "bench_states_player";
        playerDef.m_class = ai::FindGameClass("PlayerCharacter");
        if (playerDef.m_class == nullptr) return;
        for (int i = 0; i < kStatesBenchCount; ++i) {
            auto* player = game::PlayerCharacter::Cast(container->GetEntity(
                container->SpawnEntity(playerDef.GetName(), &playerDef, nullptr, ai::kNoEntity, true)));
            if (player == nullptr) continue;
            player->SetRenderModel(&rig.Model());
            player->SetPos(Vec3{(float(i % 4) - 1.5f) * 4.0f, 0.0f, (float(i / 4) - 1.5f) * 4.0f});
            player->m_fallTime = game::PlayerCharacter::kFallGraceTime;
            // Never relaxing: the idle state stays idle.
            player->m_relaxTimer = 1e30f;
            if (i % 2 == 1) player->m_moveInput.SetControl(1, true);
            player->m_stateThread.ResetToState(kStateIdle, 0.0f);
            players.push_back(player);
        }
    }
    ~StatesBenchScene() {
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    StatesBenchScene(const StatesBenchScene&) = delete;
    StatesBenchScene& operator=(const StatesBenchScene&) = delete;

    ai::animtest::TestAnimatedModel rig{"bench_states_strider"};
    ai::EntityContainer* container = nullptr;
    ai::EntityDef playerDef;
    std::vector<game::PlayerCharacter*> players;
};

int32_t g_statesBenchSink = 0;

double StatesThreadPass(StatesBenchScene& scene) {
    GetGameTimer().SetDelta(kStatesBenchDt);
    int32_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kStatesBenchFrames; ++frame) {
        for (game::PlayerCharacter* player : scene.players) {
            sink += player->SelectState();
            sink += player->m_stateThread.Update();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_statesBenchSink += sink;
    return seconds;
}

// The same handlers called by a switch on the choice.
int32_t StatesSwitchCall(game::PlayerCharacter& player, int32_t state, int32_t& stage) {
    switch (state) {
    case kStateIdle:
        return player.StateIdle(stage);
    case kStateRelax:
        return player.StateRelax(stage);
    case kStateMove:
        return player.StateMove(stage);
    case kStateJump:
        return player.StateJump(stage);
    case kStateFall:
        return player.StateFall(stage);
    case kStateRangeAttack:
        return player.StateFire(stage);
    case kStateMeleeAttack:
        return player.StateHit(stage);
    case kStateMeleeAttack2:
        return player.StateFatality(stage);
    case kStateThrow:
        return player.StateThrow(stage);
    case kStateRollGrenade:
        return player.StateRoll(stage);
    case kStateBlock:
        return player.StateBlock(stage);
    case kStateHarvest:
        return player.StateHarvest(stage);
    case kStateCastedAway:
        return player.StateCastedAway(stage);
    case kStateThreat:
        return player.StateThreat(stage);
    case kStateAlienView:
        return player.StateInfravision(stage);
    case kStateDoSwarmIsolate:
        return player.StateSwarmIsolate(stage);
    case kStatePickingUpWeapon:
        return player.StatePickingUpWeapon(stage);
    case kStateReload:
        return player.StateReload(stage);
    default:
        return kStateResultDone;
    }
}

double StatesSwitchPass(StatesBenchScene& scene) {
    GetGameTimer().SetDelta(kStatesBenchDt);
    int32_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kStatesBenchFrames; ++frame) {
        for (game::PlayerCharacter* player : scene.players) {
            int32_t stage = 0;
            sink += StatesSwitchCall(*player, player->SelectState(), stage);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_statesBenchSink += sink;
    return seconds;
}

void BM_PlayerStateThreadAgainstSwitch(benchmark::State& state) {
    StatesBenchScene scene;
    if (int(scene.players.size()) != kStatesBenchCount) {
        state.SkipWithError("the players were not made");
        return;
    }
    // Settle: every player in the state its requests ask for.
    StatesThreadPass(scene);
    for (game::PlayerCharacter* player : scene.players) {
        const int32_t expected = player->m_moveInput.HasInput() ? kStateMove : kStateIdle;
        if (player->m_stateThread.GetRunningStateId() != expected) {
            state.SkipWithError("a player is not in the state its requests ask for");
            return;
        }
    }
    bench::RunAlternatingPasses(
        state, double(kStatesBenchCount) * kStatesBenchFrames, [&] { return StatesThreadPass(scene); },
        [&] { return StatesSwitchPass(scene); });
    benchmark::DoNotOptimize(g_statesBenchSink);
}
BENCHMARK(BM_PlayerStateThreadAgainstSwitch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
