// The Sparg: its definition keys, the fade and what reveals it, the removal
// after InvisibleAndRemove, the shots and strikes on frame commands, the
// aiming, the attack readiness, the fatality and the saved members.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SpargTestWorld.h"
#include "core/Rand.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "support/LogCapture.h"
#include "world/ai/NavHulls.h"
#include "world/entity/DamageInfo.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::DisrupterProjectile;
using game::Sparg;

// Two bits of the effect flags pick how the instance is drawn: this one for the fade, the next for
// the dissolve. Together they make the mask 0x3000000 used below, and neither set means the normal
// mode.
constexpr uint32_t kSpargTestFade = 0x2000000u;
constexpr uint32_t kSpargTestDissolve = 0x1000000u;

class SpargTest : public SpargWorldTest {
protected:
    static void Hit(Sparg& sparg, float amount) {
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, amount, ai::kDmgBullet);
        sparg.TakeDamage(damage);
    }
    // One frame of the whole update at the frame time.
    static void UpdateFrame(Sparg& sparg) {
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        sparg.Update();
    }
    // Fully faded out: the fade run for a second.
    static void Vanish(Sparg& sparg) {
        // One second is longer than the 0.8 s a full fade takes; the value stops at 1, so the
        // surplus has no effect.
        sparg.m_invisible = true;
        sparg.UpdateInvisibility(1.0f);
    }
};

TEST_F(SpargTest, SpawnReadsItsKeysAndKeepsTheDefaultsOfWhatItLacks) {
    Sparg* keyed = Make("sparg");
    Sparg* plain = Make("sparg_plain", Vec3{3.0f, 0.0f, 0.0f});
    Sparg* hidden = MakeHidden(Vec3{6.0f, 0.0f, 0.0f});
    ASSERT_TRUE(keyed && plain && hidden);
    EXPECT_EQ(keyed->m_firstHitBone, keyed->FindBone("Head"));
    EXPECT_EQ(keyed->m_secondHitBone, keyed->FindBone("Lwrist"));
    EXPECT_EQ(keyed->m_firstFireBone, keyed->FindBone("Fire_01"));
    EXPECT_EQ(keyed->m_secondFireBone, keyed->FindBone("Rwrist"));
    // FindBone gives -1 for a bone that is not there, so two missing bones would compare equal
    // above; this rules that out.
    EXPECT_GE(keyed->m_secondFireBone, 0);
    EXPECT_FLOAT_EQ(keyed->m_meleeAttack.GetDamage(), 12.0f);
    EXPECT_EQ(keyed->m_meleeAttack.GetBoxMin(), (Vec3{-0.3f, -0.3f, -0.6f}));
    EXPECT_EQ(keyed->m_meleeAttack.GetBoxMax(), (Vec3{0.3f, 0.3f, 0.6f}));
    EXPECT_EQ(keyed->m_meleeAttack.GetOwner(), keyed->m_id);
    EXPECT_FALSE(keyed->m_startInvisible);
    EXPECT_TRUE(hidden->m_startInvisible);

    // RightBB, LeftBB and Fire_02 are not the walker's; Fire_01 is.
    EXPECT_EQ(plain->m_firstHitBone, -1);
    EXPECT_EQ(plain->m_secondHitBone, -1);
    EXPECT_EQ(plain->m_firstFireBone, plain->FindBone("Fire_01"));
    EXPECT_GE(plain->m_firstFireBone, 0);
    EXPECT_EQ(plain->m_secondFireBone, -1);
    EXPECT_FLOAT_EQ(plain->m_meleeAttack.GetDamage(), 30.0f);
    // A box corner that is no number keeps the default box.
    EXPECT_EQ(plain->m_meleeAttack.GetBoxMin(), (Vec3{-0.12f, -0.12f, -1.0f}));
    EXPECT_EQ(plain->m_meleeAttack.GetBoxMax(), (Vec3{0.12f, 0.12f, 0.2f}));
    EXPECT_STREQ(plain->GetAmmoDef(), "PlasmaProjectileSparg");

    EXPECT_EQ(plain->m_hullType, 3);
    EXPECT_FLOAT_EQ(plain->m_yawToFace, 22.5f);
    // The facing limit is kept twice, as an angle and as its cosine, about 0.924 for 22.5 degrees.
    // The two have to be changed together.
    EXPECT_NEAR(plain->m_minDotProductToFace, std::cos(22.5f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_TRUE(plain->m_glowFadeoutOnDeath);
    EXPECT_EQ(plain->GetCharacterKind(), 4);
    EXPECT_EQ(plain->HasFatality(), 187);
    EXPECT_EQ(plain->m_slashTail.GetColor(), 0x70101015u);
    EXPECT_FLOAT_EQ(plain->m_slashTail.GetLifetime(), 0.5f);
    EXPECT_TRUE(plain->IsDrawnNormally());
    EXPECT_FLOAT_EQ(plain->m_invisibleVal, 0.0f);
}

TEST_F(SpargTest, AFullFadeTakesPointEightSecondsInTheFadingModeAndBackToTheNormalOne) {
    Sparg* sparg = Make("sparg");
    ASSERT_NE(sparg, nullptr);
    ModelInstance* instance = sparg->m_modelInstance;
    ASSERT_NE(instance, nullptr);
    // A dissolve flag left on the instance gives way to the fading mode.
    instance->SetEffectFlags(kSpargTestDissolve, kSpargTestDissolve);
    instance->ClearEffectChanges();

    sparg->m_invisible = true;
    sparg->UpdateInvisibility(0.4f);
    // 0.4 s of the 0.8 s gives half. At that point the Sparg is in between: no longer drawn
    // normally, but not yet hidden from creatures.
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 0.5f);
    EXPECT_EQ(instance->GetEffectFlags() & 0x3000000u, kSpargTestFade);
    EXPECT_EQ(instance->GetEffectChangedMask() & 0x3000000u, 0x3000000u);
    EXPECT_FLOAT_EQ(instance->GetControllerValue(1), 0.5f);
    EXPECT_FALSE(sparg->IsDrawnNormally());
    EXPECT_FALSE(sparg->IsHiddenFromCreatures());

    // 0.75 s in all gives 0.9375. That is still not hidden: other creatures lose sight of it at
    // the full 1.
    sparg->UpdateInvisibility(0.35f);
    EXPECT_FALSE(sparg->IsHiddenFromCreatures());
    sparg->UpdateInvisibility(0.05f); // 0.8 s in all
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 1.0f);
    EXPECT_TRUE(sparg->IsHiddenFromCreatures());
    EXPECT_FLOAT_EQ(instance->GetControllerValue(1), 1.0f);
    sparg->UpdateInvisibility(5.0f);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 1.0f);

    // Back: the normal mode again once whole, controller 1 at 1.
    sparg->m_invisible = false;
    sparg->UpdateInvisibility(0.4f);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 0.5f);
    EXPECT_EQ(instance->GetEffectFlags() & 0x3000000u, kSpargTestFade);
    instance->ClearEffectChanges();
    // From 0.5 a step of 0.5 s would take off 0.625 and go below zero, so the value must stop at
    // 0.
    sparg->UpdateInvisibility(0.5f);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 0.0f);
    EXPECT_EQ(instance->GetEffectFlags() & 0x3000000u, 0u);
    EXPECT_EQ(instance->GetEffectChangedMask() & 0x3000000u, 0x3000000u);
    // Controller 1 is put back to 1 in the normal mode, the same value it has when fully faded
    // out. The controller therefore does not tell the two apart; the effect flags do.
    EXPECT_FLOAT_EQ(instance->GetControllerValue(1), 1.0f);
    EXPECT_TRUE(sparg->IsDrawnNormally());
}

TEST_F(SpargTest, AHitRevealsAnInvisibleSpargToPointSevenAndItIsPerceivedAgain) {
    Sparg* sparg = Make("sparg", Vec3{0.0f, 0.0f, -6.0f});
    auto* watcher = Make<BaseMonster>("watcher", Vec3{});
    ASSERT_TRUE(sparg && watcher);
    Vanish(*sparg);
    ASSERT_TRUE(sparg->IsHiddenFromCreatures());
    GetGameTimer().SetGameTime(20.0f);
    // The light think bit is cleared by hand before both looks, so they run under the same
    // setting, and the fade is what tells them apart.
    watcher->m_flags = uint8_t(watcher->m_flags & ~BaseMonster::kFlagLightThink);
    watcher->UpdatePerception();
    EXPECT_LT(watcher->m_entityMemory.Find(sparg), 0);

    Hit(*sparg, 0.0f); // nothing taken: nothing shown
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 1.0f);
    Hit(*sparg, 5.0f);
    // A hit caps the value at 0.7 and does not simply set it: 1.0 comes down to 0.7, while the 0.3
    // tested at the end stays at 0.3, since raising it would hide the Sparg better.
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 0.7f);
    EXPECT_FLOAT_EQ(sparg->m_modelInstance->GetControllerValue(1), 0.7f);
    EXPECT_FALSE(sparg->IsHiddenFromCreatures());
    GetGameTimer().SetGameTime(21.0f);
    watcher->m_flags = uint8_t(watcher->m_flags & ~BaseMonster::kFlagLightThink);
    watcher->UpdatePerception();
    EXPECT_GE(watcher->m_entityMemory.Find(sparg), 0);

    // A hit never makes a more visible Sparg less visible.
    sparg->m_invisibleVal = 0.3f;
    Hit(*sparg, 5.0f);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 0.3f);
}

TEST_F(SpargTest, BumpingIntoAnInvisibleSpargRevealsItToPointEightFiveUnlessAnAllyBumps) {
    Sparg* sparg = Make("sparg");
    auto* foe = Make<BaseMonster>("target", Vec3{1.0f, 0.0f, 0.0f}, kPreyGroup);
    auto* ally = Make<BaseMonster>("target", Vec3{-1.0f, 0.0f, 0.0f}, kSpargGroup);
    ASSERT_TRUE(sparg && foe && ally);
    Vanish(*sparg);
    sparg->OnPushedBy(ally);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 1.0f);
    sparg->OnPushedBy(foe);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 0.85f);
    EXPECT_FLOAT_EQ(sparg->m_modelInstance->GetControllerValue(1), 0.85f);
    EXPECT_FALSE(sparg->IsHiddenFromCreatures());

    // A dead Sparg is not touched back into sight.
    Vanish(*sparg);
    ai::DamageInfo death;
    death.Init(nullptr, nullptr, 1000.0f, ai::kDmgGeneric | ai::kDmgNeverGib);
    sparg->m_invisibleVal = 1.0f;
    sparg->Killed(death);
    EXPECT_FALSE(sparg->m_invisible);
    EXPECT_FALSE(sparg->m_startInvisible);
    // Death turned the fade back toward visible, but no update has run since, so the value is
    // still 1 and a bump on a living Sparg would cut it to 0.85. Its staying at 1 shows that the
    // dead one ignores the push.
    sparg->OnPushedBy(foe);
    EXPECT_FLOAT_EQ(sparg->m_invisibleVal, 1.0f);
}

TEST_F(SpargTest, InvisibleAndRemoveTakesAVisibleSpargAwayAfterPointEightSecondsWhateverHitsIt) {
    Sparg* sparg = Make("sparg");
    auto* foe = Make<BaseMonster>("target", Vec3{1.0f, 0.0f, 0.0f}, kPreyGroup);
    ASSERT_TRUE(sparg && foe);
    ASSERT_TRUE(Fire(*sparg, "InvisibleAndRemove"));
    EXPECT_TRUE(sparg->m_invisibleAndRemove);
    // 15 frames of 0.05 s: 0.75 s; the hit comes at 0.8125, the bump at
    // 0.875, both above the caps they would set.
    for (int32_t frame = 0; frame < 15; ++frame) {
        UpdateFrame(*sparg);
        // A frame adds 0.05 / 0.8 = 0.0625. Had the hit after the thirteenth frame cut the value
        // to 0.7, two more frames would leave it at 0.825 and not the 0.9375 checked below, and
        // the removal would come late.
        if (frame == 12) Hit(*sparg, 10.0f);
        if (frame == 13) sparg->OnPushedBy(foe);
    }
    EXPECT_FALSE(sparg->IsRemoved());
    EXPECT_NEAR(sparg->m_invisibleVal, 0.9375f, 1e-5f);
    // On its way out it cannot be taken for a fatality, which would need to hold a creature that
    // is about to be removed.
    EXPECT_FALSE(sparg->CanDoFatality(foe));
    UpdateFrame(*sparg);
    EXPECT_TRUE(sparg->IsRemoved());
}

TEST_F(SpargTest, AShotFliesAtTheAimingPointWithinThirtyDegreesOfTheBoneElseAlongIt) {
    Sparg* sparg = Make("sparg");
    ASSERT_NE(sparg, nullptr);
    struct Case {
        const char* what;
        const char* text;
        float degrees; // off the bone's axis, about its up axis
        bool aimed;    // an aiming point is set
        bool alongAim;
    };
    const Case cases[] = {
        {"first bone, 10 degrees off: at the point", nullptr, 10.0f, true, true},
        {"first bone, 29 degrees off: at the point", "1", 29.0f, true, true},
        {"first bone, 31 degrees off: along the bone", nullptr, 31.0f, true, false},
        {"first bone, behind: along the bone", nullptr, 170.0f, true, false},
        {"first bone, no aiming point: along the bone", nullptr, 0.0f, false, false},
        {"second bone, 20 degrees off: at the point", "2", 20.0f, true, true},
        {"second bone, 45 degrees off: along the bone", "2", 45.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The command's text picks the fire bone: 2 means the second, while 1 or no text means the
        // first.
        const bool second = c.text != nullptr && c.text[0] == '2';
        const Matrix4 bone =
            sparg->GetBoneWorldTransform(second ? sparg->m_secondFireBone : sparg->m_firstFireBone);
        const Vec3 origin = bone.GetTranslation();
        // A bone points along its negative third row, with the first row to its side. Mixing the
        // two by cosine and sine turns the aim by the given angle: 31 degrees is 0.857 forward and
        // 0.515 sideways, just past the 30 degree limit.
        const Vec3 forward = -bone.GetRow(2);
        const Vec3 side = bone.GetRow(0);
        const float radians = c.degrees * 3.14159265f / 180.0f;
        const Vec3 aimDir = forward * std::cos(radians) + side * std::sin(radians);
        // The point lies 10 units out from the bone itself, so the angle seen from the bone is
        // exactly the row's. A zero vector means that no point is set, as ThinkExtras leaves it
        // without an enemy.
        sparg->m_curAimingPoint = c.aimed ? origin + aimDir * 10.0f : Vec3{};
        // Bolts of earlier rows are removed, so the single bolt found after the command belongs to
        // this shot.
        for (DisrupterProjectile* old : Bolts()) old->Remove();
        Command(*sparg, 14, c.text);
        const std::vector<DisrupterProjectile*> bolts = Bolts();
        ASSERT_EQ(bolts.size(), 1u);
        DisrupterProjectile* bolt = bolts[0];
        EXPECT_EQ(bolt->GetOwner(), sparg);
        EXPECT_STREQ(bolt->GetDefName(), "PlasmaProjectileSparg");
        const Matrix4& placed = bolt->GetWorldTransform();
        EXPECT_NEAR((placed.GetTranslation() - origin).Length(), 0.0f, 1e-4f);
        const Vec3 flies = -placed.GetRow(2);
        const Vec3 expected = c.alongAim ? aimDir : forward;
        EXPECT_NEAR(Dot(flies, expected), 1.0f, 1e-4f);
    }
}

TEST_F(SpargTest, AShotNeedsItsFireBoneAndComesFromTheDefinitionsAmmo) {
    Sparg* plain = Make("sparg_plain");
    Sparg* slow = Make("sparg_slow", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(plain && slow);
    Command(*plain, 14, "2");       // no Fire_02
    plain->m_secondFireBone = 9999; // nor a bone past the skeleton
    Command(*plain, 14, "2");
    EXPECT_TRUE(Bolts().empty());
    Command(*slow, 14);
    const std::vector<DisrupterProjectile*> bolts = Bolts();
    ASSERT_EQ(bolts.size(), 1u);
    EXPECT_STREQ(bolts[0]->GetDefName(), "slow_bolt");
}

TEST_F(SpargTest, AStrikeFollowsItsBoneWithTheRibbonAndMissesWhenItsEnemyIsNotHit) {
    struct Case {
        const char* what;
        bool enemyInReach; // the enemy stands where the strike sweeps
        bool missed;
    };
    const Case cases[] = {{"the enemy in reach", true, false}, {"the enemy elsewhere", false, true}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pairs stand 10 units apart, so a strike of the second row cannot meet the enemy left
        // over from the first.
        x += 10.0f;
        Sparg* sparg = Make("sparg", Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(sparg, nullptr);
        // An enemy in reach is placed from the strike bone's real position, 0.4 units ahead of it,
        // so the row does not depend on where the animation holds the head.
        const Vec3 head = sparg->GetBoneWorldTransform(sparg->m_firstHitBone).GetTranslation();
        auto* enemy = Make<BaseMonster>(
            "target", c.enemyInReach ? Vec3{head.x, 0.0f, head.z - 0.4f} : Vec3{x, 0.0f, -8.0f}, kPreyGroup);
        ASSERT_NE(enemy, nullptr);
        enemy->InitPhysics();
        SetEnemy(*sparg, *enemy);

        // Command 31 begins a strike and 32 ends it. In between, PostThink carries the strike and
        // the ribbon along with the bone.
        Command(*sparg, 31);
        EXPECT_EQ(sparg->m_curHitBone, sparg->m_firstHitBone);
        EXPECT_FLOAT_EQ(sparg->m_meleeAttack.GetLife(), 1.0f);
        EXPECT_TRUE(sparg->m_slashTail.IsActive());
        EXPECT_TRUE(sparg->m_slashTail.IsVisibleStart());
        EXPECT_NEAR(sparg->m_slashTail.GetEndTime(), Now() + 1.0f, 1e-4f);
        EXPECT_EQ(sparg->m_hitInCombo, 1);
        // The sweep: a step toward the enemy, the ribbon sampled at the bone.
        sparg->SetPos(Vec3{x, 0.0f, -0.3f});
        const int32_t newest = sparg->m_slashTail.GetNewestIndex();
        sparg->PostThink();
        EXPECT_NE(sparg->m_slashTail.GetNewestIndex(), newest);
        const Matrix4 bone = sparg->GetBoneWorldTransform(sparg->m_firstHitBone);
        const int32_t at = sparg->m_slashTail.GetNewestIndex();
        EXPECT_NEAR((sparg->m_slashTail.GetNearPoint(at) - bone.GetTranslation()).Length(), 0.0f, 1e-4f);
        // The ribbon runs from the bone to a point 1 unit along its forward axis, the negative
        // third row.
        EXPECT_NEAR((sparg->m_slashTail.GetFarPoint(at) - (bone.GetTranslation() - bone.GetRow(2))).Length(),
                    0.0f, 1e-4f);
        EXPECT_EQ(sparg->m_meleeAttack.GetHitCount() > 0, c.enemyInReach);
        if (c.enemyInReach) {
            // 88 is 100 less the 12 points of damage that the definition gives the strike, so the
            // sweep has hurt the enemy once.
            EXPECT_FLOAT_EQ(enemy->m_health, 88.0f);
        }
        Command(*sparg, 32);
        EXPECT_EQ(sparg->m_meleeAttackMiss, c.missed);
        EXPECT_EQ(sparg->m_meleeAttack.GetLife(), 0.0f);
        EXPECT_FALSE(sparg->m_slashTail.IsActive());

        // The second strike takes the second bone.
        Command(*sparg, 31, "2");
        EXPECT_EQ(sparg->m_curHitBone, sparg->m_secondHitBone);
        // The count goes on from the first strike; ending a strike does not reset it.
        EXPECT_EQ(sparg->m_hitInCombo, 2);
        // A state change ends it.
        EXPECT_TRUE(sparg->ChangeState(kStateCombat, false));
        // The second strike was still running, so it is the state change that stopped it; a strike
        // left alive could go on hitting in the next state.
        EXPECT_EQ(sparg->m_meleeAttack.GetLife(), 0.0f);
    }
}

TEST_F(SpargTest, AStrikeWithoutItsBoneStopsTheStrikeAndTheRibbon) {
    Sparg* plain = Make("sparg_plain");
    ASSERT_NE(plain, nullptr);
    // Strike and ribbon are started by hand first, so that the refused command has something to
    // stop.
    plain->m_meleeAttack.Start(1.0f, Matrix4::Identity());
    plain->m_slashTail.Begin(Now() + 1.0f);
    Command(*plain, 31);
    EXPECT_EQ(plain->m_curHitBone, -1);
    EXPECT_EQ(plain->m_meleeAttack.GetLife(), 0.0f);
    EXPECT_FALSE(plain->m_slashTail.IsActive());
    EXPECT_EQ(plain->m_hitInCombo, 0);
    // Without an enemy a strike counts as missed.
    Command(*plain, 32);
    EXPECT_TRUE(plain->m_meleeAttackMiss);
    // A bone past the skeleton (a damaged image) counts as none.
    plain->m_secondHitBone = 4096;
    Command(*plain, 31, "2");
    EXPECT_EQ(plain->m_meleeAttack.GetLife(), 0.0f);
    // This call has no check of its own: it has to come through without using the bad index.
    plain->PostThink();
    // Indexes outside the skeleton, above or below, become -1; 0 is a real bone and stays.
    EXPECT_EQ(plain->CheckedBone(4096), -1);
    EXPECT_EQ(plain->CheckedBone(-3), -1);
    EXPECT_EQ(plain->CheckedBone(0), 0);
}

TEST_F(SpargTest, TheAimFollowsTheEnemysCentreInTheSpargsOwnAxes) {
    Sparg* sparg = Make("sparg");
    auto* enemy = Make<BaseMonster>("target", Vec3{0.0f, 0.0f, -10.0f}, kPreyGroup);
    ASSERT_TRUE(sparg && enemy);
    const int32_t pitch = LookupPoseParameter("AimPitch");
    const int32_t yaw = LookupPoseParameter("AimYaw");
    ASSERT_TRUE(pitch >= 0 && yaw >= 0);
    sparg->m_curAimingPoint = Vec3{1.0f, 1.0f, 1.0f};
    sparg->ThinkExtras(); // no enemy
    EXPECT_EQ(sparg->m_curAimingPoint, Vec3{});

    SetEnemy(*sparg, *enemy);
    // The aim is the remembered position plus the offset from the enemy's origin to its centre.
    // The enemy itself stays at z -10 in all three rows, so an aim taken from its real place would
    // fail in the second and third.
    const Vec3 centreRise = enemy->GetCenterPos() - enemy->GetWorldPosition();
    struct Case {
        const char* what;
        Vec3 lastKnown;
        Vec3 facing;
    };
    const Case cases[] = {
        {"straight ahead", Vec3{0.0f, 0.0f, -10.0f}, Vec3{0.0f, 0.0f, -1.0f}},
        {"to the right and above", Vec3{5.0f, 4.0f, -5.0f}, Vec3{0.0f, 0.0f, -1.0f}},
        {"behind on the left, the Sparg turned", Vec3{-3.0f, -2.0f, 6.0f}, Vec3{1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sparg->FaceDirection(c.facing);
        sparg->m_enemyLastKnownPos = c.lastKnown;
        sparg->ThinkExtras();
        const Vec3 aim = c.lastKnown + centreRise;
        EXPECT_NEAR((sparg->m_curAimingPoint - aim).Length(), 0.0f, 1e-4f);
        // The Sparg stands at the origin, so the aim point is also the direction to it. With the
        // rise straight up, the second row has 5 across and 5 along, a yaw of 45 degrees. In the
        // third the facing is +x, so along is -3 and across is 6, about 117 degrees.
        const Vec3 dir = aim.GetNormalized();
        const Vec3 right{-c.facing.z, 0.0f, c.facing.x}; // the facing turned a right angle clockwise
        const float along = Dot(dir, c.facing), across = Dot(dir, right);
        EXPECT_NEAR(sparg->GetPoseParameter(pitch), std::asin(dir.y) * 57.29578f, 0.05f);
        EXPECT_NEAR(sparg->GetPoseParameter(yaw), std::atan2(across, along) * 57.29578f, 0.05f);
    }
}

TEST_F(SpargTest, ItIsReadyToShootWithin45DegreesAndStrikesWithin30InReachAndHeight) {
    Sparg* sparg = Make("sparg");
    ASSERT_NE(sparg, nullptr);
    const uint8_t seen = BaseMonster::kPerceptEnemySeen, faced = BaseMonster::kPerceptEnemyFaced;
    struct Case {
        const char* what;
        uint8_t flags;
        float yaw, distance, height;
        bool ready, canAttack;
    };
    // attack_dist is 2; the wide hull's height bounds the height step.
    const float hull = ai::Hull_GetHeight(3);
    const Case cases[] = {
        {"seen, faced, close, level", uint8_t(seen | faced), 10.0f, 1.0f, 0.0f, true, true},
        {"29 degrees", uint8_t(seen | faced), -29.0f, 1.0f, 0.0f, true, true},
        {"31 degrees: shoots, no strike", uint8_t(seen | faced), 31.0f, 1.0f, 0.0f, true, false},
        {"46 degrees", uint8_t(seen | faced), -46.0f, 1.0f, 0.0f, false, false},
        {"not seen", faced, 0.0f, 1.0f, 0.0f, false, true},
        {"not faced", seen, 0.0f, 1.0f, 0.0f, true, false},
        {"out of reach", uint8_t(seen | faced), 0.0f, 2.5f, 0.0f, true, false},
        {"above the hull", uint8_t(seen | faced), 0.0f, 1.0f, hull + 0.1f, true, false},
        {"below within the hull", uint8_t(seen | faced), 0.0f, 1.0f, -(hull - 0.1f), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both answer bits are set beforehand, so a row that expects false shows that
        // UpdateAttackReady clears them and does not just leave them unset. The two answers are
        // independent: an unseen enemy can be struck but not shot at, and one that is not faced
        // can be shot at but not struck.
        sparg->m_perceptionFlags =
            uint8_t(c.flags | BaseMonster::kPerceptCanAttack | BaseMonster::kPerceptFree);
        sparg->m_yawToEnemy = c.yaw;
        sparg->m_distToEnemy2d = c.distance;
        // The height difference is carried by the last known position, and it counts in both
        // directions: 0.1 above the hull is too much, while 0.1 short of it below is still in
        // range.
        sparg->m_enemyLastKnownPos = sparg->GetWorldPosition() + Vec3{0.0f, c.height, -c.distance};
        sparg->UpdateAttackReady();
        EXPECT_EQ((sparg->m_perceptionFlags & BaseMonster::kPerceptFree) != 0, c.ready);
        EXPECT_EQ((sparg->m_perceptionFlags & BaseMonster::kPerceptCanAttack) != 0, c.canAttack);
        EXPECT_EQ(sparg->m_perceptionFlags & (seen | faced), c.flags);
    }
}

TEST_F(SpargTest, TheFatalityIsPossibleWithin35DegreesAndAFifthOfAUnitOfHeightWhenHurtEnough) {
    Sparg* sparg = Make("sparg");
    Sparg* slow = Make("sparg_slow", Vec3{20.0f, 0.0f, 0.0f});
    ASSERT_TRUE(sparg && slow);
    struct Case {
        const char* what;
        Sparg* who;
        bool always;
        float health;
        float degrees; // the player's direction off the heading
        float height;
        bool possible;
    };
    // The health limit is a share of full health: half by default, a quarter where the definition
    // sets its own, and reaching it exactly is enough. The cvar lifts the health condition alone;
    // angle and height still decide.
    const Case cases[] = {
        {"whole", sparg, false, 100.0f, 0.0f, 0.0f, false},
        {"at half", sparg, false, 50.0f, 0.0f, 0.0f, true},
        {"at half, 34 degrees", sparg, false, 50.0f, 34.0f, 0.0f, true},
        {"at half, 36 degrees", sparg, false, 50.0f, -36.0f, 0.0f, false},
        {"at half, 0.3 higher", sparg, false, 50.0f, 0.0f, 0.3f, false},
        {"own share 0.25, at 30", slow, false, 30.0f, 0.0f, 0.0f, false},
        {"own share 0.25, at 25", slow, false, 25.0f, 0.0f, 0.0f, true},
        {"always, whole", sparg, true, 100.0f, 0.0f, 0.15f, true},
        {"always, 40 degrees", sparg, true, 100.0f, 40.0f, 0.0f, false},
        {"always, 0.25 lower", sparg, true, 100.0f, 0.0f, -0.25f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game::DbgAlwaysFatalityCvar().SetInt(c.always ? 1 : 0);
        c.who->m_health = c.health;
        const float radians = c.degrees * 3.14159265f / 180.0f;
        // The player is put 1.5 units away, turned from the heading, which is negative z. For -36
        // degrees that gives about x -0.88 and z -1.21.
        const Vec3 at =
            c.who->GetWorldPosition() + Vec3{1.5f * std::sin(radians), c.height, -1.5f * std::cos(radians)};
        auto* player = Make<ai::BaseEntity>("prop", at);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(c.who->CanDoFatality(player), c.possible);
        player->Remove();
    }
    // Never while it fades out to be removed, nor when dead.
    game::DbgAlwaysFatalityCvar().SetInt(1);
    auto* player = Make<ai::BaseEntity>("prop", Vec3{0.0f, 0.0f, -1.5f});
    ASSERT_NE(player, nullptr);
    // The same player and health pass first, so the refusal that follows can come from
    // m_invisibleAndRemove alone.
    EXPECT_TRUE(sparg->CanDoFatality(player));
    sparg->m_invisibleAndRemove = true;
    EXPECT_FALSE(sparg->CanDoFatality(player));
    EXPECT_FALSE(sparg->CanDoFatality(nullptr));
}

TEST_F(SpargTest, TheFatalityHoldsAndShowsTheSpargThenKillsAndHarvestsIt) {
    Sparg* sparg = Make("sparg");
    auto* player = Make<ai::BaseEntity>("prop", Vec3{0.0f, 0.0f, -1.5f});
    ASSERT_TRUE(sparg && player);
    // Both are set so that StartFatality has something to undo: the victim has to be in sight and
    // must not want to hide again.
    sparg->m_invisible = true;
    sparg->m_startInvisible = true;
    sparg->StartFatality(player);
    EXPECT_EQ(Running(*sparg), kStateConvulsion);
    EXPECT_EQ(sparg->m_currentActivity, 187);
    EXPECT_NE(sparg->m_flags & BaseMonster::kFlagFatality, 0);
    EXPECT_FALSE(sparg->m_invisible);
    EXPECT_FALSE(sparg->m_startInvisible);
    sparg->FinishFatality(player);
    EXPECT_TRUE(sparg->IsDead());
    EXPECT_EQ(sparg->m_flags & BaseMonster::kFlagFatality, 0);
    // BaseMonster has an m_flags of its own that hides the one of BaseEntity, so the usable bit
    // needs the qualified name. The dead Sparg can no longer be used.
    EXPECT_EQ(sparg->BaseEntity::m_flags & ai::kEntityUsable, 0);
}

TEST_F(SpargTest, TheHarvestHighlightIsStrongAboveLevelOne) {
    Sparg* sparg = Make("sparg");
    ASSERT_NE(sparg, nullptr);
    ModelInstance* instance = sparg->m_modelInstance;
    ASSERT_NE(instance, nullptr);
    struct Case {
        int32_t level;
        uint32_t flags;
    };
    for (const Case c : {Case{2, 0x14000000u}, Case{1, 0x10000000u}, Case{3, 0x14000000u}, Case{0, 0u}}) {
        SCOPED_TRACE(c.level);
        // Level 1 starts with bit 0x8000000 already on, which the call has to clear. The rows
        // reuse one instance, so level 1 after 2 and level 0 after 3 also show that the strong bit
        // 0x4000000 is taken away.
        instance->SetEffectFlags(c.level == 1 ? 0x8000000u : 0u, 0x8000000u);
        instance->ClearEffectChanges();
        sparg->SetHarvestHighlight(c.level);
        EXPECT_EQ(instance->GetEffectFlags() & 0x1C000000u, c.flags);
        EXPECT_EQ(instance->GetEffectChangedMask() & 0xC000000u, 0xC000000u);
    }
}

TEST_F(SpargTest, ItTurnsAt180WhileWalkingElseAt360) {
    Sparg* sparg = Make("sparg");
    ASSERT_NE(sparg, nullptr);
    sparg->SetActivity(9, true, true, false);
    EXPECT_FLOAT_EQ(sparg->GetTurnSpeed(), 180.0f);
    sparg->SetActivity(10, true, true, false);
    EXPECT_FLOAT_EQ(sparg->GetTurnSpeed(), 360.0f);
}

TEST_F(SpargTest, ASpargThatStartsInvisibleIsGoneAfterPostLoad) {
    Sparg* hidden = MakeHidden();
    Sparg* plain = Make("sparg", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hidden && plain);
    // PostLoad does not run the fade; it puts the Sparg at fully faded in one step, with the mode
    // and controller to match, so it is not seen fading during its first 0.8 s.
    EXPECT_TRUE(hidden->PostLoad());
    EXPECT_TRUE(hidden->m_invisible);
    EXPECT_FLOAT_EQ(hidden->m_invisibleVal, 1.0f);
    EXPECT_TRUE(hidden->IsHiddenFromCreatures());
    EXPECT_EQ(hidden->m_modelInstance->GetEffectFlags() & 0x3000000u, kSpargTestFade);
    EXPECT_FLOAT_EQ(hidden->m_modelInstance->GetControllerValue(1), 1.0f);
    EXPECT_TRUE(plain->PostLoad());
    EXPECT_FALSE(plain->m_invisible);
    EXPECT_FLOAT_EQ(plain->m_invisibleVal, 0.0f);
}

TEST_F(SpargTest, ThePrecacheLoadsTheAmmoDefinition) {
    Sparg* slow = Make("sparg_slow");
    Sparg* lost = Make("sparg_nobolt", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(slow && lost);
    const auto mentions = [](const LogCapture& log, const char* text) {
        for (const std::string& line : log.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    // The capture starts after the Spargs are made, so lines from their spawning cannot be
    // mistaken for lines from Precache. A definition that loads leaves no mention; a missing one
    // is named in the log.
    LogCapture log;
    slow->Precache();
    EXPECT_FALSE(mentions(log, "slow_bolt"));
    lost->Precache();
    EXPECT_TRUE(mentions(log, "no_such_bolt"));
}

TEST_F(SpargTest, TheSavedMembersComeBackAndAFadingSpargFadesOnItsNewInstance) {
    Sparg* sparg = Make("sparg");
    ASSERT_NE(sparg, nullptr);
    sparg->m_startInvisible = true;
    sparg->m_curHitBone = sparg->m_secondHitBone;
    sparg->m_hitInCombo = 2;
    sparg->m_meleeAttackMiss = true;
    sparg->m_invisibleAndRemove = true;
    sparg->m_invisible = true;
    sparg->UpdateInvisibility(0.4f); // half faded: the instance in the fading mode
    sparg->m_invisibleAndRemove = false;
    sparg->m_curAimingPoint = Vec3{1.0f, 2.0f, 3.0f};
    sparg->m_meleeAttack.Start(0.5f, Matrix4::FromTranslation(Vec3{1.0f, 1.0f, 1.0f}));
    sparg->m_slashTail.Begin(Now() + 1.0f);
    sparg->m_slashTail.Update(Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 1.0f, -1.0f}, Now(), 0.05f);
    BinaryBuffer image;
    ASSERT_TRUE(sparg->SaveState(image));
    image.Rewind();

    // The image goes into a Sparg of another definition, whose own hit bones are -1 and whose
    // damage is 30. Matching bones and a damage of 12 can then come from the image alone.
    Sparg* restored = Make("sparg_plain", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_TRUE(restored->m_startInvisible);
    EXPECT_EQ(restored->m_firstHitBone, sparg->m_firstHitBone);
    EXPECT_EQ(restored->m_secondHitBone, sparg->m_secondHitBone);
    EXPECT_EQ(restored->m_firstFireBone, sparg->m_firstFireBone);
    EXPECT_EQ(restored->m_secondFireBone, sparg->m_secondFireBone);
    EXPECT_EQ(restored->m_curHitBone, sparg->m_secondHitBone);
    EXPECT_EQ(restored->m_hitInCombo, 2);
    EXPECT_TRUE(restored->m_meleeAttackMiss);
    EXPECT_FALSE(restored->m_invisibleAndRemove);
    EXPECT_TRUE(restored->m_invisible);
    EXPECT_FLOAT_EQ(restored->m_invisibleVal, 0.5f);
    EXPECT_EQ(restored->m_curAimingPoint, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetLife(), 0.5f);
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetDamage(), 12.0f);
    EXPECT_EQ(restored->m_meleeAttack.GetOwner(), restored->m_id);
    EXPECT_TRUE(restored->m_slashTail.IsActive());
    EXPECT_EQ(restored->m_slashTail.GetNewestIndex(), sparg->m_slashTail.GetNewestIndex());
    EXPECT_EQ(restored->m_slashTail.GetColor(), 0x70101015u);

    // The saved image said the old instance was fading; the new one is not
    // yet, so the next frame of the fade puts it in the fading mode.
    EXPECT_TRUE(restored->IsDrawnNormally());
    // A step of 0 leaves the value at 0.5 and still sets mode and controller, so the mode follows
    // the value and not a change in it.
    restored->UpdateInvisibility(0.0f);
    EXPECT_EQ(restored->m_modelInstance->GetEffectFlags() & 0x3000000u, kSpargTestFade);
    EXPECT_FLOAT_EQ(restored->m_modelInstance->GetControllerValue(1), 0.5f);

    // A value that is no number counts as visible.
    restored->m_invisibleVal = std::nanf("");
    restored->m_invisible = false;
    restored->UpdateInvisibility(0.05f);
    EXPECT_FLOAT_EQ(restored->m_invisibleVal, 0.0f);
    EXPECT_TRUE(restored->IsDrawnNormally());
}

} // namespace
} // namespace kyv::test
