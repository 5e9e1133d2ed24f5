// The on-foot player's frame: a pause, its own time scale (slow motion,
// paralysis), the world's delta put back also when it dies in its states,
// the relax timer, the turret's hold, the use target forgotten after a
// load, the extra displacement used once, the root-motion move, the form
// change, the fall grace, the blast ringing's end, the debug sphere, air
// control, the jump kick, the running activities and the movement controls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/PlayerMoveInput.h"
#include "physics/GameDebugShapes.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "tests/world/AnimatedTestModels.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {
namespace {

// The frame length that the expected values below are built from: twenty frames make one second,
// so a two-second form change takes about forty. TearDown also leaves it as the timer's delta.
constexpr float kUpdDt = 0.05f;
// The tests need two things of this activity: the player counts it as running, which paralysis
// looks at, and the strider's model plays a moving sequence for it, which the root-motion test
// measures.
constexpr int32_t kUpdActivityRun = 10;

// A player with an idle state of its own, which waits, or kills the player
// (a death in the middle of the frame).
class UpdIdlePlayer : public PlayerCharacter {
public:
    static ClassInfo s_info;
    // Points the object at this class's own info instead of the one the base constructor set.
    UpdIdlePlayer() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Returns wait whether or not it kills, so the state stays current and the player counts as
    // idling in later frames.
    int32_t StateIdle(int32_t& stage) {
        (void)stage;
        if (m_diesInIdle) Kill();
        return kStateResultWait;
    }
    // Off by default, so the same class serves the tests that just need a quiet idle.
    bool m_diesInIdle = false;
};

using UpdIdleDesc = ai::DataDescFor<UpdIdlePlayer>;
// The entry ties the method to kStateIdle, the id the tests pass to GotoState, so this method runs
// under that id.
constexpr ai::DataDescEntry kUpdIdleEntries[] = {
    UpdIdleDesc::State<&UpdIdlePlayer::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
};
// The table is built on the first call and kept for the program's life, so the returned pointer
// stays valid. The parent's table must be fetched with the qualified name: a plain GetDataDesc()
// would call this same function again while its static is still being set up.
const ai::DataDescHeader* UpdIdlePlayer::GetDataDesc() const {
    // Chained to the player's own table, whatever it holds.
    static const ai::DataDescHeader desc =
        ai::MakeDataDesc(kUpdIdleEntries, "UpdIdlePlayer", PlayerCharacter::GetDataDesc());
    return &desc;
}
ClassInfo UpdIdlePlayer::s_info = test::MakeTestClassInfo<UpdIdlePlayer>("UpdIdlePlayer");

// An entity that notes the damage it takes and the uses it is asked for,
// and always agrees to be used.
class UpdProp : public ai::BaseEntity {
public:
    static ClassInfo s_info;
    UpdProp() { SetClass(&s_info); }
    // Keeps a copy of the damage, so a test can look at it after the caller's DamageInfo is gone.
    void TakeDamage(const ai::DamageInfo& damage) override { m_damage.push_back(damage); }
    // Counts the call and agrees whatever the arguments are, so a count of 0 means that nobody
    // asked.
    bool Use(ai::BaseEntity* activator, ai::BaseEntity* caller, int32_t value) override {
        (void)activator, (void)caller, (void)value;
        ++m_uses;
        return true;
    }
    std::vector<ai::DamageInfo> m_damage;
    int32_t m_uses = 0;
};
ClassInfo UpdProp::s_info = test::MakeTestClassInfo<UpdProp>("UpdProp");

// The class names must match those given to MakeTestClassInfo and registered by the fixture, and
// the keys are the def names the tests spawn by.
constexpr const char* kUpdDefs = "Def = {"
                                 " player = { class = 'PlayerCharacter' },"
                                 " idle_player = { class = 'UpdIdlePlayer' },"
                                 " prop = { class = 'UpdProp' },"
                                 "}";

// Sets a cvar for the test's time and puts the old value back.
class UpdCvarScope {
public:
    // An ASSERT cannot be used in a constructor, so an unknown name is reported with EXPECT and
    // the scope then does nothing. The old value is copied into a string before the new one is
    // set, as it has to outlast the change.
    UpdCvarScope(const char* name, const char* value) : m_cvar(FindCvar(name)) {
        EXPECT_NE(m_cvar, nullptr) << name;
        if (m_cvar == nullptr) return;
        m_old = m_cvar->GetString();
        m_cvar->SetFromString(value);
    }
    // Being a destructor, it also runs when an ASSERT leaves the test early, so a changed cvar
    // does not leak into the next test.
    ~UpdCvarScope() {
        if (m_cvar != nullptr) m_cvar->SetFromString(m_old.c_str());
    }

private:
    // Null when no cvar has the name; the destructor then has nothing to restore.
    Cvar* m_cvar;
    std::string m_old;
};

// Keeps the use-target events it hears.
class UpdUseModule : public KernelModule {
public:
    // Narrows the parameters to int32_t, so that a parameter of -1 compares equal to a plain -1 in
    // the expected lists.
    bool HandleEvent(const KernelEvent& event) override {
        m_heard.push_back({event.id, int32_t(event.param1), int32_t(event.param2)});
        return true;
    }
    // One entry for each event, in the order heard: id, first parameter, second parameter.
    std::vector<std::vector<int32_t>> m_heard;
};

class PlayerUpdateTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kUpdDefs; }
    // A fatal failure inside a helper only leaves that helper, so HasFatalFailure is asked before
    // going on. The second argument names the class each test class derives from.
    void RegisterTestClasses() override {
        test::RegisterTestClass(UpdIdlePlayer::s_info, "PlayerCharacter");
        if (HasFatalFailure()) return;
        test::RegisterTestClass(UpdProp::s_info, "BaseEntity");
    }
    // Gives each test ground at height 0 and the strider's model, which Player() hands to the
    // players it spawns. The time factor starts at 1, so that a test without slow motion of its
    // own runs at real speed.
    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ASSERT_TRUE(ai::animtest::MakeStrider(m_rig));
        GetGameTimer().SetTimeFactor(1.0f);
    }
    // The game timer is shared between tests, so the factor and the delta that a test changed are
    // put back here.
    void TearDown() override {
        GetGameTimer().SetTimeFactor(1.0f);
        GetGameTimer().SetDelta(kUpdDt);
        test::CreatureWorldTest::TearDown();
    }

    // A player of the def with the strider's model, standing at the place.
    template <class T = PlayerCharacter> T* Player(const Vec3& place = Vec3{}, const char* def = "player") {
        T* player = Spawn<T>(def, "player");
        if (player == nullptr) return nullptr;
        player->SetRenderModel(&m_rig.Model());
        player->SetPos(place);
        player->m_stateThread.Clear();
        return player;
    }
    // Frames of kUpdDt of the world's time.
    static void Frames(PlayerCharacter& player, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            GetGameTimer().SetDelta(kUpdDt);
            player.Update();
        }
    }

    // A member of the fixture, so it is destroyed only after TearDown and the model outlasts the
    // work done there.
    ai::animtest::TestAnimatedModel m_rig{"player_strider"};
};

TEST_F(PlayerUpdateTest, APausedFrameChangesNothing) {
    PlayerCharacter* player = Player(Vec3{1.0f, 0.0f, 2.0f});
    ASSERT_NE(player, nullptr);
    player->SetActivity(kUpdActivityRun, true, true, false);
    // A pause is not just an exact zero: a delta as small as 5e-7 has to be treated the same way.
    for (const float pause : {0.0f, 5e-7f}) {
        SCOPED_TRACE(pause);
        player->m_stateTimer = 1.0f;
        player->m_relaxTimer = 4.0f;
        player->m_reloadDelay = 1.0f;
        player->m_paralyzeTime = 1.0f;
        player->m_fallTime = 0.2f;
        player->m_wantJump = true;
        player->m_addDisplacement = Vec3{1.0f, 0.0f, 0.0f};
        // The id belongs to no entity spawned here. A frame that runs fully would forget it, as
        // the turret test shows, so its survival proves that the use search did not run.
        player->m_wouldBeUsedEntity = ai::EntityId(7);
        player->m_mutantChanging = true;
        // A negative time marks a change that has not started yet; the first frame that handles it
        // moves it to a positive time.
        player->m_mutantChangeTime = -1.0f;
        const float cycle = player->GetCycle();
        const Vec3 place = player->GetWorldPosition();
        // Set by hand, since Frames would replace the pause with kUpdDt.
        GetGameTimer().SetDelta(pause);
        player->Update();
        // Exact comparisons here and below: an untouched value needs no tolerance.
        EXPECT_EQ(GetGameTimer().GetDelta(), pause);
        EXPECT_EQ(player->m_stateTimer, 1.0f);
        EXPECT_EQ(player->m_relaxTimer, 4.0f);
        EXPECT_EQ(player->m_reloadDelay, 1.0f);
        EXPECT_EQ(player->m_paralyzeTime, 1.0f);
        EXPECT_EQ(player->m_fallTime, 0.2f);
        EXPECT_TRUE(player->m_wantJump);
        EXPECT_EQ(player->m_addDisplacement.x, 1.0f);
        EXPECT_EQ(player->m_wouldBeUsedEntity, ai::EntityId(7));
        EXPECT_EQ(player->m_mutantChangeTime, -1.0f);
        EXPECT_EQ(player->GetCycle(), cycle);
        EXPECT_TRUE(player->GetWorldPosition() == place);
    }
}

TEST_F(PlayerUpdateTest, ThePlayersOwnDeltaFollowsSlowMotionAndParalysis) {
    struct Case {
        const char* what;
        float factor; // the game timer's time-scale factor
        bool rage;
        bool isolate;
        float paralyzed; // m_paralyzeTime before the frame
        bool running;    // a running activity plays
        const char* onlyRun;
        // For example, the isolate case has a world delta of 0.05 x 0.5 = 0.025, and the player is
        // expected to get 0.05 x 0.75 = 0.0375, halfway between slowed and real time. With rage,
        // 0.025 x 2 brings back the full 0.05, and the isolate flag set beside it changes nothing.
        float expected; // of the real frame time kUpdDt
    };
    const Case cases[] = {
        {"plain", 1.0f, false, false, 0.0f, false, "1", 1.0f},
        {"rage without slow motion", 1.0f, true, false, 0.0f, false, "1", 1.0f},
        {"swarm isolate under slow motion 0.5", 0.5f, false, true, 0.0f, false, "1", 0.75f},
        {"rage under slow motion 0.5 (rage's own factor 2)", 0.5f, true, true, 0.0f, false, "1", 1.0f},
        {"slow motion alone", 0.5f, false, false, 0.0f, false, "1", 0.5f},
        {"paralysed standing", 1.0f, false, false, 1.0f, false, "1", 1.0f},
        {"paralysed running", 1.0f, false, false, 1.0f, true, "1", 0.5f},
        {"paralysed standing, every activity slowed", 1.0f, false, false, 1.0f, false, "0", 0.5f},
        {"paralysis running out in this frame", 1.0f, false, false, 0.03f, true, "1", 1.0f},
    };
    // Fixes rage's factor at 2, so that it exactly cancels a slow motion of 0.5 whatever the
    // cvar's default is.
    const UpdCvarScope rageScale("game_playerSlomoScaleRage", "2");
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round, so the old value is back before the next case sets its own.
        const UpdCvarScope onlyRun("test_playerParalyzeOnlyRun", c.onlyRun);
        player->SetActivity(c.running ? kUpdActivityRun : ai::kActivityIdle, true, true, false);
        player->rageMode = c.rage;
        player->m_doSwarmIsolate = c.isolate;
        player->m_paralyzeTime = c.paralyzed;
        // Serves as the probe: it runs down by the player's own delta, so what is missing from 10
        // after the frame is that delta. The start is far above one frame, so it cannot reach 0.
        player->m_stateTimer = 10.0f;
        // The timer's delta already contains the slow motion when the player sees it, so the
        // player has to undo the factor rather than apply it.
        const float worldDelta = kUpdDt * c.factor;
        GetGameTimer().SetTimeFactor(c.factor);
        GetGameTimer().SetDelta(worldDelta);
        player->Update();
        EXPECT_NEAR(10.0f - player->m_stateTimer, kUpdDt * c.expected, 1e-6f);
        // The world's delta is back for the other entities.
        EXPECT_EQ(GetGameTimer().GetDelta(), worldDelta);
    }
}

TEST_F(PlayerUpdateTest, APlayerWhoDiesInItsStatesLeavesTheWorldsDeltaAndStandsStill) {
    auto* player = Player<UpdIdlePlayer>(Vec3{}, "idle_player");
    ASSERT_NE(player, nullptr);
    player->m_diesInIdle = true;
    // GotoState only queues the state. It runs inside Update, which puts the death in the middle
    // of the frame.
    ASSERT_EQ(player->m_stateThread.GotoState(kStateIdle, 0.0f), kStateResultQueued);
    // Rage under slow motion makes the player's own delta 0.05 while the world's is 0.025. Without
    // that difference, a delta not put back on the early way out would go unnoticed.
    player->rageMode = true;
    player->m_addDisplacement = Vec3{1.0f, 0.0f, 0.0f};
    player->m_wantJump = true;
    GetGameTimer().SetTimeFactor(0.5f);
    GetGameTimer().SetDelta(kUpdDt * 0.5f);
    const Vec3 place = player->GetWorldPosition();
    player->Update();
    EXPECT_TRUE(player->IsDead());
    EXPECT_EQ(GetGameTimer().GetDelta(), kUpdDt * 0.5f);
    // The frame ended after the states: no move, the requests stay.
    EXPECT_TRUE(player->GetWorldPosition() == place);
    // A finished move would have used up both requests, as the displacement and jump tests show,
    // so their survival tells that the frame stopped before it.
    EXPECT_EQ(player->m_addDisplacement.x, 1.0f);
    EXPECT_TRUE(player->m_wantJump);
}

TEST_F(PlayerUpdateTest, TheRelaxTimerCountsOnlyWhileThePlayerIdlesStill) {
    // The value the timer is set back to whenever the player is not idling still. It differs from
    // the 3 each case starts with, so a reset and a countdown cannot be confused.
    const UpdCvarScope timeout("game_playerRelaxTimeout", "7");
    struct Case {
        const char* what;
        bool idleRuns;
        int32_t rotDir;
        bool formChange;
        bool countsDown; // when the weapon is lowered
    };
    const Case cases[] = {
        {"idle", true, 0, false, true},
        {"no state runs", false, 0, false, false},
        {"turning on the spot", true, 1, false, false},
        {"changing form", true, 0, true, false},
    };
    auto* player = Player<UpdIdlePlayer>(Vec3{}, "idle_player");
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops the idle of the case before, without which "no state runs" would still have one
        // running.
        player->m_stateThread.Clear();
        if (c.idleRuns) {
            ASSERT_EQ(player->m_stateThread.GotoState(kStateIdle, 0.0f), kStateResultQueued);
            player->m_stateThread.Update(); // running from now on
        }
        player->m_rotDir = c.rotDir;
        player->m_mutantChanging = c.formChange;
        player->m_mutantChangeTime = 0.5f;
        player->m_relaxTimer = 3.0f;
        Frames(*player, 1);
        // The countdown also needs a lowered weapon, so the expected value follows what the player
        // reports: 3 - 0.05 = 2.95 when it counts, 7 when it is reset.
        const bool counts = c.countsDown && player->IsWeaponLowered();
        EXPECT_NEAR(player->m_relaxTimer, counts ? 3.0f - kUpdDt : 7.0f, 1e-6f);
    }
}

TEST_F(PlayerUpdateTest, OnATurretOnlyTheFormChangeAndTheTurretDelayRun) {
    PlayerCharacter* player = Player();
    auto* turret = Spawn<UpdProp>("prop", "turret");
    ASSERT_TRUE(player && turret);
    player->SetActivity(kUpdActivityRun, true, true, false);
    player->m_turret = turret->m_id;
    player->m_turretUsingDelay = 1.0f;
    player->m_stateTimer = 1.0f;
    player->m_reloadDelay = 1.0f;
    player->m_relaxTimer = 4.0f;
    player->m_paralyzeTime = 1.0f;
    player->m_addDisplacement = Vec3{1.0f, 0.0f, 0.0f};
    player->m_wouldBeUsedEntity = ai::EntityId(7);
    player->m_mutantChanging = true;
    player->m_isMutant = true;
    player->m_mutantChangeTime = -1.0f;
    const float cycle = player->GetCycle();
    const Vec3 place = player->GetWorldPosition();
    Frames(*player, 1);
    // Both clocks move by the full 0.05 although the player is paralysed and running, so the
    // paralysis scale plays no part on the turret. The change time goes from -1 to 0.05, as the
    // change starts at 0 and then gains the frame.
    EXPECT_NEAR(player->m_turretUsingDelay, 1.0f - kUpdDt, 1e-6f);
    EXPECT_NEAR(player->m_mutantChangeTime, kUpdDt, 1e-6f);
    EXPECT_EQ(player->m_stateTimer, 1.0f);
    EXPECT_EQ(player->m_reloadDelay, 1.0f);
    EXPECT_EQ(player->m_relaxTimer, 4.0f);
    EXPECT_EQ(player->m_paralyzeTime, 1.0f);
    EXPECT_EQ(player->m_wouldBeUsedEntity, ai::EntityId(7));
    EXPECT_EQ(player->m_addDisplacement.x, 1.0f);
    EXPECT_EQ(player->GetCycle(), cycle);
    EXPECT_TRUE(player->GetWorldPosition() == place);

    // Off the turret the whole frame runs again.
    turret->Remove();
    Frames(*player, 1);
    // The paralysis set before the turret frame still holds, so the timer loses half a frame: 1 -
    // 0.025 = 0.975.
    EXPECT_NEAR(player->m_stateTimer, 1.0f - kUpdDt * 0.5f, 1e-6f); // paralysed, running
    EXPECT_TRUE(player->m_addDisplacement.IsZero());
    EXPECT_TRUE(player->m_wouldBeUsedEntity.IsNone());
}

TEST_F(PlayerUpdateTest, AUseTargetKeptFromALoadIsForgottenWithOneEvent) {
    // The kernel may already exist from an earlier test and is then shared.
    if (GetKernel() == nullptr) CreateKernel();
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    kernel->Dispatch(); // nothing of earlier tests left queued
    UpdUseModule module;
    const int32_t slot = kernel->AddModule(&module);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(kernel->Subscribe(slot, kEventPlayerUseTarget));

    PlayerCharacter* player = Player();
    auto* lever = Spawn<UpdProp>("prop", "lever");
    ASSERT_TRUE(player && lever);
    // What a restored image may hold: a target in reach and a lever in use.
    player->m_wouldBeUsedEntity = lever->m_id;
    player->m_using = true;
    player->m_usingEntity = lever->m_id;
    Frames(*player, 1);
    EXPECT_TRUE(module.m_heard.empty()); // posted, not sent
    kernel->Dispatch();
    // The forgotten target is reported by a first parameter of -1 and a second of 0.
    EXPECT_EQ(module.m_heard, (std::vector<std::vector<int32_t>>{{kEventPlayerUseTarget, -1, 0}}));
    EXPECT_TRUE(player->m_wouldBeUsedEntity.IsNone());
    // The lever is not the use target: its use ends without asking it.
    EXPECT_FALSE(player->m_using);
    EXPECT_TRUE(player->m_usingEntity.IsNone());
    EXPECT_EQ(lever->m_uses, 0);

    // With the target already none, further frames have no change to report, so the count stays at
    // 1.
    Frames(*player, 2);
    kernel->Dispatch();
    kernel->RemoveModule(slot);
    EXPECT_EQ(module.m_heard.size(), 1u);
}

TEST_F(PlayerUpdateTest, TheExtraDisplacementIsAppliedOnce) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    Frames(*player, 3); // settled on the ground
    // Taken after the settling frames, so the later difference holds nothing but the displacement.
    const Vec3 start = player->GetWorldPosition();
    player->m_addDisplacement = Vec3{0.5f, 0.0f, 0.0f};
    Frames(*player, 1);
    EXPECT_NEAR(player->GetWorldPosition().x - start.x, 0.5f, 1e-3f);
    EXPECT_TRUE(player->m_addDisplacement.IsZero());
    // If the displacement were kept, these frames would add 0.5 each and the total would reach 2.
    Frames(*player, 3);
    EXPECT_NEAR(player->GetWorldPosition().x - start.x, 0.5f, 1e-3f);
    EXPECT_NEAR(player->GetWorldPosition().z - start.z, 0.0f, 1e-3f);
}

TEST_F(PlayerUpdateTest, TheAnimationsRootMotionMovesThePlayerAlongItsHeading) {
    // The waiting idle keeps the activity the test sets.
    PlayerCharacter* player = Player<UpdIdlePlayer>(Vec3{}, "idle_player");
    ASSERT_NE(player, nullptr);
    // Facing +x: the stride's 2 units a second along local +z go to -x.
    player->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
    player->m_cameraDir = Vec3{1.0f, 0.0f, 0.0f}; // looking where it faces: no turn on the spot
    Frames(*player, 2);
    player->SetActivity(kUpdActivityRun, true, true, false);
    const Vec3 start = player->GetWorldPosition();
    Frames(*player, 10);
    const Vec3 end = player->GetWorldPosition();
    // Ten frames of 0.05 at 2 units a second make 1 unit. A single frame moves 0.1, so the
    // tolerance of 0.05 would still reveal one frame too many or too few.
    EXPECT_NEAR(end.x - start.x, -2.0f * 10.0f * kUpdDt, 0.05f);
    EXPECT_NEAR(end.z - start.z, 0.0f, 1e-3f);
    EXPECT_TRUE(player->m_standingOnCollision);
}

TEST_F(PlayerUpdateTest, TheFormChangeRunsItsTransitionOverTheChangeTime) {
    const UpdCvarScope changeTime("game_mutantChangeTime", "2");
    struct Case {
        bool mutant;
        float first; // transition parameter of the first frame
        float last;  // where it ends
    };
    // The parameter runs from -1.5 to 1 on the way to the mutant and back over the same range on
    // the way to the human.
    const Case cases[] = {{true, -1.5f, 1.0f}, {false, 1.0f, -1.5f}};
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->m_modelInstance, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mutant);
        player->m_isMutant = c.mutant;
        player->m_mutantChanging = true;
        player->m_mutantChangeTime = -1.0f;
        std::vector<float> values;
        int32_t frames = 0;
        // The cap of 100 frames, five seconds, turns a change that does not end into a failed
        // check instead of an endless loop.
        while (player->m_mutantChanging && frames < 100) {
            Frames(*player, 1);
            ++frames;
            // The frame that ends the change is not recorded, so the last value kept comes from
            // the frame before it.
            if (player->m_mutantChanging) values.push_back(player->m_modelInstance->GetTransitionParameter());
        }
        // Two seconds, and one frame that ends it.
        EXPECT_GE(frames * kUpdDt, 2.0f);
        EXPECT_LE(frames * kUpdDt, 2.0f + 2.0f * kUpdDt + 1e-4f);
        ASSERT_FALSE(values.empty());
        EXPECT_FLOAT_EQ(values.front(), c.first);
        // The range of 2.5 is crossed in 2 seconds, which is 0.0625 a frame; the last recorded
        // value may fall one such step short of the end.
        EXPECT_NEAR(values.back(), c.last, 2.5f * kUpdDt / 2.0f + 1e-3f);
        for (size_t i = 1; i < values.size(); ++i) {
            // The product is positive when a step goes the same way as the whole change, so one
            // check covers the rising and the falling case and also rejects a step that stands
            // still.
            EXPECT_GT((values[i] - values[i - 1]) * (c.last - c.first), 0.0f) << i;
        }
        EXPECT_TRUE(player->m_modelInstance->IsTransitionParameterEnabled());
    }
}

TEST_F(PlayerUpdateTest, TheFallGraceFollowsTheGroundAndTheJumpRequestLastsOneFrame) {
    PlayerCharacter* grounded = Player();
    ASSERT_NE(grounded, nullptr);
    grounded->m_fallTime = -1.0f;
    grounded->m_slideTime = 2.0f;
    grounded->m_wantJump = true;
    // Standing on the ground refills the grace even from below 0, and clears the slide time and
    // the jump request.
    Frames(*grounded, 2);
    EXPECT_FLOAT_EQ(grounded->m_fallTime, PlayerCharacter::kFallGraceTime);
    EXPECT_EQ(grounded->m_slideTime, 0.0f);
    EXPECT_FALSE(grounded->m_wantJump);

    // High in the air the grace runs out, once, past 0.
    grounded->SetPos(Vec3{0.0f, 40.0f, 0.0f});
    // From 0.12 the grace goes to 0.07, 0.02 and -0.03. Once below 0 it is no longer reduced, so
    // the last two frames leave it at -0.03. The height of 40 keeps the ground out of reach for
    // these few frames.
    grounded->m_fallTime = 0.12f;
    Frames(*grounded, 1);
    EXPECT_NEAR(grounded->m_fallTime, 0.07f, 1e-6f);
    Frames(*grounded, 2);
    EXPECT_NEAR(grounded->m_fallTime, -0.03f, 1e-6f);
    EXPECT_FALSE(grounded->m_standingOnCollision);
    Frames(*grounded, 2);
    EXPECT_NEAR(grounded->m_fallTime, -0.03f, 1e-6f);
}

TEST_F(PlayerUpdateTest, TheBlastRingingEndsOnceItsDurationHasPassed) {
    struct Case {
        float started;
        float now;
        bool ends;
    };
    // The duration lies between 2.49 and 2.6 seconds. A start of -1 means that no start time is
    // set, so such a ringing does not end by time even at 50.
    const Case cases[] = {
        {0.0f, 1.0f, false}, {0.0f, 2.49f, false}, {0.0f, 2.6f, true}, {-1.0f, 50.0f, false}};
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        player->m_explosionRing = true;
        player->m_explosionRingStarted = c.started;
        GetGameTimer().SetGameTime(c.now);
        Frames(*player, 1);
        EXPECT_EQ(player->m_explosionRing, !c.ends);
        // Ending the ringing also sets its start back to -1.
        EXPECT_EQ(player->m_explosionRingStarted, c.ends ? -1.0f : c.started);
    }
}

TEST_F(PlayerUpdateTest, TheUseDebugSphereMarksThePlayerNotTheWorldOrigin) {
    const UpdCvarScope debugUse("cl_debugUse", "1");
    GameDebugShapes& shapes = GameDebugShapesStatic();
    // The store is a shared static, so shapes from elsewhere are dropped first to make the count
    // below exact.
    shapes.Clear();
    SetGameDebugShapes(&shapes);
    // Stands well off the origin in x and z, so a sphere drawn at the origin could not pass.
    PlayerCharacter* player = Player(Vec3{3.0f, 0.0f, -4.0f});
    ASSERT_NE(player, nullptr);
    Frames(*player, 1);
    // Detached before the checks below, so a failing one does not leave the store connected.
    SetGameDebugShapes(nullptr);
    ASSERT_EQ(shapes.GetCount(), 1u);
    const DebugShapeEntry* sphere = shapes.GetEntry(0);
    EXPECT_NEAR(sphere->m_p0.x, 3.0f, 0.05f);
    EXPECT_NEAR(sphere->m_p0.z, -4.0f, 0.05f);
    EXPECT_FLOAT_EQ(sphere->m_p1.x, 0.9f);
    shapes.Clear();
}

TEST_F(PlayerUpdateTest, AirControlSteersAlongTheHeldDirection) {
    struct Case {
        std::vector<int32_t> held;
        Vec3 expected; // per unit of delta x speed, camera ahead along -z
    };
    const Case cases[] = {
        {{}, Vec3{}},
        {{1}, Vec3{0.0f, 0.0f, -1.0f}},
        {{2}, Vec3{0.0f, 0.0f, 1.0f}},
        // The side controls' angles are yaws: 3 is -90 (towards -x), 4 is +90.
        {{3}, Vec3{-1.0f, 0.0f, 0.0f}},
        {{4}, Vec3{1.0f, 0.0f, 0.0f}},
    };
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->m_airControlSpeed = 2.0f;
    // ApplyAirControl is called directly, without Update, so the delta it reads has to be set
    // here.
    GetGameTimer().SetDelta(kUpdDt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.empty() ? 0 : c.held[0]);
        player->m_moveInput.Clear();
        for (int32_t id : c.held) player->m_moveInput.SetControl(id, true);
        // The height already in the displacement has to survive: the control steers along the
        // ground plane only.
        player->m_addDisplacement = Vec3{0.0f, 0.5f, 0.0f};
        player->ApplyAirControl();
        // 0.05 x 2 = 0.1, so forward held for one frame adds -0.1 to z.
        const float scale = kUpdDt * 2.0f;
        EXPECT_NEAR(player->m_addDisplacement.x, c.expected.x * scale, 1e-5f);
        EXPECT_NEAR(player->m_addDisplacement.y, 0.5f, 1e-6f);
        EXPECT_NEAR(player->m_addDisplacement.z, c.expected.z * scale, 1e-5f);
    }
}

TEST_F(PlayerUpdateTest, AJumpKicksWhatThePlayerRunsIntoInTheAir) {
    struct Case {
        int32_t jumpStage;
        Vec3 step;
        bool kicks;
        Vec3 direction;
    };
    // In the first case the direction drops the height and is normalised: (0.3, 0.4) has length
    // 0.5, which gives (0.6, 0, 0.8). Stages 2 and 3 kick; 0, 1 and 4 do not.
    const Case cases[] = {
        {2, Vec3{0.3f, 0.1f, 0.4f}, true, Vec3{0.6f, 0.0f, 0.8f}},
        // A step straight up: away from the player towards the entity.
        {3, Vec3{0.0f, 0.5f, 0.0f}, true, Vec3{0.0f, 0.0f, 1.0f}},
        {0, Vec3{0.3f, 0.0f, 0.4f}, false, Vec3{}},
        {1, Vec3{0.3f, 0.0f, 0.4f}, false, Vec3{}},
        {4, Vec3{0.3f, 0.0f, 0.4f}, false, Vec3{}},
    };
    PlayerCharacter* player = Player();
    auto* prop = Spawn<UpdProp>("prop", "crate");
    ASSERT_TRUE(player && prop);
    // Straight along +z from the player at the origin, which is what gives the upward step its
    // expected direction of (0, 0, 1).
    prop->SetPos(Vec3{0.0f, 0.0f, 3.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jumpStage);
        prop->m_damage.clear();
        player->m_jumpStage = c.jumpStage;
        player->OnPushEntity(prop, c.step);
        if (!c.kicks) {
            EXPECT_TRUE(prop->m_damage.empty());
            continue;
        }
        ASSERT_EQ(prop->m_damage.size(), 1u);
        const ai::DamageInfo& kick = prop->m_damage[0];
        EXPECT_EQ(kick.m_type, ai::kDmgPhysics | ai::kDmgCastTargetAway);
        EXPECT_EQ(kick.m_inflictor, player);
        EXPECT_EQ(kick.m_attacker, player);
        // The amount is the length of the whole step, height included: about 0.51 for (0.3, 0.1,
        // 0.4), although the direction leaves the height out.
        EXPECT_NEAR(kick.m_amount, c.step.Length(), 1e-6f);
        EXPECT_NEAR(kick.m_direction.x, c.direction.x, 1e-4f);
        EXPECT_EQ(kick.m_direction.y, 0.0f);
        EXPECT_NEAR(kick.m_direction.z, c.direction.z, 1e-4f);
        EXPECT_TRUE(kick.m_position.IsZero());
    }
}

TEST_F(PlayerUpdateTest, OnlyTheRunningActivitiesCountAsRunning) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    struct Case {
        const char* activity;
        bool running;
    };
    // A name that begins with RUN is not enough: the jump and the reload on the run do not count.
    const Case cases[] = {{"RUN", true},
                          {"RUN_AIM_FIRE_CYCLE_AG", true},
                          {"RUN_HIP_FIRE_SHOTGUN", true},
                          {"RUN_SHOTGUN", true},
                          {"WALK", false},
                          {"IDLE", false},
                          {"RUN_JUMP", false},
                          {"RUN_RELOAD_AG", false},
                          {"NONE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        // Set directly rather than through SetActivity, so the result hangs on the activity alone
        // and not on the sequences the strider's model has.
        player->m_currentActivity = LookupActivity(c.activity);
        // Without this, a name that was not found could pass as "not running".
        ASSERT_GE(player->m_currentActivity, 0);
        EXPECT_EQ(player->IsRunning(), c.running);
    }
}

TEST_F(PlayerUpdateTest, TheMovementControlsGiveTheDirectionCodeAndAngle) {
    struct Case {
        // The order matters, as the control pressed later wins over its opposite.
        std::vector<std::pair<int32_t, bool>> events; // control id, held
        int32_t stateA;
        int32_t code;
        float angle;
        bool backward;
    };
    // Controls 1 and 2 share axis A as forward and backward, while 3 and 4 leave its state at 0.
    // Straight back is -180, not 180, and the comparison is exact. Backward holds for codes 2, 7
    // and 8, the ones with control 2 in force.
    const Case cases[] = {
        {{}, 0, 0, 0.0f, false},
        {{{1, true}}, 1, 1, 0.0f, false},
        {{{2, true}}, 2, 2, -180.0f, true},
        {{{3, true}}, 0, 3, -90.0f, false},
        {{{4, true}}, 0, 4, 90.0f, false},
        {{{1, true}, {4, true}}, 1, 5, 45.0f, false},
        {{{1, true}, {3, true}}, 1, 6, -45.0f, false},
        {{{2, true}, {4, true}}, 2, 7, 135.0f, true},
        {{{2, true}, {3, true}}, 2, 8, -135.0f, true},
        // Forward held, backward pressed later wins; released, forward again.
        {{{1, true}, {2, true}}, 2, 2, -180.0f, true},
        {{{1, true}, {2, true}, {2, false}}, 1, 1, 0.0f, false},
        // Backward held first, forward pressed later: forward.
        {{{2, true}, {1, true}}, 1, 1, 0.0f, false},
        {{{1, true}, {1, false}}, 0, 0, 0.0f, false},
        // Ids that are not controls change nothing.
        {{{0, true}, {9, true}}, 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "events " << c.events.size() << " code " << c.code);
        // A new record for each case, so no held control carries over.
        PlayerMoveInput input;
        for (const auto& [id, held] : c.events) input.SetControl(id, held);
        EXPECT_EQ(input.m_axisA.GetState(), c.stateA);
        EXPECT_EQ(input.GetDirectionCode(), c.code);
        EXPECT_EQ(input.GetDirectionAngle(), c.angle);
        EXPECT_EQ(input.IsBackward(), c.backward);
        EXPECT_EQ(input.HasInput(), c.code != 0);
    }
}

TEST_F(PlayerUpdateTest, TheDirectionAngleStartsAheadFromStandstillUnlessStraightBack) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    struct Case {
        std::vector<int32_t> held; // held this frame
        float angle;               // the angle and MoveYaw after UpdateDirection
    };
    // One run of frames with the same record.
    const Case frames[] = {
        {{1, 4}, 0.0f},                                // a diagonal start goes ahead first
        {{1, 4}, 45.0f},                               // then turns to the diagonal
        {{}, 45.0f},                                   // let go: the angle stays
        {{2}, -180.0f},                                // straight back from standstill at once
        {{2, 3}, -135.0f}, {{}, -135.0f}, {{3}, 0.0f}, // a side start goes ahead first
    };
    PlayerMoveInput& input = player->m_moveInput;
    for (const Case& f : frames) {
        SCOPED_TRACE(testing::Message() << "angle " << f.angle);
        // Clear lets go of the controls but must keep the angle and the last code: the empty
        // frames still expect the old angle.
        input.Clear();
        for (int32_t id : f.held) input.SetControl(id, true);
        input.UpdateDirection(*player);
        EXPECT_EQ(input.GetAngle(), f.angle);
        // UpdateDirection also writes the angle into the player's pose parameter, so the two must
        // agree after each call.
        EXPECT_EQ(player->GetPoseParameter(PlayerCharacter::kPoseMoveYaw), f.angle);
        // The code is stored at the end of the update; the next frame tells a start from
        // standstill by it.
        EXPECT_EQ(input.GetLastCode(), input.GetDirectionCode());
    }
}

} // namespace
} // namespace kyv::game
