// The vehicle's lights, signal sounds, exhaust pops, boost sounds, scraping
// cue, shadow decal, skins, bonus effects and visual restore. The truck is
// the driving tests' physics truck; sounds play over the sound system on the
// loopback device with a bank of tones (the definition names them for every
// key), effects come from a particle storage of a few renderer-free effects,
// and the decal system records the shadow's request.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsVehicle.h"
#include "render/ModelInstance.h"
#include "scene/DecalRequest.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "sound/SoundTestSupport.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameMaterial.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {
namespace {

constexpr float kFxFrame = 1.0f / 30.0f;
// One radian a second is 60 / (2 * pi) = 9.549296 rpm. The physics engine speed is in radians a
// second, so 3000 rpm is stored as about 314.
constexpr float kFxRadPerSecondPerRpm = 1.0f / 9.549296f;

// Every emitter key plays the looping tone (the boost's ends the short one).
constexpr char kFxDefs[] = R"(
Def = {
  EffectEntity = { class = 'EffectEntity' },
  wheel = { class = 'VehiclePart' },
  cover = { class = 'VehiclePart' },
  drive_truck = { class = 'Vehicle', boost_accumulate = 20, boost_empty = 15,
                  horn_sound = 'tone', brake_squeal = 'tone', alarm = { sound = 'tone' },
                  exhaust_pop_sound = 'tone', exhaust_pop_effect = 'particles/pop',
                  paralyze_sound = 'tone', paralyze_effect = 'particles/pop', suspension_hit = 'tone',
                  boost_start_sound = 'tone_short', boost_loop_sound = 'tone', boost_stop_sound = 'tone_short',
                  occlusion_decal = 'vehicle_shadow', occlusion_width = 2.6, occlusion_length = 4.4,
                  slot_bones = { 'FL', 'FR', 'RL', 'RR', 'root' },
                  default_parts = { 'wheel', 'wheel', 'wheel', 'wheel', 'cover' } },
}
)";

// The effect cycles for 10 seconds while its particles live for half a second. Within a test it
// goes on playing until something stops it, and once stopped its last particles are soon gone.
constexpr char kFxEffectText[] =
    "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
    " binders { e s } playback_mode once cycle_time 10 }";
// All of these get the same text and differ only in name. b1 to b5 are one more than a vehicle
// holds as bonus effects, which the test of the oldest one needs.
constexpr const char* kFxEffects[] = {"pop", "exhaust", "b1", "b2", "b3", "b4", "b5"};

// Records the ids of the kernel events it is subscribed to.
class FxEventRecorder : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        // Repeats are kept, so a test can tell one announcement from several.
        ids.push_back(event.id);
        return true;
    }
    std::vector<int32_t> ids;
};

class VehicleEffectsTest : public drivetest::DrivingTruckFixture {
protected:
    void SetUp() override {
        DrivingTruckFixture::SetUp();
        // All data files are put into the temporary folder first and indexed once. The particle
        // storage, the sound system and the decal system start after that, since they load from
        // it.
        ASSERT_TRUE(m_folder.Create("kyv-vehfx"));
        m_folder.Put("sounds/Win/boulderwagon_sounds.xgs",
                     soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_folder.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_folder.Put("sounds/tones.xsb", test::ToneBankCues());
        m_folder.Put("sounds/audio_settings.lua", test::kSoundTestSettings);
        m_folder.Put("sounds/playlist.lua", test::kSoundTestPlaylists);
        m_folder.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
        for (const char* effect : kFxEffects)
            m_folder.Put(std::string("particles/") + effect + ".psys", kFxEffectText);
        m_folder.Put("gamedata/decals.dat", std::string("vehicle_shadow { blend modulate }\n"));
        ASSERT_TRUE(m_folder.Index());
        ASSERT_TRUE(ParticlesStorage::Init());
        SoundSystem* sound = SoundSystem::Create();
        // The opener must be set before Startup, which opens the device. Otherwise the test would
        // depend on the machine's real sound output.
        sound->SetDeviceOpener(&test::OpenSoundLoopback);
        ASSERT_TRUE(sound->Startup()) << testing::PrintToString(m_log->Texts(LOG_ALL));
        // Entities get scene items (the shadow waits for its item to be seen).
        GetScene().InitRender();
        m_decals.Init();
        ASSERT_NE(m_decals.FindDescription("vehicle_shadow"), nullptr);
        SetDecalsSystem(&m_decals);

        // The script fills the global table Def, EntityDefs loads from it, and only then is it
        // made the current set. Trucks and parts spawned later find their definitions there.
        ASSERT_TRUE(GetScriptServer().ExecuteString(kFxDefs, "effects defs"));
        m_defs = std::make_unique<EntityDefs>();
        ASSERT_TRUE(m_defs->Load());
        SetEntityDefs(m_defs.get());
        // The body's skins by index: 0 is default, 1 is red. The skin test counts on this order.
        m_rig.SetSkins({"default", "red"});
        SetGameLogic(&m_logic);
        GetGameTimer().SetDelta(kFxFrame);
        m_log->Clear();
    }
    void TearDown() override {
        SetGameLogic(nullptr);
        // Entities go while the scene, the sound system and the particle storage are still up,
        // because they hold scene items, cues and effects that belong to those systems.
        DestroyEntityContainer();
        // The game's order: the scene goes first, then the decal system.
        GetScene().Unload();
        GetScene().Shutdown();
        SetDecalsSystem(nullptr);
        m_decals.Shutdown();
        SoundSystem::Destroy();
        ParticlesStorage::Shutdown();
        // Freed after the entities are gone, since a truck may still hold a plain pointer to it
        // for its scratch sound.
        m_material.reset();
        DrivingTruckFixture::TearDown();
        // The file server lets go of the folder before it is deleted from the disk.
        GetFileServer()->Shutdown();
        m_folder.Remove();
        GetGameTimer().SetDelta(0.0f);
    }

    // The truck, driven by the local player unless `bot`.
    Vehicle* Truck(bool bot = false) {
        Vehicle* truck = MakeTruck();
        // Slot 0 is the local player, and a vehicle is his when the slot holds its id. A bot's
        // truck is the same truck with the slot left alone.
        if (truck != nullptr && !bot) m_logic.GetPlayers().GetSlot(0).m_entity = truck->m_id;
        return truck;
    }
    static void SetRpm(Vehicle& truck, float rpm) {
        truck.GetPhysicsVehicle()->m_engineSpeed = rpm * kFxRadPerSecondPerRpm;
    }
    // Goes through the truck's own maximum rpm, so shares such as 0.6 keep their meaning if the
    // engine data change.
    static void SetRevShare(Vehicle& truck, float share) { SetRpm(truck, share * truck.GetEngineMaxRpm()); }
    static void EngageBoost(Vehicle& truck, bool on) {
        // The empty flag is cleared and the tank filled each time, so the button alone decides
        // whether the boost is active.
        truck.m_boostPressed = on;
        truck.m_boostEmpty = false;
        truck.m_boostFuel = 100.0f;
    }
    // Two running exhaust effects on the truck.
    void FitExhausts(Vehicle& truck) {
        // Fills each exhaust slot of the truck. The effects are bound to bone 0 and the truck
        // keeps only their ids; a pop is later expected as a child of these effects, not of the
        // truck.
        for (EntityId& id : truck.m_exhaustEffects) {
            EffectEntity* effect = EffectEntity::Create();
            ASSERT_NE(effect, nullptr);
            effect->SetEffect("particles/exhaust");
            BaseEntity::BindChildToBone(0, effect, &truck);
            id = effect->m_id;
        }
    }
    // Effect entities bound under the entity that play the named effect.
    static int32_t ChildEffects(const BaseEntity& parent, const char* name) {
        int32_t count = 0;
        for (BaseEntity* child = parent.GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
            Variant effect;
            // A removed child can still be linked to its parent, so it is left out of the count.
            // The name is compared as the property returns it, with a backslash: 'particles/pop'
            // from the definition is found as 'particles\pop'.
            if (KyvCast<EffectEntity>(child) != nullptr && !child->IsRemoved() &&
                child->GetProperty("effect", effect) && std::string(effect.ToString()) == name)
                ++count;
        }
        return count;
    }
    // A vehicle part spawned from a definition, wearing the model.
    VehiclePart* PartWithModel(RenderModel& model) {
        // The part is spawned free, not fitted to a vehicle. A test puts its id into a slot of
        // m_parts to make the truck treat it as its own.
        auto* part = KyvCast<VehiclePart>(Spawn(*m_defs->Find("cover"), "part"));
        if (part != nullptr) part->SetRenderModel(&model);
        return part;
    }
    // Renders half a second of output (longer than the tone's release) with
    // the sound system's frame updates, then answers whether the cue ended.
    static bool EndsWithinARelease(CueHandle cue) {
        SoundSystem& sound = *SoundSystem::Get();
        // One block is a hundredth of a second, and 50 of them make the half second. Each block is
        // followed by an update of the same length, so the output and the sound system's clock
        // stay in step.
        const uint32_t block = test::kSoundRate / 100;
        std::vector<float> samples(size_t(block) * 2);
        for (int32_t i = 0; i < 50; ++i) {
            sound.GetEngine()->Render(samples.data(), block);
            sound.Update(0.01f);
        }
        return !sound.IsCueLive(cue);
    }
    static float Volume(const Vehicle& truck, int32_t key) {
        // A truck without a sound emitter answers 0, so callers can ask before it has made any
        // sound.
        return truck.m_soundEmitter != nullptr ? truck.m_soundEmitter->GetVolume(key) : 0.0f;
    }

    test::TempDataFolder m_folder;
    DecalsSystem m_decals;
    GameLogic m_logic;
    // Owned by the fixture and not by the test body, so it outlives the truck that points to it.
    std::unique_ptr<GameMaterial> m_material;
};

// --- Lights -----------------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, BrakeAndReverseLightsSetControllersOnTheBodyAndTheLightParts) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    entitytest::MemoryModel lamp("models/test/lamp", {"default"});
    VehiclePart* part = PartWithModel(lamp.model);
    ASSERT_NE(part, nullptr);
    // Slot 9 is one of the slots the lights code looks at. Writing the id there is all that
    // fitting the lamp takes.
    truck->m_parts[9] = part->m_id;
    struct Case {
        float spin, throttle, rpm;
        bool boost;
        float brake, reverse;
    };
    // The brake light needs the throttle to work against the rolling direction, the reverse light
    // needs both to be backwards. In the last row the throttle is 0, but the boost counts as full
    // forward, so rolling back at -10 means braking.
    const Case cases[] = {
        {10.0f, -1.0f, 3000.0f, false, 1.0f, 0.0f},  // braking while rolling forward
        {10.0f, -1.0f, 1000.0f, false, 0.0f, 0.0f},  // the engine at idle lights nothing
        {-10.0f, -1.0f, 3000.0f, false, 0.0f, 1.0f}, // reversing
        {-10.0f, 1.0f, 3000.0f, false, 1.0f, 0.0f},  // braking while rolling back
        {10.0f, 1.0f, 3000.0f, false, 0.0f, 0.0f},   // driving on
        {-10.0f, 0.0f, 3000.0f, true, 1.0f, 0.0f},   // boost is full throttle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spin << " " << c.throttle << " " << c.rpm << " " << c.boost);
        truck->m_wheelSpinSum = c.spin;
        truck->m_throttle = c.throttle;
        SetRpm(*truck, c.rpm);
        EngageBoost(*truck, c.boost);
        // Checks that the helper really brought about the boost state the row asks for, before the
        // lights are judged by it.
        ASSERT_EQ(truck->IsBoostActive(), c.boost);
        truck->UpdateLights();
        for (const BaseEntity* lit :
             {static_cast<const BaseEntity*>(truck), static_cast<const BaseEntity*>(part)}) {
            // Controller 0 is the brake light and 1 the reverse light, on the body and on the lamp
            // alike. The comparison is exact because the lights are either fully on or fully off.
            EXPECT_EQ(lit->m_modelInstance->GetControllerValue(0), c.brake);
            EXPECT_EQ(lit->m_modelInstance->GetControllerValue(1), c.reverse);
        }
    }
}

// --- Exhaust pops and the brake squeal --------------------------------------------------------------

TEST_F(VehicleEffectsTest, AThrottleReleaseAtHighRevsPopsOnceAndOnlyOnTheLocalPlayersVehicle) {
    struct Case {
        const char* what;
        bool bot;
        float revShare, from, to, step;
        bool pops;
    };
    // The first row meets every condition and each further row breaks just one, so a failing row
    // points at the condition that is no longer checked.
    const Case cases[] = {
        {"release at 60 %", false, 0.6f, 1.0f, 0.0f, kFxFrame, true},
        {"a bot", true, 0.6f, 1.0f, 0.0f, kFxFrame, false},
        {"low revs", false, 0.3f, 1.0f, 0.0f, kFxFrame, false},
        {"from below 0.3", false, 0.6f, 0.25f, 0.0f, kFxFrame, false},
        {"paused", false, 0.6f, 1.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vehicle* truck = Truck(c.bot);
        ASSERT_NE(truck, nullptr);
        FitExhausts(*truck);
        SetRevShare(*truck, c.revShare);
        // The pop is found by comparing this remembered throttle with the current one. Setting
        // both by hand makes the first update see the release, and the later ones see no change.
        truck->m_lastThrottle = c.from;
        truck->m_throttle = c.to;
        GetGameTimer().SetDelta(c.step);
        // Later frames at the released throttle pop no more.
        for (int32_t frame = 0; frame < 4; ++frame) truck->UpdateExhaustPops();
        // Four updates have run, so exactly one pop effect on each exhaust shows that the release
        // was counted once.
        EXPECT_EQ(truck->IsSoundPlaying(11), c.pops);
        for (EntityId id : truck->m_exhaustEffects)
            EXPECT_EQ(ChildEffects(*EntityId::Get(id), "particles\\pop"), c.pops ? 1 : 0);
        // The paused row left the step at 0; the update below must run as a normal frame.
        GetGameTimer().SetDelta(kFxFrame);
        // Opening the throttle again ends the pops.
        truck->m_throttle = 1.0f;
        truck->UpdateExhaustPops();
        EXPECT_FALSE(truck->IsSoundPlaying(11));
        // The slot still names the truck about to be removed. It is cleared so that the next row
        // starts without a local vehicle, which the bot row needs.
        m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
        truck->Remove();
    }
}

TEST_F(VehicleEffectsTest, BrakingWhileRollingForwardSquealsWithAFadeOnlyOnTheLocalPlayersVehicle) {
    struct Case {
        const char* what;
        bool bot;
        float spin, throttle;
        bool squeals;
    };
    // With wheels of 0.35, a spin sum of 40 rolls at 12.6 km/h.
    const Case cases[] = {
        {"braking", false, 40.0f, -1.0f, true},       {"a bot", true, 40.0f, -1.0f, false},
        {"too slow", false, 10.0f, -1.0f, false},     {"too fast", false, 200.0f, -1.0f, false},
        {"rolling back", false, -40.0f, 1.0f, false}, {"no throttle", false, 40.0f, 0.0f, false},
    };
    // The setting is a rate per second; times the frame length it is the change of volume in one
    // update.
    const float fade = g_vehBrakeSquealSndFade.GetFloat() * kFxFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vehicle* truck = Truck(c.bot);
        ASSERT_NE(truck, nullptr);
        SetRpm(*truck, 3000.0f);
        truck->m_wheelRadius = 0.35f;
        // The four wheels share the sum: 40 / 4 * 0.35 is 3.5 units a second, or 12.6 km/h. The
        // slow row comes to 3.15 km/h and the fast one to 63 km/h, on either side of the range
        // that squeals.
        truck->m_wheelSpinSum = c.spin;
        truck->m_throttle = c.throttle;
        truck->UpdateSignalSounds();
        truck->UpdateSignalSounds();
        ASSERT_EQ(truck->IsSoundPlaying(15), c.squeals);
        if (c.squeals) {
            // Starts silent and rises by the fade a frame.
            EXPECT_NEAR(Volume(*truck, 15), 2.0f * fade, 1e-5f);
            truck->m_throttle = 0.0f;
            truck->UpdateSignalSounds();
            EXPECT_NEAR(Volume(*truck, 15), fade, 1e-5f);
            // The volume stood at one step of the fade. The first of these updates takes it to 0
            // and the second below, and only there does the sound stop.
            truck->UpdateSignalSounds();
            truck->UpdateSignalSounds();
            EXPECT_FALSE(truck->IsSoundPlaying(15)) << "faded below 0";
        }
        m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
        truck->Remove();
    }
}

// --- A paused game ------------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, APausedFrameStopsHornAlarmAndSquealButLeavesBoostAndPopsAlone) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    FitExhausts(*truck);
    SetRpm(*truck, 3000.0f);
    truck->m_wheelRadius = 0.35f;
    truck->m_wheelSpinSum = 40.0f;
    truck->m_throttle = -1.0f;
    truck->m_horn = true;
    truck->SetAlarm(true);
    // Starts the horn, the alarm and the squeal from the inputs above. The boost is engaged only
    // afterwards and updated on its own, so that the other sounds stay as they are.
    truck->UpdateEffects();
    EngageBoost(*truck, true);
    truck->UpdateBoostEffects();
    // The keys are 8 for the alarm, 13 for the horn, 15 for the squeal, 29 for the start of the
    // boost and 30 for its loop; 31 below is the end of the boost and 11 the exhaust pop.
    for (int32_t key : {8, 13, 15, 29, 30}) EXPECT_TRUE(truck->IsSoundPlaying(key)) << key;

    GetGameTimer().SetDelta(0.0f);
    // During the pause everything is set up that would end the boost and cause a pop: the button
    // is let go, the revs are high and the throttle falls from 1 to 0. The paused update must act
    // on none of it.
    EngageBoost(*truck, false);
    SetRevShare(*truck, 0.9f);
    truck->m_lastThrottle = 1.0f;
    truck->m_throttle = 0.0f;
    truck->UpdateEffects();
    for (int32_t key : {8, 13, 15}) EXPECT_FALSE(truck->IsSoundPlaying(key)) << key;
    EXPECT_TRUE(truck->IsSoundPlaying(30)) << "the boost loop plays on";
    EXPECT_FALSE(truck->IsSoundPlaying(31));
    EXPECT_FALSE(truck->IsSoundPlaying(11));
    // The paused frame must not store the new throttle. If it did, the release from 1 to 0 would
    // be lost and the pop below would never come.
    EXPECT_EQ(truck->m_lastThrottle, 1.0f);

    // The next running frame catches up: the boost ends and the release pops.
    GetGameTimer().SetDelta(kFxFrame);
    truck->UpdateEffects();
    EXPECT_FALSE(truck->IsSoundPlaying(30));
    EXPECT_TRUE(truck->IsSoundPlaying(31));
    EXPECT_TRUE(truck->IsSoundPlaying(11));
    EXPECT_TRUE(truck->IsSoundPlaying(8)) << "the alarm is still on";
}

// --- Scraping -----------------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, TheScratchCueFadesInWhileScrapingAndOutAfterwards) {
    ScriptServer& scripts = GetScriptServer();
    // The material gets its scratch sound from a script table like a real one, and
    // LoadVehicleSounds must run before the truck can play it.
    ASSERT_TRUE(scripts.ExecuteString("FxMetal = { scratch_sound = 'tone' }", "metal"));
    ScriptDict table;
    ASSERT_TRUE(scripts.GetGlobals().GetTable("FxMetal", table));
    m_material = std::make_unique<GameMaterial>("metal", table);
    m_material->LoadVehicleSounds();
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    SoundSystem& sound = *SoundSystem::Get();
    truck->m_scratchSoundMaterial = m_material.get();
    const float now = GetGameTimer().GetGameTime();
    // Scraping lasts until this time. The clock is moved only by hand here, so the truck goes on
    // scraping through the whole fade in.
    truck->m_scratchSoundUntil = now + 1.0f;

    // 2.5 a second in, 3.33 a second out, at 0.2 s a frame.
    GetGameTimer().SetDelta(0.2f);
    // 2.5 times 0.2 is 0.5 a frame, so the volume is full after two frames and must then stay at
    // 1.
    const float rising[] = {0.5f, 1.0f, 1.0f};
    for (float expected : rising) {
        truck->UpdateScratchSound();
        ASSERT_TRUE(sound.IsCueLive(truck->m_scratchSoundCue));
        EXPECT_NEAR(sound.GetCueVolume(truck->m_scratchSoundCue), expected, 1e-5f);
    }
    const CueHandle cue = truck->m_scratchSoundCue;
    // The clock is set exactly to the end time, which already counts as over. One frame then takes
    // 0.667 off the full volume and leaves a third; the next would go below 0, so the cue is let
    // go.
    GetGameTimer().SetGameTime(now + 1.0f);
    truck->UpdateScratchSound();
    // Fading out works on the cue that is already playing; a new one would start the sound over.
    EXPECT_EQ(truck->m_scratchSoundCue, cue);
    EXPECT_NEAR(sound.GetCueVolume(cue), 1.0f / 3.0f, 1e-5f);
    truck->UpdateScratchSound();
    EXPECT_EQ(truck->m_scratchSoundCue, kNoCueHandle);
    // The truck has forgotten the cue, but the sound still has its release to play. The test keeps
    // its own copy of the handle to follow it to the end.
    EXPECT_TRUE(EndsWithinARelease(cue));

    // Scraping again, then a pause or another driver silences it at once.
    struct Case {
        const char* what;
        float step;
        bool local;
    };
    const Case stops[] = {{"paused", 0.0f, true}, {"not the local player's", 0.2f, false}};
    for (const Case& c : stops) {
        SCOPED_TRACE(c.what);
        // Set again in each round, because the row for another driver clears the slot.
        m_logic.GetPlayers().GetSlot(0).m_entity = truck->m_id;
        truck->m_scratchSoundUntil = GetGameTimer().GetGameTime() + 1.0f;
        GetGameTimer().SetDelta(0.2f);
        truck->UpdateScratchSound();
        const CueHandle again = truck->m_scratchSoundCue;
        ASSERT_TRUE(sound.IsCueLive(again));
        // A cue handed over to fade out goes with it: nothing else would
        // ever stop it.
        const CueHandle fading = sound.PlayCue("tone", 0, 0.5f, Vec3{});
        // Stands in for the cue of a material the truck scraped along before. The truck fades two
        // cues side by side at such a change, and both must be silenced here.
        truck->m_scratchSoundOldCue = fading;
        GetGameTimer().SetDelta(c.step);
        if (!c.local) m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
        truck->UpdateScratchSound();
        EXPECT_EQ(truck->m_scratchSoundCue, kNoCueHandle);
        EXPECT_EQ(truck->m_scratchSoundOldCue, kNoCueHandle);
        EXPECT_TRUE(EndsWithinARelease(again));
        EXPECT_TRUE(EndsWithinARelease(fading));
    }
}

// --- The shadow decal ---------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, TheShadowDecalShrinksAndDarkensAsTheGroundComesCloser) {
    ASSERT_TRUE(m_ground.Build(1, 2.0f, 10.0f, [](float, float) { return 0.0f; }));
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    // A box 1 high: the shadow shows within 2 of its centre.
    truck->SetLocalBounds(Vec3{-1.0f, -0.5f, -2.0f}, Vec3{1.0f, 0.5f, 2.0f});
    struct Case {
        bool player;
        float height;   // of the box's centre above the ground
        float pitchSin; // nose up
        bool shown;
        float scale, rear, front; // the size factor and the alphas of both ends
    };
    // The expected numbers follow a = 1 - distance / 2, an alpha of 1.5 a and a size factor of 1 +
    // 1.3 (0.5 - a), never below 1. At 1.5 above the ground a is 0.25, so alpha is 0.375 and the
    // factor 1.325. At 0.5, a is 0.75 and the factor stays at 1.
    const Case cases[] = {
        {false, 0.5f, 0.0f, true, 1.0f, 1.125f, 1.125f},   // a = 0.75: the smallest, darkest shadow
        {false, 1.5f, 0.0f, true, 1.325f, 0.375f, 0.375f}, // a = 0.25
        {false, 2.5f, 0.0f, false, 0.0f, 0.0f, 0.0f},      // out of the ray's reach
        {true, 1.5f, 0.0f, true, 1.325f, 0.375f, 0.375f},  // a player's vehicle measures both ends
        {true, 2.5f, 0.0f, false, 0.0f, 0.0f, 0.0f},       // found, but a long drop at both ends
        // Pitched nose up by asin 0.2: a bot counts the slope against it, a
        // player's vehicle sees its front 1.43 and its rear 0.61 above the
        // ground along its up axis.
        {false, 1.0f, 0.2f, true, 1.039669f, 0.704228f, 0.704228f},
        {true, 1.0f, 0.2f, true, 1.013403f, 1.040721f, 0.428349f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player << " " << c.height << " " << c.pitchSin);
        truck->m_playerControlled = c.player;
        // Pitched at height 1, the distance along the up axis is 1 / 0.9798 = 1.0206 and a is
        // 0.4897. The bot's row also loses 1 - cos = 0.0202, which leaves 0.4695: alpha 0.7042 and
        // a size factor of 1.0397.
        const float pitchCos = std::sqrt(1.0f - c.pitchSin * c.pitchSin);
        Matrix4 place = Matrix4::RotationX(std::asin(c.pitchSin));
        place.SetTranslation(Vec3{0.0f, c.height, 0.0f});
        truck->SetTransform(place);
        // The ground is measured here and the decal is placed in UpdateModelIfVisible from what
        // was found. The trace must therefore run after the truck has been moved.
        truck->UpdateGroundTraces();
        SceneItem* item = GetScene().GetItem(truck->m_sceneItem);
        ASSERT_NE(item, nullptr);
        // Marks the item as seen in the current frame by hand, since nothing is rendered. Without
        // the mark no shadow would be requested for a vehicle out of view.
        GetScene().Mark(item->m_viewMask, item->m_viewFrame, 1u);
        // Drops the request of the row before, so that the count below is this row's own and slot
        // 0 holds it.
        m_decals.Clear();
        truck->UpdateModelIfVisible();
        ASSERT_EQ(m_decals.GetRequestSlotsTaken(), c.shown ? 1u : 0u);
        if (!c.shown) continue;
        const DecalRequest& request = m_decals.GetRequestSlot(0);
        EXPECT_EQ(request.m_description, m_decals.FindDescription("vehicle_shadow"));
        // Under the centre along the up axis, projected along it.
        EXPECT_TRUE(
            Vec3::IsNear(request.m_centre, Vec3{0.0f, 0.0f, -c.height * c.pitchSin / pitchCos}, 1e-4f));
        EXPECT_TRUE(Vec3::IsNear(request.m_normalAxis, Vec3{0.0f, pitchCos, c.pitchSin}, 1e-5f));
        // The side of a truck facing -Z.
        EXPECT_TRUE(Vec3::IsNear(request.m_tangentAxis, Vec3{1.0f, 0.0f, 0.0f}, 1e-5f));
        // For a player's vehicle the size comes from the mean of both ends. In the last row a is
        // 0.6938 at the rear and 0.2856 in front, the mean is 0.4897 and the factor 1.0134. The
        // sizes 2.6 and 4.4 are the occlusion width and length of the definition.
        EXPECT_NEAR(request.m_halfSizes.x, 2.6f * c.scale, 1e-4f);
        EXPECT_NEAR(request.m_halfSizes.y, 4.4f * c.scale, 1e-4f);
        // The far alpha belongs to the rear and the near one to the front. With the nose up the
        // rear is closer to the ground, so its alpha is the larger one.
        EXPECT_NEAR(request.m_alphaFar, c.rear, 1e-4f);
        EXPECT_NEAR(request.m_alphaNear, c.front, 1e-4f);
    }
}

// --- Skins --------------------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, SkinsGoOnTheBodyAndEveryPartThatHasThem) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    // Red is index 2 here but index 1 on the body, so the test notices if a part is given the
    // body's index instead of its own index for the name.
    entitytest::MemoryModel dressed("models/test/dressed", {"default", "blue", "red"});
    entitytest::MemoryModel plain("models/test/plain", {"default", "plain"});
    VehiclePart* redPart = PartWithModel(dressed.model);
    VehiclePart* plainPart = PartWithModel(plain.model);
    ASSERT_NE(redPart, nullptr);
    ASSERT_NE(plainPart, nullptr);
    truck->m_parts[10] = redPart->m_id;
    truck->m_parts[11] = plainPart->m_id;
    // Starts on the second skin, so falling back to the first shows as a change.
    plainPart->SetSkinIndex(1);
    auto skins = [&] {
        return std::vector<int32_t>{truck->m_modelInstance->GetSelectedSkin(),
                                    redPart->m_modelInstance->GetSelectedSkin(),
                                    plainPart->m_modelInstance->GetSelectedSkin()};
    };

    EXPECT_TRUE(truck->SetSkin("red"));
    EXPECT_EQ(skins(), (std::vector<int32_t>{1, 2, 0})) << "a part without the skin takes its first";
    EXPECT_TRUE(truck->SetSkin(""));
    EXPECT_EQ(skins(), (std::vector<int32_t>{0, 0, 0}));
    // Red goes on again before the call with null, or the reset to the first skin could not be
    // seen.
    EXPECT_TRUE(truck->SetSkin("red"));
    EXPECT_TRUE(truck->SetSkin(nullptr));
    EXPECT_EQ(skins(), (std::vector<int32_t>{0, 0, 0}));

    EXPECT_TRUE(truck->SetSkin("red"));
    m_log->Clear();
    // The dressed part does have a blue skin, but the body decides. Its refusal must come before
    // any part is touched, so the red stays on everywhere.
    EXPECT_FALSE(truck->SetSkin("blue")) << "the body has no blue";
    EXPECT_EQ(skins(), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"Vehicle 'drive_truck' dont have skin 'blue'"});
}

// --- Bonus effects ------------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, AFifthBonusEffectDropsTheOldestAndARepeatedOneOnlyLastsLonger) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    auto names = [&] {
        std::vector<std::string> out;
        for (int32_t i = 0; i < truck->m_bonusEffectCount; ++i) {
            Variant effect;
            // Entries hold ids, so each is looked up. The list shows the order in which the
            // effects were attached, oldest first.
            EntityId::Get(truck->m_bonusEffects[i].id)->GetProperty("effect", effect);
            out.push_back(effect.ToString());
        }
        return out;
    };
    truck->AttachBonusEffect("", 5.0f);
    EXPECT_EQ(truck->m_bonusEffectCount, 0);
    // The number is also the lifetime: b1 lasts 1 second and b4 lasts 4. The steps below count on
    // these values.
    for (int32_t i = 1; i <= 4; ++i)
        truck->AttachBonusEffect(("particles/b" + std::to_string(i)).c_str(), float(i));
    ASSERT_EQ(truck->m_bonusEffectCount, 4);
    for (const BonusEntry& entry : truck->m_bonusEffects) {
        auto* effect = KyvCast<EffectEntity>(EntityId::Get(entry.id));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetParent(), truck);
        EXPECT_EQ(effect->m_parentBone, 0);
        EXPECT_NE(effect->m_flags & 0x10, 0);
        EXPECT_TRUE(effect->IsPlayed());
    }
    const EntityId first = truck->m_bonusEffects[0].id;

    // The same effect (in any spelling of its path) is only extended, never
    // shortened.
    truck->AttachBonusEffect("particles\\b1", 10.0f);
    // b2 has 2 seconds left, and half a second is less, so the longer time stays. b1 just went
    // from 1 to 10.
    truck->AttachBonusEffect("particles/b2", 0.5f);
    EXPECT_EQ(truck->m_bonusEffectCount, 4);
    EXPECT_EQ(truck->m_bonusEffects[0].id, first);
    EXPECT_EQ(truck->m_bonusEffects[0].seconds, 10.0f);
    EXPECT_EQ(truck->m_bonusEffects[1].seconds, 2.0f);

    // All four entries are taken. b1 has to go although it has the most time left, because the
    // order of attaching counts and not the remaining seconds; repeating it did not make it
    // younger.
    truck->AttachBonusEffect("particles/b5", 5.0f);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"particles\\b2", "particles\\b3", "particles\\b4", "particles\\b5"}));
    ASSERT_NE(EntityId::Get(first), nullptr);
    EXPECT_TRUE(EntityId::Get(first)->IsRemoved()) << "the oldest goes at once";

    // Time runs out: the effect leaves the vehicle and plays out.
    GetGameTimer().SetDelta(2.5f);
    // The step of 2.5 seconds is more than the 2 that b2 has left. b3 is left with 0.5, b4 with
    // 1.5 and b5 with 2.5, so exactly one effect runs out.
    const EntityId second = truck->m_bonusEffects[0].id;
    truck->UpdateBonusEffects();
    EXPECT_EQ(names(), (std::vector<std::string>{"particles\\b3", "particles\\b4", "particles\\b5"}));
    auto* expired = KyvCast<EffectEntity>(EntityId::Get(second));
    ASSERT_NE(expired, nullptr);
    EXPECT_EQ(expired->GetParent(), nullptr);
    EXPECT_FALSE(expired->IsRemoved()) << "its particles live on";

    // An effect removed by someone else leaves its entry.
    EntityId::Get(truck->m_bonusEffects[1].id)->Remove();
    // Back to a short step, so that b3 with its half second left does not run out as well and only
    // the removed b4 drops from the list.
    GetGameTimer().SetDelta(kFxFrame);
    truck->UpdateBonusEffects();
    EXPECT_EQ(names(), (std::vector<std::string>{"particles\\b3", "particles\\b5"}));
    const EntityId kept = truck->m_bonusEffects[0].id;
    truck->ClearBonusEffects();
    EXPECT_EQ(truck->m_bonusEffectCount, 0);
    // Clearing treats an effect like one that ran out: it is taken off the vehicle and not removed
    // on the spot.
    EXPECT_EQ(EntityId::Get(kept)->GetParent(), nullptr);
}

// --- Landing, paralysis, follow effect ------------------------------------------------------------

TEST_F(VehicleEffectsTest, ALandingThumpsOnTheLocalPlayersVehicleWhenTwoWheelsBottomOut) {
    struct Case {
        const char* what;
        bool bot;
        float landingIn; // seconds until the landing window closes
        int32_t compressed;
        bool thumps;
    };
    const Case cases[] = {
        {"two wheels", false, 0.5f, 2, true},
        {"one wheel", false, 0.5f, 1, false},
        {"a bot", true, 0.5f, 4, false},
        {"after the window", false, 0.0f, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vehicle* truck = Truck(c.bot);
        ASSERT_NE(truck, nullptr);
        // With 0 the window closes at the current time, which already counts as closed.
        truck->m_landingUntil = GetGameTimer().GetGameTime() + c.landingIn;
        // An extension of 0.04 counts as bottomed out and 0.2 does not. The wheels are set
        // directly, with no physics step in between that could change them.
        for (int32_t i = 0; i < PhysicsVehicle::kWheelCount; ++i)
            truck->GetPhysicsVehicle()->GetWheel(i)->m_suspensionExtension = i < c.compressed ? 0.04f : 0.2f;
        truck->UpdateLandingSound();
        EXPECT_EQ(truck->IsSoundPlaying(10), c.thumps);
        m_logic.GetPlayers().GetSlot(0).m_entity = kNoEntity;
        truck->Remove();
    }
}

TEST_F(VehicleEffectsTest, ParalysisPlaysItsEffectAndSoundAndLetsTheEffectGoWhenItEnds) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    const float now = GetGameTimer().GetGameTime();
    truck->m_paralyzedUntil = now + 1.0f;
    // The first update in a paralysis creates the effect, binds it to the truck and remembers its
    // id; later updates find the id and leave it alone.
    truck->UpdateParalysis();
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(truck->m_paralyzeEffect));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetParent(), truck);
    EXPECT_TRUE(effect->IsPlayed());
    EXPECT_TRUE(truck->IsSoundPlaying(9));
    truck->UpdateParalysis();
    EXPECT_EQ(EntityId::Get(truck->m_paralyzeEffect), effect) << "one effect for the whole paralysis";

    // Reaching the end time exactly already ends the paralysis.
    GetGameTimer().SetGameTime(now + 1.0f);
    truck->UpdateParalysis();
    // The truck forgets the effect at once, so a new paralysis would get a fresh one. The old one
    // has only stopped playing and is still there for its last particles.
    EXPECT_TRUE(truck->m_paralyzeEffect.IsNone());
    EXPECT_FALSE(truck->IsSoundPlaying(9));
    EXPECT_FALSE(effect->IsPlayed());
    // Its last particles die within their half-second life; then it goes
    // instead of staying on the vehicle for good.
    for (int32_t frame = 0; frame < 30 && !effect->IsRemoved(); ++frame) {
        // The clock and the frame step advance together. Thirty frames are 3 seconds, well short
        // of the effect's 10 second cycle, so a removal in this loop comes from the stop and not
        // from the cycle running out.
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 0.1f);
        NextFrame(0.1f);
    }
    EXPECT_TRUE(effect->IsRemoved());
}

TEST_F(VehicleEffectsTest, AFollowEffectStaysPutThenGlidesAboveTheRoofOverTheBlendTime) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    truck->SetTransform(Matrix4::FromTranslation(Vec3{10.0f, 0.0f, 0.0f}));
    // Bounding sphere of radius sqrt(21) / 2 about the box's centre.
    truck->SetLocalBounds(Vec3{-1.0f, -0.5f, -2.0f}, Vec3{1.0f, 0.5f, 2.0f});
    // The end point is 2 above the bounding sphere: 2.291 + 2 = 4.291 over the truck's origin.
    const float top = std::sqrt(21.0f) * 0.5f + 2.0f;
    EffectEntity* effect = EffectEntity::Create();
    ASSERT_NE(effect, nullptr);
    effect->SetEffect("particles/pop");
    effect->SetTransform(Matrix4::FromTranslation(Vec3{14.0f, 0.0f, 0.0f}));
    auto where = [&] { return effect->GetEffectTransform().GetTranslation(); };

    // Binding to the truck must not move the effect. Its offset at this moment is the start of the
    // glide, and the blend counts down from the full time to 0.
    truck->AttachFollowEffect(effect);
    EXPECT_EQ(effect->GetParent(), truck);
    EXPECT_EQ(EntityId::Get(truck->m_followEffect), effect);
    EXPECT_EQ(truck->m_followEffectBlend, g_vehFollowEffectBlendTime.GetFloat());
    EXPECT_TRUE(Vec3::IsNear(where(), Vec3{14.0f, 0.0f, 0.0f}, 1e-4f)) << "it stays where it was";

    // The positions below are worked out for a blend time of one second, so a changed default
    // should stop the test here.
    ASSERT_EQ(g_vehFollowEffectBlendTime.GetFloat(), 1.0f);
    GetGameTimer().SetDelta(0.25f);
    truck->UpdateFollowEffect();
    // A quarter of the second has passed, so the effect has covered a quarter of the way: x from
    // 14 to 13 and y from 0 to a quarter of the end height.
    EXPECT_TRUE(Vec3::IsNear(where(), Vec3{13.0f, top * 0.25f, 0.0f}, 1e-4f));
    EXPECT_FLOAT_EQ(truck->m_followEffectBlend, 0.75f);
    truck->AttachFollowEffect(effect);
    EXPECT_FLOAT_EQ(truck->m_followEffectBlend, 0.75f) << "the same effect again changes nothing";
    // More than the 0.75 seconds left. The blend must stop at 0, so the effect ends exactly at its
    // place and does not shoot past it.
    GetGameTimer().SetDelta(1.0f);
    truck->UpdateFollowEffect();
    EXPECT_TRUE(Vec3::IsNear(where(), Vec3{10.0f, top, 0.0f}, 1e-4f));
    EXPECT_EQ(truck->m_followEffectBlend, 0.0f);

    truck->AttachFollowEffect(nullptr);
    EXPECT_EQ(effect->GetParent(), nullptr);
    EXPECT_TRUE(truck->m_followEffect.IsNone());
}

// --- Visual restore -----------------------------------------------------------------------------------

TEST_F(VehicleEffectsTest, VisualRestoreBringsLostPartsBackWithOneAnnouncementAndWheelsTheirRadius) {
    Vehicle* truck = Truck();
    ASSERT_NE(truck, nullptr);
    PhysicsVehicle* physics = truck->GetPhysicsVehicle();
    // Slots 0 to 3 hold the wheels and slot 4 the cover, in the order of default_parts. The
    // restore refills slots from that same list.
    for (int32_t slot = 0; slot < 5; ++slot) ASSERT_NE(EntityId::Get(truck->m_parts[slot]), nullptr) << slot;

    // Lost as the damage code loses them: wheels 1 and 2 with their radius
    // saved and a stub left, the cover without one.
    float radius[4] = {};
    for (int32_t wheel : {1, 2}) {
        PhysicsVehicleWheel* record = truck->m_wheels[wheel].physicsWheel;
        ASSERT_NE(record, nullptr);
        radius[wheel] = record->m_radius;
        // The true radius is saved here before the wheel is shrunk to a tenth. The restore reads
        // it back from this field, and -1 afterwards means that nothing is saved.
        record->m_unused = record->m_radius;
        // The physics wheel is found by comparing pointers, so the test does not rely on the truck
        // and the physics numbering their wheels alike.
        for (int32_t index = 0; index < PhysicsVehicle::kWheelCount; ++index)
            if (physics->GetWheel(index) == record) physics->SetWheelRadius(index, 0.1f * radius[wheel]);
        truck->SetWheelBrokenOff(wheel, true);
    }
    for (int32_t slot : {1, 2, 4}) {
        BaseEntity* part = EntityId::Get(truck->m_parts[slot]);
        // The slot is emptied before the part is taken off and removed, so that the truck never
        // points to a part on its way out.
        truck->m_parts[slot] = kNoEntity;
        truck->RemoveChild(part);
        part->Remove();
    }
    // Wheel 0 is damaged but not lost. It must be repaired in place, not replaced, and so `kept`
    // stays a valid pointer for the checks after the restore.
    auto* kept = KyvCast<VehiclePart>(EntityId::Get(truck->m_parts[0]));
    ASSERT_NE(kept, nullptr);
    kept->m_maxHealth = 10.0f;
    kept->m_health = 2.0f;
    kept->SetMaterialParams(Vec3{0.2f, 0.2f, 0.2f}, Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    EffectEntity* smoke = EffectEntity::Create();
    ASSERT_NE(smoke, nullptr);
    truck->m_engineSmokeEffect = smoke->m_id;
    truck->m_maxHealth = 100.0f;
    truck->m_health = 1.0f;
    truck->m_wrecked = true;
    // Set to values that differ from the restored ones, as are the fields below, so each check at
    // the end proves that the restore wrote something.
    truck->m_dustFactor = truck->m_mudFactor = truck->m_wetFactor = 0.2f;
    truck->m_dustColor = Vec3{0.5f, 0.4f, 0.3f};
    truck->m_groundMaterialIndex = 3;
    truck->m_dirtTime = truck->m_drenchTime = 4.0f;

    FxEventRecorder recorder;
    const int32_t module = GetKernel()->AddModule(&recorder);
    ASSERT_GE(module, 0);
    // The recorder lives on this stack: it leaves the kernel whatever happens.
    EXPECT_TRUE(GetKernel()->Subscribe(module, 121));
    truck->VisualRestore();
    GetKernel()->RemoveModule(module);

    // Three parts came back, yet event 121 was sent once.
    EXPECT_EQ(recorder.ids, std::vector<int32_t>{121});
    const char* defs[5] = {"wheel", "wheel", "wheel", "wheel", "cover"};
    for (int32_t slot = 0; slot < 5; ++slot) {
        const BaseEntity* part = EntityId::Get(truck->m_parts[slot]);
        ASSERT_NE(part, nullptr) << slot;
        EXPECT_FALSE(part->IsRemoved());
        EXPECT_EQ(part->GetParent(), truck);
        EXPECT_STREQ(part->GetDefName(), defs[slot]);
    }
    for (int32_t wheel : {1, 2}) {
        const PhysicsVehicleWheel* record = truck->m_wheels[wheel].physicsWheel;
        // An exact comparison, because the saved value is copied back; computing it from the
        // shrunk radius could be off by rounding.
        EXPECT_EQ(record->m_radius, radius[wheel]);
        EXPECT_EQ(record->m_unused, -1.0f);
        EXPECT_FALSE(truck->IsWheelBrokenOff(wheel));
    }
    EXPECT_EQ(kept->m_health, 10.0f);
    EXPECT_EQ(kept->m_materialParams[0], (Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(kept->m_materialParams[1], Vec3{});
    EXPECT_EQ(kept->m_materialParams[2], Vec3{});
    EXPECT_TRUE(smoke->IsRemoved());
    EXPECT_TRUE(truck->m_engineSmokeEffect.IsNone());
    EXPECT_EQ(truck->m_health, 100.0f);
    EXPECT_FALSE(truck->m_wrecked);
    EXPECT_EQ(truck->m_dustFactor, 1.0f);
    EXPECT_EQ(truck->m_wetFactor, 1.0f);
    EXPECT_EQ(truck->m_dustColor, Vec3{});
    EXPECT_EQ(truck->m_groundMaterialIndex, -1);
    EXPECT_EQ(truck->m_groundColor, 0xFFFFFFFFu);
    EXPECT_EQ(truck->m_dirtTime, 0.0f);

    // Nothing lost: nothing announced.
    FxEventRecorder quiet;
    // The truck is whole again from the first restore. A second recorder therefore shows whether
    // the event depends on parts really coming back.
    const int32_t again = GetKernel()->AddModule(&quiet);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(GetKernel()->Subscribe(again, 121));
    truck->VisualRestore();
    GetKernel()->RemoveModule(again);
    EXPECT_TRUE(quiet.ids.empty());
}

} // namespace
} // namespace kyv::ai
