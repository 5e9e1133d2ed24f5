// The developer console commands against recording stand-ins of the
// neighbours: the usage and error texts, the video mode, the free camera and
// its input, the physics spawns, the refused file names, the navigation and
// world-graph guards, the cursor ray, the world wrap and the language
// natives.
#include "app/GameAppCommands.h"
#include "app/ScreenSizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "app/Services.h"
#include "app/StartupSequence.h"
#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/Sequence.h"
#include "script/ScriptServer.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "QuietServices.h"

namespace kyv {
namespace {

using test::CvarScope;
using test::LogCapture;

// What the neighbours were asked, in order, by the commands of one case.
std::vector<std::string> g_asked;

// The expected strings of the tests rest on %g, which drops trailing zeros: (1, 2, 3) becomes "(1
// 2 3)" and a half extent of 0.5 prints as 0.5. It keeps six significant digits, so small
// differences beyond that do not show.
std::string Text(const Vec3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g %g %g)", double(v.x), double(v.y), double(v.z));
    return text;
}

// Camera service with a settable pose. With hasCamera false both getters return false and leave
// their outputs untouched, which is how the tests reach the no-camera paths. Poses and recordings
// go to calls, while the camera selection and animation requests go to the shared g_asked.
class CamerasStandIn : public test::QuietCameras {
public:
    bool GetGameCamera(Vec3& p, Vec3& t, Vec3& u) const override {
        if (!hasCamera) return false;
        p = position;
        t = target;
        u = Vec3(0.0f, 1.0f, 0.0f);
        return true;
    }
    // The second vector is a direction, unlike the target that GetGameCamera gives back, so a
    // command that keeps the current view must subtract the position first.
    void SetGameCamera(const Vec3& p, const Vec3& d, const Vec3& u) override {
        calls.push_back("set " + Text(p) + " " + Text(d) + " " + Text(u));
    }
    // Besides the axes it hands out p00 and p11, the two factors by which the cursor ray's
    // sideways and upward parts are divided.
    bool GetViewBasis(Vec3& r, Vec3& u, Vec3& f, float& a, float& b) const override {
        if (!hasCamera) return false;
        r = right;
        u = up;
        f = forward;
        a = p00;
        b = p11;
        return true;
    }
    // Keeps the last totals it was given and does no summing of its own; adding up the held keys
    // is the commands' work.
    void SetFreeFly(float f, float s) override {
        freeForward = f;
        freeStrafe = s;
    }
    // Indices 0 to 3 are accepted, so 42 and -1 fail and bring out the out-of-bounds text.
    bool SavePreset(int32_t index) override { return index >= 0 && index < 4; }
    bool RestorePreset(int32_t index) override { return index >= 0 && index < 4; }
    bool StartRecording(const char* path) override {
        calls.push_back(std::string("record ") + path);
        return true;
    }
    // Just cam01 is a camera entity and just flyby an animated camera, so flyby fails here and
    // succeeds in SelectAnimatedCamera, while ghost fails in both.
    bool SetCameraEntity(const char* name) override {
        g_asked.push_back(std::string("camera entity ") + name);
        return std::string(name) == "cam01";
    }
    bool SelectAnimatedCamera(const char* name) override {
        g_asked.push_back(std::string("animated camera ") + name);
        return std::string(name) == "flyby";
    }
    void SetTargetEntityId(int32_t id) override { g_asked.push_back("target id " + std::to_string(id)); }
    bool PlayAnimation(const char* name, bool loop) override {
        g_asked.push_back(std::string("play ") + name + (loop ? " loop" : " once"));
        return std::string(name) == "flyby";
    }
    void SetBlendStart() override { g_asked.push_back("blend start"); }
    void ListCameraNames(void (*visit)(const char*, void*), void* user) const override {
        visit("cam01", user);
        visit("flyby", user);
    }

    bool hasCamera = true;
    Vec3 position{1.0f, 2.0f, 3.0f};
    Vec3 target{1.0f, 2.0f, 7.0f};
    Vec3 right{1.0f, 0.0f, 0.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    Vec3 forward{0.0f, 0.0f, 1.0f};
    float p00 = 1.0f;
    float p11 = 1.0f;
    float freeForward = 0.0f;
    float freeStrafe = 0.0f;
    std::vector<std::string> calls;
};

// Entity service that knows one definition, crate, and three entities by name: 20 is animated, 22
// is a vehicle and 21 exists but is neither kind. Spawn, physics and force calls have their own
// lists; effects, activities and pins go to g_asked.
class EntitiesStandIn : public test::QuietEntities {
public:
    bool DefinitionExists(const char* definition) const override { return std::string(definition) == "crate"; }
    // The half extent of 0.5 sets the spacing of the stacked crates: neighbours stand 1 apart and
    // the lowest row rests at height 0.5.
    bool GetDefinitionModelHalfExtent(const char* definition, Vec3& half) override {
        if (std::string(definition) != "crate") return false;
        half = Vec3(0.5f, 0.5f, 0.5f);
        return true;
    }
    // The id is the length of the list after the push, so the first crate is 1 and the second 2,
    // and clearing spawns restarts the count. A failing spawn returns -1 and records nothing.
    int32_t Spawn(const char* definition, const char*, const Vec3& position, const Vec3& direction) override {
        if (failSpawn) return -1;
        spawns.push_back(std::string(definition) + " " + Text(position) + " " + Text(direction));
        return int32_t(spawns.size());
    }
    bool InitPhysics(int32_t id) override {
        physics.push_back(id);
        return true;
    }
    void AddForce(int32_t id, const Vec3& force) override {
        forces.push_back(std::to_string(id) + " " + Text(force));
    }
    // Unknown names give -1, the value the commands have to take as "not found".
    int32_t Find(const char* name) const override {
        const std::string text(name);
        if (text == "modelPreview") return 20;
        if (text == "particleCom") return 21;
        if (text == "buggy") return 22;
        return -1;
    }
    // Ids outside 20 to 22 do not exist; cam_targetId 99 depends on this.
    bool Exists(int32_t id) const override { return id >= 20 && id <= 22; }
    bool IsKind(int32_t id, EntityKind kind) const override {
        return (id == 20 && kind == EntityKind::Animated) || (id == 22 && kind == EntityKind::Vehicle);
    }
    void ControlEffect(int32_t id, int32_t action) override {
        g_asked.push_back("effect " + std::to_string(id) + " " + std::to_string(action));
    }
    bool SetActivity(int32_t id, int32_t activity, bool loop) override {
        g_asked.push_back("activity " + std::to_string(id) + " " + std::to_string(activity) + (loop ? " loop" : ""));
        return true;
    }
    bool SetPin(int32_t id, uint32_t pin, uint32_t value) override {
        g_asked.push_back("pin " + std::to_string(id) + " " + std::to_string(pin) + " " + std::to_string(value));
        return true;
    }

    bool failSpawn = false;
    std::vector<std::string> spawns;
    std::vector<int32_t> physics;
    std::vector<std::string> forces;
};

// Render service with two display modes. A mode request is recorded before failMode decides the
// result, so a failed switch still counts as asked.
class RenderStandIn : public test::QuietRender {
public:
    bool SetVideoMode(bool fullScreen, int32_t width, int32_t height) override {
        modes.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullScreen ? " full" : " window"));
        return !failMode;
    }
    // Returns how many modes were written, not how many there are: with a capacity of 1 it writes
    // 640 x 480 and returns 1.
    uint32_t EnumDisplayModes(DisplayMode* out, uint32_t capacity) const override {
        const DisplayMode list[] = {{640, 480}, {1024, 768}};
        uint32_t count = 0;
        for (const DisplayMode& mode : list)
            if (count < capacity) out[count++] = mode;
        return count;
    }
    bool failMode = false;
    std::vector<std::string> modes;
};

// World service whose level folder and game logic can be changed by a test. The default folder is
// relative, which makes it usable in a data file name.
class WorldStandIn : public test::QuietWorld {
public:
    bool HasGameLogic() const override { return hasLogic; }
    const char* GetLevelFolder() const override { return levelFolder.c_str(); }
    bool WriteProfile() override {
        g_asked.push_back("write profile");
        return true;
    }
    void ExportProfileText(int32_t level) override { g_asked.push_back("export " + std::to_string(level)); }
    bool SaveProfileAs(const char* name) override {
        g_asked.push_back(std::string("save as ") + name);
        return true;
    }
    bool LoadProfileFromCloud(const char* name) override {
        g_asked.push_back(std::string("load ") + name);
        return true;
    }
    void ToggleSpectatorTarget() override { g_asked.push_back("spectator"); }
    bool hasLogic = true;
    std::string levelFolder = "levels/test_map";
};

// AI service that reports a world graph ready to save unless needsRebuild is set. File and mesh
// calls go to calls, vehicle orders to g_asked.
class AiStandIn : public test::QuietAi {
public:
    void GrowNavMesh(const Vec3& seed, int32_t steps) override {
        calls.push_back("grow " + Text(seed) + " " + std::to_string(steps));
    }
    // The mode is recorded behind the path, so the tests can see that it goes with the extension:
    // 0 with .nmb and 1 with .nmx.
    bool SaveNavMesh(const char* path, int32_t mode) override {
        calls.push_back("navsave " + std::string(path) + " " + std::to_string(mode));
        return true;
    }
    bool HasWorldGraph() const override { return true; }
    bool WorldGraphNeedsRebuild() const override { return needsRebuild; }
    bool SaveWorldGraphLua(const char* path) override {
        calls.push_back("wgsavelua " + std::string(path));
        return true;
    }
    bool SaveWorldGraph(const char* path) override {
        calls.push_back("wgsave " + std::string(path));
        return true;
    }
    bool LoadWorldGraph(const char* name) override {
        calls.push_back("wgload " + std::string(name));
        return true;
    }
    bool LoadWorldGraphLua(const char* name) override {
        calls.push_back("wgloadlua " + std::string(name));
        return true;
    }
    bool DriveToGoalPoint(int32_t vehicle, const Vec3& point) override {
        g_asked.push_back("drive " + std::to_string(vehicle) + " " + Text(point));
        return true;
    }
    bool PursuitEntity(int32_t vehicle, int32_t target) override {
        g_asked.push_back("pursue " + std::to_string(vehicle) + " " + std::to_string(target));
        return true;
    }
    bool needsRebuild = false;
    std::vector<std::string> calls;
};

class NetStandIn : public test::QuietNet {
public:
    // The slot is set by the test and does not depend on the command's arguments.
    int32_t GetCommandPlayerSlot(const CommandArgs&) const override { return slot; }
    bool IsSplitScreen() const override { return splitScreen; }
    void SetLocalPlayerReady(int32_t flag) override { g_asked.push_back("ready " + std::to_string(flag)); }
    int32_t slot = 0;
    bool splitScreen = false;
};

// The ray test is const in the interface, so the lists it fills have to be mutable.
class PhysicsStandIn : public test::QuietPhysics {
public:
    // Reports a hit on entity 3 whatever the ray is, and writes just the position and the entity;
    // the other fields of hit keep what the caller put there.
    bool RayTestClosest(const Vec3& from, const Vec3& to, uint32_t mask, uint32_t, RayHit& hit) const override {
        rays.push_back(Text(from) + " " + Text(to) + " " + std::to_string(mask));
        lastTo = to;
        hit.position = Vec3(5.0f, 0.0f, 5.0f);
        hit.entity = 3;
        return true;
    }
    mutable std::vector<std::string> rays;
    mutable Vec3 lastTo;
};

// Text service that remembers the language it was given, so that GetLanguage reads back what
// SetLanguage stored, and counts the switches in set.
class CommandsTextStandIn : public test::QuietText {
public:
    bool SetLanguage(const char* name) override {
        set.push_back(name);
        language = name;
        return true;
    }
    const char* GetLanguage() const override { return language.c_str(); }
    std::vector<std::string> set;
    std::string language = "english";
};

// Fails by default, which the error text for playVideo needs. The file is recorded before the
// result is chosen, so the tests of file names can still see what was asked.
class SoundStandIn : public test::QuietSound {
public:
    bool PlayVideo(const char* file, int32_t loops) override {
        played.push_back(std::string(file) + " " + std::to_string(loops));
        return !failPlay;
    }
    bool failPlay = true;
    std::vector<std::string> played;
};

class GameAppCommandsTest : public ::testing::Test {
protected:
    // LanguageNativesTest inherits this pair, so its suite prepares and removes a folder of its
    // own through the same s_documents.
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-appcmd-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }

    void SetUp() override {
        GameServices services;
        services.cameras = &m_cameras;
        services.entities = &m_entities;
        services.render = &m_render;
        services.world = &m_world;
        services.ai = &m_ai;
        services.physics = &m_physics;
        services.text = &m_text;
        services.sound = &m_sound;
        services.net = &m_net;
        SetGameServices(services);
        g_asked.clear();
        GameAppCommands::Register();
        // The totals are static, so a key still held at the end of one test would shift the
        // numbers of the next.
        GameAppCommands::ResetFreeFly();
        GetCommandBuffer().Clear();
    }
    void TearDown() override {
        GetCommandBuffer().Clear();
        GameAppCommands::ResetFreeFly();
        // The service table points at members of this fixture, so it is reset before they are
        // destroyed.
        ResetGameServices();
    }

    // Feeds one line through the real command buffer, with the newline that ends a command, and
    // executes it at once, so the effects can be checked as soon as this returns.
    static void Run(const char* line) {
        CommandBuffer& buffer = GetCommandBuffer();
        buffer.Append(line);
        buffer.Append("\n");
        buffer.Execute();
    }

    // The folder from PrepareGameTestProcess; accepted file names are expected to start with it.
    static std::string s_documents;
    CamerasStandIn m_cameras;
    EntitiesStandIn m_entities;
    RenderStandIn m_render;
    WorldStandIn m_world;
    AiStandIn m_ai;
    PhysicsStandIn m_physics;
    CommandsTextStandIn m_text;
    SoundStandIn m_sound;
    NetStandIn m_net;
};

std::string GameAppCommandsTest::s_documents;

// Sends wrong or unanswerable lines and expects exactly one log entry with the given level and
// text. The texts are compared whole, including the newline that some carry and others do not.
TEST_F(GameAppCommandsTest, UsageAndErrorTexts) {
    struct Case {
        const char* line;
        uint32_t level;
        const char* text;
    };
    const Case cases[] = {
        {"resolution 800", LOG_CONSOLE, "Usage: /resolution <screenWidth> <screenHeight> [<fullscreen>]"},
        {"resolution 800 600 1 2", LOG_CONSOLE, "Usage: /resolution <screenWidth> <screenHeight> [<fullscreen>]"},
        {"cam_fly 1 2", LOG_CONSOLE, "Use cam_fly <x> <y> <z> [<dirX> <dirY> <dirZ>]\n"},
        {"cam_fly 1 2 3 4", LOG_CONSOLE, "Use cam_fly <x> <y> <z> [<dirX> <dirY> <dirZ>]\n"},
        {"cam_startRecording a b", LOG_CONSOLE, "Usage: /cam_startRecording <fileName>\n"},
        {"anim_play a 1 2", LOG_CONSOLE, "Usage: /animPlay [<animIdx>]\n"},
        {"anim_play noSuchActivity", LOG_CONSOLE, "No activity with name 'noSuchActivity'\n"},
        {"physics_cube", LOG_CONSOLE, "physics_cube <entity_def_name> [impulse]"},
        {"physics_stack crate", LOG_CONSOLE, "physics_stack <entity_def_name> [stack size]"},
        {"physics_stack barrel 3", LOG_ERROR, "physics_stack: invalid entity def 'barrel'!"},
        {"cam_save", LOG_CONSOLE, "Usage: /cam_save <camIdx>\n"},
        {"cam_save 42", LOG_CONSOLE, "Camera index out of bounds\n"},
        {"cam_restore", LOG_CONSOLE, "Usage: /cam_restore <camIdx>\n"},
        {"cam_restore -1", LOG_CONSOLE, "Camera index out of bounds\n"},
        {"ed_setWindowPos 10", LOG_CONSOLE, "Usage: /ed_setWindowPos <x> <y>\n"},
        {"cam_set", LOG_CONSOLE, "Usage: /cam_set <camera_name>\n"},
        {"cam_set ghost", LOG_CONSOLE, "No camera with 'ghost' name\n"},
        {"cam_setId", LOG_CONSOLE, "Usage: /cam_setId <camera_id>\n"},
        {"cam_setId 7", LOG_CONSOLE, "No camera with id '7' \n"},
        {"cam_target", LOG_CONSOLE, "Usage: /cam_target <object_name>\n"},
        {"cam_targetId 1 2", LOG_CONSOLE, "Usage: /cam_targetId <object_id>\n"},
        {"cam_relative", LOG_CONSOLE, "Usage: /cam_relative <relative_camera_name>\n"},
        {"cam_animPlay", LOG_CONSOLE, "Usage: /cam_animPlay camera_name, <need loop>\n"},
        {"cam_animPlay ghost 1", LOG_CONSOLE, "No camera with 'ghost' name\n"},
        {"cam_animStop", LOG_CONSOLE, "Usage: /cam_animStop <camera_name>\n"},
        {"cam_animStop ghost", LOG_CONSOLE, "No camera with 'ghost' name\n"},
        {"setPin", LOG_CONSOLE, "Usage: /set_pin <pinName> [<pinValue>]\n"},
        {"wg_load", LOG_CONSOLE, "usage: wg_load <filename>"},
        {"npc_go", LOG_CONSOLE, "usage: npc_go <npc id|name>"},
        {"npc_teleport a b", LOG_CONSOLE, "usage: npc_teleport <npc name>"},
        {"npc_angry 1", LOG_CONSOLE, "usage: npc_angry <monster id> <target id>"},
        {"veh_drive", LOG_CONSOLE, "usage: veh_drive <vehicle id|name> [pursuit target]"},
        {"playVideo", LOG_ERROR, "Specify video file name"},
        {"playVideo intro.bik", LOG_ERROR, "Failed to play 'intro.bik'"},
        {"profile_load", LOG_ERROR, "usage: /profile_load <profile_name>"},
        {"profile_delete", LOG_ERROR, "usage: /profile_delete <profile_name>"},
        {"profile_delete bob", LOG_CONSOLE, "profile_delete: profiles cannot be deleted yet ('bob' kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both levels are captured, so a message sent at the wrong level, or a second one at the
        // other level, fails the case.
        LogCapture log(LOG_CONSOLE | LOG_ERROR);
        Run(c.line);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        // ASSERT, because entries[0] is read next and would be out of range for a silent command.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.level);
        EXPECT_EQ(entries[0].text, c.text);
    }
    // None of them reached a neighbour.
    EXPECT_TRUE(m_render.modes.empty());
    // The size given with the unknown definition barrel must not lead to a single spawn. g_asked
    // is not checked here, since lines such as cam_set ghost do ask the camera service before they
    // fail.
    EXPECT_TRUE(m_entities.spawns.empty());
    EXPECT_TRUE(m_cameras.calls.empty());
}

// Without a third argument the mode follows r_fullscreen; with one, the argument wins for this
// switch. In both cases the cvar keeps its value: with r_fullscreen at 0, "resolution 1024 768 1"
// asks for full screen and leaves 0 behind.
TEST_F(GameAppCommandsTest, ResolutionKeepsTheFullScreenSetting) {
    struct Case {
        const char* fullscreen;
        const char* line;
        const char* mode;
    };
    const Case cases[] = {
        {"0", "resolution 800 600", "800x600 window"},
        {"1", "resolution 640 480", "640x480 full"},
        {"0", "resolution 1024 768 1", "1024x768 full"},
        {"1", "resolution 1024 768 0", "1024x768 window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Restored at the end of each pass, so one case's setting does not leak into the next.
        CvarScope fullscreen("r_fullscreen", c.fullscreen);
        m_render.modes.clear();
        Run(c.line);
        ASSERT_EQ(m_render.modes.size(), 1u);
        EXPECT_EQ(m_render.modes[0], c.mode);
        EXPECT_EQ(FindCvar("r_fullscreen")->GetString(), std::string(c.fullscreen));
    }
    // 640 x 480 passes the size check, so the message that follows comes from the device's
    // refusal.
    m_render.failMode = true;
    LogCapture log(LOG_CONSOLE);
    Run("resolution 640 480");
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"^1Can't switch resolution"});
}

// The stand-in's display lists 640 x 480 and 1024 x 768 on a 1024 x 768
// desktop: any other size is refused before the device is asked, with one
// ERROR.
TEST_F(GameAppCommandsTest, ResolutionRefusesSizesTheDisplayDoesNotOffer) {
    // The desktop size bounds what is accepted, so it is fixed here instead of depending on the
    // machine that runs the test.
    CvarScope desktopWidth("cl_desktopWidth", "1024");
    CvarScope desktopHeight("cl_desktopHeight", "768");
    struct Case {
        const char* fullscreen;
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"0", "resolution 100000 100000",
         "resolution: 100000x100000 window refused: a window takes 128 up to the desktop's 1024x768"},
        {"0", "resolution 1025 768", "resolution: 1025x768 window refused"},
        {"0", "resolution 100 100", "resolution: 100x100 window refused"},
        {"0", "resolution 0 0", "resolution: 0x0 window refused"},
        {"1", "resolution 800 600",
         "resolution: 800x600 full screen refused: not a display mode nor the desktop's 1024x768"},
        {"0", "resolution 16384 16384 1", "resolution: 16384x16384 full screen refused"},
    };
    // The cases sit around the limits: 1025 is one pixel wider than the desktop, 100 is under the
    // smallest window side of 128, and 800 x 600 would do as a window but is not a full-screen
    // mode. The last case is full screen by its argument although the cvar says window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CvarScope fullscreen("r_fullscreen", c.fullscreen);
        m_render.modes.clear();
        LogCapture log(LOG_ERROR | LOG_CONSOLE);
        Run(c.line);
        EXPECT_TRUE(m_render.modes.empty());
        ASSERT_EQ(log.Texts().size(), 1u);
        // rfind with position 0 finds the text just at the start, so this is a "begins with" check
        // and the cases may give a shortened message.
        EXPECT_EQ(log.Texts()[0].rfind(c.error, 0), 0u) << log.Texts()[0];
        EXPECT_EQ(FindCvar("r_fullscreen")->GetString(), std::string(c.fullscreen));
    }
}

// Once guarded, a hand-set r_width or r_height keeps to the sides of the
// offered sizes; the program's own switch passes.
TEST_F(GameAppCommandsTest, GuardedScreenCvarsRefuseSidesNoOfferedSizeHas) {
    // These scopes are declared before the guard object and so are destroyed after it. Their
    // restoring writes then meet unguarded cvars and cannot be refused.
    CvarScope desktopWidth("cl_desktopWidth", "1024");
    CvarScope desktopHeight("cl_desktopHeight", "768");
    CvarScope fullscreen("r_fullscreen", "0");
    CvarScope width("r_width", "640");
    CvarScope height("r_height", "480");
    struct Guard {
        Guard() { GuardScreenSizeCvars(true); }
        ~Guard() { GuardScreenSizeCvars(false); } // before the scopes restore
    } guard;
    Cvar& w = *FindCvar("r_width");
    Cvar& h = *FindCvar("r_height");
    struct Case {
        const char* fullscreen;
        Cvar* cvar;
        const char* value;
        int32_t after;
    };
    const Case cases[] = {
        {"0", &w, "100000", 640}, // clamped to 16384 by the cvar, then refused
        {"0", &w, "1025", 640},   {"0", &h, "769", 480},
        {"0", &w, "1024", 1024},  {"0", &h, "200", 200}, {"1", &w, "800", 1024},
        {"1", &w, "640", 640},    {"1", &h, "768", 768},
    };
    // The cases build on one another, since width and height are not reset between them. The
    // refused 800 in full screen leaves 1024, because an earlier case set the width to 1024;
    // likewise the height goes from 480 to 200 and then to 768.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cvar->GetName()) + " " + c.value + (c.fullscreen[0] == '1' ? " full" : " window"));
        // The mode is set before the value is tried, as the same side can be fine for a window and
        // refused in full screen: 800 lies within the window's range but belongs to neither listed
        // mode.
        CvarScope mode("r_fullscreen", c.fullscreen);
        const int32_t before = c.cvar->GetInt();
        LogCapture log(LOG_ERROR);
        c.cvar->SetFromString(c.value);
        EXPECT_EQ(c.cvar->GetInt(), c.after);
        // An unchanged value stands for a refusal, which must log one error, and a changed one
        // must log none. This works because no accepted case sets the value the cvar already has.
        EXPECT_EQ(log.Texts().size(), before == c.after ? 1u : 0u);
    }
    {
        // While this scope lives the guard lets writes through, so 2000 is taken although the
        // desktop is 1024 wide. After the block the guard holds again and 3000 is refused, with
        // 2000 kept.
        const ScreenSwitchScope switching;
        EXPECT_TRUE(w.SetInt(2000));
    }
    EXPECT_EQ(w.GetInt(), 2000);
    EXPECT_FALSE(w.SetInt(3000));
    EXPECT_EQ(w.GetInt(), 2000);
}

TEST_F(GameAppCommandsTest, CompletionsOfferTheCandidates) {
    struct Case {
        const char* prefix;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"resolution", {"resolution 640 480 0", "resolution 640 480 1", "resolution 1024 768 0",
                        "resolution 1024 768 1"}},
        {"resolution 10", {"resolution 1024 768 0", "resolution 1024 768 1"}},
        {"resolution 2", {}},
        {"cam_set", {"cam_set cam01", "cam_set flyby"}},
        {"cam_animStop f", {"cam_animStop flyby"}},
        {"wg_load", {"wg_load levels/test_map/worldgraph.wga", "wg_load levels/test_map/worldgraph.wgb"}},
        {"setPin Lig", {"setPin Light"}},
        {"npc_go", {}}, // npc_think is off (or not declared)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        CompletionList list;
        // The prefix has to be in place before the completion runs, because it filters what is
        // added.
        list.SetPrefix(c.prefix);
        const CommandArgs args(c.prefix);
        // The completion is called directly with the parsed line; args[0] is the command's name
        // even when more has been typed.
        FindCommand(args[0])->m_completion(args, list);
        std::vector<std::string> entries;
        for (uint32_t i = 0; i < list.Count(); ++i) entries.push_back(list.Get(i));
        EXPECT_EQ(entries, c.entries);
    }
}

// A given direction is passed on unscaled, as (0 0 -2) shows. Without one, the camera's own is
// used at unit length: target minus position is (0, 0, 4), which arrives as (0 0 1).
TEST_F(GameAppCommandsTest, CamFlyTakesTheGivenOrTheCurrentDirection) {
    Run("cam_fly 10 20 30 0 0 -2");
    // The camera looks from (1 2 3) at (1 2 7): its own direction is +z.
    Run("cam_fly 4 5 6");
    // Without a camera there is no direction to take over, so the third line must set nothing and
    // the expected list has two entries.
    m_cameras.hasCamera = false;
    Run("cam_fly 7 8 9");
    const std::vector<std::string> expected = {
        "set (10 20 30) (0 0 -2) (0 1 0)",
        "set (4 5 6) (0 0 1) (0 1 0)",
    };
    EXPECT_EQ(m_cameras.calls, expected);
}

// Several keys are held at once and released in another order. A slow key counts 1 and a fast one
// 2, backward and left are negative, and a release subtracts what its press added. The first four
// steps take forward from 0 to 1, 1, -1 and -2, and the last release brings both sums back to 0.
TEST_F(GameAppCommandsTest, FreeFlyCommandsAddAndTakeBack) {
    struct Step {
        const char* line;
        float forward;
        float strafe;
    };
    const Step steps[] = {
        {"+cam_moveForward", 1, 0},      {"+cam_strafeLeftFast", 1, -2}, {"+cam_moveBackwardFast", -1, -2},
        {"-cam_moveForward", -2, -2},    {"+cam_strafeRight", -2, -1},   {"-cam_strafeLeftFast", -2, 1},
        {"-cam_moveBackwardFast", 0, 1}, {"+cam_moveForwardFast", 2, 1}, {"-cam_strafeRight", 2, 0},
        {"+cam_moveBackward", 1, 0},     {"+cam_strafeLeft", 1, -1},     {"+cam_strafeRightFast", 1, 1},
        {"-cam_moveForwardFast", -1, 1}, {"-cam_moveBackward", 0, 1},    {"-cam_strafeRightFast", 0, -1},
        {"-cam_strafeLeft", 0, 0},
    };
    // The sums are small whole numbers, which floats hold exactly, so plain equality is enough.
    // The command class and the camera service must agree after each step.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        Run(step.line);
        EXPECT_EQ(GameAppCommands::GetFreeFlyForward(), step.forward);
        EXPECT_EQ(GameAppCommands::GetFreeFlyStrafe(), step.strafe);
        EXPECT_EQ(m_cameras.freeForward, step.forward);
        EXPECT_EQ(m_cameras.freeStrafe, step.strafe);
    }
}

// Row j holds 3 - j crates, so the size 3 gives 3 + 2 + 1 = 6. Row 1 starts at -1.5 + 0.5 = -1 and
// stands at 0.5 + 1 = 1.5.
TEST_F(GameAppCommandsTest, PhysicsStackBuildsAPyramid) {
    Run("physics_stack crate 3");
    // h = 0.5: row j starts at -3h + jh, at height h + 2hj, copies 2h apart.
    const std::vector<std::string> expected = {
        "crate (-1.5 0.5 0) (0 0 1)", "crate (-0.5 0.5 0) (0 0 1)", "crate (0.5 0.5 0) (0 0 1)",
        "crate (-1 1.5 0) (0 0 1)",   "crate (0 1.5 0) (0 0 1)",    "crate (-0.5 2.5 0) (0 0 1)",
    };
    EXPECT_EQ(m_entities.spawns, expected);
    // Physics has to be started for each crate of the stack.
    EXPECT_EQ(m_entities.physics.size(), 6u);

    // A mistyped size is held to 64 rows (64 * 65 / 2 copies, the top row at
    // h + 2h * 63).
    m_entities.spawns.clear();
    {
        // The typed number does not fit an int32_t and arrives as its largest value, 2147483647;
        // that is the number the message names before the cut to 64.
        LogCapture log(LOG_CONSOLE);
        Run("physics_stack crate 100000000000");
        EXPECT_EQ(log.Texts(), std::vector<std::string>{"physics_stack: stack size 2147483647 cut to 64"});
    }
    // The last crate is the single one of row 63: it starts at -32 + 31.5 = -0.5 and stands at 0.5
    // + 63 = 63.5.
    ASSERT_EQ(m_entities.spawns.size(), 2080u);
    EXPECT_EQ(m_entities.spawns.back(), "crate (-0.5 63.5 0) (0 0 1)");

    // A size of 2 makes 2 + 1 = 3 crates, and three errors show that a failed spawn does not end
    // the loop.
    m_entities.failSpawn = true;
    LogCapture log(LOG_ERROR);
    Run("physics_stack crate 2");
    EXPECT_EQ(log.Texts(), std::vector<std::string>(3, "physics_cube: failed to spawn entity 'crate'!"));
}

// The crate appears at the camera, facing along its view. Both get physics, but a force is added
// just when an impulse is given: the unit direction (0 0 1) times 10, on the second crate, whose
// id is 2.
TEST_F(GameAppCommandsTest, PhysicsCubeSpawnsAtTheCameraAndPushesAlongTheView) {
    Run("physics_cube crate");
    Run("physics_cube crate 10");
    const std::vector<std::string> spawns = {"crate (1 2 3) (0 0 1)", "crate (1 2 3) (0 0 1)"};
    EXPECT_EQ(m_entities.spawns, spawns);
    EXPECT_EQ(m_entities.physics, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(m_entities.forces, std::vector<std::string>{"2 (0 0 10)"});
}

// A name given by the user is placed under the user folder, and one that is absolute or climbs
// with ".." is refused before a service is called. The extension comes from the command: mesh
// becomes mesh.nmb and mesh.nmx, and mygraph.txt becomes mygraph.wga and mygraph.wgb.
TEST_F(GameAppCommandsTest, WrittenFileNamesStayInTheUserFolder) {
    LogCapture log(LOG_CONSOLE);
    Run("cam_startRecording take1.txt");
    Run("cam_startRecording ../../escape.txt");
    Run("cam_startRecording /etc/escape.txt");
    Run("nav_save mesh");
    Run("nav_save ../../mesh");
    Run("wg_save mygraph.txt");

    // Three recordings were asked for and one is left; the absolute name and the climbing one
    // never reached the camera service.
    ASSERT_EQ(m_cameras.calls.size(), 1u);
    const std::string recording = m_cameras.calls[0];
    EXPECT_EQ(recording.rfind("record " + s_documents, 0), 0u) << recording;
    EXPECT_NE(recording.find("cameras"), std::string::npos) << recording;
    EXPECT_NE(recording.find("take1.txt"), std::string::npos) << recording;
    EXPECT_EQ(recording.find(".."), std::string::npos) << recording;

    // Two accepted saves write two files each, which makes four calls. The order within a pair is
    // fixed: .nmb before .nmx and .wga before .wgb.
    ASSERT_EQ(m_ai.calls.size(), 4u);
    EXPECT_EQ(m_ai.calls[0].rfind("navsave " + s_documents, 0), 0u) << m_ai.calls[0];
    EXPECT_NE(m_ai.calls[0].find("mesh.nmb 0"), std::string::npos) << m_ai.calls[0];
    EXPECT_NE(m_ai.calls[1].find("mesh.nmx 1"), std::string::npos) << m_ai.calls[1];
    EXPECT_NE(m_ai.calls[2].find("mygraph.wga"), std::string::npos) << m_ai.calls[2];
    EXPECT_EQ(m_ai.calls[2].rfind("wgsavelua " + s_documents, 0), 0u) << m_ai.calls[2];
    EXPECT_NE(m_ai.calls[3].find("mygraph.wgb"), std::string::npos) << m_ai.calls[3];

    // Each refused name printed a line naming it.
    int refused = 0;
    for (const std::string& text : log.Texts())
        if (text.find("refused to write") != std::string::npos) ++refused;
    // Two camera names and one mesh name were refused. The mesh name counts once although it
    // stands for two files, so the check comes before the pair is written.
    EXPECT_EQ(refused, 3);
}

// Without a name the files go to the level folder, and their paths stay relative to the data
// instead of being placed under the user folder.
TEST_F(GameAppCommandsTest, DefaultSaveFilesAreDataNamesInTheLevelFolder) {
    LogCapture log(LOG_CONSOLE);
    Run("cam_startRecording");
    Run("nav_save");
    Run("wg_save");
    ASSERT_EQ(m_cameras.calls.size(), 1u);
    const std::string prefix = "record levels/test_map/cameras/recorder-";
    EXPECT_EQ(m_cameras.calls[0].rfind(prefix, 0), 0u) << m_cameras.calls[0];
    // The recorder's name ends in a time stamp that differs from run to run, so its length is
    // compared instead of its text. The sample shows the width: two digits for each field, 14
    // characters in all.
    EXPECT_EQ(m_cameras.calls[0].size(), prefix.size() + std::strlen("12.31-23.59.59")) << m_cameras.calls[0];
    EXPECT_EQ(m_ai.calls, (std::vector<std::string>{
                              "navsave levels/test_map/navmesh.nmb 0",
                              "navsave levels/test_map/navmesh.nmx 1",
                              "wgsavelua levels/test_map/worldgraph.wga",
                              "wgsave levels/test_map/worldgraph.wgb",
                          }));
    // Accepted saves print nothing on the console.
    EXPECT_TRUE(log.Texts().empty());

    // A level folder that makes no data name is refused, never written.
    for (const char* folder : {"/abs/level", "../outside"}) {
        SCOPED_TRACE(folder);
        m_world.levelFolder = folder;
        m_cameras.calls.clear();
        m_ai.calls.clear();
        LogCapture refusals(LOG_CONSOLE);
        Run("cam_startRecording");
        Run("nav_save");
        Run("wg_save");
        EXPECT_TRUE(m_cameras.calls.empty());
        EXPECT_TRUE(m_ai.calls.empty());
        // One line for each command, even for the two that would have written a pair of files.
        EXPECT_EQ(refusals.Texts().size(), 3u);
    }
}

// The check stands in front of both formats, so neither the .wga nor the .wgb file is written from
// a graph that is out of date.
TEST_F(GameAppCommandsTest, WorldGraphSaveRefusesAGraphThatNeedsARebuild) {
    m_ai.needsRebuild = true;
    LogCapture log(LOG_ERROR);
    Run("wg_save");
    EXPECT_TRUE(m_ai.calls.empty());
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"World Graph is invalid. It need br rebuiled before save"});
}

// Names to be read must be relative and must not climb out of the data. The extension picks the
// loader, with .wga going to the Lua one and .wgb to the other, and its letter case does not
// matter for .WGB. A plain playVideo asks for -1 loops.
TEST_F(GameAppCommandsTest, ReadFileNamesMustBeDataNames) {
    struct Case {
        const char* line;
        const char* call; // "" when refused
    };
    const Case cases[] = {
        {"wg_load levels/a/worldgraph.wgb", "wgload levels/a/worldgraph.wgb"},
        {"wg_load levels/a/worldgraph.WGB", "wgload levels/a/worldgraph.WGB"},
        {"wg_load levels/a/worldgraph.wga", "wgloadlua levels/a/worldgraph.wga"},
        {"wg_load /etc/passwd", ""},
        {"wg_load ../outside.wgb", ""},
        {"playVideo videos/intro.bik", "videos/intro.bik -1"},
        {"playVideo /tmp/x.bik", ""},
        {"playVideo ../../x.bik", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_ai.calls.clear();
        m_sound.played.clear();
        Run(c.line);
        std::vector<std::string> calls = m_ai.calls;
        calls.insert(calls.end(), m_sound.played.begin(), m_sound.played.end());
        if (c.call[0] == '\0') {
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(calls, std::vector<std::string>{c.call});
        }
    }
}

TEST_F(GameAppCommandsTest, NavigationEditingNeedsTheNavigationDrawing) {
    // With nav_draw off (or not declared: the AI declares it) the commands
    // neither trace nor grow.
    std::unique_ptr<CvarScope> draw;
    // The scope is made just when the cvar exists, and the pointer keeps it alive to the end of
    // the test, so the value stays 0 while the commands run.
    if (FindCvar("nav_draw")) draw = std::make_unique<CvarScope>("nav_draw", "0");
    Run("nav_create 5");
    Run("nav_test");
    Run("nav_dynamicLink");
    EXPECT_TRUE(m_physics.rays.empty());
    EXPECT_TRUE(m_ai.calls.empty());
}

// Slot 0 toggles the first preset cvar in both screen modes. Slot 1 has its own cvar in split
// screen and shares the first one otherwise. Other slots append nothing.
TEST_F(GameAppCommandsTest, ToggleGameCameraAppendsByPlayerSlot) {
    struct Case {
        int32_t slot;
        bool splitScreen;
        const char* appended;
    };
    const Case cases[] = {
        {0, false, "toggle cam_vehPreset 1 2\n"}, {0, true, "toggle cam_vehPreset 1 2\n"},
        {1, false, "toggle cam_vehPreset 1 2\n"}, {1, true, "toggle cam_vehPreset1 1 2\n"},
        {2, true, ""},                            {-1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + (c.splitScreen ? " split" : ""));
        m_net.slot = c.slot;
        m_net.splitScreen = c.splitScreen;
        GetCommandBuffer().Clear();
        // The handler is called directly, not through Run: Execute would consume the toggle line,
        // and the test has to read it from the buffer.
        FindCommand("toggleGameCamera")->m_handler(CommandArgs("toggleGameCamera"));
        // The string is built from pointer and length, so the comparison does not depend on a
        // terminating zero in the buffer.
        EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()), c.appended);
    }
}

// Follows each line to the service call it makes, defaults included: setPin without a value sends
// 1, profile_create without a name uses player, and cl_ready without a flag sends -1. Out-of-range
// input is shown too: profile_dump 7 is held to 3, and an entity id that does not exist becomes
// -1.
TEST_F(GameAppCommandsTest, CommandsReachTheirNeighbours) {
    struct Case {
        const char* line;
        std::vector<std::string> asked;
    };
    // The name is read from the activity table, so the test follows the table; the expected
    // activity number 2 is the index used here.
    const std::string walk = GetActivityName(2);
    // A named string, because the cases keep just a pointer to its characters and it must live
    // until the loop ends.
    const std::string animPlay = "anim_play " + walk + " yes";
    const Case cases[] = {
        {"particles_stop", {"effect 21 0"}},
        {"particles_restart", {"effect 21 2"}},
        {"anim_play", {"activity 20 1"}},
        {animPlay.c_str(), {"activity 20 2 loop"}},
        {"setPin Light 3", {"pin 20 4 3"}},
        {"setPin Light", {"pin 20 4 1"}},
        {"setPin NoSuchPin 3", {}},
        {"cam_set cam01", {"camera entity cam01"}},
        {"cam_set flyby", {"camera entity flyby", "animated camera flyby"}},
        {"cam_targetId 22", {"target id 22"}},
        {"cam_targetId 99", {"target id -1"}},
        {"cam_animPlay flyby 1", {"play flyby loop"}},
        {"cam_startBlend", {"blend start"}},
        {"veh_drive buggy 22", {"pursue 22 22"}},
        {"veh_drive 22", {}}, // no window: no cursor to drive to
        {"cl_ready", {"ready -1"}},
        {"cl_ready yes", {"ready 1"}},
        {"cl_ready 0", {"ready 0"}},
        {"cl_toggleSpectatorTarget", {"spectator"}},
        {"profile_save", {"write profile"}},
        {"profile_dump", {"export 0"}},
        {"profile_dump 2", {"export 2"}},
        {"profile_dump 7", {"export 3"}},
        {"profile_create", {"save as player"}},
        {"profile_create ann", {"save as ann"}},
        {"profile_load ann", {"load ann"}},
        {"profile_delete ann", {}},
        {"char_create", {}},
        {"mivot_saveIdealPos", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        g_asked.clear();
        Run(c.line);
        EXPECT_EQ(g_asked, c.asked);
    }
    // Without the game logic the multiplayer commands do nothing.
    m_world.hasLogic = false;
    g_asked.clear();
    Run("cl_ready 1");
    Run("cl_toggleSpectatorTarget");
    EXPECT_TRUE(g_asked.empty());

    // The vehicle resolves, but the pursuit target is an unknown name, so the order ends with this
    // error.
    LogCapture log(LOG_ERROR);
    Run("veh_drive buggy nobody");
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Can not find target entity 'nobody'"});
}

// Values are compared as floats parsed by StrToFloat, so the way a default is spelled does not
// matter. For cam_presets this compares what the empty text parses to.
TEST_F(GameAppCommandsTest, CameraCvarsHaveTheirDefaultsAndFlags) {
    struct Case {
        const char* name;
        const char* value;
        uint32_t flags;
    };
    const Case cases[] = {
        {"cam_mode", "0", CVAR_NOSAVE},
        {"cam_presets", "", CVAR_SAVED | CVAR_NOSAVE},
        {"cam_vehPreset", "1", CVAR_SAVED},
        {"cam_vehPreset1", "1", CVAR_SAVED},
        {"cam_vehFovSplitScreenMult2", "0.5", 0},
        {"cam_vehDrawAimPoint", "0", CVAR_NOSAVE},
        {"cam_vehAimOffsetZ", "-1", 0},
        {"cam_vehPosOffsetZ", "8", 0},
        {"cl_dialogsReadSpeed", "30", CVAR_SAVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cvar* cvar = FindCvar(c.name);
        ASSERT_NE(cvar, nullptr);
        EXPECT_EQ(cvar->GetFloat(), StrToFloat(c.value));
        // Just the two saving bits are compared; other flags may change without failing the test.
        EXPECT_EQ(cvar->GetFlags() & (CVAR_SAVED | CVAR_NOSAVE), c.flags);
    }
    // The offsets keep to their ranges.
    CvarScope aim("cam_vehAimOffsetX", "25");
    EXPECT_EQ(g_cvarCamVehAimOffsetX.GetFloat(), 20.0f);
    CvarScope position("cam_vehPosOffsetY", "-31");
    EXPECT_EQ(g_cvarCamVehPosOffsetY.GetFloat(), -30.0f);
}

// SetUp has already registered the commands, so a second call must leave the count as it is. The
// order check walks a sample of names and asks for rising positions, so commands may stand between
// them.
TEST_F(GameAppCommandsTest, RegistersOnceInOrder) {
    const uint32_t count = GetCommandCount();
    GameAppCommands::Register();
    EXPECT_EQ(GetCommandCount(), count);
    const char* order[] = {"resolution", "cam_fly", "+cam_moveForward", "cam_startRecording", "anim_play",
                           "r_reloadPostEffects", "physics_cube", "physics_stack", "cam_save", "setPin",
                           "nav_generate", "wg_load", "veh_drive", "profile_delete", "dummyMenu_confirm",
                           "input_resetSecondaryController"};
    int32_t previous = -1;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        // A name that is not in the list leaves -1, which cannot be greater than previous, so a
        // missing command fails here too.
        int32_t index = -1;
        for (uint32_t i = 0; i < count; ++i)
            if (GetCommandByIndex(int32_t(i)) == FindCommand(name)) index = int32_t(i);
        EXPECT_GT(index, previous);
        previous = index;
    }
    EXPECT_NE(FindCommand("anim_play")->m_completion, nullptr);
    EXPECT_EQ(FindCommand("cam_fly")->m_completion, nullptr);
}

// The mouse position is mapped to -1..1 with y pointing up, then divided by p00 and p11. For (600,
// 150) on 800 x 600 that gives 0.5 and 0.5. For (0, 600) it gives -1 and -1, and the factors 2 and
// 0.5 turn them into -0.5 and -2.
TEST_F(GameAppCommandsTest, CursorRayGoesThroughTheMousePosition) {
    CvarScope width("r_width", "800");
    CvarScope height("r_height", "600");
    // The camera looks along +x: right is -z.
    m_cameras.right = Vec3(0.0f, 0.0f, -1.0f);
    m_cameras.forward = Vec3(1.0f, 0.0f, 0.0f);
    struct Case {
        int32_t x, y;
        float p00, p11;
        Vec3 view; // the view-space direction before normalising
    };
    const Case cases[] = {
        {400, 300, 1.0f, 1.0f, Vec3(0.0f, 0.0f, 1.0f)},
        {600, 150, 1.0f, 1.0f, Vec3(0.5f, 0.5f, 1.0f)},
        {0, 600, 2.0f, 0.5f, Vec3(-0.5f, -2.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.view));
        m_cameras.p00 = c.p00;
        m_cameras.p11 = c.p11;
        // (vx, vy, 1) in the world: -vx along z, vy along y, 1 along x.
        Vec3 expected(c.view.z, c.view.y, -c.view.x);
        // The ray has unit length before it is stretched to the trace length, so a cursor near the
        // edge reaches as far as one in the middle.
        expected.Normalize();
        PhysicsService::RayHit hit;
        hit.fraction = 0.25f;
        ASSERT_TRUE(GameAppCommands::TraceUnderCursor(GetGameServices(), c.x, c.y, 2, hit));
        const Vec3 end = m_cameras.position + expected * GameAppCommands::kCursorTraceLength;
        // Rounding errors of the direction grow with the trace length, hence the wide tolerance.
        EXPECT_NEAR(m_physics.lastTo.x, end.x, 1e-2f);
        EXPECT_NEAR(m_physics.lastTo.y, end.y, 1e-2f);
        EXPECT_NEAR(m_physics.lastTo.z, end.z, 1e-2f);
        EXPECT_EQ(hit.entity, 3);
    }
    // No camera or no screen size: no trace, the result cleared.
    m_physics.rays.clear();
    m_cameras.hasCamera = false;
    PhysicsService::RayHit hit;
    // A stale id, so that the -1 below shows the result was cleared and not merely left alone.
    hit.entity = 9;
    EXPECT_FALSE(GameAppCommands::TraceUnderCursor(GetGameServices(), 1, 1, 2, hit));
    EXPECT_EQ(hit.entity, -1);
    Vec3 origin, direction;
    m_cameras.hasCamera = true;
    // A width of 0 has no position to map and would divide by zero, so the ray is refused even
    // with a camera present.
    EXPECT_FALSE(GameAppCommands::ComputeCursorRay(m_cameras, 1, 1, 0.0f, 600.0f, origin, direction));
    EXPECT_TRUE(m_physics.rays.empty());
}


class LanguageNativesTest : public GameAppCommandsTest {
protected:
    void SetUp() override {
        GameAppCommandsTest::SetUp();
        // If the server does not start, the ASSERT leaves before the natives are registered on it.
        ASSERT_TRUE(m_server.Init());
        GameAppCommands::RegisterNatives(m_server);
    }
    void TearDown() override {
        // The server goes down first, while the services its natives use are still in place; this
        // is the reverse of SetUp.
        m_server.Shutdown();
        GameAppCommandsTest::TearDown();
    }
    // Runs a script that must leave its answer in the global result. lua_tostring also turns
    // numbers into text, so a count of 0 comes back as "0"; nil becomes "<nil>". The text is
    // copied before the pop, because Lua may free the string once it is off the stack.
    std::string Eval(const std::string& text) {
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "eval")) << m_server.GetLastMessage();
        lua_State* L = m_server.GetState();
        lua_getglobal(L, "result");
        const char* value = lua_tostring(L, -1);
        std::string out = value ? value : "<nil>";
        lua_pop(L, 1);
        return out;
    }
    // pcall catches the error inside the script, so ExecuteString still succeeds and the message
    // becomes the result. A call that raises nothing yields 'no error', which matches none of the
    // expected texts.
    std::string ErrorOf(const std::string& call) {
        return Eval("local ok, e = pcall(function() " + call + " end) result = ok and 'no error' or e");
    }
    ScriptServer& m_server = GetScriptServer();
};

// The count is checked as well as the type, and arguments are numbered from 0 in the message. The
// number 5 is refused although Lua could convert it to a string.
TEST_F(LanguageNativesTest, ArgumentErrors) {
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"SetLanguage()", "Wrong arguments count: 1 expected, but got 0"},
        {"SetLanguage('a', 'b')", "Wrong arguments count: 1 expected, but got 2"},
        {"SetLanguage(5)", "Bad #0 argument type: string expected"},
        {"SetLanguage({})", "Bad #0 argument type: string expected"},
        {"GetLanguage(1)", "Wrong arguments count: 0 expected, but got 1"},
    };
    CvarScope last("cl_lastLanguage", "english");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The message is searched for, not compared whole, as Lua may put the place of the error
        // in front of it.
        EXPECT_NE(ErrorOf(c.call).find(c.error), std::string::npos) << ErrorOf(c.call);
    }
    // A refused call must have no half effect: the text service was not asked and the stored
    // language is unchanged.
    EXPECT_TRUE(m_text.set.empty());
    EXPECT_STREQ(g_cvarLastLanguage.GetString(), "english");
}

TEST_F(LanguageNativesTest, SetLanguageStoresAndSwitches) {
    CvarScope last("cl_lastLanguage", "english");
    // It returns nothing.
    EXPECT_EQ(Eval("result = select('#', SetLanguage('german'))"), "0");
    // One call has two effects: the name is kept in cl_lastLanguage and the text service is
    // switched once. GetLanguage then reads it back from the service.
    EXPECT_STREQ(g_cvarLastLanguage.GetString(), "german");
    EXPECT_EQ(m_text.set, std::vector<std::string>{"german"});
    EXPECT_EQ(Eval("result = GetLanguage()"), "german");
}

} // namespace
} // namespace kyv
