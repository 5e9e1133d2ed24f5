// The Annihilator: its keys, the ram and hip zones by activity and what
// they do to creatures, the player, breakables and walls, the damage value
// and the flinch, the bolt and the view shake, aim, turn speeds, the route
// walk, perception, readiness, the state choice and the saved members.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AnnihilatorTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "render/ModelInstance.h"
#include "world/entity/BreakableEntity.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::test {
namespace {

using game::Annihilator;
using game::BaseMonster;
using game::DisrupterProjectile;

// Spawns Annihilators from test definitions and checks their behaviour mostly one method at a
// time. The cases write inputs such as the current activity, the perception flags or the timer
// step straight into the members, call the method, then read back members, blows or bolts, so most
// results don't need a whole think to run. The definition "annihilator" sets its own keys while
// "annihilator_plain" falls back on defaults, and the difference between the two tells a value
// that was read from one that was not. An unturned Annihilator faces along -z, which is why
// targets in front of it have a negative z.
class AnnihilatorTest : public AnnihilatorWorldTest {
protected:
    // Deals bullet damage with no entities behind it through TakeDamage, so the damage value and
    // the flinch change by the same path as for a real blow.
    static void Hit(Annihilator& annihilator, float amount) {
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, amount, ai::kDmgBullet);
        annihilator.TakeDamage(damage);
    }
    // Looks the parameter up by name on each call, so a case need not hold an index.
    static float Pose(const Annihilator& annihilator, const char* name) {
        return annihilator.GetPoseParameter(LookupPoseParameter(name));
    }
};

// Spawns one Annihilator with keys and one without most of them. Almost every key checked on both
// differs between the two, for example a stamp damage of 250 against 100, so a key that is ignored
// shows up as a wrong number.
TEST_F(AnnihilatorTest, SpawnReadsItsKeysAndKeepsTheDefaultsOfWhatItLacks) {
    Annihilator* keyed = Make("annihilator");
    Annihilator* plain = Make("annihilator_plain", Vec3{20.0f, 0.0f, 0.0f});
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(plain, nullptr);

    EXPECT_EQ(keyed->m_ramBone, keyed->FindBone("root"));
    EXPECT_EQ(keyed->m_hipBone, keyed->FindBone("Pelvis"));
    EXPECT_EQ(keyed->m_fireBone, keyed->FindBone("Fire_01"));
    // FindBone gives -1 for a name it doesn't know, so the equality for the ram bone above would
    // also hold if both lookups had failed.
    EXPECT_NE(keyed->m_ramBone, -1);
    EXPECT_FLOAT_EQ(keyed->m_ramAttack.GetDamage(), 3.0f);
    EXPECT_FLOAT_EQ(keyed->m_stampDamage, 250.0f);
    EXPECT_FLOAT_EQ(keyed->m_stampRadius, 5.0f);
    EXPECT_FLOAT_EQ(keyed->m_fireProbability, 0.5f);
    EXPECT_FLOAT_EQ(keyed->m_shakeRadius, 30.0f);
    EXPECT_FLOAT_EQ(keyed->m_shakeAmplitude, 2.0f);
    EXPECT_FLOAT_EQ(keyed->m_shakeFrequency, 6.0f);
    EXPECT_FLOAT_EQ(keyed->m_shakeTime, 0.75f);

    // The walker has no "Root" or "Hip"; a radius and a damage that are no
    // numbers keep the defaults.
    EXPECT_EQ(plain->m_ramBone, -1);
    EXPECT_EQ(plain->m_hipBone, -1);
    EXPECT_EQ(plain->m_fireBone, plain->FindBone("Fire_01"));
    EXPECT_FLOAT_EQ(plain->m_ramAttack.GetDamage(), 1.0f);
    EXPECT_FLOAT_EQ(plain->m_stampDamage, 100.0f);
    EXPECT_FLOAT_EQ(plain->m_stampRadius, 4.0f);
    EXPECT_FLOAT_EQ(plain->m_fireProbability, 0.8f);
    EXPECT_FLOAT_EQ(plain->m_shakeRadius, 20.0f);
    EXPECT_FLOAT_EQ(plain->m_shakeTime, 0.5f);

    EXPECT_EQ(plain->m_hullType, 5);
    EXPECT_FLOAT_EQ(plain->m_distToFeel, 5.0f);
    EXPECT_FLOAT_EQ(plain->m_yawToFace, 20.0f);
    // The dot product limit is the cosine of the yaw limit of 20 degrees, about 0.94. The two
    // members describe one angle and have to change together.
    EXPECT_NEAR(plain->m_minDotProductToFace, std::cos(20.0f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_TRUE(plain->m_ignoreDormant);
    EXPECT_TRUE(plain->m_glowFadeoutOnDeath);
    EXPECT_EQ(plain->GetCharacterKind(), 32);
    EXPECT_EQ(plain->m_ramAttack.GetFlags(), 0x4D);
    EXPECT_EQ(plain->m_hipAttack.GetFlags(), 0x0C);
    // The ram box is 1.8 wide and reaches from 1.2 to 3.6 units along -z. The later cases place
    // their targets at z -3 to fall within that depth, so moving this box means moving them too.
    EXPECT_EQ(plain->m_ramAttack.GetBoxMin(), (Vec3{-0.9f, 0.8f, -3.6f}));
    EXPECT_EQ(plain->m_ramAttack.GetBoxMax(), (Vec3{0.9f, 2.4f, -1.2f}));
    EXPECT_EQ(plain->m_hipAttack.GetBoxMin(), (Vec3{-1.2f, -1.2f, -0.9f}));
    EXPECT_EQ(plain->m_hipAttack.GetBoxMax(), (Vec3{1.2f, 1.2f, 1.5f}));
    EXPECT_FLOAT_EQ(plain->m_hipAttack.GetDamage(), 0.0f);
    EXPECT_EQ(plain->m_ramAttack.GetOwner(), plain->m_id);
    EXPECT_EQ(plain->m_hipAttack.GetOwner(), plain->m_id);
    ASSERT_NE(plain->m_modelInstance, nullptr);
    EXPECT_FLOAT_EQ(plain->m_modelInstance->GetDamageValue(), 0.0f);
    ai::DamageInfo blow;
    blow.Init(nullptr, nullptr, 10.0f, ai::kDmgBullet);
    // An ordinary bullet blow of 10 is enough, and the answer is the same for both values of the
    // second argument.
    EXPECT_TRUE(plain->CanGib(blow, 0));
    EXPECT_TRUE(plain->CanGib(blow, 1));
}

// Goes through the activities from a state that is the reverse of what most of them need, so
// UpdateZones has to act and can't pass by leaving things as they were.
TEST_F(AnnihilatorTest, TheZonesRunByTheActivityAndAZoneThatIsOffHasNoLife) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    struct Case {
        int32_t activity;
        bool ram, hip;
    };
    // Moving runs the ram alone, standing runs the hip alone, and turning on the spot runs both.
    // Activity 0 counts as standing.
    const Case cases[] = {
        {kActWalk, true, false},   {kActRun, true, false},       {kActGallop, true, false},
        {kActRotLeft, true, true}, {kActRotRight, true, true},   {kActIdle, false, true},
        {kActStun, false, true},   {kActStandFire, false, true}, {0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetActivityName(c.activity));
        // The ram is started and the hip stopped before each case. An activity without the ram
        // must therefore stop a running zone, and one with the hip must start an idle zone.
        annihilator->m_ramAttack.Start(0.5f, annihilator->GetWorldTransform());
        annihilator->m_hipAttack.Stop();
        annihilator->m_currentActivity = c.activity;
        annihilator->UpdateZones();
        // Just the sign is checked here, because a ram zone that is already running keeps counting
        // down from 0.5 and is not started anew at a second.
        EXPECT_EQ(annihilator->m_ramAttack.GetLife() > 0.0f, c.ram);
        // An idle hip zone starts with a life of a second.
        if (c.hip)
            EXPECT_FLOAT_EQ(annihilator->m_hipAttack.GetLife(), 1.0f);
        else
            EXPECT_FLOAT_EQ(annihilator->m_hipAttack.GetLife(), 0.0f);
    }
    // Without its bones neither zone starts.
    Annihilator* plain = Make("annihilator_plain", Vec3{20.0f, 0.0f, 0.0f});
    ASSERT_NE(plain, nullptr);
    // One activity for each combination: ram alone, both, and hip alone. A bone of -1 has to hold
    // a zone back in each of them.
    for (const int32_t activity : {kActGallop, kActRotLeft, kActIdle}) {
        plain->m_currentActivity = activity;
        plain->UpdateZones();
        EXPECT_FLOAT_EQ(plain->m_ramAttack.GetLife(), 0.0f);
        EXPECT_FLOAT_EQ(plain->m_hipAttack.GetLife(), 0.0f);
    }
}

// Follows one ram zone through a start, a countdown and a restart. UpdateZones takes the time step
// from the game timer, so the delta set here decides how much life is lost.
TEST_F(AnnihilatorTest, TheRamZoneRestartsEverySecondOnItsBone) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    annihilator->m_currentActivity = kActWalk;
    annihilator->UpdateZones();
    EXPECT_FLOAT_EQ(annihilator->m_ramAttack.GetLife(), 1.0f);
    GetGameTimer().SetDelta(0.6f);
    annihilator->UpdateZones();
    // 1.0 less the step of 0.6 leaves 0.4. The zone is still alive, so this update doesn't restart
    // it.
    EXPECT_NEAR(annihilator->m_ramAttack.GetLife(), 0.4f, 1e-5f);
    annihilator->UpdateZones();
    // Run out in this step: started again at once.
    EXPECT_FLOAT_EQ(annihilator->m_ramAttack.GetLife(), 1.0f);
    // The restart also sets the previous transform to where the bone is now, so the next sweep
    // begins at the bone and not at a place left over from the earlier life.
    EXPECT_EQ(annihilator->m_ramAttack.GetPrevTransform().GetTranslation(),
              annihilator->GetBoneWorldTransform(annihilator->m_ramBone).GetTranslation());
}

// Lets the ram meet a creature and looks at the last blow it took, which is the killing one. A
// blow from the zone's own damage may come before it, so the number of blows is left open.
TEST_F(AnnihilatorTest, ACreatureCaughtByTheRamDiesAndIsGibbedByTheDefinitionsOdds) {
    struct Case {
        const char* def;
        int32_t activity;
        bool gibbed;
    };
    const Case cases[] = {
        {"annihilator", kActWalk, false},
        {"annihilator", kActGallop, false},
        {"annihilator_gib", kActRun, true},
        {"annihilator_gib", kActGallop, true},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + GetActivityName(c.activity));
        // Cases stand 20 units apart. The ram box reaches less than 4 units, so creatures placed
        // for an earlier case stay out of the sweep.
        x += 20.0f;
        Annihilator* annihilator = Make(c.def, Vec3{x, 0.0f, 0.0f});
        auto* victim = Make<AnnihilatorTestVictim>("victim", Vec3{x, 0.0f, -3.0f});
        ASSERT_NE(annihilator, nullptr);
        ASSERT_NE(victim, nullptr);
        // Drawn at the highest value: "always" still gibs.
        SRand(5);
        Sweep(*annihilator, c.activity, Vec3{0.0f, 0.0f, -0.5f});
        ASSERT_FALSE(victim->blows.empty());
        const ai::DamageInfo& kill = victim->blows.back();
        // The kill takes exactly the health that is left of the victim's 50. If the zone's own
        // blow of 3 landed first, the last blow must be 47; if there was one blow alone, it must
        // be 50.
        EXPECT_FLOAT_EQ(kill.m_amount,
                        victim->blows.size() > 1 ? 50.0f - victim->blows.front().m_amount : 50.0f);
        const uint32_t type = ai::kDmgClub | ai::kDmgIgnoreDamageScale | ai::kDmgCastTargetAway;
        // The gib bit is masked out so the rest of the type can be compared for both definitions
        // at once. The next check then looks at that bit by itself.
        EXPECT_EQ(kill.m_type & ~ai::kDmgAlwaysGib, type);
        EXPECT_EQ((kill.m_type & ai::kDmgAlwaysGib) != 0, c.gibbed);
        EXPECT_EQ(kill.m_attacker, annihilator);
        EXPECT_TRUE(victim->IsDead());
    }
}

// Puts the player a little to one side of the ram and compares the gallop with the slower gaits.
// The zone's own blow is the same in all cases, and the gallop adds a second one.
TEST_F(AnnihilatorTest, ThePlayerCaughtByTheChargeIsThrownFortyFiveDegreesToItsSide) {
    struct Case {
        const char* what;
        int32_t activity;
        float side; // the player's offset across the charge
        bool thrown;
    };
    const Case cases[] = {
        {"gallop, player to +x", kActGallop, 0.7f, true},
        {"gallop, player to -x", kActGallop, -0.7f, true},
        {"walk: only the zone's own damage", kActWalk, 0.7f, false},
        {"run: only the zone's own damage", kActRun, -0.7f, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 20.0f;
        Annihilator* annihilator = Make("annihilator", Vec3{x, 0.0f, 0.0f});
        CreatureTestTarget* player = Player(Vec3{x + c.side, 1.5f, -3.0f});
        ASSERT_NE(annihilator, nullptr);
        ASSERT_NE(player, nullptr);
        Sweep(*annihilator, c.activity, Vec3{0.0f, 0.0f, -0.5f});
        // A gallop gives two blows in a fixed order, first the zone's damage of 3 and then the
        // throw. The assert also protects the read of hits[1] below.
        ASSERT_EQ(player->hits.size(), c.thrown ? 2u : 1u);
        EXPECT_FLOAT_EQ(player->hits[0].m_amount, 3.0f);
        EXPECT_EQ(player->hits[0].m_type, ai::kDmgClub | ai::kDmgCastTargetAway);
        EXPECT_TRUE(annihilator->m_ramAttack.WasPlayerHit());
        if (!c.thrown) continue;
        const ai::DamageInfo& throwBlow = player->hits[1];
        // The throw itself takes no health. It is a blow of 0 that carries a direction.
        EXPECT_FLOAT_EQ(throwBlow.m_amount, 0.0f);
        EXPECT_EQ(throwBlow.m_type, ai::kDmgClub | ai::kDmgCastTargetAway);
        const Vec3 dir = throwBlow.m_direction;
        // 45 degrees off the charge (along -z), toward the player's side.
        EXPECT_NEAR(dir.z, -std::sqrt(0.5f), 1e-3f);
        EXPECT_NEAR(dir.x, std::copysign(std::sqrt(0.5f), c.side), 1e-3f);
        SetTestOnFootPlayer(nullptr, nullptr);
    }
}

// Sweeps the ram through a wall of each body kind, then through a crate. A new Annihilator is made
// for each wall, so a flag set by the wall before it can't carry over.
TEST_F(AnnihilatorTest, TheRamBreaksBreakablesAndNoticesOnlyStaticOrKinematicBodies) {
    struct Case {
        const char* what;
        AnnihilatorBody body;
        bool staticHit;
    };
    const Case cases[] = {
        {"static", AnnihilatorBody::Static, true},
        {"kinematic", AnnihilatorBody::Kinematic, true},
        {"dynamic", AnnihilatorBody::Dynamic, false},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 20.0f;
        Annihilator* annihilator = Make("annihilator", Vec3{x, 0.0f, 0.0f});
        CreatureTestTarget* wall = Wall(Vec3{x, 1.5f, -3.0f}, c.body);
        ASSERT_NE(annihilator, nullptr);
        ASSERT_NE(wall, nullptr);
        Sweep(*annihilator, kActGallop, Vec3{0.0f, 0.0f, -0.5f});
        // The zone records the dynamic body as hit as well. What differs is whether that hit is
        // then taken for a wall, which the flag below shows.
        EXPECT_TRUE(annihilator->m_ramAttack.WasHit(wall));
        EXPECT_EQ(annihilator->m_staticHited, c.staticHit);
    }

    // Stands at x 100, well away from the walls at 20, 40 and 60.
    Annihilator* annihilator = Make("annihilator", Vec3{100.0f, 0.0f, 0.0f});
    auto* crate = Make<ai::BreakableEntity>("crate", Vec3{100.0f, 1.5f, -3.0f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(crate, nullptr);
    AttachBoxBody(*crate, Vec3{100.0f, 1.5f, -3.0f}, 0.5f);
    Sweep(*annihilator, kActWalk, Vec3{0.0f, 0.0f, -0.5f});
    EXPECT_TRUE(crate->IsRemoved());
    // Breaking the crate doesn't count as running into a wall, so the flag stays clear.
    EXPECT_FALSE(annihilator->m_staticHited);
}

// Player and creature stand on opposite sides of the hip, about one unit out, where the hip box
// reaches 1.2 each way. The creature has to be within reach, or its empty list of blows would
// prove nothing.
TEST_F(AnnihilatorTest, TheHipThrowsThePlayerAwayFromItAndHurtsNothing) {
    Annihilator* annihilator = Make("annihilator");
    auto* victim = Make<AnnihilatorTestVictim>("victim", Vec3{-1.0f, 0.0f, 0.0f});
    CreatureTestTarget* player = Player(Vec3{1.0f, 1.0f, 0.2f}, 0.3f);
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(victim, nullptr);
    ASSERT_NE(player, nullptr);
    // Standing: only the hip zone runs.
    Sweep(*annihilator, kActIdle, Vec3{0.1f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(annihilator->m_ramAttack.GetLife(), 0.0f);
    ASSERT_EQ(player->hits.size(), 1u);
    const ai::DamageInfo& blow = player->hits[0];
    // The hip's blow takes no health; it is there for its direction alone.
    EXPECT_FLOAT_EQ(blow.m_amount, 0.0f);
    EXPECT_EQ(blow.m_type, ai::kDmgClub | ai::kDmgCastTargetAway);
    // The expected direction runs from the hip bone, not from the entity's origin, to the player.
    // It is built from x and z only, so the throw stays level even though bone and player may
    // differ in height.
    const Vec3 hip = annihilator->GetBoneWorldTransform(annihilator->m_hipBone).GetTranslation();
    const Vec3 away =
        Vec3::MakeHorizontalDir(player->GetWorldPosition().x - hip.x, player->GetWorldPosition().z - hip.z);
    EXPECT_NEAR(Dot(blow.m_direction, away), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(blow.m_direction.y, 0.0f);
    // The creature it met takes nothing.
    EXPECT_TRUE(victim->blows.empty());
    EXPECT_FALSE(victim->IsDead());
}

// Hits first outside the stun and then during it. The damage value rises with health lost in the
// first part, while the "Height" pose answers only to hits in the second.
TEST_F(AnnihilatorTest, TheDamageValueShowsTheHealthLostAndHitsDuringTheStunMakeItFlinch) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(annihilator->m_modelInstance, nullptr);
    EXPECT_FLOAT_EQ(annihilator->m_modelInstance->GetDamageValue(), 0.0f);
    Hit(*annihilator, 100.0f);
    // With this definition 100 health lost gives 1 and 200 gives 2, so the value follows the total
    // lost and not the size of the last hit.
    EXPECT_FLOAT_EQ(annihilator->m_modelInstance->GetDamageValue(), 1.0f);
    Hit(*annihilator, 100.0f);
    EXPECT_FLOAT_EQ(annihilator->m_modelInstance->GetDamageValue(), 2.0f);
    // The two large hits came before the stun, so they must leave the flinch at 0.
    EXPECT_FLOAT_EQ(Pose(*annihilator, "Height"), 0.0f);

    annihilator->SetActivity(kActStun, false, true, false);
    ASSERT_EQ(annihilator->m_currentActivity, kActStun);
    // Each hit adds 0.33 whatever its amount, here 1. The fourth would reach 1.32 and is held at
    // 1.
    const float expected[] = {0.33f, 0.66f, 0.99f, 1.0f};
    for (const float height : expected) {
        Hit(*annihilator, 1.0f);
        EXPECT_NEAR(Pose(*annihilator, "Height"), height, 1e-5f);
    }
    // The flinch dies down by a unit a second.
    GetGameTimer().SetDelta(0.25f);
    annihilator->ThinkExtras();
    // 1.0 less 0.25 gives 0.75.
    EXPECT_NEAR(Pose(*annihilator, "Height"), 0.75f, 1e-5f);
    GetGameTimer().SetDelta(2.0f);
    annihilator->ThinkExtras();
    // 0.75 less a step of 2 would be negative, so the fall stops at 0.
    EXPECT_FLOAT_EQ(Pose(*annihilator, "Height"), 0.0f);
}

// Turns the aiming point away from the fire bone by a chosen angle and checks which of the two
// directions the bolt takes.
TEST_F(AnnihilatorTest, ABoltFliesAtTheAimingPointWithinTenDegreesOfTheBoneElseAlongIt) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    struct Case {
        float degrees;
        bool aimed;
        bool alongAim;
    };
    // 9.5 and 10.5 degrees lie on either side of the limit. Past it the bolt isn't turned part of
    // the way to the target but flies straight along the bone.
    const Case cases[] = {
        {0.0f, true, true},    {9.5f, true, true},   {10.5f, true, false},
        {120.0f, true, false}, {0.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const Matrix4 bone = annihilator->GetBoneWorldTransform(annihilator->m_fireBone);
        const Vec3 origin = bone.GetTranslation();
        // Forward is the negated third row of the matrix. The bolt's own matrix is read in the
        // same way below, so the two directions can be compared.
        const Vec3 forward = (-bone.GetRow(2)).GetNormalized();
        const Vec3 side = bone.GetRow(0).GetNormalized();
        const float radians = c.degrees * 3.14159265f / 180.0f;
        // Turns forward toward the bone's side axis. Both are unit vectors at a right angle, so
        // the result has length 1 and lies exactly the given angle off.
        const Vec3 aimDir = forward * std::cos(radians) + side * std::sin(radians);
        // A zero aiming point stands for having no aim, so the last case must fire along the bone.
        annihilator->m_curAimingPoint = c.aimed ? origin + aimDir * 10.0f : Vec3{};
        // Bolts from the case before are removed first, or the count of one below would fail.
        for (DisrupterProjectile* old : Bolts()) old->Remove();
        Command(*annihilator, 14);
        const std::vector<DisrupterProjectile*> bolts = Bolts();
        ASSERT_EQ(bolts.size(), 1u);
        EXPECT_EQ(bolts[0]->GetOwner(), annihilator);
        EXPECT_STREQ(bolts[0]->GetDefName(), "AnnihilatorProjectile");
        const Matrix4& placed = bolts[0]->GetWorldTransform();
        EXPECT_NEAR((placed.GetTranslation() - origin).Length(), 0.0f, 1e-4f);
        // For unit vectors a dot product of 1 means the same direction. The cosine of 9.5 degrees
        // is about 0.986, far outside the tolerance, so the two directions can't be mistaken for
        // each other.
        EXPECT_NEAR(Dot((-placed.GetRow(2)).GetNormalized(), c.alongAim ? aimDir : forward), 1.0f, 1e-4f);
    }
    // ai_attack1 does nothing; without the fire bone nothing flies.
    for (DisrupterProjectile* old : Bolts()) old->Remove();
    Command(*annihilator, 13);
    EXPECT_TRUE(Bolts().empty());
    // A bone number past the end of the skeleton is treated like a missing bone, so the command
    // that fired above now does nothing.
    annihilator->m_fireBone = 4096;
    Command(*annihilator, 14);
    EXPECT_TRUE(Bolts().empty());
}

// Plays the fire activity itself instead of sending the command, so this covers the events in the
// animation. Both the bolt and the shake have to come from it, once each.
TEST_F(AnnihilatorTest, TheFireAnimationFiresAndShakesTheViewAtTheAnnihilator) {
    Annihilator* annihilator = Make("annihilator", Vec3{3.0f, 0.0f, 4.0f});
    ASSERT_NE(annihilator, nullptr);
    annihilator->SetActivity(kActStandFire, false, true, false);
    for (int32_t i = 0; i < 25; ++i) {
        // The clock has to move before each update, because the animation advances with game time.
        GetGameTimer().SetGameTime(Now() + kFrame);
        annihilator->UpdateAnimation();
    }
    EXPECT_EQ(Bolts().size(), 1u);
    ASSERT_EQ(m_view.shakes.size(), 1u);
    const TestShakeRecorder::Shake& shake = m_view.shakes[0];
    EXPECT_EQ(shake.origin, annihilator->GetWorldPosition());
    // These are the shake values the "annihilator" definition sets, all different from the
    // defaults checked for the plain one where both are tested.
    EXPECT_FLOAT_EQ(shake.radius, 30.0f);
    EXPECT_FLOAT_EQ(shake.amplitude, 2.0f);
    EXPECT_FLOAT_EQ(shake.frequency, 6.0f);
    EXPECT_FLOAT_EQ(shake.duration, 0.75f);
    EXPECT_EQ(shake.id, int32_t(annihilator->m_id.value));
}

// Moves an enemy about and follows the aim poses step by step. Each check starts from the pose the
// one before it left, so the order of the steps matters.
TEST_F(AnnihilatorTest, TheAimFollowsTheEnemyAtSixtyDegreesASecondWithinFortyFiveAndHeightDecays) {
    Annihilator* annihilator = Make("annihilator");
    CreatureTestTarget* enemy = Target(Vec3{-10.0f, 1.0f, -10.0f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(enemy, nullptr);
    SetEnemy(*annihilator, *enemy);
    GetGameTimer().SetDelta(0.5f);
    annihilator->ThinkExtras();
    EXPECT_EQ(annihilator->m_curAimingPoint, enemy->GetCenter());
    // The sign of the yaw is taken from GetYawTo and copied into the expected values, so the test
    // doesn't fix which side counts as positive.
    const float yaw = annihilator->GetYawTo(enemy->GetCenter());
    ASSERT_NEAR(std::fabs(yaw), 45.0f, 1e-3f);
    // 30 degrees in half a second, then held at the 45 degree limit.
    EXPECT_NEAR(Pose(*annihilator, "AimYaw"), std::copysign(30.0f, yaw), 1e-3f);
    annihilator->ThinkExtras();
    // 30 plus another 30 would be 60, so the limit cuts the step short at 45.
    EXPECT_NEAR(Pose(*annihilator, "AimYaw"), std::copysign(45.0f, yaw), 1e-3f);

    // An enemy behind: both go back toward 0.
    enemy->SetPos(Vec3{0.0f, 5.0f, 10.0f});
    annihilator->ThinkExtras();
    // An enemy behind isn't aimed at with the pose held at its limit. The yaw goes back by the
    // same 30 degrees a step, from 45 to 15.
    EXPECT_NEAR(Pose(*annihilator, "AimYaw"), std::copysign(15.0f, yaw), 1e-3f);

    // Far above in front: the pitch rises toward its 45 degree limit.
    enemy->SetPos(Vec3{0.0f, 40.0f, -2.0f});
    // Two seconds at 60 degrees allow a step of 120, enough for both poses to arrive in one call.
    // The enemy is nearly overhead, so the pitch it asks for is well above the limit.
    GetGameTimer().SetDelta(2.0f);
    annihilator->ThinkExtras();
    EXPECT_NEAR(Pose(*annihilator, "AimPitch"), 45.0f, 1e-3f);
    EXPECT_NEAR(Pose(*annihilator, "AimYaw"), 0.0f, 1e-3f);

    annihilator->m_enemy = ai::EntityId();
    annihilator->ThinkExtras();
    // Without an enemy the aiming point is cleared to zero, the value that makes a bolt fly along
    // the fire bone.
    EXPECT_TRUE(annihilator->m_curAimingPoint.IsZero());
    EXPECT_NEAR(Pose(*annihilator, "AimPitch"), 0.0f, 1e-3f);
}

// The faster the gait, the slower the turn: 45 walking, 25 running and 10 galloping, against 90
// when it stands or turns on the spot.
TEST_F(AnnihilatorTest, ItTurnsSlowestWhileGalloping) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    const std::pair<int32_t, float> cases[] = {
        {kActWalk, 45.0f}, {kActRun, 25.0f}, {kActGallop, 10.0f}, {kActIdle, 90.0f}, {kActRotLeft, 90.0f},
    };
    for (const auto& [activity, speed] : cases) {
        annihilator->m_currentActivity = activity;
        EXPECT_FLOAT_EQ(annihilator->GetTurnSpeed(), speed) << GetActivityName(activity);
    }
}

// Checks the two class flags that UpdateAttackReady derives from the base perception flags and the
// enemy's distance. SelectState reads them later, so stale ones would lead to a wrong attack.
TEST_F(AnnihilatorTest, ReadinessIsStampReachWhenSeenAndACopyOfFacing) {
    Annihilator* annihilator = Make("annihilator");
    CreatureTestTarget* enemy = Target(Vec3{0.0f, 0.0f, -4.9f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(enemy, nullptr);
    SetEnemy(*annihilator, *enemy);
    struct Case {
        const char* what;
        float distance;
        uint8_t flags;
        bool reach, faced;
    };
    const uint8_t seen = BaseMonster::kPerceptEnemySeen;
    const uint8_t faced = BaseMonster::kPerceptEnemyFaced;
    // The reach includes its limit: exactly 5 counts and 5.1 does not. It also needs the enemy to
    // be seen, while the copy of facing depends on neither distance nor sight, as the second case
    // shows.
    const Case cases[] = {
        {"within 5, seen and faced", 4.9f, uint8_t(seen | faced), true, true},
        {"within 5, unseen", 4.9f, faced, false, true},
        {"at 5.1, seen", 5.1f, seen, false, false},
        {"exactly 5, seen", 5.0f, seen, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enemy->SetPos(Vec3{0.0f, 0.0f, -c.distance});
        // Stale class flags from before are replaced.
        annihilator->m_perceptionFlags =
            uint8_t(c.flags | Annihilator::kPerceptInStampReach | Annihilator::kPerceptFacedCopy);
        annihilator->UpdateAttackReady();
        EXPECT_EQ((annihilator->m_perceptionFlags & Annihilator::kPerceptInStampReach) != 0, c.reach);
        EXPECT_EQ((annihilator->m_perceptionFlags & Annihilator::kPerceptFacedCopy) != 0, c.faced);
    }
}

// Feeds SelectState through members alone, so a distance of 3 holds although the enemy entity
// stands 20 units away. The rows are built so that a later rule would also apply, which shows the
// earlier one winning.
TEST_F(AnnihilatorTest, TheStateChoiceFollowsItsOrder) {
    Annihilator* annihilator = Make("annihilator");
    CreatureTestTarget* enemy = Target(Vec3{0.0f, 0.0f, -20.0f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(enemy, nullptr);
    const uint8_t alert = BaseMonster::kPerceptEnemyInFatality;
    const uint8_t heard = BaseMonster::kPerceptHeardKind1;
    const uint8_t reach = Annihilator::kPerceptInStampReach;
    const uint8_t faced = Annihilator::kPerceptFacedCopy;
    struct Case {
        const char* what;
        bool withEnemy;
        uint8_t flags;
        float distance, yaw;
        int32_t state;
    };
    // The alert wins over stamp reach. Reach and flight both win over a yaw of 60 that would
    // otherwise call for a turn. The flight range excludes 8, and -26 asks for a turn although the
    // facing flag is set, so the yaw is judged apart from the flag.
    const Case cases[] = {
        {"alert", true, uint8_t(alert | reach), 3.0f, 0.0f, kStateCombat},
        {"no enemy, heard", false, heard, 20.0f, 0.0f, kStateFaceBestSound},
        {"no enemy, nothing remembered", false, 0, 20.0f, 0.0f, kStateIdle},
        {"stamp reach", true, uint8_t(reach | faced), 3.0f, 60.0f, kStateMeleeAttack},
        {"7 units, out of reach: flee", true, faced, 7.0f, 60.0f, kStateFlee},
        {"8 units: no flight", true, faced, 8.0f, 0.0f, kStateRangeAttack},
        {"26 degrees off", true, faced, 20.0f, -26.0f, kStateFaceEnemy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withEnemy)
            SetEnemy(*annihilator, *enemy);
        else
            annihilator->m_enemy = ai::EntityId();
        annihilator->m_perceptionFlags = c.flags;
        annihilator->m_distToEnemy = c.distance;
        annihilator->m_yawToEnemy = c.yaw;
        // At a probability of 1 firing always wins over the ram, so the row at 8 units has one
        // possible answer.
        annihilator->m_fireProbability = 1.0f;
        EXPECT_EQ(annihilator->SelectState(), c.state);
    }

    // A remembered entity without an enemy: combat.
    annihilator->m_enemy = ai::EntityId();
    annihilator->m_perceptionFlags = 0;
    // This has to come after the table, since the idle row there needs an empty memory.
    annihilator->SeeEntity(enemy, enemy->GetWorldPosition(), annihilator, false, false);
    EXPECT_EQ(annihilator->SelectState(), kStateCombat);

    // Faced or not, by draws: the line of fire or the threat on odd and
    // even draws; the fire probability against the ram.
    SetEnemy(*annihilator, *enemy);
    // 20 units and no yaw get past the flight and the turn, so the draws decide what is left.
    annihilator->m_distToEnemy = 20.0f;
    annihilator->m_yawToEnemy = 0.0f;
    struct Draw {
        uint8_t flags;
        float probability;
        int32_t first, second; // the two states the draws may give
    };
    const Draw draws[] = {
        {0, 0.5f, kStateEstablishLineOfFire, kStateThreat},
        {faced, 0.5f, kStateRangeAttack, kStateRamAttack},
        {faced, 0.0f, kStateRamAttack, kStateRamAttack},
        {faced, 1.0f, kStateRangeAttack, kStateRangeAttack},
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.probability);
        annihilator->m_perceptionFlags = d.flags;
        annihilator->m_fireProbability = d.probability;
        // Reseeding before each row makes the 200 draws the same in every run.
        SRand(11);
        int32_t first = 0, second = 0;
        for (int32_t i = 0; i < 200; ++i) {
            const int32_t state = annihilator->SelectState();
            ASSERT_TRUE(state == d.first || state == d.second) << state;
            (state == d.first ? first : second)++;
        }
        if (d.first != d.second) {
            // Even odds give about 100 of each in 200 draws. A floor of 60 is wide enough for
            // chance but would catch a choice that leans strongly to one side.
            EXPECT_GT(first, 60);
            EXPECT_GT(second, 60);
        }
    }
}

// Covers the two ways the player is special: it wins the comparison from either side, and its
// memory entry is kept up to date without being seen.
TEST_F(AnnihilatorTest, ThePlayerIsTheEnemyItPrefersAndIsNeverLostOnceMet) {
    Annihilator* annihilator = Make("annihilator");
    CreatureTestTarget* player = Player(Vec3{5.0f, 0.0f, -5.0f});
    CreatureTestTarget* other = Target(Vec3{-5.0f, 0.0f, -5.0f});
    ASSERT_NE(annihilator, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(annihilator->ChooseBetterEnemy(other, player), player);
    EXPECT_EQ(annihilator->ChooseBetterEnemy(player, other), player);

    // Not in the memory: nothing is added.
    annihilator->UpdatePerception();
    EXPECT_EQ(annihilator->m_entityMemory.Find(player), -1);
    // Once remembered, its place is refreshed wherever it goes.
    annihilator->SeeEntity(player, player->GetWorldPosition(), annihilator, false, false);
    // This place is some 72 units off and behind it, so sight can't be what refreshes the entry.
    player->SetPos(Vec3{40.0f, 0.0f, 60.0f});
    annihilator->UpdatePerception();
    const game::EntityMemoryEntry* entry = annihilator->m_entityMemory.GetEntry(player);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->lastKnownPos, (Vec3{40.0f, 0.0f, 60.0f}));
    EXPECT_FALSE(entry->lost);

    SetTestOnFootPlayer(nullptr, nullptr);
    // Once there is no on-foot player the answer is null, not the other candidate, even though
    // both entities passed in still exist.
    EXPECT_EQ(annihilator->ChooseBetterEnemy(other, player), nullptr);
}

// The current activity is both input and result here. What it did before shifts the limits, so a
// gait doesn't flip back and forth near one of them.
TEST_F(AnnihilatorTest, TheRouteIsRunUnlessTheGoalIsNearOrTheWayBends) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    struct Case {
        const char* what;
        Vec3 goal;
        bool walking;
        int32_t activity;
    };
    // At 6 units the same goal gives a walk or a run depending on whether it was walking already.
    // The last row shows that height counts: 4 away and 3 up is a distance of exactly 5, which is
    // no longer near enough to walk.
    const Case cases[] = {
        {"far and straight: run", Vec3{0.0f, 0.0f, -30.0f}, false, kActRun},
        {"4.9 away: walk", Vec3{0.0f, 0.0f, -4.9f}, false, kActWalk},
        {"6 away, not walking: run", Vec3{0.0f, 0.0f, -6.0f}, false, kActRun},
        {"6 away, walking: walk", Vec3{0.0f, 0.0f, -6.0f}, true, kActWalk},
        {"4 away but 3 up: run", Vec3{0.0f, 3.0f, -4.0f}, false, kActRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        annihilator->m_route.Clear();
        annihilator->m_route.PushBack(c.goal, -1, 0.0f, 0);
        game::MonsterGoal goal;
        goal.InitPoint(c.goal);
        goal.activity = kActRun;
        annihilator->m_goal = goal;
        annihilator->m_frameFlags = 0;
        annihilator->m_currentActivity = c.walking ? kActWalk : kActIdle;
        annihilator->MoveAlongRoute();
        EXPECT_EQ(annihilator->m_currentActivity, c.activity);
    }
    // A right angle 5 units on: 9 units along the route lies 38.7 degrees
    // off, walked when walking (above 20), run else (not above 40).
    for (const bool walking : {true, false}) {
        SCOPED_TRACE(walking);
        annihilator->m_route.Clear();
        const Vec3 bend{30.0f, 0.0f, -5.0f};
        // The route is filled from its end: the point pushed last is the one it goes to first.
        // Here it goes 5 units ahead and then turns toward the point at x 30. Nine units along is
        // 4 past the corner, at (4, 0, -5), and 4 over 5 gives the 38.7 degrees.
        annihilator->m_route.PushBack(bend, -1, 0.0f, 0);
        annihilator->m_route.PushBack(Vec3{0.0f, 0.0f, -5.0f}, -1, 0.0f, 0);
        game::MonsterGoal goal;
        goal.InitPoint(bend);
        goal.activity = kActRun;
        annihilator->m_goal = goal;
        annihilator->m_currentActivity = walking ? kActWalk : kActIdle;
        annihilator->MoveAlongRoute();
        EXPECT_EQ(annihilator->m_currentActivity, walking ? kActWalk : kActRun);
    }
    // A point behind: turn on the spot.
    annihilator->m_route.Clear();
    annihilator->m_route.PushBack(Vec3{0.0f, 0.0f, 20.0f}, -1, 0.0f, 0);
    annihilator->m_currentActivity = kActIdle;
    annihilator->MoveAlongRoute();
    // The point lies straight behind, so neither side is the shorter turn and both are accepted.
    EXPECT_TRUE(annihilator->m_currentActivity == kActRotLeft ||
                annihilator->m_currentActivity == kActRotRight);
    // Still searching: the aggressive idle only while searches fail.
    annihilator->m_currentActivity = kActIdle;
    annihilator->m_frameFlags = game::kNavRouteNeeded;
    annihilator->m_memory = 0;
    annihilator->MoveAlongRoute();
    EXPECT_EQ(annihilator->m_currentActivity, kActIdle);
    annihilator->m_memory = BaseMonster::kMemoryRouteRetry;
    annihilator->MoveAlongRoute();
    EXPECT_EQ(annihilator->m_currentActivity, 145);
}

// IsStunned follows the running state, so it has to turn true on entering pain and false again on
// leaving it.
TEST_F(AnnihilatorTest, ItIsStunnedOnlyInPainAndAPostLoadKeepsItAwake) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    EXPECT_FALSE(annihilator->IsStunned());
    ASSERT_TRUE(annihilator->ChangeState(kStatePain, true));
    EXPECT_TRUE(annihilator->IsStunned());
    ASSERT_TRUE(annihilator->ChangeState(kStateThreat, true));
    EXPECT_FALSE(annihilator->IsStunned());
    // Cleared by hand first, so the check below shows that PostLoad sets it again and didn't just
    // find it set at spawn.
    annihilator->m_ignoreDormant = false;
    EXPECT_TRUE(annihilator->PostLoad());
    EXPECT_TRUE(annihilator->m_ignoreDormant);
    // Never cast away.
    ai::DamageInfo blow;
    blow.InitWithDir(Vec3{1.0f, 0.0f, 0.0f}, Vec3{}, 1.0f, nullptr, nullptr, ai::kDmgCastTargetAway);
    annihilator->OnCastAway(blow);
    // The blow carries the cast-away bit, yet the state that was running before the call goes on.
    EXPECT_EQ(Running(*annihilator), kStateThreat);
}

// Restores into an Annihilator spawned from the plain definition. Its own values differ, with
// bones of -1, a stamp radius of 4 and a ram damage of 1, so the expected ones can only have come
// from the image.
TEST_F(AnnihilatorTest, TheSavedMembersComeBackWithTheZonesOwnedByTheRestoredOne) {
    Annihilator* annihilator = Make("annihilator");
    ASSERT_NE(annihilator, nullptr);
    annihilator->m_ramAttack.Start(0.5f, Matrix4::FromTranslation(Vec3{1.0f, 2.0f, 3.0f}));
    annihilator->m_hipAttack.Start(0.25f, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, 0.0f}));
    annihilator->m_curAimingPoint = Vec3{4.0f, 5.0f, 6.0f};
    annihilator->m_staticHited = true;
    // 0.25 and 77 match neither definition, so they show that the live values are saved and not
    // read again from the keys.
    annihilator->m_fireProbability = 0.25f;
    annihilator->m_stampDamage = 77.0f;
    BinaryBuffer image;
    ASSERT_TRUE(annihilator->SaveState(image));
    // The buffer was just written, so it has to go back to its start before it can be read.
    image.Rewind();

    Annihilator* restored = Make("annihilator_plain", Vec3{10.0f, 0.0f, 0.0f});
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(restored->m_ramBone, annihilator->m_ramBone);
    EXPECT_EQ(restored->m_hipBone, annihilator->m_hipBone);
    EXPECT_EQ(restored->m_fireBone, annihilator->m_fireBone);
    EXPECT_EQ(restored->m_curAimingPoint, (Vec3{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(restored->m_staticHited);
    EXPECT_FLOAT_EQ(restored->m_fireProbability, 0.25f);
    EXPECT_FLOAT_EQ(restored->m_stampDamage, 77.0f);
    EXPECT_FLOAT_EQ(restored->m_stampRadius, 5.0f);
    EXPECT_FLOAT_EQ(restored->m_shakeRadius, 30.0f);
    EXPECT_FLOAT_EQ(restored->m_shakeTime, 0.75f);
    EXPECT_FLOAT_EQ(restored->m_ramAttack.GetLife(), 0.5f);
    EXPECT_FLOAT_EQ(restored->m_ramAttack.GetDamage(), 3.0f);
    EXPECT_FLOAT_EQ(restored->m_hipAttack.GetLife(), 0.25f);
    // The zones must belong to the Annihilator that now holds them, whichever one the image was
    // taken from.
    EXPECT_EQ(restored->m_ramAttack.GetOwner(), restored->m_id);
    EXPECT_EQ(restored->m_hipAttack.GetOwner(), restored->m_id);
    // The ram still meets the static world after the restore.
    EXPECT_EQ(restored->m_ramAttack.GetBodyKinds(), annihilator->m_ramAttack.GetBodyKinds());

    // Bones outside the skeleton are not used.
    restored->m_ramBone = 5000;
    restored->m_hipBone = -7;
    restored->m_fireBone = 300;
    // 5000 and 300 lie past the skeleton and -7 below it. CheckedBone turns such a number into -1,
    // the same value as for a bone that wasn't found.
    EXPECT_EQ(restored->CheckedBone(restored->m_ramBone), -1);
    // The restored zones are still running with 0.5 and 0.25 left. They are stopped first, so a
    // life of 0 below means that UpdateZones didn't start them.
    restored->m_ramAttack.Stop();
    restored->m_hipAttack.Stop();
    // Turning is the activity that runs both zones, so one update tests both bad bones.
    restored->m_currentActivity = kActRotLeft;
    restored->UpdateZones();
    EXPECT_FLOAT_EQ(restored->m_ramAttack.GetLife(), 0.0f);
    EXPECT_FLOAT_EQ(restored->m_hipAttack.GetLife(), 0.0f);
    Command(*restored, 14);
    EXPECT_TRUE(Bolts().empty());

    // A cut image fails.
    BinaryBuffer whole;
    ASSERT_TRUE(annihilator->SaveState(whole));
    BinaryBuffer cut;
    // Just the first half of a good image is copied, so the data ends early. RestoreState has to
    // report this by returning false.
    cut.Write(whole.GetData(), whole.GetSize() / 2);
    cut.Rewind();
    Annihilator* other = Make("annihilator_plain", Vec3{30.0f, 0.0f, 0.0f});
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->RestoreState(cut));
}

} // namespace
} // namespace kyv::test
