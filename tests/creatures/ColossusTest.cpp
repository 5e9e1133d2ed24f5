// The Colossus: its definition keys and construction, the heavy damage and
// pain rule, "FatalHealth", the frame commands (hands, bolts, steps), the
// hit zones of hands, feet and body, the aim and the feet's poses, the
// attack readiness, the enemy preference, perception, the route movement,
// the state choice, the inputs and the save block.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ColossusTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "creatures/classes/Kamikadze.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/BreakableEntity.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Colossus;
using game::DisrupterProjectile;
using game::PlayerCharacter;

// Shared fixture for the tests below. Each test gets a fresh instance of it, so creatures and pose
// values set in one test don't reach the next. What does outlive an instance is the action queue,
// which is reached through static calls and is therefore emptied in TearDown.
class ColossusTest : public ColossusWorldTest {
protected:
    // The queue is cleared before the base class takes its world down, so that no action queued by
    // a test is still waiting for creatures of a world that has ended, or gets counted by a later
    // test.
    void TearDown() override {
        ai::ActionEvent::ClearQueue();
        ColossusWorldTest::TearDown();
    }
    // Reads back what ThinkExtras wrote. The name is looked up on each call, so a test can name a
    // pose parameter without holding its index.
    static float Pose(const Colossus& colossus, const char* name) {
        return colossus.GetPoseParameter(LookupPoseParameter(name));
    }
    // One action on the output: the activator stops being drawn.
    static void ConnectHide(ai::ActionList& output) {
        // The output is filled through its own restore path: a count of 1, then target, input,
        // parameter, delay and a last number, in exactly this order and with these types. The
        // crossing test sees the action queue twice, so a record ending in -1 is not used up by
        // its first firing. A failed ASSERT here leaves only this helper, not the calling test.
        BinaryBuffer actions;
        ASSERT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("!activator") &&
                    actions.WriteString("DisableDrawing") && actions.WriteString("") &&
                    actions.WriteValue(0.0f) && actions.WriteValue(int32_t(-1)));
        actions.Rewind();
        ASSERT_TRUE(output.RestoreState(actions));
    }
};

// Three definitions are compared: one with its own keys, one that lacks them and one whose numbers
// are not finite. They stand 30 units apart so that none overlaps another at spawn.
TEST_F(ColossusTest, SpawnReadsItsKeysAndKeepsTheDefaultsOfWhatItLacks) {
    Colossus* keyed = Make("colossus");
    Colossus* plain = Make("colossus_plain", Vec3{30.0f, 0.0f, 0.0f});
    Colossus* odd = Make("colossus_odd", Vec3{60.0f, 0.0f, 0.0f});
    ASSERT_TRUE(keyed && plain && odd);

    // The bones are compared with a lookup by name on the same model, so the test doesn't depend
    // on the order of bones in the skeleton.
    EXPECT_EQ(keyed->m_hitBone1, keyed->FindBone("Rwrist"));
    EXPECT_EQ(keyed->m_hitBone2, keyed->FindBone("Lwrist"));
    EXPECT_EQ(keyed->m_footBone1, keyed->FindBone("Lankle"));
    EXPECT_EQ(keyed->m_footBone2, keyed->FindBone("Rankle"));
    // The comparisons above would also hold if both sides were -1, so one index is checked to be a
    // real bone.
    EXPECT_GE(keyed->m_footBone2, 0);
    EXPECT_FLOAT_EQ(keyed->m_meleeAttack1.GetDamage(), 40.0f);
    EXPECT_FLOAT_EQ(keyed->m_meleeAttack2.GetDamage(), 30.0f);
    EXPECT_EQ(keyed->m_meleeAttack2.GetBoxMax(), (Vec3{0.6f, 0.6f, 0.6f}));
    EXPECT_EQ(keyed->m_rootMelee.GetBoxMin(), (Vec3{-1.0f, 0.0f, -1.0f}));
    EXPECT_FLOAT_EQ(keyed->m_attackHeight, 4.0f);
    EXPECT_FLOAT_EQ(keyed->m_distToAttackNear, 6.0f);
    EXPECT_FLOAT_EQ(keyed->m_tooCloseDist, 3.0f);
    EXPECT_FLOAT_EQ(keyed->m_shakeTime, 0.75f);
    EXPECT_FLOAT_EQ(keyed->m_fatalHealth, 1000.0f);

    // The walker has Fire_01 but none of the other default bones.
    EXPECT_EQ(plain->m_fireBone, plain->FindBone("Fire_01"));
    // Guards the comparison above in the same way: two failed lookups would be equal too.
    EXPECT_GE(plain->m_fireBone, 0);
    for (const int32_t bone : {plain->m_hitBone1, plain->m_hitBone2, plain->m_footBone1, plain->m_footBone2})
        EXPECT_EQ(bone, -1);
    EXPECT_FLOAT_EQ(plain->m_meleeAttack1.GetDamage(), 10.0f);
    EXPECT_EQ(plain->m_meleeAttack1.GetBoxMin(), (Vec3{-1.0f, -1.0f, -7.0f}));
    EXPECT_EQ(plain->m_meleeAttack2.GetBoxMin(), (Vec3{-1.0f, -3.0f, -2.0f}));
    EXPECT_EQ(plain->m_meleeAttack2.GetBoxMax(), (Vec3{1.0f, 4.0f, 1.0f}));
    EXPECT_EQ(plain->m_rootMelee.GetBoxMin(), (Vec3{-10.0f, -3.0f, -2.0f}));
    EXPECT_EQ(plain->m_rootMelee.GetBoxMax(), (Vec3{10.0f, 15.0f, 2.0f}));
    EXPECT_EQ(plain->m_footMelee1.GetBoxMin(), (Vec3{-1.0f, -1.0f, -1.0f}));
    // Hands: the reset's flags and 1 and 2; feet without 4 and 16; the body
    // without 4, 8 and 16.
    EXPECT_EQ(plain->m_meleeAttack1.GetFlags(), 0x1F);
    // The bits add up as 1 + 2 + 4 + 8 + 16 = 0x1F. Taking away the 1 and 2 that the hands add
    // leaves 0x1C from the reset. The feet drop 4 and 16 from that, which leaves 0x08, and the
    // body drops 8 as well, which leaves 0.
    EXPECT_EQ(plain->m_meleeAttack2.GetFlags(), 0x1F);
    EXPECT_EQ(plain->m_footMelee1.GetFlags(), 0x08);
    EXPECT_EQ(plain->m_footMelee2.GetFlags(), 0x08);
    EXPECT_EQ(plain->m_rootMelee.GetFlags(), 0x00);
    // The zones carry the Colossus's own id as their owner.
    EXPECT_EQ(plain->m_rootMelee.GetOwner(), plain->m_id);
    EXPECT_EQ(plain->m_footMelee2.GetOwner(), plain->m_id);
    EXPECT_FLOAT_EQ(plain->m_fatalHealth, 100.0f);
    EXPECT_FLOAT_EQ(plain->m_damageBeforePain, 1000.0f);
    EXPECT_EQ(plain->m_hullType, 6);
    EXPECT_TRUE(plain->m_ignoreDormant);
    EXPECT_TRUE(plain->m_glowFadeoutOnDeath);
    EXPECT_EQ(plain->GetCharacterKind(), 32);
    EXPECT_FLOAT_EQ(plain->GetVisibilityScale(), 3.0f);
    EXPECT_FLOAT_EQ(plain->GetTurnSpeed(), 10.0f);
    EXPECT_EQ(plain->GetHeardStimulusMask(), 0);
    EXPECT_EQ(plain->m_behavior, Colossus::kBehaviorPursuit);

    // Values that are no finite numbers keep the defaults.
    EXPECT_FLOAT_EQ(odd->m_meleeAttack1.GetDamage(), 10.0f);
    EXPECT_EQ(odd->m_meleeAttack1.GetBoxMin(), (Vec3{-1.0f, -1.0f, -7.0f}));
    EXPECT_FLOAT_EQ(odd->m_shakeRadius, 20.0f);
}

// Each case deals 600 and then 500. Neither blow brings on pain alone, but their sum of 1100 does
// if both count and fall in one window. Explosions count, bullets don't, and a Kamikadze as the
// attacker makes even generic damage count. The window is open at 4.9 s and closed at exactly 5 s.
TEST_F(ColossusTest, HeavyDamageWithinTheWindowBringsOnPain) {
    struct Case {
        const char* name;
        float gap;
        uint32_t type;
        bool byKamikadze;
        bool pain;
    } cases[] = {
        {"two blasts 4.9 s apart", 4.9f, ai::kDmgExplosion, false, true},
        {"two blasts 5 s apart: a new window", 5.0f, ai::kDmgExplosion, false, false},
        {"two blasts 6 s apart", 6.0f, ai::kDmgExplosion, false, false},
        {"rifle bullets", 1.0f, ai::kDmgBullet, false, false},
        {"a Kamikadze's blows of any kind", 1.0f, ai::kDmgGeneric, true, true},
    };
    // The creatures of earlier cases are not removed, so each case moves 30 units along x to get
    // clear ground.
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Colossus* colossus = Make("colossus", Vec3{x, 0.0f, 0.0f});
        // Only the last case has an attacker. The others pass null, so there the damage type alone
        // decides whether a blow is summed.
        auto* kamikadze = c.byKamikadze ? Make<game::Kamikadze>("kamikadze", Vec3{x, 0.0f, 20.0f}) : nullptr;
        x += 30.0f;
        ASSERT_NE(colossus, nullptr);
        // The first blow opens the window. 600 stays below the limit, so no pain may be asked for
        // yet.
        colossus->TakeDamage(Damage(600.0f, c.type, kamikadze));
        EXPECT_FALSE(colossus->m_needPain);
        SetNowPlus(c.gap);
        // After this blow the sum has three possible values. With pain, 600 + 500 reached the
        // limit and the sum went back to 0. For bullets nothing was ever added, so it is 0 as
        // well. After a gap of 5 s or more the old 600 is forgotten and only the new 500 remains.
        colossus->TakeDamage(Damage(500.0f, c.type, kamikadze));
        EXPECT_EQ(colossus->m_needPain, c.pain);
        // Every blow counts toward health.
        EXPECT_FLOAT_EQ(colossus->m_health, 5000.0f - 1100.0f);
        // Reaching the sum starts a new one.
        EXPECT_FLOAT_EQ(colossus->m_commulativeDamage,
                        c.pain ? 0.0f : (c.type == ai::kDmgBullet ? 0.0f : 500.0f));
    }
}

// Health is followed through the whole test: 5000 - 50 - 10 - 1500 - 10 = 3430. The fivefold scale
// hangs on the running state, not on the damage type, so explosions are scaled as well.
TEST_F(ColossusTest, InPainHitsCountFiveTimesUnlessTheyIgnoreTheScaleAndNothingIsSummed) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    // The state is set on the thread directly, so the test needs no blow to get into pain and
    // health is still the full 5000.
    colossus->m_stateThread.ResetToState(kStatePain, 0.0f);
    ASSERT_EQ(colossus->GetRunningStateId(), kStatePain);
    EXPECT_TRUE(colossus->IsStunned());

    colossus->TakeDamage(Damage(10.0f, ai::kDmgBullet));
    EXPECT_FLOAT_EQ(colossus->m_health, 4950.0f);
    // The flag takes the hit out of the scaling: 10 costs 10 here, while the same 10 without the
    // flag cost 50 above.
    colossus->TakeDamage(Damage(10.0f, ai::kDmgBullet | ai::kDmgIgnoreDamageScale));
    EXPECT_FLOAT_EQ(colossus->m_health, 4940.0f);
    // A stunned Colossus sums no heavy damage.
    colossus->TakeDamage(Damage(300.0f, ai::kDmgExplosion));
    // The blast took 5 x 300 = 1500 health, more than the 1100 that brings on pain outside this
    // state, yet nothing is added. Otherwise pain could ask for itself again while it still runs.
    EXPECT_FLOAT_EQ(colossus->m_commulativeDamage, 0.0f);
    EXPECT_FALSE(colossus->m_needPain);

    colossus->m_stateThread.ResetToState(kStateCombat, 0.0f);
    EXPECT_FALSE(colossus->IsStunned());
    colossus->TakeDamage(Damage(10.0f, ai::kDmgBullet));
    // Back in combat the hit costs its plain 10. The 3440 before it already includes the scaled
    // blast: 4940 - 1500.
    EXPECT_FLOAT_EQ(colossus->m_health, 3430.0f);
    // The pain request lasts until the end of the think.
    colossus->m_needPain = true;
    // The request is set by hand, so no blow is needed. A think that left it set would let one
    // request bring on pain again later.
    colossus->Think();
    EXPECT_FALSE(colossus->m_needPain);
}

// The output belongs to the crossing, not to being low: health must go from the limit or above to
// below it. The limit here is the definition's 1000. Bullets are used because they are not summed
// as heavy damage, which keeps the pain rule out of the test.
TEST_F(ColossusTest, FatalHealthFiresOncePerCrossing) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    ConnectHide(colossus->m_fatalHealthEvent);
    // All later counts are relative to this one, so actions queued before the first blow don't
    // matter. Nothing in the test runs the queue, so a queued action stays countable.
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    colossus->TakeDamage(Damage(3999.0f, ai::kDmgBullet)); // 1001 left
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued);
    colossus->TakeDamage(Damage(1.0f, ai::kDmgBullet)); // exactly 1000: not below
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued);
    colossus->TakeDamage(Damage(1.0f, ai::kDmgBullet));
    // Health went from 1000 to 999, the first value below the limit.
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    // 999 to 998 starts and ends below the limit, so nothing more is queued.
    colossus->TakeDamage(Damage(1.0f, ai::kDmgBullet));
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    // Healed above and hurt below again: a second crossing.
    colossus->m_health = 1500.0f;
    // 1500 - 600 = 900 passes the limit in one blow.
    colossus->TakeDamage(Damage(600.0f, ai::kDmgBullet));
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 2);
}

// The command's option picks the hand: none is the first, "2" the second. A life of 1 marks a
// running swing and 0 an ended one, and each hand keeps its own, so stopping one must leave the
// other running.
TEST_F(ColossusTest, HandCommandsStartAndStopTheirAttacksOnTheirBones) {
    Colossus* colossus = Make("colossus");
    Colossus* plain = Make("colossus_plain", Vec3{30.0f, 0.0f, 0.0f});
    ASSERT_TRUE(colossus && plain);
    const int32_t start = LookupFrameCommand("ai_attack1_start");
    const int32_t stop = LookupFrameCommand("ai_attack1_stop");
    Command(*colossus, start);
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack1.GetLife(), 1.0f);
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack2.GetLife(), 0.0f);
    // The start records where the hand is now. The swing then sweeps from this place to the bone's
    // next one, so a stale transform would drag the hit zone across everything in between.
    EXPECT_EQ(colossus->m_meleeAttack1.GetPrevTransform().GetTranslation(),
              colossus->GetBoneWorldTransform(colossus->m_hitBone1).GetTranslation());
    Command(*colossus, start, "2");
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack2.GetLife(), 1.0f);
    // Both hands are swinging at this point, which is what lets the next two checks tell them
    // apart.
    Command(*colossus, stop);
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack2.GetLife(), 1.0f);
    Command(*colossus, stop, "2");
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack2.GetLife(), 0.0f);

    // Without the bones nothing starts; a state change ends both.
    Command(*plain, start);
    Command(*plain, start, "2");
    EXPECT_FLOAT_EQ(plain->m_meleeAttack1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(plain->m_meleeAttack2.GetLife(), 0.0f);
    // Both swings are started again so that the state change has something to end. A swing that
    // survived it would go on hurting without its animation's stop command.
    Command(*colossus, start);
    Command(*colossus, start, "2");
    ASSERT_TRUE(colossus->ChangeState(kStateThreat, true));
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(colossus->m_meleeAttack2.GetLife(), 0.0f);
}

// Both feet share one set of values, and the shake starts at the Colossus's own position, not at
// the foot bone.
TEST_F(ColossusTest, StepsShakeTheViewAtTheColossusWithItsValuesAndItsId) {
    Colossus* colossus = Make("colossus", Vec3{3.0f, 0.0f, -2.0f});
    ASSERT_NE(colossus, nullptr);
    Command(*colossus, LookupFrameCommand("footstep_left"));
    Command(*colossus, LookupFrameCommand("footstep_right"));
    // Checked before the loop, because the loop would pass without checking anything if no shake
    // had been recorded.
    ASSERT_EQ(m_view.shakes.size(), 2u);
    for (const TestShakeRecorder::Shake& shake : m_view.shakes) {
        EXPECT_EQ(shake.origin, (Vec3{3.0f, 0.0f, -2.0f}));
        EXPECT_FLOAT_EQ(shake.radius, 30.0f);
        EXPECT_FLOAT_EQ(shake.amplitude, 2.0f);
        EXPECT_FLOAT_EQ(shake.frequency, 5.0f);
        EXPECT_FLOAT_EQ(shake.duration, 0.75f);
        // Both steps pass the same id, the Colossus's own, so the view can tell whose shake it is.
        EXPECT_EQ(shake.id, colossus->m_id.value);
    }
}

// Each case places the aiming point 10 units from the fire bone at a known angle. Past the limit
// the aim is dropped, not clamped to 45 degrees: at 50 degrees the bolt must leave along the
// bone's axis.
TEST_F(ColossusTest, ABoltFollowsTheAimWithin45DegreesOfTheFireBoneElseItsAxis) {
    const int32_t fire = LookupFrameCommand("ai_attack2");
    struct Case {
        const char* name;
        // 0.6981317 and 0.8726646 are 40 and 50 degrees in radians, one on each side of the limit.
        // The sine gives the sideways part and the cosine the part straight ahead.
        Vec3 aimOffset; // from the fire bone, in its axes: x side, z along -forward
        bool aimed;
    } cases[] = {
        {"straight ahead", Vec3{0.0f, 0.0f, -10.0f}, true},
        {"40 degrees aside", Vec3{10.0f * std::sin(0.6981317f), 0.0f, -10.0f * std::cos(0.6981317f)}, true},
        {"50 degrees aside", Vec3{10.0f * std::sin(0.8726646f), 0.0f, -10.0f * std::cos(0.8726646f)}, false},
        {"no aiming point", Vec3{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Colossus* colossus = Make("colossus_plain");
        ASSERT_NE(colossus, nullptr);
        // Taken before the shot, since both the aiming point and the expected direction are built
        // from it.
        const Matrix4 bone = colossus->GetBoneWorldTransform(colossus->m_fireBone);
        // The zero vector stands for having no aiming point, so that case must not be turned into
        // a place at the bone. The other offsets are turned by the bone's matrix, normalised and
        // stretched to 10, so the bone's own scale can't change the distance.
        colossus->m_curAimingPoint =
            c.aimOffset.IsZero()
                ? Vec3{}
                : bone.GetTranslation() + bone.TransformVector(c.aimOffset).GetNormalized() * 10.0f;
        const size_t before = Bolts().size();
        Command(*colossus, fire);
        const std::vector<DisrupterProjectile*> bolts = Bolts();
        // An ASSERT, because the next line takes the last bolt and would read an empty list if
        // none had been fired.
        ASSERT_EQ(bolts.size(), before + 1);
        DisrupterProjectile* bolt = bolts.back();
        EXPECT_EQ(bolt->GetOwner(), colossus);
        const Matrix4& placed = bolt->GetWorldTransform();
        EXPECT_NEAR((placed.GetTranslation() - bone.GetTranslation()).Length(), 0.0f, 1e-3f);
        // Forward is the negated third row of the matrix, for the bolt as for the bone.
        const Vec3 along = -placed.GetRow(2).GetNormalized();
        const Vec3 expected = c.aimed ? (colossus->m_curAimingPoint - bone.GetTranslation()).GetNormalized()
                                      : -bone.GetRow(2).GetNormalized();
        // Both directions have length 1, so a dot product of 1 means they are the same. The
        // tolerance of 0.001 allows about 2.6 degrees, far less than the 40 or 50 degrees between
        // aim and axis.
        EXPECT_NEAR(Dot(along, expected), 1.0f, 1e-3f);
        // Bolt and Colossus are removed and the deletions flushed, so the next case spawns on the
        // same spot without them.
        bolt->Remove();
        colossus->Remove();
        m_container->FlushDeletions();
    }
    // Without a fire bone there is no bolt.
    Colossus* keyless = Make("colossus_plain");
    ASSERT_NE(keyless, nullptr);
    keyless->m_fireBone = -1;
    const size_t before = Bolts().size();
    Command(*keyless, fire);
    EXPECT_EQ(Bolts().size(), before);
}

// Two blows are expected from one swing: its own 40, then a second one for all that is left. The
// prey has 120 health, so the second must carry 120 - 40 = 80.
TEST_F(ColossusTest, TheFirstHandCrushesACreatureWithDamageOfItsHealthThatAlwaysGibs) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    colossus->m_behavior = Colossus::kBehaviorStand; // feet and body still
    const Vec3 hand = colossus->GetBoneWorldTransform(colossus->m_hitBone1).GetTranslation();
    // The prey stands 0.4 beside the hand at first, and moving the whole Colossus by 0.4 later
    // carries the hand to it.
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{hand.x + 0.4f, 0.0f, hand.z});
    ASSERT_NE(prey, nullptr);
    // This has to come before the move. It records the hand's old place, and PostThink then sweeps
    // from there to the new one. Started after the move, the swing would have no path to cover.
    Command(*colossus, LookupFrameCommand("ai_attack1_start"));
    // The swing moves the hand onto the creature.
    colossus->SetPos(Vec3{0.4f, 0.0f, 0.0f});
    colossus->PostThink();
    // More blows are allowed, but the two that are read below must exist.
    ASSERT_GE(prey->hits.size(), 2u);
    EXPECT_FLOAT_EQ(prey->hits[0].m_amount, 40.0f); // the swing's own damage
    const ai::DamageInfo& crush = prey->hits[1];
    EXPECT_FLOAT_EQ(crush.m_amount, 80.0f); // what the swing left
    EXPECT_EQ(crush.m_type,
              ai::kDmgSword | ai::kDmgAlwaysGib | ai::kDmgIgnoreDamageScale | ai::kDmgCastTargetAway);
    EXPECT_EQ(crush.m_attacker, colossus);
    // Either outcome will do, because the gibbing damage may take the creature out of the world
    // and not only kill it.
    EXPECT_TRUE(prey->IsDead() || prey->IsRemoved());
}

// One creature is put under each foot to show the two outcomes side by side: prey dies by a kill
// worth its full 120 health, while the player is only marked as hit and keeps all 100.
TEST_F(ColossusTest, AFootKillsACreatureAtOnceAndThrowsThePlayerUnhurt) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    colossus->m_behavior = Colossus::kBehaviorPausePursuit; // feet, no body
    const Vec3 left = colossus->GetBoneWorldTransform(colossus->m_footBone1).GetTranslation();
    const Vec3 right = colossus->GetBoneWorldTransform(colossus->m_footBone2).GetTranslation();
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{left.x, 0.0f, left.z});
    // The player goes under the other foot, so that each zone meets one of the two and the results
    // can't mix.
    PlayerCharacter* player = Player(Vec3{right.x, 0.0f, right.z});
    ASSERT_TRUE(prey && player);
    // The first think starts the zones, the next one meets what stands in them.
    colossus->PostThink();
    EXPECT_FLOAT_EQ(colossus->m_footMelee1.GetLife(), 1.0f);
    // The zone already runs here, yet nothing has died: the first think only sets its starting
    // place.
    EXPECT_TRUE(prey->kills.empty());
    colossus->PostThink();
    ASSERT_EQ(prey->kills.size(), 1u);
    // The kill carries the prey's whole health as its amount. It is looked up in the list of
    // kills, which the prey keeps apart from its hits.
    EXPECT_FLOAT_EQ(prey->kills[0].m_amount, 120.0f);
    EXPECT_EQ(prey->kills[0].m_type, ai::kDmgClub | ai::kDmgCastTargetAway);
    EXPECT_TRUE(prey->IsDead());
    EXPECT_TRUE(colossus->m_footMelee2.WasPlayerHit());
    // The mark alone shows that the foot met the player. Unchanged health shows that this contact
    // doesn't go through damage.
    EXPECT_FLOAT_EQ(player->m_health, 100.0f);

    // Standing, both feet lie still.
    colossus->m_behavior = Colossus::kBehaviorStand;
    // One think is enough to end both zones, so a foot stops being dangerous as soon as the
    // Colossus stands.
    colossus->PostThink();
    EXPECT_FLOAT_EQ(colossus->m_footMelee1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(colossus->m_footMelee2.GetLife(), 0.0f);
}

// The body's zone works in pursuit only. It is started, applied and ended within a single
// PostThink, unlike the feet, which need a second think before they meet anything.
TEST_F(ColossusTest, ThePlayerUnderAPursuingColossusTakesDamageOfItsHealth) {
    struct Case {
        const char* name;
        int32_t behavior;
        bool crushed;
    } cases[] = {
        {"pursuit", Colossus::kBehaviorPursuit, true},
        {"paused pursuit", Colossus::kBehaviorPausePursuit, false},
        {"final battle", Colossus::kBehaviorFinalBattle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Colossus* colossus = Make("colossus");
        ASSERT_NE(colossus, nullptr);
        colossus->m_behavior = c.behavior;
        // Paused pursuit runs the feet too, so with them in place a foot could touch the player
        // and blur what the body does.
        colossus->m_footBone1 = colossus->m_footBone2 = -1; // the body alone
        // The body's box stands one unit behind the Colossus (+z: it faces -z).
        PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, 1.0f});
        ASSERT_NE(player, nullptr);
        colossus->PostThink();
        EXPECT_EQ(player->m_health <= 0.0f, c.crushed);
        // The life is back at 0 in all three cases, crushed or not, so no body zone stays open
        // between thinks.
        EXPECT_FLOAT_EQ(colossus->m_rootMelee.GetLife(), 0.0f);
        // Both are taken away before the next case, which places its own pair on the same spots.
        player->Remove();
        colossus->Remove();
        m_container->FlushDeletions();
    }
}

// A touch removes a breakable at once. A push deals a creature its whole 120 health, but only if
// it stands low enough: with the Colossus at height 0, 1.9 is low and exactly 2.0 is already too
// high.
TEST_F(ColossusTest, TouchesBreakBreakablesAndPushesCrushWhatStandsLow) {
    Colossus* colossus = Make("colossus");
    auto* crate = Make<ai::BreakableEntity>("crate", Vec3{2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(colossus && crate);
    colossus->OnTouchEntity(crate);
    EXPECT_TRUE(crate->IsRemoved());
    // Both callbacks have to accept null without doing anything; the push is tried with it further
    // down.
    colossus->OnTouchEntity(nullptr);

    // The two creatures differ in height only, on the two sides of the limit.
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{3.0f, 1.9f, 0.0f});
    auto* high = Make<ColossusTestPrey>("prey", Vec3{3.0f, 2.0f, 0.0f});
    ASSERT_TRUE(prey && high);
    colossus->OnPushEntity(prey, Vec3{0.0f, 0.0f, -0.2f});
    colossus->OnPushEntity(high, Vec3{0.0f, 0.0f, -0.2f});
    colossus->OnPushEntity(nullptr, Vec3{0.0f, 0.0f, -0.2f});
    ASSERT_EQ(prey->hits.size(), 1u);
    EXPECT_FLOAT_EQ(prey->hits[0].m_amount, 120.0f);
    EXPECT_EQ(prey->hits[0].m_type, ai::kDmgPhysics | ai::kDmgIgnoreDamageScale | ai::kDmgCastTargetAway);
    // The damage direction is the push normalised: a push of -0.2 along z becomes -1.
    EXPECT_NEAR(prey->hits[0].m_direction.z, -1.0f, 1e-5f);
    EXPECT_TRUE(high->hits.empty());
}

// Expected values are the plain distance, plus 5 if a turret is involved: 12 for the prey, 9 for
// the player on foot, 9 + 5 = 14 for the player at a turret and 6 + 5 = 11 for a turret that is
// itself the enemy.
TEST_F(ColossusTest, DistanceReadsTheEnemysDistancePlusFiveForATurretAnd20WithoutOne) {
    Colossus* colossus = Make("colossus");
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -12.0f});
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, -9.0f});
    auto* turret = Make<CreatureTestTarget>("prey_target", Vec3{0.0f, 0.0f, -9.0f});
    ASSERT_TRUE(colossus && prey && player && turret);
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "Distance"), 20.0f);
    // Without an enemy the aiming point is the zero vector, which the bolt command reads as having
    // no aim.
    EXPECT_EQ(colossus->m_curAimingPoint, Vec3{});

    Aim(*colossus, *prey);
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "Distance"), 12.0f);
    // The aim goes to the enemy's centre, not to the origin at its feet.
    EXPECT_EQ(colossus->m_curAimingPoint, prey->GetCenter());

    Aim(*colossus, *player);
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "Distance"), 9.0f);
    // The turret stands exactly where the player does, so the change from 9 to 14 can come from
    // the added 5 alone.
    player->m_turret = turret->m_id;
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "Distance"), 14.0f);

    // A turret itself as the enemy counts the same.
    auto* gun = Make<ColossusTestTurret>("turret", Vec3{0.0f, 0.0f, -6.0f});
    ASSERT_NE(gun, nullptr);
    Aim(*colossus, *gun);
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "Distance"), 11.0f);
    EXPECT_TRUE(Colossus::IsTurretTarget(gun));
    EXPECT_FALSE(Colossus::IsTurretTarget(prey));
}

// The flag sits on the Colossus, not on its targets. A turret is spared only through the player's
// link to it, so the same turret is hostile before he mans it and spared afterwards.
TEST_F(ColossusTest, AnIsolatedCreatureSparesThePlayerAndTheTurretThePlayerMans) {
    Colossus* colossus = Make("colossus");
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -12.0f});
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, -9.0f});
    auto* turret = Make<CreatureTestTarget>("prey_target", Vec3{0.0f, 0.0f, -6.0f});
    ASSERT_TRUE(colossus && prey && player && turret);
    // The bit is added to the flags already set. The cast is there because the bitwise OR of two
    // small integers gives an int.
    colossus->m_perceptionFlags = uint8_t(colossus->m_perceptionFlags | BaseMonster::kPerceptSwarmIsolated);
    EXPECT_TRUE(colossus->IsHostileTarget(prey));
    EXPECT_FALSE(colossus->IsHostileTarget(player));
    EXPECT_TRUE(colossus->IsHostileTarget(turret)) << "nobody mans it yet";
    player->m_turret = turret->m_id;
    EXPECT_FALSE(colossus->IsHostileTarget(turret));
    EXPECT_FALSE(colossus->IsHostileTarget(player));
}

// The turn speed limits each step and the 45 degrees limit where it ends. The enemy is put at 70
// degrees so that both limits apply.
TEST_F(ColossusTest, TheAimTurnsAtSixtyDegreesASecondWithinFortyFive) {
    Colossus* colossus = Make("colossus");
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -12.0f});
    ASSERT_TRUE(colossus && prey);
    // With no state on the thread, nothing else changes the activity or the yaw between the calls.
    colossus->m_stateThread.Clear();
    Aim(*colossus, *prey, 70.0f);
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "AimYaw"), 3.0f); // 60 x 0.05
    // The stored yaw itself is cut from 70 to 45, not just the pose made from it.
    EXPECT_FLOAT_EQ(colossus->m_yawToEnemy, 45.0f);
    // From 3 degrees it takes 14 steps of 3 to reach 45. The rest of the 40 rounds show that the
    // pose stops there.
    for (int32_t i = 0; i < 40; ++i) {
        // Set back each round because ThinkExtras leaves 45 in it. Without this, later rounds
        // would start from a value already cut.
        colossus->m_yawToEnemy = 70.0f;
        colossus->ThinkExtras();
    }
    EXPECT_FLOAT_EQ(Pose(*colossus, "AimYaw"), 45.0f);
    // The enemy's centre above the Colossus: the pitch rises toward it.
    EXPECT_GT(Pose(*colossus, "AimPitch"), 0.0f);
    EXPECT_LE(Pose(*colossus, "AimPitch"), 45.0f);

    // Past 15 % of the standing attack the aim holds.
    colossus->SetActivity(LookupActivity("STAND_ATTACK"), false, true, false);
    // Frames are run until the attack is past the point where the aim is held. The check below
    // makes sure of it, or the test would prove nothing.
    RunStates(*colossus, 4);
    ASSERT_GT(colossus->GetCycle(), 0.15f);
    // A value put in by hand that the aim would not choose for itself. If it's still 10
    // afterwards, the aim was not touched.
    colossus->SetPoseParameter(LookupPoseParameter("AimYaw"), 10.0f);
    colossus->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*colossus, "AimYaw"), 10.0f);
}

// The pose rises and falls in a straight line with the peak at half the cycle. At 0.25 it is half
// the rise, at 0.5 the whole rise and at 0.75 half again: rise - 2 x 0.25 x rise.
TEST_F(ColossusTest, HeightFollowsTheStandingAttacksCycleUpAndDown) {
    Colossus* colossus = Make("colossus");
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -4.0f});
    ASSERT_TRUE(colossus && prey);
    Aim(*colossus, *prey);
    // The rise is measured from the Colossus's origin to the enemy's centre. It must be above 0,
    // or each expected height would be 0 and any still pose would pass.
    const float rise = prey->GetCenter().y - colossus->GetWorldPosition().y;
    ASSERT_GT(rise, 0.0f);
    colossus->m_stateThread.Clear();
    colossus->SetActivity(LookupActivity("STAND_ATTACK"), false, true, false);
    for (int32_t frame = 0; frame < 18; ++frame) {
        // Pose and cycle are read before the states run on, so both belong to the same moment of
        // the animation.
        colossus->ThinkExtras();
        const float c = colossus->GetCycle();
        const float expected = c <= 0.5f ? 2.0f * c * rise : rise - 2.0f * (c - 0.5f) * rise;
        EXPECT_NEAR(Pose(*colossus, "Height"), expected, 1e-4f) << "cycle " << c;
        RunStates(*colossus);
    }
}

// Each leg's pose is the height of the ground relative to the Colossus, so ground below it gives a
// negative value. The search ends 10 units down, and standing overrides it altogether.
TEST_F(ColossusTest, TheFeetPosesFollowTheGroundUnderEachLegAndRestWhileStanding) {
    Colossus* colossus = Make("colossus", Vec3{0.0f, 0.5f, 0.0f});
    ASSERT_NE(colossus, nullptr);
    // The checks on User1 to User3 rest on this: two legs get a value and the third parameter must
    // stay 0.
    ASSERT_EQ(colossus->GetModel()->legCount, 2u);
    colossus->ThinkExtras();
    // The ground lies at 0, half a unit below.
    EXPECT_NEAR(Pose(*colossus, "User1"), -0.5f, 1e-3f);
    EXPECT_NEAR(Pose(*colossus, "User2"), -0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(Pose(*colossus, "User3"), 0.0f); // no third leg

    // Nothing within 10 below: the lower end.
    colossus->SetPos(Vec3{0.0f, 12.0f, 0.0f});
    colossus->ThinkExtras();
    // The ground is 12 below and out of reach, so the pose stops at -10 and doesn't become -12.
    EXPECT_NEAR(Pose(*colossus, "User1"), -10.0f, 1e-3f);

    colossus->m_behavior = Colossus::kBehaviorStand;
    // The Colossus still hangs at height 12, so without the rule for standing the leg poses would
    // be at -10 again.
    colossus->ThinkExtras();
    for (const char* user : {"User1", "User2", "User3", "User4"})
        EXPECT_FLOAT_EQ(Pose(*colossus, user), 0.0f);
}

// In pursuit the near reach of 6 counts, and the second attack takes a wider yaw but a bounded
// height. In the final battle the enemy's height picks the attack: 6 is above the attack height of
// 4 and readies the second, 2 is below it and readies the first. At a yaw of 45 neither is ready
// there.
TEST_F(ColossusTest, AttackReadinessByBehaviourDistanceHeightAndYaw) {
    struct Case {
        const char* name;
        int32_t behavior;
        float distance, height, yaw;
        bool first, second;
    } cases[] = {
        {"pursuit in near reach", 0, 5.0f, 0.0f, 30.0f, true, true},
        {"pursuit out of near reach", 0, 7.0f, 0.0f, 0.0f, false, false},
        {"pursuit, the low attack's wider yaw", 0, 5.0f, 0.0f, 60.0f, false, true},
        {"pursuit, enemy too high for the low attack", 0, 5.0f, 4.5f, 0.0f, true, false},
        {"pursuit, enemy below the floor", 0, 5.0f, -0.7f, 0.0f, true, false},
        {"paused pursuit in attack reach", 1, 12.0f, 0.0f, 30.0f, true, false},
        {"stand beyond attack reach", 2, 16.0f, 0.0f, 0.0f, false, false},
        {"final battle high enemy", 3, 12.0f, 6.0f, 30.0f, false, true},
        {"final battle low enemy", 3, 12.0f, 2.0f, 30.0f, true, false},
        {"final battle wide yaw", 3, 12.0f, 6.0f, 45.0f, false, false},
    };
    Colossus* colossus = Make("colossus"); // near 6, attack height 4, attack reach 15
    ASSERT_NE(colossus, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colossus->m_behavior = c.behavior;
        // Distance and yaw are set by hand because this update reads them as stored. The position
        // is straight ahead in each case, so a yaw of 60 can only come from the field, while the
        // height is taken from the position.
        colossus->m_distToEnemy2d = c.distance;
        colossus->m_enemyLastKnownPos = Vec3{0.0f, c.height, -c.distance};
        colossus->m_yawToEnemy = c.yaw;
        colossus->UpdateAttackReady();
        EXPECT_EQ(colossus->IsFirstAttackReady(), c.first);
        EXPECT_EQ(colossus->IsSecondAttackReady(), c.second);
    }
    // The sideways offset: positive to the Colossus's right (+x facing -z).
    colossus->m_enemyLastKnownPos = Vec3{9.5f, 0.0f, -3.0f};
    colossus->UpdateAttackReady();
    // Only the sideways part counts: the enemy is at x 9.5 and z -3, and the 3 units ahead don't
    // enter. The size is compared without its sign.
    EXPECT_FLOAT_EQ(std::fabs(colossus->m_offsetToEnemy), 9.5f);
}

// The rule depends on the behaviour. Pursuit prefers whoever is not yet on the attacked list,
// standing goes for the player or his turret, and the final battle goes for isolated creatures
// first and then the player. The player can win although he is neither of the two candidates.
TEST_F(ColossusTest, EnemyPreferenceByBehaviourAndTheAttackedList) {
    Colossus* colossus = Make("colossus");
    auto* a = Make<ColossusTestPrey>("prey", Vec3{5.0f, 0.0f, -5.0f});
    auto* b = Make<ColossusTestPrey>("prey", Vec3{-5.0f, 0.0f, -5.0f});
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, -8.0f});
    auto* turret = Make<CreatureTestTarget>("prey_target", Vec3{0.0f, 0.0f, -9.0f});
    ASSERT_TRUE(colossus && a && b && player && turret);

    // Neither has been attacked yet, so there is no preference and the result is null.
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), nullptr);
    colossus->m_enemy = a->m_id;
    // Three is the number of attacks from which an enemy is put on the list; two would leave it
    // off.
    colossus->m_numHitsToEnemy = 3;
    colossus->RememberAttackedEnemy();
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), b);
    // The same pair in the other order: the answer must follow the list and not the argument
    // position.
    EXPECT_EQ(colossus->ChooseBetterEnemy(b, a), b);

    colossus->m_behavior = Colossus::kBehaviorStand;
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), player);
    player->m_turret = turret->m_id;
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), turret);

    colossus->m_behavior = Colossus::kBehaviorFinalBattle;
    // The player still mans the turret here, but unlike in the standing behaviour he is chosen
    // himself.
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), player);
    b->m_perceptionFlags = BaseMonster::kPerceptSwarmIsolated;
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), b);
    a->m_perceptionFlags = BaseMonster::kPerceptSwarmIsolated;
    // With both isolated, the first argument is kept.
    EXPECT_EQ(colossus->ChooseBetterEnemy(a, b), a);
}

// The list holds 16 ids, oldest first. Seventeen creatures are attacked in turn, so the last one
// pushes out prey 0: prey 1 moves to index 0 and prey 16 ends up at index 15.
TEST_F(ColossusTest, TheAttackedListTakesEachCreatureOnceNeverThePlayerAndDropsItsOldest) {
    Colossus* colossus = Make("colossus");
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, 20.0f});
    ASSERT_TRUE(colossus && player);
    std::vector<ColossusTestPrey*> prey;
    for (int32_t i = 0; i < 17; ++i)
        prey.push_back(Make<ColossusTestPrey>("prey", Vec3{float(i) * 3.0f, 0.0f, -30.0f}));
    // Two attacks are not enough.
    colossus->m_enemy = prey[0]->m_id;
    colossus->m_numHitsToEnemy = 2;
    colossus->RememberAttackedEnemy();
    EXPECT_EQ(colossus->GetAttackedEnemyCount(), 0);
    colossus->m_numHitsToEnemy = 3;
    colossus->RememberAttackedEnemy();
    // Remembered a second time on purpose; the count of 1 below shows that a duplicate is not
    // added.
    colossus->RememberAttackedEnemy();
    EXPECT_EQ(colossus->GetAttackedEnemyCount(), 1);
    colossus->m_enemy = player->m_id;
    // The attack count is still 3, so it is being the player, not too few attacks, that keeps this
    // enemy off the list.
    colossus->RememberAttackedEnemy();
    EXPECT_EQ(colossus->GetAttackedEnemyCount(), 1);
    for (int32_t i = 1; i < 17; ++i) {
        // Only the enemy changes in this loop. The attack count stays at 3 because remembering an
        // enemy doesn't reset it.
        colossus->m_enemy = prey[size_t(i)]->m_id;
        colossus->RememberAttackedEnemy();
    }
    EXPECT_EQ(colossus->GetAttackedEnemyCount(), 16);
    EXPECT_FALSE(colossus->IsAttackedEnemy(prey[0]));
    EXPECT_EQ(colossus->GetAttackedEnemy(0), prey[1]->m_id);
    EXPECT_EQ(colossus->GetAttackedEnemy(15), prey[16]->m_id);
}

// Being met is what matters. Before that, a distant player is not in the memory at all; afterwards
// each perception update writes his true position, even though he is far away and time has passed.
TEST_F(ColossusTest, ThePlayerOnceMetIsNeverLost) {
    Colossus* colossus = Make("colossus");
    PlayerCharacter* player = Player(Vec3{0.0f, 0.0f, 200.0f}); // far out of sight
    ASSERT_TRUE(colossus && player);
    colossus->UpdatePerception();
    EXPECT_LT(colossus->m_entityMemory.Find(player), 0);

    // The remembered place is deliberately not where the player is. When the entry later reads
    // 190, that value can only have come from the perception update.
    colossus->m_entityMemory.Update(Vec3{0.0f, 0.0f, 5.0f}, player, true, false);
    player->SetPos(Vec3{0.0f, 0.0f, 190.0f});
    for (int32_t i = 0; i < 5; ++i) {
        SetNowPlus(30.0f);
        colossus->UpdatePerception();
        const game::EntityMemoryEntry* entry = colossus->m_entityMemory.GetEntry(player);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->lastKnownPos, (Vec3{0.0f, 0.0f, 190.0f}));
    }
}

// The choice follows IsFacingNextPoint: walk if it holds, otherwise turn on the spot toward the
// side the yaw points to, with a negative yaw meaning left. The point at (3, -10) is about 17
// degrees off and still counts as ahead, while (10, -2) is about 79 degrees off and doesn't.
TEST_F(ColossusTest, OnARouteItWalksWhenFacingTheNextPointElseTurnsInPlace) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    const int32_t walk = LookupActivity("WALK");
    struct Case {
        const char* name;
        Vec3 next;
        bool walks;
    } cases[] = {
        {"ahead", Vec3{0.0f, 0.0f, -10.0f}, true},
        {"within the facing sector", Vec3{3.0f, 0.0f, -10.0f}, true},
        {"off to the right", Vec3{10.0f, 0.0f, -2.0f}, false},
        {"off to the left", Vec3{-10.0f, 0.0f, -2.0f}, false},
        {"behind", Vec3{1.0f, 0.0f, 10.0f}, false},
    };
    std::vector<int32_t> turns;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from idle, so an activity left over from the case before can't pass for
        // the right answer.
        colossus->SetActivity(LookupActivity("IDLE"), true, true, false);
        // This is the activity the Colossus plays while it walks the route.
        colossus->m_goal.activity = walk;
        // Clears the flag for a needed route, which would otherwise keep it from following the
        // point set below.
        colossus->m_frameFlags = 0;
        colossus->m_route.m_count = 1;
        colossus->m_route.m_points[0].position = c.next;
        // Checked apart from the movement, so a wrong sector shows up here and not only as a wrong
        // activity.
        EXPECT_EQ(game::MonsterNavigation::IsFacingNextPoint(colossus), c.walks);
        colossus->MoveAlongRoute();
        const float yaw = colossus->GetYawTo(c.next);
        EXPECT_EQ(colossus->m_currentActivity,
                  c.walks ? walk : LookupActivity(yaw < 0.0f ? "ROT_LEFT" : "ROT_RIGHT"));
        // Three cases don't walk, so the first two entries are the right and the left one.
        if (!c.walks) turns.push_back(colossus->m_currentActivity);
    }
    // The two sides turn different ways.
    EXPECT_NE(turns[0], turns[1]);
    // While the route is searched it idles only in the failed-rebuild mode.
    colossus->SetActivity(LookupActivity("IDLE"), true, true, false);
    // A new route is now asked for. With no memory bits the current activity must be left alone;
    // with the retry bit the Colossus changes to the aggressive idle.
    colossus->m_frameFlags = game::kNavRouteNeeded;
    colossus->m_memory = 0;
    colossus->MoveAlongRoute();
    EXPECT_EQ(colossus->m_currentActivity, LookupActivity("IDLE"));
    colossus->m_memory = BaseMonster::kMemoryRouteRetry;
    colossus->MoveAlongRoute();
    EXPECT_EQ(colossus->m_currentActivity, LookupActivity("AGGRESSIVE_IDLE"));
}

// Everything SelectState looks at is set by hand, first for the choices that follow from fixed
// rules and then for those drawn at random. The order of the rules is the point here: several
// cases meet two conditions at once and show which one wins.
TEST_F(ColossusTest, StateChoiceByBehaviour) {
    Colossus* colossus = Make("colossus"); // near 6, too close 3, attack reach 15
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -12.0f});
    ASSERT_TRUE(colossus && prey);
    // The attack flags under the names used in the table: first and second attack ready. They are
    // set directly, so UpdateAttackReady has no part in the outcome.
    constexpr uint8_t kFirst = BaseMonster::kPerceptCanAttack;
    constexpr uint8_t kSecond = BaseMonster::kPerceptFree;
    constexpr uint8_t kAlert = BaseMonster::kPerceptEnemyInFatality;
    // Pairs of cases mark the limits. In the final battle an offset of 8.5 strafes, while exactly
    // 8.0 is not beyond 8 and kicks because 2 is closer than 3. Too close beats pain in pursuit
    // but doesn't apply when standing. With both attack flags set while standing, the second
    // attack wins.
    struct Case {
        const char* name;
        int32_t behavior;
        bool enemy;
        float distance, yaw, offset;
        uint8_t flags;
        bool needPain;
        int32_t state;
    } cases[] = {
        {"pursuit: pain", 0, true, 12.0f, 0.0f, 0.0f, 0, true, kStatePain},
        {"pursuit: too close outranks pain", 0, true, 2.0f, 0.0f, 0.0f, 0, true, kStateThrow},
        {"pursuit: alert", 0, true, 12.0f, 0.0f, 0.0f, kAlert, false, kStateCombat},
        {"pursuit: no enemy, no memory", 0, false, 12.0f, 0.0f, 0.0f, 0, false, kStateIdle},
        {"pursuit: second attack", 0, true, 5.0f, 50.0f, 0.0f, kSecond, false, kStateMeleeAttack2},
        {"pursuit: first attack", 0, true, 5.0f, 30.0f, 0.0f, kFirst, false, kStateMeleeAttack},
        {"pursuit: near and ahead threatens", 0, true, 5.0f, 5.0f, 0.0f, 0, false, kStateThreat},
        {"pursuit: unheard enemy is approached", 0, true, 12.0f, 30.0f, 0.0f, 0, false, kStateApproaching},
        {"paused: never approaches, turns", 1, true, 12.0f, 30.0f, 0.0f, 0, false, kStateFaceEnemy},
        {"paused: near within 15 threatens", 1, true, 5.0f, 12.0f, 0.0f, 0, false, kStateThreat},
        {"stand: never too close", 2, true, 2.0f, 30.0f, 0.0f, 0, true, kStatePain},
        {"stand: second attack", 2, true, 2.0f, 30.0f, 0.0f, kSecond | kFirst, false, kStateMeleeAttack2},
        {"stand: turns beyond 25", 2, true, 12.0f, 30.0f, 0.0f, 0, false, kStateFaceEnemy},
        {"final: pain first", 3, true, 12.0f, 0.0f, 9.0f, 0, true, kStatePain},
        {"final: no enemy waits", 3, false, 12.0f, 0.0f, 0.0f, 0, false, kStateIdleWait},
        {"final: strafes beyond 8", 3, true, 2.0f, 0.0f, 8.5f, 0, false, kStateStrafe},
        {"final: too close kicks", 3, true, 2.0f, 0.0f, 8.0f, 0, false, kStateThrow},
        {"unknown behaviour", 7, true, 12.0f, 0.0f, 0.0f, 0, false, kStateCombat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colossus->m_behavior = c.behavior;
        // An empty id means no enemy, though the remembered position and distance are still filled
        // in.
        colossus->m_enemy = c.enemy ? prey->m_id : ai::EntityId{};
        colossus->m_enemyLastKnownPos = prey->GetWorldPosition();
        colossus->m_distToEnemy2d = c.distance;
        colossus->m_yawToEnemy = c.yaw;
        colossus->m_offsetToEnemy = c.offset;
        colossus->m_perceptionFlags = c.flags;
        colossus->m_needPain = c.needPain;
        // All fields that the choice reads from the table are written again for each case, so the
        // order of the cases doesn't matter.
        EXPECT_EQ(colossus->SelectState(), c.state);
    }
    // The draws: over many choices each branch of the rest shows up at its rate.
    colossus->m_behavior = Colossus::kBehaviorPursuit;
    colossus->m_enemy = prey->m_id;
    colossus->m_perceptionFlags = 0;
    colossus->m_needPain = false;
    // At 12 the enemy is neither near nor too close, and a yaw of 5 needs no turn. With no attack
    // ready, only the random choice is left.
    colossus->m_distToEnemy2d = 12.0f;
    colossus->m_yawToEnemy = 5.0f;
    colossus->m_soundMemory.Add(prey->GetWorldPosition(), prey); // heard where it was last known
    int32_t fire = 0, threat = 0, wait = 0;
    // A fixed seed makes the draws the same on each run, so the rate checks can't fail now and
    // then.
    SRand(99);
    for (int32_t i = 0; i < 2000; ++i) {
        const int32_t state = colossus->SelectState();
        // Each comparison adds 1 if it holds and 0 if not.
        fire += state == kStateRangeAttack;
        threat += state == kStateThreat;
        wait += state == kStateIdleWait;
    }
    // The three counts must fill all 2000 draws, which rules out any fourth state.
    EXPECT_EQ(fire + threat + wait, 2000);
    // Half of 2000 is 1000. The threat takes 30 % of the other 1000, which is 300, and waiting
    // gets the remaining 700. The tolerances are about five standard deviations wide.
    EXPECT_NEAR(fire, 1000, 120); // 50 %
    EXPECT_NEAR(threat, 300, 80); // 30 % of the rest
    EXPECT_NEAR(wait, 700, 100);
}

// An input has to take effect even under the script lock, and it restarts combat from the
// beginning, which also ends a running swing. The cases go 2, 3, 1, 0, so each one changes the
// behaviour and none passes on a value already there.
TEST_F(ColossusTest, BehaviourInputsSetTheBehaviourAndRestartCombatEvenWhenLocked) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    const struct {
        const char* input;
        int32_t behavior;
    } cases[] = {
        {"SetStandBehavior", 2},
        {"SetFinalBattleBehavior", 3},
        {"SetPausePursuitBehavior", 1},
        {"SetPursuitBehavior", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Another state is entered first, so that finding combat afterwards proves a restart. This
        // comes before the lock is set.
        ASSERT_TRUE(colossus->ChangeState(kStateThreat, true));
        colossus->m_flags = uint8_t(colossus->m_flags | BaseMonster::kFlagScriptLock);
        Command(*colossus, LookupFrameCommand("ai_attack1_start"));
        ASSERT_TRUE(Fire(*colossus, c.input));
        EXPECT_EQ(colossus->m_behavior, c.behavior);
        EXPECT_EQ(Running(*colossus), kStateCombat);
        EXPECT_FLOAT_EQ(colossus->m_meleeAttack1.GetLife(), 0.0f);
        // The lock is taken off again so that the state change at the start of the next case is
        // not made under it.
        colossus->m_flags = uint8_t(colossus->m_flags & ~BaseMonster::kFlagScriptLock);
    }
}

// The copy is made from the definition without keys. On its own it has no hand bones and a damage
// of 10, so the right bone and the 40 can only have come from the saved record.
TEST_F(ColossusTest, SaveAndRestoreKeepTheRecordAndTheAttackedList) {
    Colossus* colossus = Make("colossus");
    auto* a = Make<ColossusTestPrey>("prey", Vec3{5.0f, 0.0f, -5.0f});
    auto* b = Make<ColossusTestPrey>("prey", Vec3{-5.0f, 0.0f, -5.0f});
    ASSERT_TRUE(colossus && a && b);
    colossus->m_behavior = Colossus::kBehaviorFinalBattle;
    colossus->m_offsetToEnemy = -4.5f;
    colossus->m_commulativeDamage = 700.0f;
    // The timeout lies 3 s ahead, so a copy that kept a cleared timer would be noticed.
    colossus->m_damageTimeout = Now() + 3.0f;
    colossus->m_numHitsToEnemy = 3;
    // The second hand is left swinging to show that a running attack survives the save.
    Command(*colossus, LookupFrameCommand("ai_attack1_start"), "2");
    for (auto* prey : {a, b}) {
        colossus->m_enemy = prey->m_id;
        colossus->RememberAttackedEnemy();
    }
    BinaryBuffer image;
    ASSERT_TRUE(colossus->SaveState(image));
    image.Rewind();

    Colossus* copy = Make("colossus_plain", Vec3{40.0f, 0.0f, 0.0f});
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    // Restoring must use up exactly what saving wrote. Bytes left over would be read as the start
    // of whatever follows in a save.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(copy->m_behavior, Colossus::kBehaviorFinalBattle);
    EXPECT_FLOAT_EQ(copy->m_offsetToEnemy, -4.5f);
    EXPECT_FLOAT_EQ(copy->m_commulativeDamage, 700.0f);
    EXPECT_NEAR(copy->m_damageTimeout, Now() + 3.0f, 1e-3f);
    EXPECT_EQ(copy->m_hitBone2, colossus->m_hitBone2);
    EXPECT_FLOAT_EQ(copy->m_meleeAttack2.GetLife(), 1.0f);
    EXPECT_FLOAT_EQ(copy->m_meleeAttack1.GetDamage(), 40.0f);
    ASSERT_EQ(copy->GetAttackedEnemyCount(), 2);
    EXPECT_TRUE(copy->IsAttackedEnemy(a));
    EXPECT_TRUE(copy->IsAttackedEnemy(b));

    BinaryBuffer again;
    ASSERT_TRUE(copy->SaveState(again));
    // Saving the copy gives a block of the same size, so the two-entry list was written out again
    // in full.
    EXPECT_EQ(again.GetSize(), image.GetSize());
    // A load runs PostLoad: the Colossus never goes dormant.
    copy->m_ignoreDormant = false;
    EXPECT_TRUE(copy->PostLoad());
    EXPECT_TRUE(copy->m_ignoreDormant);
}

// The list stands at the end of the record as a count followed by that many ids. By swapping this
// tail the test feeds in good and broken lists while the rest of the record stays valid.
TEST_F(ColossusTest, TheAttackedListRestoresSixteenIdsAndRefusesMore) {
    Colossus* colossus = Make("colossus");
    ASSERT_NE(colossus, nullptr);
    std::vector<ColossusTestPrey*> prey;
    // Seventeen real creatures are needed, so that the case with one id too many fails because of
    // its count and not because of unknown ids.
    for (int32_t i = 0; i < 17; ++i)
        prey.push_back(Make<ColossusTestPrey>("prey", Vec3{float(i) * 3.0f, 0.0f, -30.0f}));
    BinaryBuffer record;
    ASSERT_TRUE(colossus->SaveState(record)); // an empty list: the count 0 last
    // The empty list is just its 4-byte count, so leaving out the last 4 bytes gives the record up
    // to the point where the list begins.
    const std::vector<uint8_t> base(record.GetData(), record.GetData() + record.GetSize() - 4);

    // A count is accepted from 0 to 16. One outside that range is refused whatever follows it, and
    // so is one that promises more ids than there are, such as 4 with only 3 written. A refused
    // record leaves the list empty, with no partial entries.
    struct Case {
        const char* name;
        int32_t count;
        int32_t ids; // ids written
        bool accepted;
        int32_t restored;
    } cases[] = {
        {"sixteen", 16, 16, true, 16},
        {"seventeen", 17, 17, false, 0},
        {"a huge count", 0x7FFFFFFF, 2, false, 0},
        {"a negative count", -1, 0, false, 0},
        {"fewer ids than counted", 4, 3, false, 0},
        {"no count at all", -2, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        image.Write(base.data(), uint32_t(base.size()));
        // A count of -2 is a marker of this table: nothing is written after the base, so the
        // record ends where the count should be.
        if (c.count != -2) {
            image.WriteValue(c.count);
            for (int32_t i = 0; i < c.ids; ++i) image.WriteValue(prey[size_t(i)]->m_id.value);
        }
        image.Rewind();
        Colossus* copy = Make("colossus_plain", Vec3{0.0f, 0.0f, 40.0f});
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->RestoreState(image), c.accepted);
        EXPECT_EQ(copy->GetAttackedEnemyCount(), c.restored);
        // The copies share one spot, so each is gone before the next is made.
        copy->Remove();
        m_container->FlushDeletions();
    }

    // Ids that name nothing are dropped.
    BinaryBuffer image;
    image.Write(base.data(), uint32_t(base.size()));
    image.WriteValue(int32_t(3));
    image.WriteValue(prey[0]->m_id.value);
    // This id and the next name no entity. They differ from a bad count in that the restore still
    // succeeds; only the entries are left out, so 1 of the 3 remains.
    image.WriteValue(int32_t(0x7FFF0000));
    image.WriteValue(int32_t(-1));
    image.Rewind();
    Colossus* copy = Make("colossus_plain", Vec3{0.0f, 0.0f, 40.0f});
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    ASSERT_EQ(copy->GetAttackedEnemyCount(), 1);
    EXPECT_EQ(copy->GetAttackedEnemy(0), prey[0]->m_id);
}

// A record may hold any number as a bone index. Restoring accepts it, and CheckedBone answers -1
// for an index outside the skeleton, so each command and zone acts as if the bone were missing.
TEST_F(ColossusTest, RestoredBonesOutsideTheSkeletonCountAsNone) {
    Colossus* colossus = Make("colossus");
    auto* prey = Make<ColossusTestPrey>("prey", Vec3{0.0f, 0.0f, -3.0f});
    ASSERT_TRUE(colossus && prey);
    // The original gets an enemy before the save, so the record is that of a Colossus in a fight.
    Aim(*colossus, *prey);
    // All five indices are moved 5 past the bone count, where no bone can be.
    for (int32_t* bone : {&colossus->m_hitBone1, &colossus->m_hitBone2, &colossus->m_footBone1,
                          &colossus->m_footBone2, &colossus->m_fireBone})
        *bone = colossus->m_boneCount + 5;
    BinaryBuffer image;
    ASSERT_TRUE(colossus->SaveState(image));
    image.Rewind();
    Colossus* copy = Make("colossus", Vec3{40.0f, 0.0f, 0.0f});
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_EQ(copy->CheckedBone(copy->m_hitBone1), -1);
    // An index below 0 is caught as well, not only one that is too high.
    EXPECT_EQ(copy->CheckedBone(-7), -1);
    const size_t bolts = Bolts().size();
    for (const char* command : {"ai_attack1_start", "ai_attack2"})
        Command(*copy, LookupFrameCommand(command));
    Command(*copy, LookupFrameCommand("ai_attack1_start"), "2");
    // In this behaviour the feet would normally start on the first think and strike on the second.
    // Two thinks without a started zone therefore show that the missing bones stopped it.
    copy->m_behavior = Colossus::kBehaviorPausePursuit;
    copy->PostThink();
    copy->PostThink();
    EXPECT_FLOAT_EQ(copy->m_meleeAttack1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(copy->m_meleeAttack2.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(copy->m_footMelee1.GetLife(), 0.0f);
    // The fire command was given above with a bad bone, so the number of bolts must not have
    // grown.
    EXPECT_EQ(Bolts().size(), bolts);
}

} // namespace
} // namespace kyv::test
