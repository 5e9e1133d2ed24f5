// The Hunter: its definition keys, the strike choice and the strike, the
// leap's turning, the corpse search and devouring, the inputs, the state
// choice, the replaced operations of BaseMonster and the saved members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Hunter.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Hunter;

// A corpse that lies until the test is done with it: a creature with a
// ragdoll and a think function (the AI manager's nearby search lists only
// creatures that have one).
class HunterTestCorpse : public BaseMonster {
public:
    // One record serves both sides: the constructor hands it to the object and RegisterTestClasses
    // registers it under BaseMonster, which lets the definitions below name 'HunterTestCorpse' as
    // their class.
    static inline ClassInfo s_info = MakeTestClassInfo<HunterTestCorpse>("HunterTestCorpse");
    HunterTestCorpse() { SetClass(&s_info); }
    bool HasRagdoll() const override { return true; }
    // Empty on purpose: MakeCorpse needs the address of a member function to set as the think
    // function, and a corpse has nothing to do when it is called.
    void Lie() {}
    // Dead, harvestable, out of the Hunter's relationship group.
    void MakeCorpse() {
        // The cast turns a member of the derived class into the base's pointer type. The language
        // allows calling it as long as the object really is a HunterTestCorpse, which holds here
        // because the object sets it on itself.
        SetThink(static_cast<ThinkFn>(&HunterTestCorpse::Lie));
        // The qualified name matters. BaseMonster has an m_flags of its own, with bits such as
        // kFlagLightThink, that would be picked without the prefix, and the dead and usable bits
        // would then land in the wrong word.
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | ai::kEntityDead | ai::kEntityUsable);
        // Group 3 differs from the Hunter's own group. The corpse search passes over a corpse of
        // the same group, which its "an ally" case shows by copying the Hunter's group here.
        m_relationshipGroup = 3;
    }
};

// Each variant isolates one reading rule. "hunter" names bones the walker has and doubles the
// damage, "hunter_plain" leaves those keys to their defaults, and "hunter_nan" gives a damage that
// is not a number. "prey_chestless" differs from "prey" in lacking the chest bone that devouring
// needs, and "target" has 1000 health so that it outlives the small blows of these tests.
constexpr const char* kHunterDefs =
    "Def = {"
    " hunter = { class = 'Hunter', model = 'models/demo/hunter', health = 100, damageable = true,"
    "   right_claw = 'Rwrist', left_claw = 'Lwrist', tongue = 'Head', damage = 2, consume_dist = 1 },"
    " hunter_plain = { class = 'Hunter', model = 'models/demo/hunter', health = 100, damageable = true },"
    " hunter_nan = { class = 'Hunter', model = 'models/demo/hunter', health = 100, damage = 0/0 },"
    " prey = { class = 'HunterTestCorpse', model = 'models/demo/walker', health = 10, damageable = true,"
    "   chest_bone = 'Spine' },"
    " prey_chestless = { class = 'HunterTestCorpse', model = 'models/demo/walker', health = 10 },"
    " target = { class = 'CreatureTestTarget', damageable = true, health = 1000 },"
    "}";

// The walker with the Hunter's activities: the strikes swing between frame
// commands 31 and 32, the rest reuse the walker's clips (one second each).
std::string HunterModelText() {
    // Starting from the walker's text keeps its mesh line, so the Hunter model has the walker's
    // skeleton. That is why the definitions name Rwrist, Lwrist, Head and Spine.
    std::string text = modeltool::WalkerModelText("walker");
    const auto anim = [&text](const char* clip, int32_t activity, const char* commands = nullptr) {
        // The sequence name is made from the activity number ("h26", "h27"), so one clip can serve
        // several activities without two sequences sharing a name. The activity itself is written
        // by name, as the model text expects.
        text += std::string("anim h") + std::to_string(activity) + " walker_" + clip + " " +
                GetActivityName(activity) + "\n";
        // A command block belongs to the anim line just before it, so it has to be appended right
        // after that line. Without commands no braces are written.
        if (commands != nullptr) text += std::string("{\n") + commands + "}\n";
    };
    // Both times lie inside the one second clip, with the start before the stop, which leaves the
    // strike alive for 0.6 s.
    const char* swing = "    time 0.2 ai_attack1_start\n    time 0.8 ai_attack1_stop\n";
    anim("attack", 26, swing);
    anim("attack", 27, swing);
    anim("attack", 28, swing);
    anim("spec_attack", 20);
    anim("idle", 22);
    anim("pain", 24);
    anim("stun", 141);
    anim("idle", 145);
    anim("pain", 146);
    // 174 is the activity the devouring test waits for. At one second it is over within the 25
    // updates of 0.05 s that the test runs.
    anim("pain", 174);
    anim("die", 183);
    anim("pain", 210);
    // Activity 211 is where CUSTOM1_START is expected to end up and loop, so it needs a sequence
    // of its own apart from the one that plays first.
    anim("idle", 211);
    anim("die", 45);
    anim("die", 46);
    return text;
}

class HunterTest : public CreatureClassWorldTest<Hunter> {
protected:
    const char* DefsScript() const override { return kHunterDefs; }
    void RegisterTestClasses() override {
        RegisterTestClass(HunterTestCorpse::s_info, "BaseMonster");
        CreatureClassWorldTest::RegisterTestClasses();
    }
    // Only a description is written, no mesh file: the text refers to the walker's mesh, which the
    // "prey" definitions use as well.
    void WriteClassData() override { WriteText("models/demo/hunter.model", HunterModelText()); }

    // Gives nullptr when the spawn failed, so callers assert the result before they use it. The
    // definition is a parameter so that a test can ask for the corpse without a chest bone.
    HunterTestCorpse* Corpse(const Vec3& at, const char* def = "prey") {
        auto* corpse = Make<HunterTestCorpse>(def, at);
        if (corpse != nullptr) corpse->MakeCorpse();
        return corpse;
    }
};

// Covers what the spawn takes from the definition and what it falls back to. The three Hunters
// differ in their keys alone, so a difference between them comes from the definition.
TEST_F(HunterTest, SpawnReadsTheBonesAndTheDamage) {
    Hunter* keyed = Make("hunter");
    Hunter* plain = Make("hunter_plain");
    Hunter* nan = Make("hunter_nan");
    ASSERT_TRUE(keyed && plain && nan);
    EXPECT_EQ(keyed->m_rightClawBoneIdx, keyed->FindBone("Rwrist"));
    EXPECT_EQ(keyed->m_leftClawBoneIdx, keyed->FindBone("Lwrist"));
    EXPECT_EQ(keyed->m_tongueBoneIdx, keyed->FindBone("Head"));
    // Two missing bones would compare equal too, as both are -1. This line shows that the tongue's
    // bone was really found and that the comparison before it means something.
    EXPECT_GE(keyed->m_tongueBoneIdx, 0);
    EXPECT_FLOAT_EQ(keyed->m_meleeAttack.GetDamage(), 2.0f);
    EXPECT_EQ(keyed->m_meleeAttack.GetOwner(), keyed->m_id);
    // The default names (Rfing, Lfing, tonque) are not the walker's bones.
    EXPECT_EQ(plain->m_rightClawBoneIdx, -1);
    EXPECT_EQ(plain->m_leftClawBoneIdx, -1);
    EXPECT_EQ(plain->m_tongueBoneIdx, -1);
    // Without the key the damage is 1, and the not-a-number value must end up there as well. A
    // value that is not a number equals nothing, so the comparison in the next line would fail if
    // it got through.
    EXPECT_FLOAT_EQ(plain->m_meleeAttack.GetDamage(), 1.0f);
    EXPECT_FLOAT_EQ(nan->m_meleeAttack.GetDamage(), 1.0f);
    EXPECT_EQ(plain->m_hullType, 1);
    EXPECT_TRUE(plain->m_glowFadeoutOnDeath);
    EXPECT_EQ(plain->GetCharacterKind(), 4);
    EXPECT_EQ(plain->HasFatality(), 183);
    // The box set at spawn is the claws' box, 0.2 by 0.2 by 0.6; the tongue brings its own when it
    // is chosen. The round brackets keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(plain->m_meleeAttack.GetBoxMin(), (Vec3{-0.1f, -0.1f, -0.3f}));
    EXPECT_EQ(plain->m_meleeAttack.GetBoxMax(), (Vec3{0.1f, 0.1f, 0.3f}));
}

// A positive yaw means that the enemy is on the left. The tongue is in play at 14.9 degrees and
// out of play at 20, so the cases enclose the limit without naming it.
TEST_F(HunterTest, TheStrikeIsTheTongueAboutHalfTheTimeStraightAheadElseTheClawOnTheEnemysSide) {
    Hunter* hunter = Make("hunter");
    ASSERT_NE(hunter, nullptr);
    struct Case {
        float yaw;
        // With even odds 200 draws give about 100 tongues with a spread of about 7, so 70 to 130
        // leaves more than four spreads on either side. Equal bounds of 0 demand that the tongue
        // is not drawn at all.
        int32_t tongueAtLeast, tongueAtMost; // of 200 draws
        int32_t otherActivity;
    };
    const Case cases[] = {
        {-10.0f, 70, 130, 27},                    // the right claw otherwise
        {10.0f, 70, 130, 26},  {20.0f, 0, 0, 26}, // always the left claw
        {-20.0f, 0, 0, 27},                       // always the right claw
        {-14.9f, 70, 130, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        // Seeding inside the loop gives each case the same run of random numbers, so a case's
        // result does not depend on how many draws the cases before it used.
        SRand(77);
        int32_t tongue = 0;
        for (int32_t i = 0; i < 200; ++i) {
            hunter->m_yawToEnemy = c.yaw;
            hunter->ChooseMeleeAttack();
            if (hunter->m_currentActivity == 28) {
                ++tongue;
                EXPECT_EQ(hunter->m_attackBone, hunter->m_tongueBoneIdx);
                EXPECT_EQ(hunter->m_meleeAttack.GetBoxMax(), (Vec3{0.35f, 0.15f, 0.25f}));
            } else {
                ASSERT_EQ(hunter->m_currentActivity, c.otherActivity);
                EXPECT_EQ(hunter->m_attackBone,
                          c.otherActivity == 27 ? hunter->m_rightClawBoneIdx : hunter->m_leftClawBoneIdx);
                // An earlier pass may have left the tongue's larger box behind. This checks that
                // choosing a claw puts the claw's box back and does not merely change the bone.
                EXPECT_EQ(hunter->m_meleeAttack.GetBoxMin(), (Vec3{-0.1f, -0.1f, -0.3f}));
            }
        }
        EXPECT_GE(tongue, c.tongueAtLeast);
        EXPECT_LE(tongue, c.tongueAtMost);
    }
}

// Drives one swing by hand: frame command 31 starts it, UpdateSwing looks for hits and command 32
// ends it. A leap deals four times the damage of the definition, 4 x 2 = 8, and adds the flags
// that throw the target away and keep it from being gibbed.
TEST_F(HunterTest, TheStrikeHitsWhatItsBoneMeetsAndNothingWithoutTheBone) {
    struct Case {
        const char* def;
        bool leap;
        float amount; // 0: no hit
        uint32_t type;
    };
    const Case cases[] = {
        {"hunter", false, 2.0f, ai::kDmgSword},
        {"hunter", true, 8.0f, ai::kDmgSword | ai::kDmgNeverGib | ai::kDmgCastTargetAway},
        {"hunter_plain", false, 0.0f, 0}, // no "tonque": the tongue damages nothing
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.leap ? " leap" : ""));
        // Each case gets its own stretch of ground 10 units on, out of reach of the Hunters and
        // targets that earlier cases left standing.
        x += 10.0f;
        Hunter* hunter = Make(c.def, Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(hunter, nullptr);
        // Set directly in place of ChooseMeleeAttack, which would draw at random. For
        // "hunter_plain" this copies a -1, the case of a strike with no bone.
        hunter->m_attackBone = hunter->m_tongueBoneIdx;
        SequenceFrameCommand start;
        start.command = 31;
        hunter->HandleFrameCommand(start, 0.0f);
        // Compares two yes-or-no answers: the swing is alive exactly when the case expects a hit.
        // Without a bone command 31 must start nothing.
        EXPECT_EQ(hunter->m_meleeAttack.GetLife() > 0.0f, c.amount > 0.0f);
        // The target stands where the head is carried to.
        const int32_t head = hunter->FindBone("Head");
        const Vec3 headAt = hunter->GetBoneWorldTransform(head).GetTranslation();
        CreatureTestTarget* target = Target(headAt + Vec3{0.0f, 0.0f, -0.5f});
        ASSERT_NE(target, nullptr);
        // The move must come after the start command and before UpdateSwing, so that the bone has
        // covered ground in between. In the first case the Hunter goes from (10, 0, 0) to (10, 0,
        // -0.5) and its head moves the same 0.5, onto the target.
        hunter->SetPos(Vec3{x, 0.0f, -0.5f});
        hunter->UpdateSwing(c.leap);
        // The 0 here is a marker written in the table, so an exact comparison is fine. Leaving the
        // pass early also keeps the code below from reading the first element of an empty hit
        // list.
        if (c.amount == 0.0f) {
            EXPECT_TRUE(target->hits.empty());
            continue;
        }
        ASSERT_EQ(target->hits.size(), 1u);
        EXPECT_FLOAT_EQ(target->hits[0].m_amount, c.amount);
        EXPECT_EQ(target->hits[0].m_type, c.type);
        EXPECT_EQ(target->hits[0].m_attacker, hunter);
        SequenceFrameCommand stop;
        stop.command = 32;
        hunter->HandleFrameCommand(stop, 0.0f);
        EXPECT_EQ(hunter->m_meleeAttack.GetLife(), 0.0f);
    }
}

// All three bones of "hunter_plain" are -1. The strike state must then still play its activity to
// the end and leave, and not wait for a hit that cannot come.
TEST_F(HunterTest, AStrikeWithoutItsBonePlaysOutAndReturnsToCombatOrStepsBack) {
    Hunter* hunter = Make("hunter_plain");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -1.0f});
    ASSERT_TRUE(hunter && enemy);
    SetEnemy(*hunter, *enemy);
    hunter->m_yawToEnemy = 0.0f;
    ASSERT_TRUE(hunter->ChangeState(kStateMeleeAttack, false));
    RunStates(*hunter);
    const int32_t activity = hunter->m_currentActivity;
    // The choice is random and not seeded here, so both outcomes for a yaw of 0 are accepted: the
    // tongue (28) or the left claw (26). The right claw belongs to negative yaws.
    EXPECT_TRUE(activity == 28 || activity == 26) << activity;
    bool left = false;
    // Thirty updates of 0.05 s make 1.5 s, enough for the one second clip. The bound ends the loop
    // even if the state never leaves, and the check after it then reports the failure.
    for (int32_t i = 0; i < 30 && !left; ++i) {
        EXPECT_EQ(hunter->m_meleeAttack.GetLife(), 0.0f);
        RunStates(*hunter);
        left = Running(*hunter) != kStateMeleeAttack;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(hunter->IsActivityFinished());
}

// The same leap is started in two ways. The input locks the Hunter and keeps its heading, while a
// leap from a plain change of state turns toward the enemy. The enemy stands straight behind, so
// the two results lie far apart.
TEST_F(HunterTest, ALeapTurnsTowardTheEnemyOnlyWhenTheStateChoiceStartedIt) {
    struct Case {
        const char* what;
        bool scripted;
    };
    const Case cases[] = {{"JumpAndAttack keeps its heading", true},
                          {"the state choice's leap turns", false}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        Hunter* hunter = Make("hunter", Vec3{x, 0.0f, 0.0f});
        ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{x, 0.0f, 6.0f}); // behind it
        ASSERT_TRUE(hunter && enemy);
        SetEnemy(*hunter, *enemy);
        if (c.scripted) {
            EXPECT_TRUE(Fire(*hunter, "JumpAndAttack"));
            EXPECT_TRUE(hunter->IsScriptLocked());
        } else {
            ASSERT_TRUE(hunter->ChangeState(kStateJumpAttack, false));
        }
        RunStates(*hunter); // the take-off starts
        EXPECT_EQ(hunter->m_currentActivity, 20);
        EXPECT_FALSE(hunter->m_gravityEnabled);
        // Six updates are 0.3 s of the one second take-off: long enough for the turn to show,
        // short enough that the Hunter is still in it.
        RunStates(*hunter, 6); // past the first 0.2 of the take-off
        // An enemy straight behind may be reported as 180 or as -180 degrees; taking the size
        // alone lets one check serve both.
        const float off = std::fabs(hunter->GetYawTo(enemy->GetWorldPosition()));
        if (c.scripted) {
            EXPECT_NEAR(off, 180.0f, 1.0f);
            // The lock refuses what the state choice would ask for.
            EXPECT_FALSE(hunter->ChangeState(kStateCombat, false));
        } else {
            EXPECT_LT(off, 20.0f);
        }
        // The take-off ends (1 s), the fall and the landing follow; the lock
        // goes with the leap.
        for (int32_t i = 0; i < 100 && Running(*hunter) == kStateJumpAttack; ++i) {
            hunter->m_standingOnCollision = i > 30;
            RunStates(*hunter);
        }
        EXPECT_NE(Running(*hunter), kStateJumpAttack);
        EXPECT_TRUE(hunter->m_gravityEnabled);
        EXPECT_FALSE(hunter->IsScriptLocked());
    }
}

// OnPushEntity hurts during activity 22 alone, so the first push, made before that activity is
// set, must leave the target untouched.
TEST_F(HunterTest, ALeapInTheAirDriftsWithItsSpeedAndHurtsWhatItPushes) {
    Hunter* hunter = Make("hunter");
    CreatureTestTarget* target = Make<CreatureTestTarget>("target", Vec3{0.0f, 0.0f, -1.0f});
    ASSERT_TRUE(hunter && target);
    hunter->OnPushEntity(target, Vec3{0.0f, 0.0f, -0.4f});
    EXPECT_TRUE(target->hits.empty()); // not in the air
    hunter->SetActivity(22, true, true, false);
    struct Case {
        Vec3 step;
        Vec3 direction;
        float amount;
    };
    // The amount is the length of the whole step: (0, -0.3, -0.4) gives 0.5. The direction leaves
    // the height out, so it becomes (0, 0, -1). A straight drop has no level part left, and the
    // direction then comes from the Hunter's place to the target's.
    const Case cases[] = {
        {Vec3{0.0f, -0.3f, -0.4f}, Vec3{0.0f, 0.0f, -1.0f}, 0.5f},
        {Vec3{0.0f, -0.2f, 0.0f}, Vec3{0.0f, 0.0f, -1.0f}, 0.2f}, // vertical: toward the target
    };
    for (const Case& c : cases) {
        // Cleared for each case because the same target takes both pushes and the next check wants
        // exactly one hit.
        target->hits.clear();
        hunter->OnPushEntity(target, c.step);
        ASSERT_EQ(target->hits.size(), 1u);
        const ai::DamageInfo& hit = target->hits[0];
        EXPECT_NEAR(hit.m_amount, c.amount, 1e-5f);
        EXPECT_NEAR((hit.m_direction - c.direction).Length(), 0.0f, 1e-5f);
        EXPECT_EQ(hit.m_type, ai::kDmgPhysics | ai::kDmgCastTargetAway);
        EXPECT_EQ(hit.m_inflictor, hunter);
        EXPECT_EQ(hit.m_attacker, hunter);
        EXPECT_TRUE(hit.m_position.IsZero());
    }
    // The extra displacement is used by one move only.
    hunter->m_addDisplacement = Vec3{0.5f, 0.0f, 0.0f};
    const Vec3 before = hunter->GetWorldPosition();
    // Moves by a zero step, so the 0.5 along x can come from the extra displacement alone. It has
    // to be zero afterwards, or each later move would carry the Hunter on.
    hunter->Move(Vec3{}, kFrame);
    EXPECT_NEAR(hunter->GetWorldPosition().x - before.x, 0.5f, 0.05f);
    EXPECT_TRUE(hunter->m_addDisplacement.IsZero());
}

// One case passes and each of the others spoils a single condition of that good corpse, so a
// failing row names the condition that broke.
TEST_F(HunterTest, TheCorpseSearchTakesOnlyAFreeReachableHarvestableCorpseOfAnotherGroup) {
    struct Case {
        const char* what;
        int32_t change; // what is wrong with the corpse
        bool found;
    };
    // Tells the loop which single thing to spoil. The values carry no order and are compared by
    // name alone.
    enum { kFine, kNotHarvestable, kAlive, kChestless, kUsed, kAlly, kHigh, kRemembered, kFar, kLightThink };
    const Case cases[] = {
        {"a fine corpse", kFine, true},    {"not harvestable", kNotHarvestable, false},
        {"alive", kAlive, false},          {"no chest bone", kChestless, false},
        {"used by another", kUsed, false}, {"an ally", kAlly, false},
        {"5.5 higher", kHigh, false},      {"remembered as unreachable", kRemembered, false},
        {"25 away", kFar, false},          {"a light think", kLightThink, false},
    };
    float x = -60.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 8.0f;
        Hunter* hunter = Make("hunter", Vec3{x, 0.0f, 40.0f});
        ASSERT_NE(hunter, nullptr);
        Vec3 at{x + 3.0f, 0.0f, 40.0f};
        if (c.change == kHigh) at.y = 5.5f;
        // Together with the 3 units along x this puts the corpse about 25.2 away.
        if (c.change == kFar) at.z += 25.0f;
        HunterTestCorpse* corpse = Corpse(at, c.change == kChestless ? "prey_chestless" : "prey");
        ASSERT_NE(corpse, nullptr);
        if (c.change == kNotHarvestable)
            corpse->BaseEntity::m_flags = uint8_t(corpse->BaseEntity::m_flags & ~ai::kEntityUsable);
        if (c.change == kAlive)
            corpse->BaseEntity::m_flags = uint8_t(corpse->BaseEntity::m_flags & ~ai::kEntityDead);
        // The corpse is entered as its own user. Any entity other than the Hunter would do, and
        // this one is at hand.
        if (c.change == kUsed) corpse->SetCorpseUser(corpse);
        if (c.change == kAlly) corpse->m_relationshipGroup = hunter->m_relationshipGroup;
        // The Hunter's sound memory doubles as its list of corpses it could not reach, so an entry
        // there makes the search pass over this corpse.
        if (c.change == kRemembered) hunter->m_soundMemory.AddAtEntity(corpse);
        if (c.change == kLightThink)
            hunter->m_flags = uint8_t(hunter->m_flags | BaseMonster::kFlagLightThink);
        EXPECT_EQ(hunter->FindCorpse(), c.found ? corpse : nullptr);
        // The direct call just before has already started the wait between searches, so asking for
        // the idle state at once gives plain idle even with a good corpse beside the Hunter. Once
        // 4 s have gone by the same question finds it and stores its id.
        EXPECT_EQ(hunter->GetIdleState(), kStateIdle); // searched at most every 4 s
        if (c.found) {
            SetNowPlus(4.0f);
            EXPECT_EQ(hunter->GetIdleState(), kStateConsume);
            EXPECT_EQ(hunter->m_corpseToConsume, corpse->m_id);
        }
        corpse->Remove();
        hunter->Remove();
        // Removal is carried out when the deletions are flushed. Without this a corpse from one
        // case, the next Hunter standing only 8 units on, could be found in a later case and spoil
        // its result.
        m_container->FlushDeletions();
    }
}

// Follows a walk that fails: the Hunter drops the corpse, remembers it for five seconds and then
// takes it again. The times just inside and just outside, 4.9 and 5.1, fix the length of that
// memory.
TEST_F(HunterTest, AnUnreachableCorpseIsSkippedForFiveSeconds) {
    Hunter* hunter = Make("hunter");
    HunterTestCorpse* corpse = Corpse(Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hunter && corpse);
    ASSERT_EQ(hunter->FindCorpse(), corpse);
    // Enters the state directly, past the search, so the corpse's id has to be filled in by hand
    // before the first update needs it.
    hunter->m_stateThread.ResetToState(kStateConsume, 0.0f);
    hunter->m_corpseToConsume = corpse->m_id;
    RunStates(*hunter, 22); // the wait of 1 s, then the walk starts
    ASSERT_EQ(Running(*hunter), kStateConsume);
    // By stage 2 the wait is over and the goal is set, so the checks on the goal below mean
    // something. The arrival distance of 1 is the definition's consume_dist.
    ASSERT_EQ(ReadRunningEntry(hunter->m_stateThread).stage, 2);
    EXPECT_EQ(hunter->m_goal.kind, game::kGoalPoint);
    EXPECT_EQ(hunter->m_goal.activity, 9);
    EXPECT_FLOAT_EQ(hunter->m_goal.arriveDistance, 1.0f);
    // Sets the flag that navigation would raise on failure, which makes the moment exact and
    // spares the test a blocked world.
    hunter->m_frameFlags = uint8_t(hunter->m_frameFlags | game::kNavFailed);
    RunStates(*hunter);
    EXPECT_NE(Running(*hunter), kStateConsume);
    EXPECT_TRUE(hunter->m_corpseToConsume.IsNone());
    const float failed = Now();
    // Zeroed before each search so that the wait between searches cannot be the reason for a
    // nullptr. What remains is the memory of the failed corpse.
    hunter->m_corpseSearchTimer = 0.0f;
    EXPECT_EQ(hunter->FindCorpse(), nullptr);
    SetNow(failed + 4.9f);
    hunter->m_corpseSearchTimer = 0.0f;
    EXPECT_EQ(hunter->FindCorpse(), nullptr);
    SetNow(failed + 5.1f);
    hunter->m_corpseSearchTimer = 0.0f;
    EXPECT_EQ(hunter->FindCorpse(), corpse);
}

// A corpse is claimed on arrival, not when a Hunter sets out: both may walk to it, and its user
// field decides who keeps it. The one who comes second must drop its own target without touching
// the other's claim.
TEST_F(HunterTest, TheFirstHunterDevoursTheCorpseAndASecondOneGivesItUp) {
    Hunter* first = Make("hunter", Vec3{0.0f, 0.0f, 0.0f});
    Hunter* second = Make("hunter", Vec3{2.0f, 0.0f, 0.0f});
    HunterTestCorpse* corpse = Corpse(Vec3{1.0f, 0.0f, -1.0f});
    ASSERT_TRUE(first && second && corpse);
    for (Hunter* hunter : {first, second}) {
        EXPECT_TRUE(Fire(*hunter, "ConsumeMonster", corpse->GetName()));
        EXPECT_EQ(hunter->m_corpseToConsume, corpse->m_id);
        EXPECT_EQ(Running(*hunter), kStateConsume);
    }
    // Both walk to it; the first arrives first and starts devouring.
    RunStates(*first, 22);
    RunStates(*second, 22);
    // Arrival is raised by hand for one Hunter at a time, which fixes who comes first although
    // both stand equally far from the corpse.
    first->m_frameFlags = uint8_t(first->m_frameFlags | game::kNavArrived);
    RunStates(*first, 2);
    EXPECT_EQ(corpse->GetCorpseUser(), first);
    EXPECT_EQ(first->m_currentActivity, 174);
    second->m_frameFlags = uint8_t(second->m_frameFlags | game::kNavArrived);
    RunStates(*second, 2);
    EXPECT_NE(Running(*second), kStateConsume);
    EXPECT_TRUE(second->m_corpseToConsume.IsNone());
    EXPECT_EQ(corpse->GetCorpseUser(), first);
    // The devouring ends: the corpse is no longer harvestable nor used.
    RunStates(*first, 25);
    EXPECT_NE(Running(*first), kStateConsume);
    // With the usable bit gone a later search no longer takes this corpse, so it cannot be
    // devoured twice.
    EXPECT_EQ(corpse->BaseEntity::m_flags & ai::kEntityUsable, 0);
    EXPECT_EQ(corpse->GetCorpseUser(), nullptr);
    EXPECT_TRUE(first->m_corpseToConsume.IsNone());
}

// Two ways out of devouring: the state itself stops when an enemy appears, and a change of state
// from outside cleans up. Both have to release the corpse, or no other Hunter could ever use it.
TEST_F(HunterTest, DevouringStopsForAnEnemyAndAStateChangeGivesOnlyItsOwnCorpseUp) {
    Hunter* hunter = Make("hunter");
    HunterTestCorpse* corpse = Corpse(Vec3{1.0f, 0.0f, 0.0f});
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(hunter && corpse && enemy);
    ASSERT_TRUE(Fire(*hunter, "ConsumeMonster", corpse->GetName()));
    // Claimed by hand, as if the Hunter had already arrived, so that there is a claim to give up.
    corpse->SetCorpseUser(hunter);
    SetEnemy(*hunter, *enemy);
    RunStates(*hunter);
    EXPECT_NE(Running(*hunter), kStateConsume);
    EXPECT_EQ(corpse->GetCorpseUser(), nullptr);
    EXPECT_TRUE(hunter->m_corpseToConsume.IsNone());

    // A change of state: the Hunter's own claim goes, another's stays.
    hunter->m_enemy = ai::EntityId();
    const struct {
        ai::BaseEntity* user;
        ai::BaseEntity* after;
    } cases[] = {{hunter, nullptr}, {corpse, corpse}};
    // Everything a change of state must clear is set up afresh for each case: the target, the
    // pull, the claim and a live swing. In the second case the corpse's user is not the Hunter,
    // and that claim must survive the same cleanup.
    for (const auto& c : cases) {
        hunter->m_corpseToConsume = corpse->m_id;
        hunter->m_isPullingCorpse = true;
        corpse->SetCorpseUser(c.user);
        hunter->m_meleeAttack.Start(1.0f, Matrix4::Identity());
        ASSERT_TRUE(hunter->ChangeState(kStateIdle, false));
        EXPECT_EQ(corpse->GetCorpseUser(), c.after);
        EXPECT_FALSE(hunter->m_isPullingCorpse);
        EXPECT_TRUE(hunter->m_corpseToConsume.IsNone());
        EXPECT_EQ(hunter->m_meleeAttack.GetLife(), 0.0f);
    }
}

// Gravity is off during the take-off (activity 20), so leaving it early must switch gravity on
// again and keep the upward speed, or the Hunter would hang in the air. In any other activity
// these members are left alone.
TEST_F(HunterTest, AStateChangeDuringTheTakeOffLetsTheHunterFall) {
    Hunter* hunter = Make("hunter");
    ASSERT_NE(hunter, nullptr);
    struct Case {
        int32_t activity;
        bool gravity;
        float speed;
    };
    // For activity 20 the vertical speed becomes 3, the height part of the jump speed (0, 3, -4).
    // It is set to 0 before the change, so the 3 cannot be a leftover. For activity 1 it stays 0.
    const Case cases[] = {{20, true, 3.0f}, {1, false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        hunter->SetActivity(c.activity, false, true, false);
        hunter->m_gravityEnabled = false;
        hunter->m_verticalSpeed = 0.0f;
        hunter->m_jumpSpeed = Vec3{0.0f, 3.0f, -4.0f};
        hunter->m_elevMemory = Vec3{1.0f, 0.0f, 0.0f};
        ASSERT_TRUE(hunter->ChangeState(kStateCombat, true));
        EXPECT_EQ(hunter->m_gravityEnabled, c.gravity);
        EXPECT_FLOAT_EQ(hunter->m_verticalSpeed, c.speed);
        // The two go together: where gravity comes back the elevation memory is cleared, and
        // otherwise the (1, 0, 0) set above must still be there.
        EXPECT_EQ(hunter->m_elevMemory.IsZero(), c.gravity);
    }
    // A refused change leaves everything as it was.
    hunter->m_flags = uint8_t(hunter->m_flags | BaseMonster::kFlagScriptLock);
    hunter->m_meleeAttack.Start(1.0f, Matrix4::Identity());
    // The lock makes the change fail, and the live swing shows that the cleanup runs for accepted
    // changes only. Cleaning up first and refusing afterwards would break off a scripted action.
    EXPECT_FALSE(hunter->ChangeState(kStateIdle, false));
    EXPECT_GT(hunter->m_meleeAttack.GetLife(), 0.0f);
}

TEST_F(HunterTest, ConsumeMonsterTakesOnlyACreatureWithBodyAndChestBone) {
    Hunter* hunter = Make("hunter");
    HunterTestCorpse* chestless = Corpse(Vec3{2.0f, 0.0f, 0.0f}, "prey_chestless");
    ai::BaseEntity* target = Make<ai::BaseEntity>("target", Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hunter && chestless && target);
    // The names stand for a creature without a chest bone, an entity that is no monster and a name
    // nobody carries. Each must leave the Hunter with no target and outside the consume state.
    for (const char* name : {chestless->GetName(), target->GetName(), "nobody"}) {
        SCOPED_TRACE(name);
        Fire(*hunter, "ConsumeMonster", name);
        EXPECT_TRUE(hunter->m_corpseToConsume.IsNone());
        EXPECT_NE(Running(*hunter), kStateConsume);
    }
}

// The watched entity is for a Hunter without an enemy. While one is known the input changes
// nothing, and a change of enemy clears the watch. An unknown name clears it too instead of
// keeping the old one.
TEST_F(HunterTest, WatchEntityIsIgnoredWhileAnEnemyIsKnown) {
    Hunter* hunter = Make("hunter");
    ai::BaseEntity* first = Make<ai::BaseEntity>("target", Vec3{3.0f, 0.0f, 0.0f});
    ai::BaseEntity* second = Make<ai::BaseEntity>("target", Vec3{-3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hunter && first && second);
    EXPECT_TRUE(Fire(*hunter, "WatchEntity", first->GetName()));
    EXPECT_EQ(hunter->m_watchEntity, first->m_id);
    SetEnemy(*hunter, *second);
    Fire(*hunter, "WatchEntity", second->GetName());
    EXPECT_EQ(hunter->m_watchEntity, first->m_id);
    hunter->m_enemy = ai::EntityId();
    Fire(*hunter, "WatchEntity", "nobody");
    EXPECT_TRUE(hunter->m_watchEntity.IsNone());
    hunter->m_watchEntity = first->m_id;
    hunter->OnEnemyChanged();
    EXPECT_TRUE(hunter->m_watchEntity.IsNone());
}

// In one frame the head may move 60 x 0.05 = 3 degrees. A positive yaw is to the left, and HeadYaw
// and AimYaw must come out the same.
TEST_F(HunterTest, TheHeadTurnsAtSixtyDegreesASecondTowardItsTargetWithinThirty) {
    const int32_t headYaw = LookupPoseParameter("HeadYaw");
    const int32_t aimYaw = LookupPoseParameter("AimYaw");
    struct Case {
        const char* what;
        Vec3 target;    // relative to the Hunter (it faces -z)
        float start;    // the head yaw before
        float expected; // after one frame of 0.05 s
    };
    // The first target lies 45 degrees to the left, cut to 30, so the head goes from 0 to 3. From
    // 29 the rest is 1 degree, and it stops at 30, not 32. A target behind draws the head to the
    // middle, 20 to 17. The last lies atan(0.5 / 10) = 2.862 degrees to the right, within one step
    // of -2, so it is reached exactly.
    const Case cases[] = {
        {"ahead-left: moves 3 degrees", Vec3{-5.0f, 0.0f, -5.0f}, 0.0f, 3.0f},
        {"nearly reached", Vec3{-5.0f, 0.0f, -5.0f}, 29.0f, 30.0f},
        {"behind: back toward the front", Vec3{0.0f, 0.0f, 5.0f}, 20.0f, 17.0f},
        {"small angles are followed", Vec3{0.5f, 0.0f, -10.0f}, -2.0f, -2.862f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        Hunter* hunter = Make("hunter", Vec3{x, 0.0f, 0.0f});
        ai::BaseEntity* target = Make<ai::BaseEntity>("target", Vec3{x, 0.0f, 0.0f} + c.target);
        ASSERT_TRUE(hunter && target);
        // With a tongue bone the angle would be taken from that bone, and its offset would shift
        // the expected values.
        hunter->m_tongueBoneIdx = -1; // measured from the Hunter's position
        hunter->m_watchEntity = target->m_id;
        hunter->SetPoseParameter(headYaw, c.start);
        hunter->ThinkExtras();
        EXPECT_NEAR(hunter->GetPoseParameter(headYaw), c.expected, 0.01f);
        EXPECT_NEAR(hunter->GetPoseParameter(aimYaw), c.expected, 0.01f);
    }
}

// Several rows set more than one condition at once, because the order of the checks is what
// matters here: the expected state shows which condition wins.
TEST_F(HunterTest, TheStateChoiceFollowsItsOrder) {
    Hunter* hunter = Make("hunter");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(hunter && enemy);
    struct Case {
        const char* what;
        bool enemy, held, ambush, heard, damaged, remembered, canAttack, heardNearEnemy, ranged;
        float yaw;
        int32_t state;
    };
    // Being held beats being able to attack, an ambush beats damage, and a sound beats damage as
    // well. With an enemy, not having heard it near its last known place beats ranged damage,
    // which in turn beats an enemy behind. A yaw of 120 counts as behind and one of 80 does not.
    const Case cases[] = {
        {"held enemy", true, true, false, false, false, false, true, false, false, 0.0f, kStateCombat},
        {"ambush", false, false, true, false, true, false, false, false, false, 0.0f, kStateCombat},
        {"damaged, nothing heard", false, false, false, false, true, false, false, false, false, 0.0f,
         kStateTakeCoverFromDamage},
        {"nothing remembered", false, false, false, false, false, false, false, false, false, 0.0f,
         kStateIdle},
        {"something remembered", false, false, false, false, false, true, false, false, false, 0.0f,
         kStateRoam},
        {"a sound, no squad", false, false, false, true, true, false, false, false, false, 0.0f,
         kStateInvestigateSound},
        {"can attack", true, false, false, false, false, false, true, false, false, 0.0f, kStateMeleeAttack},
        {"not heard near its place", true, false, false, false, false, false, false, false, true, 0.0f,
         kStateApproaching},
        {"ranged damage", true, false, false, false, false, false, false, true, true, 120.0f,
         kStateTakeCover},
        {"behind", true, false, false, false, false, false, false, true, false, -120.0f, kStateFaceEnemy},
        {"otherwise", true, false, false, false, false, false, false, true, false, 80.0f, kStateCombat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One Hunter serves all rows, so each input of the choice is written anew in every pass.
        // Anything left from the row before could win over the condition under test.
        hunter->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        hunter->m_enemyLastKnownPos = enemy->GetWorldPosition();
        hunter->m_ambush = c.ambush;
        hunter->m_perceptionFlags = uint8_t((c.held ? BaseMonster::kPerceptEnemyInFatality : 0) |
                                            (c.heard ? BaseMonster::kPerceptHeardKind1 : 0) |
                                            (c.canAttack ? BaseMonster::kPerceptCanAttack : 0));
        // Ranged damage sets the plain damage bit as well, so that row also shows that the ranged
        // case is told apart from ordinary damage.
        hunter->m_frameFlags =
            uint8_t((c.damaged ? BaseMonster::kFrameDamaged : 0) |
                    (c.ranged ? BaseMonster::kFrameDamagedRanged | BaseMonster::kFrameDamaged : 0));
        hunter->m_entityMemory = game::EntityMemory();
        if (c.remembered) hunter->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        hunter->m_soundMemory = game::SoundMemory();
        // The sound lies at the enemy's own place, which is also the last known position set
        // above, so it counts as heard near the enemy.
        if (c.heardNearEnemy) hunter->m_soundMemory.AddAtEntity(enemy);
        hunter->m_yawToEnemy = c.yaw;
        EXPECT_EQ(hunter->SelectState(), c.state);
    }
}

// Distance and facing are separate conditions: nearer than m_distToAttack brings the step back
// (141), an enemy in front brings the threat (146), and the step back comes first when both hold.
TEST_F(HunterTest, AfterAStrikeItStepsBackWhenTooCloseAndThreatensWhenFacing) {
    struct Case {
        const char* what;
        float distance; // to the enemy, with m_distToAttack 2
        bool faced;
        std::vector<int32_t> activities;
    };
    const Case cases[] = {
        {"close and facing: evade, threat", 1.0f, true, {141, 146}},
        {"close, not facing: evade", 1.0f, false, {141}},
        {"at reach and facing: threat", 3.0f, true, {146}},
        {"at reach, not facing: nothing", 3.0f, false, {}},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        Hunter* hunter = Make("hunter", Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(hunter, nullptr);
        hunter->m_distToAttack = 2.0f;
        hunter->m_distToEnemy2d = c.distance;
        hunter->m_perceptionFlags = c.faced ? BaseMonster::kPerceptEnemyFaced : 0;
        ASSERT_TRUE(hunter->ChangeState(kStateAfterAttack, false));
        std::vector<int32_t> seen;
        // Sixty updates are 3 s, room for both one second clips one after the other. The loop ends
        // earlier once the state is left.
        for (int32_t i = 0; i < 60 && Running(*hunter) == kStateAfterAttack; ++i) {
            RunStates(*hunter);
            const int32_t activity = hunter->m_currentActivity;
            // Keeps just the two activities of interest, each once while it lasts, so the list can
            // be compared with the expected order. Whatever else plays on the way is left out.
            if ((activity == 141 || activity == 146) && (seen.empty() || seen.back() != activity))
                seen.push_back(activity);
        }
        EXPECT_EQ(seen, c.activities);
        EXPECT_NE(Running(*hunter), kStateAfterAttack);
    }
}

TEST_F(HunterTest, APlayedActivityLoopsAfterCustomStartOrEndsTheLock) {
    Hunter* hunter = Make("hunter");
    ASSERT_NE(hunter, nullptr);
    EXPECT_TRUE(Fire(*hunter, "SetActivity", "CUSTOM1_START"));
    // The lock is added by hand, since the test is about when it is released: not while the custom
    // activity loops, but as soon as another activity ends.
    hunter->m_flags = uint8_t(hunter->m_flags | BaseMonster::kFlagScriptLock);
    EXPECT_EQ(Running(*hunter), kStatePlayActivity);
    RunStates(*hunter, 25);
    EXPECT_EQ(hunter->m_currentActivity, 211);
    EXPECT_EQ(Running(*hunter), kStatePlayActivity);
    EXPECT_TRUE(hunter->IsScriptLocked());
    // Swaps in an activity without a loop to follow. It lasts one second, so after 25 updates of
    // 0.05 s it has ended, and the state must leave and take the lock with it.
    hunter->SetActivity(146, false, true, false);
    RunStates(*hunter, 25);
    EXPECT_NE(Running(*hunter), kStatePlayActivity);
    EXPECT_FALSE(hunter->IsScriptLocked());
}

// A cover search needs a full think. During a light one the state must stay and wait, because
// giving up at once would drop a search that was never made.
TEST_F(HunterTest, TakingCoverWithoutCoverOrEnemyReturnsToCombat) {
    Hunter* hunter = Make("hunter");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(hunter && enemy);
    hunter->m_flags = uint8_t(hunter->m_flags | BaseMonster::kFlagLightThink);
    SetEnemy(*hunter, *enemy);
    ASSERT_TRUE(hunter->ChangeState(kStateTakeCover, false));
    RunStates(*hunter);
    EXPECT_EQ(Running(*hunter), kStateTakeCover); // waits for a full think
    hunter->m_flags = uint8_t(hunter->m_flags & ~BaseMonster::kFlagLightThink);
    RunStates(*hunter); // no world graph: no cover; combat runs from the next update
    EXPECT_EQ(Running(*hunter), kStateCombat);
    // Stage 0 shows that combat has been queued but has not yet had an update of its own.
    EXPECT_EQ(ReadRunningEntry(hunter->m_stateThread).stage, 0);
}

// Follows a fatality from hold to end. The activity 183 is the number HasFatality reports in the
// spawn test, and FinishFatality must both kill the Hunter and clear the flag.
TEST_F(HunterTest, TheFatalityHoldsThenKillsAndHarvestsTheHunter) {
    Hunter* hunter = Make("hunter");
    ai::BaseEntity* player = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -1.5f});
    ASSERT_TRUE(hunter && player);
    hunter->StartFatality(player);
    EXPECT_EQ(Running(*hunter), kStateConvulsion);
    EXPECT_EQ(hunter->m_currentActivity, 183);
    EXPECT_TRUE((hunter->m_flags & BaseMonster::kFlagFatality) != 0);
    // While the fatality holds no death pose may be chosen, even for an empty damage record; 0
    // stands for none.
    EXPECT_EQ(hunter->GetDeathActivity(ai::DamageInfo{}), 0);
    hunter->FinishFatality(player);
    EXPECT_TRUE(hunter->IsDead());
    EXPECT_TRUE(hunter->IsRemoved()); // no death pose in a fatality
    EXPECT_EQ(hunter->m_flags & BaseMonster::kFlagFatality, 0);
    EXPECT_EQ(hunter->BaseEntity::m_flags & ai::kEntityUsable, 0);
}

// Two separate questions about one Hunter: which pose it dies in, and whether it bursts. Neither
// call kills it, so it can serve all the cases.
TEST_F(HunterTest, DeathPosesAndGibsFollowTheHit) {
    Hunter* hunter = Make("hunter");
    ASSERT_NE(hunter, nullptr);
    struct DeathCase {
        uint32_t type;
        Vec3 from;
        int32_t activity;
    };
    // A direction of +x gives pose 46 and -x gives 45. The other types give no pose even when the
    // direction would allow one, and in the third row the fall bit overrides the bullet bit beside
    // it.
    const DeathCase deaths[] = {
        {ai::kDmgBullet, Vec3{1.0f, 0.0f, 0.0f}, 46},
        {ai::kDmgBullet, Vec3{-1.0f, 0.0f, 0.0f}, 45},
        {ai::kDmgBullet | ai::kDmgFall, Vec3{1.0f, 0.0f, 0.0f}, 0},
        {ai::kDmgCastTargetAway, Vec3{1.0f, 0.0f, 0.0f}, 0},
        {ai::kDmgSteam, Vec3{1.0f, 0.0f, 0.0f}, 0},
        {ai::kDmgHeat, Vec3{1.0f, 0.0f, 0.0f}, 0},
        {ai::kDmgPhysics, Vec3{1.0f, 0.0f, 0.0f}, 0},
    };
    for (const DeathCase& c : deaths) {
        hunter->m_lastDamageDir = c.from;
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 10.0f, c.type);
        EXPECT_EQ(hunter->GetDeathActivity(damage), c.activity) << c.type;
    }

    struct GibCase {
        const char* what;
        uint32_t type;
        // 1 asks about the blow that kills, 0 about a hit on a corpse.
        int32_t flag;
        float health;
        int32_t gibsAtLeast, gibsAtMost; // of 200 asks
    };
    // The two flags rank differently: on the killing blow always-gib wins over never-gib, on a
    // corpse never-gib wins. A corpse also bursts at a higher health, at -150 where the killing
    // blow still does not. 30 in 100 means about 60 of 200 asks, and 35 to 85 allows for chance.
    const GibCase gibs[] = {
        {"killing, always-gib", ai::kDmgAlwaysGib | ai::kDmgNeverGib, 1, 0.0f, 200, 200},
        {"killing, explosion: half", ai::kDmgExplosion, 1, 0.0f, 70, 130},
        {"killing, -150: never", ai::kDmgClub, 1, -150.0f, 0, 0},
        {"killing, -250: 30 in 100", ai::kDmgClub, 1, -250.0f, 35, 85},
        {"corpse, never-gib", ai::kDmgNeverGib | ai::kDmgAlwaysGib, 0, -500.0f, 0, 0},
        {"corpse, always-gib", ai::kDmgAlwaysGib, 0, 0.0f, 200, 200},
        {"corpse, -50: never", ai::kDmgClub, 0, -50.0f, 0, 0},
        {"corpse, -150: 30 in 100", ai::kDmgClub, 0, -150.0f, 35, 85},
    };
    for (const GibCase& c : gibs) {
        SCOPED_TRACE(c.what);
        // Seeded for each case, so the counts are the same on every run and do not depend on the
        // order of the rows.
        SRand(5);
        hunter->m_health = c.health;
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 10.0f, c.type);
        int32_t count = 0;
        for (int32_t i = 0; i < 200; ++i) count += hunter->CanGib(damage, c.flag) ? 1 : 0;
        EXPECT_GE(count, c.gibsAtLeast);
        EXPECT_LE(count, c.gibsAtMost);
    }
}

// Activity 9 is the walk and 10 the run. The limits depend on what already plays: a running Hunter
// keeps running where a walking one would go on walking, so it does not flicker between the two
// near a limit.
TEST_F(HunterTest, OnTheRouteItWalksNearTheGoalOrRoundABendAndRunsElse) {
    struct Case {
        const char* what;
        Vec3 goal; // relative to the Hunter, which faces -z
        Vec3 bend; // the route's point after the next, relative
        int32_t current;
        int32_t activity;
    };
    // The bend is judged 5 units along the route. For the bend at (-3.5, 0, -4.5) that is 1 unit
    // ahead and 4 more toward it, about (-2.8, 0, -3.8), 36 degrees off the heading. For (-4.4, 0,
    // -3.5) the point is about (-3.5, 0, -3.0), 49 degrees off, too sharp even for a runner.
    const Case cases[] = {
        {"far and straight: runs", Vec3{0.0f, 0.0f, -20.0f}, Vec3{0.0f, 0.0f, -20.0f}, 1, 10},
        {"3.5 away, not running yet: walks", Vec3{0.0f, 0.0f, -3.5f}, Vec3{0.0f, 0.0f, -3.5f}, 1, 9},
        {"3.5 away, running: runs on", Vec3{0.0f, 0.0f, -3.5f}, Vec3{0.0f, 0.0f, -3.5f}, 10, 10},
        {"near but 3 below: runs", Vec3{0.0f, -3.0f, -2.0f}, Vec3{0.0f, -3.0f, -2.0f}, 1, 10},
        // 5 units along the route lie 36 degrees off the heading.
        {"a bend of 36 degrees, running: runs on", Vec3{-10.0f, 0.0f, -20.0f}, Vec3{-3.5f, 0.0f, -4.5f}, 10,
         10},
        {"a bend of 36 degrees, walking: walks", Vec3{-10.0f, 0.0f, -20.0f}, Vec3{-3.5f, 0.0f, -4.5f}, 9, 9},
        {"a bend of 49 degrees, running: walks", Vec3{-20.0f, 0.0f, -10.0f}, Vec3{-4.4f, 0.0f, -3.5f}, 10, 9},
    };
    float x = -40.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        const Vec3 at{x, 0.0f, 30.0f};
        Hunter* hunter = Make("hunter", at);
        ASSERT_NE(hunter, nullptr);
        hunter->SetActivity(c.current, true, true, false);
        hunter->m_goal.InitPoint(at + c.goal);
        hunter->m_goal.activity = 10;
        hunter->m_route.Clear();
        // The route is stored backwards: the goal goes in first and the next point last. The
        // distance given with a point counts down toward the goal, where it is 0.
        hunter->m_route.PushBack(at + c.goal, -1, 0.0f, 0x10);
        hunter->m_route.PushBack(at + c.bend, -1, (c.goal - c.bend).Length(), 0);
        hunter->m_route.PushBack(at + Vec3{0.0f, 0.0f, -1.0f}, -1, 1.0f + (c.goal - c.bend).Length(), 0);
        hunter->m_frameFlags = 0;
        hunter->MoveAlongRoute();
        EXPECT_EQ(hunter->m_currentActivity, c.activity);
    }
}

// A route that is merely pending must not interrupt the current activity. The Hunter goes to its
// idle (145) once the memory bit says that a search has failed and will be tried again.
TEST_F(HunterTest, ARouteStillNeededIdlesOnlyWhileSearchesFail) {
    Hunter* hunter = Make("hunter");
    ASSERT_NE(hunter, nullptr);
    hunter->SetActivity(1, true, true, false);
    hunter->m_frameFlags = game::kNavRouteNeeded;
    hunter->MoveAlongRoute();
    EXPECT_EQ(hunter->m_currentActivity, 1);
    hunter->m_memory |= BaseMonster::kMemoryRouteRetry;
    hunter->MoveAlongRoute();
    EXPECT_EQ(hunter->m_currentActivity, 145);
    // No point left: it turns toward the goal behind it on the left.
    hunter->m_frameFlags = 0;
    hunter->m_route.Clear();
    hunter->m_goal.InitPoint(hunter->GetWorldPosition() + Vec3{3.0f, 0.0f, 5.0f});
    hunter->MoveAlongRoute();
    EXPECT_EQ(hunter->m_currentActivity, 12);
    // The turn speed follows the activity: 270 degrees a second while turning on the spot, 90
    // while running.
    EXPECT_FLOAT_EQ(hunter->GetTurnSpeed(), 270.0f);
    hunter->SetActivity(10, true, true, false);
    EXPECT_FLOAT_EQ(hunter->GetTurnSpeed(), 90.0f);
}

// Each member gets a value of its own, so two that were swapped between saving and restoring would
// show up.
TEST_F(HunterTest, TheSavedMembersComeBackAndBadBonesAreNotUsed) {
    Hunter* hunter = Make("hunter");
    ai::BaseEntity* watched = Make<ai::BaseEntity>("target", Vec3{2.0f, 0.0f, -2.0f});
    ASSERT_TRUE(hunter && watched);
    hunter->m_attackBone = 3;
    hunter->m_isPullingCorpse = true;
    hunter->m_jumpSpeed = Vec3{1.0f, 2.0f, 3.0f};
    hunter->m_addDisplacement = Vec3{0.1f, 0.0f, 0.2f};
    hunter->m_rightClawBoneIdx = 4;
    hunter->m_leftClawBoneIdx = 5;
    hunter->m_tongueBoneIdx = 6;
    // The id belongs to no entity. It must come back as the same number all the same, and the end
    // of the test relies on it not resolving.
    hunter->m_corpseToConsume = ai::EntityId(77);
    hunter->m_watchEntity = watched->m_id;
    hunter->m_pullStartDist = 1.5f;
    hunter->m_pullOrigin = Vec3{4.0f, 5.0f, 6.0f};
    hunter->m_pullDestination = Vec3{7.0f, 8.0f, 9.0f};
    hunter->m_pullStartTime = 2.5f;
    hunter->m_corpseSearchTimer = Now() + 3.0f;
    hunter->m_meleeAttack.Start(0.5f, Matrix4::FromTranslation(Vec3{1.0f, 1.0f, 1.0f}));
    BinaryBuffer image;
    ASSERT_TRUE(hunter->SavePropertiesState(image));
    // The save left the position at the end of the buffer; reading has to begin at the start.
    image.Rewind();
    // Restored onto the other definition on purpose: its own bones are -1 and its own damage is 1,
    // so the 4, 5, 6 and the damage of 2 below can come from the image alone.
    Hunter* restored = Make("hunter_plain", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestorePropertiesState(image));
    EXPECT_EQ(restored->m_attackBone, 3);
    EXPECT_TRUE(restored->m_isPullingCorpse);
    EXPECT_EQ(restored->m_jumpSpeed, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(restored->m_addDisplacement, (Vec3{0.1f, 0.0f, 0.2f}));
    EXPECT_EQ(restored->m_rightClawBoneIdx, 4);
    EXPECT_EQ(restored->m_leftClawBoneIdx, 5);
    EXPECT_EQ(restored->m_tongueBoneIdx, 6);
    EXPECT_EQ(restored->m_corpseToConsume, ai::EntityId(77));
    EXPECT_EQ(restored->m_watchEntity, watched->m_id);
    EXPECT_FLOAT_EQ(restored->m_pullStartDist, 1.5f);
    EXPECT_EQ(restored->m_pullOrigin, (Vec3{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(restored->m_pullDestination, (Vec3{7.0f, 8.0f, 9.0f}));
    EXPECT_FLOAT_EQ(restored->m_pullStartTime, 2.5f);
    EXPECT_NEAR(restored->m_corpseSearchTimer, Now() + 3.0f, 1e-3f);
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetLife(), 0.5f);
    EXPECT_FLOAT_EQ(restored->m_meleeAttack.GetDamage(), 2.0f);
    // The owner must be the restored Hunter itself, not the saved one, or its blows would be put
    // down to another creature.
    EXPECT_EQ(restored->m_meleeAttack.GetOwner(), restored->m_id);

    // Bones past the skeleton (a damaged image) count as none.
    restored->m_attackBone = 9999;
    restored->m_tongueBoneIdx = -7;
    EXPECT_EQ(restored->CheckedBone(9999), -1);
    // The first index past the end already counts as none, while 0 is a valid bone.
    EXPECT_EQ(restored->CheckedBone(restored->m_boneCount), -1);
    EXPECT_EQ(restored->CheckedBone(0), 0);
    restored->m_meleeAttack.Stop();
    SequenceFrameCommand start;
    start.command = 31;
    restored->HandleFrameCommand(start, 0.0f);
    EXPECT_EQ(restored->m_meleeAttack.GetLife(), 0.0f);
    // These calls have no value to check. They run with the out-of-range attack and tongue bones,
    // and what is tested is that they come through without using them as indices.
    restored->UpdateSwing(true);
    restored->ThinkExtras();
    restored->m_stateThread.ResetToState(kStateConsume, 0.0f);
    RunStates(*restored, 2); // the corpse does not resolve: combat
    EXPECT_NE(Running(*restored), kStateConsume);
}

TEST_F(HunterTest, TheDebugViewMarksTheCorpseItGoesFor) {
    Hunter* hunter = Make("hunter");
    HunterTestCorpse* corpse = Corpse(Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hunter && corpse);
    ASSERT_TRUE(rend::AllocCommandBuffers());
    // Counts what one DrawDebug call adds: the commands recorded between the two readings that are
    // segments in the corpse's colour. Other debug drawing falls out by opcode or colour.
    const auto corpseSegments = [hunter] {
        const rend::CommandStreamStats before = rend::GetCommandStreamStats();
        hunter->DrawDebug();
        const rend::CommandStreamStats after = rend::GetCommandStreamStats();
        int32_t count = 0;
        for (uint32_t i = before.writeCount; i < after.writeCount; ++i)
            if (after.writeCommands[i].opcode == rend::kDebugOpSegment &&
                uint32_t(after.writeCommands[i].p2) == Hunter::kDebugCorpseColour)
                ++count;
        return count;
    };
    EXPECT_EQ(corpseSegments(), 0);
    hunter->m_corpseToConsume = corpse->m_id;
    EXPECT_EQ(corpseSegments(), 1);
    // An id that no longer resolves must draw nothing, just like no corpse at all.
    hunter->m_corpseToConsume = ai::EntityId(12345);
    EXPECT_EQ(corpseSegments(), 0);
    // Pairs with the allocation at the top of the test, so the buffers do not stay behind for
    // later tests.
    rend::ReleaseCommandBuffers();
}

} // namespace
} // namespace kyv::test
