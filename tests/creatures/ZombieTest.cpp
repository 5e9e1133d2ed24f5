// The plain zombie over the walker on flat ground: the zombie count, the
// target scan and update (vehicles, height, dead targets, the artifact), the
// script target, the hit on the attack's frame command, the death chosen by
// damage kind and attacker speed with the ragdoll limit, the pieces a death
// leaves, the respawn (the mend for a zombie at the origin, the wait while
// its spawn point is seen, the level rule), the landing kill and the saved
// state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/BinaryBuffer.h"
#include "entities/Artifact.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/Sequence.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {
namespace {

using Death = BaseZombie::Death;

// Adds to the shared zombie world a way to build input arguments, a way to read which state a
// zombie runs, and a ready-made club hit that the damage tests adapt.
class ZombieTest : public test::ZombieWorldTest {
protected:
    static ai::Variant Text(const char* text) {
        ai::Variant value;
        value.SetString(text);
        return value;
    }
    // The zombie's running state id (0 when none runs).
    static int32_t RunningState(BaseZombie& zombie) {
        // The state thread is read through its own save image: a flag byte, a count, then the
        // first state's id. A change to that layout breaks this helper along with the saved games.
        // A failed save gives -1, so it can't be taken for the 0 of an idle thread.
        BinaryBuffer image;
        if (!zombie.GetStateThread().Save(image)) return -1;
        image.Rewind();
        uint8_t flags = 0;
        int32_t count = 0, id = 0;
        if (!image.ReadByte(flags) || !image.ReadValue(count) || count <= 0 || !image.ReadValue(id)) return 0;
        return id;
    }
    static int32_t RunningStateOf(BaseZombie& zombie) { return RunningState(zombie); }
    // The attacker is passed in because ChooseDeath looks at its speed; null stands for damage
    // without one. Tests that need another kind of damage overwrite m_type on the result and keep
    // the rest of the hit.
    static ai::DamageInfo Club(ai::BaseEntity* attacker, float amount = 100.0f) {
        ai::DamageInfo damage;
        damage.InitWithDir(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, amount, nullptr, attacker,
                           ai::kDmgClub);
        return damage;
    }
};

TEST_F(ZombieTest, TheClassRowsMakeZombiesAndThe301stIsReportedAndMade) {
    EXPECT_NE(BaseZombie::Cast(SpawnZombie("bare_zombie", Vec3{})), nullptr);
    EXPECT_TRUE(
        ai::IsKindOfGameClass(m_container->SpawnEntityByDefName("armed", "zombie_armed"), "BaseZombie"));
    EXPECT_TRUE(
        ai::IsKindOfGameClass(m_container->SpawnEntityByDefName("bomb", "zombie_bomb"), "BaseZombie"));
    // The three spawns above all count, the two derived kinds included. The loop then runs i from
    // 3 to 300, which makes 298 more and ends at 301, so only the last spawn goes over the limit.
    const int32_t before = BaseZombie::GetZombieCount();
    ASSERT_EQ(before, 3);
    // Cleared here so that the single error expected below can only come from the spawns in the
    // loop.
    m_log->Clear();
    BaseZombie* last = nullptr;
    for (int32_t i = before; i < BaseZombie::kMaxZombies + 1; ++i)
        last = BaseZombie::Cast(m_container->SpawnEntityByDefName(nullptr, "bare_zombie"));
    // The limit reports but does not refuse: the 301st zombie still has to exist and be counted.
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(BaseZombie::GetZombieCount(), 301);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Too many Zombie on map (max allowed 300 and try to spawn 301th)"));
    bool sourced = false;
    // rfind with position 0 can match only at the start of the line, so this is a starts-with test
    // on the source name.
    for (const std::string& line : m_log->SourcedLines())
        sourced = sourced || line.rfind("Vehicle/Zombie", 0) == 0;
    EXPECT_TRUE(sourced);
}

TEST_F(ZombieTest, TheScanTakesTheNearestLivingVehicleWithinReach) {
    struct Case {
        const char* what;
        Vec3 near, far;
        bool nearDead;
        int32_t expected; // 0 none, 1 near, 2 far
    };
    // The look radius is 35 (the keep distance of 42 divided by 1.2), so 36 and 40 are both out of
    // reach. The vehicle at height 17 is about 17.7 away, well within the radius and nearer than
    // the one at 30, so only its height can rule it out.
    const Case cases[] = {
        {"the nearer of two", Vec3{6, 1, 0}, Vec3{0, 1, 12}, false, 1},
        {"a dead one is passed over", Vec3{6, 1, 0}, Vec3{0, 1, 12}, true, 2},
        {"beyond the look radius", Vec3{36, 1, 0}, Vec3{0, 1, 40}, false, 0},
        {"too high", Vec3{5, 17, 0}, Vec3{0, 1, 30}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
        ASSERT_NE(zombie, nullptr);
        ai::BaseEntity* near = SpawnVehicle(c.near, Vec3{}, true);
        ai::BaseEntity* far = SpawnVehicle(c.far, Vec3{}, true);
        // Only the flag is set, the vehicle is not killed through damage, so it is the scan itself
        // that has to pass it over. The cast is there because the or of two small integers gives
        // an int.
        if (c.nearDead) near->m_flags = uint8_t(near->m_flags | ai::kEntityDead);
        zombie->ScanForTarget();
        const ai::EntityId expected = c.expected == 1   ? near->m_id
                                      : c.expected == 2 ? far->m_id
                                                        : ai::kNoEntity;
        EXPECT_EQ(zombie->GetCurrentTarget(), expected);
        // Taken out of the AI manager while the entities still exist, so that the next case's scan
        // meets only its own two vehicles. Remove marks an entity and the frame after it lets the
        // removal happen.
        ai::GetAIManager()->RemoveVehicle(near);
        ai::GetAIManager()->RemoveVehicle(far);
        for (ai::BaseEntity* e : {static_cast<ai::BaseEntity*>(zombie), near, far}) e->Remove();
        Frame();
    }
}

TEST_F(ZombieTest, ATargetIsKeptWithinReachAndDroppedBeyondOrWhenDead) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    ai::BaseEntity* vehicle = SpawnVehicle(Vec3{10, 1, 0}, Vec3{}, true);
    ASSERT_NE(zombie, nullptr);
    // A scan timer at zero makes the next update look for a target at once; a positive one leaves
    // it with the target it has.
    zombie->SetScanTimer(0.0f);
    zombie->UpdateTarget(kFrame);
    ASSERT_EQ(zombie->GetCurrentTarget(), vehicle->m_id);
    // Kept up to 1.2 x the look radius (42), no scan needed.
    zombie->SetScanTimer(10.0f);
    // 40 lies past the look radius of 35, so a fresh scan would not choose this vehicle. It stays
    // the target only through the wider keep distance, and 43 is past that too.
    vehicle->SetPos(Vec3{40, 1, 0});
    zombie->UpdateTarget(kFrame);
    EXPECT_EQ(zombie->GetCurrentTarget(), vehicle->m_id);
    vehicle->SetPos(Vec3{43, 1, 0});
    zombie->UpdateTarget(kFrame);
    EXPECT_EQ(zombie->GetCurrentTarget(), ai::kNoEntity);
    vehicle->SetPos(Vec3{10, 1, 0});
    zombie->SetScanTimer(0.0f);
    zombie->UpdateTarget(kFrame);
    ASSERT_EQ(zombie->GetCurrentTarget(), vehicle->m_id);
    // The scan that found the vehicle also set the timer anew, to a value between the two limits.
    EXPECT_GE(zombie->GetScanTimer(), BaseZombie::kScanMin);
    EXPECT_LE(zombie->GetScanTimer(), BaseZombie::kScanMax);
    vehicle->m_flags = uint8_t(vehicle->m_flags | ai::kEntityDead);
    zombie->UpdateTarget(kFrame);
    EXPECT_EQ(zombie->GetCurrentTarget(), ai::kNoEntity);
}

TEST_F(ZombieTest, ADeadScriptTargetIsRefusedAndTheOldOneKept) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    // At 60 the chosen vehicle is beyond both the look radius and the keep distance, while the
    // dead one is close by, so distance can't explain either result below.
    ai::BaseEntity* chosen = SpawnVehicle(Vec3{60, 1, 0}, Vec3{});
    ai::BaseEntity* dead = SpawnVehicle(Vec3{5, 1, 0}, Vec3{});
    ASSERT_NE(zombie, nullptr);
    dead->m_flags = uint8_t(dead->m_flags | ai::kEntityDead);
    zombie->SetAttackTarget(chosen);
    m_log->Clear();
    zombie->SetAttackTarget(dead);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, std::string("Zombie target '") + dead->GetName() + "' already dead"));
    EXPECT_EQ(zombie->GetScriptTarget(), chosen->m_id);
    // The script target wins over distance.
    zombie->UpdateTarget(kFrame);
    EXPECT_EQ(zombie->GetCurrentTarget(), chosen->m_id);

    // The input looks the name up; an unknown name is reported.
    m_log->Clear();
    // The input returns true even for an unknown name: the result says that the zombie knows the
    // input, not that a target was found. The failure shows only in the log and in the unchanged
    // script target.
    EXPECT_TRUE(zombie->AcceptEvent("SetAttackTarget", nullptr, nullptr, Text("nobody")));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Cann't find entity with name 'nobody'"));
    EXPECT_EQ(zombie->GetScriptTarget(), chosen->m_id);
    // Empty clears both the script target and the current one it set.
    EXPECT_TRUE(zombie->AcceptEvent("SetAttackTarget", nullptr, nullptr, Text("")));
    EXPECT_EQ(zombie->GetScriptTarget(), ai::kNoEntity);
    EXPECT_EQ(zombie->GetCurrentTarget(), ai::kNoEntity);
}

TEST_F(ZombieTest, TheInputsSwitchRunAndKillAndThe21stAlwaysThinkingIsReported) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    // A bodiless mark to run to.
    ai::BaseEntity* post = m_container->SpawnEntityByDefName("post", "vehicle");
    ASSERT_NE(zombie, nullptr);
    ASSERT_NE(post, nullptr);
    post->SetPos(Vec3{6, 0, -4});
    EXPECT_TRUE(zombie->AcceptEvent("DeactivateZombie", nullptr, nullptr, Text("")));
    // Activity, updating, visibility and collision are switched together. A zombie that missed one
    // of them would be, for example, unseen yet still hit by vehicles, so both directions check
    // all four.
    EXPECT_FALSE(zombie->IsActive());
    EXPECT_FALSE(zombie->IsUpdating());
    EXPECT_NE(zombie->m_flags & ai::kEntityHidden, 0);
    EXPECT_FALSE(zombie->IsCollisionEnabled());
    EXPECT_TRUE(zombie->AcceptEvent("ActivateZombie", nullptr, nullptr, Text("")));
    EXPECT_TRUE(zombie->IsActive());
    EXPECT_TRUE(zombie->IsUpdating());
    EXPECT_EQ(zombie->m_flags & ai::kEntityHidden, 0);
    EXPECT_TRUE(zombie->IsCollisionEnabled());

    // ScriptRunTo takes the named entity's place and runs there.
    EXPECT_TRUE(zombie->AcceptEvent("ScriptRunTo", nullptr, nullptr, Text(post->GetName())));
    EXPECT_EQ(RunningStateOf(*zombie), kStateScriptRunTo);
    // The mark is about 7.2 units off, so arriving within 1.2 in three seconds takes some 2 units
    // a second, more than the walk's 1.5. Once there, the state has to end by itself.
    Frames(int32_t(3.0f / kFrame));
    const Vec3 at = zombie->GetWorldPosition();
    EXPECT_LT(std::hypot(at.x - 6.0f, at.z + 4.0f), 1.2f);
    EXPECT_NE(RunningStateOf(*zombie), kStateScriptRunTo);

    // Die kills it at once; a second Die changes nothing.
    EXPECT_TRUE(zombie->AcceptEvent("Die", post, nullptr, Text("")));
    EXPECT_NE(zombie->m_flags & ai::kEntityDead, 0);
    const float delay = zombie->m_thinkDelay;
    EXPECT_TRUE(zombie->AcceptEvent("Die", post, nullptr, Text("")));
    EXPECT_FLOAT_EQ(zombie->m_thinkDelay, delay);

    m_log->Clear();
    std::vector<BaseZombie*> thinkers;
    // Makes 21 thinkers. As with the zombie count, passing the limit is logged once and the flag
    // is set all the same, so the count reads 21.
    for (int32_t i = 0; i < BaseZombie::kMaxAlwaysThink + 1; ++i) {
        thinkers.push_back(BaseZombie::Cast(m_container->SpawnEntityByDefName(nullptr, "bare_zombie")));
        thinkers.back()->SetAlwaysThink(true);
    }
    EXPECT_EQ(BaseZombie::GetAlwaysThinkCount(), 21);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(
        m_log->Has(LOG_ERROR, "Too many Zombies has flag always think (max allowed 20 and try to set 21th)"));
    thinkers.back()->SetAlwaysThink(false);
    EXPECT_EQ(BaseZombie::GetAlwaysThinkCount(), 20);
    // Removing a zombie has to give back its place in the always-think count, or the static count
    // would drift up from one level to the next. Twenty of these still hold the flag, so the count
    // goes from 20 to 0.
    for (BaseZombie* z : thinkers) z->Remove();
    Frames(2);
    EXPECT_EQ(BaseZombie::GetAlwaysThinkCount(), 0);
}

TEST_F(ZombieTest, AWorkingArtifactWithinReachCallsTheZombieUntilItStops) {
    auto* artifact = Artifact::Cast(m_container->SpawnEntityByDefName("artifact_1", "artifact"));
    ASSERT_NE(artifact, nullptr);
    artifact->SetPos(Vec3{0, 0, -11});
    ASSERT_TRUE(artifact->InitPhysics());
    ASSERT_TRUE(artifact->IsWorking());
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    // This one is 31 units from the artifact, outside its call of 12, but about 20 from the
    // vehicle, inside the look radius. It therefore takes the vehicle, while the first zombie, 11
    // from the artifact, leaves the vehicle 3 units away alone.
    BaseZombie* distant = SpawnZombie("zombie", Vec3{0, 0, 20});
    SpawnVehicle(Vec3{3, 1, 0}, Vec3{}, true);
    // Within 1.2 x 10: the artifact is taken over the nearer vehicle.
    zombie->ScanForTarget();
    EXPECT_EQ(zombie->GetArtifact(), artifact->m_id);
    // The artifact and the current target exclude each other: a called zombie has no vehicle to
    // attack.
    EXPECT_EQ(zombie->GetCurrentTarget(), ai::kNoEntity);
    distant->ScanForTarget();
    EXPECT_EQ(distant->GetArtifact(), ai::kNoEntity);
    EXPECT_NE(distant->GetCurrentTarget(), ai::kNoEntity);
    Frame();
    EXPECT_EQ(RunningState(*zombie), kStateInvestigateSound);
    // An artifact that stops working is dropped.
    artifact->SetActive(false);
    zombie->UpdateTarget(kFrame);
    EXPECT_EQ(zombie->GetArtifact(), ai::kNoEntity);
}

TEST_F(ZombieTest, TheAttackFrameCommandHitsATargetInReachAndInFront) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    ASSERT_NE(zombie, nullptr);
    // The pose has to be applied before the wrist is read, since the targets below are placed
    // relative to where the hand is in the attack.
    zombie->SetActivity(BaseZombie::kActivityAttack, false, true, false);
    zombie->ApplyCurrentPose();
    const int32_t wrist = zombie->FindBone("Rwrist");
    ASSERT_GE(wrist, 0);
    const Vec3 hand = zombie->GetBoneWorldTransform(wrist).GetTranslation();
    struct Case {
        const char* what;
        Vec3 centre;   // of the target, a box of half size (1, 1, 1) ...
        Vec3 halfSize; // ... or this
        int32_t activity;
        bool hit;
    };
    // The first box has its near face 0.3 ahead of the hand along z and the second 0.6, so the
    // reach ends between them. The third spans x from 0 to 8 and z from -4 to 4, which brings it
    // up to the zombie, but its centre lies straight to the side while the zombie faces -z.
    const Case cases[] = {
        {"in reach ahead", Vec3{0, hand.y, hand.z - 1.3f}, Vec3{1, 1, 1}, BaseZombie::kActivityAttack, true},
        {"out of reach", Vec3{0, hand.y, hand.z - 1.6f}, Vec3{1, 1, 1}, BaseZombie::kActivityAttack, false},
        {"in reach but aside", Vec3{4, hand.y, 0}, Vec3{4, 1, 4}, BaseZombie::kActivityAttack, false},
        {"not attacking", Vec3{0, hand.y, hand.z - 1.3f}, Vec3{1, 1, 1}, BaseZombie::kActivityIdle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai::BaseEntity* target = SpawnVehicle(c.centre, Vec3{});
        // Reach is measured to the target's box and not to its centre, so the bounds have to be
        // set before the hit.
        target->SetLocalBounds(c.halfSize * -1.0f, c.halfSize);
        zombie->SetAttackTarget(target);
        zombie->UpdateTarget(kFrame);
        // Written straight to the field and not through SetActivity, so that the pose in which the
        // hand was measured is left as it is and only the activity differs.
        zombie->m_currentActivity = c.activity;
        const float health = target->m_health;
        // Stands for the command the attack sequence gives at its hitting frame; the parameter
        // names the bone the reach is measured from.
        SequenceFrameCommand command;
        command.command = BaseZombie::kFrameAttackHit;
        command.params = "Rwrist";
        zombie->HandleFrameCommand(command, 0.0f);
        EXPECT_FLOAT_EQ(health - target->m_health, c.hit ? 3.0f : 0.0f);
        target->Remove();
        Frame();
    }
}

TEST_F(ZombieTest, TheDeathFollowsTheKindAndTheAttackersSpeedWithTheRagdollLimit) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    ASSERT_NE(zombie, nullptr);
    ai::BaseEntity* fast = SpawnVehicle(Vec3{0, 50, 0}, Vec3{25, 0, 0});
    ai::BaseEntity* slow = SpawnVehicle(Vec3{5, 50, 0}, Vec3{0, 0, 14});
    // The choice of death depends on the attacker's speed, so first make sure that the spawn
    // velocity is really what the entity reports.
    ASSERT_NEAR(fast->GetLinearVelocity().Length(), 25.0f, 1e-3f);
    struct Case {
        const char* what;
        ai::BaseEntity* attacker;
        uint32_t type;
        int32_t ragdolls; // live ones before
        Death often;
        int32_t minOften; // of 100 draws
    };
    // With no live ragdolls the choice is partly random, and 70 of 100 is a loose lower bound.
    // With six live ones no more ragdolls are given, so gibs must come up in all 100 draws. Heat
    // is the exception: it gives a burning ragdoll even at the limit.
    const Case cases[] = {
        {"club at 25", fast, ai::kDmgClub, 0, Death::Gibs, 70},
        {"club at 14", slow, ai::kDmgClub, 0, Death::Ragdoll, 70},
        {"club at 14 past the limit", slow, ai::kDmgClub, 6, Death::Gibs, 100},
        {"fall", nullptr, ai::kDmgFall, 0, Death::Ragdoll, 70},
        {"explosion", nullptr, ai::kDmgExplosion, 6, Death::Gibs, 100},
        {"heat", nullptr, ai::kDmgHeat, 6, Death::BurningRagdoll, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ai::BaseEntity*> ragdolls;
        for (int32_t i = 0; i < c.ragdolls; ++i)
            ragdolls.push_back(m_container->SpawnEntityByDefName(nullptr, "zombie_ragdoll"));
        // The live count is shared by all ragdolls, so one left over from the row before would
        // change this row's result. That is why the loop ends with removals and two frames.
        ASSERT_EQ(ai::RagdollEntity::GetLiveCount(), c.ragdolls);
        ai::DamageInfo damage = Club(c.attacker);
        damage.m_type = c.type;
        // A fixed seed gives the same 100 draws on each run, so the bound can't fail by chance.
        SRand(77);
        int32_t often = 0, other = 0;
        for (int32_t i = 0; i < 100; ++i) (zombie->ChooseDeath(damage) == c.often ? often : other)++;
        EXPECT_GE(often, c.minOften);
        // The rest is the other of gibs and ragdoll, never chopped.
        EXPECT_EQ(often + other, 100);
        for (ai::BaseEntity* r : ragdolls) r->Remove();
        Frames(2);
    }
    // The seeded draws repeat.
    SRand(5);
    Death first[10];
    // Ten deaths drawn after the same seed must come out the same twice. This holds only while
    // ChooseDeath takes its randomness from the generator SRand seeds.
    for (Death& d : first) d = zombie->ChooseDeath(Club(fast));
    SRand(5);
    for (Death d : first) EXPECT_EQ(zombie->ChooseDeath(Club(fast)), d);
}

TEST_F(ZombieTest, ARunOverZombieLeavesItsPiecesAndWaitsHiddenAtItsSpawnPoint) {
    struct Case {
        const char* what;
        uint32_t type;
        const char* pieceClass;
        int32_t pieces;
    };
    const Case cases[] = {
        {"explosion: gibs", ai::kDmgExplosion, "SimpleGib", 2},
        {"heat: a burning ragdoll", ai::kDmgHeat, "RagdollEntity", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseZombie* zombie = SpawnZombie("zombie", Vec3{2, 0, 0});
        ASSERT_NE(zombie, nullptr);
        // Moved off its spawn point before the kill, so that the position check below shows the
        // death carrying it back to (2, 0, 0).
        zombie->SetPos(Vec3{4, 0, 3});
        // Compared as a difference, since pieces left by an earlier case may still be there.
        const int32_t before = CountOf(c.pieceClass);
        ai::DamageInfo damage = Club(nullptr);
        damage.m_type = c.type;
        zombie->TakeDamage(damage);
        EXPECT_NE(zombie->m_flags & ai::kEntityDead, 0);
        EXPECT_EQ(CountOf(c.pieceClass) - before, c.pieces);
        // The dead zombie is kept, hidden and without collision, because the same entity comes
        // back later. Its think delay is the respawn wait, 30 seconds unless the cvar is changed.
        EXPECT_FALSE(zombie->IsRemoved());
        EXPECT_NE(zombie->m_flags & ai::kEntityHidden, 0);
        EXPECT_FALSE(zombie->IsCollisionEnabled());
        EXPECT_NEAR((zombie->GetWorldPosition() - Vec3{2, 0, 0}).Length(), 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(zombie->m_thinkDelay, 30.0f);
        zombie->Remove();
        Frames(2);
    }
}

TEST_F(ZombieTest, AZombieAtTheOriginRespawnsAndTheLevelRuleRemovesInstead) {
    struct Case {
        const char* what;
        Vec3 at;
        bool levelRespawn;
        bool respawns;
    };
    // The first row guards against taking a spawn position of zero for "no spawn point";
    // HasSpawnPoint must be true there as well.
    const Case cases[] = {
        {"at the origin", Vec3{0, 0, 0}, true, true},
        {"elsewhere", Vec3{5, 0, -5}, true, true},
        {"respawn off", Vec3{5, 0, -5}, false, false},
    };
    game::GetZombieRespawnTimerCvar().SetFloat(2.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ai::SetZombieRespawn(c.levelRespawn);
        SetView(Vec3{0, 2, 10});
        BaseZombie* zombie = SpawnZombie("zombie", c.at);
        ASSERT_NE(zombie, nullptr);
        EXPECT_TRUE(zombie->HasSpawnPoint());
        // The id is kept because the pointer may not be used once the removal has gone through;
        // looking the id up then gives null.
        const ai::EntityId id = zombie->m_id;
        zombie->Die();
        if (!c.respawns) {
            EXPECT_TRUE(zombie->IsRemoved());
            Frames(2);
            EXPECT_EQ(ai::EntityId::Get(id), nullptr);
            continue;
        }
        // The body is moved away and the view taken far off: the first shows that the respawn
        // restores the position, the second keeps a seen spawn point from delaying it.
        zombie->SetPos(Vec3{9, 0, 9});
        SetView(Vec3{0, 2, 90});
        // The timer is 2 seconds: at 1.9 the zombie must still be dead, and 0.3 later, at about
        // 2.2, alive.
        Frames(int32_t(1.9f / kFrame));
        EXPECT_NE(zombie->m_flags & ai::kEntityDead, 0);
        Frames(int32_t(0.3f / kFrame));
        EXPECT_EQ(zombie->m_flags & ai::kEntityDead, 0);
        EXPECT_EQ(zombie->m_flags & ai::kEntityHidden, 0);
        EXPECT_TRUE(zombie->IsCollisionEnabled());
        EXPECT_FLOAT_EQ(zombie->m_health, zombie->m_maxHealth);
        EXPECT_NEAR((zombie->GetWorldPosition() - c.at).Length(), 0.0f, 0.05f);
        zombie->Remove();
        Frames(2);
    }
    // The respawn rule is global and the last case turned it off, so it is turned on again for the
    // tests that follow.
    ai::SetZombieRespawn(true);
}

TEST_F(ZombieTest, AZombieKilledWhileItsSpawnPointIsSeenWaitsInOneSecondSteps) {
    game::GetZombieRespawnTimerCvar().SetFloat(1.0f);
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{3, 0, 3});
    ASSERT_NE(zombie, nullptr);
    zombie->Die();
    SetView(Vec3{3, 2, 8});
    // The timer runs out; then every second it looks again.
    Frames(int32_t(1.1f / kFrame));
    EXPECT_NE(zombie->m_flags & ai::kEntityDead, 0);
    // The one-second timer ran out about 0.1 seconds ago, so a newly set delay has some 0.9 left.
    // The lower bound tells that from a delay that merely ran down to zero.
    EXPECT_GT(zombie->m_thinkDelay, 0.5f);
    EXPECT_LE(zombie->m_thinkDelay, 1.0f);
    Frames(int32_t(3.0f / kFrame));
    EXPECT_NE(zombie->m_flags & ai::kEntityDead, 0);
    // Once the view leaves, the next look brings it back: within a second.
    SetView(Vec3{3, 2, 90});
    // Stops at the first frame that finds it alive. The limit of 1.1 seconds is one waiting step
    // and a little more, since the last look may have been just before the view left.
    for (int32_t i = 0; i < int32_t(1.1f / kFrame) && (zombie->m_flags & ai::kEntityDead) != 0; ++i) Frame();
    EXPECT_EQ(zombie->m_flags & ai::kEntityDead, 0);
}

TEST_F(ZombieTest, ALandingAfterAFallFasterThanSevenKillsWithFallDamage) {
    struct Case {
        float speed;
        bool dies;
    };
    for (const Case& c : {Case{-8.0f, true}, Case{-6.5f, false}}) {
        SCOPED_TRACE(c.speed);
        // Spawned just above the ground so that a single think lands it, with the falling speed
        // set by hand below.
        BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0.05f, 0});
        ASSERT_NE(zombie, nullptr);
        zombie->SetActivity(BaseZombie::kActivityRun, true, true, false);
        zombie->m_verticalSpeed = c.speed;
        // Queued states are dropped so that they can't interfere, and LifeThink is called
        // directly, which leaves the landing as the only thing this think has to judge.
        zombie->GetStateThread().Clear();
        zombie->LifeThink();
        EXPECT_EQ((zombie->m_flags & ai::kEntityDead) != 0, c.dies);
        zombie->Remove();
        Frames(2);
    }
}

TEST_F(ZombieTest, AWalkingZombieIsCarriedByItsAnimationAlongTheGround) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    ASSERT_NE(zombie, nullptr);
    // Without its states the zombie makes no choices of its own, and the walk is asked for again
    // after each frame so that it stays the activity throughout.
    zombie->GetStateThread().Clear();
    zombie->SetActivity(BaseZombie::kActivityWalk, true, true, false);
    for (int32_t i = 0; i < 20; ++i) {
        Frame();
        zombie->SetActivity(BaseZombie::kActivityWalk, true, false, false);
    }
    const Vec3 at = zombie->GetWorldPosition();
    // About 1.5 units a second along -z for one second, on the ground.
    EXPECT_LT(at.z, -1.0f);
    EXPECT_NEAR(at.y, 0.0f, 0.2f);
    // Far from every view nothing thinks.
    SetView(Vec3{0, 2, 200});
    // Ten frames are about half a second, in which a walking zombie would cover some 0.75 units.
    // Standing still shows that the animation's motion is applied only when it thinks.
    Frames(10);
    EXPECT_NEAR((zombie->GetWorldPosition() - at).Length(), 0.0f, 1e-4f);
}

TEST_F(ZombieTest, ThePhysicsSetUpMakesTheBodyALevelLoadSpawnedWithout) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    ASSERT_NE(zombie, nullptr);
    // As after a spawn that came before the level's physics world.
    zombie->ReleasePhysics();
    // The hit boxes are let go separately from the body; both must be gone to match a zombie
    // spawned without a physics world.
    zombie->DestroyHitBoxes();
    ASSERT_EQ(zombie->GetCharacterBody(), nullptr);
    EXPECT_TRUE(zombie->InitPhysics());
    EXPECT_NE(zombie->GetCharacterBody(), nullptr);
    EXPECT_GT(zombie->GetHitBoxCount(), 0);
    ASSERT_NE(zombie->m_physicsObject, nullptr);
    EXPECT_FALSE(zombie->m_physicsObject->IsStaticOrKinematic());
    EXPECT_EQ(zombie->m_physicsObject->GetCollisionGroup(), kPhysicsGroupVolume);
    // A second set-up keeps the body it has.
    PhysicsCharacter* body = zombie->GetCharacterBody();
    EXPECT_TRUE(zombie->InitPhysics());
    EXPECT_EQ(zombie->GetCharacterBody(), body);
}

// A body of the vehicles' group that records what it collides with.
class CollisionRecorder : public ai::BaseEntity {
public:
    // A record names both entities, and side tells which of them this one is: on side 0 it is a,
    // so the other is b. Only the begin of a contact is noted, so one that lasts many steps adds a
    // single entry.
    void OnCollision(const ai::ContactRecord& record, int32_t side) override {
        ai::BaseEntity* other = side == 0 ? record.b : record.a;
        if (record.state == ai::kCollisionBegin && other != nullptr) met.push_back(other->m_id);
    }
    std::vector<ai::EntityId> met;
};

TEST_F(ZombieTest, AVehicleDrivingThroughAZombieCollidesWithItAndDrivesOn) {
    ai::ContactPairs::InstallHooks();
    struct Case {
        const char* what;
        bool collision;
    };
    for (const Case& c : {Case{"standing", true}, Case{"collision off (dead or inactive)", false}}) {
        SCOPED_TRACE(c.what);
        BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
        ASSERT_NE(zombie, nullptr);
        zombie->SetCollisionEnabled(c.collision);
        // No def makes this class, so it is created by hand and has to get its id from the
        // container before it can take part in contacts.
        auto* car = new CollisionRecorder();
        ASSERT_FALSE(m_container->AllocateId(car).IsNone());
        PhysicsMassParams params;
        params.m_mass = 1500.0f;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), Matrix4::FromTranslation(Vec3{0, 1.2f, 6}), Vec3{1, 0.6f, 2}, 0, params);
        ASSERT_NE(body, nullptr);
        body->SetCollisionGroup(kPhysicsGroupVehicle);
        // Body and entity are linked both ways: the owner is how a contact on the body leads back
        // to the entity that is told of it.
        body->m_owner = car;
        car->m_physicsObject = body;
        body->SetLinearVelocity(Vec3{0, 0, -25});
        // At 25 units a second, 30 steps of 1/60 carry the car 12.5 units, from z = 6 to about
        // -6.5 and so right through the zombie. Only the physics is stepped, so the zombie does
        // not think or move meanwhile.
        for (int32_t i = 0; i < 30; ++i) PhysicsWorld::Step(1.0f / 60.0f);
        ai::ContactPairs::Dispatch();
        EXPECT_EQ(std::count(car->met.begin(), car->met.end(), zombie->m_id), c.collision ? 1 : 0);
        // No response: it drove on through.
        EXPECT_LT(body->GetLinearVelocity().z, -20.0f);
        car->Remove();
        zombie->Remove();
        Frames(2);
    }
    // The hooks are global and must not outlive the test that installed them.
    ai::ContactPairs::RemoveHooks();
}

TEST_F(ZombieTest, ATruckThatRunsAZombieOverKillsItWithClubDamage) {
    ai::ContactPairs::InstallHooks();
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{0, 0, 0});
    ASSERT_NE(zombie, nullptr);
    // The demo's zombies die of any hit.
    zombie->m_health = 1.0f;
    auto* truck = new ai::Vehicle();
    ASSERT_FALSE(m_container->AllocateId(truck).IsNone());
    PhysicsMassParams params;
    params.m_mass = 1500.0f;
    PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
        Matrix4::Identity(), Matrix4::FromTranslation(Vec3{0, 1.2f, 6}), Vec3{1, 0.6f, 2}, 0, params);
    ASSERT_NE(body, nullptr);
    body->SetCollisionGroup(kPhysicsGroupVehicle);
    body->m_owner = truck;
    truck->m_physicsObject = body;
    body->SetLinearVelocity(Vec3{0, 0, -20});
    // Contacts are handed out after each step, unlike in the test above, so the loop ends on the
    // step that kills. At 20 units a second the truck's centre reaches the zombie after about 18
    // of the 30 steps.
    for (int32_t i = 0; i < 30 && (zombie->m_flags & ai::kEntityDead) == 0; ++i) {
        PhysicsWorld::Step(1.0f / 60.0f);
        ai::ContactPairs::Dispatch();
    }
    EXPECT_NE(zombie->m_flags & ai::kEntityDead, 0);
    EXPECT_LT(body->GetLinearVelocity().z, -15.0f);
    ai::ContactPairs::RemoveHooks();
}

TEST_F(ZombieTest, TheSavedStateComesBackAndAShortImageIsRefused) {
    BaseZombie* zombie = SpawnZombie("zombie", Vec3{1, 0, 2});
    ai::BaseEntity* vehicle = SpawnVehicle(Vec3{4, 1, 0}, Vec3{});
    ASSERT_NE(zombie, nullptr);
    zombie->SetAttackTarget(vehicle);
    zombie->UpdateTarget(kFrame);
    zombie->SetAlwaysThink(true);
    // Leaves a script run in progress, so that the image also holds a running state for the copy
    // to take up.
    zombie->GoToPos(Vec3{10, 0, 10});
    BinaryBuffer image;
    ASSERT_TRUE(zombie->SaveState(image));

    // Spawned elsewhere on purpose: a spawn position of (1, 0, 2) on the copy can then only come
    // from the image.
    BaseZombie* copy = SpawnZombie("zombie", Vec3{7, 0, 7});
    ASSERT_NE(copy, nullptr);
    image.Rewind();
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_EQ(copy->GetScriptTarget(), vehicle->m_id);
    EXPECT_EQ(copy->GetCurrentTarget(), vehicle->m_id);
    EXPECT_TRUE(copy->HasSpawnPoint());
    EXPECT_NEAR((copy->GetSpawnPosition() - Vec3{1, 0, 2}).Length(), 0.0f, 1e-4f);
    EXPECT_EQ(RunningState(*copy), kStateScriptRunTo);
    EXPECT_TRUE(copy->IsAlwaysThinking());
    // Restoring the flag has to count the copy too: the original and the copy make 2.
    EXPECT_EQ(BaseZombie::GetAlwaysThinkCount(), 2);

    // Every cut of the image is refused or read without running past it.
    for (uint32_t cut = 0; cut < image.GetSize(); cut += 7) {
        // Takes the first 0, 7, 14 and so on bytes of the image. A fresh zombie is used for each
        // length, so what a failed restore has already changed does not reach the next try.
        BinaryBuffer shortImage;
        shortImage.Write(image.GetData(), cut);
        shortImage.Rewind();
        BaseZombie* other = SpawnZombie("zombie", Vec3{-7, 0, 7});
        EXPECT_FALSE(other->RestoreState(shortImage));
        EXPECT_LE(shortImage.GetReadPos(), cut);
        other->Remove();
    }
    Frames(2);
}

} // namespace
} // namespace kyv::game
