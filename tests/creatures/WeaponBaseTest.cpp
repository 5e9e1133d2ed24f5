// The weapon base over a small gun model (a root, "Fire_01" 0.6 ahead and
// "Sight"): the def keys and their bounds, the fire cycle (one shot a frame
// at most, the burst reset, single shots, the empty clip), the clip, the
// spread for each kind of holder, the fire stimulus, the shot origin and
// aim point, the missing-bone errors, holding and dropping, the view shake
// and the save image.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestOnFootPlayer.h"
#include "TestShakeRecorder.h"
#include "core/BinaryBuffer.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/WeaponBase.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsGroups.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "script/ScriptServer.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/AIManager.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/EffectEntity.h"
#include "world/game/GameViews.h"

namespace kyv::game {
namespace {

// A weapon that counts its shots and notes each shot's spread and origin.
class CountingWeapon : public WeaponBase {
public:
    // The name given to MakeTestClassInfo below has to match the class key of the gun definitions,
    // and RegisterTestClasses has to register it before a gun is spawned. The constructor then
    // ties each object to this record.
    static ClassInfo s_info;
    CountingWeapon() { SetClass(&s_info); }
    // Replaces the base's shot with bookkeeping. The spread is read inside the call because it
    // depends on the burst length at that moment: the spread test expects a creature's first shot
    // to see a burst of 0, so the count must rise only after FireShot.
    void FireShot() override {
        ++m_shots;
        m_spreads.push_back(GetDispersion());
        m_origins.push_back(GetShotOrigin());
    }
    // Counts over the gun's whole life, unlike m_shotsFired, which goes back to 0 when a burst
    // ends. Comparing the two tells a burst reset from a shot that was not fired.
    int32_t m_shots = 0;
    std::vector<float> m_spreads;
    std::vector<Vec3> m_origins;
};
ClassInfo CountingWeapon::s_info = test::MakeTestClassInfo<CountingWeapon>("WeaponTestGun");

// A creature whose accuracy falls with the burst: 0.5, 0.25, then 0.05.
class BurstCreature : public BaseMonster {
public:
    static ClassInfo s_info;
    BurstCreature() { SetClass(&s_info); }
    // The last value, 0.05, lies below the 0.1 that the spread calculation accepts as its smallest
    // accuracy, so the third shot of a burst exercises that floor.
    float GetAccuracy(int32_t burstLength) const override {
        return burstLength == 0 ? 0.5f : (burstLength == 1 ? 0.25f : 0.05f);
    }
};
ClassInfo BurstCreature::s_info = test::MakeTestClassInfo<BurstCreature>("WeaponTestCreature");

// A global because the accuracy hook is a plain function pointer and can carry no state. SetUp
// puts it back to 1, so a value set by one test does not reach the next.
float g_playerAccuracy = 1.0f;
float PlayerAccuracy(const ai::BaseEntity&) {
    return g_playerAccuracy;
}

// Each gun_ variant changes as few keys as its case needs, so that a failure points at one key.
// Keys left out are part of the test as well: gun_bare shows the defaults the other rows are
// compared with.
constexpr const char* kWeaponDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " gun = { class = 'WeaponTestGun', model = 'models/test/gun', fire_rate = 600, clip_size = 30,"
    "   shot_dispersion = 2, bullet_speed = 150, bullet_mass = 0.05, bullet_damage = 7,"
    "   bullet_damage_npc = 3,"
    "   shot_effect = 'particles/test/flash', apply_shake = true, shake = { amplitude = 0.5, rate = 0.25 },"
    "   bind_bone = 'Hand_R', physics = { solid_type = 2, mass = 4 } },"
    " gun_rate_0 = { class = 'WeaponTestGun', model = 'models/test/gun', fire_rate = 0 },"
    " gun_rate_negative = { class = 'WeaponTestGun', model = 'models/test/gun', fire_rate = -5 },"
    " gun_rate_5000 = { class = 'WeaponTestGun', model = 'models/test/gun', fire_rate = 5000 },"
    " gun_bare = { class = 'WeaponTestGun', model = 'models/test/gun' },"
    " gun_ammo_negative = { class = 'WeaponTestGun', model = 'models/test/gun', clip_size = 30,"
    "   default_ammo = -5 },"
    " gun_ammo_50 = { class = 'WeaponTestGun', model = 'models/test/gun', clip_size = 30,"
    "   default_ammo = 50 },"
    " gun_range_1000 = { class = 'WeaponTestGun', model = 'models/test/gun', fire_range = 1000 },"
    " gun_range_negative = { class = 'WeaponTestGun', model = 'models/test/gun', fire_range = -1 },"
    " gun_clip_negative = { class = 'WeaponTestGun', model = 'models/test/gun', clip_size = -3 },"
    " gun_wrong_joint = { class = 'WeaponTestGun', model = 'models/test/gun', barrel_joint = 'Muzzle' },"
    " gun_empty_joint = { class = 'WeaponTestGun', model = 'models/test/gun', barrel_joint = '' },"
    " gun_single = { class = 'WeaponTestGun', model = 'models/test/gun', clip_size = 2 },"
    " plain = { class = 'BaseEntity' },"
    " character = { class = 'BaseCharacter', eye_offset = 1.5 },"
    " creature = { class = 'WeaponTestCreature' },"
    "}";

// A quarter second is exact in binary, so adding up frames brings no rounding. It is longer than
// the 0.1 s interval of "gun" and a quarter of the 1 s interval of "gun_bare", which gives both a
// frame with time to spare and frames that must wait.
constexpr float kFrame = 0.25f;
// Three different non-zero components, so that swapped axes or a bone offset used without the
// gun's position give a wrong result instead of passing by chance.
const Vec3 kGunAt{3.0f, 1.0f, 2.0f};
// Fire_01 and Sight in the gun's frame.
const Vec3 kBarrelOffset{0.0f, 0.1f, -0.6f};
const Vec3 kSightOffset{0.0f, 0.2f, -0.2f};

// Fills in only the translation, elements 12 to 14. Negating it gives the inverse only because no
// bone here is rotated. The root sits at the origin, so a child's offset from its parent is also
// its place in the model; a deeper chain or a turned bone would need real matrix products.
modeltool::ModelBoneDesc GunBone(const char* name, int32_t parent, const Vec3& at) {
    modeltool::ModelBoneDesc bone;
    bone.name = name;
    bone.parent = parent;
    bone.bind[12] = at.x, bone.bind[13] = at.y, bone.bind[14] = at.z;
    bone.inverseBind[12] = -at.x, bone.inverseBind[13] = -at.y, bone.inverseBind[14] = -at.z;
    return bone;
}

// Holds one world per test with the gun's files in a temporary folder. The tests drive the weapon
// by hand through Frame, so nothing fires between two checks unless the test asks for it.
class WeaponBaseTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kWeaponDefs; }
    // The second argument names the class each test class derives from, and must agree with its
    // C++ base.
    void RegisterTestClasses() override {
        test::RegisterTestClass(CountingWeapon::s_info, "WeaponBase");
        test::RegisterTestClass(BurstCreature::s_info, "BaseMonster");
    }

    // The order matters. The files are written before the folder is indexed, and the model,
    // particle and AI managers exist before the base fixture sets up its world. The ground, the
    // clock and the player's view come last, on top of that world.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_weapons"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        std::filesystem::create_directories(m_data.Data() + "/particles/test");
        modeltool::ModelFileDesc gun;
        gun.header.slotCount = 0;
        // Parents are given as indices into this list, so the root has to stay first: the 0 in the
        // other two bones refers to it.
        gun.skeleton.bones = {GunBone("root", -1, Vec3{}), GunBone("Fire_01", 0, kBarrelOffset),
                              GunBone("Sight", 0, kSightOffset)};
        WriteFile("models/test/gun.mdl", modeltool::WriteModel(gun));
        WriteText("models/test/gun.mdf", "materials\n{\n}\n");
        WriteText("particles/test/flash.psys",
                  "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
                  " binders { e s } playback_mode looped cycle_time 1 }");
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_TRUE(ParticlesStorage::Init());
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        // A failed ASSERT inside the base SetUp returns only from that function. Without this
        // check the lines below would run on a world that is half set up.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        ai::AiStimuli::Clear();
        // The shake test sets absolute times such as 10.2 and 10.3 and relies on this start value.
        GetGameTimer().SetGameTime(10.0f);
        // Must stay equal to the step that Frame adds to the game time, or the clock and the frame
        // length would disagree.
        GetGameTimer().SetDelta(kFrame);
        ai::SetPlayerView(0, &m_view);
        g_playerAccuracy = 1.0f;
    }
    // Runs even when SetUp stopped at a failed ASSERT, hence the null check on the model manager.
    // The player hook and the view are unhooked first, since the view is a member of this fixture
    // and the global pointer to it would otherwise outlive it. The managers go only after the
    // world that uses them, and the folder goes last, once the file server is shut down.
    void TearDown() override {
        test::SetTestOnFootPlayer(nullptr, nullptr);
        ai::SetPlayerView(0, nullptr);
        ai::AiStimuli::Clear();
        test::CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        ai::AIManager::Destroy();
        ParticlesStorage::Shutdown();
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        GetGameTimer().SetDelta(0.0f);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Opened in binary mode so that no byte of the model that looks like a line end is translated
    // on the way to disk.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(m_data.Data() + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream out(m_data.Data() + "/" + name);
        out << text;
    }

    // Returns null when the spawn fails and leaves the check to the caller, because ASSERT macros
    // work only in functions that return void. The generated name lets one test spawn several guns
    // from the same definition.
    CountingWeapon* Gun(const char* def = "gun") {
        auto* gun = Spawn<CountingWeapon>(def, m_container->GenerateUniqueName("gun"));
        if (gun != nullptr) gun->SetPos(kGunAt);
        return gun;
    }
    // The default place is well away from kGunAt, so a position taken from the holder cannot be
    // mistaken for one taken from the gun.
    ai::BaseEntity* Holder(const char* def, const Vec3& at = Vec3{0.0f, 0.0f, 5.0f}) {
        ai::BaseEntity* holder = Spawn(def, m_container->GenerateUniqueName(def));
        if (holder != nullptr) holder->SetPos(at);
        return holder;
    }
    // One frame of the holder's update of the weapon.
    static void Frame(WeaponBase& gun) {
        // The clock moves before the update, so a time stamped during the frame can be compared
        // with the game time read after it. The fire stimulus test depends on this.
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + kFrame);
        gun.UpdateFiring();
    }

    static void ExpectNear(const Vec3& actual, const Vec3& expected) {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    }

    test::TempDataFolder m_data;
    // Stands in as the view of player 0 and keeps a list of the shakes it receives.
    test::TestShakeRecorder m_view;
};

TEST_F(WeaponBaseTest, SpawnReadsTheKeysAndMarksTheWeaponUsable) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    EXPECT_NE(gun->m_flags & WeaponBase::kUsableFlag, 0);
    EXPECT_FALSE(gun->IsUpdating());
    EXPECT_EQ(gun->m_flags2 & ai::kEntityBlocksSight, 0);
    EXPECT_EQ(gun->GetUseableType(), 1);
    EXPECT_EQ(gun->GetWeaponType(), WeaponBase::kTypeNoAmmoPool);
    EXPECT_EQ(gun->m_barrelJointIdx, gun->FindBone("Fire_01"));
    EXPECT_GE(gun->m_barrelJointIdx, 0);
    EXPECT_EQ(gun->m_sightJoint, gun->FindBone("Sight"));
    EXPECT_GE(gun->m_sightJoint, 0);
    // The key is in degrees and the member in radians: 2 degrees become about 0.0349.
    EXPECT_NEAR(gun->m_shotDispersion, 2.0f * 0.017453292f, 1e-7f);
    EXPECT_FLOAT_EQ(gun->m_bulletSpeed, 150.0f);
    EXPECT_FLOAT_EQ(gun->m_bulletMass, 0.05f);
    EXPECT_FLOAT_EQ(gun->m_bulletDamage, 7.0f);
    EXPECT_STREQ(gun->GetBindBone(), "Hand_R");
    // The shake table's own values and the defaults of the keys it leaves out.
    EXPECT_TRUE(gun->m_applyShake);
    EXPECT_FLOAT_EQ(gun->m_shakeRadius, 2.0f);
    EXPECT_FLOAT_EQ(gun->m_shakeAmplitude, 0.5f);
    EXPECT_FLOAT_EQ(gun->m_shakeFrequency, 0.05f);
    EXPECT_FLOAT_EQ(gun->m_shakeDuration, 0.2f);
    EXPECT_FLOAT_EQ(gun->m_shakeRate, 0.25f);
    // The muzzle effect waits, stopped, on the barrel.
    auto* effect = KyvCast<ai::EffectEntity>(ai::EntityId::Get(gun->m_shotEffect));
    // The weapon keeps the effect as an entity id, so it has to be looked up and cast before use;
    // a wrong class or a dead id would end here as null.
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetParent(), gun);
    EXPECT_EQ(effect->m_parentBone, gun->m_barrelJointIdx);
    EXPECT_FALSE(effect->IsPlayed());

    CountingWeapon* bare = Gun("gun_bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_STREQ(bare->GetBindBone(), "LP_left");
    EXPECT_FALSE(bare->m_applyShake);
    EXPECT_EQ(bare->m_shotEffect, ai::kNoEntity);
    // Covers both guns spawned above: neither may log a complaint about a joint, including the one
    // that names no barrel_joint and relies on the default.
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "joint"), 0);
}

TEST_F(WeaponBaseTest, FireRateClipAndRangeKeysStayWithinTheirBounds) {
    struct Case {
        const char* def;
        float interval;
        int32_t clip, ammo;
        float range;
    };
    // The rate counts shots a minute: 600 gives 60 / 600 = 0.1 s. At 5000 the result, 0.012 s, is
    // raised to 0.05 s, while a rate of 0, a negative one or none at all gives 1 s. Rounds are
    // held between 0 and the clip size, so 50 in a clip of 30 becomes 30, and a missing
    // default_ammo means a full clip. The range is held between 0 and 300.
    const Case cases[] = {
        {"gun", 0.1f, 30, 30, 300.0f},
        {"gun_bare", 1.0f, 10, 10, 300.0f},
        {"gun_rate_0", 1.0f, 10, 10, 300.0f},
        {"gun_rate_negative", 1.0f, 10, 10, 300.0f},
        {"gun_rate_5000", 0.05f, 10, 10, 300.0f},
        {"gun_ammo_negative", 1.0f, 30, 0, 300.0f},
        {"gun_ammo_50", 1.0f, 30, 30, 300.0f},
        {"gun_range_1000", 1.0f, 10, 10, 300.0f},
        {"gun_range_negative", 1.0f, 10, 10, 0.0f},
        {"gun_clip_negative", 1.0f, 0, 0, 300.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        CountingWeapon* gun = Gun(c.def);
        ASSERT_NE(gun, nullptr);
        EXPECT_FLOAT_EQ(gun->m_timeBetweenShots, c.interval);
        // The first shot needs no wait.
        EXPECT_FLOAT_EQ(gun->m_timeFromLastShot, c.interval);
        EXPECT_EQ(gun->m_clipSize, c.clip);
        EXPECT_EQ(gun->m_ammoLeft, c.ammo);
        EXPECT_FLOAT_EQ(gun->m_fireRange, c.range);
    }
    // A clip of no rounds takes none.
    CountingWeapon* none = Gun("gun_clip_negative");
    ASSERT_NE(none, nullptr);
    // All 5 rounds come back to the caller, so none are lost when the clip has no room at all.
    EXPECT_EQ(none->AddAmmo(5), 5);
    EXPECT_EQ(none->m_ammoLeft, 0);
}

TEST_F(WeaponBaseTest, HoldingTheTriggerFiresOneShotAFrameUntilTheClipIsEmpty) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    gun->SetAmmo(3);
    EXPECT_TRUE(gun->SetFire(true));
    EXPECT_TRUE(gun->m_fire);
    // 0.25 s frames and a 0.1 s interval: still one shot a frame.
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        Frame(*gun);
        EXPECT_EQ(gun->m_shots, frame);
        EXPECT_EQ(gun->m_ammoLeft, 3 - frame);
        EXPECT_EQ(gun->m_shotsFired, frame);
        // Time left over from a long frame is not saved up. A 0.25 s frame spans two intervals of
        // 0.1 s, yet the counter never passes one interval, so a slow frame cannot lead to a
        // volley later.
        EXPECT_LE(gun->m_timeFromLastShot, gun->m_timeBetweenShots);
    }
    // The empty clip stops the burst and refuses the trigger.
    Frame(*gun);
    // The trigger is still held in this fourth frame. The shot total stays at 3 while the burst
    // count drops from 3 to 0.
    EXPECT_EQ(gun->m_shots, 3);
    EXPECT_EQ(gun->m_shotsFired, 0);
    EXPECT_FALSE(gun->SetFire(true));
    EXPECT_FALSE(gun->m_fire);
}

TEST_F(WeaponBaseTest, ReleasingTheTriggerResetsTheBurstAndTheNextPullFiresAtOnce) {
    CountingWeapon* gun = Gun("gun_bare"); // one shot a second
    ASSERT_NE(gun, nullptr);
    gun->SetFire(true);
    // Fires in the very first frame although only 0.25 s have passed, because a spawned gun starts
    // with a full interval already counted.
    Frame(*gun);
    ASSERT_EQ(gun->m_shots, 1);
    Frame(*gun); // 0.25 s of the 1 s interval
    EXPECT_EQ(gun->m_shots, 1);
    EXPECT_EQ(gun->m_shotsFired, 1);
    gun->SetFire(false);
    Frame(*gun);
    EXPECT_EQ(gun->m_shotsFired, 0);
    // The counter jumps to the full interval on release. The next shot therefore comes three
    // frames, 0.75 s, after the first one, which the 1 s interval alone would have refused.
    EXPECT_FLOAT_EQ(gun->m_timeFromLastShot, gun->m_timeBetweenShots);
    gun->SetFire(true);
    Frame(*gun);
    EXPECT_EQ(gun->m_shots, 2);
    EXPECT_EQ(gun->m_shotsFired, 1);
}

TEST_F(WeaponBaseTest, SingleModeFiresAtOnceOnSetFireAndNotWithAnEmptyClip) {
    CountingWeapon* gun = Gun("gun_single");
    ASSERT_NE(gun, nullptr);
    gun->m_fireMode = WeaponBase::kFireModeSingle;
    // The interval is not consulted: the caller paces single shots.
    gun->m_timeFromLastShot = 0.0f;
    // The shot is fired inside SetFire, before any frame has run. The trigger does not stay down
    // afterwards, so the Frame call below adds no second shot.
    EXPECT_TRUE(gun->SetFire(true));
    EXPECT_EQ(gun->m_shots, 1);
    EXPECT_FALSE(gun->m_fire);
    Frame(*gun);
    EXPECT_EQ(gun->m_shots, 1);
    EXPECT_TRUE(gun->SetFire(true));
    EXPECT_EQ(gun->m_shots, 2);
    EXPECT_EQ(gun->m_ammoLeft, 0);
    // The clip holds 2 rounds and both are gone. The refusal must neither fire nor take the count
    // below 0.
    EXPECT_FALSE(gun->SetFire(true));
    EXPECT_EQ(gun->m_shots, 2);
    EXPECT_EQ(gun->m_ammoLeft, 0);
    // A mode the base does not know fires nothing.
    gun->SetAmmo(2);
    gun->m_fireMode = 5;
    // The clip was refilled first, so an empty clip cannot be the reason for the missing shots.
    // The trigger is still accepted, which means the answer of SetFire does not prove that a shot
    // follows.
    EXPECT_TRUE(gun->SetFire(true));
    Frame(*gun);
    EXPECT_EQ(gun->m_shots, 2);
}

TEST_F(WeaponBaseTest, AddAmmoFillsTheClipAndAnswersWhatDidNotFit) {
    struct Case {
        int32_t before, rounds, answer, after;
    };
    // With 8 rounds in a clip of 30, 22 of the 25 fit and 3 come back. A count of 0 or less leaves
    // the clip alone and is returned as given, so -4 answers -4 and does not drain rounds.
    const Case cases[] = {
        {8, 25, 3, 30}, {30, 25, 25, 30}, {8, 10, 0, 18}, {8, 0, 0, 8}, {8, -4, -4, 8},
    };
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.rounds);
        gun->SetAmmo(c.before);
        EXPECT_EQ(gun->AddAmmo(c.rounds), c.answer);
        EXPECT_EQ(gun->m_ammoLeft, c.after);
    }
    // SetAmmo sets the count outright and clamps it to the clip without reporting the excess,
    // unlike AddAmmo.
    gun->SetAmmo(45);
    EXPECT_EQ(gun->m_ammoLeft, 30);
    gun->SetAmmo(-2);
    EXPECT_EQ(gun->m_ammoLeft, 0);
}

TEST_F(WeaponBaseTest, TheSpreadDependsOnTheHolder) {
    const float spread = 2.0f * 0.017453292f;
    ai::BaseEntity* plain = Holder("plain");
    ai::BaseEntity* player = Holder("plain");
    ai::BaseEntity* creature = Holder("creature");
    ASSERT_TRUE(plain != nullptr && player != nullptr && creature != nullptr);
    test::SetTestOnFootPlayer(player, &PlayerAccuracy);
    struct Case {
        const char* name;
        ai::BaseEntity* holder;
        float accuracy;
        float expected;
    };
    // The spread is divided by the holder's accuracy, with the accuracy held at 0.1 or more: 0.02
    // widens it 10 times, not 50. A free gun or a holder of no special kind gets twice the base
    // spread. A player at 0.5 reaches the same figure, so it is the unsteady row that shows the
    // player's accuracy is really asked for.
    const Case cases[] = {
        {"free", nullptr, 1.0f, spread * 2.0f},
        {"plain holder", plain, 1.0f, spread * 2.0f},
        {"player", player, 0.5f, spread / 0.5f},
        {"unsteady player", player, 0.02f, spread / 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingWeapon* gun = Gun();
        ASSERT_NE(gun, nullptr);
        g_playerAccuracy = c.accuracy;
        gun->SetOwner(c.holder);
        EXPECT_NEAR(gun->GetDispersion(), c.expected, 1e-6f);
    }
    // A creature's accuracy for the burst so far: 0, 1 and 2 shots before.
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    gun->SetOwner(creature);
    gun->SetFire(true);
    // Each frame fires one shot, so the creature is asked with burst lengths 0, 1 and 2, and the
    // spread grows to 2, 4 and 10 times the base. The last would be 20 times without the floor of
    // 0.1.
    for (int32_t i = 0; i < 3; ++i) Frame(*gun);
    ASSERT_EQ(gun->m_spreads.size(), 3u);
    EXPECT_NEAR(gun->m_spreads[0], spread / 0.5f, 1e-6f);
    EXPECT_NEAR(gun->m_spreads[1], spread / 0.25f, 1e-6f);
    EXPECT_NEAR(gun->m_spreads[2], spread / 0.1f, 1e-6f);
}

TEST_F(WeaponBaseTest, AShotLeavesTheHoldersFireStimulusAndStartsTheMuzzleEffect) {
    ai::BaseEntity* holder = Holder("plain");
    ASSERT_NE(holder, nullptr);
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    gun->SetOwner(holder);
    gun->SetFire(true);
    Frame(*gun);
    ASSERT_EQ(gun->m_shots, 1);
    const float now = GetGameTimer().GetGameTime();
    // The stimulus is filed under the holder's id and not the weapon's, yet its position, checked
    // below, is that of the gun.
    const ai::AiStimulus* stimulus =
        ai::AiStimuli::FindForSource(holder->m_id.value, WeaponBase::kFireStimulusKey, now);
    ASSERT_NE(stimulus, nullptr);
    EXPECT_FLOAT_EQ(stimulus->radius, 20.0f);
    EXPECT_FLOAT_EQ(stimulus->expiry, now + 0.5f);
    EXPECT_EQ(stimulus->category, 1);
    ExpectNear(stimulus->position, kGunAt);
    auto* effect = KyvCast<ai::EffectEntity>(ai::EntityId::Get(gun->m_shotEffect));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsPlayed());
    // The next shot renews the same slot.
    Frame(*gun);
    // The second shot comes 0.25 s after the first, whose stimulus would have lasted 0.5 s. Two
    // separate entries would both still be active here, so a count of 1 shows that the slot was
    // reused.
    EXPECT_EQ(ai::AiStimuli::CountActive(GetGameTimer().GetGameTime()), 1);
}

TEST_F(WeaponBaseTest, ShotsLeaveFromTheBarrelOrTheCharactersEye) {
    ai::BaseEntity* character = Holder("character", Vec3{1.0f, 0.0f, 4.0f});
    ai::BaseEntity* plain = Holder("plain");
    ASSERT_TRUE(character != nullptr && plain != nullptr);
    struct Case {
        const char* name;
        const char* def;
        ai::BaseEntity* holder;
        Vec3 expected;
    };
    // The barrel bone wins whenever it was found, at (3, 1.1, 1.4), whoever holds the gun. Only
    // without it does a character's eye count: its position (1, 0, 4) raised by the eye_offset of
    // 1.5. A holder that is no character leaves the gun's own position.
    const Case cases[] = {
        {"character, barrel", "gun", character, kGunAt + kBarrelOffset},
        {"character, no barrel", "gun_wrong_joint", character, Vec3{1.0f, 1.5f, 4.0f}},
        {"free, barrel", "gun", nullptr, kGunAt + kBarrelOffset},
        {"free, no barrel", "gun_wrong_joint", nullptr, kGunAt},
        {"plain holder, no barrel", "gun_wrong_joint", plain, kGunAt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingWeapon* gun = Gun(c.def);
        ASSERT_NE(gun, nullptr);
        gun->SetOwner(c.holder);
        ExpectNear(gun->GetShotOrigin(), c.expected);
    }
}

TEST_F(WeaponBaseTest, TheAimPointIsTheAimingPointUnlessItLiesBehindTheMuzzle) {
    CountingWeapon* gun = Gun("gun_range_negative");
    ASSERT_NE(gun, nullptr);
    gun->m_fireRange = 50.0f;
    const Vec3 muzzle = kGunAt + kBarrelOffset;
    // The gun points along -z, so this point lies ahead of the muzzle and is used unchanged,
    // though it is also off to the side.
    gun->m_npcAimingPoint = muzzle + Vec3{1.0f, 0.0f, -10.0f};
    ExpectNear(gun->GetAimPoint(), gun->m_npcAimingPoint);
    gun->m_npcAimingPoint = muzzle + Vec3{0.0f, 0.0f, 3.0f};
    // The point 3 units behind the muzzle is dropped for one straight ahead at the fire range:
    // from z = 1.4 down to z = -48.6.
    ExpectNear(gun->GetAimPoint(), muzzle + Vec3{0.0f, 0.0f, -50.0f});
}

TEST_F(WeaponBaseTest, AMissingBarrelJointIsReported) {
    struct Case {
        const char* def;
        const char* error;
    };
    const Case cases[] = {
        {"gun_wrong_joint", "'%s': joint 'Muzzle' not found! weapon won't be able to fire!"},
        {"gun_empty_joint", "'%s': 'barrel_joint' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        m_log->Clear();
        // Spawned under the definition's own name instead of a generated one, because the expected
        // message is built with that name.
        CountingWeapon* gun = Spawn<CountingWeapon>(c.def, c.def);
        ASSERT_NE(gun, nullptr);
        EXPECT_EQ(gun->m_barrelJointIdx, -1);
        EXPECT_GE(gun->m_sightJoint, 0);
        char expected[160];
        std::snprintf(expected, sizeof expected, c.error, c.def);
        EXPECT_TRUE(m_log->Has(LOG_ERROR, expected)) << expected;
        // Both messages contain the word "joint", so this also shows that only one of them is
        // logged and that the sight bone draws no complaint.
        EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "joint"), 1);
    }
}

TEST_F(WeaponBaseTest, AHeldWeaponHasNoBodyAndADroppedOneFallsFreeWithTheTriggerReleased) {
    ai::BaseEntity* player = Holder("plain");
    ai::BaseEntity* soldier = Holder("plain");
    ASSERT_TRUE(player != nullptr && soldier != nullptr);
    test::SetTestOnFootPlayer(player, &PlayerAccuracy);
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->InitPhysics());
    ASSERT_NE(gun->m_physicsObject, nullptr);
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), kPhysicsGroupDebris);

    // Taken: the damage of the holder's kind, no body, none made again.
    gun->SetOwner(soldier);
    EXPECT_EQ(gun->GetOwner(), soldier);
    EXPECT_FLOAT_EQ(gun->m_bulletDamage, 3.0f);
    EXPECT_EQ(gun->m_physicsObject, nullptr);
    // Success without a body is the expected answer while the weapon is held; callers cannot take
    // a true result to mean that m_physicsObject is set.
    EXPECT_TRUE(gun->InitPhysics());
    EXPECT_EQ(gun->m_physicsObject, nullptr);
    gun->SetOwner(player);
    // The definition gives 7 as bullet_damage and 3 as bullet_damage_npc. The choice is made again
    // at each change of owner, so passing the gun from soldier to player brings back the higher
    // value.
    EXPECT_FLOAT_EQ(gun->m_bulletDamage, 7.0f);
    // This and the next two calls set state that belongs to being held, so that the checks after
    // Drop can see each piece undone.
    gun->SetRelationshipGroup(3);
    gun->SetHidden(true);
    gun->SetFire(true);

    gun->Drop(Vec3{0.0f, 2.0f, -4.0f});
    EXPECT_EQ(gun->GetOwner(), nullptr);
    EXPECT_FALSE(gun->m_fire);
    EXPECT_EQ(gun->m_relationshipGroup, 0);
    EXPECT_EQ(gun->m_flags & ai::kEntityHidden, 0);
    ASSERT_NE(gun->m_physicsObject, nullptr);
    EXPECT_EQ(gun->m_physicsObject->GetCollisionGroup(), kPhysicsGroupDebris);
    ExpectNear(gun->m_physicsObject->GetLinearVelocity(), Vec3{0.0f, 2.0f, -4.0f});
    // The spin is only checked for its range, 0 to 1 on each axis, as no exact value is promised
    // for a thrown weapon. A drop with no velocity, below, gets no spin.
    const Vec3 spin = gun->m_physicsObject->GetAngularVelocity();
    for (const float component : {spin.x, spin.y, spin.z}) {
        EXPECT_GE(component, 0.0f);
        EXPECT_LE(component, 1.0f);
    }
    // Dropped where it is: a body at rest.
    CountingWeapon* other = Gun();
    ASSERT_NE(other, nullptr);
    other->SetOwner(soldier);
    other->Drop(Vec3{});
    ASSERT_NE(other->m_physicsObject, nullptr);
    ExpectNear(other->m_physicsObject->GetAngularVelocity(), Vec3{});
}

TEST_F(WeaponBaseTest, ADroppedWeaponFallsOntoTheGroundAndComesToRest) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    // The gun model has no meshes: its box comes from these bounds.
    gun->SetLocalBounds(Vec3{-0.5f, -0.1f, -0.1f}, Vec3{0.5f, 0.1f, 0.1f});
    gun->SetPos(Vec3{0.0f, 3.0f, 0.0f});
    gun->Drop(Vec3{0.5f, 0.0f, 0.0f});
    ASSERT_NE(gun->m_physicsObject, nullptr);
    // Four seconds in steps of 1/60 s, enough to fall 3 units and settle.
    for (int32_t i = 0; i < 240; ++i) PhysicsWorld::Step(1.0f / 60.0f);
    Matrix4 at;
    gun->m_physicsObject->GetRealTransform(at);
    // It lies on the ground, not in it or above it.
    EXPECT_GT(at.GetTranslation().y, 0.05f);
    EXPECT_LT(at.GetTranslation().y, 0.35f);
    EXPECT_LT(gun->m_physicsObject->GetLinearVelocity().Length(), 0.05f);
}

TEST_F(WeaponBaseTest, ShotsShakeTheViewAtMostOncePerShakeRate) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    gun->ApplyShake();
    ASSERT_EQ(m_view.shakes.size(), 1u);
    // A reference into the recorder's list, so it must not be used after the next ApplyShake,
    // which may grow the list and move its elements.
    const test::TestShakeRecorder::Shake& shake = m_view.shakes[0];
    ExpectNear(shake.origin, kGunAt);
    EXPECT_FLOAT_EQ(shake.radius, 2.0f);
    EXPECT_FLOAT_EQ(shake.amplitude, 0.5f);
    EXPECT_FLOAT_EQ(shake.frequency, 0.05f);
    EXPECT_FLOAT_EQ(shake.duration, 0.2f);
    EXPECT_EQ(shake.id, -1);
    // With a rate of 0.25 the shake at 10.0 blocks further ones until 10.25, so the call at 10.2
    // is dropped and the one at 10.3 goes through.
    GetGameTimer().SetGameTime(10.2f);
    gun->ApplyShake();
    EXPECT_EQ(m_view.shakes.size(), 1u);
    GetGameTimer().SetGameTime(10.3f);
    gun->ApplyShake();
    EXPECT_EQ(m_view.shakes.size(), 2u);
    CountingWeapon* quiet = Gun("gun_bare");
    ASSERT_NE(quiet, nullptr);
    quiet->ApplyShake();
    EXPECT_EQ(m_view.shakes.size(), 2u);
}

TEST_F(WeaponBaseTest, TheHighlightBitFollowsTheUseLevel) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    ASSERT_NE(gun->m_modelInstance, nullptr);
    gun->SetUseHighlight(1);
    // The mask keeps the check to the one bit, so other effect flags on the model do not matter.
    EXPECT_EQ(gun->m_modelInstance->GetEffectFlags() & WeaponBase::kHighlightBit, WeaponBase::kHighlightBit);
    EXPECT_TRUE(gun->m_modelInstance->AreEffectsChanged());
    gun->SetUseHighlight(0);
    EXPECT_EQ(gun->m_modelInstance->GetEffectFlags() & WeaponBase::kHighlightBit, 0u);
}

TEST_F(WeaponBaseTest, BothScriptMethodsAnswerTheRoundsInTheClip) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    gun->SetAmmo(17);
    lua_State* state = GetScriptServer().GetState();
    ScriptServer::PushObject(state, gun);
    lua_setglobal(state, "weapon");
    // Both results go into Lua globals, since ExecuteString answers only whether the chunk ran.
    // They are read back one by one, and each is popped to keep the stack level.
    ASSERT_TRUE(
        GetScriptServer().ExecuteString("inClip = weapon:GetAmmoInClip(); ammo = weapon:GetAmmo()", "test"));
    for (const char* name : {"inClip", "ammo"}) {
        SCOPED_TRACE(name);
        lua_getglobal(state, name);
        EXPECT_TRUE(lua_isnumber(state, -1));
        EXPECT_EQ(lua_tointeger(state, -1), 17);
        lua_pop(state, 1);
    }
}

TEST_F(WeaponBaseTest, TheSaveImageKeepsTheMembersAndARestoreKeepsTheirBounds) {
    CountingWeapon* gun = Gun();
    ASSERT_NE(gun, nullptr);
    gun->SetAmmo(12);
    gun->m_shotsFired = 2;
    gun->m_timeFromLastShot = 0.05f;
    gun->m_fire = true;
    gun->m_npcAimingPoint = Vec3{4.0f, 5.0f, 6.0f};
    gun->m_nextShakeTime = GetGameTimer().GetGameTime() + 0.2f;
    BinaryBuffer image;
    ASSERT_TRUE(gun->SaveState(image));
    // The buffer has one position for writing and reading; without the rewind the restore would
    // start at the end of the image.
    image.Rewind();
    // Made from a different definition on purpose. gun_bare starts with a clip of 10 and an
    // interval of 1 s, so the 30 and 0.1 checked below can only have come from the image.
    CountingWeapon* copy = Gun("gun_bare");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->RestoreState(image));
    EXPECT_EQ(copy->m_ammoLeft, 12);
    EXPECT_EQ(copy->m_clipSize, 30);
    EXPECT_EQ(copy->m_shotsFired, 2);
    EXPECT_FLOAT_EQ(copy->m_timeBetweenShots, 0.1f);
    EXPECT_FLOAT_EQ(copy->m_timeFromLastShot, 0.05f);
    EXPECT_TRUE(copy->m_fire);
    // The id is restored as saved, so here both guns name the same effect entity.
    EXPECT_EQ(copy->m_shotEffect, gun->m_shotEffect);
    EXPECT_NEAR(copy->m_nextShakeTime, gun->m_nextShakeTime, 1e-4f);
    ExpectNear(copy->m_npcAimingPoint, Vec3{4.0f, 5.0f, 6.0f});

    // Values no spawn gives come back within the bounds.
    struct Case {
        const char* name;
        void (*damage)(WeaponBase&);
    };
    // Each entry spoils the members of a normal gun just before it is saved, so the bad value
    // travels through a well-formed image. The lambdas capture nothing, which is what lets them
    // convert to the plain function pointer in Case.
    const Case cases[] = {
        {"rounds past the clip", [](WeaponBase& w) { w.m_ammoLeft = 99; }},
        {"negative clip", [](WeaponBase& w) { w.m_clipSize = -4, w.m_ammoLeft = -1; }},
        {"interval not a number",
         [](WeaponBase& w) { w.m_timeBetweenShots = std::numeric_limits<float>::quiet_NaN(); }},
        {"interval of zero", [](WeaponBase& w) { w.m_timeBetweenShots = 0.0f; }},
        {"time past the interval", [](WeaponBase& w) { w.m_timeFromLastShot = 1e9f; }},
        {"range past 300", [](WeaponBase& w) { w.m_fireRange = 5000.0f; }},
        {"barrel bone past the skeleton",
         [](WeaponBase& w) { w.m_barrelJointIdx = 40, w.m_sightJoint = -7; }},
        {"negative burst", [](WeaponBase& w) { w.m_shotsFired = -3; }},
        {"infinite aim",
         [](WeaponBase& w) { w.m_npcAimingPoint.x = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingWeapon* source = Gun();
        ASSERT_NE(source, nullptr);
        c.damage(*source);
        BinaryBuffer damaged;
        ASSERT_TRUE(source->SaveState(damaged));
        damaged.Rewind();
        CountingWeapon* restored = Gun("gun_bare");
        ASSERT_NE(restored, nullptr);
        // The result is left unchecked, because the bounds below must hold whether or not the
        // restore reports success.
        restored->RestoreState(damaged);
        EXPECT_GE(restored->m_clipSize, 0);
        EXPECT_GE(restored->m_ammoLeft, 0);
        EXPECT_LE(restored->m_ammoLeft, restored->m_clipSize);
        // A comparison with a value that is not a number is false, so these two range checks also
        // fail if such an interval survives the restore.
        EXPECT_GE(restored->m_timeBetweenShots, 0.05f);
        EXPECT_LE(restored->m_timeBetweenShots, 60.0f);
        EXPECT_GE(restored->m_timeFromLastShot, 0.0f);
        EXPECT_LE(restored->m_timeFromLastShot, restored->m_timeBetweenShots);
        EXPECT_GE(restored->m_fireRange, 0.0f);
        EXPECT_LE(restored->m_fireRange, 300.0f);
        EXPECT_GE(restored->m_barrelJointIdx, -1);
        // The index must fit the restored gun's own skeleton, which has three bones, so a saved 40
        // may not come through; -1 stands for no bone.
        EXPECT_LT(restored->m_barrelJointIdx, restored->m_boneCount);
        EXPECT_GE(restored->m_sightJoint, -1);
        EXPECT_GE(restored->m_shotsFired, 0);
        EXPECT_TRUE(IsFinite(restored->m_npcAimingPoint));
    }
}

} // namespace
} // namespace kyv::game
