// The BulletLauncherEntity: its keys (the rate with its held range and the
// default kept for a rate of 0 or less, the range's cap), the muzzle effect
// as a child, the fire timer's cadence with its carried remainder, the
// inputs with their sounds, and the saved record.
#include <gtest/gtest.h>

#include <filesystem>

#include "CreatureClassTestWorld.h"
#include "TestLoopbackSound.h"
#include "core/BinaryBuffer.h"
#include "creatures/props/BulletLauncherEntity.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/EffectEntity.h"

namespace kyv::test {
namespace {

using game::BulletLauncherEntity;

constexpr float kBulletLauncherDeg = 0.017453292f;

constexpr const char* kBulletLauncherDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    " launcher = { class = 'BulletLauncherEntity' },"
    " launcher_keyed = { class = 'BulletLauncherEntity', fire_rate = 120, shot_dispersion = 0,"
    "   fire_range = 1000, bullet_speed = 400, bullet_mass = 0.5, bullet_damage = 7,"
    "   shot_effect = 'particles/test/fire', shot_once_sound = 'tone_short', shot_tail_sound = 'tone_short' "
    "},"
    " launcher_bare = { class = 'BulletLauncherEntity', fire_rate = 120, shot_dispersion = 0, fire_range = "
    "20,"
    "   shot_tail_sound = 'tone_short' },"
    " launcher_zero = { class = 'BulletLauncherEntity', fire_rate = 0 },"
    " launcher_negative = { class = 'BulletLauncherEntity', fire_rate = -30 },"
    " launcher_nan = { class = 'BulletLauncherEntity', fire_rate = 0/0 },"
    " launcher_fast = { class = 'BulletLauncherEntity', fire_rate = 5000 },"
    " launcher_slow = { class = 'BulletLauncherEntity', fire_rate = 0.25 },"
    " launcher_short = { class = 'BulletLauncherEntity', fire_range = -4 },"
    " launcher_range_nan = { class = 'BulletLauncherEntity', fire_range = 0/0 },"
    "}";

class BulletLauncherTest : public CreatureClassWorldTest<BulletLauncherEntity> {
protected:
    const char* DefsScript() const override { return kBulletLauncherDefs; }
    void WriteClassData() override {}

    // A launcher of a group of its own (an ally's hits do no damage) at the
    // place facing -z.
    BulletLauncherEntity* Place(const char* def, const Vec3& at) {
        BulletLauncherEntity* launcher = Make(def, at);
        if (launcher != nullptr) launcher->m_relationshipGroup = 3;
        return launcher;
    }
    // A launcher 1 unit up at the origin, and a target 6 units in front of
    // it.
    BulletLauncherEntity* Launcher(const char* def, CreatureTestTarget** target = nullptr) {
        BulletLauncherEntity* launcher = Place(def, Vec3{0.0f, 1.0f, 0.0f});
        CreatureTestTarget* aim = Target(Vec3{0.0f, 1.0f, -6.0f}, 0.5f);
        if (target != nullptr) *target = aim;
        return launcher;
    }
    // Frames of the launcher's own update, dt seconds each.
    static void Run(BulletLauncherEntity& launcher, int32_t frames, float dt) {
        for (int32_t i = 0; i < frames; ++i) {
            GetGameTimer().SetDelta(dt);
            SetNowPlus(dt);
            launcher.Update();
        }
    }
};

TEST_F(BulletLauncherTest, SpawnReadsTheKeysAndHoldsTheRateAndRange) {
    BulletLauncherEntity* plain = Make("launcher");
    BulletLauncherEntity* keyed = Make("launcher_keyed");
    ASSERT_TRUE(plain && keyed);
    EXPECT_FLOAT_EQ(plain->m_timeBetweenShots, 0.5f);
    EXPECT_FLOAT_EQ(plain->m_timeFromLastShot, 0.5f);
    EXPECT_NEAR(plain->m_shotDispersion, 10.0f * kBulletLauncherDeg, 1e-6f);
    EXPECT_FLOAT_EQ(plain->m_fireRange, 300.0f);
    EXPECT_FLOAT_EQ(plain->m_bulletSpeed, 200.0f);
    EXPECT_FLOAT_EQ(plain->m_bulletMass, 0.03f);
    EXPECT_FLOAT_EQ(plain->m_bulletDamage, 1.0f);
    EXPECT_TRUE(plain->m_shotEffect.IsNone());
    EXPECT_FALSE(plain->m_playEndSound);
    EXPECT_FALSE(plain->IsUpdating());

    EXPECT_FLOAT_EQ(keyed->m_timeBetweenShots, 0.5f);
    EXPECT_FLOAT_EQ(keyed->m_shotDispersion, 0.0f);
    EXPECT_FLOAT_EQ(keyed->m_fireRange, 300.0f); // 1000 held to 300
    EXPECT_FLOAT_EQ(keyed->m_bulletSpeed, 400.0f);
    EXPECT_FLOAT_EQ(keyed->m_bulletMass, 0.5f);
    EXPECT_FLOAT_EQ(keyed->m_bulletDamage, 7.0f);
    // The muzzle effect: a stopped child of the launcher.
    ai::EffectEntity* effect = keyed->GetShotEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetParent(), keyed);
    EXPECT_FALSE(effect->IsPlayed());
    EXPECT_TRUE(effect->PlaysEffect("particles/test/fire"));

    // A rate of 0 or less (or no number) keeps the default interval, others
    // are held to 1..1200 a minute; a range that is no number keeps the
    // default range.
    const struct {
        const char* def;
        float interval;
        float range;
    } cases[] = {{"launcher_zero", 0.5f, 300.0f},     {"launcher_negative", 0.5f, 300.0f},
                 {"launcher_nan", 0.5f, 300.0f},      {"launcher_fast", 0.05f, 300.0f},
                 {"launcher_slow", 60.0f, 300.0f},    {"launcher_short", 0.5f, 0.0f},
                 {"launcher_range_nan", 0.5f, 300.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        BulletLauncherEntity* launcher = Make(c.def);
        ASSERT_NE(launcher, nullptr);
        EXPECT_FLOAT_EQ(launcher->m_timeBetweenShots, c.interval);
        EXPECT_FLOAT_EQ(launcher->m_timeFromLastShot, c.interval);
        EXPECT_FLOAT_EQ(launcher->m_fireRange, c.range);
    }
}

TEST_F(BulletLauncherTest, StartedItFiresAtOnceThenAtTheRateCarryingTheRemainder) {
    for (const char* def : {"launcher_keyed", "launcher_bare"}) {
        SCOPED_TRACE(def);
        CreatureTestTarget* target = nullptr;
        BulletLauncherEntity* launcher = Launcher(def, &target);
        ASSERT_TRUE(launcher && target);
        ASSERT_TRUE(Fire(*launcher, "StartFire"));
        EXPECT_TRUE(launcher->IsUpdating());
        // 0.2 s frames against 0.5 s: shots at frames 1, 4 (0.6, 0.1 left)
        // and 6 (0.1 + 0.4 = 0.5).
        const size_t expected[] = {1, 1, 1, 2, 2, 3};
        for (size_t frame = 0; frame < std::size(expected); ++frame) {
            SCOPED_TRACE(frame + 1);
            Run(*launcher, 1, 0.2f);
            EXPECT_EQ(target->hits.size(), expected[frame]);
        }
        EXPECT_NEAR(launcher->m_timeFromLastShot, 0.0f, 1e-5f);
        EXPECT_TRUE(launcher->m_playEndSound);
        for (const ai::DamageInfo& hit : target->hits) EXPECT_EQ(hit.m_attacker, launcher);
        // The muzzle effect plays again at each shot; none without one.
        ai::EffectEntity* effect = launcher->GetShotEffect();
        EXPECT_EQ(effect != nullptr, std::string(def) == "launcher_keyed");
        if (effect != nullptr) {
            EXPECT_TRUE(effect->IsPlayed());
        }

        ASSERT_TRUE(Fire(*launcher, "StopFire"));
        EXPECT_FALSE(launcher->IsUpdating());
        EXPECT_FALSE(launcher->m_playEndSound);
        // One shot on demand, stopped, the timer untouched.
        const float timer = launcher->m_timeFromLastShot;
        ASSERT_TRUE(Fire(*launcher, "FireOnce"));
        EXPECT_EQ(target->hits.size(), 4u);
        EXPECT_FLOAT_EQ(launcher->m_timeFromLastShot, timer);
        EXPECT_FALSE(launcher->IsUpdating());
        launcher->Remove();
        target->Remove();
    }
}

TEST_F(BulletLauncherTest, TheRangeEndsTheTrace) {
    // fire_range 20: a target 25 units away is out of reach.
    BulletLauncherEntity* launcher = Place("launcher_bare", Vec3{0.0f, 1.0f, 0.0f});
    CreatureTestTarget* far = Target(Vec3{0.0f, 1.0f, -25.0f}, 0.5f);
    ASSERT_TRUE(launcher && far);
    ASSERT_TRUE(Fire(*launcher, "FireOnce"));
    EXPECT_TRUE(far->hits.empty());
    launcher->m_fireRange = 30.0f;
    ASSERT_TRUE(Fire(*launcher, "FireOnce"));
    EXPECT_EQ(far->hits.size(), 1u);
}

TEST_F(BulletLauncherTest, TheSavedRecordComesBackWhole) {
    BulletLauncherEntity* source = Make("launcher_keyed");
    ASSERT_NE(source, nullptr);
    source->m_timeBetweenShots = 0.25f;
    source->m_shotDispersion = 0.1f;
    source->m_fireRange = 12.0f;
    source->m_bulletSpeed = 33.0f;
    source->m_bulletMass = 0.2f;
    source->m_bulletDamage = 4.0f;
    source->m_timeFromLastShot = 0.125f;
    source->m_playEndSound = true;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));
    image.Rewind();
    BulletLauncherEntity* back = Make("launcher");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->RestoreState(image));
    EXPECT_FLOAT_EQ(back->m_timeBetweenShots, 0.25f);
    EXPECT_FLOAT_EQ(back->m_shotDispersion, 0.1f);
    EXPECT_FLOAT_EQ(back->m_fireRange, 12.0f);
    EXPECT_FLOAT_EQ(back->m_bulletSpeed, 33.0f);
    EXPECT_FLOAT_EQ(back->m_bulletMass, 0.2f);
    EXPECT_FLOAT_EQ(back->m_bulletDamage, 4.0f);
    EXPECT_FLOAT_EQ(back->m_timeFromLastShot, 0.125f);
    EXPECT_EQ(back->m_shotEffect, source->m_shotEffect);
    EXPECT_TRUE(back->m_playEndSound);

    // A record cut short fails the restore.
    BinaryBuffer cut;
    cut.Write(image.GetData(), image.GetSize() - 3);
    cut.Rewind();
    BulletLauncherEntity* partial = Make("launcher");
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->RestoreState(cut));
}

// The launcher with the sound system running over the sound tests' tone
// bank (loopback output).
class BulletLauncherSoundTest : public test::WithLoopbackSound<BulletLauncherTest> {};

TEST_F(BulletLauncherSoundTest, TheTailSoundsOnlyAfterFiringAndFireOnceHasItsOwn) {
    const struct {
        const char* what;
        int32_t frames;
        bool tail;
    } cases[] = {{"stopped before any update", 0, false}, {"stopped after firing", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BulletLauncherEntity* launcher = Launcher("launcher_keyed");
        ASSERT_NE(launcher, nullptr);
        ASSERT_TRUE(Fire(*launcher, "StartFire"));
        Run(*launcher, c.frames, 0.05f);
        ASSERT_TRUE(Fire(*launcher, "StopFire"));
        EXPECT_EQ(launcher->IsSoundPlaying(BulletLauncherEntity::kSoundKey), c.tail);
        // A second stop has no tail left to play.
        PlayLoopbackSound(0.4);
        ASSERT_TRUE(Fire(*launcher, "StopFire"));
        EXPECT_FALSE(launcher->IsSoundPlaying(BulletLauncherEntity::kSoundKey));
        launcher->Remove();
    }
    BulletLauncherEntity* once = Launcher("launcher_keyed");
    BulletLauncherEntity* silent = Launcher("launcher_bare");
    ASSERT_TRUE(once && silent);
    ASSERT_TRUE(Fire(*once, "FireOnce"));
    ASSERT_TRUE(Fire(*silent, "FireOnce"));
    EXPECT_TRUE(once->IsSoundPlaying(BulletLauncherEntity::kSoundKey));
    EXPECT_FALSE(silent->IsSoundPlaying(BulletLauncherEntity::kSoundKey));
    ASSERT_NE(once->GetShotEffect(), nullptr);
    EXPECT_TRUE(once->GetShotEffect()->IsPlayed());
}

} // namespace
} // namespace kyv::test
