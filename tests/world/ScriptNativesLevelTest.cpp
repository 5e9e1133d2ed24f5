// The level, view and world natives called from Lua: the screen position of
// an entity's top through a view's render camera (split layouts, wrap
// copies, and every way it fails), shakes and screen effects of the player
// views, entity positions of non-entities, the wrapped differences across
// the seams, the rules' and game logic's answers with and without them,
// save permission during a cinematic, the debug text, and argument faults.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Cvar.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai::entitytest {
namespace {

// A view that writes down the shakes and screen effects it is asked for and
// answers the effect entity it was given for a non-empty name.
class NotedView : public IPlayerView {
public:
    void SaveState(BinaryBuffer&) const override {}
    bool LoadState(BinaryBuffer&) override { return true; }
    void FadeTo(const ViewColour&, float) override {}
    void Flash(const ViewColour&, float) override {}
    // Writes the arguments as one line that a test can compare whole. %g drops trailing zeros, so
    // a radius of 10.0f reads "r10" and a duration of 0.5f reads "d0.5".
    void AddShake(const Vec3& o, float radius, float amplitude, float frequency, float duration,
                  int32_t id) override {
        char text[160];
        std::snprintf(text, sizeof text, "shake %g %g %g r%g a%g f%g d%g id%d", o.x, o.y, o.z, radius,
                      amplitude, frequency, duration, id);
        m_calls.push_back(text);
    }
    // Noted under its own word, so a native that took this route instead of AddShake() would fail
    // the comparison.
    void AddShakeOnce(const Vec3&, float, float, float, float, int32_t) override {
        m_calls.push_back("once");
    }
    void Reset() override {}
    void GetShake(Vec3& offset, float& roll) const override { offset = Vec3(), roll = 0.0f; }
    void Update(const Vec3&, float, const Matrix4&) override {}
    void DrawFade() override {}
    void SetScreenEffectEntity(int32_t, BaseEntity*) override {}
    void ClearScreenEffects() override {}
    void SetWheelSurface(int32_t, uint32_t) override {}
    // The request is noted before the answer is chosen, so an empty name still leaves a line,
    // 'effect 0 ''', although the caller gets null. The name must not be null, as its first
    // character is read.
    BaseEntity* StartScreenEffect(int32_t slot, const char* name) override {
        m_calls.push_back("effect " + std::to_string(slot) + " '" + name + "'");
        return name[0] != '\0' ? m_effect : nullptr;
    }

    std::vector<std::string> m_calls;
    // Not owned: the test sets it to an entity it spawned. While it is null, a named effect also
    // answers null.
    BaseEntity* m_effect = nullptr;
};

// Stands for a running sequence until a test sets m_idle. IsIdle() is the one answer that matters
// here; the other members only satisfy the interface.
class PlayingCinematics : public IGameCinematics {
public:
    bool Init() override { return true; }
    void Reset() override {}
    void Update(float) override {}
    bool PlaySequence(const char*) override { return true; }
    void StopSequence(bool, bool) override {}
    void Skip() override {}
    bool IsIdle() const override { return m_idle; }
    void DrawDebug() override {}
    void ListSequenceNames(void (*)(const char*, void*), void*) const override {}
    bool m_idle = false;
};

// The mode 4 and the score 12.5 differ from the zeros the natives give without rules, so a test
// can tell that this object was asked.
class TestRules : public RulesStatus {
public:
    int32_t GetStatusWord() const override { return 0; }
    int32_t GetGameMode() const override { return 4; }
    float GetMaxScore() const override { return 12.5f; }
    void ClearGameplayStartWindowShown() override { ++m_cleared; }
    int m_cleared = 0;
};

// The render cameras of the two views.
Camera g_viewCameras[2];
// Passed to SetViewCameraSource() as the way to find a view's camera. The view number indexes the
// array directly and must be 0 or 1.
const Camera* ViewCamera(int32_t view) {
    return &g_viewCameras[view];
}

// select('#', ...) counts nils too, so a native that returns nil shows "nil" while one that
// returns nothing shows an empty string; the tests tell these apart. %g keeps six significant
// digits, which hides float noise in projected positions.
constexpr char kShowFunction[] = R"(
-- Every value as text, numbers %g, joined by blanks.
function show(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    out[i] = type(v) == 'number' and string.format('%g', v) or tostring(v)
  end
  return table.concat(out, ' ')
end
function v3(v) return show(v.x, v.y, v.z) end
)";

// Hooks test objects into the game's global slots, such as views, cameras, logic, rules and
// cinematics, and unhooks them after each test. Scripts are run through Eval(), which hands
// results back as text.
class ScriptNativesLevelTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        GetScene().InitRender();
        ScriptServer& scripts = GetScriptServer();
        ASSERT_TRUE(scripts.Init());
        GameScriptNatives::Register();
        ASSERT_TRUE(scripts.ExecuteString(kShowFunction, "show")) << scripts.GetLastMessage();

        // Views are numbered from 0 here and in GetEntityTopProjective, but from 1 in
        // SpawnScreenEffect.
        SetPlayerView(0, &m_views[0]);
        SetPlayerView(1, &m_views[1]);
        SetViewCameraSource(&ViewCamera);
        // Both cameras at the origin looking along +Z with a square 90 degree
        // view: the projection's diagonal terms are 1.
        for (Camera& camera : g_viewCameras) {
            // The cameras are globals, so each is reset to its defaults first and keeps nothing
            // from an earlier test.
            camera = Camera();
            camera.m_target = Vec3{0.0f, 0.0f, 1.0f};
            // Pi / 2 in radians. The tangent of half that angle is 1, so at depth 10 the visible
            // half width is 10 units, which keeps the pixel numbers below easy to work out.
            camera.m_fov = 1.5707964f;
            camera.m_aspect = 1.0f;
        }
        // With all offsets at zero each wrap copy lies where the entity stands; a test that needs
        // a shifted copy sets its own offset.
        std::memset(GetScene().m_viewData.wrapOffsets, 0, sizeof(GetScene().m_viewData.wrapOffsets));
        rend::g_cvarWidth.SetInt(1024);
        rend::g_cvarHeight.SetInt(768);
        rend::g_cvarSplitScreenMode.SetInt(0);
        // Start-up lines are dropped last, because several tests compare the complete log.
        m_log->Clear();
    }
    // The global slots are emptied before the base teardown, so nothing it runs can call into the
    // test's objects. The scene is unloaded and shut down after that, since entities refer to
    // items in it.
    void TearDown() override {
        rend::g_cvarSplitScreenMode.SetInt(0);
        SetViewCameraSource(nullptr);
        SetPlayerView(0, nullptr);
        SetPlayerView(1, nullptr);
        SetGameCinematics(nullptr);
        SetGameLogic(nullptr);
        InstallRulesStatus(nullptr);
        ContainerFixture::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }

    // Runs the chunk, then answers show(<expression>), or "error: " and the
    // run's message.
    static std::string Eval(const std::string& expression, const std::string& chunk = "") {
        ScriptServer& scripts = GetScriptServer();
        // ExecuteString() reports only success or failure, so the value travels through a global.
        // For "SaveAllowed()" the script ends in "levelTestResult = show(SaveAllowed())". A failed
        // run returns before the global is read, so an older result cannot be mistaken for a new
        // one.
        const std::string text = chunk + "\nlevelTestResult = show(" + expression + ")";
        if (!scripts.ExecuteString(text.c_str(), "test"))
            return std::string("error: ") + scripts.GetLastMessage();
        lua_State* state = scripts.GetState();
        lua_getglobal(state, "levelTestResult");
        // The text is copied before the pop, as Lua guarantees the pointer only while the value is
        // on the stack. A value that has no string form gives "(none)".
        const std::string out = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(none)";
        lua_pop(state, 1);
        return out;
    }
    // Makes the object reachable from scripts under the given global name. An object that lives on
    // the test's stack should have its global set to nil before it goes out of scope.
    static void Bind(const char* global, kyvUnk* object) {
        lua_State* state = GetScriptServer().GetState();
        ScriptServer::PushObject(state, object);
        lua_setglobal(state, global);
    }

    // A box entity (local box -1,0,-2 .. 1,3,2: its top is 3 above its
    // position) standing at the position, seen in the copies of mask.
    BaseEntity* SeenBox(const Vec3& position, uint32_t mask) {
        BaseEntity* entity = Spawn(*m_def, "box");
        if (entity == nullptr) return nullptr;
        entity->SetRenderModel(&m_box.model);
        entity->SetPos(position);
        SceneItem* item = GetScene().GetItem(entity->m_sceneItem);
        if (item == nullptr) return nullptr;
        // Stands in for a visibility pass: the mask says which copies were seen, and the frame
        // stamp makes that count as the current frame. No scene is drawn in these tests, so both
        // are written by hand.
        item->m_viewMask = mask;
        item->m_viewFrame = GetScene().GetVisibilityFrame();
        return entity;
    }
    // The arguments are text that follows the id and must begin with a comma: for id 7, ", 2, 1"
    // gives GetEntityTopProjective(7, 2, 1), where 2 is the extra height and 1 the player number,
    // which may be left out.
    static std::string TopOf(const BaseEntity* entity, const char* arguments) {
        return Eval("v3(GetEntityTopProjective(" + std::to_string(entity->m_id.value) + arguments + "))");
    }

    NotedView m_views[2];
    std::unique_ptr<EntityDef> m_def = MakeDef("plain", BaseEntity::s_classInfo);
    // The box is centred on X and Z, so the middle of its top lies straight above the entity's
    // position.
    MemoryModel m_box{"models/test/box", {"default"}, Vec3{-1, 0, -2}, Vec3{1, 3, 2}};
};

// Six bits for each view, one per wrap copy: bits 0 to 5 belong to view 0 and bits 6 to 11 to view
// 1.
constexpr uint32_t kView0 = 0x3Fu;
constexpr uint32_t kView1 = 0x3Fu << 6;

// The top of the box at (x, -3, 10) is at view depth 10; x = -6.09375 lies
// 0.609375 of the half width left of the centre.
constexpr float kLeftX = -6.09375f;

TEST_F(ScriptNativesLevelTest, TopProjectsIntoTheViewportOfItsViewInEachSplitLayout) {
    BaseEntity* box = SeenBox(Vec3{kLeftX, -3.0f, 10.0f}, kView0 | kView1);
    ASSERT_NE(box, nullptr);
    // Results are pixel x, pixel y and view depth. On the full screen x is 512 - 0.609375 * 512 =
    // 200. In a half 512 wide it is 256 - 156 = 100, and the right half adds 512 to give 612. The
    // upper half has its centre at 192 and the lower one at 384 + 192 = 576. Two units of extra
    // height are 2 / 10 of the half height 384, which is 76.8 pixels.
    const struct {
        int32_t splitMode;
        const char* arguments;
        const char* expected;
    } cases[] = {
        {0, ", 0", "200 384 10"},    // full 1024 x 768 screen
        {0, ", 2", "200 307.2 10"},  // 2 higher: 76.8 pixels up at depth 10
        {1, ", 0", "100 384 10"},    // left half, 512 wide
        {1, ", 0, 1", "612 384 10"}, // right half
        {2, ", 0, 0", "200 192 10"}, // upper half, 384 high
        {2, ", 0, 1", "200 576 10"}, // lower half
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.splitMode) + c.arguments);
        rend::g_cvarSplitScreenMode.SetInt(c.splitMode);
        EXPECT_EQ(TopOf(box, c.arguments), c.expected);
    }
    // A projection that succeeds writes nothing to the log.
    EXPECT_TRUE(m_log->Lines().empty());
}

TEST_F(ScriptNativesLevelTest, TopIsTakenFromTheWrapCopyTheViewSaw) {
    // Seen in copy 2 of view 0, which the scene shifts by (100, 5, 0).
    BaseEntity* box = SeenBox(Vec3{kLeftX - 100.0f, -8.0f, 10.0f}, 1u << 2);
    ASSERT_NE(box, nullptr);
    // Indexed by view and then by copy. The top is at y = -8 + 3 = -5, so the shift by 5 brings it
    // to 0, and the shift by 100 brings x back to kLeftX. The result is therefore the same pixel
    // as for the unshifted box; without the offset it would be far off the screen.
    float* offset = GetScene().m_viewData.wrapOffsets[0][2];
    offset[0] = 100.0f, offset[1] = 5.0f;
    EXPECT_EQ(TopOf(box, ", 0"), "200 384 10");
}

TEST_F(ScriptNativesLevelTest, TopFailsBehindTheCameraHiddenInTheViewAndForABadView) {
    BaseEntity* front = SeenBox(Vec3{0.0f, 0.0f, 10.0f}, kView0);
    // Marked as seen in both views, so that its place behind the camera is the one reason left for
    // the failure.
    BaseEntity* behind = SeenBox(Vec3{0.0f, 0.0f, -10.0f}, kView0 | kView1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(behind, nullptr);
    const std::string frontId = std::to_string(front->m_id.value);
    const std::string behindId = std::to_string(behind->m_id.value);
    // Each failure gives the same triple of -777. Only a bad player number is also logged: 1 is
    // valid in a split layout and invalid without one. An entity that is hidden, behind the camera
    // or missing fails silently, as scripts may ask for it in normal play.
    const struct {
        int32_t splitMode;
        std::string call;
        const char* logged; // the ERROR line, or null
    } cases[] = {
        {0, behindId + ", 0", nullptr},
        {1, frontId + ", 0, 1", nullptr}, // seen in view 0 only
        {0, frontId + ", 0, 1", "GetEntityTopProjective(): invalid player number: 1"},
        {1, frontId + ", 0, 2", "GetEntityTopProjective(): invalid player number: 2"},
        {1, frontId + ", 0, -1", "GetEntityTopProjective(): invalid player number: -1"},
        {0, "4094, 0", nullptr}, // no such entity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        rend::g_cvarSplitScreenMode.SetInt(c.splitMode);
        m_log->Clear();
        EXPECT_EQ(Eval("v3(GetEntityTopProjective(" + c.call + "))"), "-777 -777 -777");
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{std::string("ScriptNatives: ERROR: ") + c.logged}
                     : std::vector<std::string>{};
        EXPECT_EQ(m_log->SourcedLines(), expected);
    }
    // Without a render camera nothing can be projected.
    rend::g_cvarSplitScreenMode.SetInt(0);
    // The front box projects well in this layout, so taking away the camera source is what makes
    // the call fail.
    SetViewCameraSource(nullptr);
    EXPECT_EQ(Eval("v3(GetEntityTopProjective(" + frontId + ", 0))"), "-777 -777 -777");
}

TEST_F(ScriptNativesLevelTest, ShakesGoToTheFirstViewAndEffectsToTheNumberedOne) {
    BaseEntity* smoke = Spawn(*m_def, "smoke");
    ASSERT_NE(smoke, nullptr);
    // Only the second view can answer with an entity, so getting smoke back proves that view was
    // asked.
    m_views[1].m_effect = smoke;

    // The native returns nothing, hence the empty text. It passes id -1 to the view, as the noted
    // line shows.
    EXPECT_EQ(Eval("ScreenShake(Vec3(1, 2, 3), 10, 1, 20, 0.5)"), "");
    EXPECT_EQ(m_views[0].m_calls, std::vector<std::string>{"shake 1 2 3 r10 a1 f20 d0.5 id-1"});
    m_views[0].m_calls.clear();

    // An empty name clears slot 0 of the first view and makes nothing.
    EXPECT_EQ(Eval("SpawnScreenEffect(1, '')"), "nil");
    EXPECT_EQ(m_views[0].m_calls, std::vector<std::string>{"effect 0 ''"});

    // The named effect of slot 3 of the second view, renamed.
    ScriptServer& scripts = GetScriptServer();
    // The arguments are the view counted from 1, the effect, the new name for the entity and the
    // slot. The result is kept in a global so that the object itself can be compared below, not
    // just its text.
    ASSERT_TRUE(scripts.ExecuteString("made = SpawnScreenEffect(2, 'flash', 'fx1', 3)", "test"))
        << scripts.GetLastMessage();
    lua_State* state = scripts.GetState();
    lua_getglobal(state, "made");
    EXPECT_EQ(ScriptServer::ToObject(state, -1), smoke);
    lua_pop(state, 1);
    EXPECT_EQ(m_views[1].m_calls, std::vector<std::string>{"effect 3 'flash'"});
    EXPECT_STREQ(smoke->GetName(), "fx1");

    // Views other than 1 and 2 make nothing and ask no view.
    m_views[0].m_calls.clear();
    m_views[1].m_calls.clear();
    for (const char* call :
         {"SpawnScreenEffect(3, 'x')", "SpawnScreenEffect(0, 'x')", "SpawnScreenEffect(-1, 'x')"})
        EXPECT_EQ(Eval(call), "nil") << call;
    EXPECT_TRUE(m_views[0].m_calls.empty());
    EXPECT_TRUE(m_views[1].m_calls.empty());
}

TEST_F(ScriptNativesLevelTest, PositionAndDirectionOfEntitiesAndOfOtherObjects) {
    BaseEntity* box = Spawn(*m_def, "box");
    ASSERT_NE(box, nullptr);
    // The direction comes first and the position second. The two values differ, so natives that
    // swapped them would be caught.
    box->SetPosDir(Vec3{1.0f, 0.0f, 0.0f}, Vec3{4.0f, 5.0f, 6.0f});
    PlainObject plain;
    Bind("box", box);
    Bind("plain", &plain);
    EXPECT_EQ(Eval("GetEntityPos3(box)"), "4 5 6");
    EXPECT_EQ(Eval("GetEntityDir3(box)"), "1 0 0");
    // An object that is not an entity gives zeros and no error.
    EXPECT_EQ(Eval("GetEntityPos3(plain)"), "0 0 0");
    EXPECT_EQ(Eval("GetEntityDir3(plain)"), "0 0 0");
    // The object is about to leave the stack, so the script must not keep a global that refers to
    // it.
    lua_pushnil(GetScriptServer().GetState());
    lua_setglobal(GetScriptServer().GetState(), "plain");
}

TEST_F(ScriptNativesLevelTest, WrappedDifferencesTakeTheShortWayAcrossTheSeams) {
    SavedSceneWrap saved;
    Scene& scene = GetScene();
    // The scene is 200 wide along X and 100 along Z, and crossing the X seam changes the height by
    // 2. These numbers give all the results below.
    scene.m_bounds = BoundingBox{Vec3{-100.0f, -10.0f, -50.0f}, Vec3{100.0f, 10.0f, 50.0f}};
    scene.SetWrapFromBounds(2.0f);
    // The flag is switched for each case and put back at the end of the test.
    const bool onlyX = scene.m_wrapOnlyX;
    // A difference is the second point minus the first, brought into the shorter way round. From x
    // = 90 to -90 is -180, and adding 200 gives 20 with 2 more in Y; the opposite way gives -20
    // and -2. Crossing the Z seam leaves Y alone: 40 to -40 is -80 + 100 = 20. A position wraps
    // the same way, 120 - 200 = -80. The Vec natives return one vector and need v3(); the Vec3f
    // ones return three numbers.
    const struct {
        bool onlyX;
        const char* expression;
        const char* expected;
    } cases[] = {
        // 190 to -190 along X is 20 across the seam, which also moves Y by
        // the height step.
        {false, "v3(GetWrapedDeltaVec(Vec3(90, 0, 0), Vec3(-90, 0, 0)))", "20 2 0"},
        {false, "v3(GetWrapedDeltaVec(Vec3(-90, 0, 40), Vec3(90, 0, -40)))", "-20 -2 20"},
        {false, "GetWrapedDeltaVec3f(Vec3(90, 0, 40), Vec3(-90, 1, -40))", "20 3 20"},
        {false, "v3(GetWrapedDeltaVec(Vec3(0, 0, 0), Vec3(10, 1, 5)))", "10 1 5"},
        // Along X only: Y and Z are plain differences.
        {true, "GetWrapedDeltaVec3f(Vec3(90, 0, 40), Vec3(-90, 1, -40))", "20 1 -80"},
        {true, "GetWrapedDeltaVec3f(Vec3(130, 0, 0), Vec3(-90, 0, 0))", "-20 0 0"},
        {false, "v3(GetWrapedVec(Vec3(120, 0, 60)))", "-80 -2 -40"},
        {false, "GetWrapedVec3f(Vec3(120, 0, 60))", "-80 -2 -40"},
        {true, "GetWrapedVec3f(Vec3(120, 0, 60))", "-80 0 60"},
        {true, "GetWrapedVec3f(Vec3(-120, 3, -60))", "80 3 -60"},
        {false, "GetWrapData()", "-100 100 -50 50 2"},
        {true, "IsSceneWrappedOnlyByX()", "true"},
        {false, "IsSceneWrappedOnlyByX()", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        scene.m_wrapOnlyX = c.onlyX;
        EXPECT_EQ(Eval(c.expression), c.expected);
    }
    scene.m_wrapOnlyX = onlyX;
}

TEST_F(ScriptNativesLevelTest, LevelAndRulesAnswersWithAndWithoutTheirObjects) {
    // All five answers are read in one call, so each state of the game is compared as a single
    // line. The level name is compared inside Lua, because an empty text would be hard to see in
    // the result.
    const char* const expressions = "GetLevelName() == '', SaveAllowed(), IsSplitScreenGame(), "
                                    "GetCurrentGameMode(), GetGameplayMaxScore()";
    EXPECT_EQ(Eval(expressions), "true false false 0 0");
    // Without rules the call does nothing and raises no error; the count of 1 below comes from the
    // second call alone.
    EXPECT_EQ(Eval("OnHideGameplayStartWindow()"), "");

    GameLogic logic;
    logic.SetSplitScreen(true);
    SetGameLogic(&logic);
    TestRules rules;
    InstallRulesStatus(&rules);
    EXPECT_EQ(Eval(expressions), "true true true 4 12.5");
    EXPECT_EQ(Eval("OnHideGameplayStartWindow()"), "");
    EXPECT_EQ(rules.m_cleared, 1);

    // Saving waits for the cinematic to end.
    PlayingCinematics cinematics;
    // With no cinematics object saving was allowed above, so it is the playing sequence that now
    // forbids it.
    SetGameCinematics(&cinematics);
    EXPECT_EQ(Eval("SaveAllowed()"), "false");
    cinematics.m_idle = true;
    EXPECT_EQ(Eval("SaveAllowed()"), "true");
}

TEST_F(ScriptNativesLevelTest, DebugTextDrawsOnlyANonEmptyText) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    const auto recorded = [] { return rend::GetCommandStreamStats().writeCount; };
    // The count before the call is also the index of the first command the call will record, which
    // is how the two new commands are found below.
    const uint32_t before = recorded();
    EXPECT_EQ(Eval("DrawDebugText(10, 10, '')"), "");
    EXPECT_EQ(recorded(), before);
    // The blend mode pushed for the print and popped by the flush.
    EXPECT_EQ(Eval("DrawDebugText(10, 10, '%s%n')"), "");
    const rend::CommandStreamStats after = rend::GetCommandStreamStats();
    // Has to stop the test on a mismatch, as the lines after it read the two new entries.
    ASSERT_EQ(after.writeCount, before + 2);
    EXPECT_EQ(after.writeCommands[before].opcode, uint32_t(rend::RenderOp::PushState));
    EXPECT_EQ(after.writeCommands[before].p2, 2u);
    EXPECT_EQ(after.writeCommands[before + 1].opcode, uint32_t(rend::RenderOp::PopState));
    rend::ReleaseCommandBuffers();
}

TEST_F(ScriptNativesLevelTest, PrecachesReportUnknownNamesThroughTheirOwnLinesAndAnswerNothing) {
    // An unknown name is reported in the log and does not stop the script. The gadget precache
    // ends in the same line as PrecacheDef, while a vehicle has its own. The complete log is
    // compared, so an additional line would fail the case too.
    const struct {
        const char* call;
        const char* logged;
    } cases[] = {
        {"PrecacheDef('nope')", "PrecacheDef: Failed to find EntityDef 'nope'"},
        {"PrecacheVehicleGadget('nope')", "PrecacheDef: Failed to find EntityDef 'nope'"},
        {"PrecacheVehicle('nocar')", "PrecacheWheeledDef: Failed to find EntityDef 'nocar'"},
        {"BuildTestRoute('a', 'b')", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        m_log->Clear();
        EXPECT_EQ(Eval(c.call), "");
        EXPECT_EQ(m_log->Texts(), c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
}

TEST_F(ScriptNativesLevelTest, ArgumentFaultsNameTheArgumentAndItsType) {
    // Positions in the messages count from 0, so "#4" is the fifth argument. Too few arguments are
    // reported by number; an optional argument is checked only when it is given, like the player
    // number in GetEntityTopProjective(1, 0, 'a').
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"ScreenShake(Vec3(0, 0, 0), 1, 2, 3)", "Not enough arguments: 5 expected, but got just 4"},
        {"ScreenShake(1, 1, 2, 3, 4)", "Bad #0 argument type: Vec3 expected"},
        {"ScreenShake(Vec3(0, 0, 0), 1, 2, 3, 'x')", "Bad #4 argument type: float expected"},
        {"GetEntityTopProjective(1)", "Not enough arguments: 2 expected, but got just 1"},
        {"GetEntityTopProjective(1, 0, 'a')", "Bad #2 argument type: float expected"},
        {"PrecacheDef(1)", "Bad #0 argument type: string expected"},
        {"BuildTestRoute('a')", "Not enough arguments: 2 expected, but got just 1"},
        {"SpawnScreenEffect(1)", "Not enough arguments: 2 expected, but got just 1"},
        {"SpawnScreenEffect(1, 2)", "Bad #1 argument type: string expected"},
        {"SpawnScreenEffect(1, 'x', 'n', 's')", "Bad #3 argument type: float expected"},
        {"SpawnScreenEffect('one', 'x')", "bad argument #1"}, // the library's own check
        {"GetEntityPos3(5)", "Bad #0 argument type: object expected"},
        {"GetWrapedDeltaVec(Vec3(0, 0, 0), 1)", "Bad #1 argument type: Vec3 expected"},
        {"GetWrapedVec3f()", "Not enough arguments: 1 expected, but got just 0"},
        {"DrawDebugText(1, 2, nil)", "Bad #2 argument type: string expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string result = Eval(c.call);
        // Finding the prefix at position 0 shows that the run failed. The message is then searched
        // for, not compared whole, since Lua may put the chunk name and line around it.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
    }
    // The faulty ScreenShake calls were stopped by the argument check before they reached the
    // view.
    EXPECT_TRUE(m_views[0].m_calls.empty());
}

} // namespace
} // namespace kyv::ai::entitytest
