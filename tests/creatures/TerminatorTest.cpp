// The Terminator: its keys and its chain gun (bound, or the error when it
// cannot be had), the rule that leaves it kneeling at 1 health point and
// what still kills it, standing up again, the spin-up that never fires, the
// aim and its 30-degree limit, the fatality, the dissolve, the state choice
// and its states, and the saved members. Over the zombie tests' world with
// the walker made a Terminator, a small gun and the scene's render items
// (so that entities have model instances).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Terminator.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/weapons/Firearms.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Terminator;
using game::WeaponChainGun;

// Only the id is filled in; the other members keep the defaults of SequenceFrameCommand. The tests
// hand such a command straight to HandleFrameCommand, so a swing can start (31) or stop (32)
// without an animation having to reach that point of its clip.
SequenceFrameCommand TerminatorCommand(int32_t id) {
    SequenceFrameCommand command;
    command.command = id;
    return command;
}

bool TerminatorHidden(const ai::BaseEntity& entity) {
    return (entity.m_flags & ai::kEntityHidden) != 0;
}

// Each variant differs from the first by the keys its test needs. The 0/0 in terminator_plain is
// not a number, and the spawn test expects the default damage of 100 in its place; its missing
// pain_time likewise has to become 4. The rifle entry names a weapon that does exist but is of
// another class, which is a different failure from the name that has no definition.
constexpr const char* kTerminatorDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " chaingun = { class = 'WeaponChainGun', model = 'models/test/gun', fire_rate = 600, fire_range = 100,"
    "   bind_bone = 'Rwrist', bullet_damage_npc = 3 },"
    " rifle = { class = 'WeaponAKM', model = 'models/test/gun', bind_bone = 'Rwrist' },"
    " terminator = { class = 'Terminator', model = 'models/demo/terminator', health = 100, damageable = true,"
    "   ranged_weapon = 'chaingun', damage = 30, pain_time = 2, pain_sound = 'tone', death_sound = 'tone' },"
    " terminator_plain = { class = 'Terminator', model = 'models/demo/terminator', health = 100,"
    "   damageable = true, ranged_weapon = 'chaingun', damage = 0/0 },"
    " terminator_restore = { class = 'Terminator', model = 'models/demo/terminator', health = 100,"
    "   damageable = true, ranged_weapon = 'chaingun', pain_time = 1, restore_health = 80 },"
    " terminator_restore_high = { class = 'Terminator', model = 'models/demo/terminator', health = 100,"
    "   damageable = true, ranged_weapon = 'chaingun', pain_time = 1, restore_health = 150 },"
    " terminator_unarmed = { class = 'Terminator', model = 'models/demo/terminator', health = 100 },"
    " terminator_missing = { class = 'Terminator', model = 'models/demo/terminator', health = 100,"
    "   ranged_weapon = 'no_such_gun' },"
    " terminator_rifle = { class = 'Terminator', model = 'models/demo/terminator', health = 100,"
    "   ranged_weapon = 'rifle' },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    "}";

// The walker with the Terminator's activities: the blow turns swing between
// frame commands 31 and 32; the rest reuse the walker's clips (one second
// each).
std::string TerminatorModelText() {
    // The text starts as the complete walker model and the Terminator's animations are appended to
    // it, so the walker's own activities stay available for walking and turning. Activity 30, for
    // example, adds the line "anim t30 walker_attack" followed by that activity's name, then the
    // block with its two timed commands.
    std::string text = modeltool::WalkerModelText("walker");
    // The activity's name is looked up from its number, so the model text and the numbers the
    // tests compare m_currentActivity with cannot drift apart. The buffer is captured by reference
    // because each call appends to it.
    const auto anim = [&text](const char* clip, int32_t activity, const char* commands = nullptr) {
        text += std::string("anim t") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    // With clips of one second the swing is live from 0.2 to 0.8, that is for 0.6 s of each blow.
    // The melee test looks at its state after six frames of 0.05 s, which is inside this window.
    const char* swing = "    time 0.2 ai_attack1_start\n    time 0.8 ai_attack1_stop\n";
    for (int32_t activity = 30; activity <= 33; ++activity) anim("attack", activity, swing);
    // These numbers return in the checks below: 34 is the stance while firing, 132 the fall to the
    // knee, 133 the kneeling itself, 134 the standing up and 186 the fatality. Changing one here
    // means changing the expectation that reads it.
    anim("idle", 34);
    anim("pain", 132);
    anim("idle", 133);
    anim("pain", 134);
    anim("die", 186);
    return text;
}

// Time moves in three ways in these tests, and they are not interchangeable. Step advances the
// clock and runs the whole Update of one Terminator; RunStates is used where the state thread is
// what matters; and some tests move the clock themselves and call Think, ThinkExtras or PostThink
// alone, to see the effect of that one stage.
class TerminatorTest : public CreatureClassWorldTest<Terminator> {
protected:
    const char* DefsScript() const override { return kTerminatorDefs; }
    void WriteClassData() override {
        WriteText("models/demo/terminator.model", TerminatorModelText());
        WriteGunModel();
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        // A fatal assertion in the base class returns from the base SetUp but not from this one,
        // so it has to be asked for here. Without the check the lines below would run on a world
        // that was not built.
        if (HasFatalFailure()) return;
        // The scene's reserved items: entities spawned from now on get model
        // instances.
        GetScene().InitRender();
        // The cvar is a global that outlives a single test, and it decides whether a killing
        // explosion gibs or dissolves. It is put to 0 both before and after each test, so a test
        // that turned it on and stopped early cannot change the next one.
        g_lowViolence.SetInt(0);
        // Stimuli other tests left (shots, impacts) would be heard here.
        ai::AiStimuli::Clear();
        // The physics script the world's start-up looks for is not in the
        // test's data.
        m_log->Clear();
    }
    // The world goes down before the scene is unloaded and shut down, the reverse of SetUp,
    // because the entities hold model instances that exist through the scene's render items.
    void TearDown() override {
        ai::AiStimuli::Clear();
        g_lowViolence.SetInt(0);
        ZombieWorldTest::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }

    // Whole updates of the Terminator alone.
    static void Step(Terminator& terminator, int32_t frames = 1) {
        // The clock moves before the update, so the Terminator already sees the new time. A frame
        // may remove it, which is why the removal is asked again each time round; the remaining
        // frames then just advance the clock. Thirty frames are 1.5 s whether or not it lived that
        // long.
        for (int32_t i = 0; i < frames; ++i) {
            GameTimer& timer = GetGameTimer();
            timer.SetGameTime(timer.GetGameTime() + kFrame);
            if (!terminator.IsRemoved()) terminator.Update();
        }
    }
    // The enemy's facts as the perception leaves them, where it stands.
    static void SetEnemy(Terminator& terminator, ai::BaseEntity& enemy, uint8_t flags) {
        // The fields are written directly so that a state can be tried with exactly the facts a
        // case needs. With the Terminator at the origin and the enemy at (0, 1, -10), the full
        // distance is about 10.05 and the flat one 10. Tests that need a particular yaw overwrite
        // m_yawToEnemy after this call, since it is computed here from the positions.
        terminator.m_enemy = enemy.m_id;
        terminator.m_enemyLastKnownPos = enemy.GetWorldPosition();
        terminator.m_perceptionFlags = flags;
        const Vec3 way = enemy.GetWorldPosition() - terminator.GetWorldPosition();
        terminator.m_distToEnemy = way.Length();
        terminator.m_distToEnemy2d = Vec3{way.x, 0.0f, way.z}.Length();
        terminator.m_yawToEnemy = terminator.GetYawTo(enemy.GetWorldPosition());
    }
    // The type is a set of bits, so callers can combine kinds, such as kDmgBullet with
    // kDmgAlwaysGib. No entity is named as the source, which leaves the outcome to the type, the
    // amount and the Terminator's own condition.
    static ai::DamageInfo Hit(uint32_t type, float amount) {
        ai::DamageInfo damage;
        damage.InitWithDir(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, amount, nullptr, nullptr, type);
        return damage;
    }
    static void ExpectAt(const Vec3& a, const Vec3& b, float tolerance = 1e-3f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
};

// --- Spawn and the gun ----------------------------------------------------------------------------

TEST_F(TerminatorTest, SpawnReadsItsKeysAndBindsAChainGunToItsBone) {
    struct Case {
        const char* def;
        float damage, painTime;
    };
    // The first definition gives both keys and must have them read back as written. The second
    // gives an unusable damage and no pain time, so 100 and 4 are the defaults.
    const Case cases[] = {{"terminator", 30.0f, 2.0f}, {"terminator_plain", 100.0f, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Terminator* terminator = Make(c.def);
        ASSERT_NE(terminator, nullptr);
        EXPECT_FLOAT_EQ(terminator->m_meleeAttack.GetDamage(), c.damage);
        EXPECT_FLOAT_EQ(terminator->m_painTime, c.painTime);
        EXPECT_EQ(terminator->m_meleeAttack.GetOwner(), terminator->m_id);
        EXPECT_EQ(terminator->m_hullType, 4);
        EXPECT_TRUE(terminator->m_glowFadeoutOnDeath);
        EXPECT_EQ(terminator->GetCharacterKind(), 4);
        // The value is the activity the fatality plays: StartFatality is expected to leave
        // m_currentActivity at the same 186.
        EXPECT_EQ(terminator->HasFatality(), 186);
        EXPECT_TRUE(terminator->CanGib(ai::DamageInfo{}, 0));

        WeaponChainGun* gun = terminator->GetChainGun();
        ASSERT_NE(gun, nullptr);
        // Owner and parent are separate links and both must lead to the Terminator. The parent
        // link together with the bone index makes the gun follow the hand; GetChainGun hands out a
        // pointer, while the Terminator itself stores an entity id.
        EXPECT_EQ(gun->GetOwner(), terminator);
        EXPECT_EQ(gun->GetParent(), terminator);
        EXPECT_EQ(gun->m_parentBone, terminator->FindBone("Rwrist"));
        EXPECT_FLOAT_EQ(gun->m_bulletDamage, 3.0f); // the creature's damage
        // The gun's own box, reaching 0.5 further along -z.
        const Vec3& min = gun->m_localBoundsMin;
        const Vec3& max = gun->m_localBoundsMax;
        ExpectAt(terminator->m_meleeAttack.GetBoxMin(), Vec3{min.x, min.y, min.z - 0.5f});
        ExpectAt(terminator->m_meleeAttack.GetBoxMax(), max);
    }
    EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_FATAL), 0);
}

TEST_F(TerminatorTest, WithoutAChainGunItSaysSoAndItsGunCallsDoNothing) {
    // Three ways to end up without a chain gun: no key at all, a name without a definition, and a
    // weapon of another class. All must look the same from outside, with an invalid id, a null
    // GetChainGun and the same message. The log is emptied for each, so a message found belongs to
    // this case.
    for (const char* def : {"terminator_unarmed", "terminator_missing", "terminator_rifle"}) {
        SCOPED_TRACE(def);
        m_log->Clear();
        Terminator* terminator = Make(def);
        ASSERT_NE(terminator, nullptr);
        EXPECT_FALSE(ai::EntityId::IsValid(terminator->m_rangedWeapon));
        EXPECT_EQ(terminator->GetChainGun(), nullptr);
        const std::string line = std::string("'") + terminator->GetName() + "': Can't spawn weapon";
        EXPECT_TRUE(m_log->Contains(line.c_str())) << line;
        // Nothing is bound to it: a rifle that was spawned went again.
        EXPECT_EQ(terminator->GetFirstChild(), nullptr);

        // With no gun each call has to return before it changes the Terminator's own members. An
        // armed timeout, a set m_isFiring or a live swing would otherwise describe a gun that is
        // not there. The last calls have no value to compare; running through them without a gun
        // is the check.
        terminator->StartWarmUp();
        EXPECT_FLOAT_EQ(terminator->m_prepareFireTimeout, 0.0f);
        terminator->StartFire();
        EXPECT_FALSE(terminator->m_isFiring);
        terminator->HandleFrameCommand(TerminatorCommand(31), 0.0f);
        EXPECT_EQ(terminator->m_meleeAttack.GetLife(), 0.0f);
        terminator->ThinkExtras();
        terminator->PostThink();
        terminator->SetActive(false);
        terminator->SetActive(true);
    }
}

TEST_F(TerminatorTest, ADeactivatedTerminatorStopsAndHidesItsGun) {
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_NE(gun, nullptr);
    terminator->StartFire();
    // No frame passes in this test, so the gun's update is run once by hand. The check that it has
    // left idle gives the later return to idle its meaning; a gun that had never started would
    // pass that one too.
    gun->UpdateFiring();
    EXPECT_NE(gun->m_state, WeaponChainGun::kStateIdle);
    terminator->SetActive(false);
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);
    EXPECT_FALSE(gun->m_fire);
    EXPECT_TRUE(TerminatorHidden(*gun));
    terminator->SetActive(true);
    EXPECT_FALSE(TerminatorHidden(*gun));
}

// --- Damage, kneeling and death -------------------------------------------------------------------

TEST_F(TerminatorTest, ALethalHitLeavesItKneelingAtOneHealthPoint) {
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    // The hit of 80 would take 50 down to -30. Instead the loss is capped at health - 1 = 49,
    // which leaves 1 point, and m_pain is set. That flag is what kneeling means throughout these
    // tests, and GetIdleState answers with the pain state while it is on.
    terminator->m_health = 50.0f;
    terminator->TakeDamage(Hit(ai::kDmgBullet, 80.0f));
    EXPECT_FALSE(terminator->IsDead());
    EXPECT_FLOAT_EQ(terminator->m_health, 1.0f);
    EXPECT_TRUE(terminator->m_pain);
    EXPECT_EQ(terminator->GetIdleState(), kStatePain);
    // health - 1 = 0 is the cap now: no bullet takes the last point.
    for (const float amount : {0.5f, 1.0f, 5000.0f}) {
        terminator->TakeDamage(Hit(ai::kDmgBullet, amount));
        EXPECT_FLOAT_EQ(terminator->m_health, 1.0f) << amount;
    }
    // A hit that leaves more than 1 point is taken whole.
    Terminator* other = Make("terminator");
    ASSERT_NE(other, nullptr);
    // Here 100 - 30 = 70 is above 1, so the cap does not apply and m_pain stays off. A Terminator
    // that has been hit is therefore not kneeling unless the hit would have been lethal.
    other->TakeDamage(Hit(ai::kDmgBullet, 30.0f));
    EXPECT_FLOAT_EQ(other->m_health, 70.0f);
    EXPECT_FALSE(other->m_pain);
}

TEST_F(TerminatorTest, KneelingOnlyAnExplosionOrAnAlwaysGibbingExplosiveBulletKills) {
    struct Case {
        const char* what;
        bool kneeling;
        uint32_t type;
        bool lowViolence;
        bool dies, removed;
    };
    // Both conditions are needed, the kneeling and the right kind of damage. An explosion is
    // enough by itself; an explosive bullet needs the always-gib bit as well, and that bit does
    // nothing for an ordinary bullet. The last row shows that lowViolence changes how it dies and
    // not whether it dies.
    const Case cases[] = {
        {"standing explosion", false, ai::kDmgExplosion, false, false, false},
        {"kneeling club", true, ai::kDmgClub, false, false, false},
        {"kneeling explosive bullet", true, ai::kDmgExplosiveBullet, false, false, false},
        {"kneeling always-gib bullet", true, ai::kDmgBullet | ai::kDmgAlwaysGib, false, false, false},
        {"kneeling explosion gibs", true, ai::kDmgExplosion, false, true, true},
        {"kneeling always-gib explosive bullet gibs", true, ai::kDmgExplosiveBullet | ai::kDmgAlwaysGib,
         false, true, true},
        {"kneeling explosion with lowViolence dissolves", true, ai::kDmgExplosion, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_lowViolence.SetInt(c.lowViolence ? 1 : 0);
        Terminator* terminator = Make("terminator");
        ASSERT_NE(terminator, nullptr);
        WeaponChainGun* gun = terminator->GetChainGun();
        ASSERT_NE(gun, nullptr);
        // One point of health against one point of damage is lethal by the plain numbers in each
        // row. Whether it lives is then decided by the kneeling rule alone, not by how strong the
        // hit was.
        terminator->m_health = 1.0f;
        terminator->m_pain = c.kneeling;
        terminator->TakeDamage(Hit(c.type, 1.0f));
        EXPECT_EQ(terminator->IsDead(), c.dies);
        EXPECT_EQ(terminator->IsRemoved(), c.removed);
        // The gun goes with a gibbed Terminator.
        EXPECT_EQ(gun->IsRemoved(), c.removed);
        // TakeDamage itself has switched the state by the time it returns; no frame is run in
        // between. The dead Terminator stays in the world until the dissolve ends, which is why
        // dying and being removed are separate columns.
        if (c.dies && !c.removed) {
            EXPECT_EQ(Running(*terminator), kStateDissolve);
        }
        // This holds for the standing row as well: it began with m_pain off, and the explosion
        // that would have been lethal has put it on its knee with its 1 point. A second explosion
        // would then kill it, as the row for the kneeling one shows.
        if (!c.dies) {
            EXPECT_FLOAT_EQ(terminator->m_health, 1.0f);
            EXPECT_TRUE(terminator->m_pain);
        }
        if (!terminator->IsRemoved()) terminator->Remove();
    }
}

TEST_F(TerminatorTest, ItDissolvesOverOneSecondTogetherWithItsGun) {
    g_lowViolence.SetInt(1);
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_TRUE(gun != nullptr && terminator->m_modelInstance != nullptr && gun->m_modelInstance != nullptr);
    // One bit is set beforehand so that the dissolve has something to clear. The mask 0x3000000
    // covers this bit and 0x1000000: had the dissolve merely added its own, the masked value would
    // be 0x3000000 instead of the expected 0x1000000.
    terminator->m_modelInstance->SetEffectFlags(0x2000000u, 0x2000000u);
    terminator->m_pain = true;
    terminator->m_health = 1.0f;
    terminator->TakeDamage(Hit(ai::kDmgExplosion, 10.0f));
    ASSERT_TRUE(terminator->IsDead());
    const float start = Now();
    float last = -1.0f;
    // Sixty frames are 3 s, three times what the dissolve should take, so a dissolve that does not
    // end fails the checks after the loop instead of hanging.
    for (int32_t i = 0; i < 60 && !terminator->IsRemoved(); ++i) {
        Step(*terminator);
        // The update just run may have removed the Terminator and its gun, and their model
        // instances must not be read after that.
        if (terminator->IsRemoved()) break;
        for (ModelInstance* instance : {terminator->m_modelInstance, gun->m_modelInstance}) {
            EXPECT_EQ(instance->GetEffectFlags() & 0x3000000u, 0x1000000u);
            EXPECT_TRUE(instance->IsControllerSet(1));
        }
        // Controller 1 carries the progress of the dissolve. Starting last at -1 lets a first
        // value of 0 pass; from then on the value may not fall, and the gun must show the same one
        // as the body, so that the two fade as one.
        const float value = terminator->m_modelInstance->GetControllerValue(1);
        EXPECT_GE(value, last);
        EXPECT_FLOAT_EQ(gun->m_modelInstance->GetControllerValue(1), value);
        last = value;
    }
    EXPECT_TRUE(terminator->IsRemoved());
    EXPECT_TRUE(gun->IsRemoved());
    // A second with a frame for each stage.
    EXPECT_NEAR(Now() - start, 1.0f, 0.15f);
    // The removing frame is left before its value can be read, so the end value itself may go
    // unseen. Above 0.8 is enough to show that the fade had almost run out and was not cut short.
    EXPECT_GT(last, 0.8f);
    EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_FATAL), 0);
}

TEST_F(TerminatorTest, KneelingPlaysOutAndItStandsUpWithRestoredHealth) {
    struct Case {
        const char* def;
        float healthWhileKneeling;
        float health, maxHealth;
    };
    const Case cases[] = {
        {"terminator", 1.0f, 50.0f, 100.0f},               // half the maximum
        {"terminator", 70.0f, 70.0f, 100.0f},              // more than half stays
        {"terminator_restore", 1.0f, 80.0f, 100.0f},       // restore_health
        {"terminator_restore_high", 1.0f, 150.0f, 150.0f}, // above the maximum raises it
    };
    // Each row writes its health while the Terminator is already down, so what is tested is the
    // rule applied on standing up. Without restore_health that is the larger of the current health
    // and half the maximum: 1 becomes 50, 70 stays 70. With 150 against a maximum of 100, both end
    // at 150.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " at " + std::to_string(c.healthWhileKneeling));
        Terminator* terminator = Make(c.def);
        ASSERT_NE(terminator, nullptr);
        terminator->m_health = 10.0f;
        terminator->TakeDamage(Hit(ai::kDmgBullet, 100.0f));
        ASSERT_TRUE(terminator->m_pain);
        EXPECT_EQ(terminator->SelectState(), kStatePain);
        // The thread starts in combat and not in the pain state, so the Terminator has to find its
        // way to kneeling through its own state choice.
        terminator->m_stateThread.ResetToState(kStateCombat, 0.0f);
        RunStates(*terminator);
        EXPECT_EQ(Running(*terminator), kStatePain);
        EXPECT_EQ(terminator->m_currentActivity, 132);
        EXPECT_TRUE(terminator->IsStunned());
        terminator->m_health = c.healthWhileKneeling;
        // Twenty-two frames are 1.1 s, just past the end of the one-second clip. Fewer than twenty
        // would still find activity 132 playing.
        RunStates(*terminator, 22); // the one-second fall to the knee
        EXPECT_EQ(terminator->m_currentActivity, 133);
        // At this point m_stateTimer holds the game time at which the kneeling ends, so taking
        // m_painTime off gives the time it began. With a pain time of 2 and a timer at 8.1, it
        // began at 6.1. The loop below waits for m_pain to drop and gives up 10 s after that
        // beginning.
        const float kneeling = terminator->m_stateTimer - terminator->m_painTime;
        while (terminator->m_pain && Now() < kneeling + 10.0f) RunStates(*terminator);
        EXPECT_FALSE(terminator->m_pain);
        EXPECT_NEAR(Now(), kneeling + terminator->m_painTime, 0.1f);
        // The flag drops when the standing up begins, not when it is finished. The state is still
        // the pain state while 134 plays, yet the health is already restored and the Terminator no
        // longer counts as stunned. Code that asks m_pain and code that asks the state get
        // different answers during this second.
        EXPECT_EQ(terminator->m_currentActivity, 134);
        EXPECT_FLOAT_EQ(terminator->m_health, c.health);
        EXPECT_FLOAT_EQ(terminator->m_maxHealth, c.maxHealth);
        EXPECT_FALSE(terminator->IsStunned());
        RunStates(*terminator, 22); // standing up
        EXPECT_NE(Running(*terminator), kStatePain);
        terminator->Remove();
    }
}

// --- The fatality ----------------------------------------------------------------------------------

TEST_F(TerminatorTest, AFatalityIsOpenOnlyToAKneelingTerminatorFacingThePlayer) {
    Terminator* terminator = Make("terminator");
    auto* player = Make<ai::BaseEntity>("target");
    ASSERT_TRUE(terminator && player);
    const float degree = 0.017453292f;
    // Yaw 0 is straight ahead along -z and a positive yaw goes toward +x. For 59 degrees at 1.5
    // the point is about (1.29, height, -0.77).
    const auto at = [degree](float yaw, float distance, float height) {
        return Vec3{std::sin(yaw * degree) * distance, height, -std::cos(yaw * degree) * distance};
    };
    struct Case {
        const char* what;
        bool kneeling, dead;
        Vec3 player;
        bool open;
    };
    // The rows sit close on both sides of each limit: 59 degrees is open and 61 is not, 0.39 of
    // height difference is open and 0.41 is not. Being dead overrules all of it, even for a
    // kneeling Terminator with the player right ahead.
    const Case cases[] = {
        {"standing", false, false, at(0.0f, 1.5f, 0.0f), false},
        {"kneeling ahead", true, false, at(0.0f, 1.5f, 0.0f), true},
        {"59 degrees right", true, false, at(59.0f, 1.5f, 0.0f), true},
        {"59 degrees left", true, false, at(-59.0f, 1.5f, 0.0f), true},
        {"61 degrees", true, false, at(61.0f, 1.5f, 0.0f), false},
        {"0.39 above", true, false, at(0.0f, 1.5f, 0.39f), true},
        {"0.41 below", true, false, at(0.0f, 1.5f, -0.41f), false},
        {"dead", true, true, at(0.0f, 1.5f, 0.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        terminator->m_pain = c.kneeling;
        // The qualification matters. BaseMonster has an m_flags of its own, holding bits such as
        // kFlagFatality, which hides the entity's m_flags with the dead and usable bits. The cast
        // is there because the bit operators widen to int. The flag is both set and cleared since
        // one Terminator serves all rows.
        terminator->ai::BaseEntity::m_flags =
            uint8_t(c.dead ? terminator->ai::BaseEntity::m_flags | ai::kEntityDead
                           : terminator->ai::BaseEntity::m_flags & ~ai::kEntityDead);
        player->SetPos(c.player);
        EXPECT_EQ(terminator->CanDoFatality(player), c.open);
    }
    // The last row left it marked dead, which would be a reason for refusing by itself. With the
    // mark gone and m_pain still set, the null player is what the refusal below depends on.
    terminator->ai::BaseEntity::m_flags = uint8_t(terminator->ai::BaseEntity::m_flags & ~ai::kEntityDead);
    EXPECT_FALSE(terminator->CanDoFatality(nullptr));
}

TEST_F(TerminatorTest, TheFatalityHoldsItThenKillsItIntoTheDissolve) {
    Terminator* terminator = Make("terminator");
    auto* player = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -1.5f});
    ASSERT_TRUE(terminator && player);
    terminator->m_pain = true;
    terminator->m_health = 1.0f;
    // The usable bit is turned on so that its removal by FinishFatality can be seen; with the bit
    // off from the start, the check at the end would prove nothing.
    terminator->BaseEntity::m_flags = uint8_t(terminator->BaseEntity::m_flags | ai::kEntityUsable);
    terminator->StartFatality(player);
    EXPECT_EQ(Running(*terminator), kStateConvulsion);
    EXPECT_EQ(terminator->m_currentActivity, 186);
    EXPECT_NE(terminator->m_flags & BaseMonster::kFlagFatality, 0);
    // An explosion is the one plain kind of damage that kills a kneeling Terminator, so it is the
    // strictest trial of being held: 100 points against 1, and it must live until FinishFatality.
    terminator->TakeDamage(Hit(ai::kDmgExplosion, 100.0f)); // held: no damage
    EXPECT_FALSE(terminator->IsDead());
    terminator->FinishFatality(player);
    EXPECT_TRUE(terminator->IsDead());
    EXPECT_FALSE(terminator->IsRemoved()); // no gibs while held, even with lowViolence off
    EXPECT_EQ(Running(*terminator), kStateDissolve);
    EXPECT_EQ(terminator->m_flags & BaseMonster::kFlagFatality, 0);
    EXPECT_EQ(terminator->BaseEntity::m_flags & ai::kEntityUsable, 0);
    // Thirty frames are 1.5 s, enough for the dissolve of about one second to run to the removal.
    Step(*terminator, 30);
    EXPECT_TRUE(terminator->IsRemoved());
}

// --- The gun's control and aim -------------------------------------------------------------------------

TEST_F(TerminatorTest, ASpinUpThatNeverFiresStopsTheGunAfterThreeToFiveSeconds) {
    // The timeout is drawn at random, so several seeds are tried, and fixing each one makes a
    // failing draw repeatable.
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        SRand(seed);
        Terminator* terminator = Make("terminator");
        ASSERT_NE(terminator, nullptr);
        WeaponChainGun* gun = terminator->GetChainGun();
        ASSERT_NE(gun, nullptr);
        terminator->StartWarmUp();
        EXPECT_FALSE(terminator->m_isFiring);
        EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpStart);
        const float timeout = terminator->m_prepareFireTimeout;
        EXPECT_GE(timeout, 3.0f);
        EXPECT_LE(timeout, 5.0f);
        // A second spin-up keeps the running timeout.
        terminator->Think();
        // The timeout is an amount that Think counts down, not a moment on the clock. After one
        // frame a 4.0 has become 3.95, and a second StartWarmUp must leave it there; starting it
        // afresh on each call would let a Terminator that keeps asking spin its gun without end.
        terminator->StartWarmUp();
        EXPECT_LT(terminator->m_prepareFireTimeout, timeout);
        // The Think above took one frame off the timeout without the clock moving, so the start is
        // put one frame back to make the elapsed time comparable with the full timeout.
        const float start = Now() - kFrame;
        while (gun->m_state != WeaponChainGun::kStateIdle && Now() < start + 10.0f) {
            GetGameTimer().SetGameTime(Now() + kFrame);
            terminator->Think();
        }
        EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);
        EXPECT_NEAR(Now() - start, timeout, kFrame + 1e-3f);
        EXPECT_FLOAT_EQ(terminator->m_prepareFireTimeout, 0.0f);
        terminator->Remove();
    }
    // Firing in time keeps the gun going.
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    WeaponChainGun* gun = terminator->GetChainGun();
    terminator->StartWarmUp();
    terminator->StartFire();
    EXPECT_TRUE(gun->m_fire);
    EXPECT_TRUE(terminator->m_isFiring);
    // 120 frames are 6 s, more than the longest timeout of 5 s. A timeout that was not called off
    // by StartFire would have stopped the gun by now. Nothing but the Terminator's Think runs
    // here, so it is also what brings the gun from its warm-up to firing.
    for (int32_t i = 0; i < 120; ++i) {
        GetGameTimer().SetGameTime(Now() + kFrame);
        terminator->Think();
    }
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateFiring);
    terminator->StopFire();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);
}

TEST_F(TerminatorTest, TheGunFiresAtTheEnemyWithinThirtyDegreesOfPitchElseStraightAhead) {
    Terminator* terminator = Make("terminator");
    auto* enemy = Make<ai::BaseEntity>("target");
    ASSERT_TRUE(terminator && enemy);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_NE(gun, nullptr);
    const int32_t pitchIndex = LookupPoseParameter("AimPitch");
    const int32_t yawIndex = LookupPoseParameter("AimYaw");
    ASSERT_TRUE(pitchIndex >= 0 && yawIndex >= 0);
    struct Case {
        const char* what;
        bool enemy, firing;
        Vec3 at;
        bool atEnemy;
    };
    // Seen from the ground, (5, 6, -20) is about 16 degrees up and within the limit, while 40 up
    // at a distance of 20 is about 63 degrees and outside it. The last two rows have a perfect
    // target and still aim ahead, because the gun must be firing and there must be an enemy.
    const Case cases[] = {
        {"level", true, true, Vec3{0.0f, 1.0f, -20.0f}, true},
        {"a little to the side and up", true, true, Vec3{5.0f, 6.0f, -20.0f}, true},
        {"far above", true, true, Vec3{0.0f, 40.0f, -20.0f}, false},
        {"far below", true, true, Vec3{0.0f, -40.0f, -20.0f}, false},
        {"level, only spinning", true, false, Vec3{0.0f, 1.0f, -20.0f}, false},
        {"no enemy", false, true, Vec3{0.0f, 1.0f, -20.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enemy->SetPos(c.at);
        terminator->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        // The last known position is written even in the row without an enemy, so it is the
        // missing id that makes the gun aim ahead, not a stale position.
        terminator->m_enemyLastKnownPos = c.at;
        terminator->m_isFiring = c.firing;
        terminator->ThinkExtras();
        if (c.atEnemy) {
            // The aim is the last known position plus the offset from the enemy's origin to its
            // centre, so the shots go at the body and not at the feet.
            ExpectAt(gun->m_npcAimingPoint, c.at + (enemy->GetCenter() - enemy->GetWorldPosition()));
        } else {
            // Forward is -z, hence the minus before the matrix's third row. The point lies 1000
            // away, where a small rounding error in the direction is multiplied by 1000, so the
            // tolerance is ten times wider than the default.
            const Matrix4 barrel = gun->GetBarrelMatrix();
            ExpectAt(gun->m_npcAimingPoint, barrel.GetTranslation() - barrel.GetRow(2) * 1000.0f, 1e-2f);
        }
    }

    // The poses move 60 degrees a second toward the aim and stop at 45.
    terminator->SetPoseParameter(pitchIndex, 0.0f);
    terminator->SetPoseParameter(yawIndex, 0.0f);
    // This place is about 63 degrees up and 87 degrees to the side, beyond 45 on both axes, so
    // both poses must end on their stop. The first call moves each by 60 * 0.05 = 3 degrees, and
    // fifteen calls reach 45; the forty that follow leave plenty to show that they stay there.
    enemy->SetPos(Vec3{20.0f, 40.0f, -1.0f});
    terminator->m_enemy = enemy->m_id;
    terminator->m_enemyLastKnownPos = enemy->GetWorldPosition();
    terminator->ThinkExtras();
    EXPECT_NEAR(terminator->GetPoseParameter(pitchIndex), 60.0f * kFrame, 1e-4f);
    EXPECT_NEAR(std::fabs(terminator->GetPoseParameter(yawIndex)), 60.0f * kFrame, 1e-4f);
    for (int32_t i = 0; i < 40; ++i) terminator->ThinkExtras();
    EXPECT_FLOAT_EQ(terminator->GetPoseParameter(pitchIndex), 45.0f);
    EXPECT_FLOAT_EQ(std::fabs(terminator->GetPoseParameter(yawIndex)), 45.0f);
    // Without an enemy both go back toward 0.
    terminator->m_enemy = ai::EntityId();
    terminator->ThinkExtras();
    // One frame back from the stop is 45 - 3 = 42: the pose returns at the same speed and does not
    // jump to 0.
    EXPECT_NEAR(terminator->GetPoseParameter(pitchIndex), 45.0f - 60.0f * kFrame, 1e-4f);
}

TEST_F(TerminatorTest, TheBlowSwingsWithTheGunBetweenItsFrameCommands) {
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_NE(gun, nullptr);
    terminator->HandleFrameCommand(TerminatorCommand(31), 0.0f);
    EXPECT_FLOAT_EQ(terminator->m_meleeAttack.GetLife(), 1.0f);
    ExpectAt(terminator->m_meleeAttack.GetPrevTransform().GetTranslation(), gun->GetWorldPosition());
    // Swung from 1.2 behind the gun, the blow sweeps through a target
    // between there and the gun.
    const Vec3 at = gun->GetWorldPosition();
    CreatureTestTarget* target = Target(at + Vec3{0.0f, 0.0f, 0.6f});
    ASSERT_NE(target, nullptr);
    // The gun stands still in this test, so a swing begun at its own place would sweep no
    // distance. Starting it again with an earlier transform 1.2 behind gives PostThink a path from
    // there to the gun, and the target at 0.6 lies halfway along it.
    terminator->m_meleeAttack.Start(1.0f, Matrix4::FromTranslation(at + Vec3{0.0f, 0.0f, 1.2f}));
    terminator->PostThink();
    ASSERT_EQ(target->hits.size(), 1u);
    EXPECT_EQ(target->hits[0].m_type, ai::kDmgClub | ai::kDmgCastTargetAway);
    EXPECT_FLOAT_EQ(target->hits[0].m_amount, 30.0f);
    EXPECT_EQ(target->hits[0].m_attacker, terminator);
    terminator->HandleFrameCommand(TerminatorCommand(32), 0.0f);
    EXPECT_EQ(terminator->m_meleeAttack.GetLife(), 0.0f);
    // A state change ends a swing and the fire.
    terminator->HandleFrameCommand(TerminatorCommand(31), 0.0f);
    terminator->StartFire();
    EXPECT_TRUE(terminator->ChangeState(kStateCombat, false));
    EXPECT_EQ(terminator->m_meleeAttack.GetLife(), 0.0f);
    EXPECT_FALSE(gun->m_fire);
}

// --- State choice and states ------------------------------------------------------------------------

TEST_F(TerminatorTest, TheStateChoiceFollowsItsOrder) {
    Terminator* terminator = Make("terminator");
    auto* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -10.0f});
    ASSERT_TRUE(terminator && enemy);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_NE(gun, nullptr);
    struct Case {
        const char* what;
        bool pain, enemy, ambush, remembered;
        uint8_t flags;
        int32_t state;
    };
    const uint8_t held = BaseMonster::kPerceptEnemyInFatality;
    const uint8_t attack = BaseMonster::kPerceptCanAttack;
    const uint8_t ready = BaseMonster::kPerceptFree;
    const uint8_t heard = BaseMonster::kPerceptHeardKind1;
    // The rows are in order of precedence, and the upper ones also carry the bits of lower rules
    // to prove it. Kneeling wins over an enemy in reach, an enemy held in a fatality or an ambush
    // keeps it from attacking, and with both attack bits set the blow comes before the gun.
    const Case cases[] = {
        {"kneeling before all", true, true, true, false, uint8_t(held | attack), kStatePain},
        {"held enemy", false, true, false, false, uint8_t(held | attack), kStateCombat},
        {"ambush", false, true, true, false, attack, kStateCombat},
        {"blow reach", false, true, false, false, uint8_t(attack | ready), kStateMeleeAttack},
        {"ready to shoot", false, true, false, false, ready, kStateRangeAttack},
        {"no line of fire", false, true, false, false, 0, kStateEstablishLineOfFire},
        {"a sound", false, false, false, true, heard, kStateFaceBestSound},
        {"remembered", false, false, false, true, 0, kStateCombat},
        {"nothing", false, false, false, false, 0, kStateIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        terminator->m_pain = c.pain;
        terminator->m_ambush = c.ambush;
        terminator->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        terminator->m_perceptionFlags = c.flags;
        // The memory is emptied for each row; an entry left from the remembered enemy would turn
        // the last row's idle into combat.
        terminator->m_entityMemory = game::EntityMemory{};
        if (c.remembered) terminator->m_entityMemory.Update(Vec3{1.0f, 0.0f, 1.0f}, enemy, true, false);
        // The gun is set running before each choice because SelectState does more than answer:
        // without an enemy it also stops the gun. Rows with an enemy leave it running, the
        // kneeling one included.
        terminator->StartFire();
        gun->UpdateFiring();
        EXPECT_EQ(terminator->SelectState(), c.state);
        // Without an enemy the gun stops.
        EXPECT_EQ(gun->m_state == WeaponChainGun::kStateIdle, !c.enemy);
    }
}

TEST_F(TerminatorTest, AttackReadinessIsSeenAndFacedForTheGunAndInSightWithinReachForTheBlow) {
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    struct Case {
        uint8_t flags;
        float distance;
        bool ready, attack;
    };
    const uint8_t seen = BaseMonster::kPerceptEnemySeen;
    const uint8_t faced = BaseMonster::kPerceptEnemyFaced;
    const uint8_t sight = BaseMonster::kPerceptEnemyAware;
    // The two readinesses are independent. The gun needs the enemy both seen and faced, at 20 as
    // well as at 1; the blow needs the enemy in sight and nearer than the attack distance, so
    // exactly 15 is already too far. Neither set of bits stands in for the other.
    const Case cases[] = {
        {uint8_t(seen | faced), 20.0f, true, false},
        {seen, 20.0f, false, false},
        {faced, 20.0f, false, false},
        {uint8_t(sight | seen | faced), 1.0f, true, true},
        {sight, 1.0f, false, true},
        {uint8_t(seen | faced), 1.0f, true, false},
        {sight, 15.0f, false, false}, // attack_dist 15 by default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << " at " << c.distance);
        // Both result bits are set beforehand, so UpdateAttackReady has to clear them when a
        // condition fails and cannot pass by merely leaving them alone.
        terminator->m_perceptionFlags =
            uint8_t(c.flags | BaseMonster::kPerceptFree | BaseMonster::kPerceptCanAttack);
        terminator->m_distToEnemy2d = c.distance;
        terminator->UpdateAttackReady();
        EXPECT_EQ((terminator->m_perceptionFlags & BaseMonster::kPerceptFree) != 0, c.ready);
        EXPECT_EQ((terminator->m_perceptionFlags & BaseMonster::kPerceptCanAttack) != 0, c.attack);
    }
}

TEST_F(TerminatorTest, TheRangeAttackFiresStandingWhenFacingAndTurnsOtherwise) {
    Terminator* terminator = Make("terminator");
    auto* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -10.0f});
    ASSERT_TRUE(terminator && enemy);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_NE(gun, nullptr);
    SetEnemy(*terminator, *enemy, BaseMonster::kPerceptFree);
    terminator->m_stateThread.ResetToState(kStateRangeAttack, 0.0f);
    RunStates(*terminator);
    EXPECT_EQ(Running(*terminator), kStateRangeAttack);
    EXPECT_TRUE(gun->m_fire);
    EXPECT_TRUE(terminator->m_isFiring);
    EXPECT_EQ(terminator->m_currentActivity, 34);
    // The enemy moves 50 degrees aside: a turn, then firing again once faced.
    terminator->m_yawToEnemy = -50.0f;
    RunStates(*terminator);
    EXPECT_EQ(terminator->m_currentActivity, terminator->GetTurnActivity(-50.0f));
    terminator->m_yawToEnemy = 5.0f;
    RunStates(*terminator);
    EXPECT_EQ(terminator->m_currentActivity, 34);
    // Readiness lost: back to the choice, which looks for a line of fire.
    terminator->m_perceptionFlags = 0;
    RunStates(*terminator);
    EXPECT_NE(Running(*terminator), kStateRangeAttack);
}

TEST_F(TerminatorTest, TheBlowTurnsTowardTheEnemysSideAndEndsInCombat) {
    Terminator* terminator = Make("terminator");
    auto* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -1.0f});
    ASSERT_TRUE(terminator && enemy);
    // The sign picks the side and 90 degrees picks between the front and the turning blows. The
    // last two rows pin the edges: -90 still gives 30, and 0 falls on the side of 31. These are
    // activities; the frame commands 31 and 32 share the digits but are another set of numbers.
    const struct {
        float yaw;
        int32_t activity;
    } cases[] = {{-10.0f, 30}, {10.0f, 31}, {-91.0f, 32}, {91.0f, 33}, {-90.0f, 30}, {0.0f, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        SetEnemy(*terminator, *enemy, BaseMonster::kPerceptCanAttack);
        terminator->m_yawToEnemy = c.yaw;
        // Another activity is put on first, so the blow of the previous row is not still playing
        // when the next one is chosen.
        terminator->SetActivity(1, true, true, false);
        terminator->m_stateThread.ResetToState(kStateMeleeAttack, 0.0f);
        RunStates(*terminator);
        EXPECT_EQ(terminator->m_currentActivity, c.activity);
        RunStates(*terminator, 5);
        EXPECT_EQ(Running(*terminator), kStateMeleeAttack);
        // Kneeling ends it at once.
        terminator->m_pain = true;
        // A live swing is started by hand to show that kneeling ends it together with the state.
        // The same run of the states must already arrive in the pain state, long before the clip
        // is over.
        terminator->m_meleeAttack.Start(1.0f, Matrix4::Identity());
        RunStates(*terminator);
        EXPECT_EQ(terminator->m_meleeAttack.GetLife(), 0.0f);
        EXPECT_EQ(Running(*terminator), kStatePain);
        terminator->m_pain = false;
    }
    // Played out, the blow returns to combat.
    SetEnemy(*terminator, *enemy, 0);
    terminator->m_perceptionFlags = BaseMonster::kPerceptCanAttack;
    terminator->m_stateThread.ResetToState(kStateMeleeAttack, 0.0f);
    RunStates(*terminator, 2);
    // Enemy and attack bit are taken away once the blow is under way. With them still there,
    // combat could choose the next blow at once and the state would look as if it had not ended.
    // The 25 frames are 1.25 s, more than the clip's one second.
    terminator->m_perceptionFlags = 0;
    terminator->m_enemy = ai::EntityId();
    RunStates(*terminator, 25);
    EXPECT_NE(Running(*terminator), kStateMeleeAttack);
}

TEST_F(TerminatorTest, ItSpinsUpOnItsWayToAFiringPositionAndApproachesWithoutOne) {
    Terminator* terminator = Make("terminator");
    auto* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 1.0f, -10.0f});
    ASSERT_TRUE(terminator && enemy);
    WeaponChainGun* gun = terminator->GetChainGun();
    ASSERT_NE(gun, nullptr);
    terminator->m_flags = uint8_t(terminator->m_flags & ~BaseMonster::kFlagLightThink);

    // In the open its own place has the line of fire.
    SetEnemy(*terminator, *enemy, 0);
    terminator->m_stateThread.ResetToState(kStateEstablishLineOfFire, 0.0f);
    RunStates(*terminator);
    EXPECT_EQ(Running(*terminator), kStateEstablishLineOfFire);
    EXPECT_EQ(terminator->m_goal.kind, game::kGoalPoint);
    // The spin-up begins while it is still on its way, so the gun is warm on arrival. It is not
    // firing yet, which leaves the timeout armed in case no shot follows.
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpStart);
    EXPECT_FALSE(terminator->m_isFiring);
    EXPECT_GE(terminator->m_prepareFireTimeout, 3.0f);
    // Arrived: the approach, which chases the enemy.
    terminator->m_frameFlags = uint8_t(terminator->m_frameFlags | game::kNavArrived);
    RunStates(*terminator);
    EXPECT_EQ(Running(*terminator), kStateApproaching);
    EXPECT_EQ(terminator->m_goal.kind, game::kGoalEnemy);
    // A chase that fails leaves a sound-memory entry and returns to combat.
    terminator->m_frameFlags = uint8_t((terminator->m_frameFlags & ~game::kNavMarks) | game::kNavFailed);
    RunStates(*terminator);
    EXPECT_NE(Running(*terminator), kStateApproaching);
    EXPECT_TRUE(terminator->m_soundMemory.IsNear(enemy, terminator->m_enemyLastKnownPos));

    // Behind a wall with no world graph: no position, the approach next.
    AddStaticBox(Vec3{-5.0f, 0.0f, -6.0f}, Vec3{5.0f, 6.0f, -5.0f});
    // Marks and sound memory from the first half are wiped, so that the failed chase there has no
    // say in what the state does behind the wall.
    terminator->m_frameFlags = 0;
    terminator->m_soundMemory = game::SoundMemory{};
    terminator->m_stateThread.ResetToState(kStateEstablishLineOfFire, 0.0f);
    RunStates(*terminator);
    EXPECT_EQ(Running(*terminator), kStateApproaching);
    // Stage 0 says that the approach runs from its beginning, entered afresh and not resumed where
    // the earlier one was left.
    EXPECT_EQ(ReadRunningEntry(terminator->m_stateThread).stage, 0);
    // Not engaged any more (aimed at it within 10 degrees): combat.
    terminator->m_perceptionFlags = BaseMonster::kPerceptFree;
    terminator->m_yawToEnemy = 5.0f;
    RunStates(*terminator);
    EXPECT_NE(Running(*terminator), kStateApproaching);
}

// --- The saved members -----------------------------------------------------------------------------------

TEST_F(TerminatorTest, TheSavedMembersComeBackAndAnIdThatNamesNoGunIsNotUsed) {
    Terminator* terminator = Make("terminator");
    ASSERT_NE(terminator, nullptr);
    terminator->m_isFiring = true;
    terminator->m_pain = true;
    terminator->m_painTime = 2.5f;
    terminator->m_prepareFireTimeout = 3.25f;
    terminator->m_meleeAttack.Start(0.5f, Matrix4::FromTranslation(Vec3{1.0f, 1.0f, 1.0f}));
    BinaryBuffer image;
    ASSERT_TRUE(terminator->SavePropertiesState(image));
    image.Rewind();
    // The receiver comes from the definition without a gun or a damage key. The gun id and the
    // damage of 30 it has afterwards can therefore only stem from the image.
    Terminator* restored = Make("terminator_unarmed", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestorePropertiesState(image));
    // What is saved is the gun's entity id, so both Terminators now lead to the same gun and none
    // is spawned by the restore. The swing's owner is treated differently: it must be the restored
    // Terminator's own id and not the saved one's.
    EXPECT_EQ(restored->m_rangedWeapon, terminator->m_rangedWeapon);
    EXPECT_EQ(restored->GetChainGun(), terminator->GetChainGun());
    EXPECT_TRUE(restored->m_isFiring);
    EXPECT_TRUE(restored->m_pain);
    EXPECT_FLOAT_EQ(restored->m_painTime, 2.5f);
    EXPECT_FLOAT_EQ(restored->m_prepareFireTimeout, 3.25f);
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetLife(), 0.5f);
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetDamage(), 30.0f);
    EXPECT_EQ(restored->m_meleeAttack.GetOwner(), restored->m_id);
    EXPECT_EQ(restored->m_meleeAttack.GetBoxMin(), terminator->m_meleeAttack.GetBoxMin());

    // An id naming an entity that is no chain gun: nothing is driven.
    auto* other = Make<ai::BaseEntity>("target", Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(other, nullptr);
    // This id is valid and names a living entity, so checking the id is not enough; GetChainGun
    // must also look at the class and answer null. The calls that follow go through that answer,
    // down to the dissolve, which normally fades the gun along with the body.
    restored->m_rangedWeapon = other->m_id;
    EXPECT_EQ(restored->GetChainGun(), nullptr);
    restored->Think();
    restored->ThinkExtras();
    restored->PostThink();
    restored->StartWarmUp();
    restored->StopFire();
    restored->HandleFrameCommand(TerminatorCommand(31), 0.0f);
    restored->m_stateThread.ResetToState(kStateDissolve, 0.0f);
    restored->m_stateThread.Update();
    // Fatal messages alone are counted, since this Terminator already reported at its spawn that
    // it has no weapon.
    EXPECT_EQ(m_log->Count(LOG_FATAL), 0);
}

} // namespace
} // namespace kyv::test
