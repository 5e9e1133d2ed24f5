// The personal shield: damage passed, absorbed and returned by kind and
// state; bullets queued for their travel time and fired back; the return
// direction; the levels' scales and models; the fade, the hiding and the
// light; the body switched with the shield; the save image and its refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestOnFootPlayer.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "creatures/weapons/Shield.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/DamageInfo.h"

namespace kyv::game {
namespace {

// An entity that keeps every damage record it is given.
class ShieldTestRecorder : public ai::BaseEntity {
public:
    // Declared here and defined below the class, because the definition calls a template on the
    // complete type. The constructor hands its address to SetClass, and RegisterTestClasses
    // registers the same record under the name the defs use.
    static ClassInfo s_info;
    ShieldTestRecorder() { SetClass(&s_info); }
    void TakeDamage(const ai::DamageInfo& damage) override { m_hits.push_back(damage); }
    std::vector<ai::DamageInfo> m_hits;
};

ClassInfo ShieldTestRecorder::s_info = test::MakeTestClassInfo<ShieldTestRecorder>("ShieldTestRecorder");

// The two levelled scales of "leveled" are lists while its return_damage_scale is a plain number,
// so both forms are read in one test. The key "shot_dispertion" has to keep this spelling: the 90
// given here shows up as the capped 45 degrees, not as the 2 degrees a def without the key gets.
constexpr const char* kShieldDefs =
    "Def = {"
    " recorder = { class = 'ShieldTestRecorder' },"
    " shield = { class = 'Shield', model = 'models/test/shield0', model1 = 'models/test/shield1',"
    "   model2 = 'models/test/shield2', damage_scale = 0.3, return_damage_scale = 0.5, return_melee_scale = 0.5,"
    "   physics = { solid_type = 2, mass = 5 } },"
    " leveled = { class = 'Shield', model = 'models/test/shield0', model1 = 'models/test/shield1',"
    "   model2 = 'models/test/shield2', damage_scale = { 0.9, 0.6, 0.3 }, return_damage_scale = 0.4,"
    "   return_melee_scale = { 0.1, 0.2, 0.3 }, shot_dispertion = 90 },"
    " dark = { class = 'Shield', model = 'models/test/shield0', no_dynamic_light = true },"
    " bare = { class = 'Shield' },"
    "}";

class ShieldTest : public test::CreatureWorldTest {
protected:
    static constexpr float kFrame = 0.05f;

    const char* DefsScript() const override { return kShieldDefs; }
    void RegisterTestClasses() override { test::RegisterTestClass(ShieldTestRecorder::s_info, "BaseEntity"); }

    // The order matters: the model files are written, then the folder is indexed, then the model
    // manager is created, and only then does the base set up the world whose defs name those
    // models.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_shield"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        for (int32_t level = 0; level < 3; ++level) {
            modeltool::ModelFileDesc model;
            model.header.slotCount = 0;
            // Half sizes are 0.5, 0.6 and 0.7 for levels 0 to 2, so a change of level also changes
            // the bounds. The level 0 value puts the shield's front face at z = -0.5, which the
            // bullet test relies on.
            const float half = 0.5f + 0.1f * float(level);
            for (int32_t axis = 0; axis < 3; ++axis) {
                model.header.boundsMin[axis] = -half;
                model.header.boundsMax[axis] = half;
            }
            model.skeleton = modeltool::MakeChainSkeleton(1, 0.5f);
            model.skeleton.bones[0].name = "root";
            const std::string base = m_data.Data() + "/models/test/shield" + std::to_string(level);
            const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
            // The stream is a temporary, so it is closed and flushed at the end of this statement,
            // before the folder is indexed.
            std::ofstream(base + ".mdl", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            std::ofstream(base + ".mdf") << "materials\n{\n}\n";
        }
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        CreatureWorldTest::SetUp();
        // A failed ASSERT inside the base SetUp only returns from that function, so the failure
        // has to be looked for here before going on.
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kFrame);
        // A known colour with four different channels, so the packed light colours in the fade
        // test show both the scaling and the place of each channel. The variable outlives the
        // test, hence the reset in TearDown.
        Shield::LightColorCvar().SetFromString("200 100 20 40");
        // A fixed seed makes the draws from this generator the same in every run; the spread test
        // looks at the widest of 400 directions.
        SRand(77);
    }
    // Runs after a failed SetUp too, which is why the model manager is checked for null. The
    // player pointer is cleared first because it may point to a holder in the world about to go.
    // The world goes before the model manager, since its entities hold model instances, and the
    // data folder is removed last.
    void TearDown() override {
        test::SetTestOnFootPlayer(nullptr, nullptr);
        Shield::LightColorCvar().SetFromString(Shield::LightColorCvar().GetDefault());
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        GetGameTimer().SetDelta(0.0f);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A recorder holding a shield of the definition as its child at bone 0.
    Shield* SpawnHeld(const char* def = "shield") {
        // Each call replaces m_holder, so a test that spawns two held shields can reach only the
        // second one's holder through it. The generated names let a loop call this again in the
        // same world.
        m_holder = Spawn<ShieldTestRecorder>("recorder", m_container->GenerateUniqueName("holder"));
        auto* shield = Shield::Cast(Spawn(def, m_container->GenerateUniqueName("shield")));
        // ASSERT macros return void and cannot be used in a function that returns a pointer. The
        // failure is noted here and null is returned, which the callers then assert on.
        EXPECT_NE(shield, nullptr);
        if (shield == nullptr || m_holder == nullptr) return nullptr;
        ai::BaseEntity::BindChildToBone(0, shield, m_holder);
        return shield;
    }

    // The clock moves on by 0.05 s before the update, so a record due within that step is already
    // due when the shield looks at it. Entities removed during the update are gone when this
    // returns.
    void Frame() {
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        timer.IncrementFrameCounter();
        m_container->Update(kFrame);
        m_container->FlushDeletions();
    }
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) Frame();
    }

    static bool IsHidden(const ai::BaseEntity& entity) { return (entity.m_flags & ai::kEntityHidden) != 0; }
    // Takes the two-bit value at bits 26 and 27 of the pins; the tests expect 0 on a raised shield
    // and 1 on a hidden one. Two bits give at most 3, so the 99 for a missing model instance
    // cannot match an expected value.
    static uint32_t OffPin(const Shield& shield) {
        return shield.m_modelInstance != nullptr ? (shield.m_modelInstance->GetPins() >> 26) & 3u : 99u;
    }
    // The value the model really received, as against m_renderValue, which the shield keeps for
    // itself. The tests compare both to see that the fade reaches the model. -1 marks a missing
    // instance.
    static float Appearance(const Shield& shield) {
        return shield.m_modelInstance != nullptr
                   ? shield.m_modelInstance->GetControllerValue(Shield::kAppearanceController)
                   : -1.0f;
    }
    // Null both when the shield holds no slot and when its slot is no longer in use, so a stale
    // handle does not pass for a light. The result points into the scene's own slot; fetch it
    // again after running frames.
    static const LightDesc* LightOf(const Shield& shield) {
        if (shield.GetLightSlot() == ai::kNoLightHandle) return nullptr;
        const SceneLight& light = GetScene().GetLight(shield.GetLightSlot());
        return light.m_inUse != 0 ? &light.m_desc : nullptr;
    }

    test::TempDataFolder m_data;
    ShieldTestRecorder* m_holder = nullptr;
};

// --- Damage --------------------------------------------------------------------------

TEST_F(ShieldTest, DamageIsAbsorbedScaledOrPassedByItsKindAndTheShieldsState) {
    // The -1 stands for no record at all, which differs from a record with an amount of 0: the
    // test on the damage scale below expects the latter.
    struct Case {
        const char* name;
        bool active;
        uint32_t type;
        float holderTakes; // -1: nothing
        float attackerTakes;
    };
    // With the "shield" def a blow of 40 reaches the holder as 40 x 0.3 = 12, and a melee blow
    // goes back as 40 x 0.5 = 20. Heat and explosion stop at an active shield without any record.
    // Bullet kinds return nothing here, because their return is queued by OnBulletHit and not by
    // TakeDamage. An inactive shield passes the full 40.
    const Case cases[] = {
        {"fire on an active shield", true, ai::kDmgHeat, -1.0f, -1.0f},
        {"explosion on an active shield", true, ai::kDmgExplosion, -1.0f, -1.0f},
        {"sword on an active shield", true, ai::kDmgSword, 12.0f, 20.0f},
        {"club on an active shield", true, ai::kDmgClub | ai::kDmgStrongAttack, 12.0f, 20.0f},
        {"bullet on an active shield", true, ai::kDmgBullet, 12.0f, -1.0f},
        {"plasma on an active shield", true, ai::kDmgPlasma, 12.0f, -1.0f},
        {"explosive bullet on an active shield", true, ai::kDmgExplosiveBullet, 12.0f, -1.0f},
        {"sword on an inactive shield", false, ai::kDmgSword, 40.0f, -1.0f},
        {"fire on an inactive shield", false, ai::kDmgHeat, 40.0f, -1.0f},
    };
    // Holder and attacker are new in each round, so their hit lists start empty and the counts
    // below belong to this case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shield* shield = SpawnHeld();
        ASSERT_NE(shield, nullptr);
        auto* attacker = Spawn<ShieldTestRecorder>("recorder", m_container->GenerateUniqueName("attacker"));
        ASSERT_NE(attacker, nullptr);
        if (c.active) shield->Activate();
        const float health = shield->m_health;
        ai::DamageInfo blow;
        // The blow travels along +Z, so the returned one is expected to have z = -1.
        blow.InitWithDir(Vec3{0.0f, 0.0f, 1.0f}, Vec3{1.0f, 2.0f, 3.0f}, 40.0f, attacker, attacker, c.type);
        shield->TakeDamage(blow);

        // The shield's own health stays as it was even when the blow gets through: damage goes to
        // the holder or is dropped.
        EXPECT_EQ(shield->m_health, health);
        ASSERT_EQ(m_holder->m_hits.size(), c.holderTakes < 0.0f ? 0u : 1u);
        if (c.holderTakes >= 0.0f) {
            const ai::DamageInfo& taken = m_holder->m_hits[0];
            EXPECT_FLOAT_EQ(taken.m_amount, c.holderTakes);
            EXPECT_EQ(taken.m_type, c.type);
            EXPECT_EQ(taken.m_attacker, attacker);
        }
        ASSERT_EQ(attacker->m_hits.size(), c.attackerTakes < 0.0f ? 0u : 1u);
        if (c.attackerTakes >= 0.0f) {
            // The returned blow names the shield as the thing that struck and the holder as the
            // one responsible, and it keeps the kind of the original.
            const ai::DamageInfo& back = attacker->m_hits[0];
            EXPECT_FLOAT_EQ(back.m_amount, c.attackerTakes);
            EXPECT_EQ(back.m_inflictor, shield);
            EXPECT_EQ(back.m_attacker, m_holder);
            EXPECT_EQ(back.m_direction.z, -1.0f);
            EXPECT_EQ(back.m_type, c.type);
        }
    }
}

TEST_F(ShieldTest, ANonPositiveDamageScaleLetsNothingThroughAndAShieldWithoutHolderTakesNothing) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->Activate();
    // Multiplying alone would give 40 x -0.5 = -20, a negative damage. The holder is still told of
    // the hit, but with an amount of exactly 0.
    shield->m_damageScale = -0.5f;
    ai::DamageInfo bullet;
    bullet.Init(nullptr, nullptr, 40.0f, ai::kDmgBullet);
    shield->TakeDamage(bullet);
    ASSERT_EQ(m_holder->m_hits.size(), 1u);
    EXPECT_EQ(m_holder->m_hits[0].m_amount, 0.0f);

    // A sword blow without an attacker returns nothing.
    shield->m_damageScale = 0.3f;
    ai::DamageInfo sword;
    sword.Init(nullptr, nullptr, 40.0f, ai::kDmgSword);
    shield->TakeDamage(sword);
    ASSERT_EQ(m_holder->m_hits.size(), 2u);
    EXPECT_FLOAT_EQ(m_holder->m_hits[1].m_amount, 12.0f);

    // With no parent there is nobody to hand the damage to. The shield must get through this
    // without a holder and without taking the damage itself.
    auto* loose = Shield::Cast(Spawn("shield", "loose"));
    ASSERT_NE(loose, nullptr);
    loose->Activate();
    const float health = loose->m_health;
    loose->TakeDamage(sword);
    EXPECT_EQ(loose->m_health, health);
}

// --- Returned bullets ------------------------------------------------------------------

TEST_F(ShieldTest, AStruckBulletIsReturnedAfterItsTravelTimeWithAtLeastItsMinimumRange) {
    struct Case {
        float distance, speed, range;
        float delay, returnRange;
    };
    // The delay is distance / speed but at least 0.025 s: 10 / 100 = 0.1 is kept, while 10 / 800 =
    // 0.0125 is raised. A speed of zero or below takes the minimum too, so nothing is divided by
    // it. The range is what the bullet had left, at least 15: 40 - 10 = 30 is kept, 20 - 10 = 10
    // becomes 15.
    const Case cases[] = {
        {10.0f, 800.0f, 20.0f, 0.025f, 15.0f},
        {10.0f, 100.0f, 40.0f, 0.1f, 30.0f},
        {10.0f, 0.0f, 100.0f, 0.025f, 90.0f},
        {10.0f, -3.0f, 100.0f, 0.025f, 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed);
        Shield* shield = SpawnHeld();
        ASSERT_NE(shield, nullptr);
        shield->Activate();
        const float now = GetGameTimer().GetGameTime();
        shield->OnBulletHit(Vec3{1.0f, 1.0f, 0.0f}, c.distance, 30.0f, c.speed, 2.0f, c.range);
        ASSERT_EQ(shield->GetPendingCount(), 1);
        const Shield::PendingReturn& record = shield->GetPendingReturn(0);
        EXPECT_NEAR(record.fireTime - now, c.delay, 1e-5f);
        EXPECT_FLOAT_EQ(record.range, c.returnRange);
        // Damage and mass both come back halved, 30 to 15 and 2 to 1, while the speed below is
        // stored as it was given, even when it is zero or negative.
        EXPECT_FLOAT_EQ(record.damage, 15.0f);
        EXPECT_FLOAT_EQ(record.mass, 1.0f);
        EXPECT_EQ(record.speed, c.speed);
        EXPECT_EQ(record.position.x, 1.0f);
        // Held until its time, fired (and gone) after it.
        GetGameTimer().SetGameTime(record.fireTime - 0.01f);
        // Update is called directly, without a world frame, so the clock can be put just before
        // and just after the firing time.
        shield->Update();
        EXPECT_EQ(shield->GetPendingCount(), 1);
        // The time is worked out from the case and not read from the record, because the reference
        // into the queue is of no use once an update may have fired and dropped its entry.
        GetGameTimer().SetGameTime(now + c.delay + 0.001f);
        shield->Update();
        EXPECT_EQ(shield->GetPendingCount(), 0);
        // Back to the starting time, so the next case measures its delay from the same clock.
        GetGameTimer().SetGameTime(now);
    }
}

TEST_F(ShieldTest, AStruckBulletComesBackFromTheShieldAndDamagesItsShooter) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    m_holder->SetRelationshipGroup(2);
    shield->Activate();
    // Without spread the returned bullet flies exactly at the aiming point set below, the centre
    // of the shooter's box.
    shield->m_shotDispersion = 0.0f;
    // The shooter: a static box 10 units ahead of the shield (along -Z).
    auto* shooter = Spawn<ShieldTestRecorder>("recorder", "shooter");
    ASSERT_NE(shooter, nullptr);
    // The box is centred at z = -10 and its near face lies at -9.5, the place where the returned
    // bullet is expected to hit. Making the shooter the body's owner, and the body the shooter's,
    // ties a hit on the box to the recorder.
    PhysicsObject* body = PhysicsWorld::CreateStaticBox(nullptr, Vec3{1.0f, 1.0f, 0.5f},
                                                        Matrix4::FromTranslation(Vec3{0.0f, 0.0f, -10.0f}),
                                                        kPhysicsGroupStatic);
    ASSERT_NE(body, nullptr);
    body->m_owner = shooter;
    shooter->m_physicsObject = body;
    shooter->SetRelationshipGroup(1);
    shield->m_aimingPoint = Vec3{0.0f, 0.0f, -10.0f};

    // Half a unit in front of the shooter's near face, so the shot does not start inside the
    // shooter's own box.
    const Vec3 muzzle{0.0f, 0.0f, -9.0f};
    FireBullet(nullptr, shooter, shooter, muzzle, Vec3{0.0f, 0.0f, 1.0f}, 30.0f, 0.0f, 800.0f, 0.1f, 20.0f, muzzle, 1,
               "common_bullet");
    // The shield took the bullet: the holder a third of it, one return queued.
    ASSERT_EQ(m_holder->m_hits.size(), 1u);
    // The bullet's damage is 20: 20 x 0.3 = 6 for the holder now, and 20 x 0.5 = 10 for the
    // shooter when the return lands.
    EXPECT_FLOAT_EQ(m_holder->m_hits[0].m_amount, 6.0f);
    ASSERT_EQ(shield->GetPendingCount(), 1);
    EXPECT_NEAR(shield->GetPendingReturn(0).position.z, -0.5f, 1e-3f);
    EXPECT_TRUE(shooter->m_hits.empty());

    // The bullet flew 8.5 units at 800, so the minimum delay of 0.025 s applies, which is less
    // than one frame of 0.05 s. Two frames are enough for the return to be fired and to land.
    Frames(2);
    EXPECT_EQ(shield->GetPendingCount(), 0);
    ASSERT_EQ(shooter->m_hits.size(), 1u);
    const ai::DamageInfo& back = shooter->m_hits[0];
    EXPECT_FLOAT_EQ(back.m_amount, 10.0f);
    EXPECT_EQ(back.m_inflictor, shield);
    EXPECT_EQ(back.m_attacker, m_holder);
    EXPECT_NE(back.m_type & ai::kDmgBullet, 0u);
    EXPECT_NEAR(back.m_position.z, -9.5f, 1e-3f);
}

TEST_F(ShieldTest, EightBulletsFillTheQueueAndLaterOnesOrThoseOnADeadShieldAreNotReturned) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->Activate();
    // One bullet more than fits, with x running from 0 to 8. The last entry still has x = 7
    // afterwards, so a full queue drops the newcomer and does not overwrite what waits.
    for (int32_t i = 0; i < Shield::kMaxPendingReturns + 1; ++i)
        shield->OnBulletHit(Vec3{float(i), 0.0f, 0.0f}, 10.0f, 30.0f, 800.0f, 1.0f, 100.0f);
    ASSERT_EQ(shield->GetPendingCount(), Shield::kMaxPendingReturns);
    EXPECT_EQ(shield->GetPendingReturn(Shield::kMaxPendingReturns - 1).position.x, 7.0f);

    Shield* dead = SpawnHeld();
    ASSERT_NE(dead, nullptr);
    dead->Activate();
    // The flag is set by hand on a shield that is still active, so it is the flag alone that keeps
    // the bullet out of the queue.
    dead->m_flags = uint8_t(dead->m_flags | ai::kEntityDead);
    dead->OnBulletHit(Vec3{}, 10.0f, 30.0f, 800.0f, 1.0f, 100.0f);
    EXPECT_EQ(dead->GetPendingCount(), 0);

    // Switching the shield off drops what waits.
    shield->Deactivate();
    EXPECT_EQ(shield->GetPendingCount(), 0);
}

TEST_F(ShieldTest, ReturnedBulletsLeaveAlongMinusXWithoutAnAimingPointElseTowardsIt) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->m_shotDispersion = 0.0f;
    // The holder turned a quarter about Y: the shield's X axis is the
    // world's -Z (or +Z), not the world's X.
    m_holder->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, kHalfPi), Vec3{3.0f, 0.0f, 4.0f});
    const Vec3 minusX = -shield->GetWorldTransform().GetRow(0);
    // Makes sure the turn of the holder has reached its child. Otherwise the shield's X axis would
    // still be the world's, and the checks below could not tell the two apart.
    ASSERT_LT(std::fabs(minusX.x), 1e-5f);
    const Vec3 along = shield->GetReturnDirection(Vec3{3.0f, 1.0f, 4.0f});
    EXPECT_NEAR(along.x, minusX.x, 1e-5f);
    EXPECT_NEAR(along.y, minusX.y, 1e-5f);
    EXPECT_NEAR(along.z, minusX.z, 1e-5f);

    // From (3, 1, 4) to this point is (0, 0, -10), which gives the unit direction (0, 0, -1). The
    // direction starts from the place of the hit, not from the shield's origin.
    shield->m_aimingPoint = Vec3{3.0f, 1.0f, -6.0f};
    const Vec3 towards = shield->GetReturnDirection(Vec3{3.0f, 1.0f, 4.0f});
    EXPECT_NEAR(towards.x, 0.0f, 1e-5f);
    EXPECT_NEAR(towards.y, 0.0f, 1e-5f);
    EXPECT_NEAR(towards.z, -1.0f, 1e-5f);
}

// The accuracy callback is a plain function pointer that cannot carry a value of its own, so the
// case's accuracy is passed through this global.
float g_shieldTestAccuracy = 1.0f;
float ShieldTestAccuracy(const ai::BaseEntity&) {
    return g_shieldTestAccuracy;
}

TEST_F(ShieldTest, ThePlayersAccuracyDividesTheSpreadTowardsTheAimingPoint) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->m_shotDispersion = 0.05f;
    shield->m_aimingPoint = Vec3{0.0f, 0.0f, -10.0f};
    struct Case {
        const char* name;
        bool player;
        float accuracy;
        float spread; // radians
    };
    // The spread is the dispersion divided by the accuracy, for the player only: 0.05 / 0.5 = 0.1
    // and 0.05 / 2 = 0.025. An accuracy of 0.01 is raised to 0.1, which gives 0.05 / 0.1 = 0.5 and
    // not 5 radians.
    const Case cases[] = {
        {"a creature's shield keeps its spread", false, 0.5f, 0.05f},
        {"the player at half accuracy doubles it", true, 0.5f, 0.1f},
        {"the player at double accuracy halves it", true, 2.0f, 0.025f},
        {"the accuracy counts as at least 0.1", true, 0.01f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_shieldTestAccuracy = c.accuracy;
        test::SetTestOnFootPlayer(c.player ? m_holder : nullptr, &ShieldTestAccuracy);
        float widest = 0.0f;
        for (int32_t i = 0; i < 400; ++i) {
            const Vec3 d = shield->GetReturnDirection(Vec3{});
            // The aiming point lies straight along -Z from the start, so -d.z is the cosine of the
            // deviation. Rounding can push it slightly past 1, where acos would give NaN; the
            // clamp prevents that.
            widest = std::max(widest, std::acos(std::clamp(-d.z, -1.0f, 1.0f)));
        }
        // The upper bound leaves one percent for rounding. The lower one asks that the widest of
        // the 400 reaches at least half the spread, so directions with no spread at all do not
        // pass.
        EXPECT_LE(widest, c.spread * 1.01f);
        EXPECT_GE(widest, c.spread * 0.5f);
    }
    // Without an aiming point the player's accuracy does not count.
    shield->m_aimingPoint = Vec3{};
    // A zero vector as the aiming point counts as none, and the direction falls back to the
    // shield's minus X, here the world's because this holder was not turned.
    shield->m_shotDispersion = 0.0f;
    g_shieldTestAccuracy = 0.01f;
    const Vec3 d = shield->GetReturnDirection(Vec3{});
    EXPECT_NEAR(d.x, -1.0f, 1e-5f);
}

// --- Levels ----------------------------------------------------------------------------

TEST_F(ShieldTest, TheLevelsTakeTheirScalesFromNumbersOrListsAndTheirModels) {
    Shield* shield = SpawnHeld("leveled");
    ASSERT_NE(shield, nullptr);
    // Spawn: level 0 and the dispersion held at 45 degrees.
    EXPECT_EQ(shield->GetLevel(), 0);
    // Level n takes entry n + 1 of a list, so level 0 gets the first entries: 0.9 of damage_scale
    // and 0.1 of return_melee_scale.
    EXPECT_FLOAT_EQ(shield->m_damageScale, 0.9f);
    EXPECT_FLOAT_EQ(shield->m_returnMeleeDamageScale, 0.1f);
    EXPECT_FLOAT_EQ(shield->m_shotDispersion, 45.0f * kPi / 180.0f);
    // The precache loaded the other levels' models.
    EXPECT_NE(ModelManager::Instance()->Find("models\\test\\shield2"), nullptr);

    struct Case {
        int32_t a, b;
        float damage, returned, melee;
        const char* model; // as the model cache names it
        const char* missingKey; // null: none
    };
    // The first level picks the model and the melee scale, the second the damage scale: {2, 1}
    // gives model2, melee 0.3 and damage 0.6. The plain return scale of 0.4 holds at every level.
    // The rows run on one shield and their order counts: the third expects shield1 because the
    // second left it there.
    const Case cases[] = {
        {2, 1, 0.6f, 0.4f, 0.3f, "models\\test\\shield2", nullptr},
        {1, 2, 0.3f, 0.4f, 0.2f, "models\\test\\shield1", nullptr},
        // No list entries for level 4 and 5: the defaults; no model5 key:
        // the model stays.
        {5, 4, 0.1f, 0.4f, 0.5f, "models\\test\\shield1", "model5"},
        {0, 0, 0.9f, 0.4f, 0.1f, "models\\test\\shield0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        // Emptied for each row so that the error checks below see only what this ApplyLevels
        // logged.
        m_log->Clear();
        shield->ApplyLevels(c.a, c.b);
        EXPECT_EQ(shield->GetLevel(), c.a);
        EXPECT_FLOAT_EQ(shield->m_damageScale, c.damage);
        EXPECT_FLOAT_EQ(shield->m_returnDamageScale, c.returned);
        EXPECT_FLOAT_EQ(shield->m_returnMeleeDamageScale, c.melee);
        ASSERT_NE(shield->GetModel(), nullptr);
        EXPECT_NE(std::string(shield->GetModel()->name.c_str()).find(c.model), std::string::npos)
            << shield->GetModel()->name.c_str();
        if (c.missingKey != nullptr)
            EXPECT_TRUE(m_log->Has(LOG_ERROR, std::string(shield->GetName()) + ": not seted '" + c.missingKey + "'"));
        else
            EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    }

    // A def without any key: the defaults and the error for "model".
    m_log->Clear();
    // Level 0 uses the key "model" without a number, so that is the name in the error. The scales
    // equal those the list fell back to at levels 4 and 5, while the dispersion defaults to 2
    // degrees, kept in radians.
    auto* bare = Shield::Cast(Spawn("bare", "bare"));
    ASSERT_NE(bare, nullptr);
    EXPECT_FLOAT_EQ(bare->m_damageScale, 0.1f);
    EXPECT_FLOAT_EQ(bare->m_returnDamageScale, 0.5f);
    EXPECT_FLOAT_EQ(bare->m_returnMeleeDamageScale, 0.5f);
    EXPECT_FLOAT_EQ(bare->m_shotDispersion, 2.0f * kPi / 180.0f);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "bare: not seted 'model'"));
}

// --- Appearance and light ----------------------------------------------------------------

TEST_F(ShieldTest, TheShieldFadesInAndOutAndHidesItselfWhenFadedWithItsLight) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->ApplyLevels(2, 2);
    shield->Activate();
    EXPECT_TRUE(shield->IsUpdating());
    EXPECT_FALSE(IsHidden(*shield));
    EXPECT_EQ(OffPin(*shield), 0u);
    // Light on: radii by level, the colour's channels scaled.
    const LightDesc* light = LightOf(*shield);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->m_falloffStart, 1.4f);
    EXPECT_FLOAT_EQ(light->m_radius, 3.6f);
    // Times 0.45 the channels are 90, 45, 9 and 18, or 5A, 2D, 09 and 12 in hex. The fourth
    // channel goes into the top byte, followed by the first three in order.
    EXPECT_EQ(light->m_color, 0x125A2D09u);  // "200 100 20 40" x 0.45
    EXPECT_EQ(light->m_color2, 0x24B45A12u); // x 0.9

    // Five frames are 0.25 s, in which the value climbs from 0 to 1, or 0.2 a frame.
    Frames(5);
    EXPECT_NEAR(shield->m_renderValue, 1.0f, 1e-5f);
    EXPECT_NEAR(Appearance(*shield), 1.0f, 1e-5f);
    Frames(10);
    // An exact comparison, since the fade must stop on the full value and not overshoot it however
    // many frames follow.
    EXPECT_EQ(shield->m_renderValue, Shield::kFullAppearance);
    light = LightOf(*shield);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->m_intensity, 1.0f);
    // The light sits off the box centre along the shield's axes.
    Vec3 min, max;
    shield->GetWorldBounds(min, max);
    const Vec3 centre = (min + max) * 0.5f;
    // The holder is not turned here, so the shield's axes are the world's and the offset can be
    // compared directly in world coordinates.
    EXPECT_NEAR(light->m_position.x, centre.x - 0.35f, 1e-4f);
    EXPECT_NEAR(light->m_position.y, centre.y + 0.4f, 1e-4f);
    EXPECT_NEAR(light->m_position.z, centre.z + 0.15f, 1e-4f);

    // Switching off only starts the fade. Half way down the shield is still visible and lit;
    // hiding it, giving up the light and leaving the updates wait until the value reaches exactly
    // 0.
    shield->Deactivate();
    Frames(5);
    EXPECT_NEAR(shield->m_renderValue, 1.0f, 1e-5f);
    EXPECT_FALSE(IsHidden(*shield));
    EXPECT_NE(LightOf(*shield), nullptr);
    Frames(5);
    EXPECT_EQ(shield->m_renderValue, 0.0f);
    EXPECT_EQ(Appearance(*shield), 0.0f);
    EXPECT_TRUE(IsHidden(*shield));
    EXPECT_EQ(OffPin(*shield), 1u);
    EXPECT_FALSE(shield->IsUpdating());
    EXPECT_EQ(shield->GetLightSlot(), ai::kNoLightHandle);
}

TEST_F(ShieldTest, ASpawnedShieldSwitchedOffHidesAndDisableStopsEverythingAtOnce) {
    Shield* off = SpawnHeld();
    ASSERT_NE(off, nullptr);
    // This shield was never raised and has nothing to fade, so a single frame is enough to hide it
    // and stop its updates.
    off->Deactivate();
    Frame();
    EXPECT_TRUE(IsHidden(*off));
    EXPECT_FALSE(off->IsUpdating());

    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->Activate();
    Frames(3);
    // Gives Disable a waiting bullet to drop, besides the light and a half-finished fade. No frame
    // runs between the call and the checks, so all of it must happen inside Disable.
    shield->OnBulletHit(Vec3{}, 10.0f, 30.0f, 800.0f, 1.0f, 100.0f);
    ASSERT_NE(shield->GetLightSlot(), ai::kNoLightHandle);
    shield->Disable();
    EXPECT_FALSE(shield->IsActive());
    EXPECT_TRUE(IsHidden(*shield));
    EXPECT_FALSE(shield->IsUpdating());
    EXPECT_EQ(shield->m_renderValue, 0.0f);
    EXPECT_EQ(Appearance(*shield), 0.0f);
    EXPECT_EQ(shield->GetPendingCount(), 0);
    EXPECT_EQ(shield->GetLightSlot(), ai::kNoLightHandle);

    // A shield whose def has no light never gets one.
    Shield* dark = SpawnHeld("dark");
    ASSERT_NE(dark, nullptr);
    dark->Activate();
    EXPECT_EQ(dark->GetLightSlot(), ai::kNoLightHandle);
}

TEST_F(ShieldTest, RemovalGivesTheLightBack) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->Activate();
    // The slot is noted before the removal, and afterwards the scene is asked instead of the
    // shield, whose own handle would not show whether the slot was really freed.
    const uint8_t slot = shield->GetLightSlot();
    ASSERT_NE(slot, ai::kNoLightHandle);
    shield->Remove();
    EXPECT_EQ(GetScene().GetLight(slot).m_inUse, 0);
}

// --- Body ------------------------------------------------------------------------------

TEST_F(ShieldTest, TheBodyExistsAndCollidesOnlyWhileTheShieldIsUp) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    // Success without a body: while the shield is down InitPhysics answers true and leaves the
    // pointer null. The body is made on the first activation.
    EXPECT_TRUE(shield->InitPhysics());
    EXPECT_EQ(shield->m_physicsObject, nullptr);

    shield->Activate();
    PhysicsObject* body = shield->m_physicsObject;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetCollisionGroup(), kPhysicsGroupShield);
    EXPECT_TRUE(body->IsKinematic());
    EXPECT_EQ(body->m_flags & PHYSOBJ_NO_COLLISION, 0u);

    // Switching off keeps the body and only sets its no-collision flag; raising the shield again
    // clears the flag on the same object instead of building a new one.
    shield->Deactivate();
    EXPECT_NE(body->m_flags & PHYSOBJ_NO_COLLISION, 0u);
    shield->Activate();
    EXPECT_EQ(shield->m_physicsObject, body);
    EXPECT_EQ(body->m_flags & PHYSOBJ_NO_COLLISION, 0u);

    // A level with another model makes the body again for the new bounds.
    shield->ApplyLevels(1, 1);
    // The body is read from the shield again from here on, because the pointer taken earlier
    // belongs to the body made for the old bounds.
    ASSERT_NE(shield->m_physicsObject, nullptr);
    EXPECT_EQ(shield->m_physicsObject->GetCollisionGroup(), kPhysicsGroupShield);
}

// --- Save image --------------------------------------------------------------------------

TEST_F(ShieldTest, ASavedShieldComesBackWithItsMembersPendingBulletsAndLight) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->Activate();
    // Twelve frames are 0.6 s, enough for the fade to end, so the saved value is the full one.
    Frames(12);
    shield->m_aimingPoint = Vec3{1.0f, 2.0f, 3.0f};
    // Differs from the 0.3 of the def the copy is spawned with, so the value can only come from
    // the image.
    shield->m_damageScale = 0.25f;
    shield->OnBulletHit(Vec3{1.0f, 0.0f, 0.0f}, 10.0f, 30.0f, 800.0f, 1.0f, 100.0f);
    shield->OnBulletHit(Vec3{2.0f, 0.0f, 0.0f}, 20.0f, 40.0f, 200.0f, 3.0f, 50.0f);
    BinaryBuffer image;
    ASSERT_TRUE(shield->SaveState(image));

    auto* copy = Shield::Cast(Spawn("shield", "copy"));
    ASSERT_NE(copy, nullptr);
    image.Rewind();
    ASSERT_TRUE(copy->RestoreState(image));
    // Nothing left over means the restore read exactly as much as the save wrote; a mismatch would
    // shift whatever follows in a larger image.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_TRUE(copy->IsActive());
    // No frame has run since the restore, so the restore itself must have set the model's
    // controller and taken a light.
    EXPECT_EQ(copy->m_renderValue, Shield::kFullAppearance);
    EXPECT_EQ(Appearance(*copy), Shield::kFullAppearance);
    EXPECT_NE(LightOf(*copy), nullptr);
    EXPECT_EQ(copy->m_aimingPoint.z, 3.0f);
    EXPECT_EQ(copy->m_damageScale, 0.25f);
    ASSERT_EQ(copy->GetPendingCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Shield::PendingReturn& a = shield->GetPendingReturn(i);
        const Shield::PendingReturn& b = copy->GetPendingReturn(i);
        EXPECT_EQ(a.damage, b.damage);
        EXPECT_EQ(a.speed, b.speed);
        EXPECT_EQ(a.mass, b.mass);
        EXPECT_EQ(a.fireTime, b.fireTime);
        EXPECT_EQ(a.range, b.range);
        EXPECT_EQ(a.position.x, b.position.x);
    }
}

TEST_F(ShieldTest, ARestoreWithTooManyOrCutPendingBulletsIsRefusedAndLeavesTheShieldDisabled) {
    Shield* shield = SpawnHeld();
    ASSERT_NE(shield, nullptr);
    shield->Activate();
    Frames(12);
    // Saved with nothing waiting, so the pending part is just the four-byte count at the end.
    // Cutting those bytes leaves a valid base to which each case adds its own damaged tail.
    BinaryBuffer whole;
    ASSERT_TRUE(shield->SaveState(whole));
    // The base's part: everything before the count (0 pending).
    const uint32_t baseSize = whole.GetSize() - 4;

    struct Case {
        const char* name;
        int32_t count;
        int32_t records;
    };
    // Nine is one above the limit and comes with all its records, so only the count can be at
    // fault. The third case has a valid count but runs out of data in the second record. A records
    // value of -1 means that not even the count is written.
    const Case cases[] = {
        {"nine", 9, 9},
        {"negative", -1, 0},
        {"two counted, one written", 2, 1},
        {"no count", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(whole.GetData(), baseSize));
        // A record is eight floats: damage, speed, mass, firing time, range and the three
        // coordinates of the position.
        if (c.records >= 0) {
            image.WriteValue(c.count);
            for (int32_t i = 0; i < c.records; ++i)
                for (int32_t f = 0; f < 8; ++f) image.WriteValue(1.0f);
        }
        auto* copy = Shield::Cast(Spawn("shield", m_container->GenerateUniqueName("copy")));
        ASSERT_NE(copy, nullptr);
        copy->Activate();
        // The copy is active and has a bullet waiting before the restore, so the checks below show
        // that a refusal clears the earlier state as well as what was read.
        copy->OnBulletHit(Vec3{}, 10.0f, 30.0f, 800.0f, 1.0f, 100.0f);
        image.Rewind();
        EXPECT_FALSE(copy->RestoreState(image));
        EXPECT_FALSE(copy->IsActive());
        EXPECT_TRUE(IsHidden(*copy));
        EXPECT_FALSE(copy->IsUpdating());
        EXPECT_EQ(copy->GetPendingCount(), 0);
        EXPECT_EQ(copy->GetLightSlot(), ai::kNoLightHandle);
        EXPECT_TRUE(m_log->Contains("saved pending bullets refused"));
    }
}

} // namespace
} // namespace kyv::game
