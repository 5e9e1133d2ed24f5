// The SentryGun: its keys and construction, the effect entities on its
// bones, the plain body with its collision groups, the aim window and the
// turret, the shot cadence, the alarm's hold and the ping after it, a gun
// placed switched off, switching by use and inputs, death, and the saved
// record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "FixedGunTestModel.h"
#include "TestLoopbackSound.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "creatures/classes/SentryGun.h"
#include "physics/PhysicsObject.h"
#include "render/Sequence.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::SentryGun;

// Defines the guns and the target the tests spawn, each gun entry varying just the keys some test
// needs. A usual test makes a gun from one entry, steps it into its guard loop, hands it an enemy
// marked as seen, then runs frames and reads the gun's members and the target's hits. The entries
// that shoot set shot_dispersion to 0 so shots fly straight at a target placed dead ahead.
// sentry_slow, sentry_fast and sentry_nan feed rates outside the accepted range, 0/0 giving a
// value that is not a number.
constexpr const char* kSentryDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    " sentry = { class = 'SentryGun', model = 'models/test/fixed_gun', health = 50, damageable = true,"
    "   attack_dist = 20, shot_dispersion = 0, relationship_group = 3, shoot_effect = 'particles/test/fire',"
    "   ping_effect = 'particles/test/fire', shoot_alarm_effect = 'particles/test/fire',"
    "   physics = { solid_type = 2, static = true } },"
    " sentry_keyed = { class = 'SentryGun', model = 'models/test/fixed_gun', turning_speed = 90,"
    "   fire_rate = 300, fire_range = 50, found_enemy_timeout = 0.5, lost_enemy_timeout = 2,"
    "   shot_dispersion = 2, shell_speed = 400, shell_mass = 0.5, shell_damage = 7 },"
    " sentry_slow = { class = 'SentryGun', model = 'models/test/fixed_gun', fire_rate = 0 },"
    " sentry_fast = { class = 'SentryGun', model = 'models/test/fixed_gun', fire_rate = 1000 },"
    " sentry_nan = { class = 'SentryGun', model = 'models/test/fixed_gun', fire_rate = 0/0,"
    "   turning_speed = 0/0 },"
    " sentry_short = { class = 'SentryGun', model = 'models/test/fixed_gun', attack_dist = 10,"
    "   fire_range = 100, shot_dispersion = 0, relationship_group = 3, physics = { solid_type = 2, static = "
    "true } },"
    " sentry_loud = { class = 'SentryGun', model = 'models/test/fixed_gun', attack_dist = 20,"
    "   shot_dispersion = 0, relationship_group = 3, shoot_effect = 'particles/test/fire',"
    "   shoot_loop_sound = 'tone_short', shoot_tail_sound = 'tone_short', deactivate_sound = 'tone_short' },"
    " sentry_bare = { class = 'SentryGun', model = 'models/test/sentry_bare', shoot_effect = "
    "'particles/test/fire' },"
    "}";

// Fixture that supplies the definitions and model files to the world base class and adds helpers
// for the usual opening of a test. The order matters: Gun first, then Guard to reach the active
// state, then Enemy, because Enemy measures from the muzzle bone of a gun that already stands in
// the world.
class SentryGunTest : public CreatureClassWorldTest<SentryGun> {
protected:
    const char* DefsScript() const override { return kSentryDefs; }
    // Puts the two models on disk for the definitions to name. fixed_gun has the joints the gun
    // looks for, with its own mesh, materials and clip; sentry_bare has only the bones root and
    // chain1, so the lookups of joint7 and joint8 fail on it.
    void WriteClassData() override {
        WriteFile("models/test/fixed_gun_mesh.mdl", FixedGunMesh());
        WriteText("models/test/fixed_gun_mesh.mdf", kFixedGunMaterials);
        WriteChainModel("models/test/sentry_bare", {"root", "chain1"}, 0.25f, 0.1f);
        WriteFile("models/test/fixed_gun_clip.anim", FixedGunClip());
        WriteText("models/test/fixed_gun.model", FixedGunModelText());
    }

    // A gun of the definition at the origin facing -z, its body made as the
    // level's physics set-up makes it.
    SentryGun* Gun(const char* def = "sentry") {
        // A failed spawn comes back as null rather than ending the test here, so callers assert
        // the pointer before using it. The result of InitPhysics is not checked in this helper.
        SentryGun* gun = Make(def);
        if (gun != nullptr) gun->InitPhysics();
        return gun;
    }
    // A target the gun sees, placed relative to the muzzle.
    CreatureTestTarget* Enemy(SentryGun& gun, const Vec3& fromMuzzle) {
        // The offset is added to joint7's world position, so (0, 0, -5) is straight down the
        // barrel of a gun at rest and needs no knowledge of the muzzle's height. The gun must
        // still face -z when this is called, since the offset is not rotated with it.
        const Vec3 muzzle = gun.GetBoneWorldTransform(gun.FindBone("joint7")).GetTranslation();
        CreatureTestTarget* target = Target(muzzle + fromMuzzle, 0.3f);
        if (target != nullptr) See(gun, *target);
        return target;
    }
    // Having an enemy and seeing it are separate facts for the gun: SetEnemy alone leaves it
    // untracked, as the blind gun in the window test shows. The seen bit is or-ed in so that the
    // other perception flags keep their values.
    static void See(SentryGun& gun, ai::BaseEntity& target) {
        SetEnemy(gun, target);
        gun.m_perceptionFlags = uint8_t(gun.m_perceptionFlags | game::BaseMonster::kPerceptEnemySeen);
    }
    // Runs the gun into its guard loop (stage 1).
    static void Guard(SentryGun& gun) {
        // Two frames are enough to bring a fresh gun to the guard loop. The ASSERT below needs a
        // function returning void and leaves only this helper when it fails; the calling test goes
        // on to its next line.
        RunStates(gun, 2);
        ASSERT_EQ(Running(gun), kStateActive);
    }
};

// Compares a gun whose definition leaves the tuning keys out, which shows the defaults, with one
// that sets them, then feeds bad numbers, and last looks at what construction and spawning leave
// behind.
TEST_F(SentryGunTest, SpawnReadsTheKeysAndBindsTheEffects) {
    SentryGun* plain = Make("sentry");
    SentryGun* keyed = Make("sentry_keyed");
    ASSERT_TRUE(plain && keyed);
    EXPECT_FLOAT_EQ(plain->m_turningSpeed, 50.0f);
    EXPECT_FLOAT_EQ(plain->m_fireRate, 120.0f);
    EXPECT_FLOAT_EQ(plain->m_fireRange, 35.0f);
    EXPECT_FLOAT_EQ(plain->m_timeoutFoundEnemy, 1.0f);
    EXPECT_FLOAT_EQ(plain->m_timeoutLostEnemy, 1.0f);
    EXPECT_FLOAT_EQ(plain->m_shellSpeed, 800.0f);
    EXPECT_FLOAT_EQ(plain->m_shellMass, 0.03f);
    EXPECT_FLOAT_EQ(plain->m_shellDamage, 1.0f);
    EXPECT_FLOAT_EQ(keyed->m_turningSpeed, 90.0f);
    EXPECT_FLOAT_EQ(keyed->m_fireRate, 300.0f);
    EXPECT_FLOAT_EQ(keyed->m_fireRange, 50.0f);
    EXPECT_FLOAT_EQ(keyed->m_timeoutFoundEnemy, 0.5f);
    EXPECT_FLOAT_EQ(keyed->m_timeoutLostEnemy, 2.0f);
    // The key is written in degrees and held in radians: 2 degrees times 0.017453292 is about
    // 0.0349.
    EXPECT_NEAR(keyed->m_shotDispersion, 2.0f * 0.017453292f, 1e-6f);
    EXPECT_FLOAT_EQ(keyed->m_shellSpeed, 400.0f);
    EXPECT_FLOAT_EQ(keyed->m_shellMass, 0.5f);
    EXPECT_FLOAT_EQ(keyed->m_shellDamage, 7.0f);

    // fire_rate is held between 1 and 600, so 0 becomes 1 and 1000 becomes 600. Not-a-number
    // cannot be clamped by comparison and falls back to the default instead, 120 for the rate and
    // 50 for the turning speed.
    const struct {
        const char* def;
        float fireRate;
        float turningSpeed;
    } cases[] = {{"sentry_slow", 1.0f, 50.0f}, {"sentry_fast", 600.0f, 50.0f}, {"sentry_nan", 120.0f, 50.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        SentryGun* gun = Make(c.def);
        ASSERT_NE(gun, nullptr);
        EXPECT_FLOAT_EQ(gun->m_fireRate, c.fireRate);
        EXPECT_FLOAT_EQ(gun->m_turningSpeed, c.turningSpeed);
    }

    // Construction: usable, feels nothing, the wider muzzle light.
    EXPECT_NE(plain->ai::BaseEntity::m_flags & ai::kEntityUsable, 0);
    EXPECT_FLOAT_EQ(plain->m_distToFeel, 0.0f);
    EXPECT_FLOAT_EQ(plain->m_muzzleLight.m_innerRadiusLow, 2.5f);
    EXPECT_FLOAT_EQ(plain->m_muzzleLight.m_innerRadiusHigh, 3.5f);
    EXPECT_FLOAT_EQ(plain->m_muzzleLight.m_outerRadius, 6.0f);
    // No light slot is taken by spawning; the slot is filled only while the gun flashes, which the
    // sound test checks.
    EXPECT_EQ(plain->m_muzzleLight.m_lightSlot, game::MuzzleFlashLight::kNoLight);
    EXPECT_EQ(plain->GetCharacterKind(), 16);
    EXPECT_EQ(plain->GetHeardStimulusMask(), 0);
    EXPECT_EQ(plain->GetUseableType(), SentryGun::kUseableOn);
    // A gun is on guard straight from spawning, without an opening phase: the active state and the
    // IDLE activity hold before a single frame has run.
    EXPECT_EQ(Running(*plain), kStateActive);
    EXPECT_EQ(plain->m_currentActivity, LookupActivity("IDLE"));

    // The flash on joint7, set and not started; the mood light on joint8
    // with or without a flash.
    ai::EffectEntity* flash = plain->GetShootEffect();
    ai::EffectEntity* light = plain->GetActivityEffect();
    ASSERT_TRUE(flash && light);
    EXPECT_EQ(flash->GetParent(), plain);
    EXPECT_EQ(flash->m_parentBone, plain->FindBone("joint7"));
    EXPECT_FALSE(flash->IsPlayed());
    EXPECT_EQ(light->GetParent(), plain);
    EXPECT_EQ(light->m_parentBone, plain->FindBone("joint8"));
    // sentry_keyed names no shoot_effect, so it gets no flash entity at all. The light entity
    // exists all the same, because the effect it plays is chosen later, when the gun changes
    // between ping and alarm.
    EXPECT_EQ(keyed->GetShootEffect(), nullptr);
    EXPECT_NE(keyed->GetActivityEffect(), nullptr);
}

// Bone lookups that find nothing must not leave an invalid index behind: both effects go to bone
// 0, and the turret's direction comes from an identity transform, whose forward is -z.
TEST_F(SentryGunTest, AModelWithoutTheJointsBindsToTheRootAndAimsFromTheIdentity) {
    SentryGun* gun = Make("sentry_bare");
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->GetShootEffect() && gun->GetActivityEffect());
    EXPECT_EQ(gun->GetShootEffect()->m_parentBone, 0);
    EXPECT_EQ(gun->GetActivityEffect()->m_parentBone, 0);
    // The gun is moved off the origin so that a direction mixed up with the position would show:
    // the x part has to stay 0 although the gun stands at x = 3.
    gun->SetPos(Vec3{3.0f, 0.0f, 0.0f});
    gun->TurnTurret();
    EXPECT_FLOAT_EQ(gun->m_curDir.x, 0.0f);
    EXPECT_FLOAT_EQ(gun->m_curDir.z, -1.0f);
}

TEST_F(SentryGunTest, TheGunStandsOnItsDefinitionsBody) {
    // The gun must have no character capsule but a plain physics object from its definition.
    // Switching collision moves that object between group 0, on, and group 2, off, while the
    // object itself stays in place.
    SentryGun* gun = Gun();
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->GetCharacterBody(), nullptr);
    ASSERT_NE(gun->m_physicsObject, nullptr);
    gun->SetCollisionEnabled(false);
    EXPECT_FALSE(gun->IsCollisionEnabled());
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), 2u);
    gun->SetCollisionEnabled(true);
    EXPECT_TRUE(gun->IsCollisionEnabled());
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), 0u);

    // The physics part of the record is a single byte. The reader has to report failure on an
    // empty buffer instead of taking a default, so a truncated record is noticed.
    BinaryBuffer image;
    ASSERT_TRUE(gun->SavePhysicsState(image));
    EXPECT_EQ(image.GetSize(), 1u);
    image.Rewind();
    EXPECT_TRUE(gun->RestorePhysicsState(image));
    BinaryBuffer empty;
    EXPECT_FALSE(gun->RestorePhysicsState(empty));

    // Spawned while the world exists: the capsule gives way to the
    // definition's body at once.
    SentryGun* spawned = Make("sentry");
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->GetCharacterBody(), nullptr);
    EXPECT_NE(spawned->m_physicsObject, nullptr);

    // start_inactive: deactivated as soon as the body is made, effects
    // hidden with it; activation shows them again.
    gun->m_startInactive = true;
    // The flag is set by hand and InitPhysics is run a second time, because the switch-off happens
    // as part of making the body. The collision group and the hidden flags of both effects have to
    // follow the gun, or a flash would hang in the air where no gun shows.
    ASSERT_TRUE(gun->InitPhysics());
    EXPECT_TRUE(gun->IsDeactivated());
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), 2u);
    EXPECT_NE(gun->GetShootEffect()->ai::BaseEntity::m_flags & ai::kEntityHidden, 0);
    EXPECT_NE(gun->GetActivityEffect()->ai::BaseEntity::m_flags & ai::kEntityHidden, 0);
    gun->SetActive(true);
    EXPECT_FALSE(gun->IsDeactivated());
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), 0u);
    EXPECT_EQ(gun->GetShootEffect()->ai::BaseEntity::m_flags & ai::kEntityHidden, 0);
    EXPECT_EQ(gun->GetActivityEffect()->ai::BaseEntity::m_flags & ai::kEntityHidden, 0);
}

// The window reaches 45 degrees to either side, 25 up and 12 down, with attack_dist as its depth.
// A target outside the angles still sets the ideal angles, clamped to the window's edge, so the
// turret turns towards it without counting it as visible. At 60 degrees right, for example, the
// ideal yaw is 45 and the target is not tracked.
TEST_F(SentryGunTest, TheWindowDecidesWhatTheGunTracks) {
    const struct {
        const char* name;
        Vec3 at; // from the gun's origin
        bool within;
        float yaw;
        float pitch;
    } cases[] = {
        {"ahead", Vec3{0.0f, 0.0f, -5.0f}, true, 0.0f, 0.0f},
        {"right 40", Vec3{5.0f * std::sin(0.6981317f), 0.0f, -5.0f * std::cos(0.6981317f)}, true, 40.0f,
         0.0f},
        {"right 60", Vec3{5.0f * std::sin(1.0471976f), 0.0f, -5.0f * std::cos(1.0471976f)}, false, 45.0f,
         0.0f},
        {"left 60", Vec3{-5.0f * std::sin(1.0471976f), 0.0f, -5.0f * std::cos(1.0471976f)}, false, -45.0f,
         0.0f},
        {"up 20", Vec3{0.0f, 5.0f * std::sin(0.3490659f), -5.0f * std::cos(0.3490659f)}, true, 0.0f, 20.0f},
        {"up 40", Vec3{0.0f, 5.0f * std::sin(0.6981317f), -5.0f * std::cos(0.6981317f)}, false, 0.0f, 25.0f},
        {"down 20", Vec3{0.0f, -5.0f * std::sin(0.3490659f), -5.0f * std::cos(0.3490659f)}, false, 0.0f,
         -12.0f},
        {"beyond attack_dist", Vec3{0.0f, 0.0f, -25.0f}, false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh gun, so the last sighting starts at -10 and the wait before
        // shooting at 0, and a value left by an earlier case cannot pass for a result. Gun and
        // target are raised by the same 5 units, which leaves the offset between them as the table
        // gives it.
        SentryGun* gun = Make("sentry", Vec3{0.0f, 5.0f, 0.0f});
        ASSERT_NE(gun, nullptr);
        auto* target = Make<CreatureTestTarget>("target", Vec3{0.0f, 5.0f, 0.0f} + c.at);
        ASSERT_NE(target, nullptr);
        See(*gun, *target);
        gun->UpdateAim();
        EXPECT_EQ(gun->m_targetVisible, c.within);
        // Distance is judged before the angles matter: at 25 units against an attack_dist of 20
        // there is no sighting, and the time stamp keeps its spawn value of -10. The angles in
        // this row of the table are not compared.
        if (std::string(c.name) == "beyond attack_dist") {
            EXPECT_FLOAT_EQ(gun->m_lastTimeSeenEnemy, -10.0f);
            continue;
        }
        EXPECT_NEAR(gun->m_idealYaw, c.yaw, 0.01f);
        EXPECT_NEAR(gun->m_idealPitch, c.pitch, 0.01f);
        EXPECT_EQ(gun->m_lastTimeSeenEnemy == Now(), c.within);
        // A sighting of a new target loads the wait before the first shot from
        // found_enemy_timeout, 1 second by default. A target outside the window must leave it at
        // 0.
        EXPECT_FLOAT_EQ(gun->m_timeoutBeforeShoot, c.within ? 1.0f : 0.0f);
    }

    // Not seen this update: not tracked, whatever the place.
    SentryGun* blind = Make("sentry");
    auto* target = Make<CreatureTestTarget>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(blind && target);
    SetEnemy(*blind, *target);
    // Set to true beforehand, so that the check below proves UpdateAim clears the flag and not
    // merely that it was never set.
    blind->m_targetVisible = true;
    blind->UpdateAim();
    EXPECT_FALSE(blind->m_targetVisible);
}

TEST_F(SentryGunTest, TheFirstShotWaitsForTheTimeoutAndTheNextFollowAtTheRate) {
    SentryGun* gun = Gun();
    ASSERT_NE(gun, nullptr);
    Guard(*gun);
    CreatureTestTarget* enemy = Enemy(*gun, Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_NE(enemy, nullptr);
    // The enemy is first noticed by the update in the next frame, so the wait is counted from one
    // frame after now.
    const float seen = Now() + kFrame;
    std::vector<float> shots;
    float last = gun->m_nextTimeToShoot;
    // Sixty frames of 0.05 s make 3 seconds. With the first shot about 1 second after the sighting
    // and one every 0.5 seconds after it, shots fall near 1.0, 1.5, 2.0 and 2.5 seconds, hence at
    // least four.
    for (int32_t i = 0; i < 60; ++i) {
        RunStates(*gun);
        // A shot is recognised by the schedule moving on, as m_nextTimeToShoot changes when the
        // gun fires. This works without sound or effects and stays independent of the hits counted
        // on the target.
        if (gun->m_nextTimeToShoot != last) {
            shots.push_back(Now());
            last = gun->m_nextTimeToShoot;
        }
    }
    ASSERT_GE(shots.size(), 4u);
    EXPECT_NEAR(shots[0] - seen, 1.0f, kFrame + 1e-3f);
    // The default rate of 120 shots a minute gives 60 / 120 = 0.5 seconds between shots. One frame
    // of slack is allowed, since a shot can only fall on a frame.
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_NEAR(shots[i] - shots[i - 1], 0.5f, kFrame + 1e-3f);
    // Each shot hit the target ahead with the gun's damage.
    ASSERT_EQ(enemy->hits.size(), shots.size());
    // The definition sets no shell_damage, so the default of 1 must arrive at the target
    // unchanged.
    EXPECT_FLOAT_EQ(enemy->hits[0].m_amount, 1.0f);
    EXPECT_EQ(gun->m_curActivityEffect, SentryGun::kEffectAlarm);
    ASSERT_NE(gun->GetActivityEffect(), nullptr);
    EXPECT_TRUE(gun->GetActivityEffect()->IsPlayed());
    EXPECT_TRUE(gun->GetActivityEffect()->PlaysEffect("particles/test/fire"));
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("FIRE"));
    EXPECT_TRUE(gun->m_shooting);
}

TEST_F(SentryGunTest, AnEnemyBeyondAttackDistIsNeverAcquired) {
    SentryGun* gun = Gun("sentry_short");
    ASSERT_NE(gun, nullptr);
    Guard(*gun);
    // Twelve units ahead lies beyond this gun's attack_dist of 10 but well inside its fire_range
    // of 100. The range of the shot must not widen the range at which the gun picks a target.
    CreatureTestTarget* enemy = Enemy(*gun, Vec3{0.0f, 0.0f, -12.0f});
    ASSERT_NE(enemy, nullptr);
    RunStates(*gun, 60);
    EXPECT_TRUE(enemy->hits.empty());
    EXPECT_FALSE(gun->m_targetVisible);
    EXPECT_FALSE(gun->m_shooting);
    // The mode changes to ping even when the definition names no effect for it, so the mode and
    // what the light entity plays have to be checked apart.
    EXPECT_EQ(gun->m_curActivityEffect, SentryGun::kEffectPing);
    // Without ping_effect the mood light stays dark.
    ASSERT_NE(gun->GetActivityEffect(), nullptr);
    EXPECT_FALSE(gun->GetActivityEffect()->IsPlayed());
}

TEST_F(SentryGunTest, TheAlarmOutlastsTheEnemyThenThePingWaits) {
    SentryGun* gun = Gun();
    ASSERT_NE(gun, nullptr);
    Guard(*gun);
    CreatureTestTarget* enemy = Enemy(*gun, Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_NE(enemy, nullptr);
    RunStates(*gun, 30); // shooting by now
    ASSERT_TRUE(gun->m_shooting);
    // The enemy steps behind the gun: out of the window.
    enemy->SetPos(Vec3{0.0f, 0.25f, 5.0f});
    // The last sighting falls on about this moment, so the alarm's hold is measured from here.
    const float left = Now();
    float lastAlarm = 0.0f;
    float firstPing = -1.0f;
    float lastShot = gun->m_nextTimeToShoot;
    float lastShotTime = left;
    // Eighty frames are 4 seconds, more than the 1 second of alarm plus the 1.5 second wait before
    // the ping. A ping that never comes leaves firstPing at -1 and fails the assertion after the
    // loop instead of hanging the test.
    for (int32_t i = 0; i < 80 && firstPing < 0.0f; ++i) {
        const float pingBefore = gun->m_nextPingTime;
        RunStates(*gun);
        if (gun->m_curActivityEffect == SentryGun::kEffectAlarm) lastAlarm = Now();
        if (gun->m_nextTimeToShoot != lastShot) {
            lastShot = gun->m_nextTimeToShoot;
            lastShotTime = Now();
        }
        // The mode turns to ping as soon as the alarm ends, yet the ping itself comes later. Only
        // a change of m_nextPingTime within the frame shows that one was really played.
        if (gun->m_curActivityEffect == SentryGun::kEffectPing && gun->m_nextPingTime != pingBefore)
            firstPing = Now();
    }
    // Alarm and fire for lost_enemy_timeout after the last sighting.
    EXPECT_NEAR(lastAlarm - left, 1.0f, kFrame + 1e-3f);
    // The gun goes on firing during the hold. With shots 0.5 seconds apart and a hold of 1 second,
    // at least one falls in the second half of it.
    EXPECT_GT(lastShotTime - left, 0.5f);
    EXPECT_FALSE(gun->m_shooting);
    // The first ping no sooner than 1.5 s after the last alarm frame.
    ASSERT_GT(firstPing, 0.0f);
    EXPECT_GE(firstPing - lastAlarm, 1.5f - 1e-3f);
    EXPECT_LE(firstPing - lastAlarm, 1.5f + kFrame + 1e-3f);
    // After a ping the next one is set 1.0 to 1.2 seconds ahead, so the test checks a range and
    // not an exact time.
    EXPECT_GE(gun->m_nextPingTime - firstPing, 1.0f);
    EXPECT_LE(gun->m_nextPingTime - firstPing, 1.2f + 1e-3f);
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("IDLE"));
}

TEST_F(SentryGunTest, AnEnemyTooHighTurnsTheTurretButIsNeverShot) {
    SentryGun* gun = Gun();
    ASSERT_NE(gun, nullptr);
    Guard(*gun);
    // Six up and three ahead is about 63 degrees of elevation, far above the limit of 25, so the
    // ideal pitch sticks at 25.
    CreatureTestTarget* enemy = Enemy(*gun, Vec3{0.0f, 6.0f, -3.0f});
    ASSERT_NE(enemy, nullptr);
    RunStates(*gun, 40);
    EXPECT_FLOAT_EQ(gun->m_idealPitch, 25.0f);
    // TurnTurret stops when the rest is no more than one step, so the pitch may end up to 50 *
    // 0.05 = 2.5 degrees short. The forty frames are ample, as 25 degrees take ten steps at most.
    EXPECT_NEAR(gun->m_curPitch, 25.0f, 50.0f * kFrame);
    EXPECT_FALSE(gun->m_targetVisible);
    EXPECT_FALSE(gun->m_shooting);
    EXPECT_TRUE(enemy->hits.empty());
    // Still at 0, so no shot was ever scheduled; an empty hit list alone could also mean that the
    // gun fired and missed.
    EXPECT_FLOAT_EQ(gun->m_nextTimeToShoot, 0.0f);
}

// TurnTurret moves each angle by a fixed step, copies it to the pose parameter, and returns true
// once both angles are within a step of the ideal. It does not snap to the ideal: with a yaw of 10
// the steps give 2.5, 5 and 7.5, and the fourth call reports success at 7.5.
TEST_F(SentryGunTest, TheTurretTurnsAtItsSpeedAndStopsWithinAStep) {
    SentryGun* gun = Make("sentry");
    ASSERT_NE(gun, nullptr);
    const int32_t yaw = LookupPoseParameter("AimYaw");
    const int32_t pitch = LookupPoseParameter("AimPitch");
    gun->m_idealYaw = 10.0f;
    gun->m_idealPitch = -1.0f;
    // 50 degrees a second over 0.05 s: 2.5 a step.
    EXPECT_FALSE(gun->TurnTurret());
    EXPECT_FLOAT_EQ(gun->m_curYaw, 2.5f);
    EXPECT_FLOAT_EQ(gun->GetPoseParameter(yaw), 2.5f);
    EXPECT_FLOAT_EQ(gun->m_curPitch, 0.0f); // within a step: kept
    EXPECT_FLOAT_EQ(gun->GetPoseParameter(pitch), 0.0f);
    EXPECT_FALSE(gun->TurnTurret());
    EXPECT_FALSE(gun->TurnTurret());
    // 2.5 left is no more than a step: on target, where it is.
    EXPECT_TRUE(gun->TurnTurret());
    EXPECT_FLOAT_EQ(gun->m_curYaw, 7.5f);
    EXPECT_FLOAT_EQ(gun->m_curDir.z, -1.0f);
}

TEST_F(SentryGunTest, AGunPlacedSwitchedOffLoadsClosedAndTheFirstUseOpensIt) {
    SentryGun* gun = Make("sentry");
    ASSERT_NE(gun, nullptr);
    xml::Document document;
    // Load reads the placement from an entity element, so the element is built in memory here,
    // with the key as a plain attribute.
    const std::string text = "<Entity Pos=\"1 0 2\" start_turned_off=\"true\"/>";
    ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
    ASSERT_TRUE(gun->Load(xml::Node(document.Root().first_child())));
    EXPECT_TRUE(gun->m_startTurnedOff);
    EXPECT_FALSE(gun->m_gunActive);
    EXPECT_EQ(Running(*gun), kStateInactive);
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("CLOSE"));
    // The closing animation must not be seen when a level starts, so the clip is set straight to
    // its end.
    EXPECT_FLOAT_EQ(gun->m_localTime, ai::AnimatedEntity::kLastCyclePosition);
    EXPECT_EQ(gun->GetUseableType(), SentryGun::kUseableOff);
    // Closed it stays: the pose holds and the state waits.
    RunStates(*gun, 40);
    EXPECT_EQ(Running(*gun), kStateInactive);
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("CLOSE"));
    EXPECT_FALSE(gun->IsActivityFinished());

    // Use returns false although it does switch the gun, and it takes null for both pointers, so
    // the return value says nothing about success.
    EXPECT_FALSE(gun->Use(nullptr, nullptr, 0));
    EXPECT_TRUE(gun->m_gunActive);
    EXPECT_EQ(Running(*gun), kStateActivate);
    RunStates(*gun);
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("OPEN"));
    // While it opens the gun is not usable, which keeps a second use from switching it in the
    // middle of the movement. The flag comes back once the gun is on guard.
    EXPECT_EQ(gun->ai::BaseEntity::m_flags & ai::kEntityUsable, 0);
    RunStates(*gun, 10);
    EXPECT_EQ(Running(*gun), kStateActivate); // still opening
    // Eleven frames, 0.55 seconds, are not enough to open and thirty-one, 1.55 seconds, are. A
    // change to the length of the test clip has to keep the opening time between the two.
    RunStates(*gun, 20);
    EXPECT_EQ(Running(*gun), kStateActive);
    EXPECT_NE(gun->ai::BaseEntity::m_flags & ai::kEntityUsable, 0);
    EXPECT_EQ(gun->GetUseableType(), SentryGun::kUseableOn);

    // Without the key a load leaves the gun on guard.
    SentryGun* on = Make("sentry");
    ASSERT_NE(on, nullptr);
    xml::Document plain;
    const std::string plainText = "<Entity Pos=\"1 0 2\"/>";
    ASSERT_TRUE(plain.LoadFromMemory(plainText.data(), plainText.size()));
    ASSERT_TRUE(on->Load(xml::Node(plain.Root().first_child())));
    EXPECT_TRUE(on->m_gunActive);
    EXPECT_EQ(Running(*on), kStateActive);
}

TEST_F(SentryGunTest, DeactivationWaitsForTheTurretToTurnBack) {
    SentryGun* gun = Gun();
    ASSERT_NE(gun, nullptr);
    Guard(*gun);
    CreatureTestTarget* enemy = Enemy(*gun, Vec3{3.0f, 0.0f, -4.0f}); // about 37 degrees right
    ASSERT_NE(enemy, nullptr);
    // A turn of 37 degrees at 2.5 a step takes about 15 frames, so forty leave the turret resting
    // on the enemy before the gun is switched off.
    RunStates(*gun, 40);
    ASSERT_GT(gun->m_curYaw, 30.0f);
    ASSERT_TRUE(Fire(*gun, "DeactivateGun"));
    // The switch is recorded at once, while the state goes through the deactivate phase first;
    // m_gunActive and the running state therefore disagree until the turret is back.
    EXPECT_FALSE(gun->m_gunActive);
    EXPECT_EQ(Running(*gun), kStateDeactivate);
    RunStates(*gun);
    EXPECT_FALSE(gun->m_shooting);
    EXPECT_FLOAT_EQ(gun->m_idealYaw, 0.0f);
    EXPECT_EQ(gun->ai::BaseEntity::m_flags & ai::kEntityUsable, 0);
    // 37 degrees at 2.5 a step: still turning after ten steps.
    RunStates(*gun, 10);
    EXPECT_EQ(Running(*gun), kStateDeactivate);
    // The way back needs about 15 steps: after 11 frames the turret is still on it, after 21 it
    // has arrived and the gun has closed. The yaw may stay up to one step, 2.5 degrees, away from
    // 0.
    RunStates(*gun, 10);
    EXPECT_EQ(Running(*gun), kStateInactive);
    EXPECT_NEAR(gun->m_curYaw, 0.0f, 2.5f);
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("CLOSE"));
    EXPECT_EQ(gun->m_curActivityEffect, SentryGun::kEffectNone);
    EXPECT_NE(gun->ai::BaseEntity::m_flags & ai::kEntityUsable, 0);
    // Switched off the gun's senses rest.
    const uint8_t flags = gun->m_perceptionFlags;
    // The enemy is taken away so that the update is offered a changed situation; a gun that is
    // switched off has to leave the flags exactly as they were.
    gun->m_enemy = ai::EntityId();
    gun->UpdatePerception();
    EXPECT_EQ(gun->m_perceptionFlags, flags);
}

TEST_F(SentryGunTest, InputsAndUseSwitchTheGunAndScriptsCannotMoveIt) {
    // Each way of switching is tried on a running and on a closed gun. Asking for the state the
    // gun is already in must change nothing: ActivateGun on a running gun stays in the active
    // state instead of opening again, and DeactivateGun on a closed one stays closed.
    const struct {
        bool active;
        const char* input; // null: use
        bool activeAfter;
        int32_t state;
    } cases[] = {
        {true, "ToggleGun", false, kStateDeactivate},     {false, "ToggleGun", true, kStateActivate},
        {true, "ActivateGun", true, kStateActive},        {false, "ActivateGun", true, kStateActivate},
        {true, "DeactivateGun", false, kStateDeactivate}, {false, "DeactivateGun", false, kStateInactive},
        {true, nullptr, false, kStateDeactivate},         {false, nullptr, true, kStateActivate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input != nullptr ? c.input : "use") + (c.active ? " on" : " off"));
        SentryGun* gun = Make("sentry");
        ASSERT_NE(gun, nullptr);
        // The closed gun is set up directly through its flag and its state thread, which skips the
        // deactivate phase and the frames it would need.
        if (!c.active) {
            gun->m_gunActive = false;
            gun->m_stateThread.ResetToState(kStateInactive, 0.0f);
        }
        if (c.input != nullptr)
            EXPECT_TRUE(Fire(*gun, c.input));
        else
            EXPECT_FALSE(gun->Use(nullptr, nullptr, 0));
        EXPECT_EQ(gun->m_gunActive, c.activeAfter);
        EXPECT_EQ(Running(*gun), c.state);
    }
    SentryGun* gun = Make("sentry");
    ASSERT_NE(gun, nullptr);
    // The general creature states are refused, forced or not, so a script cannot pull the gun out
    // of its own guard and switching states.
    EXPECT_FALSE(gun->ChangeState(kStateIdle, true));
    EXPECT_FALSE(gun->ChangeState(kStateCombat, false));
    Fire(*gun, "ScriptAttack", "target");
    EXPECT_EQ(Running(*gun), kStateActive);
}

TEST_F(SentryGunTest, TheGunBreaksApartWithItsEffects) {
    SentryGun* gun = Gun();
    ASSERT_NE(gun, nullptr);
    // Both pointers are fetched while the gun is whole, since the checks after its death are about
    // these very entities.
    ai::EffectEntity* flash = gun->GetShootEffect();
    ai::EffectEntity* light = gun->GetActivityEffect();
    ASSERT_TRUE(flash && light);
    ai::DamageInfo damage;
    // Far above the definition's health of 50, so a single hit kills. The gun then has to take its
    // effects with it and hold no light slot, or they would outlive it.
    damage.m_amount = 1000.0f;
    damage.m_type = ai::kDmgBullet;
    gun->TakeDamage(damage);
    EXPECT_TRUE(gun->IsRemoved());
    EXPECT_TRUE(flash->IsRemoved());
    EXPECT_TRUE(light->IsRemoved());
    EXPECT_EQ(gun->m_muzzleLight.m_lightSlot, game::MuzzleFlashLight::kNoLight);
}

// Fills the members with values that differ from the defaults and mostly from each other, so that
// a field left out or read in the wrong order shows up, then restores them into a second gun whose
// spawn has already set its own.
TEST_F(SentryGunTest, TheRecordComesBackWhole) {
    SentryGun* source = Gun();
    ASSERT_NE(source, nullptr);
    Guard(*source);
    source->m_curActivityEffect = 2;
    source->m_shooting = true;
    source->m_playTailSound = true;
    source->m_targetVisible = true;
    source->m_idealYaw = 12.0f;
    source->m_idealPitch = -3.0f;
    source->m_curYaw = 11.0f;
    source->m_curPitch = -2.0f;
    source->m_curDir = Vec3{0.6f, 0.0f, -0.8f};
    source->m_turningSpeed = 70.0f;
    source->m_fireRate = 240.0f;
    source->m_shotDispersion = 0.02f;
    source->m_fireRange = 44.0f;
    source->m_timeoutFoundEnemy = 0.7f;
    source->m_timeoutLostEnemy = 1.3f;
    source->m_timeoutBeforeShoot = 0.4f;
    // Times are compared as distances from the current time, with a small tolerance, which allows
    // a record to hold them relative to the moment of saving.
    source->m_nextTimeToShoot = Now() + 0.25f;
    source->m_lastTimeSeenEnemy = Now() - 0.5f;
    source->m_nextPingTime = Now() + 1.1f;
    source->m_shellSpeed = 500.0f;
    source->m_shellMass = 0.2f;
    source->m_shellDamage = 3.0f;
    source->m_startTurnedOff = true;
    source->m_gunActive = false;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    SentryGun* restored = Make("sentry");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(restored->m_shootEffect, source->m_shootEffect);
    EXPECT_EQ(restored->m_activityEffect, source->m_activityEffect);
    EXPECT_EQ(restored->m_curActivityEffect, 2);
    EXPECT_TRUE(restored->m_startTurnedOff);
    EXPECT_FALSE(restored->m_gunActive);
    EXPECT_TRUE(restored->m_shooting && restored->m_playTailSound && restored->m_targetVisible);
    EXPECT_FLOAT_EQ(restored->m_idealYaw, 12.0f);
    EXPECT_FLOAT_EQ(restored->m_idealPitch, -3.0f);
    EXPECT_FLOAT_EQ(restored->m_curYaw, 11.0f);
    EXPECT_FLOAT_EQ(restored->m_curPitch, -2.0f);
    EXPECT_FLOAT_EQ(restored->m_curDir.x, 0.6f);
    EXPECT_FLOAT_EQ(restored->m_turningSpeed, 70.0f);
    EXPECT_FLOAT_EQ(restored->m_fireRate, 240.0f);
    EXPECT_FLOAT_EQ(restored->m_shotDispersion, 0.02f);
    EXPECT_FLOAT_EQ(restored->m_fireRange, 44.0f);
    EXPECT_FLOAT_EQ(restored->m_timeoutFoundEnemy, 0.7f);
    EXPECT_FLOAT_EQ(restored->m_timeoutLostEnemy, 1.3f);
    EXPECT_FLOAT_EQ(restored->m_timeoutBeforeShoot, 0.4f);
    EXPECT_NEAR(restored->m_nextTimeToShoot, Now() + 0.25f, 1e-4f);
    EXPECT_NEAR(restored->m_lastTimeSeenEnemy, Now() - 0.5f, 1e-4f);
    EXPECT_NEAR(restored->m_nextPingTime, Now() + 1.1f, 1e-4f);
    EXPECT_FLOAT_EQ(restored->m_shellSpeed, 500.0f);
    EXPECT_FLOAT_EQ(restored->m_shellMass, 0.2f);
    EXPECT_FLOAT_EQ(restored->m_shellDamage, 3.0f);
    // The state thread is restored on its own and not derived from m_gunActive: the source was
    // saved while running its guard loop with the flag cleared by hand, and both come back as they
    // were.
    EXPECT_EQ(Running(*restored), kStateActive);

    // Effect ids that name no effect entity count as none; a fire rate that
    // is no number shoots at the default rate.
    restored->m_shootEffect = restored->m_id;
    restored->m_activityEffect = ai::EntityId(100000);
    EXPECT_EQ(restored->GetShootEffect(), nullptr);
    EXPECT_EQ(restored->GetActivityEffect(), nullptr);
    restored->m_curActivityEffect = 0;
    // These three calls reach for the effect entities. Nothing is asserted after them; the point
    // is that they run through with both effects absent.
    restored->SetActivityEffect(SentryGun::kEffectAlarm);
    restored->UpdateShootEffects();
    restored->OnActiveChanged(true);
    restored->m_fireRate = std::numeric_limits<float>::quiet_NaN();
    // The interval is 60 divided by the rate, with the rate checked again at this point, because a
    // restored record or direct write can bypass the checks made at spawning. Not-a-number counts
    // as 120 and gives 0.5 seconds; 0 counts as 1 and gives 60.
    EXPECT_FLOAT_EQ(restored->GetShotInterval(), 0.5f);
    restored->m_fireRate = 0.0f;
    EXPECT_FLOAT_EQ(restored->GetShotInterval(), 60.0f);

    // A gun that never saw anything comes back without an alarm; a sighting
    // that is no number reads back as long ago.
    const struct {
        const char* name;
        float seen;
    } sightings[] = {{"never", -10.0f}, {"no number", std::numeric_limits<float>::quiet_NaN()}};
    for (const auto& c : sightings) {
        SCOPED_TRACE(c.name);
        SentryGun* calm = Make("sentry");
        ASSERT_NE(calm, nullptr);
        calm->m_lastTimeSeenEnemy = c.seen;
        BinaryBuffer calmImage;
        ASSERT_TRUE(calm->SaveState(calmImage));
        SentryGun* back = Make("sentry");
        ASSERT_NE(back, nullptr);
        calmImage.Rewind();
        ASSERT_TRUE(back->RestoreState(calmImage));
        // The alarm holds while the last sighting is recent, so a restored gun must find it at
        // least 10 seconds back. A not-a-number carried through would make this comparison false.
        EXPECT_GE(Now() - back->m_lastTimeSeenEnemy, 10.0f);
        RunStates(*back, 3);
        EXPECT_EQ(back->m_curActivityEffect, SentryGun::kEffectPing);
        EXPECT_FALSE(back->m_shooting);
    }

    // A record cut short fails the restore.
    BinaryBuffer cut;
    ASSERT_TRUE(source->SaveState(cut));
    BinaryBuffer shorter;
    // Six bytes are cut from the end, so the early fields still read well and only the tail of the
    // record runs out. The failure has to be reported from there too.
    shorter.Write(cut.GetData(), cut.GetSize() - 6);
    shorter.Rewind();
    SentryGun* partial = Make("sentry");
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->RestoreState(shorter));
}

// The gun with the sound system running over the sound tests' tone bank
// (loopback output): "tone_short" plays 0.25 s once, so the shooting loop
// is played again on cue key 1 whenever it ends while the gun shoots.
class SentryGunSoundTest : public test::WithLoopbackSound<SentryGunTest> {};

TEST_F(SentryGunSoundTest, TheLoopDrivesTheFlashAndDeactivationWaitsForItsEnd) {
    SentryGun* gun = Gun("sentry_loud");
    ASSERT_NE(gun, nullptr);
    Guard(*gun);
    CreatureTestTarget* enemy = Enemy(*gun, Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_NE(enemy, nullptr);
    // Thirty frames are 1.5 seconds, past the 1 second wait after the sighting, so the gun is
    // firing and its loop has started.
    RunStates(*gun, 30);
    ASSERT_TRUE(gun->m_shooting);
    // The loop plays on key 1, the flash with it, the light over the muzzle.
    EXPECT_TRUE(gun->IsSoundPlaying(SentryGun::kLoopSoundKey));
    EXPECT_TRUE(gun->m_playTailSound);
    ASSERT_NE(gun->GetShootEffect(), nullptr);
    EXPECT_TRUE(gun->GetShootEffect()->IsPlayed());
    EXPECT_NE(gun->m_muzzleLight.m_lightSlot, game::MuzzleFlashLight::kNoLight);
    // An ended loop is played again while the gun shoots.
    PlayLoopbackSound(0.4);
    // The 0.4 seconds of sound outlast the 0.25 second tone, so the loop is over. One more frame
    // has to start it again, and the tail must stay silent, as it belongs to the end of the
    // shooting and not to each gap in the loop.
    ASSERT_FALSE(gun->IsSoundPlaying(SentryGun::kLoopSoundKey));
    RunStates(*gun);
    EXPECT_TRUE(gun->IsSoundPlaying(SentryGun::kLoopSoundKey));
    EXPECT_FALSE(gun->IsSoundPlaying(SentryGun::kTailSoundKey));

    // Switched off with the turret on target: it waits for the loop.
    ASSERT_TRUE(Fire(*gun, "DeactivateGun"));
    // Five frames pass and the gun is still in the deactivate phase with the turret already in
    // place, so the playing loop alone holds it back. The sound is then brought to its end through
    // PlayLoopbackSound.
    RunStates(*gun, 5);
    EXPECT_EQ(Running(*gun), kStateDeactivate);
    EXPECT_TRUE(gun->IsSoundPlaying(SentryGun::kLoopSoundKey));
    PlayLoopbackSound(0.4);
    ASSERT_FALSE(gun->IsSoundPlaying(SentryGun::kLoopSoundKey));
    RunStates(*gun);
    // The tail once the loop is over; then closed.
    EXPECT_TRUE(gun->IsSoundPlaying(SentryGun::kTailSoundKey));
    // Clearing the flag makes the tail play once for each spell of shooting. The same single frame
    // also stops the flash, gives back the light slot and closes the gun.
    EXPECT_FALSE(gun->m_playTailSound);
    EXPECT_FALSE(gun->GetShootEffect()->IsPlayed());
    EXPECT_EQ(gun->m_muzzleLight.m_lightSlot, game::MuzzleFlashLight::kNoLight);
    EXPECT_EQ(Running(*gun), kStateInactive);
    EXPECT_EQ(gun->m_currentActivity, LookupActivity("CLOSE"));
}

} // namespace
} // namespace kyv::test
