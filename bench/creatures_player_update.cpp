// PlayerCharacter::Update of standing players against AnimatedEntity::Update
// of the same model plus the same pose-parameter writes.
//
// 16 players of the human hull stand on flat static ground, each in its
// idle state (a state that waits, as idling does) with the in-memory
// strider model (tests/world/AnimatedTestModels.h: five bones, the root the
// mover bone) playing IDLE looped. Timed: 240 frames of 1/60 s of the
// player's whole frame (time scale, timers, use target, state thread, pose
// parameters, animation, the root-motion move step on its capsule body,
// fall grace, the weapons' and abilities' frame). Against them: 16 animated
// entities of the same model playing IDLE, each frame their Update and the
// six pose parameters the player writes (MoveYaw, MoveRoll, AimYaw,
// AimPitch, HeadYaw, HeadPitch). Counters: ratio (engine over bare; target
// 1.5 or less), engine_ns and bare_ns per entity and frame.
//
// BM_PlayerUpdateWithoutBodyAgainstAnimation times the same players with
// their capsule bodies released (the move step then returns at once): the
// player's own frame without the physics layer's sweeps, which
// bench/creatures_move_step.cpp measures by themselves.
//
// Run: ./kyv_creatures_bench --benchmark_filter=PlayerUpdate
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "BenchStats.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/player/PlayerCharacter.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace {

using namespace kyv;

constexpr int kPlayerBenchCount = 16;
constexpr int kPlayerBenchFrames = 240;
constexpr float kPlayerBenchDt = 1.0f / 60.0f;
constexpr int32_t kPlayerBenchPoses[] = {
    game::PlayerCharacter::kPoseMoveYaw, game::PlayerCharacter::kPoseMoveRoll,
    game::PlayerCharacter::kPoseAimYaw,  game::PlayerCharacter::kPoseAimPitch,
    game::PlayerCharacter::kPoseHeadYaw, game::PlayerCharacter::kPoseHeadPitch,
};

// A player whose idle state waits, as a standing player's does.
class BenchIdlePlayer : public game::PlayerCharacter {
public:
    static ClassInfo s_info;
    BenchIdlePlayer() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    int32_t StateIdle(int32_t& stage) {
        (void)stage;
        return kStateResultWait;
    }
};
using BenchIdleDesc = ai::DataDescFor<BenchIdlePlayer>;
constexpr ai::DataDescEntry kBenchIdleEntries[] = {
    BenchIdleDesc::State<&BenchIdlePlayer::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
};
const ai::DataDescHeader* BenchIdlePlayer::GetDataDesc() const {
    static const ai::DataDescHeader desc =
        ai::MakeDataDesc(kBenchIdleEntries, "BenchIdlePlayer", PlayerCharacter::GetDataDesc());
    return &desc;
}
kyvUnk* CreateBenchIdlePlayer() {
    return new BenchIdlePlayer();
}
ClassInfo BenchIdlePlayer::s_info = {"BenchIdlePlayer",
                                     uint32_t(sizeof(BenchIdlePlayer)),
                                     &CreateBenchIdlePlayer,
                                     &kyvUnk::Destroy,
                                     nullptr,
                                     -1,
                                     -1,
                                     -1,
                                     kNoScriptExports,
                                     0,
                                     0};

Vec3 PlayerBenchPlace(int i) {
    return Vec3{(float(i % 4) - 1.5f) * 4.0f, 0.0f, (float(i / 4) - 1.5f) * 4.0f};
}

class PlayerBenchScene {
public:
    PlayerBenchScene() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        BenchIdlePlayer::s_info.m_base = ai::FindGameClass("PlayerCharacter");
        ClassInfo::Register(BenchIdlePlayer::s_info);
        PhysicsWorld::Init();
        PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f);
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        Matrix4 ground = Matrix4::Identity();
        ground.SetTranslation(Vec3{0.0f, -0.5f, 0.0f});
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{50.0f, 0.5f, 50.0f}, ground, kPhysicsGroupStatic);
        ai::animtest::MakeStrider(rig);
        container = ai::CreateEntityContainer();
        playerDef.m_name = "bench_player";
        playerDef.m_class = &BenchIdlePlayer::s_info;
        plainDef.m_name = "bench_animated";
        plainDef.m_class = &ai::AnimatedEntity::s_classInfo;
        for (int i = 0; i < kPlayerBenchCount; ++i) {
            auto* player = static_cast<BenchIdlePlayer*>(container->GetEntity(
                container->SpawnEntity(playerDef.GetName(), &playerDef, nullptr, ai::kNoEntity, true)));
            auto* plain = static_cast<ai::AnimatedEntity*>(container->GetEntity(
                container->SpawnEntity(plainDef.GetName(), &plainDef, nullptr, ai::kNoEntity, true)));
            if (player == nullptr || plain == nullptr || player->GetCharacterBody() == nullptr) continue;
            player->SetRenderModel(&rig.Model());
            player->SetPos(PlayerBenchPlace(i));
            player->SetActivity(ai::kActivityIdle, true, true, false);
            player->m_stateThread.ResetToState(kStateIdle, 0.0f);
            plain->SetRenderModel(&rig.Model());
            plain->SetPos(PlayerBenchPlace(i) + Vec3{0.0f, 0.0f, 40.0f});
            plain->SetActivity(ai::kActivityIdle, true, true, false);
            players.push_back(player);
            plains.push_back(plain);
        }
        for (int i = 0; i < kPlayerBenchCount; ++i) {
            auto* player = static_cast<BenchIdlePlayer*>(container->GetEntity(
                container->SpawnEntity(playerDef.GetName(), &playerDef, nullptr, ai::kNoEntity, true)));
            if (player == nullptr) continue;
            player->ReleasePhysics();
            player->SetRenderModel(&rig.Model());
            player->SetPos(PlayerBenchPlace(i) + Vec3{0.0f, 0.0f, -40.0f});
            player->SetActivity(ai::kActivityIdle, true, true, false);
            player->m_stateThread.ResetToState(kStateIdle, 0.0f);
            bodiless.push_back(player);
        }
    }
    ~PlayerBenchScene() {
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
    }
    PlayerBenchScene(const PlayerBenchScene&) = delete;
    PlayerBenchScene& operator=(const PlayerBenchScene&) = delete;

    ai::animtest::TestAnimatedModel rig{"bench_player_strider"};
    ai::EntityContainer* container = nullptr;
    ai::EntityDef playerDef;
    ai::EntityDef plainDef;
    std::vector<BenchIdlePlayer*> players;
    std::vector<BenchIdlePlayer*> bodiless; // the same players without their capsule bodies
    std::vector<ai::AnimatedEntity*> plains;
};

double PlayerEnginePass(const std::vector<BenchIdlePlayer*>& players) {
    GetGameTimer().SetDelta(kPlayerBenchDt);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kPlayerBenchFrames; ++frame)
        for (BenchIdlePlayer* player : players) player->Update();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PlayerBarePass(PlayerBenchScene& scene) {
    GetGameTimer().SetDelta(kPlayerBenchDt);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kPlayerBenchFrames; ++frame) {
        const float value = float(frame % 30) - 15.0f;
        for (ai::AnimatedEntity* plain : scene.plains) {
            for (int32_t pose : kPlayerBenchPoses) plain->SetPoseParameter(pose, value);
            plain->Update();
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlayerUpdateAgainstAnimation(benchmark::State& state) {
    PlayerBenchScene scene;
    if (int(scene.players.size()) != kPlayerBenchCount) {
        state.SkipWithError("the players or their bodies were not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kPlayerBenchCount) * kPlayerBenchFrames,
        [&] { return PlayerEnginePass(scene.players); }, [&] { return PlayerBarePass(scene); });
}
BENCHMARK(BM_PlayerUpdateAgainstAnimation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PlayerUpdateWithoutBodyAgainstAnimation(benchmark::State& state) {
    PlayerBenchScene scene;
    if (int(scene.bodiless.size()) != kPlayerBenchCount || int(scene.plains.size()) != kPlayerBenchCount) {
        state.SkipWithError("the players were not made");
        return;
    }
    bench::RunAlternatingPasses(
        state, double(kPlayerBenchCount) * kPlayerBenchFrames,
        [&] { return PlayerEnginePass(scene.bodiless); }, [&] { return PlayerBarePass(scene); });
}
BENCHMARK(BM_PlayerUpdateWithoutBodyAgainstAnimation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
