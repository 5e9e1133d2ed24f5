// The effect entity over a particle storage of a few renderer-free effects:
// playing out and removal after play, stopping with live particles, inputs
// and properties, moves across the world wrap, the scene file's "Effect",
// the save image (whole and cut) and the object pool.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/FileServer.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "render/SceneServices.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "support/TempDataFolder.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/Variant.h"

namespace kyv::ai::entitytest {
namespace {

// At this step a rate of 30 particles a second gives about one particle a frame, and a lifetime of
// 0.5 s is 15 frames. The frame counts in the cases below are picked from that arithmetic, so
// changing the step means checking them again.
constexpr float kEffectStep = 1.0f / 30.0f;

// Effects without a drawing kind (nothing here needs a renderer), each played
// once: a one-second burst of short lives, a ten-second run of the same, and
// particles born still that live long.
constexpr struct {
    // The path under the data folder, with its extension. Entities name the same effect without
    // the extension, and read it back in lower case with backslashes, as in particles\long.
    const char* file;
    const char* text;
} kEffectFiles[] = {
    {"particles/oneshot.psys",
     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
     " binders { e s } playback_mode once cycle_time 1 }"},
    {"particles/long.psys",
     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
     " binders { e s } playback_mode once cycle_time 10 }"},
    {"particles/still.psys",
     "effect { system s { lifetime 5 move_type free } omni_emitter e { rate 30 velocity 0 }"
     " binders { e s } playback_mode once cycle_time 10 }"},
};

// The EffectEntity entry has no effect on purpose: cases that need an empty entity spawn from it,
// and EffectEntity::Create depends on an entry of this name being of the right class. The
// thrower's two keys are effect names that SpawnEffectEntityFromDef looks up, one of them empty.
constexpr char kEffectDefs[] = R"(
Def = {
  EffectEntity = { class = 'EffectEntity' },
  burst = { class = 'EffectEntity', effect = 'particles/oneshot' },
  quiet = { class = 'EffectEntity', effect = 'particles/long', static_behavior = true },
  thrower = { class = 'BaseEntity', hit = 'particles/oneshot', blank = '' },
}
)";

Matrix4 TranslationTo(float x, float y, float z) {
    return Matrix4::FromTranslation(Vec3{x, y, z});
}

class EffectEntityTest : public ContainerFixture {
protected:
    // Writes the effect files once for the whole suite, while SetUp builds a fresh particle
    // storage from them for each case. An early return leaves s_data set, so TearDownTestSuite
    // still deletes it.
    static void SetUpTestSuite() {
        ContainerFixture::SetUpTestSuite();
        s_data = new test::TempDataFolder;
        if (!s_data->Create("kyv_effect_entity")) return;
        for (const auto& file : kEffectFiles) s_data->Put(file.file, file.text);
    }
    static void TearDownTestSuite() {
        delete s_data;
        s_data = nullptr;
    }

    // The order matters: the class is registered before definitions name it, and the files are
    // indexed before the storage loads them. A failed ASSERT here keeps the case's body from
    // running, but TearDown still runs.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(EffectEntity::s_classInfo));
        ASSERT_TRUE(s_data->Index());
        ASSERT_TRUE(ParticlesStorage::Init());
        // An effect text that does not load shows up here, in the setup, and not later as a
        // puzzling particle count in some case.
        ASSERT_EQ(ParticlesStorage::Get()->GetFailedCount(), 0u);
        SetViewSetCamera(0, Vec3{});
        LoadDefs(kEffectDefs);
    }
    // Undoes SetUp and whatever a case changed in the global scene, camera and timer. The particle
    // storage goes after the entities, because their effect instances point at effects that the
    // storage holds.
    void TearDown() override {
        // The entities first: they may name definitions of either table.
        DestroyEntityContainer();
        // Null except in the case that installs a second definition table.
        if (m_otherDefs) m_otherDefs->Clear();
        m_otherDefs.reset();
        ContainerFixture::TearDown();
        // Every entity went with the container, back into the pool.
        EXPECT_EQ(EffectEntity::GetPoolLiveCount(), 0u);
        ParticlesStorage::Shutdown();
        GetFileServer()->Shutdown();
        SetViewSetCamera(0, Vec3{});
        // The wrap case gives the scene real bounds. The wrap is worked out from the bounds, so
        // they are emptied first and the wrap computed again after, or the next case would start
        // in a wrapping world.
        GetScene().m_bounds = BoundingBox{};
        GetScene().SetWrapFromBounds(0.0f);
        GetGameTimer().SetDelta(0.0f);
    }

    // Find's result is dereferenced unchecked, so def must be a key of kEffectDefs. Callers assert
    // that the result is not null before they use it, which also catches a definition of a class
    // other than EffectEntity.
    EffectEntity* SpawnEffect(const char* def, const char* name = nullptr) {
        return KyvCast<EffectEntity>(Spawn(*m_defs->Find(def), name));
    }
    // The game timer and the container's frame get the same step, so code that reads either one
    // sees the same frame length. The wrap case also measures its velocities against the delta
    // left here by the last frame.
    void Frame() {
        GetGameTimer().SetDelta(kEffectStep);
        NextFrame(kEffectStep);
    }
    static uint32_t Particles(const EffectEntity& entity) {
        return entity.GetEffectInstance().GetParticleCount();
    }
    // No effect reads as an empty string, so a missing effect fails a name comparison with a
    // readable message where a null name would crash the case.
    static std::string EffectName(const EffectEntity& entity) {
        const ParticleEffect* effect = entity.GetEffectInstance().GetEffect();
        return effect != nullptr ? effect->GetName() : "";
    }

    // Shared by the cases of the suite and owned here: made in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline test::TempDataFolder* s_data = nullptr;
    // A second definition table a case installs in place of the first.
    std::unique_ptr<EntityDefs> m_otherDefs;
};

// The one-second run emits for about 30 frames and the last particle lives 15 more, so the end is
// due near frame 45 and the limit of 90 leaves room. The removal must come exactly one frame after
// the first frame that ends stopped and empty.
TEST_F(EffectEntityTest, KillAfterPlayRemovesTheEntityInTheFirstUpdateAfterItsLastParticleDied) {
    EffectEntity* entity = SpawnEffect("burst");
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(EffectName(*entity), "particles\\oneshot");
    ASSERT_TRUE(entity->AcceptEvent("StartKillAfterPlay", nullptr, nullptr, Variant()));

    uint32_t most = 0;
    int lastDied = -1;
    int removed = -1;
    for (int frame = 0; frame < 90 && removed < 0; ++frame) {
        Frame();
        // The loop ends as soon as the removal is seen. A removed entity is deleted a few flushes
        // later, so its pointer must not be used in further frames.
        if (entity->IsRemoved()) {
            removed = frame;
            break;
        }
        most = std::max(most, Particles(*entity));
        // Both conditions are needed: a count of zero alone could also hold before the first
        // particle is emitted. Only the first such frame is kept.
        if (lastDied < 0 && !entity->IsPlayed() && Particles(*entity) == 0) lastDied = frame;
    }
    // Without this the case could pass on an effect that plays out without emitting a single
    // particle.
    EXPECT_GT(most, 5u) << "the effect never emitted";
    ASSERT_GE(lastDied, 0);
    EXPECT_EQ(removed, lastDied + 1);
}

TEST_F(EffectEntityTest, AStoppedEffectUpdatesUntilItsParticlesDieThenLeavesTheListAndStays) {
    EffectEntity* entity = SpawnEffect("quiet");
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entity->GetEffectInstance().GetVisibleOnly()); // static_behavior
    // The definition's static behaviour would wait for a view; this effect
    // plays unseen.
    entity->SetStaticBehavior(false);
    // Nine frames are 0.3 s, less than the 0.5 s lifetime, so the particles emitted so far are
    // still alive when the stop comes.
    for (int frame = 0; frame < 9; ++frame) Frame();
    ASSERT_GT(Particles(*entity), 0u);

    // Stop ends the play and puts the clock back to zero, but leaves the live particles to the
    // updates that follow.
    entity->AcceptEvent("Stop", nullptr, nullptr, Variant());
    EXPECT_FALSE(entity->IsPlayed());
    EXPECT_EQ(entity->GetEffectInstance().GetTime(), 0.0f);
    int frames = 0;
    // The count is taken before the frame: a frame that starts with particles must leave the
    // entity updating, even when the last of them dies in it. The entity may leave the list only
    // in a frame that starts empty. The limit of 60 keeps a failure from looping forever.
    while (entity->IsUpdating() && frames < 60) {
        const bool hadParticles = Particles(*entity) > 0;
        Frame();
        ++frames;
        if (hadParticles) {
            EXPECT_TRUE(entity->IsUpdating()) << "frame " << frames;
        }
    }
    EXPECT_FALSE(entity->IsUpdating());
    EXPECT_EQ(Particles(*entity), 0u);
    // The youngest particle has close to 15 frames left at the stop, so a count of three or less
    // would mean that the particles were dropped, not played out.
    EXPECT_GT(frames, 3) << "the live particles did not finish their lives";
    // No removal after play was asked for, so the entity must stay in the container under its id,
    // however long it has been idle.
    for (int frame = 0; frame < 5; ++frame) Frame();
    EXPECT_FALSE(entity->IsRemoved());
    EXPECT_EQ(m_container->GetEntity(entity->m_id), entity);
}

TEST_F(EffectEntityTest, InputsStartPauseToggleAndDropTheParticles) {
    EffectEntity* entity = SpawnEffect("burst");
    ASSERT_NE(entity, nullptr);
    // Six frames are 0.2 s, so no particle reaches the end of its 0.5 s life. No frame runs
    // between the inputs below, which is why the count can be compared exactly with this one.
    for (int frame = 0; frame < 6; ++frame) Frame();
    const uint32_t alive = Particles(*entity);
    ASSERT_GT(alive, 0u);
    const float time = entity->GetEffectInstance().GetTime();

    entity->AcceptEvent("Pause", nullptr, nullptr, Variant());
    EXPECT_FALSE(entity->IsPlayed());
    // Pause keeps the clock where it is, whereas a stop returns it to zero. This is what tells the
    // two apart, since IsPlayed answers false for both.
    EXPECT_EQ(entity->GetEffectInstance().GetTime(), time);
    // The first toggle starts the paused effect without asking for removal after play. The second
    // acts on a playing effect and stops it, so the clock goes to zero while the particles stay.
    entity->AcceptEvent("Toggle", nullptr, nullptr, Variant());
    EXPECT_TRUE(entity->IsPlayed());
    EXPECT_FALSE(entity->GetEffectInstance().GetAutoRelease());
    entity->AcceptEvent("Toggle", nullptr, nullptr, Variant());
    EXPECT_FALSE(entity->IsPlayed());
    EXPECT_EQ(entity->GetEffectInstance().GetTime(), 0.0f);
    EXPECT_EQ(Particles(*entity), alive);

    // Dropping everything keeps the removal after play: the entity goes at
    // its next update.
    entity->AcceptEvent("StartKillAfterPlay", nullptr, nullptr, Variant());
    entity->AcceptEvent("StopImmediately", nullptr, nullptr, Variant());
    EXPECT_EQ(Particles(*entity), 0u);
    EXPECT_FALSE(entity->IsPlayed());
    // StopImmediately leaves the effect stopped with no particles, which is the state that removal
    // after play waits for, so one frame is enough.
    Frame();
    EXPECT_TRUE(entity->IsRemoved());
}

TEST_F(EffectEntityTest, RateIsNeverNegative) {
    EffectEntity* entity = SpawnEffect("burst");
    ASSERT_NE(entity, nullptr);
    const struct {
        float rate;
        float stored;
    } cases[] = {{-2.0f, 0.0f}, {0.5f, 0.5f}, {3.0f, 3.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        entity->SetRate(c.rate);
        EXPECT_EQ(entity->GetEffectInstance().GetRateScale(), c.stored) << c.rate;
    }
}

TEST_F(EffectEntityTest, ScriptMethodsStartStopRestartAndChangeTheEffect) {
    EffectEntity* entity = SpawnEffect("burst");
    ASSERT_NE(entity, nullptr);
    lua_State* state = GetScriptServer().GetState();
    // The entity becomes the script global fx, which the chunks below call methods on.
    ScriptServer::PushObject(state, entity);
    lua_setglobal(state, "fx");
    // Runs a chunk and answers IsPlayed as text, read back through a global variable. If the chunk
    // fails, that global still holds the answer of the run before, so the EXPECT on ExecuteString
    // is what reports the failure.
    const auto run = [&](const std::string& chunk) {
        const std::string text = chunk + "\nresult = tostring(fx:IsPlayed())";
        EXPECT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "fx")) << GetScriptServer().GetLastMessage();
        lua_getglobal(state, "result");
        const char* result = lua_tostring(state, -1);
        // The text is copied before the pop, since Lua keeps the string's pointer valid only while
        // the value is on the stack. The single pop leaves the stack as it was found.
        const std::string out = result != nullptr ? result : "";
        lua_pop(state, 1);
        return out;
    };
    // Steps in order on one entity: the answer of IsPlayed after each, the
    // removal after play, frames run after it and whether particles live
    // (-1: not checked).
    const struct {
        const char* chunk;
        const char* played;
        bool autoRelease;
        int32_t frames;
        int32_t particles;
    } steps[] = {
        {"fx:Stop()", "false", false, 0, -1},
        {"fx:Start(true)", "true", true, 6, 1},
        {"fx:Stop()", "false", true, 0, 1}, // live particles finish their lives
        {"fx:Restart(false)", "true", false, 0, 0},
        {"fx:SetRate(-2)", "true", false, 0, -1},
    };
    // The steps build on one another, so their order matters. Start(true) turns removal after play
    // on, Stop leaves it on and keeps the particles, and Restart(false) turns it off and drops
    // them.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.chunk);
        EXPECT_EQ(run(step.chunk), step.played);
        EXPECT_EQ(entity->GetEffectInstance().GetAutoRelease(), step.autoRelease);
        for (int32_t i = 0; i < step.frames; ++i) Frame();
        if (!entity->IsPlayed()) {
            EXPECT_EQ(entity->GetEffectInstance().GetTime(), 0.0f);
        }
        if (step.particles >= 0) {
            EXPECT_EQ(Particles(*entity) > 0, step.particles == 1);
        }
    }
    // The last step asked for -2, so the rate is held at zero through the script as well.
    EXPECT_EQ(entity->GetEffectInstance().GetRateScale(), 0.0f);
    run("fx:SetRate(0.5)");
    EXPECT_EQ(entity->GetEffectInstance().GetRateScale(), 0.5f);
    run("fx:SetEffect('particles/long')");
    EXPECT_TRUE(entity->PlaysEffect("particles/long"));
}

TEST_F(EffectEntityTest, PropertiesSetTheEffectAndPlayFromText) {
    EffectEntity* entity = SpawnEffect("EffectEntity");
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(entity->IsUpdating()); // nothing to play yet
    EXPECT_FALSE(entity->m_effectSet);

    // The name is given with capitals and a forward slash to show that it is brought to the
    // storage's form. Setting the effect also makes the entity updating and clears its no-drawing
    // flag.
    EXPECT_TRUE(entity->SetProperty("effect", "Particles/Long"));
    EXPECT_EQ(EffectName(*entity), "particles\\long");
    EXPECT_TRUE(entity->m_effectSet);
    EXPECT_TRUE(entity->IsUpdating());
    EXPECT_EQ(entity->m_flags & kEntityNoDrawing, 0);
    Variant value;
    ASSERT_TRUE(entity->GetProperty("effect", value));
    EXPECT_STREQ(value.ToString(), "particles\\long");

    const struct {
        const char* text;
        bool plays;
    } cases[] = {{"no", false}, {"YES", true}, {"0", false}, {"true", true}, {"", false}, {"1", true}};
    // The expected answers alternate, so from the second row on each text has to change the state
    // left by the row before. YES shows that case does not matter, and an empty text counts as no.
    // The startup play follows the same value.
    for (const auto& c : cases) {
        EXPECT_TRUE(entity->SetProperty("isPlayed", c.text)) << c.text;
        EXPECT_EQ(entity->IsPlayed(), c.plays) << c.text;
        EXPECT_EQ(entity->m_startupPlay, c.plays) << c.text;
    }

    // An empty name is no effect property: the effect stays.
    entity->SetProperty("effect", "");
    EXPECT_EQ(EffectName(*entity), "particles\\long");
}

TEST_F(EffectEntityTest, AnUnknownEffectIsReportedAndTheDefaultEffectTakesItsPlace) {
    EffectEntity* entity = SpawnEffect("burst");
    ASSERT_NE(entity, nullptr);
    // Clearing the log here makes the comparison below cover exactly the messages of SetEffect, so
    // a second error would fail it too.
    m_log->Clear();
    // False means that the named effect was not found, not that the entity has none: the storage's
    // default effect is in place afterwards.
    EXPECT_FALSE(entity->SetEffect("particles/nothing"));
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{"Effect 'particles/nothing' unavailable"});
    EXPECT_EQ(entity->GetEffectInstance().GetEffect(), ParticlesStorage::Get()->GetDefaultEffect());
}

TEST_F(EffectEntityTest, DefinitionKeysSpawnPlayingEffectEntities) {
    BaseEntity* thrower = Spawn(*m_defs->Find("thrower"), "thrower");
    ASSERT_NE(thrower, nullptr);
    const struct {
        const char* key;
        bool removeWhenDone;
        bool spawns;
    } cases[] = {
        {"hit", true, true}, {"hit", false, true}, {"blank", true, false}, {"missing", false, false}};
    // The count is taken anew for each row, because the entities spawned by earlier rows stay in
    // the container. An empty value and an absent key both add nothing and answer null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const int32_t before = m_container->GetAllEntities().GetCount();
        EffectEntity* effect = thrower->SpawnEffectEntityFromDef(c.key, c.removeWhenDone);
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), before + (c.spawns ? 1 : 0));
        if (!c.spawns) {
            EXPECT_EQ(effect, nullptr);
            continue;
        }
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(EffectName(*effect), "particles\\oneshot");
        EXPECT_TRUE(effect->IsPlayed());
        EXPECT_TRUE(effect->IsUpdating());
        EXPECT_EQ(effect->GetEffectInstance().GetAutoRelease(), c.removeWhenDone);
    }
}

TEST_F(EffectEntityTest, CreateRefusesADefinitionOfAnotherClass) {
    // With the fixture's own definitions Create succeeds. The entity it makes stays in the
    // container and is part of the count taken below.
    ASSERT_NE(EffectEntity::Create(), nullptr);
    ASSERT_TRUE(GetScriptServer().ExecuteString("Def = { EffectEntity = { class = 'BaseEntity' } }", "defs"));
    // Held by the fixture and not by a local variable, because entities made under this table may
    // still name its definitions until TearDown destroys the container.
    m_otherDefs = std::make_unique<EntityDefs>();
    ASSERT_TRUE(m_otherDefs->Load());
    SetEntityDefs(m_otherDefs.get());
    const int32_t before = m_container->GetAllEntities().GetCount();
    EXPECT_EQ(EffectEntity::Create(), nullptr);
    // The entity made was removed again.
    ASSERT_EQ(m_container->GetAllEntities().GetCount(), before + 1);
    int32_t removed = 0;
    for (int32_t i = 0; i < m_container->GetAllEntities().GetCount(); ++i)
        removed += m_container->GetAllEntities().GetAt(i)->IsRemoved() ? 1 : 0;
    EXPECT_EQ(removed, 1);
}

TEST_F(EffectEntityTest, AKinematicMoveAcrossTheWrapCarriesTheParticlesTheShortWay) {
    Scene& scene = GetScene();
    // The world is 200 units wide along x with its seam at 100 and -100. The entity is placed at
    // 99, one unit before the seam.
    scene.m_bounds = BoundingBox{Vec3{-100.0f, -50.0f, -100.0f}, Vec3{100.0f, 50.0f, 100.0f}};
    scene.SetWrapFromBounds(0.0f);
    EffectEntity* entity = SpawnEffect("EffectEntity");
    ASSERT_NE(entity, nullptr);
    entity->SetTransform(TranslationTo(99.0f, 0.0f, 0.0f));
    SetViewSetCamera(0, Vec3{99.0f, 0.0f, 0.0f});
    // Particles with no velocity and a life of five seconds keep their box the same during the
    // case, so a shift in it comes from the entity's move.
    entity->SetEffect("particles/still");
    for (int frame = 0; frame < 6; ++frame) Frame();
    ASSERT_GT(Particles(*entity), 0u);
    const BoundingBox before = entity->GetEffectInstance().ComputeBounds();
    ASSERT_NEAR(before.min.x, 99.0f, 1.0f); // the particles' own size widens the box

    // Two units on, past the seam: the particles come along by the world's
    // width, and the move measured is the two units, not the width.
    entity->SetKinematicTransform(TranslationTo(-99.0f, 0.0f, 0.0f));
    const BoundingBox after = entity->GetEffectInstance().ComputeBounds();
    EXPECT_NEAR(after.min.x, before.min.x - 200.0f, 0.01f);
    EXPECT_NEAR(after.max.x, before.max.x - 200.0f, 0.01f);
    EXPECT_NEAR(entity->m_velocity.x, 2.0f / kEffectStep, 0.5f);
    EXPECT_NEAR(entity->GetEffectInstance().GetTransform().GetTranslation().x, -99.0f, 1e-4f);

    // A move within the world is the plain difference; the velocity goes to
    // the effect once.
    entity->SetKinematicTransform(TranslationTo(-98.0f, 0.0f, 0.0f));
    EXPECT_NEAR(entity->m_velocity.x, 1.0f / kEffectStep, 0.5f);
    // A velocity left standing after this frame would act on the effect again although the entity
    // no longer moves.
    Frame();
    EXPECT_EQ(entity->m_velocity.x, 0.0f);
}

TEST_F(EffectEntityTest, TheSceneFileNamesTheEffectOnlyWhereTheDefinitionWouldNotGiveIt) {
    const struct {
        const char* def;
        const char* setEffect; // null: the definition's
        const char* written;   // null: no attribute
    } cases[] = {
        {"burst", nullptr, nullptr},
        {"burst", "particles/oneshot", nullptr},
        {"burst", "particles/still", "particles\\still"},
        // A definition without an effect gives none back on load: the
        // entity's own is written, or a placed effect would be lost.
        {"EffectEntity", "particles/still", "particles\\still"},
        {"EffectEntity", nullptr, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + (c.setEffect ? c.setEffect : "-"));
        // The running index gives the entities different names, since those of earlier rows are
        // still in the container.
        EffectEntity* entity = SpawnEffect(c.def, ("fx" + std::to_string(index++)).c_str());
        ASSERT_NE(entity, nullptr);
        if (c.setEffect != nullptr) entity->SetEffect(c.setEffect);
        xml::Document document;
        xml::Node element = xml::Node::AppendChild(document.Root(), "Entity");
        ASSERT_TRUE(entity->Save(element));
        // A missing pugixml attribute comes back as an empty handle that tests false, which is how
        // the rows without a written effect are told from one written empty.
        const pugi::xml_attribute effect = element.attribute("Effect");
        if (c.written == nullptr)
            EXPECT_FALSE(effect);
        else
            EXPECT_STREQ(effect.value(), c.written);
    }
}

TEST_F(EffectEntityTest, TheSceneFileSetsTheEffectTheCullDistanceAndTheStartupPlay) {
    // The first two differ in isPlayed, and the third has an empty Effect over a definition that
    // names one, so its own effect must stay.
    const char* text =
        "<Scene><EntityContainer>"
        "<Entity Name='waiting' Def='EffectEntity' Pos='0 0 0' maxViewDist='50' Effect='particles/long'/>"
        "<Entity Name='playing' Def='EffectEntity' Pos='0 0 0' Effect='particles/long' isPlayed='1'/>"
        "<Entity Name='kept' Def='burst' Pos='0 0 0' Effect='' isPlayed='yes' maxViewDist='50'/>"
        "</EntityContainer></Scene>";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text, std::strlen(text)));
    ASSERT_TRUE(m_container->LoadScene(document.Root().child("Scene").child("EntityContainer")));

    auto* waiting = KyvCast<EffectEntity>(m_container->FindEntityByName("waiting"));
    auto* playing = KyvCast<EffectEntity>(m_container->FindEntityByName("playing"));
    auto* kept = KyvCast<EffectEntity>(m_container->FindEntityByName("kept"));
    ASSERT_TRUE(waiting != nullptr && playing != nullptr && kept != nullptr);
    EXPECT_EQ(EffectName(*waiting), "particles\\long");
    EXPECT_EQ(EffectName(*kept), "particles\\oneshot");
    // The cull distance follows the view distance the file gives, also for
    // the effect the definition made before the file was read.
    for (const EffectEntity* entity : {waiting, kept}) {
        // The instance holds the squared distance, so the product of share and view distance is
        // squared before comparing.
        const float cull = EffectEntity::kCullShare * entity->GetEffectiveViewDist();
        EXPECT_FLOAT_EQ(entity->GetEffectInstance().GetViewDistanceSq(), cull * cull) << entity->GetName();
    }
    for (const EffectEntity* entity : {waiting, playing, kept}) {
        SCOPED_TRACE(entity->GetName());
        EXPECT_TRUE(entity->GetEffectInstance().GetVisibleOnly());
        // Loading an effect from the scene file does not start it: without isPlayed the entity
        // neither plays nor updates.
        const bool plays = entity != waiting;
        EXPECT_EQ(entity->IsUpdating(), plays);
        EXPECT_EQ(entity->IsPlayed(), plays);
        EXPECT_EQ(entity->m_startupPlay, plays);
    }
    // Waiting for a start, which a toggle gives.
    waiting->AcceptEvent("Toggle", nullptr, nullptr, Variant());
    EXPECT_TRUE(waiting->IsPlayed());
    EXPECT_TRUE(waiting->IsUpdating());
}

TEST_F(EffectEntityTest, TheSaveImageRestoresTheEffectAndACutImageIsRefused) {
    EffectEntity* saved = SpawnEffect("burst");
    ASSERT_NE(saved, nullptr);
    saved->SetLocalPosition(Vec3{1.0f, 2.0f, 3.0f});
    saved->SetRate(0.5f);
    for (int frame = 0; frame < 8; ++frame) Frame();
    ASSERT_GT(Particles(*saved), 0u);
    BinaryBuffer image;
    ASSERT_TRUE(saved->SaveState(image));

    // Restored into an entity whose definition has no effect, so the effect's name, particles and
    // rate can come only from the image.
    EffectEntity* restored = SpawnEffect("EffectEntity");
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(EffectName(*restored), "particles\\oneshot");
    EXPECT_EQ(Particles(*restored), Particles(*saved));
    EXPECT_EQ(restored->GetEffectInstance().GetTime(), saved->GetEffectInstance().GetTime());
    EXPECT_EQ(restored->GetEffectInstance().GetRateScale(), 0.5f);
    // The instance must be tied to the scene item of the entity it was restored into, not to that
    // of the saved one.
    EXPECT_EQ(restored->GetEffectInstance().GetSceneItem(), restored->m_sceneItem);
    EXPECT_TRUE(restored->m_hasLocalTransform);
    EXPECT_TRUE(restored->m_localTransform == saved->m_localTransform);

    // Cut anywhere, nothing reads past the image's end (the sanitizers
    // watch). The instance's reader takes its record's last 63 bytes (clock,
    // flags, rate, view distance, transform) each only when it is there;
    // everywhere else a cut image is refused: in the base's part, in the
    // instance's name and systems, and in the entity's own fields after it.
    image.SetReadPos(0);
    std::vector<uint8_t> bytes(image.GetRemaining());
    ASSERT_TRUE(image.Read(bytes.data(), uint32_t(bytes.size())));
    BinaryBuffer instance;
    saved->GetEffectInstance().Save(instance);
    // After the instance's record the image holds one byte and a 4x3 matrix, the entity's own
    // fields. Counting back from the end finds where the record stops without knowing the size of
    // the base's part. A field added to the entity's save must be counted here too.
    const size_t instanceEnd = bytes.size() - 1 - BinaryBuffer::kMatrix43Size;
    const size_t optionalTail = instanceEnd - 63;
    ASSERT_GT(instance.GetSize(), 63u);
    EffectEntity* target = SpawnEffect("EffectEntity");
    ASSERT_NE(target, nullptr);
    // One entity takes the cuts in turn, so a refused restore must leave it fit for the next. The
    // lengths inside the optional tail go without a check of the answer: with a record ending at
    // 200, these are 137 to 199, while 136 and 200 must be refused.
    for (size_t length = 0; length < bytes.size(); ++length) {
        BinaryBuffer cut;
        ASSERT_TRUE(cut.Write(bytes.data(), uint32_t(length)));
        const bool restored = target->RestoreState(cut);
        if (length < optionalTail || length >= instanceEnd) {
            EXPECT_FALSE(restored) << "cut at " << length << " of " << bytes.size();
        }
        EXPECT_EQ(target->GetEffectInstance().GetSceneItem(), target->m_sceneItem);
    }
}

TEST_F(EffectEntityTest, ThePoolHandsFreedObjectsOutFirstAndKeepsItsPages) {
    constexpr int kCount = 40;
    std::set<const void*> first;
    std::vector<EffectEntity*> entities;
    for (int i = 0; i < kCount; ++i) {
        EffectEntity* entity = SpawnEffect("EffectEntity");
        ASSERT_NE(entity, nullptr);
        entities.push_back(entity);
        first.insert(entity);
    }
    // A set holds no duplicates, so its size shows that the 40 live entities have 40 different
    // addresses.
    EXPECT_EQ(first.size(), size_t(kCount));
    EXPECT_EQ(EffectEntity::GetPoolLiveCount(), uint32_t(kCount));
    const uint32_t pages = EffectEntity::GetPoolPageCount();
    EXPECT_GE(pages, 2u) << "40 entities fit no 32 KB page";

    // Deleted two flushes after removal; the last one freed comes back first.
    for (EffectEntity* entity : entities) entity->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(EffectEntity::GetPoolLiveCount(), 0u);
    // Kept as a bare address, for comparison only, since the object behind it is gone.
    const void* lastFreed = entities.back();
    std::set<const void*> second;
    for (int i = 0; i < kCount; ++i) {
        EffectEntity* entity = SpawnEffect("EffectEntity");
        ASSERT_NE(entity, nullptr);
        if (i == 0) {
            EXPECT_EQ(static_cast<const void*>(entity), lastFreed);
        }
        second.insert(entity);
    }
    // The second round must use exactly the addresses of the first, in whatever order, and need no
    // new page.
    EXPECT_EQ(second, first);
    EXPECT_EQ(EffectEntity::GetPoolPageCount(), pages);
}

} // namespace
} // namespace kyv::ai::entitytest
