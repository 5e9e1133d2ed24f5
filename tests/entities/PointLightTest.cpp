// Point lights: the pattern values and their timing, the pattern lengths the
// buffer takes, the scene slot they hold while on, explosion lights, the
// light keys, and the saved state with its restore of damaged lengths. The
// scene's light table works without a loaded level (no leaves to link).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PointLight.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

// The lights' definitions; long_expand's expand pattern (125 letters after
// a flicker of 2) does not fit the buffer.
std::string LightDefs() {
    // The ext_rad = 9 in long_expand shows whether reading went on after the refused pattern: the
    // light must keep its radius of 1. The sizes miss by one byte: 2 letters and their copy, then
    // 125 letters and theirs, make 129 of 128 bytes.
    return "Def = {"
           " light = { class = 'PointLight' },"
           " lamp = { class = 'PointLight', flicker = 'mmnmmommommnonmmonqnmmo',"
           "          ext_rad = 6, int_rad = 1, fps = 10, diffuse_color = '255 128 0' },"
           " long_expand = { class = 'PointLight', flicker = 'az', expand = '" +
           std::string(125, 'a') +
           "', ext_rad = 9 },"
           " bad_colour = { class = 'PointLight', diffuse_color = '255 0', ext_rad = 3 },"
           " Lights_PointLight = { class = 'PointLight', ext_rad = 8 },"
           "}";
}

int32_t LightsInUse() {
    int32_t count = 0;
    // The counter is a uint8_t like the slot numbers, so the loop ends only while kSceneMaxLights
    // is at most 255; above that it would wrap to 0.
    for (uint8_t slot = 0; slot < kSceneMaxLights; ++slot) count += GetScene().GetLight(slot).m_inUse;
    return count;
}

// Gives each test a fresh world, entity container and log capture. The scene, the game timer and
// the cvars are shared by the whole process, so the fixture compares the light count with the one
// it started from and resets the timer step.
class PointLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closing the cvar registration and creating the log dispatcher happen once per process,
        // so later tests skip them. The dispatcher has to exist before the capture is made.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(LightDefs().c_str(), m_defs);
        // A fatal assertion inside the helper only leaves the helper, so SetUp has to look for it
        // before it builds on a world that did not start.
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        m_lightsBefore = LightsInUse();
    }
    void TearDown() override {
        // The container goes first, because destroying the entities is what returns their scene
        // slots; the count below would otherwise still include lights that are on.
        ai::DestroyEntityContainer();
        // Every light a test turned on was given back with its entity.
        EXPECT_EQ(LightsInUse(), m_lightsBefore);
        // The global pointer to the definitions is dropped before m_defs is emptied.
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        GetGameTimer().SetDelta(0.0f);
        m_log.reset();
    }

    // The generated unique name lets a test spawn under the same base name again and again. EXPECT
    // is used because gtest's ASSERT macros need a function that returns void.
    PointLight* Spawn(const char* def, const char* name) {
        PointLight* light = PointLight::Cast(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(name), def));
        EXPECT_NE(light, nullptr) << def;
        return light;
    }

    ai::EntityDefs m_defs;
    // A plain pointer, since the container is created and destroyed through the ai functions and
    // not by the fixture's destructor.
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
    // Slots in use before the test spawned anything; the tests and TearDown count relative to it.
    int32_t m_lightsBefore = 0;
};

TEST_F(PointLightTest, PatternValuesInterpolateAndCloseTheLoop) {
    PointLight* light = Spawn("light", "l");
    ASSERT_TRUE(light->SetFlicker("az"));
    ASSERT_TRUE(light->SetExpand("zmaz"));
    struct Case {
        float t;
        float flicker, expand;
    };
    // 'a' 0, 'm' 0.48, 'z' 1; "az" runs a, z, back to the copied a.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},   {0.25f, 0.5f, 0.48f}, {0.5f, 1.0f, 0.0f},  {0.75f, 0.5f, 1.0f},
        {0.875f, 0.25f, 1.0f}, {1.0f, 0.0f, 1.0f},  {-0.5f, 0.0f, 1.0f}, {3.0f, 0.0f, 1.0f},
    };
    // A time picks the position t * length, and the value is interpolated towards the next letter
    // at 0.04 a letter. For "az", 0.75 gives position 1.5, halfway from z to the copied a: 0.5.
    // For "zmaz", 0.875 gives 3.5, between the last z and the copied z: 1. Times outside 0 to 1
    // are clamped, not wrapped: -0.5 reads flicker 0, where wrapping to 0.5 would read 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(light->FlickerAt(c.t), c.flicker, 1e-5f);
        EXPECT_NEAR(light->ExpandAt(c.t), c.expand, 1e-5f);
    }
}

TEST_F(PointLightTest, PatternLengthsTheBufferTakes) {
    struct Case {
        int32_t flicker, expand;
        bool flickerTaken, expandTaken;
    };
    // Flicker, its closing copy, expand and its copy share 128 bytes, so with an expand pattern F
    // + 1 + E + 1 must not exceed 128: 100 + 26 just fits and 100 + 27 does not. The flicker's
    // copy byte counts even when the flicker is empty, hence 0 + 126 fits and 0 + 127 does not. An
    // empty expand needs no room, so a flicker of 127 is taken.
    const Case cases[] = {
        {127, 0, true, true},   {128, 0, false, true},  {100, 27, true, false},
        {100, 26, true, true},  {0, 126, true, true},   {0, 127, true, false},
        {60, 60, true, true},   {1, 126, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flicker) + " + " + std::to_string(c.expand));
        PointLight* light = Spawn("light", "l");
        // A known pattern goes in first, so that a refused one can be seen to leave the old
        // letters and the old length of 2 behind.
        ASSERT_TRUE(light->SetFlicker("bc"));
        m_log->Clear();
        EXPECT_EQ(light->SetFlicker(std::string(size_t(c.flicker), 'q').c_str()), c.flickerTaken);
        const int32_t flicker = c.flickerTaken ? c.flicker : 2;
        EXPECT_EQ(light->m_flickerSize, flicker);
        if (!c.flickerTaken) {
            EXPECT_EQ(light->GetPatterns()[0], 'b'); // the buffer as it was
        }
        // The room for expand depends on the flicker the light really holds, which after a refusal
        // is still "bc".
        EXPECT_EQ(light->SetExpand(std::string(size_t(c.expand), 'r').c_str()), c.expandTaken);
        EXPECT_EQ(light->m_expandSize, c.expandTaken ? c.expand : 0);
        // Each refusal logs exactly one error and an accepted pattern logs none.
        EXPECT_EQ(m_log->Count(LOG_ERROR), int(!c.flickerTaken) + int(!c.expandTaken));
        if (light->m_flickerSize > 0) {
            // The byte after the last flicker letter repeats the first one, which lets the
            // interpolation run into the loop's start without a special case.
            EXPECT_EQ(light->GetPatterns()[flicker], light->GetPatterns()[0]);
        }
        light->Remove();
    }
}

TEST_F(PointLightTest, FullBufferAtTheEndOfAKillAfterPlayCycle) {
    // F + 1 + E = 127: the expand copy is the buffer's last byte. At t = 1
    // both patterns read their closing copies.
    PointLight* light = Spawn("light", "l");
    // Only the first letters are c (0.08) and e (0.16); the rest are z (1) and a (0). Reading a
    // neighbour instead of the closing copy at t = 1 would therefore show in the values.
    std::string flicker(64, 'z');
    flicker[0] = 'c';
    std::string expand(62, 'a');
    expand[0] = 'e';
    ASSERT_TRUE(light->SetFlicker(flicker.c_str()));
    ASSERT_TRUE(light->SetExpand(expand.c_str()));
    EXPECT_EQ(light->GetPatterns()[PointLight::kPatternBytes - 1], 'e');
    EXPECT_NEAR(light->FlickerAt(1.0f), 0.08f, 1e-5f);
    EXPECT_NEAR(light->ExpandAt(1.0f), 0.16f, 1e-5f);

    light->m_killAfterPlay = true;
    // The cycle lasts the longer pattern's length divided by the fps: 64 letters at 64 a second,
    // with the 62 of expand stretched over the same second.
    light->m_fps = float(flicker.size()); // one cycle a second
    GetGameTimer().SetDelta(0.5f);
    light->TurnOn(); // its first step: 0 -> 0.5
    light->Update(); // reads 0.5, reaches 1
    // Landing exactly on 1 does not end the light. The closing copies still get their step, and
    // the light is removed only by the step that goes past 1.
    EXPECT_FALSE(light->IsRemoved());
    EXPECT_NEAR(light->m_animTime, 1.0f, 1e-6f);
    light->Update(); // reads t = 1, passes the end
    EXPECT_TRUE(light->IsRemoved());
    EXPECT_FALSE(light->IsOn());
}

TEST_F(PointLightTest, CycleTimingAndTheSceneRecord) {
    // Flicker of 4 and expand of 8 at 16 fps: a cycle of 0.5 s, a flicker
    // letter lasting 0.125 s, an expand letter 0.0625 s.
    PointLight* light = Spawn("light", "l");
    ASSERT_TRUE(light->SetFlicker("azaz"));
    ASSERT_TRUE(light->SetExpand("abcdefgh"));
    light->m_fps = 16.0f;
    light->LightDescription().m_radius = 10.0f;
    light->LightDescription().m_falloffStart = 5.0f;
    GetGameTimer().SetDelta(0.125f);
    struct Step {
        float phase;     // what the step reads
        float intensity; // flicker
        float scale;     // expand
    };
    // Each step advances 0.125 / 0.5 = 0.25 of the cycle. At 0.25 the flicker is at letter 1 (z,
    // 1) and expand at letter 2 (c, 0.08); at 0.75 they are at letter 3 (z, 1) and letter 6 (g,
    // 0.24).
    const Step steps[] = {{0.0f, 0.0f, 0.0f}, {0.25f, 1.0f, 0.08f}, {0.5f, 0.0f, 0.16f}, {0.75f, 1.0f, 0.24f}};
    light->TurnOn(); // runs the first step at once
    ASSERT_TRUE(light->IsOn());
    EXPECT_TRUE(light->IsUpdating());
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].phase);
        // TurnOn has already played step 0, so updating in the first pass would put every expected
        // value one step off.
        if (i > 0) light->Update();
        const LightDesc& scene = GetScene().GetLight(light->GetSlot()).m_desc;
        EXPECT_NEAR(scene.m_intensity, steps[i].intensity, 1e-5f);
        EXPECT_NEAR(scene.m_radius, 10.0f * steps[i].scale, 1e-5f);
        EXPECT_NEAR(scene.m_falloffStart, 5.0f * steps[i].scale, 1e-5f);
        // The entity keeps the unscaled radii.
        EXPECT_EQ(light->GetLightDesc().m_radius, 10.0f);
        EXPECT_EQ(light->GetLightDesc().m_falloffStart, 5.0f);
    }
    // A looping light goes back to 0 on reaching the end, unlike a kill-after-play light, which
    // stays at 1 for one more step. The numbers here are exact in binary, so an exact comparison
    // holds.
    EXPECT_EQ(light->m_animTime, 0.0f); // four steps of 0.125 s: one cycle, looped
    light->TurnOff();
    EXPECT_FALSE(light->IsOn());
    EXPECT_FALSE(light->IsUpdating());
}

TEST_F(PointLightTest, ALightWithoutPatternsHoldsItsSlotWithoutUpdating) {
    PointLight* light = Spawn("light", "l");
    light->TurnOn();
    ASSERT_TRUE(light->IsOn());
    const uint8_t slot = light->GetSlot();
    EXPECT_TRUE(GetScene().GetLight(slot).m_inUse);
    // With no pattern there is nothing to animate, so the light takes its slot without asking for
    // updates.
    EXPECT_FALSE(light->IsUpdating());
    light->TurnOn(); // already on: nothing
    EXPECT_EQ(light->GetSlot(), slot);
    EXPECT_EQ(LightsInUse(), m_lightsBefore + 1);
    // Moving the entity moves the light.
    Matrix4 placed = Matrix4::Identity();
    placed.SetTranslation(Vec3{3.0f, 4.0f, 5.0f});
    // The new position has to reach the scene record from the transform change itself, as this
    // light gets no updates that could copy it later.
    light->SetTransform(placed);
    EXPECT_EQ(GetScene().GetLight(slot).m_desc.m_position.y, 4.0f);
    light->Remove();
    // The slot is free as soon as Remove returns, without waiting for the container to be
    // destroyed.
    EXPECT_FALSE(GetScene().GetLight(slot).m_inUse);
}

TEST_F(PointLightTest, ExplosionLightPlaysItsPatternOnceAndGoes) {
    // The default pattern (13 letters) over 0.3 s: about 43.3 letters a
    // second, gone after 0.3 s.
    GetGameTimer().SetDelta(0.05f);
    PointLight* light = PointLight::SpawnExplosionLight(Vec3{1.0f, 2.0f, 3.0f}, 2.0f, 7.0f, 0xFF80FF40u, 0.3f);
    ASSERT_NE(light, nullptr);
    // The speed is derived from the wanted duration: 13 letters / 0.3 s, so that one cycle lasts
    // exactly the time asked for.
    EXPECT_NEAR(light->m_fps, 13.0f / 0.3f, 1e-3f);
    EXPECT_EQ(light->m_flickerSize, 13);
    EXPECT_TRUE(light->m_killAfterPlay);
    ASSERT_TRUE(light->IsOn());
    const LightDesc& scene = GetScene().GetLight(light->GetSlot()).m_desc;
    EXPECT_EQ(scene.m_radius, 7.0f);
    EXPECT_EQ(scene.m_falloffStart, 2.0f);
    EXPECT_EQ(scene.m_color, 0xFF80FF40u);
    EXPECT_EQ(scene.m_color2, 0xFF80FF40u);
    EXPECT_EQ(scene.m_position.z, 3.0f);
    // TurnOn ran the first frame; 0.25 s in it still shines, by 0.35 s it
    // is gone.
    int32_t frames = 1;
    // Each frame plays 0.05 / 0.3, a sixth of the cycle, so after five frames the light is at
    // about 5/6 and must still exist.
    for (; frames < 5; ++frames) light->Update();
    EXPECT_FALSE(light->IsRemoved());
    // The sixth frame lands at about 1, where rounding decides whether the end was passed; a
    // seventh is allowed for that reason.
    for (; frames < 7 && !light->IsRemoved(); ++frames) light->Update();
    EXPECT_TRUE(light->IsRemoved());
    EXPECT_FALSE(light->IsOn());
}

TEST_F(PointLightTest, DefinitionKeysAndProperties) {
    PointLight* lamp = Spawn("lamp", "lamp");
    EXPECT_EQ(lamp->m_flickerSize, 23);
    EXPECT_EQ(lamp->m_fps, 10.0f);
    EXPECT_EQ(lamp->GetLightDesc().m_radius, 6.0f);
    EXPECT_EQ(lamp->GetLightDesc().m_falloffStart, 1.0f);
    // Three components give an opaque colour: 255 128 0 becomes 0xFFFF8000.
    EXPECT_EQ(lamp->GetLightDesc().m_color, 0xFFFF8000u);
    EXPECT_FALSE(lamp->IsOn()); // a spawned light waits for TurnOn

    // An expand pattern past the buffer stops the definition's reading.
    m_log->Clear();
    PointLight* expand = Spawn("long_expand", "expand");
    EXPECT_EQ(expand->m_expandSize, 0);
    // The definition asks for 9; the radius of 1 shows that reading stopped at the pattern.
    EXPECT_EQ(expand->GetLightDesc().m_radius, 1.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    // A colour that does not parse keeps the old one; the other keys count.
    m_log->Clear();
    PointLight* bad = Spawn("bad_colour", "bad");
    EXPECT_EQ(bad->GetLightDesc().m_color, 0xFFFFFFFFu);
    EXPECT_EQ(bad->GetLightDesc().m_radius, 3.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR, "'bad_colour': Can't read color"), 1);

    // The lamp has to be on, since the loop below also checks that each property change reaches
    // the scene record at once, without an Update.
    lamp->TurnOn();
    struct Case {
        const char* key;
        const char* text;
        bool taken;
        float number;    // floats
        uint32_t colour; // colours
    };
    // The rows build on each other: the last one fails to parse and must leave the red set two
    // rows earlier. A colour given as a hex number keeps its own alpha, 0x80 here.
    const Case cases[] = {
        {"ext_rad", "4.5", true, 4.5f, 0},
        {"int_rad", "0.25", true, 0.25f, 0},
        {"diffuse_color", "255 0 0", true, 0, 0xFFFF0000u},
        {"specular_color", "0x80112233", true, 0, 0x80112233u},
        {"diffuse_color", "255 0", false, 0, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        EXPECT_EQ(lamp->SetProperty(c.key, c.text), c.taken);
        ai::Variant value;
        ASSERT_TRUE(lamp->GetProperty(c.key, value));
        const LightDesc& scene = GetScene().GetLight(lamp->GetSlot()).m_desc;
        if (c.key[0] == 'e' || c.key[0] == 'i') {
            EXPECT_EQ(value.ToFloat(), c.number);
            // The lamp has a flicker but no expand pattern, so the scene's radii equal the
            // property values unscaled.
            EXPECT_EQ(c.key[0] == 'e' ? scene.m_radius : scene.m_falloffStart, c.number);
        } else {
            EXPECT_EQ(value.ToUInt(), c.colour);
            EXPECT_EQ(c.key[0] == 'd' ? scene.m_color : scene.m_color2, c.colour);
        }
    }
}

// The saved state of a light, read into a fresh light.
BinaryBuffer SavedState(PointLight& light) {
    BinaryBuffer image;
    EXPECT_TRUE(light.SaveState(image));
    return image;
}

TEST_F(PointLightTest, SavedStateRoundTrips) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        PointLight* lamp = Spawn("lamp", "lamp");
        ASSERT_TRUE(lamp->SetExpand("mnop"));
        lamp->m_killAfterPlay = true;
        // Two steps of 0.3 s stay well inside the 23 / 10 = 2.3 s cycle, so the kill-after-play
        // lamp is still there to be saved.
        GetGameTimer().SetDelta(0.3f);
        if (on) {
            lamp->TurnOn();
            lamp->Update();
        }
        BinaryBuffer image = SavedState(*lamp);
        // The target comes from the bare definition, with no patterns and a radius of 1, so the
        // values checked below can only come from the image.
        PointLight* back = Spawn("light", "back");
        ASSERT_TRUE(back->RestoreState(image));
        EXPECT_EQ(image.GetRemaining(), 0u);
        EXPECT_EQ(back->m_flickerSize, 23);
        EXPECT_EQ(back->m_expandSize, 4);
        EXPECT_EQ(back->m_animTime, lamp->m_animTime);
        EXPECT_EQ(back->m_fps, 10.0f);
        EXPECT_TRUE(back->m_killAfterPlay);
        EXPECT_EQ(std::memcmp(back->GetPatterns(), lamp->GetPatterns(), PointLight::kPatternBytes), 0);
        EXPECT_EQ(std::memcmp(&back->GetLightDesc(), &lamp->GetLightDesc(), sizeof(LightDesc)), 0);
        EXPECT_EQ(back->IsOn(), on);
        EXPECT_EQ(back->IsUpdating(), on);
        if (on) {
            // Slots are not part of what is carried over: both lights are on together, so the
            // restored one must hold a slot of its own.
            EXPECT_NE(back->GetSlot(), lamp->GetSlot());
            // Restoring puts the unscaled radius in the scene; expand applies from the next step.
            // A scaled radius could be at most 0.6 * 6 = 3.6 with "mnop".
            EXPECT_EQ(GetScene().GetLight(back->GetSlot()).m_desc.m_radius, 6.0f);
        }
        lamp->Remove();
        back->Remove();
    }
}

TEST_F(PointLightTest, RestoreClearsPatternLengthsTheBufferCannotHold) {
    struct Case {
        int32_t flicker, expand;
        bool kept;
    };
    // Lengths are kept when neither is negative and their sum is at most 126, so 127 + 0 is
    // cleared here although SetFlicker takes it. Checking the sum alone would not do: -1 + 0 is
    // below the limit, and INT_MAX twice overflows an int32_t.
    const Case cases[] = {
        {23, 0, true},          {100, 26, true},  {0, 126, true},  {100, 27, false},
        {127, 0, false},        {-1, 0, false},   {0, -3, false},  {INT_MAX, INT_MAX, false},
        {INT_MIN, 2, false},    {64, 62, true},   {64, 63, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flicker) + " + " + std::to_string(c.expand));
        PointLight* lamp = Spawn("lamp", "lamp");
        lamp->TurnOn();
        // The lengths are written straight into the fields, past the setters' checks, to get an
        // image that SetFlicker and SetExpand would never produce.
        lamp->m_flickerSize = c.flicker;
        lamp->m_expandSize = c.expand;
        // At the end of the cycle a step reads the closing copies, the furthest bytes the lengths
        // can reach.
        lamp->m_animTime = 1.0f;
        BinaryBuffer image = SavedState(*lamp);
        lamp->Remove();
        PointLight* back = Spawn("light", "back");
        EXPECT_TRUE(back->RestoreState(image));
        // One bad length clears both, as INT_MIN + 2 shows: the expand of 2 is dropped as well.
        // The light still comes back on, just without updates.
        EXPECT_EQ(back->m_flickerSize, c.kept ? c.flicker : 0);
        EXPECT_EQ(back->m_expandSize, c.kept ? c.expand : 0);
        EXPECT_TRUE(back->IsOn());
        EXPECT_EQ(back->IsUpdating(), c.kept);
        // Whatever came back, a step reads inside the buffer and the light
        // stays a light.
        GetGameTimer().SetDelta(0.1f);
        back->Update();
        const LightDesc& scene = GetScene().GetLight(back->GetSlot()).m_desc;
        // Kept lengths beyond the lamp's 23 letters reach bytes that hold no pattern letter, so
        // the intensity need not lie between 0 and 1; the bound is 0.04 * 128 = 5.12 either way.
        EXPECT_GE(scene.m_intensity, -0.04f * 128);
        EXPECT_LE(scene.m_intensity, 0.04f * 128);
        back->Remove();
    }
}

TEST_F(PointLightTest, RestoreOfDamagedImages) {
    PointLight* lamp = Spawn("lamp", "lamp");
    lamp->TurnOn();
    BinaryBuffer image = SavedState(*lamp);
    const uint32_t size = image.GetSize();
    lamp->Remove();
    struct Case {
        const char* what;
        uint32_t keep;     // bytes of the image kept
        int32_t nanAt;     // from the end: a NaN written there (0: none)
        bool whole, on;
    };
    // The offsets count back from the image's end: the on byte is last, the 32 bytes of the light
    // description come before it, and the pattern buffer before those. The radius sits 16 bytes
    // into the description, so 1 + 32 - 16 = 17 from the end; the intensity is its last 4 bytes.
    const Case cases[] = {
        {"whole", size, 0, true, true},
        {"without the on byte", size - 1, 0, false, false},
        {"cut in the light description", size - 20, 0, false, false},
        {"cut in the pattern buffer", size - 33 - 60, 0, false, false},
        {"a radius that is no number", size, 1 + 32 - 16, true, false},
        {"an intensity that is no number", size, 1 + 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer damaged;
        ASSERT_TRUE(damaged.Write(image.GetData(), c.keep));
        if (c.nanAt > 0) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // Copied bytewise, as the position in the image need not be aligned for a float.
            std::memcpy(damaged.GetData() + c.keep - uint32_t(c.nanAt), &nan, sizeof(nan));
        }
        PointLight* back = Spawn("light", "back");
        // The result tells whether the image could be read to its end, not whether the light
        // shines: with a NaN in the description the restore succeeds but the light stays off.
        EXPECT_EQ(back->RestoreState(damaged), c.whole);
        EXPECT_LE(damaged.GetReadPos(), damaged.GetSize());
        EXPECT_EQ(back->IsOn(), c.on);
        back->Remove();
    }
}

TEST_F(PointLightTest, SceneAttributesLoadAndSave) {
    struct Case {
        const char* attributes;
        bool loaded;
        bool startOff;
        float radius, falloff;
        uint32_t colour, colour2;
    };
    // ext_rad wins over radius when both are given, and radius alone sets the same field. A
    // start_off that is neither yes nor no leaves the light on. Without Pos the load fails. A
    // colour of "255" is taken as the plain number, so its alpha is 0.
    const Case cases[] = {
        {R"(Pos="1 2 3" start_off="Yes" radius="4" ext_rad="7" int_rad="2" diffuse_color="0xFF00FF00" )"
         R"(specular_color="255")",
         true, true, 7.0f, 2.0f, 0xFF00FF00u, 255u},
        {R"(Pos="1 2 3" radius="4")", true, false, 4.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {R"(Pos="1 2 3" start_off="maybe")", true, false, 1.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {R"(start_off="no" radius="4")", false, false, 1.0f, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text = std::string("<Entity ") + c.attributes + "/>";
        xml::Document document;
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        PointLight* light = Spawn("light", "placed");
        ASSERT_EQ(light->Load(xml::Node(document.Root().first_child())), c.loaded);
        if (!c.loaded) {
            light->Remove();
            continue;
        }
        EXPECT_EQ(light->m_startOff, c.startOff);
        EXPECT_EQ(light->GetLightDesc().m_radius, c.radius);
        EXPECT_EQ(light->GetLightDesc().m_falloffStart, c.falloff);
        EXPECT_EQ(light->GetLightDesc().m_color, c.colour);
        EXPECT_EQ(light->GetLightDesc().m_color2, c.colour2);
        EXPECT_EQ(light->GetLightDesc().m_position.y, 2.0f);
        EXPECT_EQ(light->GetLightDesc().m_intensity, 1.0f);
        EXPECT_TRUE(light->PostLoad());
        // Load only records start_off; PostLoad is the step that turns the light on.
        EXPECT_EQ(light->IsOn(), !c.startOff);
        if (light->IsOn()) {
            EXPECT_EQ(GetScene().GetLight(light->GetSlot()).m_desc.m_position.z, 3.0f);
        }

        // Saved back: the radii and the colours as the level file writes them.
        xml::Document saved;
        xml::Node node = xml::Node::AppendChild(saved.Root(), "Entity");
        ASSERT_TRUE(light->Save(node));
        char radius[32];
        // The check compares text, so the format matters: a radius of 4 must be saved as 4.00000.
        // It goes to ext_rad even when the level gave it as radius, as in the second row.
        std::snprintf(radius, sizeof(radius), "%.5f", double(c.radius));
        char colour[16];
        std::snprintf(colour, sizeof(colour), "0x%X", c.colour);
        EXPECT_STREQ(node.attribute("ext_rad").value(), radius);
        EXPECT_STREQ(node.attribute("diffuse_color").value(), colour);
        light->Remove();
    }
}

} // namespace
} // namespace kyv::game
