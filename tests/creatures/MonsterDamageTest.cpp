// A creature's hits and death: gibs or a corpse by lowViolence,
// dbg_alwaysGib and corpse_not_dissolve; the blood splats of living
// creatures and corpses; pain at most every time_between_pain; the cast-away
// threshold; the grab of the frame commands; the isolated creature's blast;
// the squad left at death.
#include <gtest/gtest.h>

#include "MonsterDamageTestWorld.h"
#include "creatures/monsters/Squad.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"

namespace kyv::test {
namespace {

using game::BaseMonster;

// Sends hits and frame commands into creatures spawned from script definitions, then reads back
// what they left: entity counts by class, decals recorded by m_decals, the running state and the
// creature's own fields. Hit strikes by default at (25, 1.5, 0), above the raised floor, so a
// downward hit can leave a splat there even when the creature stands at the origin. The clock and
// the cvars are global, so tests that depend on them set them before the hit, and looping tests
// spawn a fresh creature on every pass.
class MonsterDamageTest : public MonsterDamageWorldTest {};

TEST_F(MonsterDamageTest, DeathChoosesGibsOrACorpseByTheSwitchesAndTheDamage) {
    struct Case {
        const char* what;
        const char* def;
        uint32_t type;
        bool lowViolence, alwaysGib, notNeedDissolve;
        bool gibs;
    };
    // The gibber's CanGib returns true whatever the damage, so in its rows only the damage type
    // and the switches decide. The last two rows use the plain creature: there dbg_alwaysGib gibs
    // even on a bullet and with the body meant to stay, while an explosion alone does not.
    const Case cases[] = {
        {"explosion gibs a creature that may gib", "gibber", ai::kDmgExplosion, false, false, false, true},
        {"lowViolence: no gibs", "gibber", ai::kDmgExplosion, true, false, false, false},
        {"lowViolence wins over dbg_alwaysGib", "gibber", ai::kDmgExplosion, true, true, false, false},
        {"a bullet has no gib bit", "gibber", ai::kDmgBullet, false, false, false, false},
        {"corpse_not_dissolve keeps the body", "gibber", ai::kDmgExplosion, false, false, true, false},
        {"dbg_alwaysGib gibs even a body that stays", "monster", ai::kDmgBullet, false, true, true, true},
        {"CanGib false: no gibs", "monster", ai::kDmgExplosion, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_lowViolence.SetInt(c.lowViolence ? 1 : 0);
        game::DbgAlwaysGibCvar().SetInt(c.alwaysGib ? 1 : 0);
        // Taken on every pass, because chunks from earlier rows may still be counted; only growth
        // during this death means that it gibbed.
        const int32_t before = CountOf("SimpleGib");
        m_decals.names.clear();
        BaseMonster* creature = Monster(c.def);
        ASSERT_NE(creature, nullptr);
        creature->m_notNeedDissolve = c.notNeedDissolve;
        // 1000 against a health of 100 kills in one hit. The direction points down at the raised
        // floor, so a splat would be recorded if blood were allowed.
        creature->TakeDamage(Hit(c.type, 1000.0f, Vec3{0.0f, -1.0f, 0.0f}));
        EXPECT_TRUE(creature->IsDead());
        // Without a death activity the body goes at once either way.
        EXPECT_TRUE(creature->IsRemoved());
        EXPECT_EQ(CountOf("SimpleGib") > before, c.gibs);
        if (c.lowViolence) {
            EXPECT_TRUE(m_decals.names.empty());
        }
        // Monster clears the log after spawning, so only messages from the hit and the death count
        // here.
        EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_FATAL), 0);
    }
}

// With the gap of 0.7 s, the hit at 10.0 bleeds, 10.5 comes too early, and 11.3 is 1.3 s after the
// last splat and bleeds again: two splats from three hits.
TEST_F(MonsterDamageTest, ALivingCreatureBleedsAtMostEverySevenTenthsOfASecond) {
    struct Case {
        const char* what;
        bool lowViolence;
        float times[3];
        size_t splats;
    };
    const Case cases[] = {
        {"0.5 s apart: one splat, 0.8 s later another", false, {10.0f, 10.5f, 11.3f}, 2},
        {"lowViolence: none", true, {10.0f, 11.0f, 12.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_lowViolence.SetInt(c.lowViolence ? 1 : 0);
        m_decals.names.clear();
        BaseMonster* creature = Monster("monster");
        ASSERT_NE(creature, nullptr);
        for (float time : c.times) {
            SetNow(time);
            // Three hits of 1 leave 97 of 100 health, so the splats are those of a living creature
            // and not of a corpse.
            creature->TakeDamage(Hit(ai::kDmgBullet, 1.0f, Vec3{0.0f, -1.0f, 0.0f}));
        }
        EXPECT_FALSE(creature->IsDead());
        EXPECT_EQ(m_decals.names.size(), c.splats);
        for (const std::string& name : m_decals.names) EXPECT_EQ(name, "blood_a");
        // The definition's size 2 at scale 1: (1 + r) x 2 x 0.5.
        for (float size : m_decals.sizes) EXPECT_TRUE(size >= 1.0f && size <= 2.0f) << size;
        // AddDecal appends to names and sizes together, but the top of the loop clears only names;
        // without this the sizes of one row would be checked again in the next.
        m_decals.sizes.clear();
    }
}

TEST_F(MonsterDamageTest, AMeleeBlowBleedsAlongTheWayFromTheAttacker) {
    // The creature on the raised floor, the attacker above it: the blood
    // goes down onto the floor although the record points up.
    BaseMonster* creature = Monster("monster", Vec3{25.0f, kDecalFloorTop, 0.0f});
    ai::BaseEntity* attacker = m_container->SpawnEntityByDefName("attacker", "prop");
    ASSERT_TRUE(creature != nullptr && attacker != nullptr);
    // From y 6 down to the creature at y 0.5 the way runs downwards, opposite to the direction
    // stored in the blow.
    attacker->SetPos(Vec3{25.0f, 6.0f, 0.0f});
    m_decals.names.clear();
    ai::DamageInfo blow;
    blow.InitWithDir(Vec3{0.0f, 1.0f, 0.0f}, Vec3{25.0f, 1.5f, 0.0f}, 1.0f, attacker, attacker, ai::kDmgClub);
    creature->TakeDamage(blow);
    EXPECT_EQ(m_decals.names.size(), 1u);
    // Differs from the blow in its type alone, so the type must decide whether the attacker's
    // position or the stored direction steers the blood.
    ai::DamageInfo shot = blow;
    shot.m_type = ai::kDmgBullet;
    // A second is longer than the 0.7 s between splats; without the step the missing splat could
    // be due to the interval instead of the direction.
    SetNow(Now() + 1.0f);
    creature->TakeDamage(shot); // the record's own direction: up, onto nothing
    EXPECT_EQ(m_decals.names.size(), 1u);
}

TEST_F(MonsterDamageTest, ACorpseTakesAtMostSixSplatsFromHits) {
    auto* corpse = Monster<MonsterTestCorpse>("corpse");
    ASSERT_NE(corpse, nullptr);
    // The killing hit bleeds on the corpse already and counts.
    corpse->TakeDamage(Hit(ai::kDmgClub, 1000.0f, Vec3{0.0f, -1.0f, 0.0f}));
    ASSERT_TRUE(corpse->IsDead());
    // The body has to outlive its death for later hits to land; Die of this class puts the state
    // thread into the dissolve state.
    ASSERT_FALSE(corpse->IsRemoved());
    EXPECT_EQ(corpse->m_deadBloodSplats, 1);
    // The clock stands still, so the interval for living creatures plainly does not hold back a
    // corpse. One splat from the killing hit plus five of these ten reach the limit of six.
    for (int32_t i = 0; i < 10; ++i) corpse->TakeDamage(Hit(ai::kDmgBullet, 5.0f, Vec3{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(corpse->m_deadBloodSplats, 6);
    EXPECT_EQ(m_decals.names.size(), 6u);
}

TEST_F(MonsterDamageTest, PainComesAtMostEveryTimeBetweenPain) {
    auto* creature = Monster<MonsterTestGibber>("gibber");
    ASSERT_NE(creature, nullptr);
    const float times[] = {10.0f, 11.0f, 11.9f, 12.1f};
    // The hit at 10 sets the next pain to 12, which refuses 11 and 11.9; 12.1 is past it and hurts
    // again.
    for (float time : times) {
        SetNow(time);
        creature->TakeDamage(Hit(ai::kDmgBullet, 1.0f));
    }
    EXPECT_EQ(creature->m_pains, 2); // at 10 and 12.1 (time_between_pain 2)
    // 12.1 + 2. Refused hits do not push the time on, or steady fire would suppress pain for good.
    EXPECT_FLOAT_EQ(creature->m_nextPainTime, 14.1f);
}

TEST_F(MonsterDamageTest, AnExplosionAboveAFifthOfTheHealthCastsAwayWhenTheModelHasTheSequence) {
    struct Case {
        const char* what;
        const char* def;
        uint32_t type;
        float amount;
        Vec3 direction;
        bool castAway;
    };
    // The threshold is 0.2 x 100 = 20 and must be exceeded, so 20 stays and 20.5 throws. The
    // cast-away bit skips the threshold, and a push straight down has no horizontal part to throw
    // along.
    const Case cases[] = {
        {"exactly 0.2 x the health", "caster", ai::kDmgExplosion, 20.0f, {1.0f, 0.0f, 0.0f}, false},
        {"above 0.2 x the health", "caster", ai::kDmgExplosion, 20.5f, {1.0f, 0.0f, 0.0f}, true},
        {"a bullet of any size", "caster", ai::kDmgBullet, 50.0f, {1.0f, 0.0f, 0.0f}, false},
        {"cast-away damage of any size", "caster", ai::kDmgBullet | ai::kDmgCastTargetAway, 1.0f,
         {0.0f, 0.0f, 1.0f}, true},
        {"a push straight down", "caster", ai::kDmgExplosion, 50.0f, {0.0f, -1.0f, 0.0f}, false},
        {"a model without the sequence", "monster", ai::kDmgExplosion, 50.0f, {1.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseMonster* creature = Monster(c.def);
        ASSERT_NE(creature, nullptr);
        // Guards the negative rows: if the model had no sequence for activity 128, they would pass
        // for the wrong reason.
        if (std::string(c.def) == "caster") {
            ASSERT_NE(creature->GetModel(), nullptr);
            ASSERT_NE(creature->GetModel()->FindSequenceByActivity(128), nullptr);
        }
        creature->TakeDamage(Hit(c.type, c.amount, c.direction));
        EXPECT_FALSE(creature->IsDead());
        EXPECT_EQ(creature->GetRunningStateId() == kStateCastedAway, c.castAway);
        if (c.castAway) {
            // The stored direction is horizontal. The throwing rows use unit vectors without a y
            // part, so x and z can be compared directly.
            EXPECT_FLOAT_EQ(creature->m_castedAwayDir.x, c.direction.x);
            EXPECT_FLOAT_EQ(creature->m_castedAwayDir.y, 0.0f);
            EXPECT_FLOAT_EQ(creature->m_castedAwayDir.z, c.direction.z);
        }
        // Each pass spawns at the origin, so this creature is retired before the next one appears
        // there.
        creature->Remove();
    }
}

TEST_F(MonsterDamageTest, TheHitDirectionIsKeptInTheCreaturesOwnAxes) {
    BaseMonster* creature = Monster("monster");
    ASSERT_NE(creature, nullptr);
    // Facing +x: a hit travelling along +x comes from behind.
    creature->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
    creature->TakeDamage(Hit(ai::kDmgBullet, 1.0f, Vec3{1.0f, 0.0f, 0.0f}));
    const Vec3 d = creature->m_lastDamageDir;
    EXPECT_NEAR(d.y, 0.0f, 1e-5f);
    // Only the length along the heading axis is checked here; the sign depends on which way the
    // matrix row points and is settled by the last check.
    EXPECT_NEAR(std::fabs(d.z), 1.0f, 1e-5f);
    EXPECT_NEAR(d.x, 0.0f, 1e-5f);
    // The negated hit expressed along the heading's axis (the third row).
    const Matrix4& world = creature->GetWorldTransform();
    // The hit is (1, 0, 0), so its negation dotted with the third row (m20, m21, m22) is -m20.
    EXPECT_NEAR(d.z, -world.m[2][0], 1e-5f);
}

TEST_F(MonsterDamageTest, AGrabbedCreatureIgnoresDamageUntilTheGrabEnds) {
    BaseMonster* creature = Monster("monster");
    ASSERT_NE(creature, nullptr);
    SequenceFrameCommand grab;
    // Command 24 starts the grab and 23 ends it; in between TakeDamage must change neither the
    // health nor the damage flags, even for a lethal blast.
    grab.command = 24;
    creature->HandleFrameCommand(grab, 0.0f);
    creature->TakeDamage(Hit(ai::kDmgBullet, 10.0f));
    creature->TakeDamage(Hit(ai::kDmgExplosion, 1000.0f));
    EXPECT_FLOAT_EQ(creature->m_health, 100.0f);
    EXPECT_EQ(creature->m_frameFlags & BaseMonster::kFrameDamaged, 0);
    SequenceFrameCommand release;
    release.command = 23;
    creature->HandleFrameCommand(release, 0.0f);
    creature->TakeDamage(Hit(ai::kDmgBullet, 10.0f));
    // 100 - 10: only the hit after the release counts, and the two ignored ones are not made up
    // for.
    EXPECT_FLOAT_EQ(creature->m_health, 90.0f);
    EXPECT_NE(creature->m_frameFlags & BaseMonster::kFrameDamagedRanged, 0);
}

TEST_F(MonsterDamageTest, TheGravityCommandsSwitchGravityAndStopTheFall) {
    BaseMonster* creature = Monster("monster");
    ASSERT_NE(creature, nullptr);
    // Values other than zero, so that the zeros checked below must have been written by the
    // commands.
    creature->m_verticalSpeed = -4.0f;
    creature->m_elevMemory = Vec3{1.0f, 0.0f, 0.0f};
    SequenceFrameCommand command;
    command.command = 33;
    creature->HandleFrameCommand(command, 0.0f);
    EXPECT_FALSE(creature->m_gravityEnabled);
    EXPECT_FLOAT_EQ(creature->m_verticalSpeed, 0.0f);
    // Set again because command 33 has just cleared it; command 34 has to clear it on its own.
    creature->m_verticalSpeed = -4.0f;
    command.command = 34;
    creature->HandleFrameCommand(command, 0.0f);
    EXPECT_TRUE(creature->m_gravityEnabled);
    EXPECT_FLOAT_EQ(creature->m_verticalSpeed, 0.0f);
    EXPECT_TRUE(creature->m_elevMemory == Vec3{});
}

TEST_F(MonsterDamageTest, AnIsolatedCreatureDiesInABlastAndItsDeathAsksCanGibWithAlwaysGib) {
    auto* creature = Monster<MonsterTestGibber>("gibber");
    ASSERT_NE(creature, nullptr);
    // Set by hand, in place of whatever isolates a creature in play; the other perception bits are
    // kept.
    creature->m_perceptionFlags = uint8_t(creature->m_perceptionFlags | BaseMonster::kPerceptSwarmIsolated);
    const int32_t gibs = CountOf("SimpleGib");
    creature->TakeDamage(Hit(ai::kDmgBullet, 1000.0f));
    EXPECT_TRUE(creature->IsRemoved());
    EXPECT_EQ(CountOf("PhysExplosion"), 1);
    // The hit was a plain bullet, so both bits must have been added on the way to CanGib, which
    // records the type it was given.
    EXPECT_EQ(creature->m_canGibType & (ai::kDmgExplosion | ai::kDmgAlwaysGib),
              ai::kDmgExplosion | ai::kDmgAlwaysGib);
    EXPECT_GT(CountOf("SimpleGib"), gibs);

    // Not isolated: no blast.
    BaseMonster* plain = Monster("monster");
    ASSERT_NE(plain, nullptr);
    plain->TakeDamage(Hit(ai::kDmgBullet, 1000.0f));
    // Still the one blast of the isolated creature: a second would make the count 2.
    EXPECT_EQ(CountOf("PhysExplosion"), 1);
}

TEST_F(MonsterDamageTest, DeathLeavesTheSquad) {
    auto* squad = static_cast<game::Squad*>(m_container->SpawnEntityByDefName("pack", "squad"));
    ASSERT_NE(squad, nullptr);
    BaseMonster* first = Monster("monster");
    BaseMonster* second = Monster("monster", Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_TRUE(first != nullptr && second != nullptr);
    game::Squad::AddMember(first, squad);
    game::Squad::AddMember(second, squad);
    ASSERT_EQ(squad->GetMemberCount(), 2);
    // Death must undo both sides of the link, the squad's count and the creature's own id of the
    // squad, while the survivor keeps its membership.
    first->TakeDamage(Hit(ai::kDmgBullet, 1000.0f));
    EXPECT_EQ(squad->GetMemberCount(), 1);
    EXPECT_FALSE(ai::EntityId::IsValid(first->m_squad));
    EXPECT_EQ(second->GetSquad(), squad);
}

} // namespace
} // namespace kyv::test
