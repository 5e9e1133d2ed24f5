// The Gunner's class: its keys and shields, what becomes of the shields
// when it is deactivated, dies or is removed, its bolts, its aim, its
// readiness, hearing and gibbing, the precache and the saved members.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GunnerTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "world/entity/DamageInfo.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::DisrupterProjectile;
using game::Gunner;
using game::Shield;

class GunnerTest : public GunnerWorldTest {
protected:
    // Removes whatever bolts exist, so that a later Bolts() shows just what the next command
    // fires. The tests that use it count on removed bolts no longer being listed.
    void ClearBolts() {
        for (DisrupterProjectile* bolt : Bolts()) bolt->Remove();
    }
    // The pose parameter of that name.
    static float Pose(const Gunner& gunner, const char* name) {
        return gunner.GetPoseParameter(LookupPoseParameter(name));
    }
};

// Radians per degree. Dividing by it turns the result of std::asin into the degrees that the pose
// parameters use.
constexpr float kGunnerTestDegToRad = 3.14159265f / 180.0f;

// Each row names a definition and the bones its Gunner must end up with. A null stands for a key
// that yields no bone or no shield, which must leave the member empty and not stop the spawn.
TEST_F(GunnerTest, SpawnReadsItsKeysAndBindsBothShieldsSwitchedOff) {
    struct Case {
        const char* def;
        const char* fireBone;  // null: none
        const char* leftBone;  // null: no left shield
        const char* rightBone; // null: no right shield
    };
    const Case cases[] = {
        {"gunner", "Fire_01", "LShield", "RShield"},      {"gunner_keyed", "Rwrist", "Lwrist", "RShield"},
        {"gunner_noleft", "Fire_01", nullptr, "RShield"}, {"gunner_walker", "Fire_01", nullptr, nullptr},
        {"gunner_bare", nullptr, nullptr, nullptr},       {"gunner_nofire", nullptr, "LShield", "RShield"},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // x grows before it is used, so the Gunners stand at 5, 10, 15 and so on. None is removed
        // between cases, and the spacing keeps them from sharing a spot.
        Gunner* gunner = Make(c.def, Vec3{x += 5.0f, 0.0f, 0.0f});
        ASSERT_NE(gunner, nullptr);
        EXPECT_EQ(gunner->GetCharacterKind(), 4);
        EXPECT_EQ(gunner->m_hullType, 3);
        EXPECT_TRUE(gunner->m_glowFadeoutOnDeath);
        EXPECT_EQ(gunner->m_curAimingDir, (Vec3{0.0f, 0.0f, -1.0f}));
        EXPECT_EQ(gunner->m_fireBone, c.fireBone != nullptr ? gunner->FindBone(c.fireBone) : -1);
        // Were the bone missing from the skeleton and FindBone gave -1, the comparison above would
        // pass with -1 on both sides. This makes sure that the bone was really found.
        if (c.fireBone != nullptr) {
            EXPECT_NE(gunner->m_fireBone, -1);
        }
        const struct {
            Shield* shield;
            const char* bone;
        } sides[] = {{LeftShield(*gunner), c.leftBone}, {RightShield(*gunner), c.rightBone}};
        for (const auto& side : sides) {
            if (side.bone == nullptr) {
                EXPECT_EQ(side.shield, nullptr);
                continue;
            }
            ASSERT_NE(side.shield, nullptr);
            EXPECT_EQ(side.shield->GetParent(), gunner);
            // The shield hangs on the bone from the key, not just on the Gunner as a whole, so it
            // follows that bone's animation.
            EXPECT_EQ(side.shield->m_parentBone, gunner->FindBone(side.bone));
            EXPECT_FALSE(side.shield->IsActive());
            EXPECT_STREQ(side.shield->GetDefName(), "GunnerShield");
        }
    }
    // Checked once for all six definitions: a Gunner without a shield key, such as gunner_bare, is
    // a valid setup and must not log the error.
    EXPECT_FALSE(m_log->Contains(LOG_ERROR, "Can't spawn shield"));
}

// "GunnerShield" makes no Shield here.
struct GunnerNoShieldDefs {
    static constexpr const char* kText =
        "Def = {"
        " DisrupterProjectile = { class = 'DisrupterProjectile' },"
        " GunnerShield = { class = 'BaseEntity' },"
        " gunner = { class = 'Gunner', model = 'models/demo/shielded', health = 100 },"
        "}";
};
using GunnerNoShieldTest = GunnerWorldTestOf<GunnerNoShieldDefs>;

TEST_F(GunnerNoShieldTest, AShieldDefThatGivesNoShieldIsAnErrorAndLeavesNothingBehind) {
    // Drops the messages logged before this spawn, so that the count of two below comes from this
    // Gunner alone.
    m_log->Clear();
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    EXPECT_FALSE(ai::EntityId::IsValid(gunner->m_leftShield));
    EXPECT_FALSE(ai::EntityId::IsValid(gunner->m_rightShield));
    // The definition can be spawned, only as the wrong class. An entity made that way must not
    // stay attached to the Gunner.
    EXPECT_EQ(gunner->GetFirstChild(), nullptr);
    // One error for each side: a failure on one shield does not keep the other from being tried.
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Can't spawn shield"), 2);
    EXPECT_TRUE(m_log->Contains("'gunner' Can't spawn shield 'GunnerShield'"));
    // The shield calls find nothing to switch.
    gunner->ActivateShields();
    gunner->DeactivateShields();
    gunner->SetActive(false);
}

// Walks one Gunner through the shield states in order: switched by call, cut off by
// SetActive(false), left off by SetActive(true), removed at death. Each part starts from the state
// the one before it left.
TEST_F(GunnerTest, ShieldsSwitchOnAndOffAreDisabledByDeactivationAndGoAtDeath) {
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    Shield* left = LeftShield(*gunner);
    Shield* right = RightShield(*gunner);
    ASSERT_TRUE(left && right);

    gunner->ActivateShields();
    EXPECT_TRUE(left->IsActive() && right->IsActive());
    gunner->DeactivateShields();
    EXPECT_FALSE(left->IsActive() || right->IsActive());

    gunner->ActivateShields();
    // Set by hand to the full value, so that the zero checked below can only come from the
    // deactivation. A shield that had just been switched on might not have faded in yet.
    left->m_renderValue = right->m_renderValue = Shield::kFullAppearance;
    gunner->SetActive(false);
    for (Shield* shield : {left, right}) {
        EXPECT_FALSE(shield->IsActive());
        EXPECT_EQ(shield->m_renderValue, 0.0f); // off at once, not fading
        EXPECT_FALSE(shield->IsUpdating());
    }
    // Activation leaves them as they are until a state switches them.
    gunner->SetActive(true);
    EXPECT_FALSE(left->IsActive() || right->IsActive());

    ai::DamageInfo kill;
    // 1000 damage is meant to kill in one hit. The never-gib flag keeps chance out of it, so the
    // Gunner dies the ordinary way and leaves a corpse.
    kill.Init(nullptr, nullptr, 1000.0f, ai::kDmgBullet | ai::kDmgNeverGib);
    gunner->TakeDamage(kill);
    ASSERT_TRUE(gunner->IsDead());
    // The old pointers are still read here, so the test counts on a removed entity staying in
    // memory for now. The ids in the Gunner must be cleared as well, or later shield calls would
    // look up entities that are gone.
    EXPECT_TRUE(left->IsRemoved());
    EXPECT_TRUE(right->IsRemoved());
    EXPECT_FALSE(ai::EntityId::IsValid(gunner->m_leftShield));
    EXPECT_FALSE(ai::EntityId::IsValid(gunner->m_rightShield));
}

TEST_F(GunnerTest, AGunnerRemovedAliveTakesItsShieldsAlong) {
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    Shield* left = LeftShield(*gunner);
    Shield* right = RightShield(*gunner);
    ASSERT_TRUE(left && right);
    // Removal without a death before it: the shields must go on this path too, or they would be
    // left in the world without their Gunner.
    gunner->Remove();
    EXPECT_TRUE(left->IsRemoved());
    EXPECT_TRUE(right->IsRemoved());
}

// A bolt has two possible directions: at the enemy's centre while the enemy counts as ahead, else
// along the fire bone. The rows sit just inside and just outside 45 degrees, and one has a small
// angle with the enemy unseen.
TEST_F(GunnerTest, ABoltFliesAlongTheAimOnlyWhileTheEnemyIsAhead) {
    struct Case {
        const char* what;
        float degrees;
        uint8_t perception;
        bool alongAim;
    };
    const Case cases[] = {
        {"44 degrees, seen: at the enemy", 44.0f, BaseMonster::kPerceptEnemySeen, true},
        {"-44 degrees, seen: at the enemy", -44.0f, BaseMonster::kPerceptEnemySeen, true},
        {"46 degrees, seen: along the bone", 46.0f, BaseMonster::kPerceptEnemySeen, false},
        {"10 degrees, not seen: along the bone", 10.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseMonster* enemy = nullptr;
        Gunner* gunner = Armed(8.0f, c.degrees, c.perception, &enemy);
        ASSERT_NE(gunner, nullptr);
        // The order matters: UpdateAttackReady settles whether the enemy is ahead, and ThinkExtras
        // then sets the aim from that answer. The bolt fired below uses this aim.
        gunner->UpdateAttackReady();
        gunner->ThinkExtras();
        const Matrix4 bone = gunner->GetBoneWorldTransform(gunner->m_fireBone);
        const Vec3 toEnemy = (enemy->GetCenterPos() - bone.GetTranslation()).GetNormalized();
        // Forward is the negative third row of a transform, in line with the spawn aim of (0, 0,
        // -1).
        const Vec3 expected = c.alongAim ? toEnemy : -bone.GetRow(2);

        ClearBolts();
        // Frame command 14 fires one bolt. It is sent directly here, without playing the animation
        // that carries it.
        Command(*gunner, 14);
        const std::vector<DisrupterProjectile*> bolts = Bolts();
        ASSERT_EQ(bolts.size(), 1u);
        DisrupterProjectile* bolt = bolts[0];
        EXPECT_EQ(bolt->GetOwner(), gunner);
        EXPECT_EQ(bolt->m_relationshipGroup, gunner->m_relationshipGroup);
        EXPECT_STREQ(bolt->GetDefName(), "DisrupterProjectile");
        const Matrix4& placed = bolt->GetWorldTransform();
        EXPECT_NEAR((placed.GetTranslation() - bone.GetTranslation()).Length(), 0.0f, 1e-4f);
        // Both vectors have unit length, so a dot product of 1 means the same direction.
        EXPECT_NEAR(Dot(-placed.GetRow(2), expected), 1.0f, 1e-4f);
        // The pair goes before the next case, so that no other Gunner, enemy or shield stands in
        // the way of the next shot.
        gunner->Remove();
        enemy->Remove();
    }
}

TEST_F(GunnerTest, NoBoltWithoutTheFireBoneOrABoltDefinition) {
    Gunner* nofire = Make("gunner_nofire");
    Gunner* nobolt = Make("gunner_nobolt", Vec3{4.0f, 0.0f, 0.0f});
    Gunner* keyed = Make("gunner_keyed", Vec3{-4.0f, 0.0f, 0.0f});
    Gunner* wrong = Make("gunner_wrongbolt", Vec3{-8.0f, 0.0f, 0.0f});
    ASSERT_TRUE(nofire && nobolt && keyed && wrong);
    // Counts the entities not marked as removed, since removed ones can still be in the container.
    // Bolts() would not do here: a wrong definition makes an entity that is no
    // DisrupterProjectile.
    const auto living = [this] {
        int32_t count = 0;
        const ai::EntityList& entities = m_container->GetAllEntities();
        for (int32_t i = 0; i < entities.GetCount(); ++i)
            count += entities.GetDenseEntities()[i]->IsRemoved() ? 0 : 1;
        return count;
    };
    // Taken after all four Gunners and their shields exist, so any difference comes from the fire
    // commands.
    const int32_t before = living();
    Command(*nofire, 14);
    Command(*nobolt, 14);
    Command(*wrong, 14);
    EXPECT_EQ(living(), before); // the creature it made went again
    nofire->m_fireBone = 9999;   // nor a bone past the skeleton
    Command(*nofire, 14);
    EXPECT_TRUE(Bolts().empty());
    // The one Gunner of the four with both a usable bone and a usable bolt definition. Its bolt
    // must come from the definition and the bone named in its own keys, not the defaults.
    Command(*keyed, 14);
    const std::vector<DisrupterProjectile*> bolts = Bolts();
    ASSERT_EQ(bolts.size(), 1u);
    EXPECT_STREQ(bolts[0]->GetDefName(), "gunner_bolt");
    EXPECT_NEAR(
        (bolts[0]->GetWorldPosition() - keyed->GetBoneWorldTransform(keyed->m_fireBone).GetTranslation())
            .Length(),
        0.0f, 1e-4f);
}

TEST_F(GunnerTest, TheVolleysFrameCommandsFireTwoBolts) {
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    gunner->SetActivity(34, false, true, false); // STAND_FIRE
    // Plays the animation by frames until it ends, with 30 frames as a stop in case it never does.
    // Only the animation is advanced, not the bolts, so both can still be counted afterwards.
    for (int32_t i = 0; i < 30 && !gunner->IsActivityFinished(); ++i) {
        SetNowPlus(kFrame);
        gunner->UpdateAnimation();
    }
    EXPECT_EQ(Bolts().size(), 2u);
}

TEST_F(GunnerTest, AimYawNeverPassesFortyFiveAndTurnsAtMost270DegreesASecond) {
    BaseMonster* enemy = nullptr;
    Gunner* gunner = Armed(8.0f, 90.0f, BaseMonster::kPerceptEnemySeen, &enemy);
    ASSERT_NE(gunner, nullptr);
    GetGameTimer().SetDelta(0.05f);
    // The most the yaw may change in one call: 270 * 0.05 = 13.5 degrees.
    const float step = 270.0f * 0.05f;
    float last = Pose(*gunner, "AimYaw");
    EXPECT_EQ(last, 0.0f);
    // From 0 to the limit takes 45 / 13.5, so four calls. The other calls show that the yaw then
    // stays at 45, although the enemy stands at 90.
    for (int32_t i = 0; i < 8; ++i) {
        gunner->ThinkExtras();
        const float now = Pose(*gunner, "AimYaw");
        EXPECT_LE(std::fabs(now - last), step + 1e-4f);
        EXPECT_LE(std::fabs(now), 45.0f);
        last = now;
    }
    EXPECT_FLOAT_EQ(std::fabs(last), 45.0f);
    // The enemy moves to the other side: back at the same rate.
    enemy->SetPos(Vec3{-8.0f, 0.0f, 0.0f});
    // The aim follows the last known position, not the enemy itself. Moving the entity alone would
    // not turn the Gunner.
    gunner->m_enemyLastKnownPos = enemy->GetWorldPosition();
    // Swinging from one limit to the other is 90 degrees, which takes seven calls at 13.5 each.
    // Ten leave some to spare.
    for (int32_t i = 0; i < 10; ++i) {
        gunner->ThinkExtras();
        const float now = Pose(*gunner, "AimYaw");
        EXPECT_LE(std::fabs(now - last), step + 1e-4f);
        EXPECT_LE(std::fabs(now), 45.0f);
        last = now;
    }
    EXPECT_FLOAT_EQ(std::fabs(last), 45.0f);
    // A frame without time does not turn it.
    GetGameTimer().SetDelta(0.0f);
    // Straight ahead, so any time at all would pull the yaw back towards 0. An unchanged yaw
    // therefore shows that the turn is scaled by the frame time.
    enemy->SetPos(Vec3{0.0f, 0.0f, -8.0f});
    gunner->m_enemyLastKnownPos = enemy->GetWorldPosition();
    gunner->ThinkExtras();
    EXPECT_FLOAT_EQ(Pose(*gunner, "AimYaw"), last);
}

TEST_F(GunnerTest, AimPitchFollowsTheEnemyAboveAndBelow) {
    const struct {
        const char* what;
        float height;
    } cases[] = {{"level", 0.0f}, {"above", 6.0f}, {"below", -6.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BaseMonster* enemy = nullptr;
        Gunner* gunner = Armed(8.0f, 0.0f, BaseMonster::kPerceptEnemySeen, &enemy);
        ASSERT_NE(gunner, nullptr);
        // Only the remembered position is raised or lowered; the enemy stays on the ground. The
        // pitch must follow the memory.
        gunner->m_enemyLastKnownPos = enemy->GetWorldPosition() + Vec3{0.0f, c.height, 0.0f};
        gunner->ThinkExtras();
        const Vec3 from = gunner->GetBoneWorldTransform(gunner->m_fireBone).GetTranslation();
        // The aim point is the last known position plus the offset from the enemy's origin to its
        // centre, seen from the fire bone. The y of the unit vector is the sine of the pitch.
        const Vec3 aim =
            (gunner->m_enemyLastKnownPos + (enemy->GetCenterPos() - enemy->GetWorldPosition()) - from)
                .GetNormalized();
        EXPECT_NEAR(Pose(*gunner, "AimPitch"), std::asin(aim.y) / kGunnerTestDegToRad, 0.05f);
        gunner->Remove();
        enemy->Remove();
    }
}

TEST_F(GunnerTest, WithoutAFireBoneTheAimRunsFromTheGunnerItself) {
    // Turned to face +x with the enemy straight ahead of it: an aim measured
    // from the world origin would see the enemy off to the side.
    Gunner* gunner = Make("gunner_nofire", Vec3{20.0f, 0.0f, 20.0f});
    auto* enemy = Make<BaseMonster>("target", Vec3{28.0f, 0.0f, 20.0f}, kPreyGroup);
    ASSERT_TRUE(gunner && enemy);
    gunner->FaceDirection(Vec3{1.0f, 0.0f, 0.0f});
    SetEnemy(*gunner, *enemy);
    gunner->m_perceptionFlags = BaseMonster::kPerceptEnemySeen;
    // Flags and yaw are set by hand in place of a perception pass, because UpdateAttackReady reads
    // both.
    gunner->m_yawToEnemy = gunner->GetYawTo(enemy->GetWorldPosition());
    gunner->UpdateAttackReady();
    // A whole second allows a turn of 270 degrees, so the turn rate cannot hold the yaw short of
    // its goal.
    GetGameTimer().SetDelta(1.0f);
    gunner->ThinkExtras();
    // Measured from the world origin, the enemy at (28, 0, 20) would lie about 35.5 degrees off
    // +x. That is under the 45 degree limit, so the mistake would show as a yaw well away from 0.
    EXPECT_NEAR(Pose(*gunner, "AimYaw"), 0.0f, 0.5f);
    // Not ahead: the aim is the Gunner's own heading.
    gunner->m_perceptionFlags = 0;
    gunner->UpdateAttackReady();
    gunner->ThinkExtras();
    EXPECT_NEAR(Dot(gunner->m_curAimingDir, Vec3{1.0f, 0.0f, 0.0f}), 1.0f, 1e-4f);
    // Puts the frame time back to zero, so the one-second step does not carry over.
    GetGameTimer().SetDelta(0.0f);
}

// The limit is strict: 44 counts as ahead, 45 itself does not. Being merely aware of the enemy is
// not enough, even at 0 degrees.
TEST_F(GunnerTest, TheEnemyIsAheadWhenSeenWithin45Degrees) {
    struct Case {
        const char* what;
        uint8_t perception;
        float yaw;
        bool ahead;
    };
    const uint8_t seen = BaseMonster::kPerceptEnemySeen;
    const Case cases[] = {
        {"seen, 44", seen, 44.0f, true},
        {"seen, -44", seen, -44.0f, true},
        {"seen, 45", seen, 45.0f, false},
        {"seen, 46", seen, 46.0f, false},
        {"in sight, not seen", BaseMonster::kPerceptEnemyAware, 0.0f, false},
        {"seen, can attack cleared", uint8_t(seen | BaseMonster::kPerceptCanAttack), 10.0f, true},
    };
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // kPerceptFree is set beforehand in every case, so the rows that expect it off prove that
        // it is cleared, not just left unset.
        gunner->m_perceptionFlags = uint8_t(c.perception | BaseMonster::kPerceptFree);
        gunner->m_yawToEnemy = c.yaw;
        gunner->UpdateAttackReady();
        EXPECT_EQ((gunner->m_perceptionFlags & BaseMonster::kPerceptFree) != 0, c.ahead);
        EXPECT_EQ(gunner->m_perceptionFlags & BaseMonster::kPerceptCanAttack, 0);
        // The two bits that UpdateAttackReady owns are masked out; the others must come through
        // unchanged.
        EXPECT_EQ(gunner->m_perceptionFlags & ~(BaseMonster::kPerceptFree | BaseMonster::kPerceptCanAttack),
                  c.perception & ~BaseMonster::kPerceptCanAttack);
    }
}

TEST_F(GunnerTest, AnIsolatedGunnerHearsNoDanger) {
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    // The mask is 4 + 1. Isolation takes away the 4 and leaves the 1.
    EXPECT_EQ(gunner->GetHeardStimulusMask(), 5);
    gunner->m_perceptionFlags = BaseMonster::kPerceptSwarmIsolated;
    EXPECT_EQ(gunner->GetHeardStimulusMask(), 1);
}

TEST_F(GunnerTest, GibOddsAtDeathAndOnTheCorpse) {
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    struct Case {
        const char* what;
        uint32_t type;
        float health;
        int32_t corpse;
        // Bounds on a random count. 160 to 240 allows for odds of about one half, and 80 to 160
        // for about 30 percent, or 120 of 400. Equal bounds of 0 or 400 mean that chance plays no
        // part.
        int32_t atLeast, atMost; // gibs of 400
    };
    // The health needed depends on the moment: a corpse gibs from a bullet at -250 but not at
    // -150, while a sword at the moment of death already can at -150 but not at -50.
    const Case cases[] = {
        {"corpse, explosion", ai::kDmgExplosion, 0.0f, 1, 160, 240},
        {"corpse, always-gib", ai::kDmgBullet | ai::kDmgAlwaysGib, 0.0f, 1, 400, 400},
        {"corpse, bullet at -250", ai::kDmgBullet, -250.0f, 1, 80, 160},
        {"corpse, bullet at -150", ai::kDmgBullet, -150.0f, 1, 0, 0},
        {"death, sword at -150", ai::kDmgSword, -150.0f, 0, 80, 160},
        {"death, sword at -50", ai::kDmgSword, -50.0f, 0, 0, 0},
        {"death, never-gib explosion at -150", ai::kDmgExplosion | ai::kDmgNeverGib, -150.0f, 0, 0, 0},
        {"death, always-gib", ai::kDmgSword | ai::kDmgAlwaysGib, 0.0f, 0, 400, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same seed for each case makes the counts repeatable and independent of the order of
        // the rows.
        SRand(321);
        // The Gunner is never really killed. CanGib is only asked, with the health set here and
        // the corpse argument telling it which moment is meant, so one Gunner serves all the rows.
        gunner->m_health = c.health;
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 10.0f, c.type);
        int32_t gibs = 0;
        for (int32_t i = 0; i < 400; ++i) gibs += gunner->CanGib(damage, c.corpse) ? 1 : 0;
        EXPECT_GE(gibs, c.atLeast);
        EXPECT_LE(gibs, c.atMost);
    }
}

TEST_F(GunnerTest, ThePrecacheLoadsTheAmmoDefinition) {
    Gunner* keyed = Make("gunner_keyed");
    Gunner* lost = Make("gunner_nobolt", Vec3{4.0f, 0.0f, 0.0f});
    ASSERT_TRUE(keyed && lost);
    const auto mentions = [](const LogCapture& log, const char* text) {
        for (const std::string& line : log.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    // Created after both spawns, so it holds only what the two Precache calls log.
    LogCapture log;
    keyed->Precache();
    // A definition that loads is not mentioned in the log, while a missing one is reported by
    // name. The quiet case runs first because both share one capture.
    EXPECT_FALSE(mentions(log, "gunner_bolt"));
    lost->Precache();
    EXPECT_TRUE(mentions(log, "no_such_bolt"));
}

TEST_F(GunnerTest, TheSavedMembersComeBackAndWhatTheyNameIsCheckedWhereUsed) {
    Gunner* gunner = Make("gunner");
    ASSERT_NE(gunner, nullptr);
    gunner->m_curAimingDir = Vec3{0.6f, 0.0f, -0.8f};
    gunner->m_findCoverTimeout = Now() + 3.0f;
    BinaryBuffer image;
    ASSERT_TRUE(gunner->SaveState(image));

    Gunner* restored = Make("gunner", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(restored, nullptr);
    // Writing leaves the buffer at its end, so it must go back to the start before it is read.
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(restored->m_fireBone, gunner->m_fireBone);
    // The restored ids replace those of the shields this Gunner spawned with. Both Gunners now
    // name the first one's shields, which is what the pointer comparison below shows.
    EXPECT_EQ(restored->m_leftShield, gunner->m_leftShield);
    EXPECT_EQ(restored->m_rightShield, gunner->m_rightShield);
    EXPECT_EQ(restored->m_curAimingDir, (Vec3{0.6f, 0.0f, -0.8f}));
    EXPECT_FLOAT_EQ(restored->m_findCoverTimeout, Now() + 3.0f);
    EXPECT_EQ(LeftShield(*restored), LeftShield(*gunner));

    // Ids that name no shield count as none; a fire bone past the skeleton
    // fires nothing.
    auto* other = Make<BaseMonster>("target", Vec3{-5.0f, 0.0f, 0.0f}, kPreyGroup);
    ASSERT_NE(other, nullptr);
    // Two kinds of bad id: one names a living entity of another class, the other is just a number
    // set by hand. Neither may be treated as a shield.
    restored->m_leftShield = other->m_id;
    restored->m_rightShield = ai::EntityId(123456);
    restored->m_fireBone = 9999;
    restored->ActivateShields();
    restored->SetActive(false);
    Command(*restored, 14);
    EXPECT_TRUE(Bolts().empty());
    ai::DamageInfo kill;
    kill.Init(nullptr, nullptr, 1000.0f, ai::kDmgBullet | ai::kDmgNeverGib);
    // Switched on again after the deactivation above, so that the kill hits an active Gunner.
    restored->SetActive(true);
    restored->TakeDamage(kill);
    ASSERT_TRUE(restored->IsDead());
    // Death removes the shields by id. The creature whose id was put in the shield's place must
    // survive that, while the id itself is still cleared.
    EXPECT_FALSE(other->IsRemoved());
    EXPECT_FALSE(ai::EntityId::IsValid(restored->m_leftShield));
}

// The whole chain without help: no flags, enemy or aim are set by hand, and only Frame() drives
// the Gunner from noticing the creature to firing.
TEST_F(GunnerTest, InTheLevelItSeesAHostileCreatureRaisesItsShieldsAndShootsAtIt) {
    Gunner* gunner = Make("gunner");
    auto* enemy = Make<BaseMonster>("target", Vec3{0.0f, 0.0f, -10.0f}, kPreyGroup);
    ASSERT_TRUE(gunner && enemy);
    gunner->PostLoad();
    enemy->PostLoad();
    SetView(Vec3{0.0f, 2.0f, 5.0f});
    ClearBolts();
    int32_t bolts = 0;
    bool shieldsUp = false;
    // Stops at the first bolt, so its direction is checked soon after it leaves the Gunner. 120
    // frames are the limit if it never fires.
    for (int32_t i = 0; i < 120 && bolts == 0; ++i) {
        Frame();
        bolts = int32_t(Bolts().size());
        // Remembers whether the shield was up in any frame, since it may be down again by the time
        // the bolt is fired. The shield is looked up anew each frame and may be null.
        shieldsUp = shieldsUp || (LeftShield(*gunner) != nullptr && LeftShield(*gunner)->IsActive());
    }
    EXPECT_EQ(gunner->GetEnemy(), enemy);
    EXPECT_TRUE(shieldsUp);
    // Has to stop the test here, because the lines below take the first bolt of the list.
    ASSERT_GT(bolts, 0);
    const Vec3 flies = -Bolts()[0]->GetWorldTransform().GetRow(2);
    const Vec3 toEnemy = (enemy->GetCenterPos() - Bolts()[0]->GetWorldPosition()).GetNormalized();
    // A dot product of 0.99 allows about 8 degrees. That is looser than in the single-shot test,
    // because creature and bolt may have moved within the frame.
    EXPECT_GT(Dot(flies, toEnemy), 0.99f);
}

} // namespace
} // namespace kyv::test
