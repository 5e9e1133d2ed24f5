// The Surgeon: its definition keys, the squad it needs, the births (their
// number by the squad's size, their place, their pace and the brood's
// limit), the missing or wrong "Parasite" definition, the state choice, the
// claws, the readiness and the blow's turning, the flight and the saved
// members.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "SurgeonTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "physics/PhysicsWorld.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Parasite;
using game::Squad;
using game::Surgeon;

// Births are observed from outside. A test snapshots the squad's ids with Members, lets the
// Surgeon act, and Newborn returns the members whose ids were not in the snapshot, so parasites
// that were there as padding are not mistaken for births.
class SurgeonTest : public SurgeonWorldTest {
protected:
    // A Surgeon of the definition at the point, in a new squad of that name
    // (none for null) with extra members of the unborn Parasite's definition
    // until the squad holds the given count.
    Surgeon* Brood(const char* def, const Vec3& at, const char* squadName, int32_t members = 1) {
        auto* surgeon = Make<Surgeon>(def, at);
        // Without a Surgeon there is nothing to enlist, and the null goes back to the caller,
        // whose own assert then stops the test.
        if (surgeon == nullptr || squadName == nullptr) return surgeon;
        Squad* squad = MakeSquad(squadName);
        if (squad == nullptr) return surgeon;
        Squad::AddMember(surgeon, squad);
        // The count starts at 1 because the Surgeon itself is the first member. With members = 4
        // the loop adds three parasites, at 4, 5 and 6 units along z from the Surgeon.
        for (int32_t i = 1; i < members; ++i)
            Squad::AddMember(Make<Parasite>("parasite_unborn", at + Vec3{0.0f, 0.0f, 3.0f + float(i)}),
                             squad);
        // The exact count matters to the callers, since the size of the squad decides how many are
        // born and whether a birth is chosen at all.
        EXPECT_EQ(squad->m_memberCount, members);
        return surgeon;
    }
    // The squad's members that are not in the set.
    static std::vector<Parasite*> Newborn(const Squad& squad, const std::set<int32_t>& before) {
        // The newborn keep the order of the squad's member array. The check that the left one
        // comes first relies on this when it takes born[0] as the earlier birth.
        std::vector<Parasite*> born;
        for (int32_t i = 0; i < squad.m_memberCount; ++i)
            if (before.count(squad.m_members[i].value) == 0)
                born.push_back(Parasite::Cast(squad.GetMember(i)));
        return born;
    }
    static std::set<int32_t> Members(const Squad& squad) {
        // Ids are copied by value, so the snapshot stays unchanged while the squad's own array
        // gains and loses members.
        std::set<int32_t> ids;
        for (int32_t i = 0; i < squad.m_memberCount; ++i) ids.insert(squad.m_members[i].value);
        return ids;
    }
    // Runs the birth state to its end.
    static void GiveBirthByState(Surgeon& surgeon) {
        // A failed ASSERT returns from this helper alone; the calling test goes on and meets the
        // consequences in its own checks.
        ASSERT_TRUE(surgeon.ChangeState(kStateBorn, true));
        // The cap of 100 updates keeps a birth state that does not end from hanging the run; the
        // expectation after the loop then reports it.
        for (int32_t i = 0; i < 100 && Running(surgeon) == kStateBorn; ++i) RunStates(surgeon);
        EXPECT_NE(Running(surgeon), kStateBorn);
    }
};

TEST_F(SurgeonTest, SpawnReadsTheBonesBoxesAndDamageAndKeepsTheDefaults) {
    Surgeon* keyed = Make<Surgeon>("surgeon");
    Surgeon* plain = Make<Surgeon>("surgeon_plain", Vec3{10.0f, 0.0f, 0.0f});
    ASSERT_TRUE(keyed && plain);
    const int32_t left = keyed->FindBone("Lwrist");
    const int32_t right = keyed->FindBone("Rwrist");
    // Both bones must really exist in the model. If the lookups gave -1, a Surgeon that had found
    // no bones would still compare equal below and the test would prove nothing.
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_EQ(keyed->m_leftBornBone, left);
    EXPECT_EQ(keyed->m_rightBornBone, right);
    EXPECT_EQ(keyed->m_meleeBone1, left);
    EXPECT_EQ(keyed->m_meleeBone2, right);
    // One corner of each claw's box is enough to tell the two apart: the definition gives the
    // first claw a half size of 0.3 and the second one 0.2, so swapped keys would show.
    EXPECT_EQ(keyed->m_melee1.GetBoxMin(), (Vec3{-0.3f, -0.3f, -0.3f}));
    EXPECT_EQ(keyed->m_melee2.GetBoxMax(), (Vec3{0.2f, 0.2f, 0.2f}));
    EXPECT_FLOAT_EQ(keyed->m_melee1.GetDamage(), 4.0f);
    EXPECT_FLOAT_EQ(keyed->m_melee2.GetDamage(), 4.0f);
    EXPECT_EQ(keyed->m_melee1.GetOwner(), keyed->m_id);
    EXPECT_EQ(keyed->m_melee2.GetOwner(), keyed->m_id);

    // The default bone names are not the walker's; a vector that is no
    // number and a damage that is none keep the defaults.
    EXPECT_EQ(plain->m_leftBornBone, -1);
    EXPECT_EQ(plain->m_rightBornBone, -1);
    EXPECT_EQ(plain->m_meleeBone1, -1);
    EXPECT_EQ(plain->m_meleeBone2, -1);
    // Only x of this corner is 0/0 in the definition, while y and z are valid zeros. The default
    // comes back in all three components, so one bad component rejects the whole vector instead of
    // being patched alone.
    EXPECT_EQ(plain->m_melee1.GetBoxMin(), (Vec3{-0.8f, -0.1f, -0.2f}));
    EXPECT_EQ(plain->m_melee1.GetBoxMax(), (Vec3{0.7f, 0.1f, 0.2f}));
    EXPECT_EQ(plain->m_melee2.GetBoxMin(), (Vec3{-0.7f, -0.1f, -0.2f}));
    // This key holds the text 'wide' instead of a vector, which is another way to reach the
    // default. The two corners checked just before it are not given in the definition at all.
    EXPECT_EQ(plain->m_melee2.GetBoxMax(), (Vec3{0.8f, 0.1f, 0.2f}));
    // The damage key is 0/0 here. A NaN that got through would fail this comparison, as NaN equals
    // nothing.
    EXPECT_FLOAT_EQ(plain->m_melee1.GetDamage(), 10.0f);
    EXPECT_EQ(plain->m_hullType, 4);
    EXPECT_EQ(plain->m_clipMask, 6467);
    EXPECT_TRUE(plain->m_glowFadeoutOnDeath);
    EXPECT_EQ(plain->GetCharacterKind(), 32);
    // Zero counts as already due, because a birth is allowed once the timer is not later than the
    // present time. A fresh Surgeon therefore has no initial wait.
    EXPECT_FLOAT_EQ(plain->m_parasiteBornTimer, 0.0f);
}

TEST_F(SurgeonTest, WithoutASquadItLogsAfterLoadNeverGivesBirthAndOnlyStrikesOrFlees) {
    Squad* squad = MakeSquad("brood");
    Surgeon* member = Make<Surgeon>("surgeon");
    Surgeon* alone = Make<Surgeon>("surgeon_plain", Vec3{10.0f, 0.0f, 0.0f});
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{10.0f, 0.0f, -8.0f});
    ASSERT_TRUE(squad && member && alone && enemy);
    // The squad's name is a keyed member, given as a level places the Surgeon.
    member->m_squadName = "brood";
    // The log is emptied after both Surgeons are made, so the counts that follow cover PostLoad
    // alone.
    m_log->Clear();
    EXPECT_TRUE(member->PostLoad());
    EXPECT_EQ(member->GetSquad(), squad);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    EXPECT_TRUE(alone->PostLoad());
    EXPECT_EQ(m_log->Count(LOG_ERROR, std::string("'") + alone->GetName() + "' must be in squad"), 1);

    SetEnemy(*alone, *enemy);
    // The timer is due and an enemy is set, so the missing squad is what rules the birth out and
    // leaves flight as the choice.
    alone->m_parasiteBornTimer = 0.0f;
    alone->m_perceptionFlags = 0;
    EXPECT_EQ(alone->SelectState(), kStateFlee);
    alone->m_perceptionFlags = BaseMonster::kPerceptCanAttack;
    EXPECT_EQ(alone->SelectState(), kStateMeleeAttack);

    // Asked for a birth by id: nothing is born and combat runs from the next
    // update.
    alone->m_perceptionFlags = 0;
    m_log->Clear();
    ASSERT_TRUE(alone->ChangeState(kStateBorn, true));
    RunStates(*alone);
    const RunningEntry entry = ReadRunningEntry(alone->m_stateThread);
    EXPECT_EQ(entry.id, kStateCombat);
    EXPECT_EQ(entry.stage, 0);
    EXPECT_EQ(CountOf("Parasite"), 0);
    // A birth that does not happen must not start the pause between births, so the timer keeps the
    // zero set above.
    EXPECT_FLOAT_EQ(alone->m_parasiteBornTimer, 0.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(SurgeonTest, TheStateChoiceFollowsItsOrder) {
    Surgeon* surgeon = Brood("surgeon", Vec3{}, "brood", 4);
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -8.0f});
    ASSERT_TRUE(surgeon && enemy);
    Squad* squad = surgeon->GetSquad();
    ASSERT_NE(squad, nullptr);
    // The fifth member is made in advance but kept out of the squad until the last row needs it.
    Parasite* fifth = Make<Parasite>("parasite_unborn", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(fifth, nullptr);
    struct Case {
        const char* what;
        bool enemy, held, ambush, heard, remembered, canAttack;
        float timerFromNow;
        int32_t members;
        int32_t state;
    };
    // Several rows satisfy more than one condition, which is what fixes the order. The held enemy
    // row could also strike and has a birth due, yet goes to combat. The row with a sound also
    // remembers an enemy, and the sound wins. The row that can attack has a birth due as well, and
    // the strike wins. The last two rows each miss one condition of a birth: the timer is 0.1 s
    // ahead, or the squad already holds five.
    const Case cases[] = {
        {"held enemy", true, true, false, false, false, true, -1.0f, 4, kStateCombat},
        {"ambush", false, false, true, true, false, false, -1.0f, 4, kStateCombat},
        {"no enemy, a sound", false, false, false, true, true, false, -1.0f, 4, kStateFaceBestSound},
        {"no enemy, remembered", false, false, false, false, true, false, -1.0f, 4, kStateCombat},
        {"no enemy, nothing", false, false, false, false, false, false, -1.0f, 4, kStateIdle},
        {"can attack", true, false, false, false, false, true, -1.0f, 4, kStateMeleeAttack},
        {"birth due", true, false, false, false, false, false, 0.0f, 4, kStateBorn},
        {"birth not due", true, false, false, false, false, false, 0.1f, 4, kStateFlee},
        {"five members", true, false, false, false, false, false, -1.0f, 5, kStateFlee},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        surgeon->m_enemy = c.enemy ? enemy->m_id : ai::EntityId();
        surgeon->m_ambush = c.ambush;
        surgeon->m_perceptionFlags = uint8_t((c.held ? BaseMonster::kPerceptEnemyInFatality : 0) |
                                             (c.heard ? BaseMonster::kPerceptHeardKind1 : 0) |
                                             (c.canAttack ? BaseMonster::kPerceptCanAttack : 0));
        // The memory is replaced for each row, otherwise the enemy remembered in the third row
        // would still be there in the rows that expect nothing to be known.
        surgeon->m_entityMemory = game::EntityMemory();
        if (c.remembered) surgeon->m_entityMemory.Update(enemy->GetWorldPosition(), enemy, true, false);
        surgeon->m_parasiteBornTimer = Now() + c.timerFromNow;
        // The member is added once and is not taken out again, so the row with five members has to
        // stay last. A row for four placed after it would stop at the assert on the count. The
        // index lookup keeps a second such row from adding the same parasite twice.
        if (c.members == 5 && squad->FindMemberIndex(fifth->m_id) < 0) Squad::AddMember(fifth, squad);
        ASSERT_EQ(squad->m_memberCount, c.members);
        EXPECT_EQ(surgeon->SelectState(), c.state);
    }
}

TEST_F(SurgeonTest, AParasiteIsBornHiddenAtTheBoneInTheSurgeonsGroupAndSquad) {
    Surgeon* keyed = Brood("surgeon", Vec3{}, "brood");
    Surgeon* plain = Brood("surgeon_plain", Vec3{10.0f, 0.0f, 0.0f}, "plain_brood");
    ASSERT_TRUE(keyed && plain);
    // The parasite's definition names no relationship group, so finding 5 on a newborn shows that
    // it was copied from the Surgeon.
    keyed->SetRelationshipGroup(5);
    plain->SetRelationshipGroup(5);
    struct Case {
        Surgeon* surgeon;
        int32_t bone;
        Vec3 at; // where the Parasite stands
    };
    // The expected places are worked out before the first birth. The last two rows cover both
    // kinds of unusable bone: -1 from a name that was not found, and an index far past the end of
    // the skeleton.
    const Case cases[] = {
        {keyed, keyed->m_leftBornBone, keyed->GetBoneWorldTransform(keyed->m_leftBornBone).GetTranslation()},
        {keyed, keyed->m_rightBornBone,
         keyed->GetBoneWorldTransform(keyed->m_rightBornBone).GetTranslation()},
        // A model without the bones: where the Surgeon stands.
        {plain, plain->m_leftBornBone, plain->GetWorldPosition()},
        {plain, 4096, plain->GetWorldPosition()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bone);
        m_log->Clear();
        Surgeon& surgeon = *c.surgeon;
        const int32_t before = surgeon.GetSquad()->m_memberCount;
        // GiveBirth does not look at the timer itself. The second row is born right after the
        // first from the same Surgeon, although the first birth has just pushed the timer forward;
        // the wait is enforced by the state choice.
        Parasite* parasite = surgeon.GiveBirth(surgeon.GetBirthTransform(c.bone));
        ASSERT_NE(parasite, nullptr);
        EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
        EXPECT_NEAR((parasite->GetWorldPosition() - c.at).Length(), 0.0f, 1e-3f);
        EXPECT_NE(parasite->GetCharacterBody(), nullptr);
        EXPECT_TRUE(IsHidden(*parasite));
        EXPECT_EQ(Running(*parasite), kStateBorn);
        EXPECT_EQ(parasite->m_relationshipGroup, 5);
        EXPECT_EQ(parasite->GetSquad(), surgeon.GetSquad());
        // Two rows share each squad, so the count is compared with the one taken just before the
        // birth: 1 to 2 in the first row, 2 to 3 in the second.
        EXPECT_EQ(surgeon.GetSquad()->m_memberCount, before + 1);
        EXPECT_FLOAT_EQ(surgeon.m_parasiteBornTimer, Now() + Surgeon::kBirthPeriod);
        EXPECT_TRUE(ai::IsKindOfGameClass(parasite, "Parasite"));
        // rfind with position 0 can match only at the start of the string, so this tests for a
        // prefix and leaves room for whatever follows it in the name.
        EXPECT_EQ(std::string(parasite->GetName()).rfind("Parasite", 0), 0u) << parasite->GetName();
    }
}

TEST_F(SurgeonTest, ABirthBringsTwoParasitesToASmallSquadAndOneToASquadOfFour) {
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -30.0f});
    ASSERT_NE(enemy, nullptr);
    struct Case {
        const char* squad;
        int32_t members;
        int32_t born;
    };
    // The numbers follow from the limit of five members. A squad of one grows to 3 and a squad of
    // three to exactly 5, while a squad of four has room for a single newborn.
    const Case cases[] = {{"one", 1, 2}, {"three", 3, 2}, {"four", 4, 1}};
    float x = -20.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.squad);
        // Each Surgeon gets its own spot 10 units from the previous one, at x = -10, 0 and 10, and
        // the one for the draw stands at 20. This keeps the broods apart.
        x += 10.0f;
        Surgeon* surgeon = Brood("surgeon", Vec3{x, 0.0f, 0.0f}, c.squad, c.members);
        ASSERT_NE(surgeon, nullptr);
        SetEnemy(*surgeon, *enemy);
        Squad& squad = *surgeon->GetSquad();
        const std::set<int32_t> before = Members(squad);
        GiveBirthByState(*surgeon);
        const std::vector<Parasite*> born = Newborn(squad, before);
        ASSERT_EQ(int32_t(born.size()), c.born);
        if (c.born == 2) {
            // Left first, then right.
            const Vec3 l = surgeon->GetBoneWorldTransform(surgeon->m_leftBornBone).GetTranslation();
            EXPECT_LT((born[0]->GetWorldPosition() - l).Length(), (born[1]->GetWorldPosition() - l).Length());
        }
    }

    // A squad of four: one side or the other by a draw.
    Surgeon* surgeon = Brood("surgeon", Vec3{20.0f, 0.0f, 0.0f}, "sides", 4);
    ASSERT_NE(surgeon, nullptr);
    SetEnemy(*surgeon, *enemy);
    Squad& squad = *surgeon->GetSquad();
    std::set<int32_t> sides;
    // Twelve fixed seeds make the draws repeatable. The set collects 0 for left and 1 for right,
    // so a Surgeon that favoured one side on all twelve would leave it with a single entry.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SRand(seed);
        const std::set<int32_t> before = Members(squad);
        GiveBirthByState(*surgeon);
        const std::vector<Parasite*> born = Newborn(squad, before);
        ASSERT_EQ(born.size(), 1u);
        const Vec3 at = born[0]->GetWorldPosition();
        const float toLeft =
            (at - surgeon->GetBoneWorldTransform(surgeon->m_leftBornBone).GetTranslation()).Length();
        const float toRight =
            (at - surgeon->GetBoneWorldTransform(surgeon->m_rightBornBone).GetTranslation()).Length();
        sides.insert(toLeft < toRight ? 0 : 1);
        // Taking the newborn out brings the squad back to four. Without this the next round would
        // start with five members and the expected single birth would not come.
        Squad::RemoveMember(&squad, born[0], false);
        born[0]->Remove();
    }
    EXPECT_EQ(sides.size(), 2u);
}

TEST_F(SurgeonTest, BirthsComeFiveSecondsApartAndStopAtFiveMembersUntilOneDies) {
    Surgeon* surgeon = Brood("surgeon", Vec3{}, "brood");
    ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{0.0f, 0.0f, -30.0f});
    ASSERT_TRUE(surgeon && enemy);
    SetEnemy(*surgeon, *enemy);
    // RunStates does no perception, so this value stays as set here for the whole run and the
    // Surgeon believes the enemy is straight ahead.
    surgeon->m_yawToEnemy = 0.0f;
    Squad& squad = *surgeon->GetSquad();
    ASSERT_TRUE(surgeon->ChangeState(kStateCombat, true));

    // The members after each birth and when it came.
    std::vector<int32_t> counts;
    std::vector<float> times;
    const auto run = [&](float seconds) {
        // The loop runs on the game's clock, which RunStates moves forward, so the seconds are
        // simulated time and not the time the test takes.
        for (float end = Now() + seconds; Now() < end;) {
            const int32_t before = squad.m_memberCount;
            RunStates(*surgeon);
            // The squad is compared once per update, so two parasites born in the same update make
            // one entry. Growing from 1 to 3 is recorded as a single 3.
            if (squad.m_memberCount > before) {
                counts.push_back(squad.m_memberCount);
                times.push_back(Now());
            }
        }
    };
    // Sixteen seconds leave time for a third birth some ten seconds after the first. That the list
    // still ends at 5 shows the member limit at work and not a lack of time.
    run(16.0f);
    ASSERT_EQ(counts, (std::vector<int32_t>{3, 5}));
    EXPECT_GE(times[1] - times[0], Surgeon::kBirthPeriod);

    // One of the brood dies and leaves the squad: one more is born, no
    // sooner than 5 s after the last birth.
    Parasite* victim = Parasite::Cast(squad.GetMember(1));
    ASSERT_NE(victim, nullptr);
    ai::DamageInfo kill;
    kill.Init(nullptr, nullptr, 1000.0f, ai::kDmgGeneric);
    victim->TakeDamage(kill);
    // The count drops from 5 to 4 inside TakeDamage, before any further update. That opens one
    // place, so the next birth brings one parasite and the recorded count is 5 again.
    EXPECT_EQ(squad.m_memberCount, 4);
    run(8.0f);
    ASSERT_EQ(counts, (std::vector<int32_t>{3, 5, 5}));
    EXPECT_GE(times[2] - times[1], Surgeon::kBirthPeriod);
}

TEST_F(SurgeonTest, ANewbornWithoutABodyIsRemovedAndTheFailureLogged) {
    Surgeon* surgeon = Brood("surgeon", Vec3{}, "brood");
    ASSERT_NE(surgeon, nullptr);
    m_log->Clear();
    // A marker value: a successful birth would overwrite it with the present time plus the birth
    // period, so finding 1 afterwards shows that a failed one leaves the timer alone.
    surgeon->m_parasiteBornTimer = 1.0f;
    const int32_t members = surgeon->GetSquad()->m_memberCount;
    // No physics world: the Parasite gets no body.
    PhysicsDynamicsWorld* world = PhysicsWorld::m_world;
    PhysicsWorld::m_world = nullptr;
    Parasite* parasite = surgeon->GiveBirth(surgeon->GetBirthTransform(surgeon->m_leftBornBone));
    // The world pointer is static and shared, so it is put back before the first check. Nothing
    // that runs later, teardown included, then finds it null.
    PhysicsWorld::m_world = world;
    EXPECT_EQ(parasite, nullptr);
    EXPECT_EQ(m_log->Count(LOG_ERROR,
                           std::string("'") + surgeon->GetName() + "' Can't create physics for parasite"),
              1);
    EXPECT_EQ(CountOf("Parasite"), 0);
    EXPECT_EQ(surgeon->GetSquad()->m_memberCount, members);
    EXPECT_FLOAT_EQ(surgeon->m_parasiteBornTimer, 1.0f);
}

// The definitions without "Parasite", and with one of another class.
class SurgeonNoParasiteTest : public SurgeonTest {
protected:
    const char* ParasiteDef() const override { return ""; }
};
// Here the definition exists and can be spawned, but the result is not a Parasite. The failure
// thus comes after an entity was made, and that entity has to be cleaned up.
class SurgeonWrongParasiteTest : public SurgeonTest {
protected:
    const char* ParasiteDef() const override { return " Parasite = { class = 'CreatureTestTarget' },"; }
};

TEST_F(SurgeonNoParasiteTest, PrecacheLogsTheMissingDefinitionAndEveryBirthFails) {
    Surgeon* surgeon = Brood("surgeon", Vec3{}, "brood");
    ASSERT_NE(surgeon, nullptr);
    // This is read before the log is cleared because the message dates from the making of the
    // Surgeon, well before any birth is tried.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "PrecacheDef: Failed to find EntityDef 'Parasite'"), 1);
    m_log->Clear();
    surgeon->m_parasiteBornTimer = 1.0f;
    GiveBirthByState(*surgeon);
    // A squad of one calls for two births, and each attempt fails and logs on its own. The first
    // failure does not cancel the second.
    EXPECT_EQ(m_log->Count(LOG_ERROR, std::string("'") + surgeon->GetName() + "' Can't spawn parasite"), 2);
    EXPECT_EQ(surgeon->GetSquad()->m_memberCount, 1);
    EXPECT_FLOAT_EQ(surgeon->m_parasiteBornTimer, 1.0f);
}

TEST_F(SurgeonWrongParasiteTest, AParasiteDefinitionOfAnotherClassIsRemovedAndLogged) {
    Surgeon* surgeon = Brood("surgeon", Vec3{}, "brood");
    ASSERT_NE(surgeon, nullptr);
    m_log->Clear();
    // GiveBirth takes any transform, so the Surgeon's own place serves here and no bone is
    // involved.
    EXPECT_EQ(surgeon->GiveBirth(surgeon->GetWorldTransform()), nullptr);
    EXPECT_EQ(m_log->Count(LOG_ERROR, std::string("'") + surgeon->GetName() + "' Can't spawn parasite"), 1);
    EXPECT_EQ(CountOf("CreatureTestTarget"), 0);
    EXPECT_EQ(surgeon->GetSquad()->m_memberCount, 1);
}

TEST_F(SurgeonTest, ItCanAttackWithinReachAndWithoutTheCvarOnlyWithinFortyDegrees) {
    Surgeon* surgeon = Make<Surgeon>("surgeon_plain");
    ASSERT_NE(surgeon, nullptr);
    struct Case {
        int32_t cvar;
        float distance; // 3-D, with m_distToAttack 3
        float yaw;
        bool ready;
    };
    // Both limits are exclusive. With a reach of 3, a distance of 2 is ready and exactly 3 is not.
    // With the cvar at 0, a yaw of 39 or -39 passes and exactly 40 does not, while with the cvar
    // at 1 even 170 is accepted.
    const Case cases[] = {
        {1, 2.0f, 0.0f, true},   {1, 2.0f, 170.0f, true}, {1, 3.0f, 0.0f, false},   {0, 2.0f, 39.0f, true},
        {0, 2.0f, -39.0f, true}, {0, 2.0f, 40.0f, false}, {0, 2.0f, -90.0f, false}, {0, 3.5f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cvar << " " << c.distance << " " << c.yaw);
        Surgeon::RotAndAttackCvar().SetInt(c.cvar);
        surgeon->m_distToAttack = 3.0f;
        surgeon->m_distToEnemy = c.distance;
        surgeon->m_distToEnemy2d = 0.0f; // the horizontal distance is not the measure
        surgeon->m_yawToEnemy = c.yaw;
        // The attack flag starts as the opposite of the expected result, so the update has to set
        // it in the ready rows and clear it in the others. Leaving it untouched would fail every
        // row.
        surgeon->m_perceptionFlags =
            BaseMonster::kPerceptFree | (c.ready ? 0 : BaseMonster::kPerceptCanAttack);
        surgeon->UpdateAttackReady();
        EXPECT_EQ((surgeon->m_perceptionFlags & BaseMonster::kPerceptCanAttack) != 0, c.ready);
        EXPECT_EQ(surgeon->m_perceptionFlags & BaseMonster::kPerceptFree, 0);
    }
}

TEST_F(SurgeonTest, TheBlowTurnsTowardTheEnemyOnlyWithTheCvarThenPausesTheStrikes) {
    struct Case {
        int32_t cvar;
        bool turns;
    };
    const Case cases[] = {{1, true}, {0, false}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cvar);
        x += 10.0f;
        // The cvar is shared by all Surgeons and outlives the loop; the fixture's TearDown sets it
        // back to 1 for the next test.
        Surgeon::RotAndAttackCvar().SetInt(c.cvar);
        Surgeon* surgeon = Make<Surgeon>("surgeon_plain", Vec3{x, 0.0f, 0.0f});
        ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{x + 3.0f, 0.0f, 0.0f}); // to its right
        ASSERT_TRUE(surgeon && enemy);
        SetEnemy(*surgeon, *enemy);
        ASSERT_TRUE(surgeon->ChangeState(kStateMeleeAttack, false));
        RunStates(*surgeon, 12); // past the first half second of the blow
        EXPECT_EQ(surgeon->m_currentActivity, 26);
        // The yaw is signed, so its absolute value is taken. The enemy stands 90 degrees to the
        // side at the start, and the result should be near 0 after a turn and still about 90
        // without one.
        const float off = std::fabs(surgeon->GetYawTo(enemy->GetWorldPosition()));
        if (c.turns)
            EXPECT_LT(off, 5.0f);
        else
            EXPECT_NEAR(off, 90.0f, 0.5f);
        const float heading = surgeon->GetYaw();
        RunStates(*surgeon, 4);
        EXPECT_NEAR(surgeon->GetYaw(), heading, 0.01f) << "no turning after the first half second";
        int32_t frames = 0;
        while (Running(*surgeon) == kStateMeleeAttack && frames++ < 40) RunStates(*surgeon);
        EXPECT_NE(Running(*surgeon), kStateMeleeAttack);
        // The pause is between 3 and 5 s. The lower bound gives way by 0.06 s because the clock
        // may have moved on since the timeout was set. The upper bound needs no such slack, as a
        // later clock only makes the remaining time shorter.
        EXPECT_GE(surgeon->m_meleeAttackTimeout, Now() + 3.0f - 0.06f);
        EXPECT_LE(surgeon->m_meleeAttackTimeout, Now() + 5.0f);
    }
}

TEST_F(SurgeonTest, EachClawSwingsOnItsFrameCommandsAndHitsWhatItsBoneMeets) {
    struct Case {
        const char* text;
        bool second;
    };
    const Case cases[] = {{nullptr, false}, {"1", false}, {"2", true}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "none");
        x += 10.0f;
        Surgeon* surgeon = Make<Surgeon>("surgeon", Vec3{x, 0.0f, 0.0f});
        ASSERT_NE(surgeon, nullptr);
        surgeon->HandleFrameCommand(Command(31, c.text), 0.0f);
        // The two references let the same checks serve either claw, and they also confirm that a
        // command for one leaves the other at rest.
        const game::MeleeHitQuery& swung = c.second ? surgeon->m_melee2 : surgeon->m_melee1;
        const game::MeleeHitQuery& other = c.second ? surgeon->m_melee1 : surgeon->m_melee2;
        EXPECT_FLOAT_EQ(swung.GetLife(), 1.0f);
        EXPECT_FLOAT_EQ(other.GetLife(), 0.0f);
        // The Surgeon steps back: the claw's bone moves onto the target.
        const int32_t bone = c.second ? surgeon->m_meleeBone2 : surgeon->m_meleeBone1;
        // The bone's place is taken before the Surgeon moves. The target is put 0.5 further along
        // z and the Surgeon then moves by the same 0.5, so the bone ends up at the target's
        // position.
        const Vec3 boneAt = surgeon->GetBoneWorldTransform(bone).GetTranslation();
        CreatureTestTarget* target = Target(boneAt + Vec3{0.0f, 0.0f, 0.5f});
        ASSERT_NE(target, nullptr);
        surgeon->SetPos(Vec3{x, 0.0f, 0.5f});
        surgeon->PostThink();
        // One hit exactly: a claw that meets the target during its swing must not strike it twice
        // in the same update.
        ASSERT_EQ(target->hits.size(), 1u);
        EXPECT_FLOAT_EQ(target->hits[0].m_amount, 4.0f);
        EXPECT_EQ(target->hits[0].m_type, ai::kDmgClub | ai::kDmgCastTargetAway);
        EXPECT_EQ(target->hits[0].m_attacker, surgeon);
        surgeon->HandleFrameCommand(Command(32, c.text), 0.0f);
        EXPECT_FLOAT_EQ(swung.GetLife(), 0.0f);
    }

    // Without the claws' bones nothing swings.
    Surgeon* plain = Make<Surgeon>("surgeon_plain", Vec3{-10.0f, 0.0f, 0.0f});
    ASSERT_NE(plain, nullptr);
    plain->HandleFrameCommand(Command(31), 0.0f);
    plain->HandleFrameCommand(Command(31, "2"), 0.0f);
    EXPECT_FLOAT_EQ(plain->m_melee1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(plain->m_melee2.GetLife(), 0.0f);
}

TEST_F(SurgeonTest, TheFlightWithoutARouteTurnsToTheEnemyAndEndsForADueStrike) {
    struct Case {
        const char* what;
        bool enemy, canAttack;
        float timeoutFromNow;
        float yaw;
        int32_t state;   // running after one update
        bool turnPlayed; // the turn activity toward the enemy
    };
    // The timeout is relative to the present: -0.1 is due and ends the flight in a strike, while 2
    // is not and the flight goes on. In the last row the enemy still stands to the side, but the
    // stored yaw is 2 and no turn is played, so the turn follows m_yawToEnemy and not the real
    // positions.
    const Case cases[] = {
        {"no enemy", false, false, 0.0f, 90.0f, kStateIdle, false},
        {"a due strike", true, true, -0.1f, 90.0f, kStateMeleeAttack, false},
        {"a strike not yet due", true, true, 2.0f, 90.0f, kStateFlee, true},
        {"nowhere to run, enemy aside", true, false, 0.0f, 90.0f, kStateFlee, true},
        {"nowhere to run, enemy ahead", true, false, 0.0f, 2.0f, kStateFlee, false},
    };
    float x = -30.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        Surgeon* surgeon = Make<Surgeon>("surgeon_plain", Vec3{x, 0.0f, 0.0f});
        ai::BaseEntity* enemy = Make<ai::BaseEntity>("target", Vec3{x + 4.0f, 0.0f, 0.0f});
        ASSERT_TRUE(surgeon && enemy);
        if (c.enemy) SetEnemy(*surgeon, *enemy);
        surgeon->m_perceptionFlags = c.canAttack ? BaseMonster::kPerceptCanAttack : 0;
        surgeon->m_meleeAttackTimeout = Now() + c.timeoutFromNow;
        surgeon->m_yawToEnemy = c.yaw;
        // A known activity is set first, so that 12 or 13 found at the end was started by the
        // flight.
        surgeon->SetActivity(1, true, true, false);
        ASSERT_TRUE(surgeon->ChangeState(kStateFlee, false));
        RunStates(*surgeon);
        // The flight's own timer is read between the two updates, and only in the rows that are
        // expected to stay in flight.
        if (c.state == kStateFlee) {
            EXPECT_GE(surgeon->m_stateTimer, Now() + 3.0f - 0.06f);
            EXPECT_LE(surgeon->m_stateTimer, Now() + 5.0f);
        }
        RunStates(*surgeon);
        EXPECT_EQ(Running(*surgeon), c.state);
        const bool turning = surgeon->m_currentActivity == 12 || surgeon->m_currentActivity == 13;
        EXPECT_EQ(turning, c.turnPlayed) << surgeon->m_currentActivity;
    }
}

TEST_F(SurgeonTest, TheSavedMembersComeBackAndBadBonesAreNotUsed) {
    Surgeon* surgeon = Make<Surgeon>("surgeon");
    ASSERT_NE(surgeon, nullptr);
    // These numbers differ from what either definition produces, and the restored Surgeon is made
    // from the plain one with bones of -1 and a damage of 10. Values that match afterwards can
    // only have come from the image.
    surgeon->m_leftBornBone = 3;
    surgeon->m_rightBornBone = 4;
    surgeon->m_parasiteBornTimer = Now() + 2.5f;
    surgeon->m_meleeBone1 = 5;
    surgeon->m_meleeBone2 = 6;
    surgeon->m_meleeAttackTimeout = Now() + 4.0f;
    surgeon->m_melee1.Start(0.5f, Matrix4::FromTranslation(Vec3{1.0f, 1.0f, 1.0f}));
    surgeon->m_melee2.SetBox(Vec3{-1.0f, -2.0f, -3.0f}, Vec3{1.0f, 2.0f, 3.0f});
    BinaryBuffer image;
    ASSERT_TRUE(surgeon->SaveState(image));
    image.Rewind();
    Surgeon* restored = Make<Surgeon>("surgeon_plain", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    // Restoring must consume exactly what saving wrote. A field added on one side only would leave
    // bytes over or run short, and would shift all that is read after it.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(restored->m_leftBornBone, 3);
    EXPECT_EQ(restored->m_rightBornBone, 4);
    // The time is compared as an offset from the present, since what matters after loading is how
    // long the wait still lasts.
    EXPECT_NEAR(restored->m_parasiteBornTimer, Now() + 2.5f, 1e-3f);
    EXPECT_EQ(restored->m_meleeBone1, 5);
    EXPECT_EQ(restored->m_meleeBone2, 6);
    EXPECT_NEAR(restored->m_meleeAttackTimeout, Now() + 4.0f, 1e-3f);
    EXPECT_FLOAT_EQ(restored->m_melee1.GetLife(), 0.5f);
    EXPECT_FLOAT_EQ(restored->m_melee1.GetDamage(), 4.0f);
    EXPECT_EQ(restored->m_melee1.GetOwner(), restored->m_id);
    EXPECT_EQ(restored->m_melee2.GetBoxMax(), (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(restored->m_melee2.GetOwner(), restored->m_id);

    // Bones past the skeleton (a damaged image) count as none.
    restored->m_leftBornBone = 9999;
    restored->m_meleeBone1 = -7;
    // The bone count is the first index past the end, the edge that a comparison off by one would
    // let through. The other two are far too large and negative.
    restored->m_meleeBone2 = restored->m_boneCount;
    // The first claw came back in mid-swing with 0.5 s left. It is stopped here so that a life of
    // 0 after the commands shows that they started nothing.
    restored->m_melee1.Stop();
    restored->HandleFrameCommand(Command(31), 0.0f);
    restored->HandleFrameCommand(Command(31, "2"), 0.0f);
    EXPECT_FLOAT_EQ(restored->m_melee1.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(restored->m_melee2.GetLife(), 0.0f);
    restored->PostThink();
    const Matrix4 birth = restored->GetBirthTransform(restored->m_leftBornBone);
    EXPECT_EQ(birth.GetTranslation(), restored->GetWorldPosition());
}

} // namespace
} // namespace kyv::test
