// A creature's corpse and the player's abilities on it: the dissolve (in
// view, kept for ever, forced), the corpse in a wrong state, the fall of a
// creature cast away over nothing, the fatality's conditions, the harvest
// queries, and swarm isolation (a second input, the warning in the last
// tenth, the end in a blast).
#include <gtest/gtest.h>

#include "MonsterDamageTestWorld.h"
#include "render/ModelInstance.h"
#include "world/entity/DataDesc.h"

namespace kyv::test {
namespace {

using game::BaseMonster;

// Kills, isolates or pushes creatures, then steps them and checks what becomes of them through
// state ids, flags, timers and removal. Most tests set a member by hand between the damage and the
// next step, because the step is where the creature acts on it. The fixture adds a scene with
// render items, so that a corpse can be marked as seen, and that mark must be renewed before each
// step. Tests that go through a table of cases make a new creature for each row and remove it at
// the end.
class MonsterCorpseTest : public MonsterDamageWorldTest {
protected:
    // Kills the corpse with one hit of 1000. It returns null if the spawn failed, so callers check
    // the result before using it.
    MonsterTestCorpse* DeadCorpse() {
        auto* corpse = Monster<MonsterTestCorpse>("corpse");
        if (corpse == nullptr) return nullptr;
        corpse->TakeDamage(Hit(ai::kDmgClub, 1000.0f));
        EXPECT_TRUE(corpse->IsDead());
        return corpse;
    }
    // The scene's reserved items, so that entities get scene items of their
    // own (spawned after this); released after the entities are gone.
    void SetUp() override {
        MonsterDamageWorldTest::SetUp();
        // Without a world from the base SetUp there is nothing to prepare the scene for.
        if (HasFatalFailure()) return;
        GetScene().InitRender();
    }
    void TearDown() override {
        MonsterDamageWorldTest::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }
    // The creature's scene item marked drawn in the first view this frame,
    // as the visibility pass marks it.
    static void SeeNow(BaseMonster& creature) {
        // The creature needs a scene item of its own here, which is why the fixture sets up the
        // scene before anything is spawned.
        SceneItem* item = GetScene().GetItem(creature.m_sceneItem);
        ASSERT_NE(item, nullptr);
        GetScene().Mark(item->m_viewMask, item->m_viewFrame, 1u);
        ASSERT_TRUE(creature.IsVisible(BaseMonster::kSeenViewMask));
    }
};

TEST_F(MonsterCorpseTest, ACorpseDissolvesUnlessSeenKeptOrForced) {
    struct Case {
        const char* what;
        bool inView, notNeedDissolve, forced;
        float seconds; // until it is gone; 0: it stays
    };
    // dissolve_time 2, then the fade of 1 s; forced: 1 s, then the fade.
    const Case cases[] = {
        {"out of view", false, false, false, 3.0f},
        {"in view: never", true, false, false, 0.0f},
        {"corpse_not_dissolve: never", false, true, false, 0.0f},
        {"forced, even in view", true, false, true, 2.0f},
        {"corpse_not_dissolve is not forced", false, true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch belongs to the AI manager and outlives the row, so it is written both ways,
        // before the corpse is made.
        ai::GetAIManager()->m_forcedDissolving = c.forced;
        MonsterTestCorpse* corpse = DeadCorpse();
        ASSERT_NE(corpse, nullptr);
        corpse->m_notNeedDissolve = c.notNeedDissolve;
        const float start = Now();
        float gone = 0.0f;
        // A time of 0 means "not gone yet" and keeps the loop running; 200 steps bound the rows
        // whose corpse stays.
        for (int32_t i = 0; i < 200 && gone == 0.0f; ++i) {
            // The mark counts for the current frame, so it comes before the step that looks at it,
            // in each pass.
            if (c.inView) SeeNow(*corpse);
            Step(*corpse);
            if (corpse->IsRemoved()) gone = Now() - start;
            // While drawn the deadline keeps moving: dissolve_time ahead.
            if (c.inView && !c.forced && !corpse->IsRemoved() && i > 2) {
                ASSERT_NEAR(corpse->m_stateTimer, Now() + 2.0f, 1e-3f);
            }
        }
        // A corpse that stays is still waiting in its dissolve state after all the steps, so the
        // test removes it before the next row.
        if (c.seconds == 0.0f) {
            EXPECT_FALSE(corpse->IsRemoved());
            EXPECT_EQ(corpse->GetRunningStateId(), kStateDissolve);
            corpse->Remove();
        } else {
            EXPECT_NEAR(gone, c.seconds, 0.25f); // a frame for each change of stage
        }
        EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_FATAL), 0);
    }
}

TEST_F(MonsterCorpseTest, TheFadeDrivesTheDissolveControllerAndClearsTheHarvestFlag) {
    MonsterTestCorpse* corpse = DeadCorpse();
    ASSERT_NE(corpse, nullptr);
    ASSERT_NE(corpse->m_modelInstance, nullptr);
    // Set by hand so that its clearing can be seen. The qualified name picks the member of
    // BaseEntity even if a derived class has one of the same name.
    corpse->ai::BaseEntity::m_flags = uint8_t(corpse->ai::BaseEntity::m_flags | 0x80);
    float lastController = -1.0f;
    bool fading = false;
    for (int32_t i = 0; i < 80 && !corpse->IsRemoved(); ++i) {
        Step(*corpse);
        // The controller is unset until the fade begins, so the steps before that have nothing to
        // compare.
        if (!corpse->m_modelInstance->IsControllerSet(1)) continue;
        fading = true;
        const float controller = corpse->m_modelInstance->GetControllerValue(1);
        // The value may stand still but must not fall. The start of -1 lets the first reading
        // pass.
        EXPECT_GE(controller, lastController);
        lastController = controller;
        EXPECT_EQ(corpse->ai::BaseEntity::m_flags & 0x80, 0);
    }
    // Without this a corpse that never faded would skip the checks in the loop and go unnoticed.
    EXPECT_TRUE(fading);
    EXPECT_TRUE(corpse->IsRemoved());
    // The value is sampled once a step, so the last reading may lie a little short of the end of
    // the fade.
    EXPECT_GT(lastController, 0.8f);
}

TEST_F(MonsterCorpseTest, ADeathAnimationPlaysOutBeforeTheBodyGoes) {
    auto* creature = Monster<MonsterTestDying>("dying");
    ai::BaseEntity* killer = m_container->SpawnEntityByDefName("killer", "prop");
    ASSERT_TRUE(creature != nullptr && killer != nullptr);
    ai::DamageInfo damage;
    // The killer is passed as both inflictor and attacker, so that both pointers have something to
    // lose when the creature dies.
    damage.InitWithDir(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, 1000.0f, killer, killer, ai::kDmgBullet);
    creature->TakeDamage(damage);
    ASSERT_TRUE(creature->IsDead());
    EXPECT_FALSE(creature->IsRemoved());
    EXPECT_TRUE(creature->m_bDeathPose);
    EXPECT_EQ(creature->m_currentActivity, 178);
    // The body stays for the length of its animation, and the killer may be gone before it. The
    // stored damage therefore drops its entity pointers at death and keeps plain values such as
    // the amount.
    EXPECT_EQ(creature->m_lastDamage.m_attacker, nullptr);
    EXPECT_EQ(creature->m_lastDamage.m_inflictor, nullptr);
    EXPECT_FLOAT_EQ(creature->m_lastDamage.m_amount, 1000.0f);
    // No state runs during the death animation; the body goes when the sequence ends, not through
    // a dissolve state.
    EXPECT_TRUE(creature->m_stateThread.IsEmpty());
    Step(*creature, 10);
    EXPECT_FALSE(creature->IsRemoved());
    Step(*creature, 20); // the one-second sequence is over
    EXPECT_TRUE(creature->IsRemoved());
    EXPECT_EQ(m_log->Count(LOG_ERROR | LOG_FATAL), 0);
}

TEST_F(MonsterCorpseTest, TheGlowOfADeadCreatureFadesAndItsBitsGo) {
    auto* corpse = Monster<MonsterTestCorpse>("corpse");
    ASSERT_NE(corpse, nullptr);
    ASSERT_NE(corpse->m_modelInstance, nullptr);
    // The second argument is the mask of bits to change: 0x30000 sets two of the four bits that
    // 0xF0000 covers.
    corpse->m_modelInstance->SetEffectFlags(0x30000u, 0xF0000u);
    corpse->TakeDamage(Hit(ai::kDmgClub, 1000.0f));
    // Set after the kill to make the fade short: one step leaves a glow of 0.06 with the bits
    // still on, and two more take the timer below 0, where the bits are cleared.
    corpse->m_glowFadeoutTimer = 0.12f;
    Step(*corpse);
    EXPECT_FLOAT_EQ(corpse->m_modelInstance->GetGlowValue(), 0.06f);
    EXPECT_NE(corpse->m_modelInstance->GetEffectFlags() & 0xF0000u, 0u);
    Step(*corpse, 2);
    EXPECT_LT(corpse->m_glowFadeoutTimer, 0.0f);
    EXPECT_EQ(corpse->m_modelInstance->GetEffectFlags() & 0xF0000u, 0u);
    // The cleared bits must also be marked as changed, since a 0 in the flags alone looks the same
    // as a bit that was not touched.
    EXPECT_NE(corpse->m_modelInstance->GetEffectChangedMask() & 0xF0000u, 0u);
}

TEST_F(MonsterCorpseTest, ACorpseInAnotherStateIsLoggedAndRemoved) {
    auto* corpse = Monster<MonsterTestCorpse>("corpse");
    ASSERT_NE(corpse, nullptr);
    corpse->m_keepState = true; // the idle queued at spawn stays
    corpse->TakeDamage(Hit(ai::kDmgClub, 1000.0f));
    ASSERT_TRUE(corpse->IsDead());
    // The wrong state is noticed in the first step after the kill, not in TakeDamage.
    Step(*corpse);
    // The text has to match the logged message letter for letter, spelling included; the '1' is
    // the id of the idle state that was kept.
    EXPECT_TRUE(m_log->Has(LOG_FATAL, "Monster Corpse in inaceptable state '1'"));
    EXPECT_TRUE(corpse->IsRemoved());
}

TEST_F(MonsterCorpseTest, ACreatureCastAwayOverNothingDiesOfTheFallOnTheNextUpdate) {
    struct Case {
        const char* what;
        Vec3 at;
        bool dies;
    };
    const Case cases[] = {
        {"on the ground", {0.0f, 0.0f, 0.0f}, false},
        {"past the ground's edge", {90.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseMonster* creature = Monster("caster", c.at);
        ASSERT_NE(creature, nullptr);
        Step(*creature, 2); // settled: on the ground or falling
        // Pushed along its back axis: the front fall, the one the model has.
        creature->TakeDamage(Hit(ai::kDmgExplosion, 50.0f, Vec3{0.0f, 0.0f, 1.0f}));
        // TakeDamage itself switches the state, before any step is run.
        ASSERT_EQ(creature->GetRunningStateId(), kStateCastedAway);
        Step(*creature); // the push: the cast-away activity starts
        EXPECT_FALSE(creature->IsDead());
        EXPECT_EQ(creature->m_currentActivity, 128);
        // The step that pushes the creature leaves it alive even over nothing; this second one
        // looks for ground below and kills it if there is none.
        Step(*creature);
        EXPECT_EQ(creature->IsDead(), c.dies);
        creature->Remove();
    }
}

TEST_F(MonsterCorpseTest, AFatalityNeedsTheActivityTheWoundsTheFrontAndTheSameHeight) {
    struct Case {
        const char* what;
        int32_t fatality;
        float health;
        bool alwaysFatality;
        Vec3 player;
        bool allowed;
    };
    // The creature faces down negative z. Health of 50 passes and 51 does not, and the height
    // limit lies between 0.2 and 0.3. The row at 80 degrees keeps the distance of 2: 2 * sin 80 is
    // 1.9696 and 2 * cos 80 is 0.3473. The debug switch lifts the health condition but not the
    // need for an activity.
    const Case cases[] = {
        {"half the health, in front", 184, 50.0f, false, {0.0f, 0.0f, -2.0f}, true},
        {"no fatality activity, even with dbg_alwaysFatality", 0, 10.0f, true, {0.0f, 0.0f, -2.0f}, false},
        {"51 % health", 184, 51.0f, false, {0.0f, 0.0f, -2.0f}, false},
        {"51 % health with dbg_alwaysFatality", 184, 51.0f, true, {0.0f, 0.0f, -2.0f}, true},
        {"the player 0.3 higher", 184, 10.0f, false, {0.0f, 0.3f, -2.0f}, false},
        {"the player 0.2 higher", 184, 10.0f, false, {0.0f, 0.2f, -2.0f}, true},
        {"the player behind", 184, 10.0f, false, {0.0f, 0.0f, 2.0f}, false},
        {"the player 80 degrees aside", 184, 10.0f, false, {1.9696f, 0.0f, -0.3473f}, false},
    };
    ai::BaseEntity* player = m_container->SpawnEntityByDefName("player", "prop");
    ASSERT_NE(player, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is global, so each row writes it; the last row leaves it at 0.
        game::DbgAlwaysFatalityCvar().SetInt(c.alwaysFatality ? 1 : 0);
        auto* creature = Monster<MonsterTestFinisher>("finisher");
        ASSERT_NE(creature, nullptr);
        creature->m_fatality = c.fatality;
        // Health is set directly, without damage, so no hit reaction or death gets in the way of
        // the query.
        creature->m_health = c.health;
        player->SetPos(c.player);
        EXPECT_EQ(creature->CanDoFatality(player), c.allowed);
        creature->Remove();
    }
    // Without a player the answer is no, even for a creature that has just been spawned.
    EXPECT_FALSE(Monster<MonsterTestFinisher>("finisher")->CanDoFatality(nullptr));
}

TEST_F(MonsterCorpseTest, TheCorpseQueriesReadTheDefinitionAndTheHarvestClearsTheUser) {
    auto* finisher = Monster<MonsterTestFinisher>("finisher");
    BaseMonster* plain = Monster("monster");
    ai::BaseEntity* user = m_container->SpawnEntityByDefName("user", "prop");
    ASSERT_TRUE(finisher != nullptr && plain != nullptr && user != nullptr);
    EXPECT_EQ(finisher->GetCorpseGenes(), 3);
    // The plain creature shows the defaults: no genes, and a displacement of 1.5535 straight
    // ahead.
    EXPECT_EQ(plain->GetCorpseGenes(), 0);
    EXPECT_TRUE(finisher->GetFatalityDisp() == (Vec3{0.5f, 0.0f, -2.0f}));
    EXPECT_TRUE(plain->GetFatalityDisp() == (Vec3{0.0f, 0.0f, -1.5535f}));
    // No chest bone: the centre of the box.
    EXPECT_TRUE(plain->GetChestPos() == plain->GetCenterPos());

    plain->SetCorpseUser(user);
    EXPECT_EQ(plain->GetCorpseUser(), user);
    plain->ai::BaseEntity::m_flags = uint8_t(plain->ai::BaseEntity::m_flags | 0x80);
    // The harvest must release the corpse completely: both the user and the flag set just above
    // are gone afterwards.
    plain->OnHarvested(user);
    EXPECT_EQ(plain->GetCorpseUser(), nullptr);
    EXPECT_EQ(plain->ai::BaseEntity::m_flags & 0x80, 0);
}

TEST_F(MonsterCorpseTest, ASecondIsolationChangesNothing) {
    BaseMonster* creature = Monster("monster");
    ASSERT_NE(creature, nullptr);
    creature->m_ambush = true; // in ambush combat holds, so the hand-over to it shows
    ai::InputData input;
    creature->ActionIsolateFromSwarm(input);
    // The action switches the state at once, but the isolated flag is set by the step after it.
    EXPECT_EQ(creature->GetRunningStateId(), kStateSwarmIsolateStart);
    Step(*creature);
    ASSERT_NE(creature->m_perceptionFlags & BaseMonster::kPerceptSwarmIsolated, 0);
    Step(*creature, 3);
    EXPECT_EQ(creature->m_relationshipGroup, 31); // the walker has no isolation sequence
    EXPECT_EQ(creature->GetRunningStateId(), kStateCombat);
    const float timer = creature->m_swarmIsolateTimer;
    // A marker value: a second isolation that started over would overwrite the 7. No step runs in
    // between, so the timer must be exactly the same too.
    creature->m_swarmIsolateFullTime = 7.0f;
    creature->ActionIsolateFromSwarm(input);
    EXPECT_FLOAT_EQ(creature->m_swarmIsolateFullTime, 7.0f);
    EXPECT_FLOAT_EQ(creature->m_swarmIsolateTimer, timer);
    EXPECT_EQ(creature->GetRunningStateId(), kStateCombat);

    // A corpse is not isolated.
    BaseMonster* dead = Monster("monster");
    ASSERT_NE(dead, nullptr);
    dead->Kill();
    dead->ActionIsolateFromSwarm(input);
    // An id of 0 means that no state is running, so the action has not started one on the dead
    // creature.
    EXPECT_EQ(dead->GetRunningStateId(), 0);
}

TEST_F(MonsterCorpseTest, AnIsolatedCreatureWarnsInItsLastSecondAndThenExplodes) {
    BaseMonster* creature = Monster("monster");
    ASSERT_NE(creature, nullptr);
    ASSERT_NE(creature->m_modelInstance, nullptr);
    ai::InputData input;
    creature->ActionIsolateFromSwarm(input);
    Step(*creature);
    // The full time is 10 seconds, set in the first step, so the warning in the last tenth is due
    // at 1 second left.
    ASSERT_FLOAT_EQ(creature->m_swarmIsolateTimer, 10.0f);
    Step(*creature);
    EXPECT_NE(creature->m_modelInstance->GetEffectFlags() & 0x1000000u, 0u);
    EXPECT_EQ(creature->m_modelInstance->GetEffectFlags() & 0x2000000u, 0u);

    float warnedAt = -1.0f;
    for (int32_t i = 0; i < 400 && !creature->IsDead(); ++i) {
        Step(*creature);
        // Once the creature is dead its highlight no longer follows the timer, so the loop ends
        // before reading it.
        if (creature->IsDead()) break;
        const float highlight = creature->m_modelInstance->GetHighlightValue();
        // Remembers the timer at the first step that shows the warning. The highlight of the
        // isolation's start must have run out, and the value must have reached -0.25, where the
        // warning begins.
        if (warnedAt < 0.0f && creature->m_isolateHighlightTime == 0.0f && highlight <= -0.25f)
            warnedAt = creature->m_swarmIsolateTimer;
        if (warnedAt >= 0.0f) {
            // From -0.25 toward -0.8 as the end nears.
            EXPECT_NEAR(highlight, -(0.25f + 0.55f * (1.0f - creature->m_swarmIsolateTimer / 1.0f)), 1e-4f);
        }
    }
    EXPECT_LE(warnedAt, 1.0f);
    // The timer is read once a step, so the warning is first seen up to one step after the 1
    // second mark, between 0.949 and 1.
    EXPECT_GT(warnedAt, 1.0f - 0.051f);
    EXPECT_TRUE(creature->IsDead());
    EXPECT_TRUE(creature->IsRemoved());
    // The end makes one blast, and the creature is removed along with it, leaving no corpse.
    EXPECT_EQ(CountOf("PhysExplosion"), 1);
}

} // namespace
} // namespace kyv::test
