// The wheels of the physics truck on the ground: the ground and water probe
// (rolling resistance in water, the splash played once per entry), the
// wheel dust (speed threshold, rate, the mirrored effect of each side), the
// skidding and scraping sounds, the skid mark strips of each ground and the
// grip each ground gives the driving callback.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/Cvar.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "scene/DecalsSystem.h"
#include "scene/Skidmarks.h"
#include "sound/SoundTestSupport.h"
#include "support/TempDataFolder.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameMaterial.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"

namespace kyv::ai::drivetest {
namespace {

// The drive_truck keys lie inside the ranges the vehicle holds them to. SettledTruck looks
// wheel_part up by name and spawns it four times, once for each wheel.
constexpr char kWheelTestDefs[] = R"(
Def = {
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15 },
  EffectEntity = { class = 'EffectEntity' },
  wheel_part = { class = 'BaseEntity' },
}
)";

// Each ground differs in what one test needs. Asphalt has both sounds but no wheels_effect and no
// skidmark, gravel has a skidding sound but no scratch_sound, and plain has a single wheels_effect
// entry. Mud and clay share one skidmark name while their friction and wheel_diving differ, so a
// change of material can be told from a change of strip.
constexpr char kWheelTestMaterials[] = R"(
Materials = {
  Default = { phys = {} },
  asphalt = { phys = {}, friction = 1.0, skidding_sound = 'skid', scratch_sound = 'skid' },
  gravel = { phys = {}, friction = 0.7, skidding_sound = 'skid_b' },
  sand = { phys = {}, friction = 0.6, wheels_effect = { '', 'particles/fx/dust' },
           effects_color = { 200, 180, 120 } },
  plain = { phys = {}, wheels_effect = { 'particles/fx/unused' } },
  mud = { phys = {}, friction = 0.3, wheel_diving = 0.1, skidmark = 'skidmark_mud' },
  clay = { phys = {}, friction = 0.5, wheel_diving = 0.05, skidmark = 'skidmark_mud' },
  Water = { phys = {} },
}
)";

// Renderer-free effects that play on.
constexpr char kWheelTestEffect[] =
    "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
    " binders { e s } playback_mode looped cycle_time 1 }";

// The bank named here is the one SetUp writes as tones.xwb and tones.xsb, so the three names have
// to stay equal.
constexpr char kWheelTestAudio[] = R"(AudioSettings = { AudioBanks = { Common = { { "tones" } } } })";

// Builds the cue bank for the water and skidding tests. All cues share one variation, since the
// tests tell them apart by name and cue handle and never by what is heard. They loop, so a cue
// stays live over the frames of a test and falls silent because the code stopped it, not because
// the wave ran out.
std::vector<uint8_t> WheelTestCues() {
    audio::SoundBankDesc bank;
    bank.name = "tones";
    bank.waveBanks = {"tones"};
    for (const char* name : {"water_splash", "skid", "skid_b"}) {
        audio::CueDesc cue;
        cue.name = name;
        cue.category = "Default";
        cue.variations = {{0, 0}};
        cue.loop = true;
        bank.cues.push_back(cue);
    }
    return soundgen::WriteSoundBank(bank);
}

// A view that only notes the ground reports it gets.
class GroundNotingView final : public IPlayerView {
public:
    void SaveState(BinaryBuffer&) const override {}
    bool LoadState(BinaryBuffer&) override { return true; }
    void FadeTo(const ViewColour&, float) override {}
    void Flash(const ViewColour&, float) override {}
    void AddShake(const Vec3&, float, float, float, float, int32_t) override {}
    void AddShakeOnce(const Vec3&, float, float, float, float, int32_t) override {}
    void Reset() override {}
    void GetShake(Vec3& offset, float& roll) const override { offset = Vec3{}, roll = 0.0f; }
    void Update(const Vec3&, float, const Matrix4&) override {}
    void DrawFade() override {}
    void SetScreenEffectEntity(int32_t, BaseEntity*) override {}
    void ClearScreenEffects() override {}
    // Keeps the last report and counts them all, so a test can tell a repeated report of the same
    // ground from no report.
    void SetWheelSurface(int32_t surface, uint32_t colour) override {
        ++reports;
        this->surface = surface;
        this->colour = colour;
    }
    BaseEntity* StartScreenEffect(int32_t, const char*) override { return nullptr; }

    int32_t reports = 0;
    // Starts at -2 because -1 is a real report, the one for no ground under any wheel. A test that
    // reads -2 knows that nothing was reported.
    int32_t surface = -2;
    uint32_t colour = 0;
};

class WheelEffectsTest : public DrivingTruckFixture {
protected:
    // The files are put in place before Index(), and the loaders that read them run after it. A
    // failed ASSERT leaves SetUp at once; gtest then skips the test body but still runs TearDown,
    // which therefore has to cope with a half-built fixture.
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        ASSERT_TRUE(m_data.Create("kyv_wheel_effects"));
        m_data.Put(GameMaterialManager::kScriptPath, kWheelTestMaterials);
        for (const char* name : {"particles/fx/dust.psys", "particles/fx/dust_r.psys"})
            m_data.Put(name, kWheelTestEffect);
        m_data.Put("gamedata/decals.dat", "skidmark_default { }\nskidmark_mud { }\n");
        m_data.Put("sounds/Win/boulderwagon_sounds.xgs",
                   soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_data.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_data.Put("sounds/tones.xsb", WheelTestCues());
        m_data.Put("sounds/audio_settings.lua", kWheelTestAudio);
        m_data.Put("sounds/playlist.lua", "Music = {}");
        m_data.Put("sounds/soundscapes.sndscape", "Sndscape = {}");
        ASSERT_TRUE(m_data.Index());
        LoadDefs(kWheelTestDefs);
        m_materials = CreateGameMaterialManager();
        ASSERT_TRUE(m_materials->Load());
        m_materials->InitAll();
        ASSERT_TRUE(ParticlesStorage::Init());
        m_decals.Init();
        // Proves that decals.dat was read. The skid mark test compares a strip's kind with this
        // lookup, and a null description on both sides would pass there without showing anything.
        ASSERT_NE(m_decals.FindDescription("skidmark_mud"), nullptr);
        SetDecalsSystem(&m_decals);
        Skidmarks_Reset();
        // The frame time is fixed at 1/32 s, which a float holds exactly. The skidding sound test
        // derives the volume step of one frame from this number.
        GetGameTimer().SetDelta(1.0f / 32.0f);
    }
    // Takes things down in the order of their use: the entities first, then the sound system they
    // play through, then the global pointers to m_logic and m_decals, which would dangle once the
    // fixture is gone. The static boxes are deleted before the material manager that supplied
    // their physics materials.
    void TearDown() override {
        DestroyEntityContainer();
        SoundSystem::Destroy();
        SetGameLogic(nullptr);
        SetDecalsSystem(nullptr);
        m_decals.Shutdown();
        Skidmarks_Reset();
        ParticlesStorage::Shutdown();
        // Each pointer in the list must still be alive here, so a test that deletes a box itself
        // also has to take it off the list.
        for (PhysicsObject* body : m_bodies) PhysicsWorld::DeleteObject(body);
        DestroyGameMaterialManager();
        GetGameTimer().SetDelta(0.0f);
        // Cvars outlive the fixture. Without this reset the dust test would leave the effect off
        // and the full rate speed at 40 for the tests that run after it.
        for (const char* name : {"veh_wheelEffect", "veh_wheelEffectMaxRateSpeed"})
            FindCvar(name)->SetFromString(FindCvar(name)->GetDefault());
        DrivingTruckFixture::TearDown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A static box of the material: its top face at y = top, around (x, z).
    PhysicsObject* Box(const char* material, float x, float z, float halfX, float halfZ, float top,
                       uint32_t group = kPhysicsGroupStatic) {
        // The half height is fixed at 0.5, so the centre lies 0.5 under the wanted top. A pool
        // with its top at 0.1 has its centre at -0.4 and its bottom at -0.9, and so overlaps the
        // floor whose top is at 0.
        PhysicsObject* body =
            PhysicsWorld::CreateStaticBox(m_materials->GetPhysicsMaterial(material), Vec3{halfX, 0.5f, halfZ},
                                          Matrix4::FromTranslation(Vec3{x, top - 0.5f, z}), group);
        EXPECT_NE(body, nullptr) << material;
        if (body != nullptr) m_bodies.push_back(body);
        return body;
    }
    // The truck settled on a wide floor of the material, a local player's
    // vehicle, its wheel parts in place and laying marks of 0.3.
    Vehicle* SettledTruck(const char* floor = "asphalt") {
        // The floor reaches from -20 to 20 in x and z. Boxes that tests place at x = 30 and beyond
        // lie outside it, so no wheel rests on them; they serve as grounds to be assigned by hand.
        m_floor = Box(floor, 0.0f, 0.0f, 20.0f, 20.0f, 0.0f);
        Vehicle* truck = MakeTruck();
        if (truck == nullptr) return nullptr;
        StepFor(1.0f);
        PhysicsShared_SyncEntities();
        EXPECT_EQ(truck->m_wheelSampleCount, 4);
        // Slot 0 of m_logic naming the truck is what makes it the local player's vehicle. Tests
        // turn it into somebody else's by writing kNoEntity into that slot.
        SetGameLogic(&m_logic);
        m_logic.GetPlayers().GetSlot(0).m_entity = truck->m_id;
        for (int32_t i = 0; i < 4; ++i) {
            BaseEntity* part = Spawn(*m_defs->Find("wheel_part"), nullptr);
            BaseEntity::BindChildToBone(truck->m_wheels[i].spinBone, part, truck);
            truck->m_parts[i] = part->m_id;
            truck->m_wheels[i].skidMarkWidth = 0.3f;
        }
        return truck;
    }
    const GameMaterial* Material(const char* name) const { return m_materials->Find(name); }
    // Gives direct access to the simulated wheel, so tests set its spin, radius or ground object
    // instead of driving the truck there. There is no null check: the truck must have its physics
    // vehicle.
    static PhysicsVehicleWheel& Physics(Vehicle& truck, int32_t wheel) {
        return *truck.m_wheels[wheel].physicsWheel;
    }
    // Looks the entity up from the wheel's id on every call, so a wheel that has let its dust go
    // yields null and not a stale pointer.
    static EffectEntity* WheelEffect(Vehicle& truck, int32_t wheel) {
        return KyvCast<EffectEntity>(EntityId::Get(truck.m_wheels[wheel].effectEntity));
    }
    // Accepts a null entity and one that has no effect, so a missing dust effect shows up as a
    // failed name comparison and not as a crash.
    static std::string EffectName(const EffectEntity* effect) {
        const ParticleEffect* played = effect != nullptr ? effect->GetEffectInstance().GetEffect() : nullptr;
        return played != nullptr ? played->GetName() : "";
    }
    // The loopback opener is set before Startup, so the test runs without a real sound device. The
    // HasCue check proves that the bank was loaded; otherwise a later check for no cue (-1) could
    // pass merely because there was nothing to play.
    SoundSystem& StartSound() {
        SoundSystem* sound = SoundSystem::Create();
        sound->SetDeviceOpener(&test::OpenSoundLoopback);
        sound->SetWorld(&m_soundWorld);
        EXPECT_TRUE(sound->Startup());
        EXPECT_TRUE(sound->HasCue("skid"));
        return *sound;
    }

    test::TempDataFolder m_data;
    GameMaterialManager* m_materials = nullptr;
    DecalsSystem m_decals;
    GameLogic m_logic;
    test::TestSoundWorld m_soundWorld;
    // Also held in m_bodies, which is what deletes it. The skid mark test uses this pointer to put
    // a wheel back on asphalt.
    PhysicsObject* m_floor = nullptr;
    std::vector<PhysicsObject*> m_bodies;
};

TEST_F(WheelEffectsTest, TwoWheelsInWaterMakeTheTruckWetAndSplashOncePerEntry) {
    m_handling.m_waterResistance = 2.0f;
    SoundSystem& sound = StartSound();
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    const float r = Physics(*truck, 0).m_radius;
    // Water multiplies the wheel's own rolling resistance by r x r x 2 x pi. A radius of 0.5 would
    // make that 0.25 x 6.283, about 1.57 times the dry value. The record keeps the dry value, so
    // both expectations can be read from it.
    const float wet = r * r * 2.0f * kPi * truck->m_wheels[0].rollingResistance;
    const float dry = truck->m_wheels[0].rollingResistance;
    PhysicsVehicle& physics = *truck->GetPhysicsVehicle();
    // Pools over the front left wheel, then over both left wheels: water
    // 0.1 above the floor, found by the probe only.
    struct Case {
        const char* what;
        float poolZ, poolHalfZ;
        bool inWater;
    };
    // The pools are 0.8 wide and centred on the left wheels, so the right side stays dry in each
    // case. The wet case comes last: the first two leave m_inWater and m_splashPlayed false, so
    // the splash seen there is a first entry.
    const Case cases[] = {{"dry", 50.0f, 0.5f, false},
                          {"one wheel", -test::kCarAxleZ, 0.5f, false},
                          {"two wheels", 0.0f, 2.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsObject* pool =
            Box("Water", -test::kCarHalfTrack, c.poolZ, 0.4f, c.poolHalfZ, 0.1f, kPhysicsGroupWater);
        truck->UpdateWheelGround();
        EXPECT_EQ(truck->m_inWater, c.inWater);
        EXPECT_EQ(truck->m_splashPlayed, c.inWater);
        EXPECT_EQ(truck->IsSoundPlaying(0), c.inWater);
        const bool frontLeftWet = c.poolZ < 10.0f;
        EXPECT_EQ(truck->m_wheels[0].waterBody, frontLeftWet ? pool : nullptr);
        // Records and physics wheels are numbered differently. kPhysicsWheelOfRecord translates,
        // and a record index passed straight in could read another wheel.
        EXPECT_FLOAT_EQ(physics.GetWheelRollingResistance(kPhysicsWheelOfRecord[0]),
                        frontLeftWet ? wet : dry);
        EXPECT_EQ(truck->m_wheels[1].waterBody, nullptr);
        EXPECT_FLOAT_EQ(physics.GetWheelRollingResistance(kPhysicsWheelOfRecord[1]), dry);
        if (frontLeftWet) {
            EXPECT_NEAR(truck->m_wheels[0].waterPoint.y, 0.1f, 1e-4f);
        }
        EXPECT_NEAR(truck->m_wheels[0].contactPoint.y, 0.0f, 1e-4f) << "the floor under the water";
        if (c.inWater) {
            // Still in: no second splash.
            ASSERT_NE(truck->m_soundEmitter, nullptr);
            // The cue loops and would still be playing, so it is stopped by hand. If it sounds
            // after the next update, the update has started it again.
            truck->m_soundEmitter->Stop(0);
            truck->UpdateWheelGround();
            EXPECT_FALSE(truck->IsSoundPlaying(0));
        }
        PhysicsWorld::DeleteObject(pool);
        // The pool was the last body Box added, so popping the back removes exactly it. Left in
        // the list, it would be deleted a second time in TearDown.
        m_bodies.pop_back();
    }
    // Out of the water and in again: a new splash.
    truck->UpdateWheelGround();
    // The update without a pool has cleared the flag. It has to run before the next pool is added,
    // or the truck would pass from one pool to the other without having been dry.
    EXPECT_FALSE(truck->m_splashPlayed);
    Box("Water", -test::kCarHalfTrack, 0.0f, 0.4f, 2.0f, 0.1f, kPhysicsGroupWater);
    truck->UpdateWheelGround();
    EXPECT_TRUE(truck->IsSoundPlaying(0));
    (void)sound;
}

TEST_F(WheelEffectsTest, DustStartsAboveTenAndRisesToFullRateAtTheCvarsSpeed) {
    Vehicle* truck = SettledTruck("sand");
    ASSERT_NE(truck, nullptr);
    ASSERT_TRUE(FindCvar("veh_wheelEffectMaxRateSpeed")->SetFromString("40"));
    // Radius 0.5: a spin of 20 is exactly 10 at the tyre.
    Physics(*truck, 0).m_radius = 0.5f;
    struct Case {
        float speed;
        bool dust;
        float rate;
    };
    // The expected rates fit the absolute speed over 30, in steps of a hundredth and held to 1.
    // For 25 that is 0.833, expected as 0.83, and the tolerance of 0.001 rejects the unrounded
    // value. The threshold is strict: 10 gives no dust and 10.001 does. The sign of the speed does
    // not change the rate.
    const Case cases[] = {{0.0f, false, 0.0f},  {10.0f, false, 0.0f}, {10.0f + 0.001f, true, 0.33f},
                          {25.0f, true, 0.83f}, {40.0f, true, 1.0f},  {80.0f, true, 1.0f},
                          {-25.0f, true, 0.83f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Dividing by 0.5 and multiplying by the radius again are both exact in floats, so the
        // case of 10 lands on the threshold itself and rounding cannot push it over.
        Physics(*truck, 0).m_spinRate = c.speed / 0.5f;
        truck->UpdateWheelEffects();
        EffectEntity* effect = WheelEffect(*truck, 0);
        ASSERT_EQ(effect != nullptr, c.dust);
        if (effect == nullptr) continue;
        EXPECT_TRUE(effect->IsPlayed());
        EXPECT_NEAR(effect->GetEffectInstance().GetRateScale(), c.rate, 1e-3f);
        EXPECT_EQ(effect->GetEffectInstance().GetTint(), Material("sand")->GetEffectsColor());
        // At the contact point, its up the ground's normal, its back behind
        // the wheel's travel (the truck faces -z).
        const Matrix4 frame = effect->GetEffectTransform();
        EXPECT_TRUE(Vec3::IsNear(frame.GetTranslation(), truck->m_wheels[0].contactPoint, 1e-3f));
        EXPECT_TRUE(Vec3::IsNear(frame.GetRow(1), Vec3{0.0f, 1.0f, 0.0f}, 1e-3f));
        EXPECT_NEAR(frame.GetRow(2).z, c.speed < 0.0f ? -1.0f : 1.0f, 1e-3f);
        EXPECT_EQ(effect->GetParent(), truck);
    }
    // The cvar off: the dust stops and is let go.
    EffectEntity* last = WheelEffect(*truck, 0);
    ASSERT_TRUE(FindCvar("veh_wheelEffect")->SetFromString("0"));
    truck->UpdateWheelEffects();
    EXPECT_EQ(WheelEffect(*truck, 0), nullptr);
    EXPECT_FALSE(last->IsPlayed());
}

TEST_F(WheelEffectsTest, TheMirroredDustGoesWithARightWheelForwardsAndALeftWheelBackwards) {
    Vehicle* truck = SettledTruck("sand");
    ASSERT_NE(truck, nullptr);
    struct Case {
        int32_t wheel;
        float spin;
        const char* effect;
    };
    // Records run FL, FR, RL, RR, so odd numbers are right wheels, and a positive spin is
    // forwards. The mirrored effect is due when exactly one of "right" and "backwards" holds:
    // wheel 1 at 60 and wheel 0 at -60 get dust_r, wheel 1 at -60 gets the plain one.
    const Case cases[] = {{1, 60.0f, R"(particles\fx\dust_r)"},  {1, -60.0f, R"(particles\fx\dust)"},
                          {0, -60.0f, R"(particles\fx\dust_r)"}, {0, 60.0f, R"(particles\fx\dust)"},
                          {3, 60.0f, R"(particles\fx\dust_r)"},  {2, 60.0f, R"(particles\fx\dust)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wheel);
        SCOPED_TRACE(c.spin);
        // Stopping all wheels and updating once lets the dust of the previous case go, so each
        // case sees an effect started for its own wheel and spin.
        for (int32_t i = 0; i < 4; ++i) Physics(*truck, i).m_spinRate = 0.0f;
        truck->UpdateWheelEffects();
        Physics(*truck, c.wheel).m_spinRate = c.spin;
        truck->UpdateWheelEffects();
        EXPECT_EQ(EffectName(WheelEffect(*truck, c.wheel)), c.effect);
        EXPECT_EQ(truck->m_wheels[c.wheel].effectMaterial, Material("sand")->GetIndex());
    }
    // A ground with one wheels_effect entry throws nothing.
    for (int32_t i = 0; i < 4; ++i)
        Physics(*truck, i).m_groundObject = Box("plain", 30.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // The last case left wheel 2 spinning at 60 with its dust playing, so this update has to end a
    // running effect as well as start none.
    truck->UpdateWheelEffects();
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(WheelEffect(*truck, i), nullptr) << i;
}

TEST_F(WheelEffectsTest, SkiddingWheelsPlayTheGroundsSoundAndATyrelessOneScrapesInstead) {
    SoundSystem& sound = StartSound();
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    const float now = GetGameTimer().GetGameTime();
    // One call is one frame: it clears all four wheels, marks the listed ones with an intensity of
    // 0.8 and updates once. The order of the list has no effect, and each call moves the volume
    // fades by one step.
    auto skid = [&](std::initializer_list<int32_t> wheels) {
        for (WheelRecord& wheel : truck->m_wheels) wheel.skidding = false, wheel.skidIntensity = 0.0f;
        for (int32_t i : wheels) truck->m_wheels[i].skidding = true, truck->m_wheels[i].skidIntensity = 0.8f;
        truck->UpdateWheelEffects();
    };

    // One skidding wheel is not enough for the sound.
    skid({2});
    // The ground is remembered from the first skidding wheel on, although no cue has been started
    // for it yet.
    EXPECT_EQ(truck->m_skidSoundCue, -1);
    EXPECT_EQ(truck->m_skidSoundMaterial, Material("asphalt"));
    skid({2, 3});
    ASSERT_TRUE(sound.IsCueLive(truck->m_skidSoundCue));
    // A new cue starts silent, and the first step of volume comes with the following frame.
    EXPECT_EQ(sound.GetCueVolume(truck->m_skidSoundCue), 0.0f);
    // The volume follows the strongest skid by the fade's step a frame.
    const float step = (1.0f / 32.0f) / FindCvar("veh_wheelSkiddingSndFade")->GetFloat();
    skid({2, 3});
    EXPECT_NEAR(sound.GetCueVolume(truck->m_skidSoundCue), std::min(step, 0.8f), 1e-5f);
    EXPECT_EQ(truck->m_scratchSoundUntil, 0.0f);

    skid({2, 3});
    EXPECT_NEAR(sound.GetCueVolume(truck->m_skidSoundCue), 2.0f * step, 1e-5f);

    // Onto gravel: the asphalt's cue fades out as the old one.
    const int32_t asphaltCue = truck->m_skidSoundCue;
    PhysicsObject* gravel = Box("gravel", 30.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    Physics(*truck, 2).m_groundObject = gravel;
    Physics(*truck, 3).m_groundObject = gravel;
    skid({2, 3});
    EXPECT_EQ(truck->m_skidSoundOldCue, asphaltCue);
    EXPECT_EQ(truck->m_skidSoundMaterial, Material("gravel"));
    ASSERT_TRUE(sound.IsCueLive(truck->m_skidSoundCue));
    EXPECT_NE(truck->m_skidSoundCue, asphaltCue);
    // The asphalt cue stood at two steps, and the frame that changed the ground already took one
    // away, so a single step is left.
    EXPECT_NEAR(sound.GetCueVolume(asphaltCue), step, 1e-5f);

    // The rear left loses its tyre: it scrapes on its own ground, and one
    // skidding tyre left lets the skidding sound fade.
    truck->SetWheelBrokenOff(2, true);
    // Wheel 1 is still on asphalt, while wheels 2 and 3 are on gravel. Wheel 2 has no tyre, so the
    // first skidding wheel that has one is wheel 1, and its asphalt is taken for the scraping
    // sound. With wheel 2 skidding alone there is no such tyre, and its own gravel is used.
    skid({2, 3, 1});
    EXPECT_EQ(truck->m_scratchSoundUntil, now + 0.1f);
    EXPECT_EQ(truck->m_scratchSoundMaterial, Material("asphalt")) << "the first skidding tyre's ground";
    skid({2});
    EXPECT_EQ(truck->m_scratchSoundMaterial, Material("gravel")) << "the scraping wheel's own ground";

    // A bot's vehicle has no skidding sound.
    m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
    // Both cues must be gone in this one frame, the fading old one included, even though two
    // wheels with tyres are skidding.
    skid({0, 1});
    EXPECT_EQ(truck->m_skidSoundCue, -1);
    EXPECT_EQ(truck->m_skidSoundOldCue, -1);
}

TEST_F(WheelEffectsTest, SoftGroundTakesTracksWithoutSkiddingAndAnEqualStripNameKeepsTheStrip) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    WheelRecord& wheel = truck->m_wheels[0];
    PhysicsObject* mud = Box("mud", 30.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    PhysicsObject* clay = Box("clay", 33.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // Sets the ground and the skidding state of wheel 0 and runs one update, so consecutive calls
    // act as consecutive frames and the strip state carries over between them.
    auto onto = [&](PhysicsObject* body, bool skidding) {
        Physics(*truck, 0).m_groundObject = body;
        wheel.skidding = skidding;
        truck->UpdateSkidmarks();
    };
    // A strip index can outlive its strip, so the description counts only while the record is in
    // use. Null therefore means that the strip has ended.
    auto kind = [](int32_t strip) {
        const SkidmarkWheel* record = Skidmarks_GetWheel(strip);
        return record != nullptr && record->m_inUse ? record->m_description : nullptr;
    };

    onto(m_floor, false);
    EXPECT_EQ(wheel.skidMark, -1) << "asphalt without skidding";
    EXPECT_EQ(wheel.groundMaterial, Material("asphalt"));
    onto(mud, false);
    ASSERT_GE(wheel.skidMark, 0);
    EXPECT_EQ(kind(wheel.skidMark), m_decals.FindDescription("skidmark_mud"));
    const int32_t mudStrip = wheel.skidMark;
    onto(clay, false);
    // Clay names the same skidmark as mud, so the strip runs on under the same index and nothing
    // becomes the previous strip, although the wheel's ground material does change.
    EXPECT_EQ(wheel.skidMark, mudStrip);
    EXPECT_EQ(wheel.previousSkidMark, -1);
    EXPECT_EQ(wheel.groundMaterial, Material("clay"));

    // Skidding onto asphalt: another strip kind, the mud strip fades out as
    // the previous one.
    onto(m_floor, true);
    EXPECT_EQ(wheel.previousSkidMark, mudStrip);
    EXPECT_NE(Skidmarks_GetWheel(mudStrip)->m_fadingOut, 0);
    ASSERT_GE(wheel.skidMark, 0);
    // Asphalt names no skidmark of its own, so its strip takes the default kind.
    EXPECT_EQ(kind(wheel.skidMark), m_decals.FindDescription("skidmark_default"));
    EXPECT_EQ(wheel.skidMode, 1);

    // Blood marks while the blood time lasts (no blood kind: the default).
    wheel.bloodTime = GetGameTimer().GetGameTime() + 1.0f;
    // The wheel is not skidding, and the same call on asphalt left no mark at the start of the
    // test. The running blood time alone gives it a mode here.
    onto(m_floor, false);
    EXPECT_EQ(wheel.skidMode, 2);

    // In the air both strips end.
    onto(nullptr, false);
    EXPECT_EQ(wheel.skidMark, -1);
    EXPECT_EQ(wheel.previousSkidMark, -1);
    EXPECT_EQ(kind(mudStrip), nullptr);
}

TEST_F(WheelEffectsTest, EachWheelGripsWithItsGroundsFriction) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    const char* grounds[4] = {"mud", "sand", "clay", "asphalt"};
    for (int32_t i = 0; i < 4; ++i)
        Physics(*truck, i).m_groundObject = Box(grounds[i], 30.0f + 3.0f * float(i), 0.0f, 1.0f, 1.0f, 0.0f);
    // Without a part to lay marks the wheel still learns its ground.
    truck->m_parts[3] = kNoEntity;
    // UpdateSkidmarks comes before ControlCallback because it is what notes each wheel's
    // groundMaterial, and the grips expected below are the friction values of those materials:
    // 0.3, 0.6, 0.5 and 1.0.
    truck->UpdateSkidmarks();
    truck->ControlCallback();
    PhysicsRaycastVehicle& raycast = *truck->GetPhysicsVehicle()->m_raycastVehicle;
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(grounds[i]);
        EXPECT_EQ(truck->m_wheels[i].groundMaterial, Material(grounds[i]));
        EXPECT_FLOAT_EQ(float(raycast.GetWheel(kPhysicsWheelOfRecord[i]).m_grip),
                        Material(grounds[i])->GetFriction());
    }
}

TEST_F(WheelEffectsTest, TheLocalPlayersViewLearnsTheFirstGroundUnderTheWheels) {
    Vehicle* truck = SettledTruck();
    ASSERT_NE(truck, nullptr);
    // The views live on the stack, so they must be unregistered before the test returns. The only
    // ASSERT stands before they are registered, and the EXPECTs below never leave early, so the
    // end is reached.
    GroundNotingView first, second;
    SetPlayerView(0, &first);
    SetPlayerView(1, &second);
    // The front left in the air, the front right on sand: the sand counts.
    Physics(*truck, 0).m_groundObject = nullptr;
    Physics(*truck, 1).m_groundObject = Box("sand", 30.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    truck->UpdateWheelEffects();
    EXPECT_EQ(first.reports, 1);
    EXPECT_EQ(first.surface, Material("sand")->GetIndex());
    EXPECT_EQ(first.colour, Material("sand")->GetEffectsColor());
    // Without split screen both views pick the local slot's vehicle.
    EXPECT_EQ(second.reports, 1);

    // Every wheel in the air: no ground.
    for (int32_t i = 0; i < 4; ++i) Physics(*truck, i).m_groundObject = nullptr;
    truck->UpdateWheelEffects();
    // Losing the ground is reported too, as surface -1 with the default colour, so the view does
    // not keep showing the sand.
    EXPECT_EQ(first.surface, -1);
    EXPECT_EQ(first.colour, GameMaterial::kDefaultEffectsColor);

    // Not the local player's vehicle: no report.
    m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
    truck->UpdateWheelEffects();
    // Still 2, one for the sand and one for the air: the update without a player's vehicle added
    // nothing.
    EXPECT_EQ(first.reports, 2);
    EXPECT_EQ(second.reports, 2);
    SetPlayerView(0, nullptr);
    SetPlayerView(1, nullptr);
}

} // namespace
} // namespace kyv::ai::drivetest
