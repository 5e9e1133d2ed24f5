// The game frame's order with recording stand-ins of the services, the
// module's event table, and the load error collector.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FrameCallRecorder.h"
#include "app/GameApp.h"
#include "app/GameAppCommands.h"
#include "app/GameConsole.h"
#include "app/GameRender.h"
#include "app/Services.h"
#include "app/StartupSequence.h"
#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "core/WorkerPool.h"
#include "script/ScriptServer.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "QuietServices.h"

namespace kyv {
namespace {

using test::Record;
using test::RecPhysics;
using test::TakeCalls;
struct RecWorld : test::QuietWorld {
    void UpdateLocalViews() override { Record("world.views"); }
    void Update(float) override { Record("world.update"); }
    void FlushDeletions() override { Record("world.flush"); }
    bool GetLocalPlayerCenter(Vec3&) const override { return true; }
};
struct RecScene : test::QuietScene {
    void SetSkidmarkViewer(const Vec3&) override { Record("scene.skidmarks"); }
    void AssignRenderCameras() override { Record("scene.assign"); }
    void SetCubemapCentre(const Vec3& position, bool whole) override {
        cubemapCentre = position;
        cubemapWhole = whole;
    }
    void UpdateVisibility(int32_t views) override { Record(views == 1 ? "scene.visibility" : "scene.visibility2"); }
    Vec3 cubemapCentre{-1.0f, -1.0f, -1.0f};
    bool cubemapWhole = false;
};
struct RecCameras : test::QuietCameras {
    void Update(float) override { Record("cameras.update"); }
    void UpdatePlayerViews(float) override { Record("cameras.views"); }
    void AssignRenderCameras() override { Record("cameras.assign"); }
};
struct RecParticles : test::QuietParticles {
    bool Exists() const override { return true; }
    void UpdateOneShotEffects(float) override { Record("particles.update"); }
};
struct RecUi : test::QuietUi {
    void Update(float, float) override { Record("ui.update"); }
    bool NeedInput() override { return needInput; }
    void EnableCursor(bool enabled) override { cursor.push_back(enabled); }
    bool needInput = false;
    std::vector<bool> cursor;
};
struct RecSound : test::QuietSound {
    void Update(float) override { Record("sound.update"); }
    bool IsVideoPlaying() override { return videoPlaying; }
    bool videoPlaying = false;
};
// The screenshot machine's device side, as far as these tests look: every
// texture is made, exports are counted.
struct CountingShotBackend : ShotBackend {
    bool CreateTexture(const char*, uint32_t, uint32_t, uint32_t) override { return true; }
    bool CopyTarget(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool ResolveTarget() override { return true; }
    bool Export(const char* path, uint32_t) override {
        exported.push_back(path);
        return true;
    }
    void ReleaseTexture() override {}
    bool CreateCubeTexture(const char*, uint32_t) override { return true; }
    bool ExportCubeMap(const char* path) override {
        exported.push_back(path);
        return true;
    }
    bool GetMainCamera(Vec3& position, float& farPlane) override {
        position = Vec3(7.0f, 8.0f, 9.0f);
        farPlane = 500.0f;
        return true;
    }
    std::vector<std::string> exported;
};

// Records the frame and runs the render passes, moving the program's
// screenshot machine on as the device's frame does.
struct RecRender : test::QuietRender {
    bool RecordFrame() override {
        Record("render.record");
        if (!deviceUsable) return false;
        GetScreenshotMachine().TakePendingRequest();
        GetScreenshotMachine().PrepareFrame(shots, 640, 480);
        return true;
    }
    void RenderPasses() override {
        Record("render.passes");
        GetScreenshotMachine().Capture(shots, 640, 480);
        if (onPasses) onPasses();
    }
    void VideoFrame(float) override { Record("render.video"); }
    // The device's switch: the size and window flag go into the cvars, or
    // the mode is refused and they stay.
    bool SetVideoMode(bool fullScreen, int32_t width, int32_t height) override {
        modes.push_back(std::to_string(width) + "x" + std::to_string(height) +
                        (fullScreen ? " full" : " window"));
        if (width == refusedWidth) return false;
        SetCvar("r_width", width);
        SetCvar("r_height", height);
        SetCvar("r_fullscreen", fullScreen ? 1 : 0);
        return true;
    }
    static void SetCvar(const char* name, int32_t value) {
        if (Cvar* cvar = FindCvar(name)) cvar->SetInt(value);
    }
    bool deviceUsable = true;
    std::function<void()> onPasses;
    int32_t refusedWidth = -1;
    std::vector<std::string> modes;
    CountingShotBackend shots;
};
struct RecNet : test::QuietNet {
    void UpdateOnlineServices() override { Record("net.online"); }
    void Update() override { Record("net.update"); }
    bool HasNetworkSystem() const override { return sessionOpen; }
    bool IsActive() const override { return sessionOpen; }
    bool sessionOpen = false;
};

void CmdRecord(const ArgTokens&) { Record("commands"); }

class GameFrameTest : public ::testing::Test {
protected:
    // The user folder: the console's history, the screenshots.
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-game-frame-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }
    static inline std::string s_documents;

    void SetUp() override {
        // The cvars take their defaults when the registration closes.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        GameServices s;
        s.physics = &m_physics;
        s.world = &m_world;
        s.scene = &m_scene;
        s.cameras = &m_cameras;
        s.particles = &m_particles;
        s.ui = &m_ui;
        s.sound = &m_sound;
        s.render = &m_render;
        s.net = &m_net;
        SetGameServices(s);
        SetGameApp(&m_app);
        if (!GetCommandTable().Find("test_record")) GetCommandTable().Register("test_record", CmdRecord, nullptr);
        GetCommandBuffer().Clear();
        TakeCalls();
    }
    void TearDown() override {
        m_app.WaitTasks();
        SetGameApp(nullptr);
        ResetGameServices();
        GetCommandBuffer().Clear();
        GetScreenshotMachine().Reset(nullptr);
        TakeCalls();
    }

    RecPhysics m_physics;
    RecWorld m_world;
    RecScene m_scene;
    RecCameras m_cameras;
    RecParticles m_particles;
    RecUi m_ui;
    RecSound m_sound;
    RecRender m_render;
    RecNet m_net;
    GameApp m_app{nullptr, nullptr};
};

// With no worker threads, each task runs inside the wait for it, so the
// recorded order shows where the frame waits.
TEST_F(GameFrameTest, TheFrameRunsItsStepsInOrder) {
    GetCommandBuffer().Append("test_record\n");
    m_app.Frame();
    const std::vector<std::string> first = {
        "net.online",      "commands",        "net.update",       "cameras.update",
        "world.views",      "world.update",    "physics.free",    "particles.update", "ui.update",
        "physics.step",     "world.flush",     "cameras.assign",  "scene.skidmarks", "scene.visibility",
        "scene.assign",     "render.record",   "sound.update",    "physics.sync",
    };
    EXPECT_EQ(TakeCalls(), first);
    EXPECT_TRUE(m_app.IsRenderEnabled());
    EXPECT_GE(m_app.GetRenderSlot(), 0);  // the render task is in flight
    EXPECT_EQ(m_app.GetPhysicsSlot(), -1); // the physics task was waited for

    // The next frame updates the player views and waits for the previous
    // frame's render passes before it flushes the deletions. The physics
    // step ends before the deletions too: a deleted entity takes its bodies
    // out of the world the step is moving.
    m_app.Frame();
    const std::vector<std::string> second = {
        "net.online",      "net.update",      "cameras.update",   "cameras.views",
        "world.views",      "world.update",    "physics.free",    "particles.update", "ui.update",
        "render.passes",    "physics.step",    "world.flush",     "cameras.assign",  "scene.skidmarks",
        "scene.visibility", "scene.assign",    "render.record",   "sound.update",    "physics.sync",
    };
    EXPECT_EQ(TakeCalls(), second);
}

TEST_F(GameFrameTest, AnUnusableDeviceSubmitsNoRenderTask) {
    m_render.deviceUsable = false;
    m_app.Frame();
    EXPECT_FALSE(m_app.IsRenderEnabled());
    EXPECT_EQ(m_app.GetRenderSlot(), -1);
    m_app.Frame();
    for (const std::string& call : TakeCalls()) {
        EXPECT_NE(call, "render.passes");
        EXPECT_NE(call, "cameras.views");
    }
}

TEST_F(GameFrameTest, AVideoFrameIsTheVideosOnly) {
    m_sound.videoPlaying = true;
    GetCommandBuffer().Append("test_record\n");
    m_app.Frame();
    const std::vector<std::string> expected = {"net.online", "render.video"};
    EXPECT_EQ(TakeCalls(), expected);
}

TEST_F(GameFrameTest, WaitTasksRunsTheOutstandingRenderTask) {
    m_app.Frame();
    TakeCalls();
    KernelEvent sync{EV_RENDER_SYNC, 0, 0};
    m_app.OnEvent(sync);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"render.passes"});
    EXPECT_EQ(m_app.GetRenderSlot(), -1);
}

TEST_F(GameFrameTest, ThePhysicsStepFollowsItsCvar) {
    g_cvarPhysicsUpdate.SetInt(0);
    m_app.Frame();
    g_cvarPhysicsUpdate.SetInt(1);
    for (const std::string& call : TakeCalls()) EXPECT_NE(call, "physics.step");
}

// The step reads the timer on its worker: the timer moves on only after the
// step, and the entities' sync sees the advanced timer.
TEST_F(GameFrameTest, TheGameTimerAdvancesOncePerFrameAfterTheStep) {
    struct TimedPhysics : RecPhysics {
        void Step(float) override { stepFrames.push_back(GetGameTimer().GetFrameCounter()); }
        void SyncEntities() override { syncFrames.push_back(GetGameTimer().GetFrameCounter()); }
        std::vector<int32_t> stepFrames;
        std::vector<int32_t> syncFrames;
    } physics;
    GameServices s = GetGameServices();
    s.physics = &physics;
    SetGameServices(s);
    const int32_t frames = GetGameTimer().GetFrameCounter();
    m_app.Frame();
    m_app.Frame();
    EXPECT_EQ(GetGameTimer().GetFrameCounter(), frames + 2);
    EXPECT_EQ(physics.stepFrames, (std::vector<int32_t>{frames, frames + 1}));
    EXPECT_EQ(physics.syncFrames, (std::vector<int32_t>{frames + 1, frames + 2}));
    m_app.WaitTasks();
    s.physics = &m_physics;
    SetGameServices(s);
}

// The level loader's note counts down with each frame's real seconds.
TEST_F(GameFrameTest, TheLoadersNoteRunsDownWithTheFrameTime) {
    const Timer::ClockState saved = Timer::SaveClock();
    Timer::ClockState clock = saved;
    clock.frameDelta = 0.2f;
    Timer::RestoreClock(clock);
    m_app.GetLevelLoader().SetErrorNote("note", 0.3f);
    m_app.Frame();
    EXPECT_FLOAT_EQ(m_app.GetLevelLoader().GetErrorNoteSeconds(), 0.1f);
    m_app.Frame();
    EXPECT_STREQ(m_app.GetLevelLoader().GetErrorNote(), "");
    Timer::RestoreClock(saved);
}

// Read by the stand-in render passes below; the command sets it to 2, as
// `set` or a script would.
Cvar g_gameAppTestPassesValue("test_passesValue", "1", nullptr, CVAR_NOSAVE);
void CmdSetPassesValue(const ArgTokens&) { g_gameAppTestPassesValue.SetInt(2); }

// The previous frame's passes read cvars on a worker while the next frame
// runs its commands and updates. A cvar set meanwhile, by a command of the
// frame's command buffer or by a console line between frames, first waits
// for those passes: they see one value throughout, the one their frame was
// recorded with.
TEST_F(GameFrameTest, ACvarSetWhileThePreviousFramesPassesRunWaitsForThem) {
    const int savedEnable = g_tmEnable.GetInt();
    g_tmEnable.SetInt(1);
    WorkerPool::Start(2);
    struct Stop {
        GameApp& app;
        int enable;
        ~Stop() {
            app.WaitTasks();
            WorkerPool::Stop();
            g_tmEnable.SetInt(enable);
            g_gameAppTestPassesValue.SetInt(1);
        }
    } stop{m_app, savedEnable};
    if (!GetCommandTable().Find("test_setPassesValue"))
        GetCommandTable().Register("test_setPassesValue", CmdSetPassesValue, nullptr);

    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> seen; // first and last read of each pass
    m_render.onPasses = [&] {
        const int32_t first = g_gameAppTestPassesValue.GetInt();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int32_t last = g_gameAppTestPassesValue.GetInt();
        std::lock_guard<std::mutex> guard(lock);
        seen.emplace_back(first, last);
    };
    const struct {
        const char* name;
        std::function<void(GameApp&)> set;
    } cases[] = {
        {"command buffer", [](GameApp& app) {
             GetCommandBuffer().Append("test_setPassesValue\n");
             app.Frame();
         }},
        {"console line", [](GameApp&) { g_gameAppTestPassesValue.SetFromString("2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_gameAppTestPassesValue.SetInt(1);
        m_app.Frame();
        ASSERT_GE(m_app.GetRenderSlot(), 0);
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.clear();
        }
        c.set(m_app);
        EXPECT_EQ(g_gameAppTestPassesValue.GetInt(), 2);
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_FALSE(seen.empty()) << "the set did not wait for the passes";
        EXPECT_EQ(seen[0], std::make_pair(1, 1));
    }
}

// A module that records the events it hears, beside the game application.
class RecordingModule : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        ids.push_back(event.id);
        return true;
    }
    std::vector<int32_t> ids;
};

TEST_F(GameFrameTest, TheModuleHearsItsEventsThroughTheKernel) {
    Kernel kernel;
    RecordingModule before;
    const int32_t recIndex = kernel.AddModule(&before);
    const int32_t appIndex = kernel.AddModule(&m_app);
    ASSERT_GE(appIndex, 0);
    kernel.EnableModule(recIndex, true);
    kernel.EnableModule(appIndex, true);
    for (int32_t id : kGameAppEvents) EXPECT_TRUE(kernel.Subscribe(appIndex, id)) << id;

    kernel.BroadcastUpdate();
    EXPECT_EQ(before.ids, std::vector<int32_t>{EV_UPDATE});
    const std::vector<std::string> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "net.online");

    // 114 is delivered and ignored; 121 waits for the render task.
    EXPECT_TRUE(kernel.Send(Kernel::kAllSubscribers, KernelEvent{EV_IGNORED_114, 0, 0}));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(kernel.Send(Kernel::kAllSubscribers, KernelEvent{EV_RENDER_SYNC, 0, 0}));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"render.passes"});
    kernel.RemoveModule(appIndex);
}

TEST_F(GameFrameTest, MouseButtonsFollowTheEvents) {
    m_app.OnEvent(KernelEvent{EV_GAME_MOUSE_DOWN, 1, 0});
    EXPECT_TRUE(m_app.GetMouseButtons().right);
    m_app.OnEvent(KernelEvent{EV_GAME_MOUSE_UP, 1, 0});
    EXPECT_FALSE(m_app.GetMouseButtons().right);
}

// The cursor commands count, the control mode's choice does not, and the
// UI's cursor shows exactly when the window's does.
TEST_F(GameFrameTest, TheUiCursorFollowsTheCountedCursorCommands) {
    game::GetCursorShowCounter().Reset();
    struct Step {
        bool show, counted, visible;
    };
    const Step steps[] = {
        {false, true, false}, {false, true, false}, {true, false, false}, {true, true, false},
        {true, true, true},   {false, false, false}, {true, false, true},
    };
    for (const Step& step : steps) {
        m_ui.cursor.clear();
        m_app.SetCursorShown(step.show, step.counted);
        EXPECT_EQ(m_ui.cursor, std::vector<bool>{step.visible}) << step.show << step.counted;
    }
    // Entering the UI control mode shows the cursor unless the commands'
    // counter holds it hidden.
    m_ui.cursor.clear();
    m_app.SetCursorShown(false, true);
    m_ui.needInput = true;
    m_app.UpdateControlMode();
    EXPECT_EQ(m_ui.cursor, (std::vector<bool>{false, false}));
    m_app.SetCursorShown(true, true);
    m_ui.needInput = false;
    m_app.UpdateControlMode();
    m_ui.cursor.clear();
    m_ui.needInput = true;
    m_app.UpdateControlMode();
    EXPECT_EQ(m_ui.cursor, std::vector<bool>{true});
    game::GetCursorShowCounter().Reset();
}

TEST_F(GameFrameTest, AFailedLoadPostsTheLoadFailedEvent) {
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    const uint32_t queued = kernel->GetQueuedCount();
    m_app.OnEvent(KernelEvent{EV_LOAD_MAP, 0, 0});
    m_app.OnEvent(KernelEvent{EV_LOAD_GAME, reinterpret_cast<intptr_t>("p1"), 0});
    EXPECT_EQ(kernel->GetQueuedCount(), queued + 2);
    kernel->Dispatch();
}

// The calls of the frames the end of the program draws: only the scene's
// views, the recording and the render passes, never the game's update.
TEST_F(GameFrameTest, AShotAskedForWithTheQuitIsWrittenBeforeTheProgramEnds) {
    m_app.Frame();
    // "g_screenshot a; quit": asked for in the last frame's commands, after
    // its recording took the requests.
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "a", 1));
    TakeCalls();
    m_app.OnEvent(KernelEvent{EV_SHUTDOWN, 0, 0});
    ASSERT_EQ(m_render.shots.exported.size(), 1u) << ::testing::PrintToString(TakeCalls());
    EXPECT_NE(m_render.shots.exported[0].find("Screenshots/a.tga"), std::string::npos)
        << m_render.shots.exported[0];
    EXPECT_TRUE(GetScreenshotMachine().IsAtRest());
    const std::vector<std::string> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "render.passes") << "the last frame's render task is waited for first";
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_TRUE(calls[i] == "scene.skidmarks" || calls[i] == "scene.visibility" ||
                    calls[i] == "cameras.assign" || calls[i] == "scene.assign" || calls[i] == "render.record" ||
                    calls[i] == "render.passes")
            << calls[i];
}

TEST_F(GameFrameTest, AShotTheDeviceCannotFinishAtTheEndIsReported) {
    m_app.Frame();
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "lost", 1));
    m_render.deviceUsable = false;
    test::LogCapture log(LOG_ERROR);
    m_app.OnEvent(KernelEvent{EV_SHUTDOWN, 0, 0});
    EXPECT_TRUE(m_render.shots.exported.empty());
    EXPECT_EQ(log.CountContaining("Screenshot: the program ends before the shot"), 1)
        << ::testing::PrintToString(log.Texts());
}

// In split screen as well, the frames of a cube shot give the scene the main
// camera's position as the cube map's centre and one view; before and after
// the shot the player's position and two views. The shot's frames ask for
// all six faces at once (the export takes the whole cube of one frame); the
// player's frames leave the faces to their turn.
TEST_F(GameFrameTest, ACubeShotDrawsTheCubeMapAroundTheMainCameraInOneView) {
    test::CvarScope split("r_splitScreenMode", "1");
    m_app.Frame();
    ASSERT_TRUE(GetScreenshotMachine().RequestCubeScreenshot("cube"));
    std::vector<std::string> views;
    for (int frame = 0; frame < 4; ++frame) {
        m_scene.cubemapCentre = Vec3(-1.0f, -1.0f, -1.0f);
        m_scene.cubemapWhole = false;
        TakeCalls();
        m_app.Frame();
        for (const std::string& call : TakeCalls())
            if (call.rfind("scene.visibility", 0) == 0)
                views.push_back(call + (m_scene.cubemapCentre.x == 7.0f ? " camera" : "") +
                                (m_scene.cubemapWhole ? ", whole cube" : ""));
    }
    // The request is taken by the first frame's recording, the faces drawn
    // around the camera by the second, exported by its render task, which
    // the third frame waits for before its recording ends the camera's view.
    const std::vector<std::string> want = {"scene.visibility2", "scene.visibility camera, whole cube",
                                           "scene.visibility camera, whole cube", "scene.visibility2"};
    EXPECT_EQ(views, want);
    m_app.WaitTasks();
    EXPECT_EQ(m_render.shots.exported.size(), 1u);
}

// A display-mode switch: the device, the window, the console and the screen
// aspect all take the size in force; a refused mode falls back to the mode
// before.
class DisplayModeTest : public GameFrameTest {
protected:
    struct RecWindow : GameWindow {
        void TakeFocus() override { calls.push_back("focus"); }
        void SetDisplayMode(int32_t width, int32_t height) override {
            calls.push_back("window " + std::to_string(width) + "x" + std::to_string(height));
        }
        std::vector<std::string> calls;
    };

    void SetUp() override {
        GameFrameTest::SetUp();
        GameServices s = GetGameServices();
        s.console = &m_console;
        SetGameServices(s);
        SetGameApp(&m_windowedApp);
        GameAppCommands::Register();
        ASSERT_TRUE(m_console.Create(1024, 768));
        ASSERT_NE(Console::Get(), nullptr);
    }
    void TearDown() override {
        m_console.Destroy();
        GameFrameTest::TearDown();
    }
    static void Run(const char* line) {
        GetCommandBuffer().Append(line);
        GetCommandBuffer().Append("\n");
        GetCommandBuffer().Execute();
    }

    ConsoleBackend m_backend; // draws nothing: the console's cells keep their default size
    GameConsoleService m_console{&m_backend};
    RecWindow m_window;
    GameApp m_windowedApp{&m_window, nullptr};
    test::CvarScope m_width{"r_width", "1024"};
    test::CvarScope m_height{"r_height", "768"};
    test::CvarScope m_fullScreen{"r_fullscreen", "0"};
    test::CvarScope m_desktopWidth{"cl_desktopWidth", "1920"};
    test::CvarScope m_desktopHeight{"cl_desktopHeight", "1080"};
};

TEST_F(DisplayModeTest, TheResolutionCommandSwitchesTheWindowTheConsoleAndTheAspect) {
    struct Case {
        const char* line;
        int32_t width, height; // in force afterwards
        std::vector<std::string> modes;
        bool refused;
    };
    const Case cases[] = {
        {"resolution 640 480 0", 640, 480, {"640x480 window"}, false},
        {"resolution 1280 720", 1280, 720, {"1280x720 window"}, false},
        // Refused: the mode before comes back.
        {"resolution 333 200 0", 1280, 720, {"333x200 window", "1280x720 window"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_render.modes.clear();
        m_window.calls.clear();
        test::LogCapture log(LOG_ERROR | LOG_CONSOLE);
        m_render.refusedWidth = c.refused ? 333 : -1;
        Run(c.line);
        EXPECT_EQ(m_render.modes, c.modes);
        const std::vector<std::string> window = {
            "window " + std::to_string(c.width) + "x" + std::to_string(c.height), "focus"};
        EXPECT_EQ(m_window.calls, window);
        const Console* console = Console::Get();
        ASSERT_NE(console, nullptr);
        EXPECT_EQ(console->GetScreenWidth(), c.width);
        EXPECT_EQ(console->GetScreenHeight(), c.height);
        // Each row, with a cell's margin either side, fits the screen.
        EXPECT_LE(int32_t(console->GetColumns() + 2) * console->GetCellWidth(), c.width);
        EXPECT_FLOAT_EQ(m_windowedApp.GetScreenAspect(), float(c.width) / float(c.height));
        EXPECT_EQ(log.Count(LOG_CONSOLE, "^1Can't switch resolution"), c.refused ? 1 : 0);
        EXPECT_EQ(log.CountContaining(LOG_ERROR, "Switch fail: 333x200 windowed"), c.refused ? 1 : 0);
    }
}

// The window's own size change (event 104) switches the device and the
// console, and leaves the window as it is.
TEST_F(DisplayModeTest, TheWindowsSizeEventSwitchesTheDeviceAndTheConsole) {
    m_windowedApp.OnEvent(KernelEvent{EV_SIZE, 800, 500});
    EXPECT_EQ(m_render.modes, std::vector<std::string>{"800x500 window"});
    EXPECT_TRUE(m_window.calls.empty());
    EXPECT_EQ(Console::Get()->GetScreenWidth(), 800);
    EXPECT_FLOAT_EQ(m_windowedApp.GetScreenAspect(), 1.6f);
}

TEST(GameAppTest, SavePathsLieInTheSavesFolder) {
    const struct {
        const char* profile;
        const char* tail;
    } cases[] = {
        {nullptr, "Saves/test.sav"},
        {"", "Saves/test.sav"},
        {"player1", "Saves/player1/test.sav"},
    };
    for (const auto& c : cases) {
        PathString made;
        ASSERT_TRUE(GameApp::MakeSavePath("Save game", c.profile, made));
        std::string path = made.c_str();
        for (char& ch : path)
            if (ch == '\\') ch = '/';
        const std::string tail = c.tail;
        ASSERT_GE(path.size(), tail.size());
        EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << path;
    }
}

TEST(LoadErrorCollectorTest, CountsWarningsAndKeepsErrorTexts) {
    LoadErrorCollector collector;
    collector.Write(LOG_WARNING, "f", 1, "careful");
    collector.Write(LOG_INFO, "f", 1, "nothing");
    collector.Write(LOG_ERROR, "f", 1, "bad one");
    collector.Write(LOG_FATAL, "f", 1, "worse");
    EXPECT_EQ(collector.GetWarningCount(), 1u);
    EXPECT_EQ(collector.GetErrorCount(), 2u);
    EXPECT_STREQ(collector.GetText(), "bad one\nworse\n");
    collector.Clear();
    EXPECT_EQ(collector.GetErrorCount(), 0u);
    EXPECT_EQ(collector.GetWarningCount(), 0u);
}

TEST(LoadErrorCollectorTest, OverflowEndsTheTextWithDotsOnce) {
    LoadErrorCollector collector;
    const std::string line(100, 'e');
    for (int i = 0; i < 20; ++i) collector.Write(LOG_ERROR, "f", 1, line.c_str());
    EXPECT_EQ(collector.GetErrorCount(), 20u);
    EXPECT_TRUE(collector.IsOverflowed());
    const std::string text = collector.GetText();
    EXPECT_LE(text.size(), size_t(LoadErrorCollector::kTextCapacity));
    EXPECT_EQ(text.substr(text.size() - 4), "...\n");
    EXPECT_EQ(text.find("..."), text.size() - 4);
}

} // namespace
} // namespace kyv
