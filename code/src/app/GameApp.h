#pragma once
// The game application: one kernel module that owns the game frame (the
// answer to the update event), the two worker tasks of a frame (the physics
// step and the render passes), and the handling of the window's, the pads'
// and the game's own events. Everything runs on the main thread except the
// two worker tasks.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "app/InputPoll.h"
#include "app/LevelLoading.h"
#include "app/LogoSlideshow.h"
#include "app/Services.h"
#include "cameras/GameCameras.h"
#include "cameras/PlayerView.h"
#include "creatures/player/PlayerControls.h"

namespace kyv {

class CommandLine;

// Kernel events of the application shell.
enum GameEventId : int32_t {
    EV_DEVICE_BEFORE_RESET = 102,
    EV_DEVICE_AFTER_RESET = 103,
    EV_SIZE = 104,
    EV_GAME_KEY_DOWN = 105,
    EV_GAME_KEY_UP = 106,
    EV_GAME_MOUSE_DOWN = 107,
    EV_GAME_MOUSE_UP = 108,
    EV_GAME_MOUSE_MOVE = 109,
    EV_GAME_MOUSE_WHEEL = 110,
    EV_GAME_PAD_DOWN = 112,
    EV_GAME_PAD_UP = 113,
    EV_IGNORED_114 = 114,
    EV_LOAD_MAP = 117,
    EV_RELOAD_MAP = 118,
    EV_LOAD_GAME = 119,
    EV_SAVE_GAME = 120,
    EV_RENDER_SYNC = 121,
    EV_START_SCREEN = 122,
    EV_VIDEO_FINISHED = 123,
};
// Game events posted to the UI and the scripts.
constexpr int32_t kGameEventLoadFailed = 50013;

// What the game application asks of the main window. The base class is a
// program without a window: no mouse position, and the cursor calls do
// nothing.
class GameWindow {
public:
    virtual ~GameWindow() = default;
    // The unbounded mouse position (client position plus the wraps).
    virtual bool GetMousePosition(int32_t& x, int32_t& y) const {
        (void)x;
        (void)y;
        return false;
    }
    // The window's cursor-shown flag and MainWindow::SetCursorVisible.
    virtual void SetCursorShown(bool shown) { (void)shown; }
    // Gives the window the keyboard focus.
    virtual void TakeFocus() {}
    // MainWindow::SetDisplayMode: the window takes the client size width x
    // height, in the way r_fullscreen asks.
    virtual void SetDisplayMode(int32_t width, int32_t height) {
        (void)width;
        (void)height;
    }
};

// Collects the ERROR and FATAL lines of a level load (up to 1018 characters
// of text, then one "...") and counts them and the WARNING lines.
class LoadErrorCollector : public LogTarget {
public:
    static constexpr uint32_t kTextCapacity = 1023;
    static constexpr uint32_t kTextLimit = 1018;

    void Write(uint32_t level, const char* file, int line, const char* text) override;
    void Clear();
    uint32_t GetErrorCount() const { return m_errors; }
    uint32_t GetWarningCount() const { return m_warnings; }
    const char* GetText() const { return m_text; }
    bool IsOverflowed() const { return m_overflow; }

private:
    os::CriticalSection m_lock;
    uint32_t m_errors = 0;
    uint32_t m_warnings = 0;
    char m_text[kTextCapacity + 1] = {};
    uint32_t m_length = 0;
    bool m_overflow = false;
};
LoadErrorCollector& GetLoadErrorCollector();

// Control modes of the input bindings.
enum ControlMode : uint32_t {
    CONTROL_GAME = 1,
    CONTROL_UI = 2,
    CONTROL_CONSOLE = 4,
    CONTROL_CAMERA6 = 16,
    CONTROL_CINEMATIC = 32,
    CONTROL_CAMERA8 = 64,
    CONTROL_DUMMY_MENU = 128,
};

class GameApp : public KernelModule, private LevelLoaderHost {
public:
    // Neither pointer is owned; a null window is a program without one. Null
    // services mean the program's (GetGameServices at each use).
    GameApp(GameWindow* window, const CommandLine* commandLine, const GameServices* services = nullptr);
    ~GameApp() override;
    GameApp(const GameApp&) = delete;
    GameApp& operator=(const GameApp&) = delete;

    bool HandleEvent(const KernelEvent& event) override { return OnEvent(event); }
    bool OnEvent(const KernelEvent& event);

    // Event 1 / event 2.
    void Init();
    void Shutdown();
    // Event 3.
    void Frame();
    // Waits for every worker slot (unless the loading screen is being drawn)
    // and makes the calling thread the render thread: the render device,
    // when there is one, is bound to it until the next frame's recording.
    void WaitTasks() override;
    // The cvar change gate (core/Cvar.h) on the main thread: a cvar is about
    // to change, so the previous frame's render task and the physics step,
    // which read cvars on the workers, end first. A frame's passes so see one
    // value of each cvar, whether the console, a script or the command buffer
    // sets it. Leaves the render thread as it was.
    void WaitTasksBeforeCvarChange();

    void OnKey(const KernelEvent& event);
    void OnMouse(const KernelEvent& event);
    void OnPadButton(const KernelEvent& event);
    void UpdateControlMode();
    // The per-frame input poll: the pads and the joystick.
    void PollInput();
    // The program's cursor show counter (game::GetCursorShowCounter):
    // counted calls (the cursor commands) move it; while it is not 0 its
    // sign decides, else the caller's wish.
    void SetCursorShown(bool show, bool counted);

    // GameApp::SwitchDisplayMode: the worker tasks waited for, the render
    // device switched (on failure one ERROR, then the mode before, or its
    // size in a window), the screen aspect taken from the size in force (the
    // desktop's in full screen) and the console resized to it. Event 104
    // runs it. False when the asked mode was not set (or there is no render
    // system).
    bool SwitchDisplayMode(int32_t width, int32_t height, bool fullScreen);
    // GameApp::SetVideoMode: SwitchDisplayMode, then the window takes the
    // size in force and the keyboard focus; the switch's result. The
    // `resolution` command runs it.
    bool SetVideoMode(bool fullScreen, int32_t width, int32_t height);

    // The worker tasks. The physics task takes the game delta's bits, the
    // render task the game application.
    static void RunPhysicsTask(uintptr_t deltaBits, uintptr_t unused);
    static void RunRenderTask(uintptr_t app, uintptr_t unused);

    // The save file of a profile folder: user folder + "Saves" [+ profile]
    // + "test.sav", as the file natives see the user folder. False, with one
    // ERROR naming `what` ("Save game", "Load game"), for a profile folder
    // that is not one folder name or a path that leads out of the user
    // folder through a link.
    static bool MakeSavePath(const char* what, const char* profileFolder, PathString& out);

    // Level loading (LevelLoading.h): events 117 to 120 and 122 run these.
    bool LoadMap(const char* map, bool host, bool connect) {
        return m_levelLoader.LoadMap(map, host, connect);
    }
    void ReloadMap() { m_levelLoader.ReloadMap(); }
    bool UnloadLevel() { return m_levelLoader.UnloadLevel(); }
    bool LoadGame(const char* path) { return m_levelLoader.LoadGame(path); }
    bool SaveGame(const char* path) { return m_levelLoader.SaveGame(path); }
    LevelLoader& GetLevelLoader() { return m_levelLoader; }
    const LevelLoader& GetLevelLoader() const { return m_levelLoader; }

    // The slideshow player and the listener handed to it.
    LogoSlideshow& GetSlideshow() { return m_slideshow; }
    SlideshowListener& GetSlideshowListener() { return m_slideshowListener; }
    const CommandLine* GetCommandLine() const { return m_commandLine; }
    const GameServices& GetServices() const { return Services(); }

    bool IsRenderEnabled() const { return m_renderEnabled; }
    int32_t GetRenderSlot() const { return m_renderSlot; }
    int32_t GetPhysicsSlot() const { return m_physicsSlot; }
    bool IsStartScreenShown() const { return m_levelLoader.IsStartScreen(); }
    bool IsSlideshowPlaying() const { return m_slideshow.IsPlaying(); }
    bool IsIgnoringErrorMessages() const { return m_ignoreErrorMessages; }
    bool IsInitialized() const { return m_initialized; }
    float GetMouseDeltaX() const { return m_mouseDelta.GetX(); }
    float GetMouseDeltaY() const { return m_mouseDelta.GetY(); }
    const game::MouseButtons& GetMouseButtons() const { return m_mouseButtons; }
    uint32_t GetControlMode() const { return m_controlMode; }
    float GetScreenAspect() const { return m_screenAspect; }
    // The camera manager block and the two local player views.
    GameCameras& GetCameras() { return m_cameras; }
    PlayerView& GetPlayerView(int32_t index) { return m_playerViews[index == 0 ? 0 : 1]; }

private:
    const GameServices& Services() const;
    void UpdateMouseDelta();
    // Control mode 16: the mouse and the pad's right stick turn the
    // character view; the pad's left stick and triggers hold the on-foot
    // controls.
    void UpdateOnFootControls(float realDelta);
    void StartToolModes();
    // The cube map's centre and the scene's visibility of the frame.
    void UpdateSceneViews();
    // The render cameras take the game's cameras (the scene's without a
    // camera manager).
    void AssignRenderCameras();
    // At the end of the program (the render task waited for): the frames a
    // shot asked for before the quit still needs, drawn on this thread
    // without the game's update; one ERROR when it cannot be finished.
    void FinishScreenshots();
    // LevelLoaderHost.
    void StopSlideshow() override;
    void RunToolModes() override;
    void ShowStartScreen() override;
    // WaitTasks is public above and serves the loader as well.

    GameWindow* m_window;
    const CommandLine* m_commandLine;
    const GameServices* m_services;
    float m_screenAspect = 4.0f / 3.0f;
    game::MouseDelta m_mouseDelta;
    game::MouseButtons m_mouseButtons;
    bool m_ignoreErrorMessages = false;
    LevelLoader m_levelLoader;
    LogoSlideshow m_slideshow;
    GameSlideshowListener m_slideshowListener;
    bool m_renderEnabled = false;
    int32_t m_renderSlot = -1;
    int32_t m_physicsSlot = -1;
    bool m_initialized = false;
    uint32_t m_controlMode = 0;
    // The pad's state the on-foot controls last saw (control mode 16).
    game::PlayerPadState m_lastPlayerPad;
    int32_t m_lastCameraMode = -1;
    GameCameras m_cameras;
    PlayerView m_playerViews[2] = {PlayerView(0), PlayerView(1)};
};

// The program's game application (published by the start-up sequence).
GameApp* GetGameApp();
void SetGameApp(GameApp* app);

// cl_physicsUpdate.
extern Cvar g_cvarPhysicsUpdate;

} // namespace kyv
