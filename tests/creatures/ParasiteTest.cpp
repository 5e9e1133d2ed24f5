// The Parasite: its definition keys, the birth that hides and shows it, the
// contact that hurts a non-ally and bursts it, the death that bursts it
// without harm, the burst's stimulus and who hears it, the readiness, the
// state choice, the approach, the turn-then-move route and the saved
// members.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SurgeonTestWorld.h"
#include "core/BinaryBuffer.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "world/ai/AiStimulus.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Parasite;
using game::Squad;
using game::Surgeon;

// The fixture puts the Parasite's own needs on top of the Surgeon tests' world. A burst is looked
// up by the Parasite's id, because the Parasite itself is removed by then. Movement is stepped by
// hand, so a test can look at the creature before and after a single frame.
class ParasiteTest : public SurgeonWorldTest {
protected:
    // The burst's stimulus of the Parasite whose id was given, when it is
    // still in use at the time.
    static const ai::AiStimulus* BurstStimulus(ai::EntityId parasite, float at) {
        // The time decides the answer as well as the source: a stimulus whose expiry has been
        // reached is no longer found, so callers pass the moment they ask about.
        return ai::AiStimuli::FindForSource(parasite.value, Parasite::kBurstStimulusKind, at);
    }
    // One frame of a creature's movement as its update runs it: the route
    // step, the animation (its root motion turns the creature) and the move
    // step by the animation's movement.
    static void MoveFrame(BaseMonster& creature) {
        // The clock advances before the three steps, so they all see the same new time, one kFrame
        // later.
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        creature.MoveAlongRoute();
        const Vec3 before = creature.GetWorldPosition();
        creature.UpdateAnimation();
        // Only the turn of the animation is kept. Its shift is taken back here, since the move
        // step below carries the creature by the move vector and the distance would otherwise
        // count twice.
        if (!(creature.GetWorldPosition() == before)) creature.SetPos(before);
        // The move vector is a speed, so it is multiplied by the frame's length to give the
        // distance of this step.
        creature.Move(creature.GetMoveVector() * kFrame, kFrame);
    }
    // The distance on the ground plane; height is left out, so settling onto the floor does not
    // count as movement.
    static float Flat(const Vec3& a, const Vec3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    }
};

TEST_F(ParasiteTest, SpawnReadsItsKeysAndKeepsTheDefaultsForAbsentOrWrongValues) {
    Parasite* keyed = Make<Parasite>("Parasite");
    Parasite* plain = Make<Parasite>("parasite_plain", Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(keyed && plain);
    // The keyed values 7, 1.5 and 6 all differ from the defaults 5, 3 and 3 checked below, so a
    // key that was not read would show at once.
    EXPECT_FLOAT_EQ(keyed->m_damage, 7.0f);
    EXPECT_FLOAT_EQ(keyed->m_paralyzeTime, 1.5f);
    EXPECT_EQ(keyed->m_genesToInfect, 6);
    EXPECT_FLOAT_EQ(plain->m_damage, 5.0f);
    EXPECT_FLOAT_EQ(plain->m_paralyzeTime, 3.0f);
    EXPECT_EQ(plain->m_genesToInfect, 3);
    EXPECT_EQ(plain->m_hullType, 2);
    EXPECT_NE(plain->GetCharacterBody(), nullptr);
    // Kind 4 is the kind the burst is meant for: in the hearing test this same def is the one that
    // hears it.
    EXPECT_EQ(plain->GetCharacterKind(), 4);
}

TEST_F(ParasiteTest, TheBirthHidesItUntilItsAnimationShowsIt) {
    struct Case {
        const char* def;
        bool shownMidway; // the animation's frame command 39 shows it before the end
    };
    // The second def has no command to show it midway, so it proves that the end of the birth
    // shows the Parasite by itself.
    const Case cases[] = {{"Parasite", true}, {"parasite_unborn", false}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        x += 5.0f;
        Parasite* parasite = Make<Parasite>(c.def, Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(parasite, nullptr);
        parasite->StartBorn();
        // This is checked before any state has run: StartBorn itself hides the Parasite and
        // selects the birth state.
        EXPECT_TRUE(IsHidden(*parasite));
        EXPECT_EQ(Running(*parasite), kStateBorn);
        RunStates(*parasite);
        if (c.shownMidway) {
            EXPECT_EQ(parasite->m_currentActivity, 26);
            // The command falls between the two checks: after 4 more runs the Parasite is still
            // hidden, after 4 + 8 = 12 it is shown, while the birth state goes on running.
            RunStates(*parasite, 4);
            EXPECT_TRUE(IsHidden(*parasite)) << "before its command";
            RunStates(*parasite, 8);
            EXPECT_FALSE(IsHidden(*parasite)) << "after its command";
            EXPECT_EQ(Running(*parasite), kStateBorn);
        }
        // The limit of 40 runs keeps a birth that never ends from hanging the test; the check
        // after the loop fails instead.
        for (int32_t i = 0; i < 40 && Running(*parasite) == kStateBorn; ++i) RunStates(*parasite);
        EXPECT_NE(Running(*parasite), kStateBorn);
        EXPECT_FALSE(IsHidden(*parasite));
    }
}

TEST_F(ParasiteTest, ContactWithANonAllyHurtsItOnceAndBurstsTheParasite) {
    // The first two ways reach the contact through a real move step of either side; the third
    // calls both contact handlers directly, as when both sides report the same touch.
    enum class Way { ItRunsIntoIt, ItIsWalkedInto, PushedTwiceInOneStep };
    struct Case {
        const char* what;
        Way way;
        bool ally;
    };
    const Case cases[] = {
        {"the Parasite runs into the walker", Way::ItRunsIntoIt, false},
        {"the walker walks into the Parasite", Way::ItIsWalkedInto, false},
        {"two contacts in one step", Way::PushedTwiceInOneStep, false},
        {"the Parasite runs into an ally", Way::ItRunsIntoIt, true},
        {"an ally walks into the Parasite", Way::ItIsWalkedInto, true},
    };
    // The pairs stand 10 apart, at -30, -20 and so on up to 10, so what one case leaves behind
    // does not touch the next.
    float x = -40.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        // Each case gets a squad of its own, so the member counts below start from nothing: 1
        // while the Parasite lives, 0 after its burst.
        Squad* squad = MakeSquad(m_container->GenerateUniqueName("contact"));
        Parasite* parasite = Make<Parasite>("Parasite", Vec3{x, 0.0f, 0.0f});
        auto* walker = Make<SurgeonTestWalker>("walker", Vec3{x + 0.9f, 0.0f, 0.0f});
        ASSERT_TRUE(squad && parasite && walker);
        Squad::AddMember(parasite, squad);
        // Sharing the relationship group is what makes the walker an ally here; everything else
        // stays as in the cases that hurt.
        if (c.ally) walker->m_relationshipGroup = parasite->m_relationshipGroup;
        // The id is taken before the contact, because the burst removes the Parasite and its
        // stimulus is found by that id.
        const ai::EntityId id = parasite->m_id;
        switch (c.way) {
        case Way::ItRunsIntoIt:
            // The two stand 0.9 apart, so a step of 0.8 towards the walker would leave 0.1 between
            // their origins and the bodies meet on the way.
            parasite->MoveStep(Vec3{0.8f, 0.0f, 0.0f}, kFrame);
            break;
        case Way::ItIsWalkedInto:
            walker->MoveStep(Vec3{-0.8f, 0.0f, 0.0f}, kFrame);
            break;
        case Way::PushedTwiceInOneStep:
            parasite->OnPushEntity(walker, Vec3{0.1f, 0.0f, 0.0f});
            parasite->OnPushedBy(walker);
            break;
        }
        if (c.ally) {
            // Contact with an ally leaves no trace at all: no hit, no removal, no change in the
            // squad and no stimulus.
            EXPECT_TRUE(walker->hits.empty());
            EXPECT_FALSE(parasite->IsRemoved());
            EXPECT_EQ(squad->m_memberCount, 1);
            EXPECT_EQ(BurstStimulus(id, Now()), nullptr);
            continue;
        }
        // Exactly one hit, also when both handlers ran: the first contact bursts the Parasite and
        // the second finds it already burst.
        ASSERT_EQ(walker->hits.size(), 1u);
        EXPECT_FLOAT_EQ(walker->hits[0].m_amount, 7.0f);
        EXPECT_EQ(walker->hits[0].m_type, ai::kDmgGeneric);
        EXPECT_EQ(walker->hits[0].m_attacker, parasite);
        EXPECT_EQ(walker->hits[0].m_inflictor, parasite);
        // The contact gives its damage neither a direction nor a position, so both stay zero
        // although the handler was given a push vector.
        EXPECT_EQ(walker->hits[0].m_direction, Vec3{});
        EXPECT_EQ(walker->hits[0].m_position, Vec3{});
        EXPECT_TRUE(parasite->IsRemoved());
        EXPECT_EQ(squad->m_memberCount, 0) << "the burst is its death";
        EXPECT_NE(BurstStimulus(id, Now()), nullptr);
    }
}

TEST_F(ParasiteTest, ItsOwnSurgeonTouchingItDoesNothing) {
    Squad* squad = MakeSquad("brood");
    Surgeon* surgeon = Make<Surgeon>("surgeon");
    ASSERT_TRUE(squad && surgeon);
    // The surgeon joins before the birth. The count of 2 at the end is the surgeon and its
    // newborn, which shows that the birth put the Parasite into the squad and that the touch did
    // not take it out.
    Squad::AddMember(surgeon, squad);
    surgeon->SetRelationshipGroup(4);
    Parasite* parasite = surgeon->GiveBirth(surgeon->GetBirthTransform(surgeon->m_leftBornBone));
    ASSERT_NE(parasite, nullptr);
    parasite->OnPushEntity(surgeon, Vec3{0.1f, 0.0f, 0.0f});
    parasite->OnPushedBy(surgeon);
    EXPECT_FALSE(parasite->IsRemoved());
    EXPECT_EQ(squad->m_memberCount, 2);
    EXPECT_FLOAT_EQ(surgeon->m_health, 100.0f);
}

TEST_F(ParasiteTest, KillingItBurstsItWithoutHurtingAnyone) {
    Squad* squad = MakeSquad("victims");
    Parasite* parasite = Make<Parasite>("Parasite");
    // The walker is nearer than in the contact test, 0.5 against 0.9, yet must stay unhurt: harm
    // comes from contact, not from standing close to a burst.
    auto* walker = Make<SurgeonTestWalker>("walker", Vec3{0.5f, 0.0f, 0.0f});
    ASSERT_TRUE(squad && parasite && walker);
    Squad::AddMember(parasite, squad);
    const ai::EntityId id = parasite->m_id;
    // Gibs are compared with the count from before the kill, so only those added by this death
    // matter.
    const int32_t gibsBefore = CountOf("SimpleGib");
    ai::DamageInfo kill;
    kill.Init(walker, walker, 100.0f, ai::kDmgBullet);
    // Death, burst, removal and leaving the squad all happen inside this one call; no state is run
    // before the checks.
    parasite->TakeDamage(kill);
    EXPECT_TRUE(parasite->IsDead());
    EXPECT_TRUE(parasite->IsRemoved());
    EXPECT_TRUE(walker->hits.empty());
    EXPECT_EQ(squad->m_memberCount, 0);
    EXPECT_GT(CountOf("SimpleGib"), gibsBefore);
    EXPECT_NE(BurstStimulus(id, Now()), nullptr);
    // A burst Parasite bursts no more.
    parasite->Burst(false);
    // The walker is no ally, so this contact would cost it 7 damage if the Parasite had not burst
    // already.
    parasite->OnPushedBy(walker);
    EXPECT_TRUE(walker->hits.empty());
}

TEST_F(ParasiteTest, TheBurstIsHeardWithinTwentyOnlyByKindFourForOneSecond) {
    Parasite* parasite = Make<Parasite>("Parasite");
    ASSERT_NE(parasite, nullptr);
    const ai::EntityId id = parasite->m_id;
    // The time is read before the burst, since the expiry is counted from it.
    const float burstAt = Now();
    parasite->Burst(false);
    const ai::AiStimulus* stimulus = BurstStimulus(id, burstAt);
    ASSERT_NE(stimulus, nullptr);
    EXPECT_FLOAT_EQ(stimulus->radius, 20.0f);
    EXPECT_EQ(stimulus->category, 1);
    EXPECT_EQ(stimulus->kind, 5);
    EXPECT_FLOAT_EQ(stimulus->expiry, burstAt + 1.0f);
    // The end is exclusive: at exactly one second after the burst the stimulus is no longer found.
    EXPECT_EQ(BurstStimulus(id, burstAt + 1.0f), nullptr) << "over after one second";

    struct Case {
        const char* def;
        float distance;
        bool heard;
    };
    // Distances 12 and 25 lie on either side of the radius 20. The last row stands at 12 again, so
    // only its kind can make it deaf.
    const Case cases[] = {
        {"parasite_plain", 12.0f, true},
        {"parasite_plain", 25.0f, false},
        {"surgeon_plain", 12.0f, false}, // kind 32
    };
    float z = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.def << " at " << c.distance);
        // The small shift keeps listeners off the same spot without mattering to the range: at 12
        // and 0.1 the distance is about 12.0004.
        z += 0.1f;
        ai::BaseEntity* entity = Make<ai::BaseEntity>(c.def, Vec3{c.distance, 0.0f, z});
        ASSERT_NE(entity, nullptr);
        BaseMonster* listener = BaseMonster::Cast(entity);
        // A failed cast counts as not hearing, so a listener of the wrong type fails the first row
        // instead of being read through a null pointer.
        EXPECT_EQ(listener != nullptr && listener->IsStimulusAudible(*stimulus), c.heard);
    }
}

TEST_F(ParasiteTest, ItNeverCountsAsAbleToAttack) {
    Parasite* parasite = Make<Parasite>("Parasite");
    ASSERT_NE(parasite, nullptr);
    // Every bit is set beforehand, so the check shows both that the two attack bits are cleared
    // and that the other six are left alone.
    parasite->m_perceptionFlags = 0xFF;
    parasite->m_distToAttack = 100.0f;
    parasite->UpdateAttackReady();
    EXPECT_EQ(parasite->m_perceptionFlags,
              uint8_t(0xFF & ~(BaseMonster::kPerceptCanAttack | BaseMonster::kPerceptFree)));
}

TEST_F(ParasiteTest, TheStateChoiceFollowsItsOrder) {
    Squad* squad = MakeSquad("pack");
    Parasite* parasite = Make<Parasite>("Parasite");
    Parasite* nearer = Make<Parasite>("parasite_unborn", Vec3{8.0f, 0.0f, 0.0f});
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(squad && parasite && nearer && enemy);
    struct Case {
        const char* what;
        bool enemy, held, ambush, heard, remembered, heardNearEnemy, inSquad;
        int32_t state;
    };
    // The rows follow the order of precedence, and some carry a lower reason as well: the ambush
    // and the plain enemy rows have also heard something, yet the sound does not win.
    const Case cases[] = {
        {"held enemy", true, true, false, false, false, false, false, kStateCombat},
        {"ambush", false, false, true, true, false, false, false, kStateCombat},
        {"an enemy it cannot reach", true, false, false, false, false, true, false, kStateCombat},
        {"an enemy", true, false, false, true, false, false, false, kStateApproaching},
        {"nothing heard, remembered", false, false, false, false, true, false, false, kStateCombat},
        {"nothing heard, nothing remembered", false, false, false, false, false, false, false, kStateIdle},
        {"heard, alone", false, false, false, true, false, false, false, kStateInvestigateSound},
        {"heard, a member is nearer", false, false, false, true, false, false, true, kStateFaceBestSound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the last row needs the squad, so the members join there; the rows before it have to
        // decide alone.
        if (c.inSquad && parasite->GetSquad() == nullptr) {
            Squad::AddMember(parasite, squad);
            Squad::AddMember(nearer, squad);
        }
        parasite->ReleaseSquadSlot();
        parasite->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        parasite->m_enemyLastKnownPos = enemy->GetWorldPosition();
        parasite->m_ambush = c.ambush;
        // The flags are built anew from the row, so nothing perceived in an earlier row can
        // influence this choice.
        parasite->m_perceptionFlags = uint8_t((c.held ? BaseMonster::kPerceptEnemyInFatality : 0) |
                                              (c.heard ? BaseMonster::kPerceptHeardKind1 : 0));
        // The other Parasite stands at 8 on the same axis, only 2 from the sound. As a squad
        // member it is the one to investigate, and this one merely turns to face it.
        parasite->m_bestStimulus.position = Vec3{10.0f, 0.0f, 0.0f};
        parasite->m_bestStimulus.kind = 0;
        parasite->m_entityMemory = game::EntityMemory();
        if (c.remembered) parasite->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        parasite->m_soundMemory = game::SoundMemory();
        // A remembered sound at the enemy's place marks an enemy that could not be reached. The
        // approach leaves this mark when navigation fails, and here it turns the choice from
        // approaching to combat.
        if (c.heardNearEnemy) parasite->m_soundMemory.AddAtEntity(enemy);
        EXPECT_EQ(parasite->SelectState(), c.state);
    }
}

TEST_F(ParasiteTest, TheApproachChasesTheEnemyThenForgetsOrGivesUpOnIt) {
    struct Case {
        const char* what;
        bool enemy, enemyChanged;
        uint8_t navigation; // the marks after the chase began
        bool seen;
        bool leaves, lost, soundNearEnemy;
    };
    const Case cases[] = {
        {"no enemy", false, false, 0, false, true, false, false},
        {"enemy changed", true, true, 0, false, true, false, false},
        {"on the way", true, false, 0, false, false, false, false},
        {"unreachable", true, false, game::kNavFailed, false, true, false, true},
        {"arrived, enemy out of sight", true, false, game::kNavArrived, false, true, true, false},
        {"arrived, enemy in sight", true, false, game::kNavArrived, true, true, false, false},
    };
    float x = -30.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        Parasite* parasite = Make<Parasite>("Parasite", Vec3{x, 0.0f, 0.0f});
        ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{x, 0.0f, -4.0f});
        ASSERT_TRUE(parasite && enemy);
        if (c.enemy) SetEnemy(*parasite, *enemy);
        // The enemy is remembered even in the row that has no enemy set, so there is an entry
        // whose lost mark can be checked after the approach.
        parasite->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        // In ambush the combat it leaves for stays in combat.
        parasite->m_ambush = true;
        parasite->m_frameFlags = c.enemyChanged ? BaseMonster::kFrameEnemyChanged : 0;
        ASSERT_TRUE(parasite->ChangeState(kStateApproaching, false));
        // The first run either starts the chase by setting the goal or, with no enemy or a changed
        // one, leaves the state at once.
        RunStates(*parasite);
        if (!c.enemy || c.enemyChanged) {
            EXPECT_NE(Running(*parasite), kStateApproaching);
            continue;
        }
        EXPECT_EQ(parasite->m_goal.kind, game::kGoalEnemy);
        EXPECT_FLOAT_EQ(parasite->m_goal.arriveDistance, 1.0f);
        // The marks navigation would make are written by hand and replace all frame flags, so the
        // second run sees just the result the row describes.
        parasite->m_frameFlags = c.navigation;
        parasite->m_perceptionFlags = c.seen ? BaseMonster::kPerceptEnemySeen : 0;
        RunStates(*parasite);
        EXPECT_EQ(Running(*parasite) != kStateApproaching, c.leaves);
        // The entry must still exist: a lost enemy is marked, not erased, and a negative index
        // must not reach the lookup below.
        const int32_t entry = parasite->m_entityMemory.Find(enemy);
        ASSERT_GE(entry, 0);
        EXPECT_EQ(parasite->m_entityMemory.GetEntryAt(entry).lost, c.lost);
        // Only the unreachable enemy leaves a sound at its place, which makes the next state
        // choice prefer combat over approaching it again.
        EXPECT_EQ(parasite->m_soundMemory.IsNear(enemy, enemy->GetWorldPosition()), c.soundNearEnemy);
    }
}

TEST_F(ParasiteTest, OnARouteItTurnsOnTheSpotUntilItFacesTheNextPointThenMoves) {
    Parasite* parasite = Make<Parasite>("Parasite");
    ASSERT_NE(parasite, nullptr);
    const Vec3 start = parasite->GetWorldPosition();
    const Vec3 point{1.0f, 0.0f, 6.0f}; // behind it, a little to its left
    parasite->m_goal.InitPoint(point);
    parasite->m_goal.activity = 10; // RUN
    parasite->m_route.Clear();
    // The route is this single point and the flags below are cleared, so no search is asked for.
    // The point is about 9.5 degrees off straight behind, which makes a turn of roughly 170
    // degrees.
    parasite->m_route.PushBack(point, -1, 0.0f, 0x10);
    parasite->m_frameFlags = 0;
    int32_t turning = 0;
    bool moved = false;
    for (int32_t i = 0; i < 120 && !moved; ++i) {
        // This is asked before the frame, because the route step chooses between turning and
        // running by the facing it finds at its start.
        const bool facing = game::MonsterNavigation::IsFacingNextPoint(parasite);
        MoveFrame(*parasite);
        if (!facing) {
            ++turning;
            // Either of the two turning activities is accepted; running is not, until the Parasite
            // faces the point.
            ASSERT_TRUE(parasite->m_currentActivity == 12 || parasite->m_currentActivity == 13)
                << parasite->m_currentActivity;
            EXPECT_LT(Flat(parasite->GetWorldPosition(), start), 0.05f) << "no step while turning";
            continue;
        }
        EXPECT_EQ(parasite->m_currentActivity, 10);
        moved = Flat(parasite->GetWorldPosition(), start) > 0.5f;
    }
    // At least one turning frame must have occurred, or the check that it stays in place would
    // never have run.
    EXPECT_GT(turning, 0);
    ASSERT_TRUE(moved);
    EXPECT_LT(Flat(parasite->GetWorldPosition(), point), Flat(start, point));

    // While the route is searched it idles only when searches fail.
    parasite->SetActivity(1, true, true, false);
    // With a route needed and no retry noted, the activity set above must survive the route step;
    // once the retry bit is set, the same call changes it to 145.
    parasite->m_frameFlags = game::kNavRouteNeeded;
    parasite->MoveAlongRoute();
    EXPECT_EQ(parasite->m_currentActivity, 1);
    parasite->m_memory |= BaseMonster::kMemoryRouteRetry;
    parasite->MoveAlongRoute();
    EXPECT_EQ(parasite->m_currentActivity, 145);
}

TEST_F(ParasiteTest, TheSavedMembersComeBack) {
    Parasite* parasite = Make<Parasite>("Parasite");
    ASSERT_NE(parasite, nullptr);
    // The three values differ from those of both defs, so finding them in the restored Parasite
    // proves they came from the saved image.
    parasite->m_damage = 9.5f;
    parasite->m_paralyzeTime = 0.25f;
    parasite->m_genesToInfect = 11;
    parasite->StartBorn();
    BinaryBuffer image;
    ASSERT_TRUE(parasite->SaveState(image));
    image.Rewind();
    // The target comes from another def and is never told to be born, so the birth state checked
    // at the end can only have been restored.
    Parasite* restored = Make<Parasite>("parasite_plain", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    // Nothing may be left over: restoring reads exactly as many bytes as saving wrote.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_FLOAT_EQ(restored->m_damage, 9.5f);
    EXPECT_FLOAT_EQ(restored->m_paralyzeTime, 0.25f);
    EXPECT_EQ(restored->m_genesToInfect, 11);
    EXPECT_EQ(Running(*restored), kStateBorn);
}

} // namespace
} // namespace kyv::test
