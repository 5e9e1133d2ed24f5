// The four firearms over a gun model with a barrel bone: the rifle's burst
// tightening for the player and a creature's own accuracy, the shotgun's
// pellets and its shell-by-shell reload, the chain gun's spin cycle, its
// backlog and its saved state, the activity maps, the muzzle light and the
// pad rumble.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CreatureTestWorld.h"
#include "TestLoopbackSound.h"
#include "core/FileServer.h"
#include "core/PadRumble.h"
#include "core/Timer.h"
#include "TestOnFootPlayer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/weapons/Firearms.h"
#include "physics/CollisionModel.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "sound/SoundTestSupport.h"
#include "support/TempDataFolder.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/AIManager.h"

namespace kyv::game {
namespace {

// Radians in one degree, pi / 180. The definitions below give shot_dispersion in degrees while the
// guns answer in radians, so a rifle with 10 is expected to report about 0.1745.
constexpr float kFirearmDegree = 0.017453292f;
// Packed with alpha in the top byte: FF is 255, C8 is 200, B4 is 180 and 96 is 150, so the alpha
// that comes last in the text form comes first here.
constexpr uint32_t kFirearmFlashColour = 0xFFC8B496u; // "200 180 150 255"

// A creature whose accuracy falls with the burst's length.
class AccurateMonster : public BaseMonster {
public:
    static ClassInfo s_info;
    // The base constructors have already run at this point, so this call has the last word on
    // which class the object reports.
    AccurateMonster() { SetClass(&s_info); }
    // Gives 0.8, 0.4, 0.267 and 0.2 for burst lengths 0 to 3. The 1 keeps the divisor off zero for
    // the first shot, and a value that differs at each length shows whether the gun passed its
    // real shot count.
    float GetAccuracy(int32_t burstLength) const override { return 0.8f / float(1 + burstLength); }
};
// The name given here is the one the definition script uses in its class field, so the two must be
// changed together.
ClassInfo AccurateMonster::s_info = test::MakeTestClassInfo<AccurateMonster>("AccurateMonster");

// A chain gun that counts its shots.
class CountingChainGun : public WeaponChainGun {
public:
    static ClassInfo s_info;
    CountingChainGun() { SetClass(&s_info); }
    // Counts calls and then fires as usual. The chain gun uses no ammunition, so m_ammoLeft can't
    // show how many shots went off and the tests need this counter instead.
    void FireShot() override {
        ++m_shots;
        WeaponChainGun::FireShot();
    }
    int32_t m_shots = 0;
};
ClassInfo CountingChainGun::s_info = test::MakeTestClassInfo<CountingChainGun>("CountingChainGun");

// One script made of adjacent literals. The bullet_damage and bullet_damage_npc pairs differ so
// that a test can tell which was used. A fire_rate of 600 means 600 shots a minute, 0.1 s apart.
// The counting chain gun names no sounds, so its warm-up has nothing to wait for.
constexpr const char* kFirearmDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " rifle = { class = 'WeaponAKM', model = 'models/test/gun', fire_rate = 600, shot_dispersion = 10,"
    "   bullet_damage = 12, bullet_damage_npc = 6, clip_size = 30 },"
    " shotgun = { class = 'WeaponShotgun', model = 'models/test/gun', fire_rate = 60, shot_dispersion = 8,"
    "   bullet_damage = 48, bullet_damage_npc = 36, clip_size = 6 },"
    " pistol = { class = 'WeaponPM', model = 'models/test/gun', shot_dispersion = 4, bullet_damage = 5 },"
    " chaingun = { class = 'WeaponChainGun', model = 'models/test/gun', fire_rate = 600, shot_dispersion = 2,"
    "   warmup_start_sound_npc = 'tone_short', warmup_loop_sound_npc = 'tone',"
    "   shot_loop_sound_npc = 'tone', shot_end_sound_npc = 'tone_short' },"
    " counting_chaingun = { class = 'CountingChainGun', model = 'models/test/gun', fire_rate = 600 },"
    " holder = { class = 'BaseEntity' },"
    " creature = { class = 'AccurateMonster' },"
    "}";

// A flat 1 keeps accuracy out of the player's numbers: the spread the rifle tests expect is the
// defined one times the burst factor and nothing else.
float FirearmPlayerAccuracy(const ai::BaseEntity& player) {
    (void)player;
    return 1.0f;
}

class FirearmsTest : public test::CreatureWorldTest {
protected:
    // Equal to the rifle's shot interval at fire_rate 600, so one Tick followed by one
    // UpdateFiring gives one rifle shot.
    static constexpr float kFrame = 0.1f;

    const char* DefsScript() const override { return kFirearmDefs; }
    // More files of the data folder, before it is indexed.
    virtual void PutData() {}
    // Makes the two test classes known by name, each with the name of its parent class, so that
    // the definitions which use them can be spawned.
    void RegisterTestClasses() override {
        test::RegisterTestClass(AccurateMonster::s_info, "BaseMonster");
        test::RegisterTestClass(CountingChainGun::s_info, "WeaponChainGun");
    }

    // Order matters here: the data files are written and indexed first, then the model and AI
    // managers are created, then the base fixture builds the world, and the entities are spawned
    // last.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_firearms"));
        // A gun: the root, the barrel and the sight, with a box to lie on.
        modeltool::ModelFileDesc gun;
        gun.header.slotCount = 0;
        gun.skeleton = modeltool::MakeChainSkeleton(3, 0.5f);
        gun.skeleton.bones[0].name = "root";
        gun.skeleton.bones[1].name = "Fire_01";
        gun.skeleton.bones[2].name = "Sight";
        m_data.Put("models/test/gun.mdl", modeltool::WriteModel(gun));
        m_data.Put("models/test/gun.mdf", "materials\n{\n}\n");
        mdpgen::ModelDesc body;
        std::string error;
        // The collision shape is written as text and encoded below into the binary file the game
        // loads. On a parse error the message ends up in the test output.
        ASSERT_TRUE(mdpgen::ParseDescription("body root\nbox 0.5 0.1 0.1\n", &body, &error)) << error;
        m_data.Put("models/test/gun.mdp", mdpgen::EncodeMdpFile(body));
        // The hook for derived fixtures sits before Index, so files added by an override are
        // indexed together with the gun's own.
        PutData();
        ASSERT_TRUE(m_data.Index());
        // Static because SetCollisionModelHooks is handed a pointer: the table has to outlive this
        // function, until TearDown replaces it with null.
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_NE(ai::AIManager::Create(), nullptr);
        test::CreatureWorldTest::SetUp();
        // A failed ASSERT inside the base SetUp returns from that function alone, so without this
        // check the lines below would run on a half-built world.
        if (HasFatalFailure()) return;
        ASSERT_NE(test::AddStaticGround(0.0f), nullptr);
        // The timer and the rumble manager are reached through global accessors and outlive a
        // single test, so both are put into a known state here.
        GetGameTimer().SetGameTime(10.0f);
        GetGameTimer().SetDelta(kFrame);
        GetRumbleManager().StopAll();
        m_player = Spawn("holder", "player");
        ASSERT_NE(m_player, nullptr);
        m_player->SetPos(Vec3{0.0f, 1.0f, 0.0f});
        // The holder is a plain BaseEntity. It counts as the player because it is registered here,
        // together with the accuracy function the guns are to ask.
        test::SetTestOnFootPlayer(m_player, &FirearmPlayerAccuracy);
        m_creature = Spawn<AccurateMonster>("creature", "creature");
        ASSERT_NE(m_creature, nullptr);
        m_creature->SetPos(Vec3{5.0f, 0.0f, 0.0f});
        m_log->Clear();
    }
    // Runs even when SetUp stopped at a failed ASSERT. The player pointer is cleared before the
    // world that holds the entity goes, and the data folder is removed last, after the file server
    // has shut down.
    void TearDown() override {
        test::SetTestOnFootPlayer(nullptr, nullptr);
        GetRumbleManager().StopAll();
        // One test switches this variable off. It is global, so it is set back here or the light
        // tests that run afterwards would find no light.
        FindCvar("cl_muzzleFlash")->SetInt(1);
        test::CreatureWorldTest::TearDown();
        ai::AIManager::Destroy();
        PhysicsWorld::FreeDeletedObjects();
        // SetUp may have failed before the manager was created, in which case there is nothing to
        // shut down.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        GetGameTimer().SetDelta(0.0f);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A weapon of the definition held by the holder (none: lying free),
    // aiming at a point ahead of the holder.
    template <class T> T* Gun(const char* def, ai::BaseEntity* holder) {
        // Several tests spawn the same definition repeatedly in one world, so each gun gets a name
        // of its own. A failed spawn comes back as null and is left for the caller to assert on.
        T* gun = Spawn<T>(def, m_container->GenerateUniqueName(def));
        if (gun == nullptr) return nullptr;
        gun->SetPos(holder != nullptr ? holder->GetWorldPosition() : Vec3{0.0f, 1.0f, 3.0f});
        if (holder != nullptr) gun->SetOwner(holder);
        // With the player at (0, 1, 0) this is 20 units ahead along negative z at the same height.
        // Tests that need another target overwrite it after the call.
        gun->m_npcAimingPoint = Vec3{0.0f, 1.0f, -20.0f};
        return gun;
    }
    // The game clock moves on by a frame.
    static void Tick(float seconds = kFrame) {
        // Moves the clock, the delta and the frame counter together, but updates no weapon and
        // plays no sound: a test calls UpdateFiring itself after each tick.
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + seconds);
        timer.SetDelta(seconds);
        timer.IncrementFrameCounter();
    }
    static const SceneLight* LightOf(const MuzzleFlashLight& light) {
        // Null covers two cases, a gun that holds no slot and a gun whose slot the scene no longer
        // has in use, so a stale slot number is not taken for a burning light.
        if (light.m_lightSlot == MuzzleFlashLight::kNoLight) return nullptr;
        const SceneLight& scene = GetScene().GetLight(light.m_lightSlot);
        return scene.m_inUse ? &scene : nullptr;
    }
    static int32_t LightsInUse() {
        int32_t count = 0;
        // Adds the flag as 0 or 1. The counter is eight bits wide, so kSceneMaxLights must stay at
        // or below 255; at 256 the counter would wrap to zero and the loop would not end.
        for (uint8_t slot = 0; slot < kSceneMaxLights; ++slot) count += GetScene().GetLight(slot).m_inUse;
        return count;
    }
    static void ExpectToward(const FirearmShot& shot, const Vec3& aim) {
        // The expected direction starts from the shot's own origin, so this check can't notice a
        // wrong origin. Callers test that separately with ExpectAt.
        const Vec3 expected = (aim - shot.origin).GetNormalized();
        EXPECT_NEAR(shot.direction.x, expected.x, 1e-5f);
        EXPECT_NEAR(shot.direction.y, expected.y, 1e-5f);
        EXPECT_NEAR(shot.direction.z, expected.z, 1e-5f);
        EXPECT_NEAR(shot.direction.Length(), 1.0f, 1e-5f);
    }
    static void ExpectAt(const Vec3& a, const Vec3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
    }

    test::TempDataFolder m_data;
    ai::BaseEntity* m_player = nullptr;
    AccurateMonster* m_creature = nullptr;
};

// The chain gun with the sound system running over the sound tests' tone
// bank (loopback output): "tone" loops, "tone_short" plays 0.25 s once.
class FirearmSoundTest : public FirearmsTest {
protected:
    // Called through the virtual hook in the middle of FirearmsTest::SetUp, when this fixture's
    // own SetUp has not yet gone past its first line. It may use m_data but not the world or the
    // sound system.
    void PutData() override {
        m_data.Put("sounds/Win/boulderwagon_sounds.xgs",
                   soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_data.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_data.Put("sounds/tones.xsb", test::ToneBankCues());
        m_data.Put("sounds/audio_settings.lua", test::kSoundTestSettings);
        m_data.Put("sounds/playlist.lua", test::kSoundTestPlaylists);
        m_data.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
    }
    void SetUp() override {
        FirearmsTest::SetUp();
        if (HasFatalFailure()) return;
        // Sound starts once the world and the indexed files exist, and TearDown stops it before
        // the base fixture takes them away again.
        test::StartLoopbackSound(m_soundWorld);
    }
    void TearDown() override {
        test::StopLoopbackSound(m_container);
        FirearmsTest::TearDown();
    }

    test::TestSoundWorld m_soundWorld;
};

// The spin cycle here is driven by sound: the gun leaves the warm-up start when the sound under
// kSpinSoundKey has ended. The same key then carries the spin loop and later the firing loop,
// while the end of the burst has a key of its own.
TEST_F(FirearmSoundTest, TheChainGunWaitsForItsWarmUpSoundAndKeepsItsLoopsGoing) {
    auto* gun = Gun<WeaponChainGun>("chaingun", m_creature);
    ASSERT_NE(gun, nullptr);
    gun->StartWarmUpNpc();
    // The loop below depends on this: if the warm-up sound were not playing, the first
    // UpdateFiring would already move the gun on.
    ASSERT_TRUE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));
    // While the warm-up sound still plays the gun stays in the warm-up
    // start, the trigger held or not.
    for (bool fire : {false, true}) {
        gun->m_fire = fire;
        Tick();
        gun->UpdateFiring();
        EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpStart);
    }
    gun->m_fire = false;
    // Tick moves the game clock but not the audio, so the playback is advanced separately. 0.4 s
    // is longer than the 0.25 s of tone_short, so the warm-up sound is over afterwards.
    test::PlayLoopbackSound(0.4);
    ASSERT_FALSE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpLoop);
    EXPECT_TRUE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));
    // A spin loop that stopped is started again.
    gun->m_soundEmitter->Stop(WeaponChainGun::kSpinSoundKey);
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpLoop);
    EXPECT_TRUE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));

    gun->m_fire = true;
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateFiring);
    EXPECT_TRUE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));
    EXPECT_FALSE(gun->IsSoundPlaying(WeaponChainGun::kEndSoundKey));
    // The firing loop gets the same treatment as the spin loop: stopped from outside, it has to be
    // playing again after the next update.
    gun->m_soundEmitter->Stop(WeaponChainGun::kSpinSoundKey);
    Tick();
    gun->UpdateFiring();
    EXPECT_TRUE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));

    // Let go: the spin stops and the end of the burst sounds.
    gun->m_fire = false;
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);
    EXPECT_FALSE(gun->IsSoundPlaying(WeaponChainGun::kSpinSoundKey));
    EXPECT_TRUE(gun->IsSoundPlaying(WeaponChainGun::kEndSoundKey));
}

// The definitions give neither a type nor a fire mode, so the values checked here can come from
// the weapon classes alone.
TEST_F(FirearmsTest, EachGunFixesItsTypeAndFireMode) {
    struct Case {
        const char* def;
        int32_t type;
        int32_t mode;
    };
    for (const Case& c : {Case{"rifle", WeaponBase::kTypeRifle, WeaponBase::kFireModeAutomatic},
                          Case{"shotgun", WeaponBase::kTypeShotgun, WeaponBase::kFireModeSingle},
                          Case{"pistol", WeaponBase::kTypePistol, WeaponBase::kFireModeSingle},
                          Case{"chaingun", WeaponBase::kTypeNoAmmoPool, WeaponBase::kFireModeAutomatic}}) {
        SCOPED_TRACE(c.def);
        WeaponBase* gun = Gun<WeaponBase>(c.def, nullptr);
        ASSERT_NE(gun, nullptr);
        EXPECT_NE(WeaponBase::Cast(gun), nullptr);
        EXPECT_EQ(gun->GetWeaponType(), c.type);
        EXPECT_EQ(gun->m_fireMode, c.mode);
    }
}

TEST_F(FirearmsTest, ThePlayersRifleTightensTheFirstThreeShotsOfABurst) {
    auto* rifle = Gun<WeaponAKM>("rifle", m_player);
    ASSERT_NE(rifle, nullptr);
    const float spread = 10.0f * kFirearmDegree;
    ASSERT_NEAR(rifle->GetDispersion(), spread, 1e-6f);
    // Indexed by the shots already fired in the burst. With 10 degrees defined, the first shot
    // spreads 2 degrees, the second 4, the third 7, and from the fourth on the full 10.
    const float factors[] = {0.2f, 0.4f, 0.7f, 1.0f, 1.0f};
    for (int32_t shots = 0; shots < 5; ++shots) {
        SCOPED_TRACE(shots);
        rifle->m_shotsFired = shots;
        const FirearmShot shot = rifle->MakeShot();
        EXPECT_NEAR(shot.dispersion, spread * factors[shots], 1e-6f);
        EXPECT_EQ(shot.pellets, 1u);
        EXPECT_FLOAT_EQ(shot.damage, 12.0f);
        EXPECT_EQ(shot.attacker, m_player);
        ExpectAt(shot.origin, rifle->GetShotOrigin());
        ExpectAt(shot.tracerStart, rifle->GetBarrelMatrix().GetTranslation());
        ExpectToward(shot, rifle->GetAimPoint());
    }

    // A burst of three, then the trigger released: the next burst starts
    // tight again.
    rifle->m_shotsFired = 0;
    // On an automatic weapon the trigger fires nothing by itself. The shots come from
    // UpdateFiring, one for each 0.1 s tick, which is why three ticks leave 27 of 30 rounds.
    ASSERT_TRUE(rifle->SetFire(true));
    for (int32_t i = 0; i < 3; ++i) {
        Tick();
        rifle->UpdateFiring();
    }
    EXPECT_EQ(rifle->m_shotsFired, 3);
    EXPECT_EQ(rifle->m_ammoLeft, 27);
    // Three shots are counted by now, so the next would be the fourth and has the full spread.
    EXPECT_NEAR(rifle->MakeShot().dispersion, spread, 1e-6f);
    EXPECT_FALSE(rifle->SetFire(false));
    Tick();
    rifle->UpdateFiring();
    EXPECT_EQ(rifle->m_shotsFired, 0);
    EXPECT_NEAR(rifle->MakeShot().dispersion, spread * 0.2f, 1e-6f);
}

TEST_F(FirearmsTest, ACreaturesRifleShootsWithItsAccuracyAndNoTightening) {
    auto* rifle = Gun<WeaponAKM>("rifle", m_creature);
    ASSERT_NE(rifle, nullptr);
    for (int32_t shots = 0; shots < 4; ++shots) {
        SCOPED_TRACE(shots);
        rifle->m_shotsFired = shots;
        const FirearmShot shot = rifle->MakeShot();
        // The spread is divided by the accuracy: 10 / 0.8 = 12.5 degrees for the first shot and 10
        // / 0.2 = 50 for the fourth. The player's factors would shrink the first three and fail
        // here.
        EXPECT_NEAR(shot.dispersion, 10.0f * kFirearmDegree / m_creature->GetAccuracy(shots), 1e-5f);
        EXPECT_EQ(shot.attacker, m_creature);
        EXPECT_FLOAT_EQ(shot.damage, 6.0f);
    }
}

TEST_F(FirearmsTest, TheShotgunFiresEightPelletsForThePlayerAndSixForOthers) {
    struct Case {
        const char* holder;
        uint32_t pellets;
        float damage;
        bool fromBarrel;
    };
    // The definition's damage is for the whole shot and is shared among the pellets. 48 / 8 and 36
    // / 6 both give 6, so it is the pellet count and the origin that tell the two holders apart.
    for (const Case& c : {Case{"player", 8, 48.0f / 8.0f, true}, Case{"creature", 6, 36.0f / 6.0f, false}}) {
        SCOPED_TRACE(c.holder);
        ai::BaseEntity* holder = c.fromBarrel ? m_player : static_cast<ai::BaseEntity*>(m_creature);
        auto* shotgun = Gun<WeaponShotgun>("shotgun", holder);
        ASSERT_NE(shotgun, nullptr);
        // Aimed behind the muzzle: the player's pellets still go at the
        // point itself, others' at GetAimPoint.
        shotgun->m_npcAimingPoint = shotgun->GetBarrelMatrix().GetTranslation() + Vec3{0.0f, 2.0f, 7.0f};
        const FirearmShot shot = shotgun->MakeShot();
        EXPECT_EQ(shot.pellets, c.pellets);
        EXPECT_FLOAT_EQ(shot.damage, c.damage);
        // The holder's accuracy plays no part for the shotgun. If it did, the creature's 0.8 would
        // widen the 8 degrees to 10.
        EXPECT_NEAR(shot.dispersion, 8.0f * kFirearmDegree, 1e-6f);
        EXPECT_EQ(shot.attacker, holder);
        if (c.fromBarrel) {
            ExpectAt(shot.origin, shotgun->GetBarrelMatrix().GetTranslation());
            ExpectToward(shot, shotgun->m_npcAimingPoint);
        } else {
            ExpectAt(shot.origin, shotgun->GetShotOrigin());
            ExpectToward(shot, shotgun->GetAimPoint());
        }
    }
}

TEST_F(FirearmsTest, ThePistolFiresOneBulletWithTheHoldersSpread) {
    auto* pistol = Gun<WeaponPM>("pistol", m_creature);
    ASSERT_NE(pistol, nullptr);
    const FirearmShot shot = pistol->MakeShot();
    EXPECT_EQ(shot.pellets, 1u);
    EXPECT_NEAR(shot.dispersion, pistol->GetDispersion(), 1e-6f);
    EXPECT_FLOAT_EQ(shot.damage, pistol->m_bulletDamage);
    ExpectAt(shot.origin, pistol->GetShotOrigin());
    // Fired through the trigger: one round, no light.
    const int32_t before = pistol->m_ammoLeft;
    // A single-fire weapon shoots inside SetFire itself, so the round is gone without a tick or an
    // UpdateFiring.
    EXPECT_TRUE(pistol->SetFire(true));
    EXPECT_EQ(pistol->m_ammoLeft, before - 1);
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(FirearmsTest, TheShotgunLoadsOneShellACall) {
    struct Case {
        int32_t clip, rounds, answer, after;
    };
    // The answer is the number of rounds not loaded. 2 + 5 takes one shell, leaving 3 in the clip
    // and 4 over. A full clip of 6 hands all 5 back, and zero or negative rounds come back
    // unchanged with the clip untouched.
    for (const Case& c :
         {Case{2, 5, 4, 3}, Case{6, 5, 5, 6}, Case{2, 0, 0, 2}, Case{5, 1, 0, 6}, Case{0, -3, -3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.clip << " + " << c.rounds);
        auto* shotgun = Gun<WeaponShotgun>("shotgun", m_player);
        ASSERT_NE(shotgun, nullptr);
        shotgun->SetAmmo(c.clip);
        EXPECT_EQ(shotgun->AddAmmo(c.rounds), c.answer);
        EXPECT_EQ(shotgun->m_ammoLeft, c.after);
    }
}

TEST_F(FirearmsTest, TheActivityMapsFollowTheWeapon) {
    struct Case {
        const char* def;
        const char* from;
        bool aiming;
        const char* to;
    };
    // The rows cover a mapped activity, one passed through unchanged such as WALK, and those where
    // aiming matters: the shotgun picks a hip or an aim variant for STAND_AIM. Its fire cycles
    // become NONE, it shares some _AG names with the rifle, and it turns the rifle's reload into
    // its own. The pistol and chain gun rows expect no change.
    const Case cases[] = {
        {"rifle", "IDLE", false, "STAND_AG"},
        {"rifle", "RUN_STOP_LANDING", true, "RUN_STOP_LANDING_AG"},
        {"rifle", "STAND_AIM_FIRE_CYCLE", false, "STAND_AIM_FIRE_CYCLE_AG"},
        {"rifle", "AIM_ROT_BACK_RIGHT", false, "AIM_ROT_BACK_RIGHT_AG"},
        {"rifle", "ATTACK_LOW_KICK", false, "ATTACK_LOW_KICK_AG"},
        {"rifle", "WALK", false, "WALK"},
        {"rifle", "STAND_RELOAD_AG", false, "STAND_RELOAD_AG"},
        {"shotgun", "STAND_AIM_FIRE_CYCLE", false, "NONE"},
        {"shotgun", "STAND_AIM_FIRE_CYCLE", true, "NONE"},
        {"shotgun", "RUN_AIM_FIRE_CYCLE", true, "NONE"},
        {"shotgun", "IDLE", true, "STAND_SHOTGUN"},
        {"shotgun", "FALL", false, "FALL_AG"},
        {"shotgun", "ATTACK_KICK", false, "ATTACK_KICK_AG"},
        {"shotgun", "STAND_AIM", false, "STAND_HIP_SHOTGUN"},
        {"shotgun", "STAND_AIM", true, "STAND_AIM_SHOTGUN"},
        {"shotgun", "AIM_ROT_BACK_LEFT", false, "HIP_ROT_BACK_LEFT_SHOTGUN"},
        {"shotgun", "AIM_ROT_BACK_LEFT", true, "AIM_ROT_BACK_LEFT_SHOTGUN"},
        {"shotgun", "STAND_RELOAD_AG", true, "STAND_RELOAD_SHOTGUN"},
        {"shotgun", "WALK", false, "WALK"},
        {"pistol", "IDLE", false, "IDLE"},
        {"chaingun", "STAND_AIM", true, "STAND_AIM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.def << " " << c.from << (c.aiming ? " aiming" : ""));
        WeaponBase* gun = Gun<WeaponBase>(c.def, m_player);
        ASSERT_NE(gun, nullptr);
        const int32_t from = LookupActivity(c.from);
        // TranslateActivity returns ids outside the table as they are, so a row whose name did not
        // resolve to a table entry has to stop here rather than be compared.
        ASSERT_LT(from, kActivityCount);
        EXPECT_STREQ(GetActivityName(gun->TranslateActivity(from, c.aiming)), c.to);
        gun->Remove();
    }
    // Ids outside the table pass through.
    WeaponBase* rifle = Gun<WeaponBase>("rifle", m_player);
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->TranslateActivity(-1, false), -1);
    EXPECT_EQ(rifle->TranslateActivity(kActivityNone, true), kActivityNone);
}

TEST_F(FirearmsTest, TheRiflesLightBurnsWhileItFiresAndFlickersNoSoonerThanItsStep) {
    auto* rifle = Gun<WeaponAKM>("rifle", m_player);
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(LightsInUse(), 0);
    ASSERT_TRUE(rifle->SetFire(true));
    Tick();
    rifle->UpdateFiring();
    // Points at the scene's own entry, so later changes to the light show through it. The copy
    // taken further down as before is what keeps the old values for comparison.
    const SceneLight* light = LightOf(rifle->m_muzzleLight);
    ASSERT_NE(light, nullptr);
    const float lit = GetGameTimer().GetGameTime();
    ExpectAt(light->m_desc.m_position, rifle->GetBarrelMatrix().GetTranslation());
    // Brightness and falloff vary from flash to flash, so they are checked against ranges, while
    // the radius and both colours are fixed.
    EXPECT_GE(light->m_desc.m_intensity, 0.56f);
    EXPECT_LE(light->m_desc.m_intensity, 1.0f);
    EXPECT_GE(light->m_desc.m_falloffStart, 1.5f);
    EXPECT_LE(light->m_desc.m_falloffStart, 2.0f);
    EXPECT_EQ(light->m_desc.m_radius, 5.0f);
    EXPECT_EQ(light->m_desc.m_color, kFirearmFlashColour);
    EXPECT_EQ(light->m_desc.m_color2, kFirearmFlashColour);
    const float next = rifle->m_muzzleLight.m_nextFlashTime;
    const float step = next - lit;
    // The next flash is due 0.03 to 0.08 s after this one. The small margin allows for float
    // rounding in times of around 10 s.
    EXPECT_GE(step, 0.03f - 1e-5f);
    EXPECT_LE(step, 0.08f + 1e-5f);

    // Within the step nothing changes; after it the light moves with the gun.
    const LightDesc before = light->m_desc;
    // Shorter than the shortest step of 0.03 s, so no flicker can be due yet, whatever step was
    // drawn.
    Tick(0.025f);
    rifle->UpdateFiring();
    EXPECT_EQ(rifle->m_muzzleLight.m_nextFlashTime, next);
    EXPECT_EQ(light->m_desc.m_intensity, before.m_intensity);
    rifle->SetPos(Vec3{2.0f, 1.0f, 0.0f});
    // Together with the earlier 0.025 s this makes 0.085 s, past the longest step of 0.08 s, so a
    // new flash is certain.
    Tick(0.06f);
    rifle->UpdateFiring();
    EXPECT_GT(rifle->m_muzzleLight.m_nextFlashTime, next);
    ExpectAt(light->m_desc.m_position, rifle->GetBarrelMatrix().GetTranslation());

    // Released: gone.
    EXPECT_FALSE(rifle->SetFire(false));
    // The light is given back within SetFire(false) itself, without waiting for another update.
    EXPECT_EQ(rifle->m_muzzleLight.m_lightSlot, MuzzleFlashLight::kNoLight);
    EXPECT_EQ(LightsInUse(), 0);

    // Removed while it fires: the light goes with the weapon.
    ASSERT_TRUE(rifle->SetFire(true));
    Tick();
    rifle->UpdateFiring();
    EXPECT_EQ(LightsInUse(), 1);
    rifle->Remove();
    m_container->FlushDeletions(); // deletions wait for the second flush
    m_container->FlushDeletions();
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(FirearmsTest, TheShotgunFlashesOnceAShot) {
    auto* shotgun = Gun<WeaponShotgun>("shotgun", m_player);
    ASSERT_NE(shotgun, nullptr);
    shotgun->SetAmmo(6);
    ASSERT_TRUE(shotgun->SetFire(true));
    EXPECT_EQ(shotgun->m_ammoLeft, 5);
    ASSERT_NE(LightOf(shotgun->m_muzzleLight), nullptr);
    // The flash has to survive 0.02 s and be gone by 0.09 s in total. The trigger stays down
    // throughout, but at 60 shots a minute the next shot is a second away, so no new flash can
    // hide the end of the first.
    Tick(0.02f);
    shotgun->UpdateFiring();
    EXPECT_NE(LightOf(shotgun->m_muzzleLight), nullptr);
    Tick(0.07f);
    shotgun->UpdateFiring();
    EXPECT_EQ(LightOf(shotgun->m_muzzleLight), nullptr);
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(FirearmsTest, NoLightIsMadeWithTheMuzzleFlashSwitchedOff) {
    auto* rifle = Gun<WeaponAKM>("rifle", m_player);
    auto* shotgun = Gun<WeaponShotgun>("shotgun", m_player);
    ASSERT_NE(rifle, nullptr);
    ASSERT_NE(shotgun, nullptr);
    // Switched off while a light burns: it goes out at the next flicker.
    ASSERT_TRUE(rifle->SetFire(true));
    Tick();
    rifle->UpdateFiring();
    EXPECT_EQ(LightsInUse(), 1);
    FindCvar("cl_muzzleFlash")->SetInt(0);
    // The variable takes effect when the light is next due to change. A full 0.1 s frame is longer
    // than the longest step of 0.08 s, so that happens in this update.
    Tick();
    rifle->UpdateFiring();
    EXPECT_EQ(LightsInUse(), 0);
    EXPECT_EQ(rifle->m_shotsFired, 2); // firing goes on
    shotgun->SetAmmo(6);
    EXPECT_TRUE(shotgun->SetFire(true));
    EXPECT_EQ(shotgun->m_ammoLeft, 5);
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(FirearmsTest, OnlyThePlayersGunsRumbleThePad) {
    RumbleManager& rumble = GetRumbleManager();
    struct Case {
        const char* def;
        bool player;
        // Entries with the id -1 stay separate, so two shotgun blasts make two of them, whereas
        // the rifle reuses the entry under its own id.
        int32_t id; // 0: the weapon's own id
        uint16_t speed;
        float seconds;
    };
    for (const Case& c : {Case{"rifle", true, 0, 0x3333, 0.2f}, Case{"rifle", false, 0, 0, 0.0f},
                          Case{"shotgun", true, -1, 0x6666, 0.25f}, Case{"shotgun", false, -1, 0, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.def << (c.player ? " player" : " creature"));
        rumble.StopAll();
        WeaponBase* gun =
            Gun<WeaponBase>(c.def, c.player ? m_player : static_cast<ai::BaseEntity*>(m_creature));
        ASSERT_NE(gun, nullptr);
        gun->SetAmmo(gun->m_clipSize);
        // Two frames of fire: the rifle renews one entry, the shotgun adds
        // one a shot.
        for (int32_t i = 0; i < 2; ++i) {
            // One second is the shotgun's whole interval at 60 shots a minute, so the second round
            // of the loop can fire too.
            Tick(1.0f);
            if (gun->m_fireMode == WeaponBase::kFireModeSingle) {
                EXPECT_TRUE(gun->SetFire(true));
                // A single-fire weapon needs the trigger released before the next pull counts as a
                // new shot.
                gun->SetFire(false);
            } else {
                EXPECT_TRUE(gun->SetFire(true));
            }
            gun->UpdateFiring();
        }
        if (!c.player) {
            EXPECT_EQ(rumble.GetCount(0), 0u);
            continue;
        }
        const uint32_t expected = c.id == -1 ? 2u : 1u;
        ASSERT_EQ(rumble.GetCount(0), expected);
        for (uint32_t i = 0; i < expected; ++i) {
            const RumbleEntry* entry = rumble.GetEntry(0, i);
            EXPECT_EQ(entry->m_id, c.id == -1 ? -1 : gun->m_id.value);
            EXPECT_EQ(entry->m_left, c.speed);
            EXPECT_EQ(entry->m_right, c.speed);
            // Still the full duration although the clock moved on by whole seconds: Tick doesn't
            // advance the rumble manager, so nothing has been used up.
            EXPECT_FLOAT_EQ(entry->m_remaining, c.seconds);
        }
        gun->SetFire(false);
    }
}

TEST_F(FirearmsTest, TheChainGunFiresOneShotAFrameWithAtMostTwoIntervalsOfBacklog) {
    auto* gun = Gun<CountingChainGun>("counting_chaingun", m_creature);
    ASSERT_NE(gun, nullptr);
    ASSERT_FLOAT_EQ(gun->m_timeBetweenShots, 0.1f);
    // Set directly because SetFire doesn't work the chain gun. From idle with the trigger held it
    // goes straight to firing, without a warm-up.
    gun->m_fire = true;
    for (int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const int32_t before = gun->m_shots;
        // 2.5 shot intervals in one frame. The backlog of 0.25 is cut to 0.2 and the one shot
        // takes 0.1, leaving 0.1. The next frame starts from 0.35, is cut to 0.2 again and ends at
        // 0.1 as well.
        Tick(0.25f);
        gun->UpdateFiring();
        EXPECT_EQ(gun->m_state, WeaponChainGun::kStateFiring);
        EXPECT_EQ(gun->m_shots - before, 1);
        EXPECT_GE(gun->m_timeFromLastShot, 0.0f);
        EXPECT_LE(gun->m_timeFromLastShot, 0.1f + 1e-6f); // 0.2 of backlog less the shot's 0.1
    }
    EXPECT_EQ(gun->m_ammoLeft, gun->m_clipSize); // no ammunition used
    // Released: the backlog is dropped down to one interval, and it stops.
    gun->m_fire = false;
    gun->m_timeFromLastShot = 0.19f;
    // 0.19 + 0.25 would make 0.44, but with the trigger up the limit is a single interval, so 0.1
    // is left.
    Tick(0.25f);
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);
    EXPECT_FLOAT_EQ(gun->m_timeFromLastShot, 0.1f);
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(FirearmsTest, TheChainGunSpinsUpFiresAndStopsOnItsHoldersCalls) {
    auto* gun = Gun<CountingChainGun>("counting_chaingun", m_creature);
    ASSERT_NE(gun, nullptr);
    // The trigger is not the way to fire it.
    EXPECT_FALSE(gun->SetFire(true));
    EXPECT_FALSE(gun->m_fire);
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);

    gun->StartWarmUpNpc();
    // From idle the call begins with the warm-up start. Further down the same call on a firing gun
    // goes directly to the spin loop.
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpStart);
    gun->StartWarmUpNpc(); // nothing while it warms up
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpStart);
    // No warm-up sound plays here, so the loop follows at once; it spins
    // until told to fire.
    for (int32_t i = 0; i < 3; ++i) {
        Tick();
        gun->UpdateFiring();
        EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpLoop);
    }
    EXPECT_EQ(gun->m_shots, 0);
    EXPECT_EQ(LightsInUse(), 0);

    gun->m_fire = true;
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateFiring);
    EXPECT_EQ(gun->m_shots, 1);
    ASSERT_NE(LightOf(gun->m_muzzleLight), nullptr);

    // Back to spinning: the trigger let go, the light out.
    gun->StartWarmUpNpc();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateWarmUpLoop);
    EXPECT_FALSE(gun->m_fire);
    EXPECT_EQ(LightsInUse(), 0);

    gun->m_fire = true;
    Tick();
    gun->UpdateFiring();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateFiring);
    // Takes effect within the call: state, trigger and light are all reset before another
    // UpdateFiring runs.
    gun->StopFireNpc();
    EXPECT_EQ(gun->m_state, WeaponChainGun::kStateIdle);
    EXPECT_FALSE(gun->m_fire);
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(FirearmsTest, TheChainGunsSpinStateIsSavedAndABadOneRefused) {
    auto* gun = Gun<WeaponChainGun>("chaingun", m_creature);
    ASSERT_NE(gun, nullptr);
    struct Case {
        int32_t state;
        bool accepted;
        int32_t restored;
    };
    // 3 is the highest state accepted, and the values just outside the range, 4 and -1, are
    // refused. After a refusal the gun has state 0 and its trigger up, although the image was
    // saved with the trigger held.
    for (const Case& c : {Case{3, true, 3}, Case{2, true, 2}, Case{4, false, 0}, Case{-1, false, 0}}) {
        SCOPED_TRACE(c.state);
        gun->m_state = c.state;
        gun->m_fire = true;
        BinaryBuffer image;
        // Saving doesn't check the state, so a bad value gets into the image and it is
        // RestoreState that has to turn it down.
        ASSERT_TRUE(gun->SaveState(image));
        auto* back = Gun<WeaponChainGun>("chaingun", nullptr);
        ASSERT_NE(back, nullptr);
        // Saving leaves the buffer positioned after the written data, so it has to go back to the
        // start before it is read.
        image.Rewind();
        EXPECT_EQ(back->RestoreState(image), c.accepted);
        EXPECT_EQ(back->m_state, c.restored);
        EXPECT_EQ(back->m_fire, c.accepted);
        back->Remove();
    }
}

} // namespace
} // namespace kyv::game
