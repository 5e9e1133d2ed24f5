// The soldier: its keys and sectors, the weapon it spawns and binds (or the
// error when it cannot), the burst's accuracy, blows from behind, the aim
// and the line of fire from the muzzle, the attack readiness, the stimulus
// priorities, the weapon thrown at gibbing, fatality, enemy preference and
// its saved members. Over the zombie tests' world with the on-foot player's
// model (the walker's skeleton) and a small gun.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZombieTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "creatures/classes/Soldier.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "render/Sequence.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/StateNames.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

// A creature the registry counts as a Colossus.
class SoldierTestGiant : public BaseMonster {
public:
    // The C++ base is BaseMonster alone; the tie to Colossus is made by name when the fixture
    // registers this info, and that tie is what IsKindOfGameClass answers from in the enemy
    // preference test.
    static inline ClassInfo s_info = test::MakeTestClassInfo<SoldierTestGiant>("SoldierTestGiant");
    SoldierTestGiant() { SetClass(&s_info); }
};

// A soldier that counts its deaths.
class SoldierTestMortal : public Soldier {
public:
    // Registered under "Soldier", so the 'mortal' definition can spawn it through the container
    // like the other creatures.
    static inline ClassInfo s_info = test::MakeTestClassInfo<SoldierTestMortal>("SoldierTestMortal");
    SoldierTestMortal() { SetClass(&s_info); }
    void OnDeath(ai::BaseEntity* attacker) override {
        // Counted before the base handles the death, so a second call shows up in the count even
        // if the base does nothing with it.
        ++m_deaths;
        Soldier::OnDeath(attacker);
    }
    // Read after two start_ragdoll commands and the end of a fatality, where it must still be 1.
    int32_t m_deaths = 0;
};

// The plain 'soldier' leaves the burst, accuracy, sector and weapon keys out, so tests on it see
// the defaults, the AKM among them. 'soldier_keys' gives values that differ from those defaults.
// Three definitions end up without a weapon in different ways: an unknown name, a definition whose
// class is no weapon, and an empty name.
constexpr const char* kSoldierDefs =
    "Def = {"
    " simple_gib = { class = 'SimpleGib' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " Weapons_AKM = { class = 'WeaponAKM', model = 'models/test/gun', fire_rate = 600, fire_range = 100,"
    "   clip_size = 30, bullet_damage = 12, bullet_damage_npc = 5, bind_bone = 'Rwrist',"
    "   physics = { solid_type = 2, mass = 4 } },"
    " shotgun = { class = 'WeaponShotgun', model = 'models/test/gun', fire_rate = 60, fire_range = 10,"
    "   clip_size = 6, bind_bone = 'Rwrist', physics = { solid_type = 2, mass = 4 } },"
    " not_a_weapon = { class = 'BaseEntity' },"
    " soldier = { class = 'Soldier', model = 'models/demo/player', health = 100, damageable = true,"
    "   eye_offset = 1.6 },"
    " soldier_keys = { class = 'Soldier', model = 'models/demo/player', health = 100, damageable = true,"
    "   damage = 35, time_to_fire_min = 0.2, time_to_fire_max = 0.4, time_to_pause_fire_min = 0.6,"
    "   time_to_pause_fire_max = 0.8, min_accuracy = 0.25, max_accuracy = 3, max_accuracy_shot = 10,"
    "   sector_to_face = 120, sector_to_aim = 60 },"
    " soldier_wide_aim = { class = 'Soldier', model = 'models/demo/player', health = 100,"
    "   sector_to_face = 60, sector_to_aim = 120 },"
    " soldier_shotgun = { class = 'Soldier', model = 'models/demo/player', health = 100, damageable = true,"
    "   eye_offset = 1.6, ranged_weapon = 'shotgun' },"
    " soldier_bad = { class = 'Soldier', model = 'models/demo/player', health = 100,"
    "   ranged_weapon = 'no_such_weapon' },"
    " soldier_prop = { class = 'Soldier', model = 'models/demo/player', health = 100,"
    "   ranged_weapon = 'not_a_weapon' },"
    " soldier_unarmed = { class = 'Soldier', model = 'models/demo/player', health = 100, damageable = true,"
    "   eye_offset = 1.6, ranged_weapon = '' },"
    " target = { class = 'BaseMonster', model = 'models/demo/walker', health = 100, damageable = true },"
    " mortal = { class = 'SoldierTestMortal', model = 'models/demo/player', health = 100, damageable = true "
    "},"
    " giant = { class = 'SoldierTestGiant', model = 'models/demo/walker', health = 100 },"
    " prop = { class = 'BaseEntity' },"
    "}";

// Relationship groups: the soldiers and their allies in 0, their enemies in 1.
constexpr int32_t kSoldierSide = 0;
constexpr int32_t kEnemySide = 1;

// Each test gets a world with these definitions, the generated models and two mutually hostile
// groups. MakeSoldier and Other spawn into it, and SetEnemy stands in for the perception, so a
// test can call one step of the soldier's think by itself with known facts.
class SoldierTest : public test::ZombieWorldTest {
protected:
    const char* DefsScript() const override { return kSoldierDefs; }
    // The second argument names the parent in the registry. Without these entries the 'giant' and
    // 'mortal' definitions would name classes that the registry does not know.
    void RegisterTestClasses() override {
        test::RegisterTestClass(SoldierTestGiant::s_info, "Colossus");
        test::RegisterTestClass(SoldierTestMortal::s_info, "Soldier");
    }

    // The order matters: the base prepares the data folder and the world, then the models are
    // written into that folder, then the file server rescans, and only after that may a test spawn
    // anything that uses them.
    void SetUp() override {
        test::ZombieWorldTest::SetUp();
        // An ASSERT that fails inside a called function returns from that function only, so the
        // failure has to be checked here to stop this one too. The same holds after WriteGunModel.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(modeltool::WritePlayer(m_data.Data() + "/models/demo/player", error, false)) << error;
        WriteGunModel();
        if (HasFatalFailure()) return;
        // The model files were written after the base had set up, so the server must look at the
        // folder again to find them.
        ASSERT_TRUE(GetFileServer()->Rescan());
        // The relationship table is global and may already exist. It is created only when missing,
        // and m_ownTable remembers that so TearDown releases no table made elsewhere.
        if (ai::GetRelationshipTable() == nullptr) {
            ASSERT_NE(ai::RelationshipTable::Create(), nullptr);
            m_ownTable = true;
        }
        // Set in both directions, so the hostility does not depend on which of the two sides asks.
        ai::GetRelationshipTable()->SetRelationship(kSoldierSide, kEnemySide,
                                                    ai::RelationshipTable::kHostile);
        ai::GetRelationshipTable()->SetRelationship(kEnemySide, kSoldierSide,
                                                    ai::RelationshipTable::kHostile);
    }
    void TearDown() override {
        // Reset even when the table belongs to someone else, so the hostility set above does not
        // leak into later tests. The pointer can be null if SetUp stopped early. The base goes
        // last, mirroring SetUp.
        if (ai::RelationshipTable* table = ai::GetRelationshipTable()) table->Reset();
        if (m_ownTable) ai::RelationshipTable::Release();
        test::ZombieWorldTest::TearDown();
    }

    // A soldier of the definition standing at the point facing -z.
    Soldier* MakeSoldier(const char* def, const Vec3& at = Vec3{}) {
        // The generated name lets one test spawn the same definition several times. The cast is
        // unchecked, so the definition must name Soldier or a class derived from it.
        auto* soldier = static_cast<Soldier*>(
            m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(def), def));
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer. A failed spawn is therefore recorded here and handed on as null, and the caller
        // has to check it.
        EXPECT_NE(soldier, nullptr) << def;
        if (soldier == nullptr) return nullptr;
        soldier->SetPos(at);
        soldier->FaceDirection(Vec3{0.0f, 0.0f, -1.0f});
        // The group decides friend or enemy in the line of fire and in the stimulus priorities. A
        // soldier made here is an ally of the others until a test moves it to the enemy side.
        soldier->SetRelationshipGroup(kSoldierSide);
        return soldier;
    }
    template <class T = ai::BaseEntity>
    T* Other(const char* def, const Vec3& at, int32_t group = kEnemySide) {
        // T is taken on trust: the caller must pick a type that the definition's class really has,
        // as with Other<BaseMonster> for 'target'. The group defaults to the enemy side, so allies
        // have to ask for kSoldierSide.
        auto* entity =
            static_cast<T*>(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(def), def));
        EXPECT_NE(entity, nullptr) << def;
        if (entity == nullptr) return nullptr;
        entity->SetPos(at);
        entity->SetRelationshipGroup(group);
        return entity;
    }
    // The enemy's facts as the perception leaves them: seen at the last
    // look, where it stands.
    static void SetEnemy(Soldier& soldier, ai::BaseEntity& enemy) {
        // These are snapshots, not links: distances and yaw stay as they are when either one
        // moves, so a test calls this again after each SetPos. The positions must be set before
        // the call.
        soldier.m_enemy = enemy.m_id;
        soldier.m_enemyLastKnownPos = enemy.GetWorldPosition();
        // The flag is added to what is already there. The cast is needed because the | of two
        // small integers yields an int.
        soldier.m_perceptionFlags = uint8_t(soldier.m_perceptionFlags | BaseMonster::kPerceptEnemySeen);
        const Vec3 way = enemy.GetWorldPosition() - soldier.GetWorldPosition();
        soldier.m_distToEnemy = way.Length();
        // Height is dropped here and kept in the line above. For an enemy at (0, 2, -1.4) from the
        // soldier the full distance is about 2.44 and the flat one 1.4.
        soldier.m_distToEnemy2d = Vec3{way.x, 0.0f, way.z}.Length();
        soldier.m_yawToEnemy = soldier.GetYawTo(enemy.GetWorldPosition());
    }
    static bool RangedReady(const Soldier& soldier) {
        // The flag's name does not tell it, but this is the bit that UpdateAttackReady leaves set
        // when the soldier may shoot.
        return (soldier.m_perceptionFlags & BaseMonster::kPerceptFree) != 0;
    }
    static bool MeleeReady(const Soldier& soldier) {
        // The bit for the blow at close quarters, independent of the ranged one: an enemy within
        // reach sets both.
        return (soldier.m_perceptionFlags & BaseMonster::kPerceptCanAttack) != 0;
    }
    // The tolerance applies to each axis by itself, not to the distance between the points, and a
    // failure names the axis that is off.
    static void ExpectAt(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    bool m_ownTable = false;
};

// --- Spawn --------------------------------------------------------------------------------------

TEST_F(SoldierTest, SpawnReadsTheBurstAccuracyAndSectorKeys) {
    struct Case {
        const char* def;
        float buttDamage, fireMin, fireMax, pauseMin, pauseMax, minAccuracy, maxAccuracy;
        int32_t maxShot;
        float yawToFace, maxAimYaw;
    };
    // The last two columns are half sectors in degrees. For 'soldier_keys' 120 to face gives 60,
    // while 60 to aim would give 30 and is raised to 60. For 'soldier_wide_aim' 60 and 120 give 30
    // and 60, so nothing is raised. The first row shows the defaults.
    const Case cases[] = {
        {"soldier", 20.0f, 1.0f, 2.5f, 0.5f, 1.0f, 0.5f, 2.0f, 15, 22.5f, 45.0f},
        // The aim's half sector is never narrower than the facing's.
        {"soldier_keys", 35.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.25f, 3.0f, 10, 60.0f, 60.0f},
        {"soldier_wide_aim", 20.0f, 1.0f, 2.5f, 0.5f, 1.0f, 0.5f, 2.0f, 15, 30.0f, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Soldier* soldier = MakeSoldier(c.def);
        ASSERT_NE(soldier, nullptr);
        EXPECT_FLOAT_EQ(soldier->m_melee.GetDamage(), c.buttDamage);
        // The stroke keeps its owner as an id, which must be the soldier's own.
        EXPECT_EQ(soldier->m_melee.GetOwner(), soldier->m_id);
        EXPECT_FLOAT_EQ(soldier->m_minFireTimeout, c.fireMin);
        EXPECT_FLOAT_EQ(soldier->m_maxFireTimeout, c.fireMax);
        EXPECT_FLOAT_EQ(soldier->m_minNoFireTimeout, c.pauseMin);
        EXPECT_FLOAT_EQ(soldier->m_maxNoFireTimeout, c.pauseMax);
        EXPECT_FLOAT_EQ(soldier->m_minAccuracy, c.minAccuracy);
        EXPECT_FLOAT_EQ(soldier->m_maxAccuracy, c.maxAccuracy);
        EXPECT_EQ(soldier->m_maxAccuracyShot, c.maxShot);
        EXPECT_FLOAT_EQ(soldier->m_yawToFace, c.yawToFace);
        // The limit is the cosine of the half sector, so a facing check can compare it with a dot
        // product: 60 degrees give 0.5, 30 give about 0.866. The factor turns degrees into
        // radians.
        EXPECT_NEAR(soldier->m_minDotProductToFace, std::cos(c.yawToFace * 0.017453292f), 1e-6f);
        EXPECT_FLOAT_EQ(soldier->m_maxAimYaw, c.maxAimYaw);
        EXPECT_FLOAT_EQ(soldier->m_distToAttack, 0.7f);
        EXPECT_FLOAT_EQ(soldier->m_distToFeel, 3.0f);
        // The voice may be either of the two, so only the range can be checked.
        EXPECT_TRUE(soldier->m_voicePackIdx == 0 || soldier->m_voicePackIdx == 1);
        EXPECT_EQ(soldier->GetCharacterKind(), 8);
        EXPECT_FLOAT_EQ(soldier->GetTurnSpeed(), 180.0f);
    }
}

// The keys are set one by one as a level would set them, and PostLoad settles what they mean
// together. Both patrol and hold may be set until then; hold wins.
TEST_F(SoldierTest, TheLevelsKeysSetPatrolHoldAndGrenadesAndHoldingRulesOutPatrol) {
    struct Case {
        const char* patrol;
        const char* hold;
        bool patrolAfterLoad;
        int32_t mask;
    };
    // The mask column follows the hold key: 5 without it, 1 with it, so holding takes out the bit
    // of value 4. Patrolling does not change the mask.
    for (const Case c :
         {Case{nullptr, nullptr, false, 5}, Case{"1", nullptr, true, 5}, Case{"1", "1", false, 1}}) {
        SCOPED_TRACE(::testing::Message() << (c.patrol != nullptr) << (c.hold != nullptr));
        Soldier* soldier = MakeSoldier("soldier");
        ASSERT_NE(soldier, nullptr);
        // The state before any key is set: no patrol, no holding and one grenade. Without this
        // check a key that does nothing could go unnoticed.
        EXPECT_FALSE(soldier->m_doPatrol);
        EXPECT_FALSE(soldier->m_holdPosition);
        EXPECT_EQ(soldier->m_numGrenades, 1);
        if (c.patrol != nullptr) {
            EXPECT_TRUE(soldier->SetProperty("do_patrol", c.patrol));
        }
        if (c.hold != nullptr) {
            EXPECT_TRUE(soldier->SetProperty("hold_position", c.hold));
        }
        EXPECT_TRUE(soldier->SetProperty("num_grenades", "3"));
        EXPECT_EQ(soldier->m_numGrenades, 3);
        // Load keeps the spawn point a little above the feet.
        soldier->SetPos(Vec3{3.0f, 0.0f, 4.0f});
        // PostLoad reads the position the soldier has now, so it must be placed first. Feet at y =
        // 0 give a spawn origin at y = 0.2.
        ASSERT_TRUE(soldier->PostLoad());
        ExpectAt(soldier->m_spawnOrigin, Vec3{3.0f, 0.2f, 4.0f});
        EXPECT_EQ(soldier->m_doPatrol, c.patrolAfterLoad);
        // The mask depends on m_holdPosition, which is why it is checked with the third case,
        // where hold also took the patrol away.
        EXPECT_EQ(soldier->GetHeardStimulusMask(), c.mask);
    }
}

TEST_F(SoldierTest, TheWeaponIsSpawnedHeldAndBoundToItsBone) {
    struct Case {
        const char* def;
        bool automatic;
    };
    for (const Case c : {Case{"soldier", true}, Case{"soldier_shotgun", false}}) {
        SCOPED_TRACE(c.def);
        Soldier* soldier = MakeSoldier(c.def);
        ASSERT_NE(soldier, nullptr);
        WeaponBase* weapon = soldier->GetWeapon();
        ASSERT_NE(weapon, nullptr);
        // The two are tied in several ways that must agree: the soldier holds the weapon's id, and
        // the weapon knows the soldier as owner and as parent, with the bone it hangs from.
        EXPECT_EQ(soldier->m_rangedWeapon, weapon->m_id);
        EXPECT_EQ(weapon->GetOwner(), soldier);
        EXPECT_EQ(weapon->GetParent(), soldier);
        // The bone comes from bind_bone in the weapon's definition and is looked up in the
        // soldier's skeleton, not in the gun's.
        EXPECT_EQ(weapon->m_parentBone, soldier->FindBone("Rwrist"));
        // This flag decides later whether StartFiring may hold the trigger down. The AKM sets it,
        // the shotgun does not.
        EXPECT_EQ(soldier->m_atomaticWeapon, c.automatic);
        EXPECT_EQ(WeaponAKM::Cast(weapon) != nullptr, c.automatic);
        // The butt's box is the gun's, widened.
        const Vec3 min = weapon->m_localBoundsMin;
        const Vec3 max = weapon->m_localBoundsMax;
        // The box is not grown evenly. In x it gains 0.1 on both sides; in y the bottom rises by
        // 0.3 and the top by 0.2, so a gun from 0 to 1 gives 0.3 to 1.2; in z only the far end
        // moves, by 0.1.
        ExpectAt(soldier->m_melee.GetBoxMin(), Vec3{min.x - 0.1f, min.y + 0.3f, min.z});
        ExpectAt(soldier->m_melee.GetBoxMax(), Vec3{max.x + 0.1f, max.y + 0.2f, max.z + 0.1f});
        // The aim starts at the muzzle.
        ExpectAt(soldier->GetAimOrigin(), weapon->GetBarrelMatrix().GetTranslation());
    }
    // Held by a creature, the rifle deals its creature damage.
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    // The definition has bullet_damage = 12 and bullet_damage_npc = 5; the 5 replaces the 12 once
    // a creature holds the rifle.
    EXPECT_FLOAT_EQ(soldier->GetWeapon()->m_bulletDamage, 5.0f);
}

TEST_F(SoldierTest, AWeaponThatCannotBeSpawnedIsLoggedAndAnEmptyNameIsQuiet) {
    struct Case {
        const char* def;
        const char* error; // null: no ERROR at all
    };
    // A definition that exists but is no weapon gives the same error as an unknown name, so the
    // class is checked and not just the spawn. An empty name means unarmed on purpose and is no
    // error.
    const Case cases[] = {
        {"soldier_bad", "Can't spawn weapon 'no_such_weapon'"},
        {"soldier_prop", "Can't spawn weapon 'not_a_weapon'"},
        {"soldier_unarmed", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // Cleared before each spawn, so that the search and the count below see this soldier's
        // lines and not those of the case before.
        m_log->Clear();
        Soldier* soldier = MakeSoldier(c.def);
        ASSERT_NE(soldier, nullptr);
        EXPECT_EQ(soldier->GetWeapon(), nullptr);
        // The id must be none as well, so that nothing later looks up an entity that was never
        // taken as a weapon.
        EXPECT_TRUE(soldier->m_rangedWeapon.IsNone());
        if (c.error != nullptr) {
            // The expected line starts with the soldier's definition in quotes, as in
            // 'soldier_bad' Can't spawn weapon 'no_such_weapon', so a designer can tell which
            // definition to open.
            EXPECT_TRUE(m_log->Has(LOG_ERROR, std::string("'") + c.def + "' " + c.error))
                << ::testing::PrintToString(m_log->Lines());
        } else {
            EXPECT_EQ(m_log->Count(LOG_ERROR), 0u) << ::testing::PrintToString(m_log->Lines());
        }
        // Every weapon call answers false; the aim starts at the eye.
        EXPECT_FALSE(soldier->IsClipEmpty());
        EXPECT_FALSE(soldier->IsClipLow());
        EXPECT_FALSE(soldier->RefillClip());
        EXPECT_FALSE(soldier->StartFiring());
        EXPECT_FALSE(soldier->StopFiring());
        ExpectAt(soldier->GetAimOrigin(), soldier->GetEyePoint());
        // There is no weapon to ask for its own version of the activity, so the plain one comes
        // back unchanged.
        EXPECT_EQ(soldier->TranslateActivity(LookupActivity("STAND_AIM")), LookupActivity("STAND_AIM"));
    }
}

// --- Weapon calls ------------------------------------------------------------------------------

TEST_F(SoldierTest, ClipCallsAndFiringFollowTheWeapon) {
    Soldier* soldier = MakeSoldier("soldier");
    Soldier* shotgunner = MakeSoldier("soldier_shotgun", Vec3{5.0f, 0.0f, 0.0f});
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(shotgunner, nullptr);
    WeaponBase* rifle = soldier->GetWeapon();
    ASSERT_NE(rifle, nullptr);

    struct Case {
        int32_t rounds;
        bool empty, low;
    };
    // Low is a fifth of the 30-round clip or less.
    for (const Case c :
         {Case{30, false, false}, Case{7, false, false}, Case{6, false, true}, Case{0, true, true}}) {
        SCOPED_TRACE(c.rounds);
        // The rounds are written straight into the weapon, as the soldier's calls are expected to
        // read them there and keep no count of their own. For 30 rounds the limit is 30 / 5 = 6: 7
        // is not low, 6 is, and 0 is both low and empty.
        rifle->m_ammoLeft = c.rounds;
        EXPECT_EQ(soldier->IsClipEmpty(), c.empty);
        EXPECT_EQ(soldier->IsClipLow(), c.low);
    }
    // The last case left the clip at 0, so a refill that did nothing would show. It goes back to
    // the clip_size of 30.
    EXPECT_TRUE(soldier->RefillClip());
    EXPECT_EQ(rifle->m_ammoLeft, 30);

    EXPECT_TRUE(soldier->StartFiring());
    EXPECT_TRUE(rifle->m_fire);
    // A state change lets the trigger go.
    EXPECT_TRUE(soldier->ChangeState(kStateCombat, false));
    // Without this release a soldier that leaves a firing state early would go on shooting in the
    // next one.
    EXPECT_FALSE(rifle->m_fire);

    // The shotgun fires single shots on its frame command only.
    WeaponBase* shotgun = shotgunner->GetWeapon();
    ASSERT_NE(shotgun, nullptr);
    // Refused although the clip has rounds: the answer depends on m_atomaticWeapon, which is false
    // for this weapon.
    EXPECT_FALSE(shotgunner->StartFiring());
    const int32_t before = shotgun->m_ammoLeft;
    SequenceFrameCommand shot;
    shot.command = LookupFrameCommand("ai_attack2");
    shotgunner->HandleFrameCommand(shot, 0.0f);
    // Exactly one round for one frame command, which is how the animation and the shot are kept in
    // step.
    EXPECT_EQ(shotgun->m_ammoLeft, before - 1);
    // The same command on the rifleman must not start a burst. The state change above had released
    // the trigger, so a wrongly handled command would show as m_fire set.
    soldier->HandleFrameCommand(shot, 0.0f);
    EXPECT_FALSE(rifle->m_fire);
}

TEST_F(SoldierTest, TheWeaponsActivityIsUsedWhenTheModelHasIt) {
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    // The weapon supplies its own variant, here the name with _AG at the end, and it is taken
    // because the model has a sequence for it.
    EXPECT_EQ(soldier->TranslateActivity(LookupActivity("STAND_AIM")), LookupActivity("STAND_AIM_AG"));
    // The player's model has no WALK_AIM_AG.
    EXPECT_EQ(soldier->TranslateActivity(LookupActivity("WALK_AIM")), LookupActivity("WALK_AIM"));
}

TEST_F(SoldierTest, DeactivationHidesTheWeaponAndLetsItsTriggerGo) {
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    WeaponBase* rifle = soldier->GetWeapon();
    ASSERT_NE(rifle, nullptr);
    // Firing is started first; otherwise the released trigger below would prove nothing.
    soldier->StartFiring();
    soldier->SetActive(false);
    EXPECT_FALSE(rifle->m_fire);
    // The weapon is an entity of its own and would stay visible without its soldier, so its flag
    // has to follow the soldier's activity in both directions.
    EXPECT_NE(rifle->m_flags & ai::kEntityHidden, 0);
    soldier->SetActive(true);
    EXPECT_EQ(rifle->m_flags & ai::kEntityHidden, 0);
}

// --- Accuracy and damage ---------------------------------------------------------------------

TEST_F(SoldierTest, AccuracyGrowsOverTheBurst) {
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    struct Case {
        int32_t shots;
        float accuracy;
    };
    // With the defaults the value runs from 0.5 to 2.0 over 15 shots: 3 give 0.5 + 1.5 * 3 / 15 =
    // 0.8, and 10 give 1.5. The first shot keeps the minimum, where that line would give 0.6, and
    // from 15 on the value is held at 2.0.
    for (const Case c :
         {Case{0, 0.5f}, Case{1, 0.5f}, Case{3, 0.8f}, Case{10, 1.5f}, Case{15, 2.0f}, Case{40, 2.0f}}) {
        SCOPED_TRACE(c.shots);
        EXPECT_NEAR(soldier->GetAccuracy(c.shots), c.accuracy, 1e-6f);
    }
}

TEST_F(SoldierTest, ABladeOrClubFromBehindDealsFourTimesItsDamage) {
    Soldier* soldier = MakeSoldier("soldier", Vec3{10.0f, 0.0f, 10.0f});
    ASSERT_NE(soldier, nullptr);
    struct Case {
        const char* name;
        uint32_t type;
        Vec3 attackerAt; // relative to the soldier, who faces -z
        bool withAttacker;
        Vec3 direction;
        float factor;
    };
    // With an attacker its position decides, which is why those cases pass a zero direction.
    // Without one the blow's direction decides: a push towards -z, the way the soldier faces, must
    // have come from behind. Both the type and the side have to fit, so a bullet in the back keeps
    // its factor of 1.
    const Case cases[] = {
        {"sword from straight behind", ai::kDmgSword, Vec3{0.0f, 0.0f, 3.0f}, true, Vec3{}, 4.0f},
        {"club from behind and above", ai::kDmgClub, Vec3{0.5f, 2.0f, 3.0f}, true, Vec3{}, 4.0f},
        {"sword from the side", ai::kDmgSword, Vec3{3.0f, 0.0f, 0.0f}, true, Vec3{}, 1.0f},
        {"sword from the front", ai::kDmgSword, Vec3{0.0f, 0.0f, -3.0f}, true, Vec3{}, 1.0f},
        {"bullet from behind", ai::kDmgBullet, Vec3{0.0f, 0.0f, 3.0f}, true, Vec3{}, 1.0f},
        {"sword pushing forward, no attacker", ai::kDmgSword, Vec3{}, false, Vec3{0.0f, 0.0f, -1.0f}, 4.0f},
        {"sword pushing sideways, no attacker", ai::kDmgSword, Vec3{}, false, Vec3{1.0f, 0.0f, 0.0f}, 1.0f},
    };
    ai::BaseEntity* attacker = Other("prop", Vec3{});
    ASSERT_NE(attacker, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The soldier stands at (10, 0, 10), away from the origin, so a check that used the
        // attacker's position without subtracting the soldier's would judge the side wrongly.
        attacker->SetPos(soldier->GetWorldPosition() + c.attackerAt);
        ai::DamageInfo damage;
        damage.InitWithDir(c.direction, Vec3{}, 10.0f, nullptr, c.withAttacker ? attacker : nullptr, c.type);
        // The scale is applied in place on m_amount: 10 becomes 40 for a blade in the back and
        // stays 10 otherwise.
        soldier->ApplyHitBoxDamageScale(damage);
        EXPECT_FLOAT_EQ(damage.m_amount, 10.0f * c.factor);
    }
    // Through the whole hit: the health falls by four times the blow.
    attacker->SetPos(soldier->GetWorldPosition() + Vec3{0.0f, 0.0f, 3.0f});
    ai::DamageInfo blow;
    blow.InitWithDir(Vec3{0.0f, 0.0f, -1.0f}, Vec3{}, 10.0f, attacker, attacker, ai::kDmgSword);
    // The call above tested the scaling alone; this one shows that TakeDamage goes through it once
    // and not twice: 100 - 10 * 4 = 60.
    soldier->TakeDamage(blow);
    EXPECT_FLOAT_EQ(soldier->m_health, 60.0f);
    // This id is what ChooseBetterEnemy consults when it weighs a giant against another enemy.
    EXPECT_EQ(soldier->m_lastDamageSource, attacker->m_id);
}

TEST_F(SoldierTest, GibbingThrowsTheWeaponWithTheClampedImpulse) {
    struct Case {
        const char* name;
        uint32_t type;
        float amount;
        float impulse;
    };
    // The impulse is half the damage with a ceiling of 10 for an explosion and 5 for the others:
    // 60 gives 30 and is cut, 8 gives 4 and passes. Steam is 1 whatever the amount. The last case
    // carries a second bit beside the explosion and gets the lower ceiling, so the whole type is
    // compared, not the one bit.
    const Case cases[] = {
        {"60 of explosion: 30 held at 10", ai::kDmgExplosion, 60.0f, 10.0f},
        {"8 of explosion", ai::kDmgExplosion, 8.0f, 4.0f},
        {"steam: fixed", ai::kDmgSteam, 60.0f, 1.0f},
        {"bullets: 30 held at 5", ai::kDmgBullet, 60.0f, 5.0f},
        {"explosion and more: held at 5", ai::kDmgExplosion | ai::kDmgAlwaysGib, 60.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by all entities and outlives a case, so the weapon thrown before must
        // be gone for the count of one below to hold.
        ai::AutoFadeRemoveList::Clear();
        Soldier* soldier = MakeSoldier("soldier", Vec3{0.0f, 0.0f, -5.0f});
        ASSERT_NE(soldier, nullptr);
        WeaponBase* weapon = soldier->GetWeapon();
        ASSERT_NE(weapon, nullptr);
        ai::DamageInfo damage;
        // The direction has length 2 on purpose. The expected speed is the impulse alone, so the
        // direction must be normalised before it is used.
        damage.InitWithDir(Vec3{0.0f, 0.0f, -2.0f}, Vec3{}, c.amount, nullptr, nullptr, c.type);
        EXPECT_TRUE(soldier->Gib(damage));
        // All the ties made at the spawn have to be cut: the soldier's id of the weapon, the
        // weapon's parent and its owner. Otherwise the thrown gun would still count as held.
        EXPECT_TRUE(soldier->m_rangedWeapon.IsNone());
        EXPECT_EQ(weapon->GetParent(), nullptr);
        EXPECT_EQ(weapon->GetOwner(), nullptr);
        ASSERT_NE(weapon->m_physicsObject, nullptr);
        // The impulse is the velocity itself; the weapon's mass of 4 does not divide it.
        ExpectAt(weapon->m_physicsObject->GetLinearVelocity(), Vec3{0.0f, 0.0f, -c.impulse});
        // It fades 40 s after it was last seen.
        ASSERT_EQ(ai::AutoFadeRemoveList::GetCount(), 1u);
        EXPECT_EQ(ai::AutoFadeRemoveList::GetEntry(0)->entity, weapon->m_id);
        EXPECT_FLOAT_EQ(ai::AutoFadeRemoveList::GetEntry(0)->delay, 40.0f);
        // The next soldier spawns at the same point, so this one is taken away first.
        soldier->Remove();
    }
}

TEST_F(SoldierTest, GibbingNeedsTheDamageAndTheHealthItAsksFor) {
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    // CanGib rolls a chance, so one call tells little. The lambda asks 400 times with the same
    // damage and health and counts the yes answers; certain outcomes must give exactly 0 or 400.
    const auto gibs = [&](uint32_t type, float health, int32_t critical) {
        ai::DamageInfo damage;
        damage.Init(nullptr, nullptr, 10.0f, type);
        // Health is written directly, since a real hit would also run the death.
        soldier->m_health = health;
        int32_t count = 0;
        for (int32_t i = 0; i < 400; ++i) count += soldier->CanGib(damage, critical) ? 1 : 0;
        return count;
    };
    // The two bits contradict each other and the one that demands gibs wins, even at 50 health. In
    // the next line the forbidding bit is alone and holds even at -500.
    EXPECT_EQ(gibs(ai::kDmgAlwaysGib | ai::kDmgNeverGib, 50.0f, 0), 400);
    EXPECT_EQ(gibs(ai::kDmgNeverGib, -500.0f, 0), 0);
    // -50 has not passed the limit of -100. In the next line -150 has, but a critical hit moves
    // the limit to -200, so the chance is zero again.
    EXPECT_EQ(gibs(ai::kDmgBullet, -50.0f, 0), 0);
    EXPECT_EQ(gibs(ai::kDmgBullet, -150.0f, 1), 0);
    // The chances: 30 in 100 below -100 (-200 on a critical hit), 50 in 100
    // for a critical explosion.
    const int32_t low = gibs(ai::kDmgBullet, -150.0f, 0);
    const int32_t criticalLow = gibs(ai::kDmgBullet, -250.0f, 1);
    const int32_t blast = gibs(ai::kDmgExplosion, 50.0f, 1);
    // 30 in 100 of 400 rolls means about 120 with a standard deviation near 9, and 50 in 100 means
    // 200 with one of 10. The bounds lie 60 to either side, at least six deviations away, so
    // chance alone practically never fails the test.
    EXPECT_GT(low, 60);
    EXPECT_LT(low, 180);
    EXPECT_GT(criticalLow, 60);
    EXPECT_LT(criticalLow, 180);
    EXPECT_GT(blast, 140);
    EXPECT_LT(blast, 260);
}

TEST_F(SoldierTest, AFatalityConvulsesTheSoldierThenKillsAndHarvestsIt) {
    Soldier* soldier = MakeSoldier("soldier");
    ai::BaseEntity* player = Other("prop", Vec3{0.0f, 0.0f, -1.0f});
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(player, nullptr);
    // Asked before the fatality begins, the soldier offers the first activity.
    EXPECT_EQ(soldier->HasFatality(), LookupActivity("SOLDIER_FATALITY"));
    soldier->StartFatality(player);
    EXPECT_NE(soldier->m_flags & BaseMonster::kFlagFatality, 0);
    // Read from the state thread itself: the convulsion must be the entry that runs, not merely
    // one that was asked for.
    EXPECT_EQ(test::ReadRunningEntry(soldier->m_stateThread).id, kStateConvulsion);
    // Set by hand instead of playing the animation. The answer then follows the current activity,
    // so it names the second variant.
    soldier->m_currentActivity = LookupActivity("SOLDIER_FATALITY2");
    EXPECT_EQ(soldier->HasFatality(), LookupActivity("SOLDIER_FATALITY2"));
    soldier->FinishFatality(player);
    EXPECT_TRUE(soldier->IsDead());
    // The flag must go together with the life; a dead soldier left with it would still count as
    // being in a fatality.
    EXPECT_EQ(soldier->m_flags & BaseMonster::kFlagFatality, 0);
}

TEST_F(SoldierTest, StartRagdollAndTheFatalitysEndKillTheSoldierOnce) {
    // The 'mortal' definition's class is SoldierTestMortal, so the further cast from Soldier
    // holds. A null stays null through it and is caught below.
    auto* soldier = static_cast<SoldierTestMortal*>(MakeSoldier("mortal"));
    ai::BaseEntity* player = Other("prop", Vec3{0.0f, 0.0f, -1.0f});
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(player, nullptr);
    soldier->StartFatality(player);
    SequenceFrameCommand ragdoll;
    ragdoll.command = LookupFrameCommand("start_ragdoll");
    soldier->HandleFrameCommand(ragdoll, 0.0f);
    EXPECT_TRUE(soldier->IsDead());
    // The animation may reach the command again after the death, so a repeated one must be
    // ignored.
    soldier->HandleFrameCommand(ragdoll, 0.0f);
    // Dead already when the fatality ends: no second death.
    soldier->FinishFatality(player);
    EXPECT_EQ(soldier->m_deaths, 1);
    // Although the kill is skipped this time, FinishFatality still has to clear the flag.
    EXPECT_EQ(soldier->m_flags & BaseMonster::kFlagFatality, 0);
}

// --- Aim, readiness and line of fire ----------------------------------------------------------

TEST_F(SoldierTest, TheAimPointIsTheTargetOnlyWithinTenDegreesOfTheBarrel) {
    Soldier* soldier = MakeSoldier("soldier", Vec3{10.0f, 0.0f, 10.0f});
    ASSERT_NE(soldier, nullptr);
    WeaponBase* weapon = soldier->GetWeapon();
    ASSERT_NE(weapon, nullptr);
    const Matrix4 barrel = weapon->GetBarrelMatrix();
    const Vec3 muzzle = barrel.GetTranslation();
    // The barrel looks along the negative of the matrix's third row, as the soldier looks along
    // -z.
    const Vec3 forward = (-barrel.GetRow(2)).GetNormalized();
    // The fallback point when the target is too far off the barrel: straight on by the weapon's
    // range, which is 100 for the AKM.
    const Vec3 ahead = muzzle + forward * weapon->m_fireRange;

    struct Case {
        const char* name;
        float degrees; // the target's bearing off the barrel
        bool onTarget;
    };
    ai::BaseEntity* enemy = Other("target", Vec3{});
    ASSERT_NE(enemy, nullptr);
    for (const Case c : {Case{"straight ahead", 0.0f, true}, Case{"5 degrees off", 5.0f, true},
                         Case{"15 degrees off", 15.0f, false}, Case{"behind", 180.0f, false}}) {
        SCOPED_TRACE(c.name);
        // Measured from -z towards +x: 0 degrees put the target at (0, 0, -20) from the muzzle,
        // 180 degrees at (0, 0, 20).
        const float a = c.degrees * 0.017453292f;
        const Vec3 centre = enemy->GetCenter() - enemy->GetWorldPosition();
        // The target's centre at the muzzle's height, 20 along the bearing.
        const Vec3 target = muzzle + Vec3{std::sin(a) * 20.0f, 0.0f, -std::cos(a) * 20.0f};
        // The aim goes to the centre of the body, not to its origin, so the offset between them is
        // taken off to bring the centre onto the wanted point.
        enemy->SetPos(target - centre);
        SetEnemy(*soldier, *enemy);
        soldier->ThinkExtras();
        ExpectAt(soldier->m_curAimingPoint, c.onTarget ? target : ahead, 1e-3f);
        // The soldier hands its point on to the weapon, so the shots go where the soldier aims,
        // including the fallback.
        ExpectAt(weapon->m_npcAimingPoint, soldier->m_curAimingPoint);
        // The aim direction in the soldier's own axes (it faces -z).
        ExpectAt(soldier->m_curAimingDir, Vec3{std::sin(a), 0.0f, -std::cos(a)}, 1e-3f);
    }
}

TEST_F(SoldierTest, TheAimControllersTurnAtTheirSpeedWithinTheirLimits) {
    Soldier* soldier = MakeSoldier("soldier", Vec3{10.0f, 0.0f, 10.0f});
    ai::BaseEntity* enemy = Other("target", Vec3{});
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(enemy, nullptr);
    // 60 degrees to the soldier's +x side and a little above.
    const Vec3 muzzle = soldier->GetAimOrigin();
    const Vec3 centre = enemy->GetCenter() - enemy->GetWorldPosition();
    enemy->SetPos(muzzle + Vec3{std::sin(1.0471976f) * 10.0f, 1.0f, -std::cos(1.0471976f) * 10.0f} - centre);
    SetEnemy(*soldier, *enemy);
    // The turn is a speed times the frame time, so the delta has to be fixed to know how far one
    // think goes.
    GetGameTimer().SetDelta(0.1f);
    soldier->ThinkExtras();
    // One think of 0.1 s turns the yaw by 18 degrees, a rate of 180 degrees a second, though the
    // target is at 60.
    EXPECT_NEAR(soldier->m_aimYaw, 18.0f, 1e-3f);
    EXPECT_NEAR(soldier->GetPoseParameter(4), 18.0f, 1e-3f);
    const float pitch = std::asin(soldier->m_curAimingDir.y) * 57.29578f;
    // The target is 1 up over 10 along, about 5.7 degrees. That is less than the 18 a think
    // allows, so the pitch arrives at once.
    EXPECT_NEAR(soldier->m_aimPitch, pitch, 1e-3f);
    for (int32_t i = 0; i < 5; ++i) soldier->ThinkExtras();
    // Five more thinks would allow 108 degrees in all, enough for the 60 wanted, but the yaw stops
    // at the default half aim sector of 45.
    EXPECT_NEAR(soldier->m_aimYaw, 45.0f, 1e-3f);
    EXPECT_NEAR(soldier->GetPoseParameter(5), pitch, 1e-3f);
    // Without an enemy the aim returns ahead.
    soldier->m_enemy = ai::EntityId{};
    // From 45 degrees at 18 a think the return takes three thinks; five leave room and show that
    // it stays at 0.
    for (int32_t i = 0; i < 5; ++i) soldier->ThinkExtras();
    EXPECT_NEAR(soldier->m_aimYaw, 0.0f, 1e-3f);
    EXPECT_NEAR(soldier->m_aimPitch, 0.0f, 1e-3f);
    ExpectAt(soldier->m_curAimingDir, Vec3{0.0f, 0.0f, -1.0f});
}

TEST_F(SoldierTest, RangedReadinessNeedsTheShotgunsRangeAndMeleeTheSoldiersReach) {
    struct Case {
        const char* name;
        const char* def;
        Vec3 enemyAt; // from the soldier, who faces -z
        bool seen;
        bool ranged, melee;
    };
    // The shotgun's range is 10, so 5 passes and 15 fails, while the rifle reaches 100. An enemy
    // at (5, 0, -1) is about 79 degrees off and outside the 45 of the aim. For the blow 1.4 - 0.8
    // = 0.6 lies within the reach of 0.7; 2 up, the flat distance is the same, but the height
    // rules it out.
    const Case cases[] = {
        {"rifle at 5", "soldier", Vec3{0.0f, 0.0f, -5.0f}, true, true, false},
        {"rifle at 15", "soldier", Vec3{0.0f, 0.0f, -15.0f}, true, true, false},
        {"shotgun at 5", "soldier_shotgun", Vec3{0.0f, 0.0f, -5.0f}, true, true, false},
        {"shotgun at 15", "soldier_shotgun", Vec3{0.0f, 0.0f, -15.0f}, true, false, false},
        {"rifle, unseen", "soldier", Vec3{0.0f, 0.0f, -5.0f}, false, false, false},
        {"rifle, outside the aim sector", "soldier", Vec3{5.0f, 0.0f, -1.0f}, true, false, false},
        {"within reach", "soldier", Vec3{0.0f, 0.0f, -1.4f}, true, true, true},
        {"within reach but far above", "soldier", Vec3{0.0f, 2.0f, -1.4f}, true, true, false},
    };
    float x = -40.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own spot: nothing of the last one stands in the way.
        x += 8.0f;
        Soldier* soldier = MakeSoldier(c.def, Vec3{x, 0.0f, 30.0f});
        ai::BaseEntity* enemy = Other("target", soldier->GetWorldPosition() + c.enemyAt);
        ASSERT_NE(enemy, nullptr);
        SetEnemy(*soldier, *enemy);
        // The readiness measures the reach without the two bodies' extents.
        soldier->m_distToEnemy2d = std::fmax(soldier->m_distToEnemy2d - 0.8f, 0.0f);
        // SetEnemy marks the enemy as seen, so the unseen case has to take that bit away again
        // afterwards.
        if (!c.seen)
            soldier->m_perceptionFlags =
                uint8_t(soldier->m_perceptionFlags & ~BaseMonster::kPerceptEnemySeen);
        soldier->m_flags = uint8_t(soldier->m_flags & ~BaseMonster::kFlagLightThink);
        // Set by hand because ThinkExtras, which normally computes it, does not run here.
        soldier->m_curAimingPoint = enemy->GetCenter();
        GetGameTimer().SetGameTime(20.0f);
        soldier->UpdateAttackReady();
        EXPECT_EQ(RangedReady(*soldier), c.ranged);
        EXPECT_EQ(MeleeReady(*soldier), c.melee);
        // The time is noted in every case, the unseen one included: having an enemy is enough,
        // being ready is not needed.
        EXPECT_FLOAT_EQ(soldier->m_timeLastHaveEnemy, 20.0f);
    }
    // An empty clip is never ready to shoot.
    Soldier* soldier = MakeSoldier("soldier");
    ai::BaseEntity* enemy = Other("target", Vec3{0.0f, 0.0f, -5.0f});
    ASSERT_NE(enemy, nullptr);
    SetEnemy(*soldier, *enemy);
    // The enemy stands where the rifle was ready in the first case; the missing rounds are what is
    // tested here.
    soldier->GetWeapon()->m_ammoLeft = 0;
    soldier->UpdateAttackReady();
    EXPECT_FALSE(RangedReady(*soldier));
}

TEST_F(SoldierTest, TheLineOfFireIsTracedFromTheMuzzle) {
    // Far from the world origin: a trace from anywhere but the muzzle would
    // miss the wall right in front of it.
    Soldier* soldier = MakeSoldier("soldier", Vec3{30.0f, 0.0f, 30.0f});
    ai::BaseEntity* enemy = Other("prop", Vec3{30.0f, 1.0f, 10.0f});
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(enemy, nullptr);
    const Vec3 muzzle = soldier->GetAimOrigin();
    // UpdateAttackReady rewrites the flags, so each call starts again from the same facts and the
    // same aim point, 10 straight ahead of the muzzle. What differs between the calls is what the
    // test has put in the line or changed on the soldier.
    const auto check = [&](const char* name, bool friendBlocks, bool staticBlocks) {
        SCOPED_TRACE(name);
        SetEnemy(*soldier, *enemy);
        soldier->m_curAimingPoint = muzzle + Vec3{0.0f, 0.0f, -10.0f};
        soldier->m_flags = uint8_t(soldier->m_flags & ~BaseMonster::kFlagLightThink);
        soldier->UpdateAttackReady();
        EXPECT_EQ(soldier->m_weaponBlockedByFriend, friendBlocks);
        EXPECT_EQ(soldier->m_weaponBlockedByStatic, staticBlocks);
        // Only a static block takes the readiness away. An ally in the line sets its own flag and
        // leaves the shot ready, so code that fires has to look at m_weaponBlockedByFriend itself.
        EXPECT_EQ(RangedReady(*soldier), !staticBlocks);
    };
    check("clear", false, false);

    // A wall 2 ahead of the muzzle is no block; 0.3 ahead it is.
    PhysicsObject* far =
        test::AddStaticBox(muzzle + Vec3{-1.0f, -1.0f, -2.2f}, muzzle + Vec3{1.0f, 1.0f, -2.0f});
    ASSERT_NE(far, nullptr);
    check("wall at 2", false, false);
    PhysicsObject* near =
        test::AddStaticBox(muzzle + Vec3{-1.0f, -1.0f, -0.5f}, muzzle + Vec3{1.0f, 1.0f, -0.3f});
    // The farther wall stays in place behind this one, so the block can come from the near one
    // alone.
    ASSERT_NE(near, nullptr);
    check("wall at 0.3", false, true);
    // Holding its position, the soldier does not look.
    soldier->m_holdPosition = true;
    // The near wall is still there. The block must disappear because the soldier holds its
    // position, not because the way is free.
    check("holding", false, false);
    soldier->m_holdPosition = false;
    // Both walls are removed before the ally is placed, so that the ally is what the trace meets.
    PhysicsWorld::DeleteObject(near);
    PhysicsWorld::DeleteObject(far);

    // An ally in the line (its hit boxes).
    Soldier* ally = MakeSoldier("soldier_unarmed", Vec3{muzzle.x, 0.0f, muzzle.z - 4.0f});
    ASSERT_NE(ally, nullptr);
    // The trace tests hit boxes, and no think has placed them for a soldier that was just spawned.
    ally->UpdateHitBoxes();
    check("ally", true, false);
    // The same body in the same place changes sides: no longer a friend, it is the enemy to be
    // shot, and nothing blocks.
    ally->SetRelationshipGroup(kEnemySide);
    check("enemy", false, false);
}

// --- Enemies and stimuli -----------------------------------------------------------------------

TEST_F(SoldierTest, AGiantIsPreferredUnlessTheOtherOneHurtTheSoldier) {
    Soldier* soldier = MakeSoldier("soldier");
    ai::BaseEntity* giant = Other("giant", Vec3{5.0f, 0.0f, 0.0f});
    ai::BaseEntity* other = Other("target", Vec3{-5.0f, 0.0f, 0.0f});
    ai::BaseEntity* third = Other("target", Vec3{0.0f, 0.0f, 5.0f});
    ASSERT_NE(giant, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(third, nullptr);
    // Guards the premise: if the registration had failed, the preference below would fail for the
    // wrong reason.
    ASSERT_TRUE(ai::IsKindOfGameClass(giant, "Colossus"));
    // Asked in both orders, since the answer must not depend on which enemy was found first. Null
    // means that neither is preferred, as with the two ordinary targets.
    EXPECT_EQ(soldier->ChooseBetterEnemy(giant, other), giant);
    EXPECT_EQ(soldier->ChooseBetterEnemy(other, giant), giant);
    EXPECT_EQ(soldier->ChooseBetterEnemy(other, third), nullptr);
    soldier->m_lastDamageSource = other->m_id;
    // The giant only loses its advantage here; the one who hurt the soldier is not preferred in
    // its place, so the answer is null and not that entity.
    EXPECT_EQ(soldier->ChooseBetterEnemy(giant, other), nullptr);
    EXPECT_EQ(soldier->ChooseBetterEnemy(other, giant), nullptr);
}

TEST_F(SoldierTest, AGrenadeOfAnEnemyOutranksEveryOtherStimulus) {
    Soldier* soldier = MakeSoldier("soldier");
    ai::BaseEntity* enemy = Other("prop", Vec3{5.0f, 0.0f, 0.0f}, kEnemySide);
    ai::BaseEntity* ally = Other("prop", Vec3{-5.0f, 0.0f, 0.0f}, kSoldierSide);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(ally, nullptr);
    struct Case {
        const char* name;
        ai::BaseEntity* source;
        int32_t category, key, priority;
    };
    // A grenade gets 2 only from an enemy; from a squad mate it ranks as any other danger, at 1.
    // Dangers ignore the side, sounds do not: an ally's gives -1, below the 0 of an enemy's or of
    // a sound without a source.
    const Case cases[] = {
        {"an enemy's grenade", enemy, 4, 7, 2},  {"a squad mate's grenade", ally, 4, 7, 1},
        {"an enemy's danger", enemy, 4, 3, 1},   {"an ally's danger", ally, 4, 3, 1},
        {"an enemy's sound", enemy, 1, 2, 0},    {"an ally's sound", ally, 1, 2, -1},
        {"a sound of nobody", nullptr, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::AiStimulus stimulus;
        // -1 stands for no source. It must not count as an ally, or such sounds would drop to -1
        // as well.
        stimulus.sourceId = c.source != nullptr ? c.source->m_id.value : -1;
        stimulus.category = c.category;
        stimulus.kind = c.key;
        EXPECT_EQ(soldier->GetStimulusPriority(stimulus), c.priority);
    }
}

TEST_F(SoldierTest, ForceGrenadeNamesItsTargetAndChangesTheState) {
    Soldier* soldier = MakeSoldier("soldier");
    ai::BaseEntity* target = Other("prop", Vec3{0.0f, 0.0f, -8.0f});
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(target, nullptr);
    ai::Variant name;
    name.SetString("nobody");
    // The event counts as handled even when nobody has the name, but the target stays none.
    EXPECT_TRUE(soldier->AcceptEvent("ForceGrenade", nullptr, nullptr, name));
    EXPECT_TRUE(soldier->m_forceGrenadeTarget.IsNone());
    name.SetString(target->GetName());
    EXPECT_TRUE(soldier->AcceptEvent("ForceGrenade", nullptr, nullptr, name));
    EXPECT_EQ(soldier->m_forceGrenadeTarget, target->m_id);
    // With a target found, the event moves the soldier into the throwing state at once, without
    // waiting for a think.
    EXPECT_EQ(test::ReadRunningEntry(soldier->m_stateThread).id, kStateForceGrenade);
}

TEST_F(SoldierTest, ASquadMatesDeathIsAnnouncedOnceInItsWindow) {
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    GetGameTimer().SetGameTime(50.0f);
    soldier->m_ambush = true;
    // In ambush the soldier must keep quiet, so the death is not even noted for later.
    soldier->OnSquadMemberDied(nullptr);
    EXPECT_FALSE(soldier->m_needToAnounceTeammateDeath);
    soldier->m_ambush = false;
    soldier->OnSquadMemberDied(nullptr);
    EXPECT_TRUE(soldier->m_needToAnounceTeammateDeath);
    EXPECT_FLOAT_EQ(soldier->m_lastTimeTeammateDied, 50.0f);
    GetGameTimer().SetGameTime(51.0f);
    // One second after the death the announcement is still pending; after two the think has
    // dropped the flag. So it ends between 1 and 2 s after m_lastTimeTeammateDied.
    soldier->Think();
    EXPECT_TRUE(soldier->m_needToAnounceTeammateDeath);
    GetGameTimer().SetGameTime(52.0f);
    soldier->Think();
    EXPECT_FALSE(soldier->m_needToAnounceTeammateDeath);
}

// --- The butt stroke ---------------------------------------------------------------------------

TEST_F(SoldierTest, TheButtStrokeHitsWhatStandsInFrontOfTheWeaponOnce) {
    Soldier* soldier = MakeSoldier("soldier");
    ASSERT_NE(soldier, nullptr);
    WeaponBase* weapon = soldier->GetWeapon();
    ASSERT_NE(weapon, nullptr);
    const Vec3 at = weapon->GetWorldPosition();
    // Placed by the weapon's position, not the soldier's, since the box of the stroke hangs on the
    // gun, which is held to one side. 0.6 towards -z is in front of it.
    auto* enemy = Other<BaseMonster>("target", Vec3{at.x, 0.0f, at.z - 0.6f});
    ASSERT_NE(enemy, nullptr);
    // The stroke looks for hit boxes, which have to be brought to the new position first.
    enemy->UpdateHitBoxes();
    soldier->ThinkExtras(); // aims ahead
    SequenceFrameCommand stroke;
    stroke.command = LookupFrameCommand("ai_attack1");
    soldier->HandleFrameCommand(stroke, 0.0f);
    // The default stroke of 20 takes 100 down to 80, within the frame command itself and without a
    // think.
    EXPECT_FLOAT_EQ(enemy->m_health, 80.0f);
    // The stroke remembers whom it has hit, so one swing hurts the same body once.
    EXPECT_TRUE(soldier->m_melee.WasHit(enemy));
    // Ended at once: the think does not swing it again.
    EXPECT_LE(soldier->m_melee.GetLife(), 0.0f);
    soldier->Think();
    EXPECT_FLOAT_EQ(enemy->m_health, 80.0f);
}

// --- Saving ----------------------------------------------------------------------------------

TEST_F(SoldierTest, TheMembersComeBackFromTheSaveImage) {
    Soldier* soldier = MakeSoldier("soldier_keys");
    ASSERT_NE(soldier, nullptr);
    GetGameTimer().SetGameTime(100.0f);
    // From here on the members get values unlike the defaults, so that one left out of the save
    // image shows up after restoring.
    soldier->m_atomaticWeapon = false;
    soldier->m_doPatrol = true;
    soldier->m_holdPosition = true;
    soldier->m_numGrenades = 3;
    soldier->m_spawnOrigin = Vec3{1.0f, 2.0f, 3.0f};
    soldier->m_maxAimYaw = 33.0f;
    soldier->m_curAimingDir = Vec3{0.0f, 0.6f, -0.8f};
    soldier->m_curAimingPoint = Vec3{4.0f, 5.0f, 6.0f};
    soldier->m_weaponBlockedByFriend = true;
    soldier->m_weaponBlockedByStatic = true;
    soldier->m_timeLastHaveEnemy = 97.5f;
    soldier->m_stepsToEvade = 2;
    soldier->m_voicePackIdx = 1;
    soldier->m_needToAnounceTeammateDeath = true;
    soldier->m_lastTimeTeammateDied = 98.0f;
    soldier->m_grenadeCheckTimer = 104.0f;
    soldier->m_vecTossVelocity = Vec3{1.0f, 6.0f, -3.0f};
    soldier->m_forceGrenadeTarget = ai::EntityId(77);
    soldier->m_lastDamageSource = ai::EntityId(78);
    // A stroke in mid swing, with 0.75 of its life left, has to survive the save as well.
    soldier->m_melee.Start(0.75f, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -1.0f}));

    BinaryBuffer image;
    ASSERT_TRUE(soldier->SavePropertiesState(image));
    // Writing leaves the position at the end; reading has to start from the first byte.
    image.Rewind();
    // A different definition on purpose: unarmed and with default keys. What matches
    // 'soldier_keys' afterwards can only have come from the image.
    Soldier* restored = MakeSoldier("soldier_unarmed");
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestorePropertiesState(image));

    EXPECT_EQ(restored->m_rangedWeapon, soldier->m_rangedWeapon);
    EXPECT_FALSE(restored->m_atomaticWeapon);
    // 35 is the damage key of the saved soldier; the restored one began with the default of 20.
    EXPECT_FLOAT_EQ(restored->m_melee.GetDamage(), 35.0f);
    EXPECT_FLOAT_EQ(restored->m_melee.GetLife(), 0.75f);
    ExpectAt(restored->m_melee.GetBoxMin(), soldier->m_melee.GetBoxMin());
    // The stroke swings for the soldier that holds it.
    EXPECT_EQ(restored->m_melee.GetOwner(), restored->m_id);
    EXPECT_TRUE(restored->m_doPatrol);
    EXPECT_TRUE(restored->m_holdPosition);
    EXPECT_EQ(restored->m_numGrenades, 3);
    ExpectAt(restored->m_spawnOrigin, Vec3{1.0f, 2.0f, 3.0f});
    EXPECT_FLOAT_EQ(restored->m_maxAimYaw, 33.0f);
    ExpectAt(restored->m_curAimingDir, Vec3{0.0f, 0.6f, -0.8f});
    ExpectAt(restored->m_curAimingPoint, Vec3{4.0f, 5.0f, 6.0f});
    EXPECT_TRUE(restored->m_weaponBlockedByFriend);
    EXPECT_TRUE(restored->m_weaponBlockedByStatic);
    EXPECT_FLOAT_EQ(restored->m_timeLastHaveEnemy, 97.5f);
    EXPECT_EQ(restored->m_stepsToEvade, 2);
    EXPECT_EQ(restored->m_voicePackIdx, 1);
    EXPECT_TRUE(restored->m_needToAnounceTeammateDeath);
    EXPECT_FLOAT_EQ(restored->m_lastTimeTeammateDied, 98.0f);
    // This and the values that follow came from definition keys. They are saved too, so a restored
    // soldier keeps them even over another definition.
    EXPECT_FLOAT_EQ(restored->m_minFireTimeout, 0.2f);
    EXPECT_FLOAT_EQ(restored->m_maxFireTimeout, 0.4f);
    EXPECT_FLOAT_EQ(restored->m_minNoFireTimeout, 0.6f);
    EXPECT_FLOAT_EQ(restored->m_maxNoFireTimeout, 0.8f);
    EXPECT_FLOAT_EQ(restored->m_minAccuracy, 0.25f);
    EXPECT_FLOAT_EQ(restored->m_maxAccuracy, 3.0f);
    EXPECT_EQ(restored->m_maxAccuracyShot, 10);
    EXPECT_FLOAT_EQ(restored->m_grenadeCheckTimer, 104.0f);
    ExpectAt(restored->m_vecTossVelocity, Vec3{1.0f, 6.0f, -3.0f});
    EXPECT_EQ(restored->m_forceGrenadeTarget, ai::EntityId(77));
    EXPECT_EQ(restored->m_lastDamageSource, ai::EntityId(78));
    // Nothing is left unread, so reading takes exactly what writing put in. A member added to one
    // side only would shift all that follows it.
    EXPECT_EQ(image.GetRemaining(), 0u);
}

TEST_F(SoldierTest, ARestoredVoiceOutsideTheTwoVoicesIsTheFirst) {
    Soldier* soldier = MakeSoldier("soldier_unarmed");
    ASSERT_NE(soldier, nullptr);
    struct Case {
        int32_t saved, restored;
    };
    // 0 and 1 are the two voices and come back as they are; 2, -1 and 9 fall back to 0. The value
    // may be used as an index, so both ends are tried.
    for (const Case c : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{-1, 0}, Case{9, 0}}) {
        SCOPED_TRACE(c.saved);
        soldier->m_voicePackIdx = c.saved;
        BinaryBuffer image;
        ASSERT_TRUE(soldier->SaveState(image));
        image.Rewind();
        Soldier* restored = MakeSoldier("soldier_unarmed");
        ASSERT_NE(restored, nullptr);
        // Preset to the other voice, 1 when 0 is expected and the reverse, so a restore that
        // leaves the member alone cannot pass.
        restored->m_voicePackIdx = 1 - c.restored;
        EXPECT_TRUE(restored->RestoreState(image));
        EXPECT_EQ(restored->m_voicePackIdx, c.restored);
    }
}

} // namespace
} // namespace kyv::game
