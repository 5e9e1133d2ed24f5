// The level's environment settings, fog entities and fogscapes: the fog
// blend's timing and colour steps (a blend time of 0 or less applies at
// once), the fogscapes visited two an update and the nearest taking over,
// the light direction through the engine's cvars and back, the values a
// level node without a key gives, the one global instance, the saved state
// with its bounded fogscape list, and what the level environment reader
// answers. The engine's fog and light cvars are the renderer's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/EnvFog.h"
#include "entities/EnvironmentSettings.h"
#include "physics/PhysicsWorld.h"
#include "render/Camera.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "support/TempUserFolder.h"
#include "tools/levelgen/LevelGen.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/LevelEnvironment.h"
#include "world/entity/Variant.h"
#include "world/game/GameLogic.h"

namespace kyv::game {
namespace {

// Lua source for the entity definitions. The names on the left are the ones the spawn helpers pass
// to SpawnEntityByDefName, so a test that spawns another kind of entity needs an entry here first.
constexpr const char* kEnvSettingsDefs = "Def = {"
                                         " EnvironmentSettings = { class = 'EnvironmentSettings' },"
                                         " EnvFog = { class = 'EnvFog' },"
                                         " EnvFogscape = { class = 'EnvFogscape' },"
                                         "}";

// The cvars both fixtures put back to their defaults after a test. A test that writes another cvar
// has to add its name here, or the value leaks into the tests that run later in the same process.
constexpr const char* kEnvTouchedCvars[] = {"g_fogColor",      "g_fogNearDist",    "g_fogFarDist",   "g_fogPower",
                                         "g_fogThreshold",  "g_lightDir",       "g_lightDirVert", "g_fogBlendTime",
                                         "g_sunFlareSize",  "g_sunFlareOccl",   "g_sunFlareAngle", "g_sunFlareColor",
                                         "g_ambientColor",  "g_diffuseColor",   "g_specularColor", "mp_poseWindYaw",
                                         "g_exposureScale", "g_shadowDistance", "g_shadowMaxHeight"};

// Hands out a reference, so callers can chain on it without a null check. An unknown name is
// reported as a failure and the shared dummy is returned, which lets the test run on instead of
// dereferencing null.
Cvar& EnvCvarNamed(const char* name) {
    Cvar* cvar = FindCvar(name);
    EXPECT_NE(cvar, nullptr) << name;
    static Cvar s_missing("test_env_missing", "0");
    return cvar != nullptr ? *cvar : s_missing;
}

// The tests give each fog a different end distance, so this one value tells which fog is in force
// and how far a blend has come.
float EnvFarDist() { return EnvCvarNamed("g_fogFarDist").GetFloat(); }

class EnvironmentSettingsTest : public ::testing::Test {
protected:
    // The two guards are there because tests share one process: closing the registration and
    // creating the dispatcher happen once, whichever test comes first. The log capture starts
    // before the world does, so messages from the start are caught too.
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        for (const char* name : kEnvTouchedCvars) ASSERT_NE(FindCvar(name), nullptr) << name;
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kEnvSettingsDefs, m_defs);
        // A fatal assertion inside a helper only returns from that helper, so the failure has to
        // be asked for here before the container is created.
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        // Distances to fogscapes are taken from the current camera. The positions used below work
        // as distances from the origin, so moving this camera would change which fogscape is the
        // nearest.
        SetCurrentCamera(&m_camera);
        GetGameTimer().SetGameTime(0.0f);
    }
    // Undoes SetUp in an order that leaves no global pointer on something already gone: the camera
    // is unset first because it is a member of this fixture, and the definitions are unset before
    // their table is cleared.
    void TearDown() override {
        SetCurrentCamera(nullptr);
        ai::DestroyEntityContainer();
        // Destroying the container must also release the global settings. If it did not, the first
        // settings spawned by the next test would not become the global ones.
        EXPECT_EQ(EnvironmentSettings::GetGlobal(), nullptr);
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        GetGameTimer().SetGameTime(0.0f);
        for (const char* name : kEnvTouchedCvars)
            if (Cvar* cvar = FindCvar(name)) cvar->SetFromString(cvar->GetDefault());
        m_log.reset();
    }

    // The entity is spawned but not post-loaded, which is already enough to make it the global
    // instance when there is none. A null result is reported here and still returned, so callers
    // assert on it before use.
    EnvironmentSettings* SpawnSettings(const char* name) {
        auto* settings = EnvironmentSettings::Cast(m_container->SpawnEntityByDefName(name, "EnvironmentSettings"));
        EXPECT_NE(settings, nullptr);
        return settings;
    }
    // A registered fogscape at the point whose fog ends at fogEnd.
    EnvFogscape* SpawnFogscape(const Vec3& position, float fogEnd) {
        auto* fogscape = EnvFogscape::Cast(
            m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("scape"), "EnvFogscape"));
        EXPECT_NE(fogscape, nullptr);
        if (fogscape == nullptr) return nullptr;
        fogscape->SetPos(position);
        fogscape->m_fogEnd = fogEnd;
        // Post-load is what registers the fogscape with the global settings, so position and fog
        // end are set before it. Its result is dropped on purpose: a refused fogscape is still
        // returned, which the orphan test and the test of the 128 limit rely on.
        fogscape->PostLoad();
        return fogscape;
    }
    // Removed and deleted (the container deletes two flushes later).
    void Dispose(BaseEntity* entity) {
        if (entity != nullptr) entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
    // The time is absolute, not a step. It is set before the update because a blend works out its
    // progress from the game clock.
    void UpdateAt(BaseEntity& entity, float time) {
        GetGameTimer().SetGameTime(time);
        entity.Update();
    }

    ai::EntityDefs m_defs;
    // Borrowed: the container belongs to the ai module and is gone after DestroyEntityContainer in
    // TearDown.
    ai::EntityContainer* m_container = nullptr;
    Camera m_camera;
    std::unique_ptr<test::LogCapture> m_log;
};

// Progress is the time since the switch divided by the blend time. With 0.2 s, game time 10.1 is
// half way: 1000 + (200 - 1000) * 0.5 = 600. At 10.2 the target is reached but the blend still
// counts as running; the first update past the end stops it.
TEST_F(EnvironmentSettingsTest, FogscapeSwitchBlendsOverTheBlendTime) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // One update at the given game time, with the far distance and the blending state expected
    // right after it.
    struct Step {
        float time;
        float far;
        bool blending;
    };
    struct Case {
        const char* what;
        float blendTime;
        std::vector<Step> steps;
    };
    // The fog ends at 1000 when the fogscape (ending at 200) takes over at
    // game time 10.
    const Case cases[] = {
        {"0.2 s", 0.2f, {{10.0f, 1000.0f, true}, {10.1f, 600.0f, true}, {10.2f, 200.0f, true},
                          {10.21f, 200.0f, false}}},
        {"at once", 0.0f, {{10.0f, 200.0f, false}}},
        {"negative", -1.0f, {{10.0f, 200.0f, false}}},
        {"not a number", kNaN, {{10.0f, 200.0f, false}}},
    };
    // All cases run in one world, so each sets both cvars again and deletes its settings at the
    // end. Settings left alive would stay global and collect the next case's fogscape.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvCvarNamed("g_fogBlendTime").SetFloat(c.blendTime);
        // The start of the blend. The case before left this cvar at 200, from where a blend to 200
        // would show nothing.
        EnvCvarNamed("g_fogFarDist").SetFloat(1000.0f);
        EnvironmentSettings* settings = SpawnSettings("map_env_settings");
        EnvFogscape* scape = SpawnFogscape(Vec3{5.0f, 0.0f, 0.0f}, 200.0f);
        ASSERT_TRUE(settings != nullptr && scape != nullptr);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.time);
            // The first update both chooses the fogscape and starts the blend. With a blend time
            // that is not above 0 the new fog is already in the cvars when this same update
            // returns.
            UpdateAt(*settings, step.time);
            EXPECT_EQ(settings->GetCurrentFogscape(), scape);
            // The tolerance covers the rounding of the clock: a float near 10 is off by up to
            // about 5e-7, which the blend of 800 units in 0.2 s turns into about 0.002.
            EXPECT_NEAR(EnvFarDist(), step.far, 0.01f);
            EXPECT_EQ(settings->IsFogBlending(), step.blending);
        }
        // Only marked for removal here; the two flushes inside Dispose then delete it together
        // with the settings.
        scape->Remove();
        Dispose(settings);
    }
}

// Each of the four bytes is blended by itself, so nothing carries from one channel into the next.
// Halves round to the even number; rounding them up instead would turn the last case into
// 0x01010101.
TEST_F(EnvironmentSettingsTest, ColoursBlendChannelByChannel) {
    struct Case {
        uint32_t from, to;
        float t;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x10101010u, 0x30303030u, 0.5f, 0x20202020u}, // 16 and 48 give 32 in every channel
        {0x10203040u, 0x30303030u, 0.0f, 0x10203040u},
        {0x10203040u, 0x30303030u, 1.0f, 0x30303030u},
        {0xFF000000u, 0x00FF00FFu, 0.5f, 0x80800080u}, // 127.5 rounds to the even 128
        {0x00000000u, 0x01010101u, 0.5f, 0x00000000u}, // 0.5 rounds to the even 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(LerpColour(c.from, c.to, c.t), c.expected);
    }
    // The colour goes through the same per-channel blend and the four floats are blended linearly,
    // for example the end: 100 + (300 - 100) * 0.5 = 200.
    const FogValues half = LerpFog({0x10101010u, 0.0f, 100.0f, 1.0f, 0.0f}, {0x30303030u, 10.0f, 300.0f, 3.0f, 1.0f}, 0.5f);
    EXPECT_EQ(half.color, 0x20202020u);
    EXPECT_FLOAT_EQ(half.start, 5.0f);
    EXPECT_FLOAT_EQ(half.end, 200.0f);
    EXPECT_FLOAT_EQ(half.power, 2.0f);
    EXPECT_FLOAT_EQ(half.threshold, 0.5f);
}

// Each update visits two list entries, starting at the stored index and wrapping round, so a
// nearer fogscape may take over only some updates after it came into range.
TEST_F(EnvironmentSettingsTest, FogscapesAreVisitedTwoAnUpdateAndTheNearestTakesOver) {
    // Without a blend the winner's fog is in the cvars after the same update, so the far distance
    // can be checked at each step.
    EnvCvarNamed("g_fogBlendTime").SetFloat(0.0f);
    EnvironmentSettings* settings = SpawnSettings("map_env_settings");
    ASSERT_NE(settings, nullptr);
    // The array follows the order of registration, so its indices are also those of the settings'
    // list. The distances from the camera are 10, 20 and 5, and each fog end is different.
    EnvFogscape* scapes[] = {SpawnFogscape(Vec3{10.0f, 0.0f, 0.0f}, 110.0f),
                             SpawnFogscape(Vec3{20.0f, 0.0f, 0.0f}, 120.0f),
                             SpawnFogscape(Vec3{0.0f, 0.0f, 5.0f}, 105.0f)};
    ASSERT_EQ(settings->GetFogscapeCount(), 3);
    // Visits 0 and 1, then 2 and 0, then 1 and 2.
    const struct {
        // The index is left at 3 after the last entry is visited, not set back to 0; the wrap
        // happens when the next visit is due. The current fogscape goes from 0, at distance 10, to
        // 2, at distance 5, when the second update reaches it.
        int32_t next;
        int32_t current;
    } steps[] = {{2, 0}, {1, 2}, {3, 2}};
    float time = 1.0f;
    for (const auto& step : steps) {
        UpdateAt(*settings, time += 1.0f);
        EXPECT_EQ(settings->GetNextFogscapeIndex(), step.next);
        EXPECT_EQ(settings->GetCurrentFogscape(), scapes[step.current]);
        EXPECT_FLOAT_EQ(EnvFarDist(), scapes[step.current]->m_fogEnd);
    }

    // One as near as the current one does not take over; a disabled one,
    // or one past 100 units, never does; a nearer one does.
    EnvFogscape* same = SpawnFogscape(Vec3{5.0f, 0.0f, 0.0f}, 1.0f);
    // Registered at a distance of 0.5 and moved away afterwards, so a distance remembered from the
    // registration would let it win. The position has to be read when the fogscape is checked.
    EnvFogscape* far = SpawnFogscape(Vec3{0.0f, 0.0f, 0.5f}, 2.0f);
    far->SetPos(Vec3{101.0f, 0.0f, 0.0f});
    // At distance 1 it is nearer than the current one at 5, so being disabled is all that keeps it
    // out. Enabling it below, with nothing else changed, lets it win.
    EnvFogscape* off = SpawnFogscape(Vec3{0.0f, 0.0f, 1.0f}, 3.0f);
    off->AcceptEvent("Disable", nullptr, nullptr, ai::Variant());
    // Asks each fogscape directly, which leaves the two-an-update order out of this part of the
    // test.
    for (EnvFogscape* scape : {same, far, off}) {
        scape->UpdateActive();
        EXPECT_EQ(settings->GetCurrentFogscape(), scapes[2]);
    }
    off->AcceptEvent("Enable", nullptr, nullptr, ai::Variant());
    off->UpdateActive();
    EXPECT_EQ(settings->GetCurrentFogscape(), off);

    // Removing the current one forgets it and keeps the others in order.
    off->Remove();
    // Checked without a flush: the settings drop the fogscape when it is removed, not when it is
    // deleted, so they hold no pointer to it in between.
    EXPECT_EQ(settings->GetCurrentFogscape(), nullptr);
    // Six were registered and the removed one was the last of them, so the other five keep their
    // indices.
    ASSERT_EQ(settings->GetFogscapeCount(), 5);
    EXPECT_EQ(settings->GetFogscape(3), same);
    EXPECT_EQ(settings->GetFogscape(4), far);
}

// Yaw runs from +z towards +x and pitch from straight up, both in degrees: +x gives 90 and 90,
// straight down gives a pitch of 180. The length is lost on the way, so "0 0 -2" comes back as a
// unit vector.
TEST_F(EnvironmentSettingsTest, LightDirectionGoesThroughTheCvarsAndBack) {
    EnvironmentSettings* settings = SpawnSettings("map_env_settings");
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* text;
        float yaw, pitch;
        Vec3 back;
    };
    const Case cases[] = {
        {"0 -1 0", 0.0f, 180.0f, {0.0f, -1.0f, 0.0f}},
        {"1 0 0", 90.0f, 90.0f, {1.0f, 0.0f, 0.0f}},
        {"0 0 -2", 180.0f, 90.0f, {0.0f, 0.0f, -1.0f}},
        {"0 1 1", 0.0f, 45.0f, {0.0f, 0.70710677f, 0.70710677f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Setting the property writes the two cvars at once, with no post-load or apply call in
        // between.
        EXPECT_TRUE(settings->SetProperty("light_dir", c.text));
        EXPECT_NEAR(EnvCvarNamed("g_lightDir").GetFloat(), c.yaw, 1e-3f);
        EXPECT_NEAR(EnvCvarNamed("g_lightDirVert").GetFloat(), c.pitch, 1e-3f);
        // Overwrites the member with a value no case expects, so the checks below pass only if the
        // capture rebuilds it from the cvars.
        settings->m_lightDir = Vec3{5.0f, 5.0f, 5.0f};
        settings->CaptureCurrent();
        EXPECT_NEAR(settings->m_lightDir.x, c.back.x, 1e-5f);
        EXPECT_NEAR(settings->m_lightDir.y, c.back.y, 1e-5f);
        EXPECT_NEAR(settings->m_lightDir.z, c.back.z, 1e-5f);
    }
}

// Keys that a level node leaves out do not keep the values of a spawned entity. A node with no
// fog_end gives 1, while settings that never went through Load keep 1000; the flare size, angle
// and colour differ in the same way, but the texture is the same in all cases.
TEST_F(EnvironmentSettingsTest, LevelNodeWithoutKeysAndSpawnedSettingsDefaults) {
    struct Case {
        const char* attributes; // null: spawned, not read from a level
        float fogEnd, sunFlareSize, sunFlareAngle;
        uint32_t sunFlareColour;
    };
    const Case cases[] = {
        {R"(Pos="0 0 0" fog_start="60")", 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu},
        {R"(Pos="0 0 0" fog_end="400" sunflare_size="100" sunflare_color="0xFFFF0000")", 400.0f, 100.0f, 1.0f,
         0xFFFF0000u},
        {nullptr, 1000.0f, 100.0f, 150.0f, 0xFFC89682u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes != nullptr ? c.attributes : "spawned");
        EnvironmentSettings* settings = SpawnSettings("map_env_settings");
        ASSERT_NE(settings, nullptr);
        if (c.attributes != nullptr) {
            // The document holds a single element, so its first child is the entity node that Load
            // reads.
            const std::string text = std::string("<Entity Name=\"map_env_settings\" ") + c.attributes + "/>";
            xml::Document document;
            ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
            ASSERT_TRUE(settings->Load(xml::Node(document.Root().first_child())));
        }
        EXPECT_TRUE(settings->PostLoad());
        EXPECT_EQ(settings->m_fogEnd, c.fogEnd);
        EXPECT_EQ(settings->m_sunFlareSize, c.sunFlareSize);
        EXPECT_EQ(settings->m_sunFlareAngle, c.sunFlareAngle);
        EXPECT_EQ(settings->m_sunFlareColor, c.sunFlareColour);
        EXPECT_EQ(settings->m_sunFlareTexture, "textures\\star_smooth");
        // Applied on post-load: the cvars and the sun flares follow.
        EXPECT_EQ(EnvFarDist(), c.fogEnd);
        EXPECT_EQ(EnvCvarNamed("g_sunFlareSize").GetFloat(), c.sunFlareSize);
        // Post-load hands the values on to the flares as well, so a change to how the settings are
        // applied has to keep cvars and flares together.
        EXPECT_EQ(settings->GetSunFlare(1).m_baseSize, c.sunFlareSize);
        EXPECT_EQ(settings->GetSunFlare(1).m_color, c.sunFlareColour);
        EXPECT_EQ(settings->GetSunFlare(1).m_viewSet, 1);
        EXPECT_STREQ(settings->GetSunFlare(0).m_texture.c_str(), "textures\\star_smooth");
        Dispose(settings);
    }
}

// The reader looks up the global instance on each question. With none it answers false and an
// empty string, never null, so callers can use the text directly.
TEST_F(EnvironmentSettingsTest, OnlyTheFirstSettingsAreGlobalAndTheReaderAsksThem) {
    ai::LevelEnvironment& reader = ai::GetLevelEnvironment();
    EXPECT_FALSE(reader.IsRaining());
    EXPECT_STREQ(reader.GetAreaEffect(), "");

    EnvironmentSettings* first = SpawnSettings("map_env_settings");
    EnvironmentSettings* second = SpawnSettings("second");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(EnvironmentSettings::GetGlobal(), first);
    first->m_areaRain = true;
    first->m_areaEffect.Assign("demo/rain");
    first->m_areaEffectOnSpeed.Assign("demo/rain_fast");
    // A different effect on the second settings, so the checks below would fail if the reader
    // asked the latest settings instead of the global ones.
    second->m_areaEffect.Assign("demo/smoke");
    EXPECT_TRUE(reader.IsRaining());
    EXPECT_STREQ(reader.GetAreaEffect(), "demo/rain");
    EXPECT_STREQ(reader.GetAreaEffectOnSpeed(), "demo/rain_fast");
    EXPECT_STREQ(reader.GetAreaEffect2(), "");

    // A fogscape joins the global instance, not the second one.
    EnvFogscape* scape = SpawnFogscape(Vec3{}, 10.0f);
    EXPECT_EQ(first->GetFogscapeCount(), 1);
    EXPECT_EQ(second->GetFogscapeCount(), 0);

    // Capture and apply refuse what is no environment settings entity.
    EXPECT_FALSE(reader.CaptureSettings(scape));
    EXPECT_FALSE(reader.ApplySettings(nullptr));
    EnvCvarNamed("g_fogFarDist").SetFloat(77.0f);
    // Capture and apply work on the entity passed in, global or not: 77 goes from the cvar into
    // the second settings, and their 55 goes back out.
    EXPECT_TRUE(reader.CaptureSettings(second));
    EXPECT_EQ(second->m_fogEnd, 77.0f);
    second->m_fogEnd = 55.0f;
    EXPECT_TRUE(reader.ApplySettings(second));
    EXPECT_EQ(EnvFarDist(), 55.0f);

    // The order matters here: deleting settings that are not global must leave the global pointer
    // alone, and only deleting the first clears it.
    Dispose(second);
    EXPECT_EQ(EnvironmentSettings::GetGlobal(), first);
    Dispose(first);
    EXPECT_EQ(EnvironmentSettings::GetGlobal(), nullptr);
    EXPECT_FALSE(reader.IsRaining());
    // Without a global instance a fogscape is refused.
    m_log->Clear();
    EnvFogscape* orphan = SpawnFogscape(Vec3{}, 1.0f);
    ASSERT_NE(orphan, nullptr);
    // The helper has already post-loaded this fogscape and dropped the result, so it is called
    // again to see the refusal itself.
    EXPECT_FALSE(orphan->PostLoad());
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "Could not find global EnvSettings instance while spawning EnvFogscape"));
}

// The inputs change only the fog in force. Applying the settings again would bring the members'
// values back, while a capture would take the new ones into the members.
TEST_F(EnvironmentSettingsTest, FogInputsWriteTheCvarsAndLeaveTheMembers) {
    EnvironmentSettings* settings = SpawnSettings("map_env_settings");
    ASSERT_NE(settings, nullptr);
    const struct {
        const char* input;
        const char* cvar;
        float value;
    } cases[] = {{"SetFogStart", "g_fogNearDist", 12.0f},
                 {"SetFogEnd", "g_fogFarDist", 345.0f},
                 {"SetFogPower", "g_fogPower", 2.5f},
                 {"SetFogThreshold", "g_fogThreshold", 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ai::Variant value;
        value.SetFloat(c.value);
        EXPECT_TRUE(settings->AcceptEvent(c.input, nullptr, nullptr, value));
        EXPECT_EQ(EnvCvarNamed(c.cvar).GetFloat(), c.value);
    }
    ai::Variant colour;
    colour.SetUInt(0x80402010u);
    EXPECT_TRUE(settings->AcceptEvent("SetFogColor", nullptr, nullptr, colour));
    EXPECT_EQ(EnvCvarNamed("g_fogColor").m_value.color, 0x80402010u);
    EXPECT_EQ(settings->m_fogEnd, 1000.0f);
    EXPECT_EQ(settings->m_fogColor, 0x10101010u);
}

// Starts from the fog in the cvars when the event arrives: a quarter of the way at 5.25, so 1000 +
// (200 - 1000) * 0.25 = 800. As with a fogscape, the update at exactly the end time still counts
// as blending.
TEST_F(EnvironmentSettingsTest, EnvFogBlendsToItsOwnValuesOverItsTime) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float time;
        float far;
        bool updating;
    };
    const struct {
        const char* what;
        float lerpTime;
        std::vector<Step> steps;
    } cases[] = {
        {"one second", 1.0f, {{5.0f, 1000.0f, true}, {5.25f, 800.0f, true}, {6.0f, 200.0f, true},
                               {6.01f, 200.0f, false}}},
        {"at once", 0.0f, {{5.0f, 200.0f, false}}},
        {"negative", -2.0f, {{5.0f, 200.0f, false}}},
        {"not a number", kNaN, {{5.0f, 200.0f, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended at 200, so the starting distance is put back.
        EnvCvarNamed("g_fogFarDist").SetFloat(1000.0f);
        auto* fog = EnvFog::Cast(m_container->SpawnEntityByDefName("fog", "EnvFog"));
        ASSERT_NE(fog, nullptr);
        EXPECT_FALSE(fog->IsUpdating());
        fog->m_fogEnd = 200.0f;
        fog->m_fadeTime = c.lerpTime;
        GetGameTimer().SetGameTime(5.0f);
        EXPECT_TRUE(fog->AcceptEvent("ApplyFogSettings", nullptr, nullptr, ai::Variant()));
        // The event only switches the updates on. Even with a time of 0 the fog is applied by the
        // first update, which then switches them off again.
        EXPECT_TRUE(fog->IsUpdating());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.time);
            // A trigger while it blends changes nothing.
            GetGameTimer().SetGameTime(step.time);
            // If this call restarted the blend, the one at 5.25 would make that the new start, and
            // the far distance would still be 1000 instead of 800.
            fog->StartBlend();
            UpdateAt(*fog, step.time);
            EXPECT_NEAR(EnvFarDist(), step.far, 0.01f);
            // A blend time that is not a number must not reach the arithmetic, since one such
            // factor would spoil every blended value, not just the far distance.
            EXPECT_FALSE(std::isnan(EnvCvarNamed("g_fogPower").GetFloat()));
            EXPECT_EQ(fog->IsUpdating(), step.updating);
        }
        Dispose(fog);
    }
}

TEST_F(EnvironmentSettingsTest, CapturedFogAndLightGoIntoTheSceneElement) {
    EnvironmentSettings* settings = SpawnSettings("map_env_settings");
    ASSERT_NE(settings, nullptr);
    // The values are in the order colour, start, end, power, threshold. They go only into the
    // cvars, so the element can show them only if the capture copied them into the members.
    WriteFogCvars({0xFF405060u, 60.0f, 400.0f, 1.5f, 0.75f});
    EnvCvarNamed("g_lightDir").SetFloat(90.0f);
    EnvCvarNamed("g_lightDirVert").SetFloat(180.0f);
    EnvCvarNamed("g_diffuseColor").SetColor(0xFFC0B0A0u);
    ASSERT_TRUE(ai::GetLevelEnvironment().CaptureSettings(settings));
    xml::Document document;
    xml::Node element = xml::Node::AppendChild(document.Root(), "Entity");
    ASSERT_TRUE(settings->Save(element));
    const pugi::xml_node node = document.Root().first_child();
    const struct {
        const char* key;
        const char* text;
    } cases[] = {{"Name", "map_env_settings"}, {"fog_color", "0xFF405060"}, {"fog_start", "60.000"},
                 {"fog_end", "400.000"},       {"fog_power", "1.500"},     {"fog_threshold", "0.750"},
                 {"diffuse_color", "0xFFC0B0A0"}};
    for (const auto& c : cases) EXPECT_STREQ(node.attribute(c.key).value(), c.text) << c.key;
    Vec3 light;
    // Read back as numbers because the sine and cosine leave tiny remainders, and a zero could be
    // printed with a minus sign.
    ASSERT_EQ(std::sscanf(node.attribute("light_dir").value(), "%f %f %f", &light.x, &light.y, &light.z), 3);
    EXPECT_NEAR(light.x, 0.0f, 1e-3f);
    EXPECT_NEAR(light.y, -1.0f, 1e-3f);
    EXPECT_NEAR(light.z, 0.0f, 1e-3f);
}

// The saved state of the settings.
BinaryBuffer SavedSettings(EnvironmentSettings& settings) {
    // The check is not a fatal one because gtest allows those only in functions that return void.
    BinaryBuffer image;
    EXPECT_TRUE(settings.SaveState(image));
    return image;
}

// The saved state carries the fog from the cvars, not from the members, and the fogscapes by their
// ids. The restored list therefore points to the same living entities.
TEST_F(EnvironmentSettingsTest, SavedStateRoundTrips) {
    EnvironmentSettings* settings = SpawnSettings("map_env_settings");
    ASSERT_NE(settings, nullptr);
    EnvFogscape* a = SpawnFogscape(Vec3{1.0f, 0.0f, 0.0f}, 10.0f);
    EnvFogscape* b = SpawnFogscape(Vec3{2.0f, 0.0f, 0.0f}, 20.0f);
    settings->m_areaEffect.Assign("demo/rain");
    settings->m_areaRain = true;
    settings->m_sunFlareTexture = "textures\\star_smooth";
    WriteFogCvars({0x11223344u, 3.0f, 300.0f, 2.0f, 0.5f});
    BinaryBuffer image = SavedSettings(*settings);
    // Replaces the fog in force, so the values checked at the end can only come from the restore.
    WriteFogCvars({});

    EnvironmentSettings* back = SpawnSettings("back");
    ASSERT_TRUE(back->RestoreState(image));
    // Restoring must consume exactly what saving wrote. A field added to one side only shows up
    // here, or as wrong values after it.
    EXPECT_EQ(image.GetRemaining(), 0u);
    ASSERT_EQ(back->GetFogscapeCount(), 2);
    EXPECT_EQ(back->GetFogscape(0), a);
    EXPECT_EQ(back->GetFogscape(1), b);
    EXPECT_STREQ(back->m_areaEffect.c_str(), "demo/rain");
    EXPECT_TRUE(back->m_areaRain);
    EXPECT_EQ(back->m_sunFlareTexture, "textures\\star_smooth");
    const FogValues fog = ReadFogCvars();
    EXPECT_EQ(fog.color, 0x11223344u);
    EXPECT_EQ(fog.start, 3.0f);
    EXPECT_EQ(fog.end, 300.0f);
    EXPECT_EQ(fog.power, 2.0f);
    EXPECT_EQ(fog.threshold, 0.5f);
}

TEST_F(EnvironmentSettingsTest, RestoreKeepsAtMost128FogscapesWithinTheBytesLeft) {
    EnvironmentSettings* settings = SpawnSettings("map_env_settings");
    ASSERT_NE(settings, nullptr);
    // Registration past 128 is refused with one ERROR.
    std::vector<EnvFogscape*> scapes;
    // The last of the 129 is refused by the settings but still ends up in the vector, and the case
    // with 129 ids below needs it.
    for (int32_t i = 0; i < 129; ++i) scapes.push_back(SpawnFogscape(Vec3{float(i), 0.0f, 0.0f}, 1.0f));
    EXPECT_EQ(settings->GetFogscapeCount(), 128);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "Too many EnvFogscapes (maximum 128 allowed)"));

    // The settings' own image with its list and fog values cut off: the
    // prefix every case below continues.
    EnvironmentSettings* empty = SpawnSettings("empty");
    // These settings are not the global ones, so no fogscape registered with them and the saved
    // count is 0.
    BinaryBuffer whole = SavedSettings(*empty);
    ASSERT_GE(whole.GetSize(), 24u);
    // The tail is six values of four bytes: the count, the colour and four floats. It must stay
    // the last thing in the saved state, or the prefix cut here no longer ends at the count. The
    // size check above keeps the unsigned subtraction from wrapping.
    const uint32_t prefix = whole.GetSize() - 24; // count 0 and five fog values
    // The count written and the number of ids that follow are separate, so an image can claim more
    // than it holds. The fog values can be left out to cut the image short.
    const auto build = [&](uint32_t count, uint32_t ids, bool fog) {
        BinaryBuffer image;
        image.Write(whole.GetData(), prefix);
        image.WriteValue(count);
        for (uint32_t i = 0; i < ids; ++i) image.WriteValue(scapes[i % scapes.size()]->m_id.value);
        if (fog) {
            image.WriteValue(uint32_t(0x01020304u));
            // Start, end, power and threshold, which is why a restored image shows a far distance
            // of 2.
            const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
            image.Write(values, sizeof(values));
        }
        return image;
    };
    // With 129 ids the surplus one is still read, so the fog values after it line up. A count that
    // needs more than the bytes left (129 * 4 = 516 against 40) fails before the list is touched.
    // When only the fog is cut, the list is already replaced by the two, so a failed restore may
    // leave part of the state changed.
    const struct {
        const char* what;
        uint32_t count, ids;
        bool fog, restored;
        int32_t listed;
        float far;
    } cases[] = {
        {"129 fogscapes", 129, 129, true, true, 128, 2.0f},
        {"two", 2, 2, true, true, 2, 2.0f},
        {"none keeps the list", 0, 0, true, true, 3, 2.0f},
        {"count past the bytes left", 129, 10, false, false, 3, 1000.0f},
        {"a huge count", 0xFFFFFFFFu, 4, true, false, 3, 1000.0f},
        {"fog values cut", 2, 2, false, false, 2, 1000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentSettings* back = SpawnSettings(m_container->GenerateUniqueName("back"));
        ASSERT_NE(back, nullptr);
        // Registered by hand, since a fogscape joins the global settings on its own and these are
        // not global. The three show whether a restore replaced the list or kept it.
        for (int32_t i = 0; i < 3; ++i) back->RegisterFogscape(scapes[size_t(i)]);
        EnvCvarNamed("g_fogFarDist").SetFloat(1000.0f);
        BinaryBuffer image = build(c.count, c.ids, c.fog);
        // The refusal of the 129th fogscape was logged with the same text, so old messages must go
        // before the log is searched.
        m_log->Clear();
        EXPECT_EQ(back->RestoreState(image), c.restored);
        EXPECT_EQ(back->GetFogscapeCount(), c.listed);
        EXPECT_EQ(EnvFarDist(), c.far);
        if (c.listed == 128) {
            // The ids are taken in order and the surplus one is dropped at the end, not at the
            // front.
            EXPECT_EQ(back->GetFogscape(127), scapes[127]);
            EXPECT_TRUE(m_log->Contains(LOG_ERROR, "Too many EnvFogscapes"));
        }
        back->Remove();
    }
}

} // namespace
} // namespace kyv::game

namespace kyv::game {
namespace {

// dbg_saveEnvSets over a copy of the demo level's entity file (the level is
// loaded without its entities): the captured fog and light go into the
// file, into a new element or into the settings' own one.
std::map<std::string, std::string> EnvSaveLevelFiles() {
    // Paths are relative to the data folder. The definitions include EnvironmentSettings because
    // one case spawns it by that name, and kits(n) builds n tables of five zeros for the vehicle
    // settings.
    return {
        {"scripts/kyvsys.lua", ""},
        {"scripts/kyvdebug.lua", ""},
        {"scripts/kyvnetwork.lua", ""},
        {"scripts/ai/main.lua", "ai = {}"},
        {"gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }"},
        {"gamedata/def/main.lua",
         "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' },"
         " EnvironmentSettings = { class = 'EnvironmentSettings' } }"},
        {"gamedata/physics/main.lua", ""},
        {"gamedata/VehicleSettings.lua",
         "local function kits(n) local t = {} for i = 1, n do t[i] = { 0, 0, 0, 0, 0 } end return t end "
         "VehDef = {} Upgrade_BodyKit = kits(6) Upgrade_EngineKit = kits(6) Upgrade_SuspensionKit = kits(6) "
         "Upgrade_TeamKit = kits(4) Upgrade_AwardKit = kits(5) Upgrade_MinMax = {}"},
    };
}

// Runs a real game logic on a temporary data folder, because the command under test rewrites the
// level's file on disk. The test loads and unloads a level for each of its cases.
class EnvironmentLevelSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        // The registry is shared by the whole process, so what other tests left is cleared before
        // the entity classes are installed.
        ClassInfo::ResetRegistry();
        NamedObjectRegistry::Clear();
        ASSERT_TRUE(InstallEntityLibraryClasses());
        ASSERT_TRUE(m_data.Create("kyv_envsave"));
        for (const auto& [name, text] : EnvSaveLevelFiles()) m_data.Put(name, text);
    }
    void TearDown() override {
        // The level goes first, while the classes of its entities are still registered.
        Unload();
        ClassInfo::ResetRegistry();
        m_data.Remove();
        m_log.reset();
    }
    // Runs at the end of each case and again in TearDown, so every step has to stand being
    // repeated. The global pointer is cleared before the logic is destroyed, and the logic goes
    // before the physics and script servers it was set up on.
    void Unload() {
        ai::SetGameLogic(nullptr);
        m_logic.reset();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        GetScriptServer().Shutdown();
        for (const char* name : kEnvTouchedCvars)
            if (Cvar* cvar = FindCvar(name)) cvar->SetFromString(cvar->GetDefault());
        m_user.reset();
    }
    // The level with the entity file, loaded without its entities.
    void LoadLevel(const std::string& scene) {
        // Writes the scene anew for each case, since the command changed the file in the one
        // before, and does so before the folder is indexed.
        m_data.Put("levels/t/scene.xml", scene);
        ASSERT_TRUE(m_data.Index());
        m_user.emplace("envsave");
        ASSERT_TRUE(GetScriptServer().Init());
        PhysicsWorld::Init();
        m_logic = std::make_unique<ai::GameLogic>();
        ASSERT_TRUE(m_logic->Init());
        ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, true));
        // Made global last, so a failure in a step above does not leave the global pointer on a
        // half-loaded level.
        ai::SetGameLogic(m_logic.get());
    }

    test::TempDataFolder m_data;
    // Optional so that each load gets a fresh user folder and Unload can drop it before the
    // fixture ends.
    std::optional<test::TempUserFolder> m_user;
    std::unique_ptr<ai::GameLogic> m_logic;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(EnvironmentLevelSaveTest, SaveEnvSetsWritesTheCapturedFogAndLightIntoTheLevel) {
    // The demo's file names its environment on one line: without that line
    // the command appends an element, with it the command rewrites it.
    const std::string withElement = levelgen::DemoSceneXml();
    const size_t line = withElement.find("    <Entity Name=\"map_env_settings\"");
    ASSERT_NE(line, std::string::npos);
    std::string withoutElement = withElement;
    // Removes the line from its indent through its line break, so the rest of the file stays as it
    // was.
    withoutElement.erase(line, withElement.find('\n', line) + 1 - line);
    const struct {
        const char* what;
        const std::string* scene;
        bool spawnFirst;
    } cases[] = {{"appended", &withoutElement, false}, {"rewritten", &withElement, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadLevel(*c.scene);
        if (::testing::Test::HasFatalFailure()) return;
        ai::EntityContainer* container = ai::GetEntityContainer();
        ASSERT_NE(container, nullptr);
        // The level is loaded without its entities.
        ASSERT_EQ(container->FindEntityByName("map_env_settings"), nullptr);
        // The rewriting case also has settings in the world when the command runs; the other one
        // has neither the entity nor its element.
        if (c.spawnFirst) {
            ASSERT_NE(container->SpawnEntityByDefName("map_env_settings", "EnvironmentSettings"), nullptr);
        }
        // Values to be found in the file afterwards. Yaw 90 and pitch 135 give x = sin(135) *
        // sin(90) = 0.707, y = cos(135) = -0.707 and z = 0.
        WriteFogCvars({0xFF405060u, 60.0f, 400.0f, 1.5f, 0.75f});
        EnvCvarNamed("g_lightDir").SetFloat(90.0f);
        EnvCvarNamed("g_lightDirVert").SetFloat(135.0f);
        m_log->Clear();
        ASSERT_TRUE(GetCommandBuffer().ExecuteLine("dbg_saveEnvSets"));
        EXPECT_TRUE(m_log->Contains("Saved ok to")) << ::testing::PrintToString(m_log->Texts());

        xml::Document saved;
        // The result is read back from the disk, so the test covers the written file and not a
        // document still in memory.
        std::ifstream in(m_data.DataPath("levels/t/scene.xml"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(saved.LoadFromMemory(text.data(), text.size()));
        int32_t elements = 0;
        pugi::xml_node element;
        for (pugi::xml_node node : saved.Root().child("Scene").child("EntityContainer").children("Entity"))
            if (std::strcmp(node.attribute("Name").value(), "map_env_settings") == 0) {
                element = node;
                ++elements;
            }
        // Exactly one in both cases: the element is added when there was none, and an existing one
        // is rewritten, not doubled.
        EXPECT_EQ(elements, 1);
        EXPECT_STREQ(element.attribute("fog_color").value(), "0xFF405060");
        EXPECT_STREQ(element.attribute("fog_start").value(), "60.000");
        EXPECT_STREQ(element.attribute("fog_end").value(), "400.000");
        Vec3 light;
        ASSERT_EQ(std::sscanf(element.attribute("light_dir").value(), "%f %f %f", &light.x, &light.y, &light.z), 3);
        EXPECT_NEAR(light.x, 0.707f, 1e-3f);
        EXPECT_NEAR(light.y, -0.707f, 1e-3f);
        EXPECT_NEAR(light.z, 0.0f, 1e-3f);
        // The rest of the level's entities are still there.
        EXPECT_GT(saved.Root().child("Scene").child("EntityContainer").select_nodes("Entity").size(), 1u);
        Unload();
    }
}

} // namespace
} // namespace kyv::game
