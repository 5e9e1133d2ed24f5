// The Disrupter: its keys, the sights (distance, yaw and pitch windows and
// the barrel's limits), the barrel's turning, the guard's aiming, firing and
// cooling timing, the bolts (at the enemy within about 18 degrees, else
// along the barrel), death with and without lowViolence, the plain body and
// the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "FixedGunTestModel.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/classes/Disrupter.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "physics/PhysicsObject.h"
#include "render/Sequence.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::Disrupter;
using game::DisrupterProjectile;

// The plain "disrupter" sets none of the turning, dispersion or timeout keys, so it shows the
// defaults. Its attack_dist of 20 bounds the sights, its group 3 must turn up on the bolts, and
// its health of 50 is what the death test overruns. "disrupter_nan" gives a number that is no
// number and a text where a number belongs.
constexpr const char* kDisrupterDefs =
    "Def = {"
    " DisrupterProjectile = { class = 'DisrupterProjectile', speed = 20, range = 40 },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    " disrupter = { class = 'Disrupter', model = 'models/test/fixed_gun', health = 50, damageable = true,"
    "   attack_dist = 20, relationship_group = 3, physics = { solid_type = 2, static = true } },"
    " disrupter_keyed = { class = 'Disrupter', model = 'models/test/fixed_gun', turning_speed = 120,"
    "   shot_dispersion = 3, found_enemy_timeout = 0.4, lost_enemy_timeout = 2.5 },"
    " disrupter_nan = { class = 'Disrupter', model = 'models/test/fixed_gun', turning_speed = 0/0,"
    "   found_enemy_timeout = 'soon' },"
    "}";

// The helpers replace the parts of a level the gun depends on. Gun gives it a body, EnemyAt sets
// the enemy and the seen bit by hand, and Guard repeats the frame order. A test can therefore also
// call UpdateAttackReady, ThinkExtras or a frame command alone and look at just that step.
class DisrupterTest : public CreatureClassWorldTest<Disrupter> {
protected:
    const char* DefsScript() const override { return kDisrupterDefs; }
    // The paths must match the 'models/test/fixed_gun' named in the definitions.
    void WriteClassData() override {
        WriteFile("models/test/fixed_gun_mesh.mdl", FixedGunMesh());
        WriteText("models/test/fixed_gun_mesh.mdf", kFixedGunMaterials);
        WriteFile("models/test/fixed_gun_clip.anim", FixedGunClip());
        WriteText("models/test/fixed_gun.model", FixedGunModelText());
    }
    // The death test sets lowViolence to 1, and a failed ASSERT can leave a test early, so the
    // reset stands here and not at the end of that test. Otherwise later tests could take the
    // fading path.
    void TearDown() override {
        Cvar* lowViolence = FindCvar("lowViolence");
        if (lowViolence != nullptr) lowViolence->SetInt(0);
        CreatureClassWorldTest::TearDown();
    }

    // Returns null when the spawn fails, so callers assert before using it. The body is made here
    // because some checks need the physics object; tests that need the gun before its body call
    // Make directly.
    Disrupter* Gun(const Vec3& at = Vec3{0.0f, 5.0f, 0.0f}) {
        Disrupter* gun = Make("disrupter", at);
        if (gun != nullptr) gun->InitPhysics();
        return gun;
    }
    // A target at yaw and pitch (degrees) from the gun, that far away, seen.
    CreatureTestTarget* EnemyAt(Disrupter& gun, float yaw, float pitch, float distance) {
        const float y = yaw * 0.017453292f;
        const float p = pitch * 0.017453292f;
        // Yaw 0 and pitch 0 look along -Z, positive yaw swings towards +X and positive pitch
        // towards +Y. For yaw 60, pitch 0 and distance 5 the offset is about (4.33, 0, -2.5).
        const Vec3 way{distance * std::cos(p) * std::sin(y), distance * std::sin(p),
                       -distance * std::cos(p) * std::cos(y)};
        auto* target = Make<CreatureTestTarget>("target", gun.GetWorldPosition() + way);
        if (target != nullptr) {
            SetEnemy(gun, *target);
            // The bit is added to the flags already there. Without it UpdateAttackReady reports no
            // target in the sights, however well the target is placed.
            gun.m_perceptionFlags = uint8_t(gun.m_perceptionFlags | game::BaseMonster::kPerceptEnemySeen);
        }
        return target;
    }
    // The guard's frames: the sights as perception finds them, then the
    // states and the animation.
    static void Guard(Disrupter& gun, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            // The sights come first so that the states act on this frame's answer; the other way
            // round, each reaction would come a frame late.
            gun.UpdateAttackReady();
            RunStates(gun);
        }
    }
};

// A missing key, a NaN and a text in a number's place must all end at the same defaults: 50
// degrees a second, no dispersion and one second for each timeout.
TEST_F(DisrupterTest, SpawnReadsTheKeys) {
    const struct {
        const char* def;
        float turning;
        float dispersion;
        float found;
        float lost;
    } cases[] = {
        {"disrupter", 50.0f, 0.0f, 1.0f, 1.0f},
        {"disrupter_keyed", 120.0f, 3.0f * 0.017453292f, 0.4f, 2.5f},
        {"disrupter_nan", 50.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        Disrupter* gun = Make(c.def);
        ASSERT_NE(gun, nullptr);
        EXPECT_FLOAT_EQ(gun->m_turningSpeed, c.turning);
        // The key is in degrees but the member holds radians: 3 becomes about 0.0524.
        EXPECT_NEAR(gun->m_shotDispersion, c.dispersion, 1e-6f);
        EXPECT_FLOAT_EQ(gun->m_timeoutFoundEnemy, c.found);
        EXPECT_FLOAT_EQ(gun->m_timeoutLostEnemy, c.lost);
        EXPECT_EQ(gun->GetCharacterKind(), 4);
        EXPECT_EQ(gun->GetHeardStimulusMask(), 0);
        EXPECT_EQ(Running(*gun), kStateIdle);
    }
}

// Two sets of bounds are told apart here. The window decides whether the gun may fire, while the
// barrel's limits (65 degrees of yaw, 40 of pitch) only clamp the ideal angles. So yaw 60 is out
// of the sights yet still aimed at in full, and yaw 70 is aimed at as 65.
TEST_F(DisrupterTest, TheSightsTakeTheWindowAndTheBarrelItsLimits) {
    const struct {
        const char* name;
        float yaw, pitch, distance;
        bool inSights;
        float idealYaw, idealPitch;
    } cases[] = {
        {"ahead", 0.0f, 0.0f, 5.0f, true, 0.0f, 0.0f},
        {"too near", 0.0f, 0.0f, 0.7f, false, 0.0f, 0.0f},
        {"just far enough", 0.0f, 0.0f, 0.81f, true, 0.0f, 0.0f},
        {"at attack_dist", 0.0f, 0.0f, 19.99f, true, 0.0f, 0.0f},
        {"beyond attack_dist", 0.0f, 0.0f, 20.5f, false, 0.0f, 0.0f},
        {"yaw 50", 50.0f, 0.0f, 5.0f, true, 50.0f, 0.0f},
        {"yaw 60", 60.0f, 0.0f, 5.0f, false, 60.0f, 0.0f},
        {"yaw -60", -60.0f, 0.0f, 5.0f, false, -60.0f, 0.0f},
        {"yaw 70", 70.0f, 0.0f, 5.0f, false, 65.0f, 0.0f},
        {"yaw -120", -120.0f, 0.0f, 5.0f, false, -65.0f, 0.0f},
        {"pitch 35", 0.0f, 35.0f, 5.0f, true, 0.0f, 35.0f},
        {"pitch 50", 0.0f, 50.0f, 5.0f, false, 0.0f, 40.0f},
        {"pitch -50", 0.0f, -50.0f, 5.0f, false, 0.0f, -40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disrupter* gun = Gun();
        ASSERT_NE(gun, nullptr);
        // Seven is no case's expected angle, so it shows whether the update wrote the ideal angles
        // or left them alone.
        gun->m_idealYaw = gun->m_idealPitch = 7.0f;
        ASSERT_NE(EnemyAt(*gun, c.yaw, c.pitch, c.distance), nullptr);
        gun->UpdateAttackReady();
        EXPECT_EQ(gun->IsTargetInSights(), c.inSights);
        // Out of reach the barrel keeps its aim.
        const bool reached = c.distance >= 0.8f && c.distance <= 20.0f;
        EXPECT_NEAR(gun->m_idealYaw, reached ? c.idealYaw : 7.0f, 0.01f);
        EXPECT_NEAR(gun->m_idealPitch, reached ? c.idealPitch : 7.0f, 0.01f);
    }

    // Not seen this update, or no enemy: out of the sights.
    Disrupter* gun = Gun();
    ASSERT_NE(gun, nullptr);
    ASSERT_NE(EnemyAt(*gun, 0.0f, 0.0f, 5.0f), nullptr);
    // The in-sights bit is set beforehand, without the seen bit, so the update has to clear an old
    // answer and not merely fail to set a new one.
    gun->m_perceptionFlags = uint8_t(Disrupter::kPerceptTargetInSights);
    gun->UpdateAttackReady();
    EXPECT_FALSE(gun->IsTargetInSights());
    gun->m_perceptionFlags =
        uint8_t(Disrupter::kPerceptTargetInSights | game::BaseMonster::kPerceptEnemySeen);
    // The seen bit stays on this time, so the missing enemy alone must clear the sights.
    gun->m_enemy = ai::EntityId();
    gun->UpdateAttackReady();
    EXPECT_FALSE(gun->IsTargetInSights());
}

TEST_F(DisrupterTest, TheBarrelTurnsAtItsSpeedAndPitchesAtOnce) {
    Disrupter* gun = Gun();
    ASSERT_NE(gun, nullptr);
    const int32_t yaw = LookupPoseParameter("AimYaw");
    const int32_t pitch = LookupPoseParameter("AimPitch");
    ASSERT_NE(EnemyAt(*gun, 60.0f, 20.0f, 5.0f), nullptr);
    // This call only writes the ideal angles. ThinkExtras then moves the pose towards them, so the
    // order matters. Yaw 60 lies outside the window but within the barrel's limits, which shows
    // that the barrel turns before the gun may fire.
    gun->UpdateAttackReady();
    ASSERT_FALSE(gun->IsTargetInSights());
    gun->ThinkExtras();
    EXPECT_FLOAT_EQ(gun->GetPoseParameter(yaw), 2.5f); // 50 a second over 0.05 s
    EXPECT_NEAR(gun->GetPoseParameter(pitch), 20.0f, 0.01f);
    // At 2.5 degrees a step, 24 steps reach 60. The 41 steps taken would come to 102.5, so the
    // check also proves that the barrel stops at its ideal yaw.
    for (int32_t i = 0; i < 40; ++i) gun->ThinkExtras();
    EXPECT_NEAR(gun->GetPoseParameter(yaw), 60.0f, 0.01f);
    // One degree is less than a full step of 2.5, so the barrel must land on 59 and not swing past
    // to 57.5.
    gun->m_idealYaw = 59.0f;
    gun->ThinkExtras();
    EXPECT_NEAR(gun->GetPoseParameter(yaw), 59.0f, 0.01f);
    // A turn rate that is no number leaves the barrel where it is.
    gun->m_turningSpeed = std::numeric_limits<float>::quiet_NaN();
    gun->m_idealYaw = 0.0f;
    gun->ThinkExtras();
    EXPECT_NEAR(gun->GetPoseParameter(yaw), 59.0f, 0.01f);
}

// Both timeouts are at their default of one second, which is 20 frames of 0.05 s. Each measured
// time may be off by two frames, since a change is seen only at the end of a frame.
TEST_F(DisrupterTest, TheGuardAimsFiresAndCoolsDown) {
    Disrupter* gun = Gun();
    ASSERT_NE(gun, nullptr);
    const int32_t idle = LookupActivity("IDLE");
    const int32_t fire = LookupActivity("FIRE");
    RunStates(*gun, 3);
    EXPECT_EQ(gun->m_currentActivity, idle);
    CreatureTestTarget* enemy = EnemyAt(*gun, 10.0f, 0.0f, 5.0f);
    ASSERT_NE(enemy, nullptr);
    // The enemy was placed between frames, so the next frame is the first that can find it in the
    // sights.
    const float inSights = Now() + kFrame;
    float fireStarted = -1.0f;
    // Forty frames are two seconds, twice the aiming delay. If firing never starts, the -1 stays
    // and the assertion below stops the test.
    for (int32_t i = 0; i < 40 && fireStarted < 0.0f; ++i) {
        Guard(*gun, 1);
        if (gun->m_currentActivity == fire) fireStarted = Now();
    }
    ASSERT_GT(fireStarted, 0.0f);
    EXPECT_NEAR(fireStarted - inSights, 1.0f, 2.0f * kFrame + 1e-3f);
    // The loop's ai_attack2 launches the bolts while the enemy stays.
    Guard(*gun, 30);
    EXPECT_EQ(gun->m_currentActivity, fire);
    EXPECT_GE(Bolts().size(), 1u);

    // The enemy leaves the sights: firing plays on for a second.
    enemy->SetPos(gun->GetWorldPosition() + Vec3{0.0f, 0.0f, 5.0f});
    const float left = Now() + kFrame;
    float idleAgain = -1.0f;
    // The check below accepts the idle activity only within about two frames of the enemy leaving,
    // so idling must not wait for the cooling to end.
    for (int32_t i = 0; i < 10 && idleAgain < 0.0f; ++i) {
        Guard(*gun, 1);
        if (gun->m_currentActivity == idle) idleAgain = Now();
    }
    EXPECT_NEAR(idleAgain - left, 0.0f, 2.0f * kFrame + 1e-3f); // the cooling idles at once
    Guard(*gun, 10);                                            // half the second
    // Back within the second: the aiming delay starts again, a full second.
    enemy->SetPos(gun->GetWorldPosition() + Vec3{0.0f, 0.0f, -5.0f});
    const float back = Now() + kFrame;
    float fireAgain = -1.0f;
    for (int32_t i = 0; i < 40 && fireAgain < 0.0f; ++i) {
        Guard(*gun, 1);
        if (gun->m_currentActivity == fire) fireAgain = Now();
    }
    ASSERT_GT(fireAgain, 0.0f);
    // The time already spent cooling is not taken off the new aiming delay, nor does firing resume
    // at once.
    EXPECT_NEAR(fireAgain - back, 1.0f, 2.0f * kFrame + 1e-3f);

    // Gone for good: after the second of cooling the guard waits again.
    enemy->SetPos(gun->GetWorldPosition() + Vec3{0.0f, 0.0f, 5.0f});
    // Thirty frames are 1.5 seconds, longer than the cooling. The running state is checked as
    // well, because the idle activity already plays during the cooling and proves nothing about
    // its end.
    Guard(*gun, 30);
    EXPECT_EQ(gun->m_currentActivity, idle);
    EXPECT_EQ(Running(*gun), kStateIdle);
}

// The barrel is never turned here, so it stays at yaw 0 and the enemy's yaw is nearly its angle
// off the barrel. The cases at -17 and -20 close in on the limit from both sides.
TEST_F(DisrupterTest, ABoltFliesAtTheEnemyOnlyWhenTheBarrelPointsNearIt) {
    const struct {
        float yaw;
        bool atEnemy;
    } cases[] = {{0.0f, true},    {10.0f, true},  {-17.0f, true},
                 {-20.0f, false}, {30.0f, false}, {90.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        // Bolts of the earlier case are removed first, so that the single bolt counted below
        // belongs to this gun.
        for (DisrupterProjectile* old : Bolts()) old->Remove();
        Disrupter* gun = Gun();
        ASSERT_NE(gun, nullptr);
        CreatureTestTarget* enemy = EnemyAt(*gun, c.yaw, 0.0f, 6.0f);
        ASSERT_NE(enemy, nullptr);
        // The command is given directly, so the bolt depends on neither the states nor the
        // animation's timing.
        Command(*gun, LookupFrameCommand("ai_attack2"));
        const std::vector<DisrupterProjectile*> bolts = Bolts();
        ASSERT_EQ(bolts.size(), 1u);
        DisrupterProjectile* bolt = bolts[0];
        const Matrix4 barrel = gun->GetBoneWorldTransform(gun->FindBone("Fire_01"));
        const Matrix4& placed = bolt->GetWorldTransform();
        EXPECT_NEAR((placed.GetTranslation() - barrel.GetTranslation()).Length(), 0.0f, 1e-4f);
        // Forward is the negated third row of the transform, for the bolt as for the barrel bone.
        const Vec3 flight = -placed.GetRow(2);
        const Vec3 expected =
            c.atEnemy ? (enemy->GetCenter() - barrel.GetTranslation()).GetNormalized() : -barrel.GetRow(2);
        // Both directions have unit length, so a dot product of 1 means they are parallel; the
        // tolerance allows about 0.8 degrees.
        EXPECT_NEAR(Dot(flight, expected), 1.0f, 1e-4f);
        EXPECT_EQ(bolt->GetOwner(), gun);
        EXPECT_EQ(bolt->m_relationshipGroup, 3);
    }

    // Without an enemy the bolt flies along the barrel; the dispersion
    // turns it within its cone.
    for (DisrupterProjectile* old : Bolts()) old->Remove();
    Disrupter* gun = Gun();
    ASSERT_NE(gun, nullptr);
    // The definition leaves the dispersion at 0, so it is set here, in radians; the cone is about
    // 5.7 degrees wide to each side.
    gun->m_shotDispersion = 0.1f;
    for (int32_t i = 0; i < 20; ++i) Command(*gun, LookupFrameCommand("ai_attack2"));
    const std::vector<DisrupterProjectile*> bolts = Bolts();
    ASSERT_EQ(bolts.size(), 20u);
    bool turned = false;
    for (DisrupterProjectile* bolt : bolts) {
        const float cosine = Dot(-bolt->GetWorldTransform().GetRow(2), Vec3{0.0f, 0.0f, -1.0f});
        EXPECT_GE(cosine, std::cos(0.1f) - 1e-4f);
        // One bolt visibly off the axis is enough. Without this, a gun that ignored its dispersion
        // would pass the cone check.
        turned = turned || cosine < 1.0f - 1e-6f;
    }
    EXPECT_TRUE(turned);
}

// The same damage, far above the health of 50, kills both guns, so the cvar alone makes the
// difference. The first is removed at once and leaves no fade entry; the second stays, deactivated
// and without collision, and waits in the fade list.
TEST_F(DisrupterTest, DeathBreaksTheGunOrWithLowViolenceFadesItOut) {
    Disrupter* broken = Gun();
    ASSERT_NE(broken, nullptr);
    ai::DamageInfo damage;
    damage.m_amount = 1000.0f;
    damage.m_type = ai::kDmgBullet;
    broken->TakeDamage(damage);
    EXPECT_TRUE(broken->IsRemoved());
    EXPECT_EQ(ai::AutoFadeRemoveList::GetCount(), 0u);

    Cvar* lowViolence = FindCvar("lowViolence");
    ASSERT_NE(lowViolence, nullptr);
    lowViolence->SetInt(1);
    Disrupter* faded = Gun();
    ASSERT_NE(faded, nullptr);
    faded->TakeDamage(damage);
    EXPECT_FALSE(faded->IsRemoved());
    EXPECT_TRUE(faded->IsDeactivated());
    EXPECT_NE(faded->m_aiFlags & ai::AiCreature::kAiInactive, 0u);
    EXPECT_FALSE(faded->IsCollisionEnabled());
    ASSERT_NE(faded->m_physicsObject, nullptr);
    // Group 2 is also where SetCollisionEnabled(false) puts the body.
    EXPECT_EQ(faded->m_physicsObject->GetCollisionGroup(), 2u);
    ASSERT_EQ(ai::AutoFadeRemoveList::GetCount(), 1u);
    const ai::AutoFadeRemoveList::Entry* entry = ai::AutoFadeRemoveList::GetEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->entity, faded->m_id);
    EXPECT_FLOAT_EQ(entry->delay, 0.5f);
    // The corpse keeps still: no corpse upkeep, no dissolve.
    faded->UpdateCorpse();
    EXPECT_FALSE(faded->IsRemoved());
}

TEST_F(DisrupterTest, TheGunNeitherMovesNorObeysScriptsAndComesBackWhole) {
    Disrupter* gun = Gun();
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->GetCharacterBody(), nullptr);
    ASSERT_NE(gun->m_physicsObject, nullptr);
    const Vec3 at = gun->GetWorldPosition();
    gun->Move(Vec3{1.0f, 0.0f, 0.0f}, kFrame);
    EXPECT_NEAR((gun->GetWorldPosition() - at).Length(), 0.0f, 1e-6f);
    // The gun refuses the combat state outright, and the script event below must likewise leave it
    // idle.
    EXPECT_FALSE(gun->ChangeState(kStateCombat, true));
    Fire(*gun, "ScriptAttack", "target");
    EXPECT_EQ(Running(*gun), kStateIdle);
    gun->SetCollisionEnabled(false);
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), 2u);
    gun->SetCollisionEnabled(true);
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), 0u);

    // Every value differs from what a fresh "disrupter" spawns with, so a member left out of the
    // record would show up as its default.
    gun->m_idealYaw = 33.0f;
    gun->m_idealPitch = -8.0f;
    gun->m_turningSpeed = 77.0f;
    gun->m_shotDispersion = 0.03f;
    gun->m_timeoutFoundEnemy = 0.6f;
    gun->m_timeoutLostEnemy = 1.7f;
    BinaryBuffer image;
    ASSERT_TRUE(gun->SaveState(image));
    Disrupter* restored = Make("disrupter");
    ASSERT_NE(restored, nullptr);
    // Saving leaves the buffer at its end; reading has to start from the beginning.
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_FLOAT_EQ(restored->m_idealYaw, 33.0f);
    EXPECT_FLOAT_EQ(restored->m_idealPitch, -8.0f);
    EXPECT_FLOAT_EQ(restored->m_turningSpeed, 77.0f);
    EXPECT_FLOAT_EQ(restored->m_shotDispersion, 0.03f);
    EXPECT_FLOAT_EQ(restored->m_timeoutFoundEnemy, 0.6f);
    EXPECT_FLOAT_EQ(restored->m_timeoutLostEnemy, 1.7f);

    // start_inactive: deactivated once the body is made.
    Disrupter* sleeper = Make("disrupter");
    ASSERT_NE(sleeper, nullptr);
    // The flag must be set before InitPhysics, which is the call that deactivates the gun and
    // takes its new body out of collision.
    sleeper->m_startInactive = true;
    ASSERT_TRUE(sleeper->InitPhysics());
    EXPECT_TRUE(sleeper->IsDeactivated());
    EXPECT_EQ(sleeper->m_physicsObject->GetCollisionGroup(), 2u);
}

} // namespace
} // namespace kyv::test
