// The tool modes with recording stand-ins of the services: what each option
// spawns or loads, the start screen, the credits' end, the preview's
// per-frame step, and the lighting math against hand values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RecordingRenderFixture.h"
#include "app/Application.h"
#include "app/GameApp.h"
#include "app/LevelLoading.h"
#include "app/Selector.h"
#include "app/Services.h"
#include "app/ToolModes.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "script/ScriptServer.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "QuietServices.h"

namespace kyv {
namespace {

// One log shared by the recording services below. Because they append to the same list, a test can
// compare the order of calls across entities, world, camera and UI, not just the calls of one
// service. SetUp empties it, and a test that runs several command lines must empty it between runs
// or the earlier lines stay in the comparison.
std::vector<std::string> g_toolCalls;

void RecordToolCall(const std::string& call) {
    g_toolCalls.push_back(call);
}

// The expected strings depend on %g, which drops trailing zeros: a position of 0, -5, 0 prints as
// "(0,-5,0)", not with six decimals.
std::string Vec(const Vec3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g,%g,%g)", double(v.x), double(v.y), double(v.z));
    return text;
}

// Spawns succeed with ids from 1; the entities answer as built ones do.
class RecordingEntities : public test::QuietEntities {
public:
    // An id is the one-based position in names, so the second entity spawned is found as 2. With
    // duplicate names the earliest one wins, and an unknown name gives -1.
    int32_t Find(const char* name) const override {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int32_t(i + 1);
        return -1;
    }
    // The test for a positive id comes first because a zero or negative id would become a huge
    // index after the cast to size_t.
    bool IsKind(int32_t id, EntityKind kind) const override {
        return id > 0 && size_t(id) <= kinds.size() && kinds[size_t(id - 1)] == kind;
    }
    // The call is logged before the failure check, so a refused spawn still shows in the log but
    // adds no entity. On success the name and the kind are pushed together, which keeps the two
    // lists in step, and the new length is the id: 1 for the first spawn, 2 for the next.
    int32_t Spawn(const char* definition, const char* name, const Vec3& position, const Vec3&) override {
        RecordToolCall(std::string("spawn ") + definition + " " + name + " " + Vec(position));
        if (failSpawns) return -1;
        names.push_back(name);
        const std::string d = definition;
        // Definitions other than these two, such as ModelPreviewStatic and ModelPreviewDynamic,
        // count as Animated.
        kinds.push_back(d == "AnimSequencer"
                            ? EntityKind::AnimSequencer
                            : (d == "EffectEntity" ? EntityKind::Effect : EntityKind::Animated));
        return int32_t(names.size());
    }
    bool InitPhysics(int32_t id) override {
        RecordToolCall("physics " + std::to_string(id));
        return true;
    }
    void SetPosition(int32_t id, const Vec3& position) override {
        RecordToolCall("position " + std::to_string(id) + " " + Vec(position));
    }
    bool SetModel(int32_t id, const char* model) override {
        RecordToolCall("model " + std::to_string(id) + " " + model);
        return true;
    }
    // The same box for every entity. Its centre height is (2 + 6) / 2 = 4, which is where the
    // "orbit (0,4,0)" in the expected calls comes from. Changing these bounds changes those
    // strings.
    bool GetBounds(int32_t, Vec3& min, Vec3& max) const override {
        min = Vec3{-1.0f, 2.0f, -1.0f};
        max = Vec3{1.0f, 6.0f, 1.0f};
        return true;
    }
    bool HasModelPhysics(int32_t) const override { return true; }
    bool HasModelInstance(int32_t) const override { return true; }
    bool SetEffect(int32_t id, const char* effect) override {
        RecordToolCall("effect " + std::to_string(id) + " " + effect);
        return true;
    }
    bool AddPreviewSequence(int32_t id, const char* text, uint32_t activity) override {
        RecordToolCall("sequence " + std::to_string(id) + " " + text + " " + std::to_string(activity));
        return true;
    }
    void ShowSequencerMenu(int32_t id) override { RecordToolCall("menu " + std::to_string(id)); }
    // This and the three setters after it keep the latest values in fields and write nothing to
    // the call log, so the preview's frame step can be checked number by number.
    void SetMaterialParameters(int32_t, const float (&values)[3]) override {
        for (int i = 0; i < 3; ++i) material[i] = values[i];
    }
    void SetPreviewTint(int32_t, const float (&values)[4]) override {
        for (int i = 0; i < 4; ++i) tint[i] = values[i];
    }
    void SetPoseParameters(int32_t, const float (&values)[kPoseParameterCount]) override {
        for (uint32_t i = 0; i < kPoseParameterCount; ++i) pose[i] = values[i];
    }
    void SetPreviewLighting(int32_t, const float (&vectors)[7][4]) override {
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 4; ++j) lighting[i][j] = vectors[i][j];
    }

    // Parallel lists indexed by id - 1. Whoever clears one must clear the other, or IsKind answers
    // for the wrong entity.
    std::vector<std::string> names;
    std::vector<EntityKind> kinds;
    // While set, Spawn returns -1 after logging the call.
    bool failSpawns = false;
    float material[3] = {};
    float tint[4] = {};
    float pose[kPoseParameterCount] = {};
    float lighting[7][4] = {};
};

// The two log lines keep a start from a save apart from a plain one; the tool mode tests expect
// the plain "start".
class ToolRecordingWorld : public test::QuietWorld {
public:
    bool PrepareLevelPhysics() override {
        RecordToolCall("prepare physics");
        return true;
    }
    void Start(bool fromSave) override { RecordToolCall(fromSave ? "start from save" : "start"); }
};

// Load notes the map and then reports failure, so a test can see which map was asked for without a
// level being loaded.
class RecordingScene : public test::QuietScene {
public:
    bool Load(const char* map) override {
        RecordToolCall(std::string("scene load ") + map);
        return false;
    }
};

class RecordingCameras : public test::QuietCameras {
public:
    void SetOrbitTarget(const Vec3& target) override { RecordToolCall("orbit " + Vec(target)); }
    // A level camera looking along +x with y up, hence right is -z. The preview test relies on
    // this direction: it must turn into light angles of 90 and 90.
    bool GetViewBasis(Vec3& right, Vec3& up, Vec3& forward, float& p00, float& p11) const override {
        right = Vec3{0.0f, 0.0f, -1.0f};
        up = Vec3{0.0f, 1.0f, 0.0f};
        forward = Vec3{1.0f, 0.0f, 0.0f};
        p00 = p11 = 1.0f;
        return true;
    }
};

class RecordingParticles : public test::QuietParticles {
public:
    bool Reload(const char* name) override {
        RecordToolCall(std::string("particles ") + name);
        return true;
    }
};

class RecordingNet : public test::QuietNet {
public:
    void ClearMultiplayerCheck() override { RecordToolCall("no mp check"); }
};

class RecordingUi : public test::QuietUi {
public:
    // Offers two animations, each name ended by a newline. The selector is expected to show them
    // as items 0 and 1, so "open" is index 1.
    bool StartEffectPreview(const char* file, char* names, uint32_t size) override {
        RecordToolCall(std::string("ui preview ") + file);
        std::snprintf(names, size, "idle\nopen\n");
        return true;
    }
    void StartEffectPreviewAnimation(uint32_t index) override {
        RecordToolCall("ui animation " + std::to_string(index));
    }
};

// The selector's debug font: 8 x 10 pixel cells.
class CellText : public test::QuietText {
public:
    void GetDebugCellSize(int& width, int& height) const override {
        width = 8;
        height = 10;
    }
};

// Keeps the id and first parameter of each event it is handed, in order of arrival, with the
// parameter narrowed to 32 bits.
class ToolRecordingModule : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        events.push_back({event.id, int32_t(event.param1)});
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> events;
};

// Each test gets fresh recorders, installed as the game's services in SetUp and taken out in
// TearDown. A test then calls Run with a command line and compares g_toolCalls, the script's start
// screen count, or cvars with what it expects.
class ToolModesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-toolmodes-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }

    // The log is cleared first so that nothing from an earlier test remains. The services and the
    // app are installed by address, so the fixture's members must outlive their use; TearDown sees
    // to that.
    void SetUp() override {
        g_toolCalls.clear();
        GameServices s;
        s.entities = &m_entities;
        s.world = &m_world;
        s.scene = &m_scene;
        s.cameras = &m_cameras;
        s.particles = &m_particles;
        s.net = &m_net;
        s.ui = &m_ui;
        SetGameServices(s);
        SetGameApp(&m_app);
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(GetScriptServer().ExecuteString(
            "shown = 0 UI = { ShowStartScreen = function(self) shown = shown + 1 end }"));
    }
    // The app and services are uninstalled here, before the fixture's members are destroyed, so
    // the globals are not left pointing at them. The level name is a cvar that outlives a test,
    // and the scene test sets it, so it is emptied too.
    void TearDown() override {
        SetGameApp(nullptr);
        ResetGameServices();
        GetScriptServer().Shutdown();
        SetLevelNameCvar("");
    }

    // Runs the tool modes (value 0) with the command line.
    void Run(const char* commandLine) {
        // Tokenizes into the same object whose address the app was given, so a test can run
        // several command lines through one app.
        m_commandLine.Tokenize(commandLine);
        StartToolModes(m_app, 0, false);
    }
    // The start value of -1 is one the script's counter cannot reach, so if the read leaves it
    // untouched the result does not pass for zero calls.
    int StartScreenCalls() {
        ScriptDict globals = GetScriptServer().GetGlobals();
        int32_t shown = -1;
        globals.GetInt("shown", shown);
        return shown;
    }

    static inline std::string s_documents;
    RecordingEntities m_entities;
    ToolRecordingWorld m_world;
    RecordingScene m_scene;
    RecordingCameras m_cameras;
    RecordingParticles m_particles;
    RecordingNet m_net;
    RecordingUi m_ui;
    CommandLine m_commandLine;
    // Must stay below m_commandLine: members are built in order of declaration and destroyed in
    // reverse, so the command line exists for as long as the app does.
    GameApp m_app{nullptr, &m_commandLine};
};

// Both -s and -m are given, and the scene wins. The level name loses its extension:
// maps/nosuchmap.lvl becomes maps/nosuchmap, in the cvar and in the load call alike.
TEST_F(ToolModesTest, ASceneIsLoadedAndTheModelIgnored) {
    Run("-s maps/nosuchmap.lvl -m models/box.mdl -nompcheck");
    EXPECT_STREQ(GetLevelNameCvar(), "maps/nosuchmap");
    ASSERT_FALSE(g_toolCalls.empty());
    EXPECT_EQ(g_toolCalls.front(), "no mp check");
    bool loaded = false;
    for (const std::string& call : g_toolCalls) {
        // Searching backwards from position 0 can only match at the very start, so this rejects
        // lines that begin with "spawn" and ignores the word elsewhere.
        EXPECT_EQ(call.rfind("spawn", 0), std::string::npos) << call;
        EXPECT_NE(call, "start") << "the tool modes stop at the load";
        if (call == "scene load maps/nosuchmap") loaded = true;
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(StartScreenCalls(), 0);
}

// With both -m and -ph, the physics model is used and models/other does not appear in the calls.
TEST_F(ToolModesTest, ThePhysicsModelStandsOnTheGroundPlate) {
    Run("-m models/other.mdl -ph models/crate.mdl");
    // The whole sequence is compared, so order counts as well as content. The crate is spawned
    // first and gets id 1, the plate below it at y = -5 gets id 2, each receives its model and
    // position before its physics, and the world starts last.
    const std::vector<std::string> expected = {
        "prepare physics",
        "spawn ModelPreviewDynamic modelPreview (0,0,0)",
        "model 1 models/crate",
        "position 1 (0,0,0)",
        "orbit (0,4,0)",
        "physics 1",
        "spawn ModelPreviewStatic defaultPolygon (0,-5,0)",
        "model 2 models\\misc\\defaultpolygon",
        "position 2 (0,-5,0)",
        "physics 2",
        "start",
    };
    EXPECT_EQ(g_toolCalls, expected);
    EXPECT_EQ(StartScreenCalls(), 0);
    EXPECT_EQ(FindCvar("cl_showMainMenu")->GetInt(), 0);
}

TEST_F(ToolModesTest, EachToolSpawnsItsPreview) {
    struct Case {
        const char* commandLine;
        std::vector<std::string> calls;
    };
    // A sequence line reads as id, text, activity: in "sequence 1 anim temp "walk" FAKE 4" the id
    // is 1, the activity is 4, and what lies between is the text. Without -anim that call is
    // absent and the menu follows the position directly.
    const Case cases[] = {
        {"-m models/box.mdl",
         {"prepare physics", "spawn ModelPreviewStatic modelPreview (0,0,0)", "model 1 models/box",
          "position 1 (0,0,0)", "orbit (0,4,0)", "physics 1", "start"}},
        {"-p effects/fire.psys",
         {"prepare physics", "spawn EffectEntity particleCom (0,0,0)", "particles effects/fire",
          "effect 1 effects/fire", "position 1 (0,0,0)", "start"}},
        {"-a models/man.mdl -anim walk",
         {"prepare physics", "spawn AnimSequencer modelPreview (0,0,0)", "model 1 models/man",
          "position 1 (0,0,0)", "sequence 1 anim temp \"walk\" FAKE 4", "menu 1", "orbit (0,4,0)", "start"}},
        {"-a models/man.mdl",
         {"prepare physics", "spawn AnimSequencer modelPreview (0,0,0)", "model 1 models/man",
          "position 1 (0,0,0)", "menu 1", "orbit (0,4,0)", "start"}},
        // A tree takes a value but has no tool: an empty lit world.
        {"-t trees/oak.mdl", {"prepare physics", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        g_toolCalls.clear();
        // Emptying both lists makes ids start at 1 again, as the expected calls assume, and keeps
        // Find from returning the preview of the case before.
        m_entities.names.clear();
        m_entities.kinds.clear();
        Run(c.commandLine);
        EXPECT_EQ(g_toolCalls, c.calls);
    }
    EXPECT_EQ(StartScreenCalls(), 0);
}

TEST_F(ToolModesTest, TheUiPreviewOffersTheEffectsAnimations) {
    test::CvarScope height("r_height", "768");
    test::CvarScope grid("g_showGrid", "1");
    // Created before Run, because the preview start is expected to fill the selector with the
    // animation names.
    Selector* selector = Selector::Create();
    ASSERT_NE(selector, nullptr);
    CellText text;
    // The selector gets its cell size from this service, and the click position below is worked
    // out from the resulting layout.
    selector->SetTextService(&text);
    Run("-ui ui/door.anm");
    EXPECT_EQ(g_toolCalls,
              (std::vector<std::string>{"prepare physics", "ui preview ui/door.sanim", "start"}));
    EXPECT_EQ(FindCvar("g_showGrid")->GetInt(), 0);
    ASSERT_EQ(selector->GetItemCount(), 2);
    EXPECT_STREQ(selector->GetItem(1), "open");
    // A click on "open" starts that animation.
    const Selector::Layout l = selector->ComputeLayout();
    const int x = int(l.left + float(l.columnWidth) * 0.5f);
    const int y = int(l.top + float(l.rowHeight) * 1.5f);
    g_toolCalls.clear();
    // The position is packed into one parameter, x in the low 16 bits and y in the high 16: x =
    // 20, y = 15 gives 15 * 65536 + 20 = 983060. The casts through uint16_t stop a negative x from
    // spilling into y. The two events together must start the animation just once.
    for (int32_t id : {107, 108})
        selector->HandleEvent(
            KernelEvent{id, 0, intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16))});
    EXPECT_EQ(g_toolCalls, std::vector<std::string>{"ui animation 1"});
    Selector::Destroy();
}

// A failed spawn must log its own error and still let the world start, so the last call is "start"
// in each case. The entity lists need no clearing here, since refused spawns add nothing to them.
TEST_F(ToolModesTest, FailedSpawnsAreLoggedAndTheRestGoesOn) {
    m_entities.failSpawns = true;
    struct Case {
        const char* commandLine;
        const char* error;
    };
    const Case cases[] = {
        {"-m models/box.mdl", "Can't create model preview entity"},
        {"-p effects/fire.psys", "Can't create 'EffectEntity'"},
        {"-a models/man.mdl", "Can't create 'AnimSequencer'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        g_toolCalls.clear();
        // Made anew for each case, so an error captured in one case cannot satisfy the check of
        // the next.
        test::LogCapture log(LOG_ERROR);
        Run(c.commandLine);
        EXPECT_TRUE(log.Has(LOG_ERROR, c.error));
        ASSERT_FALSE(g_toolCalls.empty());
        EXPECT_EQ(g_toolCalls.back(), "start");
    }
}

TEST_F(ToolModesTest, WithoutOptionsTheStartScreenShowsAndTheWorldStaysEmpty) {
    Run("");
    EXPECT_EQ(StartScreenCalls(), 1);
    EXPECT_EQ(g_toolCalls, (std::vector<std::string>{"prepare physics", "start"}));
    EXPECT_TRUE(m_app.GetLevelLoader().IsStartScreen());
    g_toolCalls.clear();
    // The count is still 1 from the run before, which shows that -noMenu did not bring up the
    // start screen again.
    Run("-noMenu");
    EXPECT_EQ(StartScreenCalls(), 1);
}

// The command line names a model on purpose: with the values 1 and 2 the event must be sent and
// the model left alone, which the empty call log at the end confirms.
TEST_F(ToolModesTest, TheCreditsEndSendsTheirEventAndRunsNoTool) {
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    ToolRecordingModule module;
    const int32_t index = kernel->AddModule(&module);
    ASSERT_GE(index, 0);
    // The module is expected to receive the event only as an enabled subscriber, so both calls
    // come before StartToolModes.
    kernel->EnableModule(index, true);
    kernel->Subscribe(index, kGameEventCreditsEnded);
    m_commandLine.Tokenize("-m models/box.mdl");
    for (int32_t value : {1, 2}) {
        SCOPED_TRACE(value);
        module.events.clear();
        StartToolModes(m_app, value, false);
        EXPECT_EQ(module.events, (std::vector<std::pair<int32_t, int32_t>>{{kGameEventCreditsEnded, value}}));
    }
    // The module is a local variable, so it has to leave the kernel before the test returns.
    kernel->RemoveModule(index);
    EXPECT_TRUE(g_toolCalls.empty());
    EXPECT_EQ(StartScreenCalls(), 0);
}

// Extensions are treated differently per option: the UI effect's .anm becomes .sanim, the tree
// loses .mdl, and the particle file keeps .psys at this stage, although the later particle calls
// name it without.
TEST_F(ToolModesTest, OptionValuesAndExtensions) {
    m_commandLine.Tokenize("-ui ui/fx.anm -p fx/sparks.psys -t trees/oak.mdl -s");
    const ToolOptions o = ReadToolOptions(&m_commandLine);
    EXPECT_STREQ(o.uiEffect.c_str(), "ui/fx.sanim");
    EXPECT_STREQ(o.particles.c_str(), "fx/sparks.psys");
    EXPECT_STREQ(o.tree.c_str(), "trees/oak");
    // The last option has no value: absent.
    EXPECT_TRUE(o.scene.IsEmpty());
    EXPECT_TRUE(o.HasTool());
    // A null command line is accepted and means no tool.
    EXPECT_FALSE(ReadToolOptions(nullptr).HasTool());
}

// --- The per-frame preview ----------------------------------------------------

TEST_F(ToolModesTest, ThePreviewTakesTheCvarsEachFrame) {
    // Leaves a spawned model preview behind for the frame update to work on.
    Run("-m models/box.mdl");
    test::CvarScope p0("mp_materialParam0", "0.25");
    test::CvarScope p2("mp_materialParam2", "0.5");
    test::CvarScope distance("mp_poseDistance", "7");
    test::CvarScope height("mp_poseHeight", "9");
    test::CvarScope steer("mp_vehSteer", "14");
    test::CvarScope rot("mp_vehRSuspRot", "22");
    test::CvarScope camera("g_lightFromCamera", "1");
    // Both angles start away from the expected 90, so the later checks prove that the camera's
    // direction replaced them.
    test::CvarScope vertical("g_lightDirVert", "155");
    test::CvarScope horizontal("g_lightDir", "40");
    // Cleared so that the flag checked below can only have been set by the update itself.
    m_app.GetLevelLoader().SetToolPreview(false);
    UpdateToolPreview();

    EXPECT_FLOAT_EQ(m_entities.material[0], 0.25f);
    EXPECT_FLOAT_EQ(m_entities.material[1], 0.0f);
    EXPECT_FLOAT_EQ(m_entities.material[2], 0.5f);
    // The first three entries equal one minus the material values: 1 - 0.25 = 0.75, 1 - 0 = 1 and
    // 1 - 0.5 = 0.5. The fourth is 0.
    const float tint[4] = {0.75f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m_entities.tint[i], tint[i]) << i;
    EXPECT_TRUE(m_app.GetLevelLoader().IsToolPreview());

    // A pose slot that has no value is expected to hold NaN rather than 0. NaN compares unequal
    // even to itself, hence isnan instead of an equality check.
    EXPECT_TRUE(std::isnan(m_entities.pose[3]));
    // The distance of 7 belongs in slot 8. The other three cvars were given their own slot number
    // as value, so a mixed-up slot shows at once.
    EXPECT_FLOAT_EQ(m_entities.pose[8], 7.0f);
    EXPECT_FLOAT_EQ(m_entities.pose[9], 9.0f);
    EXPECT_FLOAT_EQ(m_entities.pose[14], 14.0f);
    EXPECT_FLOAT_EQ(m_entities.pose[22], 22.0f);

    // The camera looks along +x: the light angles follow it.
    EXPECT_NEAR(FindCvar("g_lightDirVert")->GetFloat(), 90.0f, 1e-3f);
    EXPECT_NEAR(FindCvar("g_lightDir")->GetFloat(), 90.0f, 1e-3f);
    float expected[7][4];
    // The test sets no light colours, so these are the values expected by default: grey levels 128
    // and 32 scaled to 0..1, about 0.502 and 0.125.
    const float diffuse[3] = {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    const float ambient[3] = {32.0f / 255.0f, 32.0f / 255.0f, 32.0f / 255.0f};
    // Computed from the angles as they stand after the update, so this checks that the update
    // passes on the right inputs. The formula itself is checked in HarmonicsAgainstHandValues.
    ComputePreviewLighting(diffuse, ambient, FindCvar("g_lightDirVert")->GetFloat(),
                           FindCvar("g_lightDir")->GetFloat(), expected);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(m_entities.lighting[i][j], expected[i][j]) << i << "," << j;
}

// The particle preview's two boxes, drawn with the alpha blend mode pushed.
class EffectBoxes : public test::QuietEntities {
public:
    // Only the particle entity can be found, so a lookup of modelPreview fails and the update has
    // just the effect to draw.
    int32_t Find(const char* name) const override { return std::string(name) == "particleCom" ? 3 : -1; }
    // The second box is twice as large as the first, 4 units a side against 2.
    bool GetEffectBounds(int32_t id, Vec3& min, Vec3& max, Vec3& min2, Vec3& max2) const override {
        min = Vec3{-1.0f, 0.0f, -1.0f};
        max = Vec3{1.0f, 2.0f, 1.0f};
        min2 = Vec3{-2.0f, 0.0f, -2.0f};
        max2 = Vec3{2.0f, 4.0f, 2.0f};
        return id == 3;
    }
};

class ToolPreviewRecordingTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-toolpreview-XXXXXX"); }
};

TEST_F(ToolPreviewRecordingTest, TheParticlePreviewDrawsItsBoxes) {
    EffectBoxes entities;
    // A copy of the current services with only the entities replaced. It is handed to the update
    // directly, so the installed services stay as they were.
    GameServices services = GetGameServices();
    services.entities = &entities;
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    // The stream may already hold commands, so this count is the offset at which the update's own
    // commands begin.
    const uint32_t before = rend::GetCommandStreamStats().writeCount;
    UpdateToolPreview(&services);
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    rend::ReleaseDeviceFromCurrentThread();
    // Push, two boxes, pop. This has to be an assertion that ends the test, because the checks
    // below index these four commands.
    ASSERT_EQ(stats.writeCount, before + 4);
    const rend::RenderCommand* c = stats.writeCommands + before;
    EXPECT_EQ(c[0].opcode, uint32_t(rend::RenderOp::PushState));
    EXPECT_EQ(c[0].p1, 0u); // the blend slot
    EXPECT_EQ(c[0].p2, 2u);
    EXPECT_EQ(c[1].opcode, uint32_t(rend::kDebugOpBox));
    EXPECT_EQ(c[1].p2, 0x50FFFFFFu);
    EXPECT_EQ(c[2].opcode, uint32_t(rend::kDebugOpBox));
    EXPECT_EQ(c[2].p2, 0x8F009900u);
    EXPECT_EQ(c[3].opcode, uint32_t(rend::RenderOp::PopState));
}

// The vertical angle is measured from straight up: level gives 90, straight down 180, and (0, 1,
// -1) gives 45. The horizontal one turns from +z towards +x, so +x is 90 and -z is 180. The length
// does not matter, as the look of -2 shows. A zero vector or one with a NaN is refused, and both
// angles are then expected to read 0.
TEST(ToolLightingTest, LightAnglesOfLookDirections) {
    struct Case {
        Vec3 look;
        bool ok;
        float vertical, horizontal;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, true, 90.0f, 0.0f},   {{1.0f, 0.0f, 0.0f}, true, 90.0f, 90.0f},
        {{0.0f, -2.0f, 0.0f}, true, 180.0f, 0.0f}, {{0.0f, 1.0f, -1.0f}, true, 45.0f, 180.0f},
        {{0.0f, 0.0f, 0.0f}, false, 0.0f, 0.0f},   {{NAN, 0.0f, 1.0f}, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vec(c.look));
        float vertical = 0.0f;
        float horizontal = 0.0f;
        EXPECT_EQ(ComputeLightAngles(c.look, vertical, horizontal), c.ok);
        EXPECT_NEAR(vertical, c.vertical, 1e-3f);
        EXPECT_NEAR(horizontal, c.horizontal, 1e-3f);
    }
}

// Each channel has a row of linear terms with a constant in fourth place, then a row of quadratic
// terms, and the last row holds one term for all three. Ambient is added to the constant alone:
// red from above gives 0.2820948 * 0.5 + 0.1 = 0.2410474. Light along z takes k3 from the constant
// and puts 3 * k3 in the quadratic row. The k4 term is negative for light along y, positive along
// x and zero along z.
TEST(ToolLightingTest, HarmonicsAgainstHandValues) {
    // k0 = 1/(2 sqrt(pi)), k1 = sqrt(3)/(3 sqrt(pi)), k2 = sqrt(15)/(8 sqrt(pi)),
    // k3 = sqrt(5)/(16 sqrt(pi)), k4 = k2/2, worked out by hand.
    const float k0 = 0.2820948f, k1 = 0.3257350f, k3 = 0.0788479f, k4 = 0.1365686f;
    // Three different values per colour, so that swapped channels would fail.
    const float diffuse[3] = {0.5f, 1.0f, 0.25f};
    const float ambient[3] = {0.1f, 0.2f, 0.3f};
    struct Case {
        float vertical, horizontal;
        float expected[7][4];
    };
    const Case cases[] = {
        // Straight from above: the light points down (0, -1, 0).
        {0.0f,
         0.0f,
         {{0, -k1 * 0.5f, 0, k0 * 0.5f + 0.1f},
          {0, -k1, 0, k0 + 0.2f},
          {0, -k1 * 0.25f, 0, k0 * 0.25f + 0.3f},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {-k4 * 0.5f, -k4, -k4 * 0.25f, 1}}},
        // Level, from h = 0: the light points along -z.
        {90.0f,
         0.0f,
         {{0, 0, -k1 * 0.5f, (k0 - k3) * 0.5f + 0.1f},
          {0, 0, -k1, k0 - k3 + 0.2f},
          {0, 0, -k1 * 0.25f, (k0 - k3) * 0.25f + 0.3f},
          {0, 0, 0, 3 * k3 * 0.5f},
          {0, 0, 0, 3 * k3},
          {0, 0, 0, 3 * k3 * 0.25f},
          {0, 0, 0, 1}}},
        // Level, from h = 90: the light points along -x.
        {90.0f,
         90.0f,
         {{-k1 * 0.5f, 0, 0, k0 * 0.5f + 0.1f},
          {-k1, 0, 0, k0 + 0.2f},
          {-k1 * 0.25f, 0, 0, k0 * 0.25f + 0.3f},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {k4 * 0.5f, k4, k4 * 0.25f, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertical) + " " + std::to_string(c.horizontal));
        float out[7][4];
        ComputePreviewLighting(diffuse, ambient, c.vertical, c.horizontal, out);
        // The hand constants are rounded to seven decimals, so results can differ by some 1e-7;
        // the tolerance leaves room for that.
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(out[i][j], c.expected[i][j], 2e-6f) << i << "," << j;
    }
}

} // namespace
} // namespace kyv
