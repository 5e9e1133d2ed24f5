// The particle storage and effect instances on the recording device, over a
// data folder of effect files: loading and finding effects by name, the
// default effect standing in for unknown names, one-shot effects from start
// to release (distance, cycles), the instance's clock and visibility rules,
// moves, clearing, the draw's light block, and the save images with their
// refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ParticleVisTestSupport.h"
#include "RenderTestSupport.h"
#include "TrailBeamTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/FileServer.h"
#include "core/Rand.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticleEffectInst.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleSystemInst.h"
#include "particles/ParticleVisualizer.h"
#include "particles/ParticlesStorage.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/ModelManager.h"
#include "render/RenderQueue.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr char kSprites[] = "type sprites { material particles/Default }";

class ParticleStorageTest : public rend::test::RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new rend::test::MaterialDataFolder;
        s_buildError = LayOutParticleFolder(*s_folder);
        if (!s_buildError.empty()) return;
        // Effect files: a burning one found by any spelling of its name, a
        // looped and a once-played one of cycle 2 s, a free system fed by
        // hand, and one that does not parse.
        s_folder->Put("particles/fire_big.psys",
                      std::string("effect { system flame { lifetime 1 ") + kSprites +
                          " } omni_emitter e { rate 30 velocity 1 } binders { e flame } playback_mode once cycle_time 5 }");
        s_folder->Put("particles/looped2.psys",
                      std::string("effect { system s { lifetime 5 ") + kSprites +
                          " } omni_emitter e { rate 10 } binders { e s } cycle_time 2 playback_mode looped }");
        s_folder->Put("particles/once2.psys", "effect { playback_mode once cycle_time 2 }");
        s_folder->Put("particles/free.psys",
                      std::string("effect { system s { lifetime 100 move_type free ") + kSprites +
                          " particles 2 { 0 (1 0 0) (0 0 0) 0 (0 1 0) (0 0 0) } } playback_mode once cycle_time 50 }");
        s_folder->Put("particles/broken.psys", "effect { system s { lifetime } }");
        // A file cut short inside its emitter's block.
        s_folder->Put("particles/cut.psys", std::string("effect { system s { lifetime 1 ") + kSprites +
                                                " } omni_emitter e { rate 30 velocity");
        s_folder->Put("particles/trailed.psys",
                      std::string("effect { system s { lifetime 100 move_type free ") + kSprites +
                          " trails { segment_length 1 } particles 2 { 0 (1 0 0) (0 1 0) 0 (0 1 0) (1 0 0) } }"
                          " playback_mode once cycle_time 50 }");
        // Plane blocks leave their plane to the next file read: the first sets
        // the point, the second gives only a normal.
        s_folder->Put("particles/plane_a.psys", "effect { plane p { point ( 0 2 0 ) } }");
        s_folder->Put("particles/plane_b.psys",
                      std::string("effect { system s { lifetime 100 move_type free ") + kSprites +
                          " particles 1 { 0 (0 1 0) (0 -1 0) } } plane p { normal ( 0 1 0 ) } binders { p s }"
                          " playback_mode once cycle_time 50 }");
        // Models that keep their emit orientation: one block of them, and one
        // particle too many.
        for (const auto& [file, count] : {std::pair<const char*, int>{"particles/debris.psys", 128},
                                          {"particles/debris_over.psys", 129}}) {
            std::string text = "effect { system s { lifetime 100 move_type free type models { material "
                               "particles/Models model_name models/particles/debris } particles " +
                               std::to_string(count) + " {";
            for (int i = 0; i < count; ++i) text += " 0 (" + std::to_string(i) + " 0 0) (0 0 0)";
            s_folder->Put(file, text + " } } playback_mode once cycle_time 50 }");
        }
        // Effects outside particles/, read on demand.
        for (int i = 0; i < 500; ++i) s_folder->Put("extra/e" + std::to_string(i) + ".psys", "effect { }");
        s_buildError = IndexParticleFolder(*s_folder);
    }
    static void TearDownTestSuite() {
        ReleaseParticleFolder(s_folder);
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_EQ(s_buildError, "");
        RenderFixture::SetUp();
        ASSERT_TRUE(s_folder->Index());
        StartParticleRecordingDevice();
        if (HasFatalFailure()) return;
        GetScene().InitRender();
        SetViewSetCamera(0, Vec3{0.0f, 0.0f, 0.0f});
        SRand(3);
        m_log = std::make_unique<LogCapture>();
        ASSERT_TRUE(ParticlesStorage::Init());
        m_storage = ParticlesStorage::Get();
        ASSERT_NE(m_storage, nullptr);
    }

    void TearDown() override {
        rend::ClearRenderQueue();
        m_inst.Release();
        if (m_storage != nullptr) m_storage->ClearOneShotEffects();
        ParticlesStorage::Shutdown();
        m_log.reset();
        StopParticleModels();
        GetScene().Unload();
        GetScene().Shutdown();
        RenderFixture::TearDown();
    }

    // The one-shots updated n frames of dt, each seen by view set 0.
    void Frames(int n, float dt, bool seen = true) {
        for (int i = 0; i < n; ++i) {
            if (seen)
                for (uint32_t k = 0; k < m_storage->GetOneShotCount(); ++k)
                    SeeSceneItem(m_storage->GetOneShot(k)->GetSceneItem(), 1u);
            m_storage->UpdateOneShotEffects(dt);
        }
    }
    // m_inst on an effect by name, on a live scene item.
    void Start(const char* name, const Matrix4& at = Matrix4::Identity()) {
        ParticleEffect* effect = m_storage->FindEffect(name);
        ASSERT_NE(effect, nullptr) << name;
        m_item = GetScene().CreateItem(0, 0);
        m_inst.Init(effect, m_item, at, 100.0f);
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_buildError;
    std::unique_ptr<LogCapture> m_log;
    ParticlesStorage* m_storage = nullptr;
    ParticleEffectInst m_inst;
    uint16_t m_item = 0;
};

TEST_F(ParticleStorageTest, EveryFileLoadsOnceSortedAndIsFoundByAnySpellingOfItsName) {
    EXPECT_EQ(m_storage->GetEffectCount(), 10u); // the default effect and nine files
    EXPECT_EQ(m_storage->GetFailedCount(), 2u);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Failed to load particle effect '"), 2);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Failed to load particle effect 'particles\\cut.psys'"), 1);
    for (uint32_t i = 1; i < m_storage->GetEffectCount(); ++i)
        EXPECT_LT(std::strcmp(m_storage->GetEffectAt(i - 1)->GetName(), m_storage->GetEffectAt(i)->GetName()), 0);
    ParticleEffect* fire = m_storage->FindEffect("Particles/Fire_Big");
    ASSERT_NE(fire, nullptr);
    EXPECT_STREQ(fire->GetName(), "particles\\fire_big");
    EXPECT_EQ(m_storage->FindEffect("particles\\fire_bi"), nullptr);
    EXPECT_EQ(m_storage->FindOrLoadEffect("particles/fire_big"), fire);
    EXPECT_EQ(m_storage->FindOrLoadEffect("particles/missing"), nullptr);

    const ParticleEffect* fallback = m_storage->GetDefaultEffect();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->GetName(), "default_effect");
    EXPECT_FALSE(fallback->IsLooped());
    EXPECT_EQ(fallback->GetCycleTime(), 3.0f);
    ASSERT_EQ(fallback->GetSystemCount(), 1u);
    EXPECT_NE(fallback->GetSystem(0)->m_visualizer, nullptr);
    EXPECT_EQ(fallback->GetSystem(0)->m_emitter, fallback->GetEmitter(0));
}

TEST_F(ParticleStorageTest, TheStorageHoldsFiveHundredDescriptions) {
    const uint32_t before = m_storage->GetEffectCount();
    uint32_t loaded = 0;
    for (int i = 0; i < 500; ++i)
        loaded += m_storage->FindOrLoadEffect(("extra/e" + std::to_string(i)).c_str()) != nullptr;
    EXPECT_EQ(loaded, 500u - before);
    EXPECT_EQ(m_storage->GetEffectCount(), 500u);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "the storage holds 500 effects already"), int(before));
    EXPECT_NE(m_storage->FindEffect("EXTRA/E0"), nullptr);
}

TEST_F(ParticleStorageTest, ModelsKeepTheirEmitOrientationForOneBlockOfParticles) {
    const Quat turn = Quat::FromMatrix(Matrix4::RotationY(0.75f));
    Start("particles/debris", Matrix4::RotationY(0.75f));
    m_inst.Update(0.1f, Vec3{});
    ParticleSystemInst* system = m_inst.GetSystem(0);
    ASSERT_NE(system->GetOrientations(), nullptr);
    ASSERT_EQ(system->GetParticleCount(), 128u);
    for (uint32_t i = 0; i < 128; ++i) {
        const Quat q = system->GetOrientations()[i];
        ASSERT_TRUE(q.x == turn.x && q.y == turn.y && q.z == turn.z && q.w == turn.w) << i;
    }

    Start("particles/debris_over");
    m_inst.Update(0.1f, Vec3{});
    EXPECT_EQ(m_inst.GetParticleCount(), 0u);
    EXPECT_EQ(m_log->Count(LOG_FATAL, "Particle effect particles\\debris_over contain too many particles"), 1);
}

// The description of a file cut short is not kept: the default effect
// plays in its place.
TEST_F(ParticleStorageTest, AFileCutShortPlaysTheDefaultEffect) {
    EXPECT_EQ(m_storage->FindEffect("particles/cut"), nullptr);
    m_storage->SpawnEffectAt(Vec3{0.0f, 0.0f, 0.0f}, "particles/cut");
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Effect 'particles/cut' unavailable"), 1);
    ASSERT_EQ(m_storage->GetOneShotCount(), 1u);
    EXPECT_EQ(m_storage->GetOneShot(0)->GetEffect(), m_storage->GetDefaultEffect());
}

TEST_F(ParticleStorageTest, AnUnknownNamePlaysTheDefaultEffectUntilItsLastParticleDies) {
    m_storage->SpawnEffectAt(Vec3{5.0f, 0.0f, 0.0f}, "particles/nothing");
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Effect 'particles/nothing' unavailable"), 1);
    ASSERT_EQ(m_storage->GetOneShotCount(), 1u);
    ParticleEffectInst* inst = m_storage->GetOneShot(0);
    EXPECT_EQ(inst->GetEffect(), m_storage->GetDefaultEffect());
    EXPECT_TRUE(inst->GetAutoRelease());
    const SceneItem* item = GetScene().GetItem(inst->GetSceneItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_box.min.x, 4.0f); // the effect's box at its place
    Frames(8, 0.25f, /*seen=*/false); // once-played: runs unseen
    // 5 a frame; a particle ages in the frame that made it and dies in the
    // frame its age reaches a whole life, so three frames' worth live.
    EXPECT_EQ(inst->GetParticleCount(), 15u);
    Frames(3, 0.25f, false);
    EXPECT_TRUE(inst->IsActive());
    Frames(1, 0.25f, false);
    EXPECT_FALSE(inst->IsActive()); // the 3 s cycle ended in the 12th frame
    uint32_t frames = 0;
    while (m_storage->GetOneShotCount() > 0 && frames < 30) {
        Frames(1, 0.25f, false);
        ++frames;
    }
    EXPECT_EQ(m_storage->GetOneShotCount(), 0u);
    EXPECT_LE(frames, 6u); // the last particle, at most 1 s old, died
    EXPECT_EQ(m_storage->GetEffectInstPool().GetLiveCount(), 0u);
    EXPECT_EQ(m_storage->GetSystemInstPool().GetLiveCount(), 0u);
}

TEST_F(ParticleStorageTest, AOneShotBeyondItsViewDistanceStopsAtOnceAndGoesTheNextFrame) {
    Matrix4 far = Matrix4::FromTranslation(Vec3{150.0f, 0.0f, 0.0f});
    m_storage->SpawnEffect(far, "particles/fire_big", 100.0f);
    m_storage->SpawnEffect(Matrix4::FromTranslation(Vec3{50.0f, 0.0f, 0.0f}), "particles/fire_big", 100.0f);
    Frames(1, 0.1f);
    ASSERT_EQ(m_storage->GetOneShotCount(), 2u);
    EXPECT_FALSE(m_storage->GetOneShot(0)->IsActive());
    EXPECT_EQ(m_storage->GetOneShot(0)->GetParticleCount(), 0u);
    EXPECT_GT(m_storage->GetOneShot(1)->GetParticleCount(), 0u);
    Frames(1, 0.1f);
    ASSERT_EQ(m_storage->GetOneShotCount(), 1u);
    EXPECT_EQ(m_storage->GetOneShot(0)->GetTransform().GetTranslation().x, 50.0f);
}

TEST_F(ParticleStorageTest, TheClockRunsByCycleAndPlaybackMode) {
    // Once-played, cycle 2 s, steps of 0.5 s: inactive in the fourth step.
    Start("particles/once2");
    for (int step = 1; step <= 4; ++step) {
        EXPECT_TRUE(m_inst.IsActive()) << step;
        m_inst.Update(0.5f, Vec3{});
    }
    EXPECT_FALSE(m_inst.IsActive());
    EXPECT_EQ(m_inst.GetTime(), 0.0f);

    // Looped, cycle 2 s: frozen while unseen, then 2.5 s of steps leave 0.5 s.
    Start("particles/looped2");
    m_inst.Update(0.5f, Vec3{});
    EXPECT_EQ(m_inst.GetTime(), 0.0f);
    EXPECT_EQ(m_inst.GetParticleCount(), 0u);
    for (int step = 0; step < 5; ++step) {
        SeeSceneItem(m_item, 1u);
        m_inst.Update(0.5f, Vec3{});
    }
    EXPECT_FLOAT_EQ(m_inst.GetTime(), 0.5f);
    EXPECT_EQ(m_inst.GetEffectTime(), 16384);
    EXPECT_TRUE(m_inst.IsActive());
    const uint32_t count = m_inst.GetParticleCount();
    EXPECT_GT(count, 0u);
    SeeSceneItem(m_item, 0u);
    m_inst.Update(0.5f, Vec3{}); // unseen again: nothing moves
    EXPECT_EQ(m_inst.GetParticleCount(), count);
    EXPECT_FLOAT_EQ(m_inst.GetTime(), 0.5f);
}

TEST_F(ParticleStorageTest, TeleportCarriesFreeParticlesAndAMoveDoesNot) {
    Start("particles/free");
    m_inst.Update(0.0f, Vec3{});
    ASSERT_EQ(m_inst.GetParticleCount(), 2u);
    m_inst.SetTransform(Matrix4::FromTranslation(Vec3{0.0f, 0.0f, 4.0f}));
    BoundingBox box = m_inst.ComputeBounds();
    EXPECT_LT(box.max.z, 1.0f);
    m_inst.Teleport(Matrix4::FromTranslation(Vec3{0.0f, 0.0f, 8.0f}));
    box = m_inst.ComputeBounds();
    EXPECT_GT(box.min.z, 3.0f);
    EXPECT_EQ(m_inst.GetTransform().GetTranslation().z, 8.0f);
}

TEST_F(ParticleStorageTest, ClearEmptiesTheInstanceUntilItsOwnerStartsIt) {
    Start("particles/free");
    m_inst.Update(0.1f, Vec3{});
    ASSERT_EQ(m_inst.GetParticleCount(), 2u);
    m_inst.Clear();
    EXPECT_EQ(m_inst.GetParticleCount(), 0u);
    EXPECT_FALSE(m_inst.IsActive());
    for (int i = 0; i < 3; ++i) m_inst.Update(0.1f, Vec3{});
    EXPECT_EQ(m_inst.GetParticleCount(), 0u);
    m_inst.Start(false);
    m_inst.Update(0.1f, Vec3{});
    EXPECT_EQ(m_inst.GetParticleCount(), 2u); // the burst was re-armed
    EXPECT_FALSE(m_inst.GetAutoRelease());
}

TEST_F(ParticleStorageTest, AnInstanceReleasedAfterTheStorageOnlyForgetsItsSystems) {
    // With trails: their records go back with the storage, not lost.
    Start("particles/trailed");
    m_inst.Update(0.1f, Vec3{});
    ASSERT_EQ(m_inst.GetParticleCount(), 2u);
    ParticlesStorage::Shutdown();
    m_storage = nullptr;
    m_inst.Release(); // the records went with the storage's pages
    EXPECT_EQ(m_inst.GetSystemCount(), 0u);
    EXPECT_EQ(m_inst.GetParticleCount(), 0u);
    EXPECT_EQ(m_inst.GetEffect(), nullptr); // the description went too
}

TEST_F(ParticleStorageTest, APlaneBlockUsesThePointAnEarlierFileLeft) {
    // Files load in the file server's order; whichever comes first, the plane
    // of plane_b must sit at y = 2 only when plane_a was read before it.
    ParticleEffect* a = m_storage->FindEffect("particles/plane_a");
    ParticleEffect* b = m_storage->FindEffect("particles/plane_b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Start("particles/plane_b");
    m_inst.Update(0.5f, Vec3{}); // the particle falls from y = 1 towards the plane
    ASSERT_EQ(m_inst.GetParticleCount(), 1u);
    const ParticleBlockList& list = m_inst.GetSystem(0)->GetParticles();
    // Below y = 2 and moving down: bounced up by a plane at y = 2, or still
    // falling towards the ground plane at y = 0.
    const float vy = list.GetEntry(0).particles[0].velocity.y;
    EXPECT_GT(vy, 0.0f);
}

TEST_F(ParticleStorageTest, ANameWithItsExtensionFindsTheLoadedEffect) {
    const uint32_t before = m_storage->GetEffectCount();
    EXPECT_EQ(m_storage->FindOrLoadEffect("particles/fire_big.psys"), m_storage->FindEffect("particles/fire_big"));
    EXPECT_EQ(m_storage->GetEffectCount(), before);
}

TEST_F(ParticleStorageTest, TheDrawFillsOneLightBlockForItsSpritesFromTheSceneLights) {
    LightDesc light;
    light.m_position = Vec3{1.0f, 2.0f, 3.0f};
    light.m_falloffStart = 2.0f;
    light.m_radius = 6.0f;
    light.m_color = 0xFF804020u;
    light.m_intensity = 2.0f;
    const uint8_t slot = GetScene().AddLight(light);
    Start("particles/free");
    m_inst.Update(0.1f, Vec3{});
    m_inst.SetTint(0xFF7F7F7Fu);
    // The scene keeps the item's light list; here it is written by hand.
    GetScene().GetItem(m_item)->m_lightList->count = 1;
    GetScene().GetItem(m_item)->m_lightList->slots[0] = slot;
    rend::ClearRenderQueue();
    m_inst.Draw();
    EXPECT_EQ(rend::GetRenderObjectCount(), 0u); // not seen this frame
    SeeSceneItem(m_item, 1u);
    m_inst.Draw();
    EXPECT_EQ(rend::GetRenderObjectCount(), 1u);
    const float* rows = m_inst.GetLastLightBlock();
    ASSERT_NE(rows, nullptr);
    // Row 0: tint x ambient x 2, about 0.498; alpha the tint's.
    EXPECT_NEAR(rows[0], 127.0f / 255.0f * 0.5f * 2.0f, 1e-6f);
    EXPECT_NEAR(rows[3], 1.0f, 1e-6f);
    // Light 0: (position, 1 / (far - near)), then (colour x intensity, -near / (far - near)).
    EXPECT_EQ(rows[4], 1.0f);
    EXPECT_EQ(rows[6], 3.0f);
    EXPECT_NEAR(rows[7], 0.25f, 1e-6f);
    EXPECT_NEAR(rows[8], 128.0f / 255.0f * 2.0f, 1e-6f);
    EXPECT_NEAR(rows[10], 32.0f / 255.0f * 2.0f, 1e-6f);
    EXPECT_NEAR(rows[11], -0.5f, 1e-6f);
    // The draws read exactly those three rows.
    const rend::RenderObject* object = rend::GetRenderObject(0);
    ASSERT_NE(object, nullptr);
    const rend::MaterialParam* lightsParam =
        rend::MaterialInstance::FindParam(rend::PARAM_LightsColors, object->instance);
    ASSERT_NE(lightsParam, nullptr);
    EXPECT_EQ(lightsParam->GetArrayCount(), 3u);
    GetScene().RemoveLight(slot);
}

TEST_F(ParticleStorageTest, SavedOneShotsComeBackAsTheyWere) {
    m_storage->SpawnEffectAt(Vec3{1.0f, 0.0f, 0.0f}, "particles/fire_big");
    m_storage->SpawnEffectAt(Vec3{2.0f, 0.0f, 0.0f}, "particles/free");
    Frames(3, 0.1f);
    BinaryBuffer saved;
    m_storage->SaveOneShotEffects(saved);
    const uint32_t first = m_storage->GetOneShot(0)->GetParticleCount();
    m_storage->ClearOneShotEffects();
    ASSERT_EQ(m_storage->GetOneShotCount(), 0u);

    saved.Rewind();
    ASSERT_TRUE(m_storage->LoadOneShotEffects(saved));
    EXPECT_EQ(saved.GetRemaining(), 0u);
    ASSERT_EQ(m_storage->GetOneShotCount(), 2u);
    EXPECT_EQ(m_storage->GetOneShot(0)->GetParticleCount(), first);
    EXPECT_STREQ(m_storage->GetOneShot(1)->GetEffect()->GetName(), "particles\\free");
    EXPECT_GE(m_storage->GetOneShot(1)->GetSceneItem(), kFirstLiveItem);
    BinaryBuffer again;
    m_storage->SaveOneShotEffects(again);
    ASSERT_EQ(again.GetSize(), saved.GetSize());
    EXPECT_EQ(std::memcmp(again.GetData(), saved.GetData(), saved.GetSize()), 0);

    // An instance without an effect is the single byte 0.
    BinaryBuffer empty;
    ParticleEffectInst none;
    none.Save(empty);
    EXPECT_EQ(empty.GetSize(), 1u);
    EXPECT_EQ(empty.GetData()[0], 0u);
}

TEST_F(ParticleStorageTest, DamagedSavesAreRefusedWithOneErrorAndLeaveNothingBehind) {
    auto image = [](const std::string& name, uint32_t systems, uint32_t nameLength) {
        BinaryBuffer b;
        b.WriteByte(1);
        b.WriteValue(nameLength);
        b.Write(name.data(), uint32_t(name.size()));
        b.WriteValue(systems);
        return b;
    };
    const struct {
        const char* what;
        std::string name;
        uint32_t systems;
        uint32_t nameLength;
        const char* message;
    } cases[] = {
        {"a name of 64 characters", std::string(64, 'n'), 0, 64, "saved effect name of 64 characters"},
        {"a name longer than the image", "particles\\free", 0, 1000, "saved effect name of 1000 characters"},
        {"more systems than the effect", "particles\\free", 2, 14, "with 2 systems refused"},
        {"more systems than the default effect", "particles\\gone", 21, 14, "with 21 systems refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer b = image(c.name, c.systems, c.nameLength);
        LogCapture log;
        Start("particles/free");
        EXPECT_FALSE(m_inst.Load(b));
        EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(m_inst.GetEffect(), nullptr);
        EXPECT_EQ(m_inst.GetSystemCount(), 0u);
    }
    EXPECT_EQ(m_storage->GetSystemInstPool().GetLiveCount(), 0u);

    // A clock cut after its first two bytes: the flags after it are not read
    // from those bytes, and the bytes are used up.
    {
        BinaryBuffer cut = image("particles\\free", 0, 14);
        cut.WriteByte(0x01);
        cut.WriteByte(0x01);
        Start("particles/free");
        m_inst.SetAutoRelease(false);
        EXPECT_TRUE(m_inst.Load(cut));
        EXPECT_FALSE(m_inst.GetAutoRelease());
        EXPECT_FALSE(m_inst.IsActive());
        EXPECT_EQ(cut.GetRemaining(), 0u);
        m_inst.Release();
    }

    // An unknown name falls back to the default effect.
    BinaryBuffer unknown = image("particles\\gone", 0, 14);
    LogCapture log;
    EXPECT_TRUE(m_inst.Load(unknown));
    EXPECT_EQ(m_inst.GetEffect(), m_storage->GetDefaultEffect());
    EXPECT_EQ(log.Count(LOG_ERROR, "Effect 'particles\\gone' unavailable"), 1);
    EXPECT_EQ(GetScene().GetItem(m_item)->m_lightList, &m_inst.GetLights()); // the owner's item stays hooked
    m_inst.Release();
    EXPECT_EQ(GetScene().GetItem(m_item)->m_lightList, nullptr);

    // A count far beyond the bytes left reads what is there.
    BinaryBuffer many;
    many.WriteValue(uint32_t(0xFFFFFFFFu));
    many.WriteByte(0);
    many.WriteByte(0);
    EXPECT_TRUE(m_storage->LoadOneShotEffects(many));
    EXPECT_EQ(m_storage->GetOneShotCount(), 2u);
    Frames(1, 0.1f); // empty instances go at once
    EXPECT_EQ(m_storage->GetOneShotCount(), 0u);
}

} // namespace
} // namespace kyv::test

#endif
