// The on-foot player's health, damage and death: god mode, undying, rage
// scaling and the -9999 floor; the throw by a blast and the interrupting
// state change; pain at most every 3 s and never for poison; fall damage;
// regeneration and poison ticks; no damage and no regeneration during a
// cinematic; the player's blows in rage mode; the death's events and
// removal; the physics state and the hit boxes' bones; spending energy and
// switching the abilities off.
#include <gtest/gtest.h>

#include <vector>

#include "ZombieTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThreadBase.h"
#include "world/game/GameViews.h"

namespace kyv::test {
namespace {

using game::PlayerCharacter;

// A player whose states wait forever, so that the running state a test puts
// on its thread stays there.
class PlayerTestStates : public PlayerCharacter {
public:
    // The "stated" definition names this class, and the fixture registers it as a child of
    // PlayerCharacter.
    static inline ClassInfo s_info = MakeTestClassInfo<PlayerTestStates>("PlayerTestStates");
    PlayerTestStates() { SetClass(&s_info); }
    // Only declared here, because the table it returns is built from member pointers of the
    // finished class.
    const ai::DataDescHeader* GetDataDesc() const override;
    // The first run moves the stage from 0 to 1 and then waits without end. A stage of 0 therefore
    // means that the state was entered anew and has not run since.
    int32_t StateWait(int32_t& stage) {
        stage = 1;
        return kStateResultWait;
    }
};

using TestStates = ai::DataDescFor<PlayerTestStates>;
// The states the tests start from or expect to reach, all run by StateWait. Entering one changes
// nothing on the player, so what a test sees comes from the code that switched the state.
constexpr ai::DataDescEntry kPlayerTestStateEntries[] = {
    TestStates::State<&PlayerTestStates::StateWait>("StateIdle", "STATE_IDLE", kStateIdle),
    TestStates::State<&PlayerTestStates::StateWait>("StateRelax", "STATE_RELAX", kStateRelax),
    TestStates::State<&PlayerTestStates::StateWait>("StateMove", "STATE_MOVE", kStateMove),
    TestStates::State<&PlayerTestStates::StateWait>("StateJump", "STATE_JUMP", kStateJump),
    TestStates::State<&PlayerTestStates::StateWait>("StateFall", "STATE_FALL", kStateFall),
    TestStates::State<&PlayerTestStates::StateWait>("StateHit", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    TestStates::State<&PlayerTestStates::StateWait>("StateFatality", "STATE_MELEE_ATTACK2",
                                                    kStateMeleeAttack2),
    TestStates::State<&PlayerTestStates::StateWait>("StateThrow", "STATE_THROW", kStateThrow),
    TestStates::State<&PlayerTestStates::StateWait>("StateBlock", "STATE_BLOCK", kStateBlock),
    TestStates::State<&PlayerTestStates::StateWait>("StateHarvest", "STATE_HARVEST", kStateHarvest),
    TestStates::State<&PlayerTestStates::StateWait>("StateCastedAway", "STATE_CASTED_AWAY", kStateCastedAway),
    TestStates::State<&PlayerTestStates::StateWait>("StateThreat", "STATE_THREAT", kStateThreat),
    TestStates::State<&PlayerTestStates::StateWait>("StateInfravision", "STATE_ALIEN_VIEW", kStateAlienView),
    TestStates::State<&PlayerTestStates::StateWait>("StatePickingUpWeapon", "STATE_PICKING_UP_WEAPON",
                                                    kStatePickingUpWeapon),
};
// The chain goes on to the base character's description and leaves the player's own out, so the
// states listed above are not run by the player's real methods.
constexpr ai::DataDescHeader kPlayerTestStatesDesc =
    ai::MakeDataDesc(kPlayerTestStateEntries, "PlayerTestStates", &game::g_baseCharacterDataDesc);
const ai::DataDescHeader* PlayerTestStates::GetDataDesc() const {
    return &kPlayerTestStatesDesc;
}

// A cinematic that plays while m_playing is set.
class PlayerTestCinematics : public ai::IGameCinematics {
public:
    bool Init() override { return true; }
    void Reset() override {}
    void Update(float) override {}
    bool PlaySequence(const char*) override { return true; }
    void StopSequence(bool, bool) override {}
    void Skip() override {}
    // The one answer that varies: a cinematic that is not idle counts as playing.
    bool IsIdle() const override { return !m_playing; }
    void DrawDebug() override {}
    void ListSequenceNames(void (*)(const char*, void*), void*) const override {}
    bool m_playing = true;
};

// Keeps the player's events it hears.
class PlayerTestEvents : public KernelModule {
public:
    // Keeps the id and the first parameter in the order of arrival. The cast to a signed value
    // lets a test compare with -1.
    bool HandleEvent(const KernelEvent& event) override {
        heard.push_back({event.id, int32_t(event.param1)});
        return true;
    }
    std::vector<std::vector<int32_t>> heard;
};

// The player and the monster share a model that brings hit boxes and bones. The prop has no model
// and is no creature, so it stands in for a turret, a grenade or a sword where only an entity is
// needed.
constexpr const char* kPlayerDamageDefs =
    "Def = {"
    " player = { class = 'PlayerCharacter', model = 'models/demo/walker', health = 100, damageable = true },"
    " stated = { class = 'PlayerTestStates', model = 'models/demo/walker', health = 100, damageable = true },"
    " monster = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, damageable = true },"
    " prop = { class = 'BaseEntity', damageable = true, health = 10 },"
    " rifle = { class = 'WeaponAKM', model = 'models/demo/walker', clip_size = 30, default_ammo = 30 },"
    " guard = { class = 'Shield', no_dynamic_light = true },"
    "}";

// Records every PostEffects call as "Name" or "Name=value".
constexpr const char* kPlayerPostEffects =
    "effectCalls = {}\n"
    "local function note(name) return function(v) effectCalls[#effectCalls + 1] = v and "
    "string.format('%s=%.2f', name, v) or name"
    " end end\n"
    "PostEffects = { StartPain = note('StartPain'), PlayerDeath = note('PlayerDeath'),"
    " StartAlienView = note('StartAlienView'), EndAlienView = note('EndAlienView'),"
    " StopRageMode = note('StopRageMode') }\n";

// The fixture puts a recording PostEffects table into the script and empties the kernel's queue.
// The tests spawn a player with Player, act on it and read its fields, its running state and the
// recorded effect calls.
class PlayerDamageTest : public ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kPlayerDamageDefs; }
    void RegisterTestClasses() override { RegisterTestClass(PlayerTestStates::s_info, "PlayerCharacter"); }
    void SetUp() override {
        ZombieWorldTest::SetUp();
        if (HasFatalFailure()) return;
        // Has to come before a player acts, since a call is only recorded once these functions are
        // in place.
        ASSERT_TRUE(GetScriptServer().ExecuteString(kPlayerPostEffects, "posteffects"));
        // The kernel is shared between tests and is created only when none exists yet.
        if (GetKernel() == nullptr) CreateKernel();
        GetKernel()->Dispatch(); // nothing of earlier tests left queued
        GetGameTimer().SetTimeFactor(1.0f);
    }
    void TearDown() override {
        // The cinematics pointer is global and may be that of an object in the test body, so it
        // must not stay set for the next test.
        ai::SetGameCinematics(nullptr);
        // Rage and death change the global time factor, and a test that fails halfway may leave it
        // slowed.
        GetGameTimer().SetTimeFactor(1.0f);
        ZombieWorldTest::TearDown();
    }

    // A player of the definition at the origin facing -z, damageable, the
    // log cleared.
    template <class T = PlayerCharacter> T* Player(const char* def = "player") {
        // The cast is unchecked, so T has to fit the class the definition names: PlayerTestStates
        // goes with "stated". The unique name lets a test spawn one player after another from the
        // same definition.
        auto* player =
            static_cast<T*>(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(def), def));
        // An ASSERT needs a function returning void, so the failure is recorded here and the null
        // goes back to the caller, which asserts on it.
        EXPECT_NE(player, nullptr) << def;
        if (player == nullptr) return nullptr;
        player->SetPos(Vec3{});
        player->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        player->ai::BaseEntity::m_flags |= ai::kEntityDamageable;
        // Whatever the spawning logged or called is dropped, so that a test sees only what it
        // caused itself.
        m_log->Clear();
        ClearEffects();
        return player;
    }
    // By default a push along +x at a height of 1, with neither an inflictor nor an attacker.
    // Tests about the player's own hits pass the player in those two places.
    static ai::DamageInfo Hit(uint32_t type, float amount, const Vec3& direction = Vec3{1.0f, 0.0f, 0.0f},
                              const Vec3& position = Vec3{0.0f, 1.0f, 0.0f},
                              ai::BaseEntity* inflictor = nullptr, ai::BaseEntity* attacker = nullptr) {
        ai::DamageInfo damage;
        damage.InitWithDir(direction, position, amount, inflictor, attacker, type);
        return damage;
    }
    // The PostEffects calls since the last clear.
    static std::vector<std::string> Effects() {
        std::vector<std::string> calls;
        ScriptDict table;
        // Without the table the answer is an empty list, the same as for no calls.
        if (!GetScriptServer().GetGlobals().GetTable("effectCalls", table)) return calls;
        for (int32_t i = 0; i < table.GetSize(); ++i) {
            const char* text = nullptr;
            if (table.GetStringAt(i, text) && text != nullptr) calls.emplace_back(text);
        }
        return calls;
    }
    // The recording functions look effectCalls up by its global name at each call, so they write
    // to the new table from here on.
    static void ClearEffects() { ASSERT_TRUE(GetScriptServer().ExecuteString("effectCalls = {}", "clear")); }
    // The id of the state the thread runs, or 0 when it runs none.
    static int32_t Running(const PlayerCharacter& player) {
        return ReadRunningEntry(player.m_stateThread).id;
    }
    static void SetNow(float time) { GetGameTimer().SetGameTime(time); }
};

// God mode, a fatality and a harvest refuse the hit altogether. The player's own hit is let
// through and only its health loss is dropped, which shows in the regeneration wait.
TEST_F(PlayerDamageTest, AHitFollowsTheGodModeUndyingAndRageRules) {
    struct Case {
        const char* what;
        bool god, undying, rage, fatality, harvesting, ownHit;
        float health;
        uint32_t type;
        float amount;
        float healthAfter;
        bool dead;
    };
    // Under rage the bullet's 40 * 0.5 = 20 leaves 80, while the explosion's 10 is taken whole.
    // That 10 also stays below the blast that would throw the player.
    const Case cases[] = {
        {"a plain bullet", false, false, false, false, false, false, 100.0f, ai::kDmgBullet, 30.0f, 70.0f,
         false},
        {"god mode takes nothing", true, false, false, false, false, false, 100.0f, ai::kDmgBullet, 30.0f,
         100.0f, false},
        {"nothing during a fatality", false, false, false, true, false, false, 100.0f, ai::kDmgBullet, 30.0f,
         100.0f, false},
        {"nothing while harvesting", false, false, false, false, true, false, 100.0f, ai::kDmgBullet, 30.0f,
         100.0f, false},
        {"undying: 50 on 20 leaves 1", false, true, false, false, false, false, 20.0f, ai::kDmgBullet, 50.0f,
         1.0f, false},
        {"1,000,000 stops at -9999", false, false, false, false, false, false, 100.0f, ai::kDmgBullet, 1.0e6f,
         -9999.0f, true},
        {"rage scales a bullet by 0.5", false, false, true, false, false, false, 100.0f, ai::kDmgBullet,
         40.0f, 80.0f, false},
        {"rage leaves an explosion whole", false, false, true, false, false, false, 100.0f, ai::kDmgExplosion,
         10.0f, 90.0f, false},
        {"the player's own hit takes no health", false, false, false, false, false, true, 100.0f,
         ai::kDmgBullet, 30.0f, 100.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        player->godMode = c.god;
        player->undying = c.undying;
        player->rageMode = c.rage;
        // Set in every case, but it acts only under rage: the plain bullet still takes its full
        // 30.
        player->m_rageObtainedDamageScale = 0.5f;
        player->m_fatalityMode = c.fatality;
        player->m_isHarvesting = c.harvesting;
        player->m_health = c.health;
        // 0 stands for no pain so far; a hit that hurts replaces it with the current time.
        player->m_lastPainTime = 0.0f;
        // 0.25 differs from the full wait of 1, so a restart can be told from a wait left alone.
        player->m_healthRegenerateTimer = 0.25f;
        const bool refused = c.god || c.fatality || c.harvesting;
        // The player's own hit is marked by the inflictor alone; the attacker is null in all the
        // cases.
        player->TakeDamage(Hit(c.type, c.amount, Vec3{0.0f, -1.0f, 0.0f}, Vec3{50.0f, 0.0f, 0.0f},
                               c.ownHit ? player : nullptr, nullptr));
        EXPECT_FLOAT_EQ(player->m_health, c.healthAfter);
        EXPECT_EQ(player->IsDead(), c.dead);
        EXPECT_EQ(player->IsRemoved(), c.dead);
        // The pain entry ran exactly when the hit took health and left some.
        EXPECT_EQ(player->m_lastPainTime != 0.0f, !c.dead && c.healthAfter != c.health);
        // Every hit that is not refused restarts the regeneration wait.
        EXPECT_FLOAT_EQ(player->m_healthRegenerateTimer, refused ? 0.25f : 1.0f);
        // A killed player has already removed itself; the others are removed here so that the next
        // case starts without them.
        if (!player->IsRemoved()) player->Remove();
    }
}

// A fifth of 100 is 20 and has to be exceeded, so an explosion of 30 throws and one of 20 does
// not. Damage that casts its target away skips this threshold.
TEST_F(PlayerDamageTest, ABlastThrowsThePlayerOnlyAboveAFifthOfItsMaximumHealth) {
    struct Case {
        const char* what;
        uint32_t type;
        float amount;
        Vec3 direction;
        bool ownGrenade, onTurret;
        bool thrown;
        // The push without its vertical part, brought to length 1: (2, 5, 0) becomes (1, 0, 0). A
        // purely vertical push leaves nothing to scale, so the facing of -z is used instead.
        Vec3 castedAwayDir;
        float healthAfter;
    };
    const Case cases[] = {
        {"an explosion of 30 throws",
         ai::kDmgExplosion,
         30.0f,
         {2.0f, 5.0f, 0.0f},
         false,
         false,
         true,
         {1.0f, 0.0f, 0.0f},
         70.0f},
        {"one of 20 does not", ai::kDmgExplosion, 20.0f, {2.0f, 5.0f, 0.0f}, false, false, false, {}, 80.0f},
        {"cast-away damage throws whatever its amount",
         ai::kDmgClub | ai::kDmgCastTargetAway,
         1.0f,
         {0.0f, 0.0f, 3.0f},
         false,
         false,
         true,
         {0.0f, 0.0f, 1.0f},
         99.0f},
        {"a vertical push throws along the facing",
         ai::kDmgExplosion,
         30.0f,
         {0.0f, 1.0f, 0.0f},
         false,
         false,
         true,
         {0.0f, 0.0f, -1.0f},
         70.0f},
        {"the player's own grenade throws and takes no health",
         ai::kDmgExplosion,
         30.0f,
         {-1.0f, 0.0f, 0.0f},
         true,
         false,
         true,
         {-1.0f, 0.0f, 0.0f},
         100.0f},
        {"a player on a turret stays",
         ai::kDmgExplosion,
         30.0f,
         {1.0f, 0.0f, 0.0f},
         false,
         true,
         false,
         {},
         70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the waiting states the thrown state neither moves the player nor ends, so it can
        // still be read after the hit.
        auto* player = Player<PlayerTestStates>("stated");
        ASSERT_NE(player, nullptr);
        // Idle is a state the throw may interrupt, so a player that stays idle was held back by
        // the damage rules and not by its state.
        player->m_stateThread.ResetToState(kStateIdle, 0.0f);
        // Any live entity will do as the turret, since the hit asks only whether the player is on
        // one.
        ai::BaseEntity* turret =
            c.onTurret ? Spawn("prop", m_container->GenerateUniqueName("turret")) : nullptr;
        if (turret != nullptr) player->m_turret = turret->m_id;
        player->m_healthRegenerateTimer = 0.25f;
        // The own grenade names the player as both inflictor and attacker. It costs no health but
        // still throws.
        player->TakeDamage(Hit(c.type, c.amount, c.direction, Vec3{50.0f, 0.0f, 0.0f},
                               c.ownGrenade ? player : nullptr, c.ownGrenade ? player : nullptr));
        EXPECT_EQ(Running(*player), c.thrown ? kStateCastedAway : kStateIdle);
        // The cases without a throw list no direction, so there is nothing to compare.
        if (c.thrown) {
            EXPECT_TRUE(Vec3::IsNear(player->m_castedAwayDir, c.castedAwayDir, 1.0e-3f));
        }
        EXPECT_FLOAT_EQ(player->m_health, c.healthAfter);
        // The wait restarts in all the cases, even for the own grenade that takes no health.
        EXPECT_FLOAT_EQ(player->m_healthRegenerateTimer, 1.0f);
        // A missing target state would be logged as an error, so this also shows that the throw
        // found its state.
        EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
        player->Remove();
        if (turret != nullptr) turret->Remove();
    }
}

TEST_F(PlayerDamageTest, AThrownPlayerIsThrownAgainAndAStateThatRefusesKeepsIt) {
    auto* player = Player<PlayerTestStates>("stated");
    ASSERT_NE(player, nullptr);
    player->m_stateThread.ResetToState(kStateCastedAway, 0.0f);
    player->m_stateThread.Update(); // the throw runs at a later stage
    // The next test shows OnStateInterrupt refusing a throw while one runs. A blast still starts
    // the throw over and takes the new direction.
    player->TakeDamage(Hit(ai::kDmgExplosion, 30.0f, Vec3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ReadRunningEntry(player->m_stateThread).id, kStateCastedAway);
    EXPECT_EQ(ReadRunningEntry(player->m_stateThread).stage, 0); // restarted
    EXPECT_TRUE(Vec3::IsNear(player->m_castedAwayDir, Vec3{0.0f, 0.0f, 1.0f}, 1.0e-3f));

    // A fall is not interrupted, so the second blast takes health but leaves the state as it is.
    player->m_stateThread.ResetToState(kStateFall, 0.0f);
    player->TakeDamage(Hit(ai::kDmgExplosion, 30.0f));
    EXPECT_EQ(Running(*player), kStateFall);
}

// OnStateInterrupt either switches to the target and answers true, or leaves the thread alone and
// answers false. On a switch it undoes what the ended state had set up, as that state gets no
// further run to do so itself.
TEST_F(PlayerDamageTest, TheInterruptingChangeCleansUpTheStateItEnds) {
    struct Case {
        const char* what;
        int32_t running; // 0: nothing runs
        int32_t target;
        bool answer;
    };
    // Being cast away is accepted from no state at all and from states that can be broken off. The
    // threat and the alien view are gestures that need a standing player, idle or relaxed.
    const Case cases[] = {
        {"nothing runs", 0, kStateCastedAway, true},
        {"a fatality refuses", kStateMeleeAttack2, kStateCastedAway, false},
        {"a throw refuses", kStateCastedAway, kStateCastedAway, false},
        {"a fall refuses", kStateFall, kStateCastedAway, false},
        {"a harvest refuses", kStateHarvest, kStateCastedAway, false},
        {"a melee attack ends", kStateMeleeAttack, kStateCastedAway, true},
        {"a jump ends with gravity back", kStateJump, kStateCastedAway, true},
        {"a grenade throw ends without the grenade", kStateThrow, kStateCastedAway, true},
        {"a block ends", kStateBlock, kStateCastedAway, true},
        {"a weapon pick-up ends", kStatePickingUpWeapon, kStateCastedAway, true},
        {"leaving the alien view gesture", kStateAlienView, kStateCastedAway, true},
        {"the threat from standing", kStateIdle, kStateThreat, true},
        {"the alien view from relaxing", kStateRelax, kStateAlienView, true},
        {"no threat while moving", kStateMove, kStateThreat, false},
        {"no threat without a state", 0, kStateThreat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* player = Player<PlayerTestStates>("stated");
        ASSERT_NE(player, nullptr);
        ai::BaseEntity* grenade = Spawn("prop", m_container->GenerateUniqueName("grenade"));
        ASSERT_NE(grenade, nullptr);
        player->m_grenade = grenade->m_id;
        // All the flags are raised in every case, so each check shows both that the ended state
        // clears its own and that the others keep theirs.
        player->m_isHitting = player->m_wantThrowGrenade = player->m_wantBlocking = true;
        player->m_isPickingUpMelee = player->m_isPickingUpRanged = true;
        // The look of a player in mid-jump: gravity off, a stage other than 0 and an upward speed
        // of 3. Only the case that ends a jump may touch these.
        player->m_gravityEnabled = false;
        player->m_jumpStage = 2;
        player->m_jumpSpeed = Vec3{0.5f, 3.0f, 0.0f};
        player->m_elevMemory = Vec3{1.0f, 0.0f, 0.0f};
        // Spawning may have started a state; after the clear, a case with 0 really has none.
        player->m_stateThread.Clear();
        if (c.running != 0) player->m_stateThread.GotoState(c.running, 0.0f);

        EXPECT_EQ(player->OnStateInterrupt(c.target), c.answer);
        // A refusal leaves the former state running, or none when none ran.
        EXPECT_EQ(Running(*player), c.answer ? c.target : c.running);
        EXPECT_EQ(player->m_isHitting, c.running != kStateMeleeAttack);
        // The grenade is still in the hand when a throw is broken off, so it is removed together
        // with the wish to throw it.
        EXPECT_EQ(grenade->IsRemoved(), c.running == kStateThrow);
        EXPECT_EQ(player->m_wantThrowGrenade, c.running != kStateThrow);
        EXPECT_EQ(player->m_wantBlocking, c.running != kStateBlock);
        EXPECT_EQ(player->m_isPickingUpMelee, c.running != kStatePickingUpWeapon);
        EXPECT_EQ(player->m_isPickingUpRanged, c.running != kStatePickingUpWeapon);
        // Ending a jump turns gravity back on and hands the jump's upward 3 over as the vertical
        // speed, so that the player goes on rising and then falls. The sideways 0.5 is not part of
        // that speed.
        const bool jumpEnded = c.running == kStateJump;
        EXPECT_EQ(player->m_gravityEnabled, jumpEnded);
        EXPECT_FLOAT_EQ(player->m_verticalSpeed, jumpEnded ? 3.0f : 0.0f);
        EXPECT_EQ(player->m_elevMemory.IsZero(), jumpEnded);
        EXPECT_EQ(player->m_jumpStage, jumpEnded ? 0 : 2);
        // Breaking off the gesture still switches the view on, together with its effect. Entering
        // the gesture from relaxing shows neither here, because StateWait does nothing but wait.
        const bool alienView = c.running == kStateAlienView && c.answer;
        EXPECT_EQ(player->m_alienView, alienView);
        EXPECT_EQ(Effects(),
                  alienView ? std::vector<std::string>{"StartAlienView"} : std::vector<std::string>{});
        player->Remove();
        // The throw case has removed the grenade already.
        if (!grenade->IsRemoved()) grenade->Remove();
    }
}

TEST_F(PlayerDamageTest, AnInterruptToAStateTheClassLacksAnswersFalse) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // With no state running a known target such as the throw would be accepted, so the false here
    // is due to the missing state. The thread stays empty and the name goes to the log.
    EXPECT_FALSE(player->OnStateInterrupt(kStateSeek));
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "Could not find state 'Seek'"));
    EXPECT_EQ(Running(*player), 0);
}

TEST_F(PlayerDamageTest, ThePainEffectStartsOnceInThreeSecondsAndNeverForPoison) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // The five hits add up to 348, so the player survives them all.
    player->m_health = 1000.0f;
    player->m_maxHealth = 1000.0f;
    struct Hit_ {
        float time;
        uint32_t type;
        float amount;
    };
    // 15 damage gives a strength of 0.5. At the same ratio 3 would give 0.1 and 300 would give 10,
    // so they are held at 0.3 and 2.
    const Hit_ hits[] = {
        {10.0f, ai::kDmgBullet, 15.0f},  // 0.5
        {11.0f, ai::kDmgBullet, 15.0f},  // within 3 s: none
        {13.5f, ai::kDmgPoison, 15.0f},  // poison: none, and no new wait
        {13.6f, ai::kDmgClub, 3.0f},     // held at 0.3
        {20.0f, ai::kDmgPlasma, 300.0f}, // held at 2
    };
    for (const Hit_& hit : hits) {
        SetNow(hit.time);
        player->TakeDamage(Hit(hit.type, hit.amount));
        // Every hit stamps the pain time, even poison and those without an effect. The three
        // seconds run from the last effect instead: at 13.6 the poison is only 0.1 s old, and the
        // effect still starts.
        EXPECT_FLOAT_EQ(player->m_lastPainTime, hit.time);
    }
    EXPECT_EQ(Effects(), (std::vector<std::string>{"StartPain=0.50", "StartPain=0.30", "StartPain=2.00"}));
}

// The share is (height - safe) / (fatal - safe), so 6 m gives (6 - 2) / (10 - 2) = 0.5 of the
// maximum. It stops at 1, which leaves 0 after 20 m and not less. With safe and fatal equal the
// quotient has no value, and a fall beyond them takes everything.
TEST_F(PlayerDamageTest, AFallDealsItsShareOfTheMaximumHealthBetweenSafeAndFatal) {
    struct Case {
        const char* what;
        float safe, fatal, height;
        bool hard;
        float healthAfter;
    };
    const Case cases[] = {
        {"6 m with safe 2 and fatal 10: half", 2.0f, 10.0f, 6.0f, true, 50.0f},
        {"6 m with safe and fatal both 5: all", 5.0f, 5.0f, 6.0f, true, -0.0f},
        {"2 m with safe 2: nothing", 2.0f, 10.0f, 2.0f, false, 100.0f},
        {"20 m with fatal 10: all", 2.0f, 10.0f, 20.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        player->m_safeFallHeight = c.safe;
        player->m_fatalFallHeight = c.fatal;
        // The fall is measured from its start down to where the player stands now, so raising the
        // start by the height makes a fall of that length.
        player->m_fallStartHeight = player->GetWorldPosition().y + c.height;
        // The answer tells whether the landing was hard. A fall of exactly the safe height is not.
        EXPECT_EQ(player->ApplyLandingDamage(), c.hard);
        EXPECT_NEAR(player->m_health, c.healthAfter, 1.0e-3f);
        // Health of exactly 0 is already death.
        EXPECT_EQ(player->IsDead(), c.healthAfter <= 0.0f);
        if (!player->IsRemoved()) player->Remove();
    }
}

TEST_F(PlayerDamageTest, RegenerationAndPoisonTicksMoveTheHealth) {
    struct Case {
        const char* what;
        float health, regenerateRate, regenerateTimer;
        float poisonRate, poisonTimer, poisonFull;
        int32_t frames;
        float healthAfter;
        bool painEffect;
    };
    // Eight frames of 0.25 s are 2 s, so a wait of 1 s ends twice: 50 + 5 + 5 = 60. The poison
    // ticks at once, after 1 s and after 2 s, and its 2.5 s end before a fourth: 50 - 3 * 3 = 41.
    // In the last case the tick is half run after the frame, so the step brings 10 - 4 * 0.5 = 8.
    const Case cases[] = {
        {"a step of 5 every second", 50.0f, 5.0f, 1.0f, 0.0f, 0.0f, 0.0f, 8, 60.0f, false},
        {"never above the maximum", 98.0f, 5.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1, 100.0f, false},
        {"three ticks of 3 in 2.5 s of poison", 50.0f, 0.0f, 1.0f, 3.0f, 0.0f, 2.5f, 12, 41.0f, false},
        {"a step inside a tick loses the tick's part run", 50.0f, 10.0f, 0.25f, 4.0f, 0.75f, 5.0f, 1, 58.0f,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        GetGameTimer().SetDelta(0.25f);
        player->m_health = c.health;
        player->m_healthRegenerateRate = c.regenerateRate;
        player->m_healthRegenerateTimer = c.regenerateTimer;
        player->m_poisoningRate = c.poisonRate;
        player->m_poisoningTimer = c.poisonTimer;
        player->m_poisoningFullTimer = c.poisonFull;
        SetNow(20.0f);
        for (int32_t i = 0; i < c.frames; ++i) player->UpdateHealth();
        EXPECT_FLOAT_EQ(player->m_health, c.healthAfter);
        // Poison takes health without the pain effect, here by its ticks and not by a hit.
        EXPECT_TRUE(Effects().empty());
        player->Remove();
    }
}

TEST_F(PlayerDamageTest, DuringACinematicThePlayerTakesNoDamageAndDoesNotRegenerate) {
    PlayerTestCinematics cinematics;
    ai::SetGameCinematics(&cinematics);
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    player->m_health = 50.0f;
    player->m_healthRegenerateRate = 5.0f;
    // The wait is so short that a single update would normally end it, so health still at 50 shows
    // that the cinematic holds the regeneration.
    player->m_healthRegenerateTimer = 0.01f;
    player->TakeDamage(Hit(ai::kDmgBullet, 30.0f));
    player->UpdateHealth();
    EXPECT_FLOAT_EQ(player->m_health, 50.0f);

    // Once the cinematic is idle, the same call brings the step of 5.
    cinematics.m_playing = false;
    player->UpdateHealth();
    EXPECT_FLOAT_EQ(player->m_health, 55.0f);
}

// The heal is the dealt damage times the absorb share, 40 * 0.2 = 8, held at the maximum: 95 + 8
// ends at 100. It needs rage, a sword or club blow and a creature as the victim.
TEST_F(PlayerDamageTest, RageBlowsHealTheAttackerUpToItsMaximum) {
    struct Case {
        const char* what;
        bool rage;
        uint32_t type;
        const char* victim;
        float health;
        float healthAfter;
    };
    const Case cases[] = {
        {"a sword blow of 40 heals 8", true, ai::kDmgSword, "monster", 50.0f, 58.0f},
        {"never above the maximum", true, ai::kDmgClub, "monster", 95.0f, 100.0f},
        {"a bullet heals nothing", true, ai::kDmgBullet, "monster", 50.0f, 50.0f},
        {"not without rage", false, ai::kDmgSword, "monster", 50.0f, 50.0f},
        {"not on a victim that is no creature", true, ai::kDmgSword, "prop", 50.0f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ai::BaseEntity* victim = Spawn(c.victim, m_container->GenerateUniqueName(c.victim));
        ASSERT_TRUE(player != nullptr && victim != nullptr);
        // More than the blow's 40, so the victim would survive and the slow motion of a rage kill
        // stays out of this test.
        victim->m_health = 100.0f;
        player->rageMode = c.rage;
        player->m_healthAbsorbInRage = 0.2f;
        player->m_health = c.health;
        float amount = 40.0f;
        // Called directly, without TakeDamage on the victim. The amount goes in by reference and
        // must come back unchanged, since the heal is taken on top of the damage and not out of
        // it.
        player->ModifyDealtDamage(victim, Hit(c.type, amount, Vec3{}, Vec3{}, player, player), amount);
        EXPECT_FLOAT_EQ(amount, 40.0f);
        EXPECT_FLOAT_EQ(player->m_health, c.healthAfter);
        EXPECT_EQ(GetGameTimer().GetTimeFactor(), 1.0f); // the blow does not kill
        player->Remove();
        victim->Remove();
    }
}

TEST_F(PlayerDamageTest, TheSwordStrikingAFleshBodyStampsTheFleshTime) {
    // Each material reads its values from a script table, so the tables have to exist before the
    // materials are made.
    ASSERT_TRUE(GetScriptServer().ExecuteString("fleshMaterial = { phys = { friction = 0.5 } }\n"
                                                "stoneMaterial = { phys = { friction = 0.9 } }",
                                                "materials"));
    ScriptDict fleshTable, stoneTable;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("fleshMaterial", fleshTable));
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("stoneMaterial", stoneTable));
    GameMaterial flesh("Flesh", fleshTable);
    GameMaterial stone("Stone", stoneTable);
    ASSERT_TRUE(flesh.Init() && stone.Init());

    struct Case {
        const char* what;
        bool swordInflicts, namesBody;
        const GameMaterial* material;
        bool stamped;
    };
    const Case cases[] = {
        {"the sword on flesh", true, true, &flesh, true},
        {"the sword on stone", true, true, &stone, false},
        {"another inflictor on flesh", false, true, &flesh, false},
        {"a hit naming no body", true, false, &flesh, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ai::BaseEntity* sword = Spawn("prop", m_container->GenerateUniqueName("sword"));
        auto* victim =
            game::BaseCharacter::Cast(Spawn("monster", m_container->GenerateUniqueName("monster")));
        ASSERT_TRUE(player != nullptr && sword != nullptr && victim != nullptr &&
                    victim->GetHitBoxCount() > 0);
        // One hit box's body stands for the place the sword struck; its material decides whether
        // that was flesh.
        PhysicsObject* body = victim->GetHitBox(0).body;
        body->SetMaterial(c.material->GetPhysicsMaterial());
        // A plain prop serves as the sword, since the hit's inflictor is only compared with the
        // player's melee weapon.
        player->m_meleeWeapon = sword;
        player->m_lastMeleeHitFleshTime = 0.0f;
        SetNow(12.0f);
        // The attacker is the player in all the cases; only the inflictor tells the sword from
        // something else.
        ai::DamageInfo blow =
            Hit(ai::kDmgSword, 5.0f, Vec3{}, Vec3{}, c.swordInflicts ? sword : player, player);
        // Without a named body there is no material to look at, so even the sword leaves no stamp.
        if (c.namesBody) game::BaseCharacter::SetDamageHitBody(blow, body);
        float amount = blow.m_amount;
        player->ModifyDealtDamage(victim, blow, amount);
        EXPECT_FLOAT_EQ(player->m_lastMeleeHitFleshTime, c.stamped ? 12.0f : 0.0f);
        // The body lets go of the material before the victim is removed, as the materials belong
        // to this test and end with it.
        body->SetMaterial(nullptr);
        player->m_meleeWeapon = nullptr;
        player->Remove();
        sword->Remove();
        victim->Remove();
    }
}

// A kill in rage drops the time factor to 0.1 of the normal scale, 0.05 for a scale of 0.5, and
// starts a timeout of 0.2 s that UpdateRage runs down.
TEST_F(PlayerDamageTest, ARageKillSlowsTheWorldForItsTimeoutOfThePlayersTime) {
    struct Case {
        const char* what;
        float normalScale;
        bool factorResetMeanwhile;
        float factorAfter;
    };
    const Case cases[] = {
        {"back to the normal scale", 0.5f, false, 0.5f},
        {"a factor already 1 stays 1", 0.5f, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ai::BaseEntity* victim = Spawn("monster", m_container->GenerateUniqueName("monster"));
        ASSERT_TRUE(player != nullptr && victim != nullptr);
        player->rageMode = true;
        // The energizer keeps the rage from draining energy, so UpdateRage cannot end it for lack
        // of that.
        player->energizer = true;
        player->m_normalSlomoScale = c.normalScale;
        // Exactly the blow's amount, so the blow counts as a kill. ModifyDealtDamage does not take
        // the health itself, and the second call therefore sees the same kill again.
        victim->m_health = 30.0f;
        float amount = 30.0f;
        player->ModifyDealtDamage(victim, Hit(ai::kDmgSword, amount), amount);
        EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 0.1f * c.normalScale);
        EXPECT_FLOAT_EQ(player->m_slomoDeadlyStrikeTimeout, 0.2f);
        // A second kill while it runs changes nothing.
        player->ModifyDealtDamage(victim, Hit(ai::kDmgSword, amount), amount);
        EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 0.1f * c.normalScale);

        // 0.2 - 0.125 leaves 0.075 after the first update, and the second one ends the timeout.
        // The frame's time is counted as it is, not slowed by the factor.
        GetGameTimer().SetDelta(0.125f);
        player->UpdateRage();
        EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 0.1f * c.normalScale);
        // Something else has put the time back to 1 meanwhile. The end of the timeout must not
        // slow it to 0.5 again.
        if (c.factorResetMeanwhile) GetGameTimer().SetTimeFactor(1.0f);
        player->UpdateRage();
        EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), c.factorAfter);
        // Only the slow motion has ended; the rage goes on.
        EXPECT_TRUE(player->rageMode);
        GetGameTimer().SetTimeFactor(1.0f);
        player->Remove();
        victim->Remove();
    }
}

// Everything that death has to end is switched on first, then one hit kills. The checks follow
// what is sent at once, what waits in the queue, and what is left on the player, who can still be
// read after its removal.
TEST_F(PlayerDamageTest, DeathSendsItsEventsEndsEverythingRunningAndRemovesThePlayer) {
    PlayerTestEvents events;
    Kernel* kernel = GetKernel();
    // A negative slot would mean that the module was not taken in, and the subscriptions below
    // need a valid one.
    const int32_t slot = kernel->AddModule(&events);
    ASSERT_GE(slot, 0);
    for (int32_t id : {game::kEventPlayerDied, game::kEventPlayerUseTarget, game::kEventPlayerRageStopped})
        ASSERT_TRUE(kernel->Subscribe(slot, id));

    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // Without hit boxes and a body at the start, their absence after the death would prove
    // nothing.
    ASSERT_GT(player->GetHitBoxCount(), 0);
    ASSERT_NE(player->GetCharacterBody(), nullptr);
    player->rageMode = true;
    // At 1 the rage does not lessen the bullet, so 100 - 500 gives exactly -400.
    player->m_rageObtainedDamageScale = 1.0f;
    player->m_alienView = true;
    player->m_explosionRing = true;
    player->m_explosionRingStarted = 5.0f;
    player->m_wantAim = player->m_wantFire = player->m_wantBlocking = true;
    player->m_using = true;
    // The player itself serves as the entity in use; death has to clear the id along with the
    // flag.
    player->m_usingEntity = player->m_id;
    GetGameTimer().SetDelta(0.05f);
    GetGameTimer().SetTimeFactor(0.25f);

    player->TakeDamage(Hit(ai::kDmgBullet, 500.0f));
    // 50016 is sent at once; 50019 and the rage's 50014 wait for the queue.
    EXPECT_EQ(events.heard, (std::vector<std::vector<int32_t>>{{game::kEventPlayerDied, 0}}));
    // Delivers the two queued events in the order they were sent. The -1 of the use target says
    // that there is nothing left to use.
    kernel->Dispatch();
    // The module is a local of this test, so the kernel has to forget it before the test ends.
    kernel->RemoveModule(slot);
    EXPECT_EQ(events.heard, (std::vector<std::vector<int32_t>>{{game::kEventPlayerDied, 0},
                                                               {game::kEventPlayerUseTarget, -1},
                                                               {game::kEventPlayerRageStopped, 0}}));
    EXPECT_TRUE(player->IsDead());
    EXPECT_TRUE(player->IsRemoved());
    EXPECT_FLOAT_EQ(player->m_health, -400.0f);
    // The physics parts are gone as soon as the hit returns, not only when the entity itself is
    // cleared away.
    EXPECT_EQ(player->GetHitBoxCount(), 0);
    EXPECT_EQ(player->GetCharacterBody(), nullptr);
    EXPECT_EQ(player->m_currentActivity, 0);
    EXPECT_FALSE(player->rageMode || player->m_alienView || player->m_wantAim || player->m_wantFire ||
                 player->m_wantBlocking || player->m_using);
    EXPECT_EQ(player->m_usingEntity, ai::EntityId{});
    EXPECT_FLOAT_EQ(player->m_explosionRingStarted, -1.0f);
    // Death ends the alien view before the rage, the other way round than SwitchOffAbilities does.
    EXPECT_EQ(Effects(), (std::vector<std::string>{"EndAlienView", "StopRageMode", "PlayerDeath"}));
    // The rage's end put the world's time back; the frame's delta is the world's.
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
    EXPECT_FLOAT_EQ(GetGameTimer().GetDelta(), 0.05f);

    // A dead player takes no second death.
    player->TakeDamage(Hit(ai::kDmgBullet, 500.0f));
    EXPECT_EQ(Effects().size(), 3u);
}

TEST_F(PlayerDamageTest, DeathReleasesTheTriggerLowersTheBlockAndLeavesTheTurret) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    auto* rifle = game::WeaponBase::Cast(Spawn("rifle", "rifle"));
    auto* shield = game::Shield::Cast(Spawn("guard", "guard"));
    ai::BaseEntity* turret = Spawn("prop", "turret");
    ASSERT_TRUE(rifle != nullptr && shield != nullptr && turret != nullptr);
    // The getter is checked as well, because death reaches the trigger through the weapon the
    // player holds.
    player->SetRangedWeapon(rifle);
    ASSERT_EQ(player->GetRangedWeapon(), rifle);
    player->m_shield = shield->m_id;
    // Raises the block on the player and activates the shield, which has to be assigned before.
    player->StartBlock();
    ASSERT_TRUE(rifle->SetFire(true));
    // Firing, blocking and an active shield are confirmed first, so the checks after the death
    // show a real change.
    ASSERT_TRUE(rifle->m_fire && player->m_isBlockActive && shield->IsActive());
    player->m_isFiring = true;
    player->m_turret = turret->m_id;
    // The delay is still running, and death has to leave the turret all the same.
    player->m_turretUsingDelay = 0.2f; // just mounted

    player->TakeDamage(Hit(ai::kDmgBullet, 500.0f));
    EXPECT_TRUE(player->IsRemoved());
    EXPECT_FALSE(rifle->m_fire || player->m_isFiring);
    EXPECT_FALSE(player->m_isBlockActive || shield->IsActive());
    EXPECT_FALSE(ai::EntityId::IsValid(player->m_turret));
}

TEST_F(PlayerDamageTest, ThePhysicsStateIsAZeroByteThenTheCharactersAndHitBoxesNameTheirBones) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    BinaryBuffer image;
    ASSERT_TRUE(player->SavePhysicsState(image));
    // One byte from the player and one from the base character. The second is 1 because the
    // character has a body.
    ASSERT_EQ(image.GetSize(), 2u);
    EXPECT_EQ(image.GetData()[0], 0);
    EXPECT_EQ(image.GetData()[1], 1); // the character has a body
    // Writing leaves the position at the end, so the image has to be rewound before it is read.
    image.Rewind();
    EXPECT_TRUE(player->RestorePhysicsState(image));
    // The first byte alone is not enough: the restore has to fail when the character's part is
    // missing, and also when there is nothing at all.
    BinaryBuffer cut;
    ASSERT_TRUE(cut.WriteByte(0));
    cut.Rewind();
    EXPECT_FALSE(player->RestorePhysicsState(cut));
    BinaryBuffer empty;
    EXPECT_FALSE(player->RestorePhysicsState(empty));

    const RenderModel* model = player->GetModel();
    ASSERT_NE(model, nullptr);
    ASSERT_GT(player->GetHitBoxCount(), 0);
    for (int32_t i = 0; i < player->GetHitBoxCount(); ++i) {
        // A hit box keeps the index of its entry in the model, and that entry names the bone. The
        // lookup by body has to arrive at the same one.
        const auto& box = player->GetHitBox(i);
        EXPECT_EQ(player->GetBoneOfPhysicsObject(box.body), model->hitBoxes[box.modelHitBox].bone);
    }
    ai::BaseEntity* other = Spawn("monster", "other");
    ASSERT_NE(other, nullptr);
    auto* creature = game::BaseCharacter::Cast(other);
    ASSERT_TRUE(creature != nullptr && creature->GetHitBoxCount() > 0);
    // The body is a valid hit box, but of another creature, so the player answers -1 just as it
    // does for null.
    EXPECT_EQ(player->GetBoneOfPhysicsObject(creature->GetHitBox(0).body), -1);
    EXPECT_EQ(player->GetBoneOfPhysicsObject(nullptr), -1);
}

// The amount is paid whole or not at all: 10 of 10 leaves 0, while 11 of 10 answers false and
// leaves the 10. The energizer answers true for any of these amounts and takes nothing.
TEST_F(PlayerDamageTest, EnergyIsSpentOnlyWhenItCoversTheAmountAndNeverUnderTheEnergizer) {
    struct Case {
        const char* what;
        bool energizer;
        float amount;
        bool spent;
        float energyAfter;
    };
    const Case cases[] = {
        {"5 of 10", false, 5.0f, true, 5.0f},
        {"all 10", false, 10.0f, true, 0.0f},
        {"11 of 10", false, 11.0f, false, 10.0f},
        {"the energizer pays 1000", true, 1000.0f, true, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        player->energizer = c.energizer;
        player->m_energy = 10.0f;
        EXPECT_EQ(player->SpendEnergy(c.amount), c.spent);
        EXPECT_FLOAT_EQ(player->m_energy, c.energyAfter);
        player->Remove();
    }
}

// A frame of 0.1 s costs the alien view 2 and the rage 5, so 10 lasts for five frames or two. At
// exactly 0 the ability is still on; the next frame cannot be paid and ends it.
TEST_F(PlayerDamageTest, TheDrainsEndTheAlienViewAndRageWhenTheEnergyRunsOut) {
    struct Case {
        const char* what;
        bool rage, energizer;
        int32_t framesOn; // 0.1 s frames that keep it on
        std::vector<std::string> effects;
    };
    const Case cases[] = {
        {"alien view at 20/s with 10 ends after half a second", false, false, 5, {"EndAlienView"}},
        {"rage at 50/s with 10 ends after a fifth of a second", true, false, 2, {"StopRageMode"}},
        {"the energizer drains nothing", false, true, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerCharacter* player = Player();
        ASSERT_NE(player, nullptr);
        GetGameTimer().SetDelta(0.1f);
        player->energizer = c.energizer;
        player->m_energy = 10.0f;
        player->m_alienViewEnergyCost = 20.0f;
        player->m_rageEnergyCost = 50.0f;
        player->rageMode = c.rage;
        // Just one of the two is on in each case, so the other's update has nothing to drain.
        player->m_alienView = !c.rage;
        for (int32_t i = 0; i < c.framesOn; ++i) {
            player->UpdateRage();
            player->UpdateAlienView();
        }
        EXPECT_TRUE(player->rageMode || player->m_alienView);
        // 100 frames of the alien view would have cost 200, yet the energizer leaves the 10
        // untouched.
        EXPECT_FLOAT_EQ(player->m_energy, c.energizer ? 10.0f : 0.0f);
        // One frame more than the energy covers.
        player->UpdateRage();
        player->UpdateAlienView();
        EXPECT_EQ(player->rageMode || player->m_alienView, c.energizer);
        EXPECT_EQ(Effects(), c.effects);
        player->Remove();
    }
}

TEST_F(PlayerDamageTest, SwitchingTheAbilitiesOffEndsRageAlienViewIsolationAndTheRinging) {
    PlayerCharacter* player = Player();
    ASSERT_NE(player, nullptr);
    // All four are switched on by their flags alone, so no start effects are recorded ahead of the
    // two that end.
    player->rageMode = player->m_alienView = player->m_doSwarmIsolate = player->m_explosionRing = true;
    player->m_explosionRingStarted = 3.0f;
    GetGameTimer().SetTimeFactor(0.5f);
    player->SwitchOffAbilities();
    EXPECT_FALSE(player->rageMode || player->m_alienView || player->m_doSwarmIsolate ||
                 player->m_explosionRing);
    // -1 stands for no ringing, the same value that death leaves behind.
    EXPECT_FLOAT_EQ(player->m_explosionRingStarted, -1.0f);
    // The end of the rage also puts the world's time back to full speed.
    EXPECT_FLOAT_EQ(GetGameTimer().GetTimeFactor(), 1.0f);
    EXPECT_EQ(Effects(), (std::vector<std::string>{"StopRageMode", "EndAlienView"}));
    // Nothing runs any more: a second call calls nothing.
    player->SwitchOffAbilities();
    EXPECT_EQ(Effects().size(), 2u);
}

} // namespace
} // namespace kyv::test
