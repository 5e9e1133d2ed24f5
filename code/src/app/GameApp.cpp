// The game application module and the game frame.
#include "app/GameApp.h"

#include <atomic>
#include <cstring>

#include "app/Application.h"
#include "app/CvarsByName.h"
#include "app/DummyMenu.h"
#include "app/GameAppCommands.h"
#include "app/GameRender.h"
#include "app/StartupSequence.h"
#include "app/ToolModes.h"
#include "app/VarAdjuster.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/EngineConsoleCommands.h"
#include "core/Grapher.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/MemoryHeap.h"
#include "core/Timer.h"
#include "core/UserFolders.h"
#include "core/WorkerPool.h"
#include "physics/PhysicsTraces.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

#include "cameras/Cinematics.h"
#include "render/PostEffects.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"
#include "world/game/GameViews.h"
#include "world/player/UserFilePaths.h"
#include "world/script/GameCommands.h"

namespace kyv {

Cvar g_cvarPhysicsUpdate("cl_physicsUpdate", "1", "Steps the physics world every frame", CVAR_NOSAVE, 0, 1);

namespace {

GameApp* g_gameApp = nullptr;
// The thread that published the game application (the main thread); the
// cvar change gate acts only there.
std::atomic<os::ThreadId> g_gameThread{0};
// Set while this thread runs a frame task, on a worker or inside a wait: a
// cvar the task changes waits for nothing.
thread_local bool t_inFrameTask = false;

struct FrameTaskScope {
    FrameTaskScope() : m_previous(t_inFrameTask) { t_inFrameTask = true; }
    ~FrameTaskScope() { t_inFrameTask = m_previous; }
    bool m_previous;
};

// Installed as the cvar change gate while a game application is published.
void WaitFrameTasksBeforeCvarChange() {
    if (t_inFrameTask || g_gameThread.load(std::memory_order_relaxed) != os::CurrentThreadId()) return;
    if (GameApp* app = g_gameApp) app->WaitTasksBeforeCvarChange();
}

// The keys' commands first: a script's wait in the program's buffer does not
// hold them back.
void RunCommandBuffers() {
    GetBindingCommandBuffer().Execute();
    GetCommandBuffer().Execute();
}

constexpr uint32_t kKeyConsole = 192; // the key left of 1
constexpr uint32_t kKeyEscape = 27;
// The most frames the end of the program draws for a shot still under way
// (a 16 x 16 tiled shot takes two frames a tile).
constexpr uint32_t kMaxShutdownShotFrames =
    2 * ScreenshotMachine::kMaxShotTiles * ScreenshotMachine::kMaxShotTiles + 16;

// The profile folder a save or load event names: copied out of the event,
// whose slot goes back to the commands at once. A name longer than this
// is refused anyway (at most 64 characters).
using ProfileFolderName = FixedString<255>;
ProfileFolderName TakeProfileFolderName(intptr_t param) {
    const char* name = reinterpret_cast<const char*>(param);
    ProfileFolderName copy(name != nullptr ? name : "");
    ai::ReleaseSaveEventName(name);
    return copy;
}

// Set while the post effects hold their natives, module and script objects.
bool g_postEffectsStarted = false;

// The post effects see the frame through render camera 1 (the copy of the
// current camera the render task draws with).
bool FrameCameraMatrices(rend::PostEffects::CameraMatrices& out) {
    const Camera& camera = GetRenderCamera(0);
    camera.GetViewMatrix(out.view);
    camera.GetProjectionMatrix(out.projection);
    return true;
}

// One sample of the grapher's pending dump: the frame's real duration and
// the render counters of the last finished frame.
void SampleGrapher(float frameSeconds) {
    Grapher* grapher = Grapher::Get();
    if (grapher == nullptr || !grapher->IsDumpPending()) return;
    uint32_t draws = 0;
    uint32_t primitives = 0;
    const rend::RenderCounters counters = rend::GetFrameCounters();
    draws = counters.Draws();
    primitives = counters.primitives;
    grapher->SampleFrame(frameSeconds, draws, primitives);
}

uintptr_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return uintptr_t(bits);
}

float BitsFloat(uintptr_t bits) {
    const uint32_t raw = uint32_t(bits);
    float value;
    std::memcpy(&value, &raw, sizeof(value));
    return value;
}

// Calls UI.<name>() when the script table UI has such a function.
void CallUiFunction(const char* name) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    ScriptDict globals = server.GetGlobals();
    ScriptDict ui;
    if (!globals.GetTable("UI", ui)) return;
    if (ui.BeginFieldCall(name)) ui.EndCall();
}

} // namespace

// --- LoadErrorCollector -----------------------------------------------------

void LoadErrorCollector::Write(uint32_t level, const char*, int, const char* text) {
    os::ScopedLock lock(m_lock);
    if (level == LOG_WARNING) {
        ++m_warnings;
        return;
    }
    if (level != LOG_ERROR && level != LOG_FATAL) return;
    ++m_errors;
    if (m_overflow) return;
    const size_t length = text ? std::strlen(text) : 0;
    if (m_length + length + 1 <= kTextLimit) {
        std::memcpy(m_text + m_length, text, length);
        m_length += uint32_t(length);
        m_text[m_length++] = '\n';
        m_text[m_length] = '\0';
    } else {
        std::memcpy(m_text + m_length, "...\n", 5);
        m_length += 4;
        m_overflow = true;
    }
}

void LoadErrorCollector::Clear() {
    os::ScopedLock lock(m_lock);
    m_errors = 0;
    m_warnings = 0;
}

LoadErrorCollector& GetLoadErrorCollector() {
    static LoadErrorCollector collector;
    return collector;
}

// --- GameApp ----------------------------------------------------------------

GameApp* GetGameApp() {
    return g_gameApp;
}
void SetGameApp(GameApp* app) {
    g_gameApp = app;
    g_gameThread.store(app ? os::CurrentThreadId() : 0, std::memory_order_relaxed);
    SetCvarChangeGate(app ? &WaitFrameTasksBeforeCvarChange : nullptr);
}

GameApp::GameApp(GameWindow* window, const CommandLine* commandLine, const GameServices* services)
    : m_window(window), m_commandLine(commandLine), m_services(services), m_levelLoader(this, services),
      m_slideshow(services), m_slideshowListener(*this) {
    // The camera service finds the block (and Init fills it) through here;
    // the game logic's cinematics and views are the application's.
    SetGameCameras(&m_cameras);
    ai::SetPlayerView(0, &m_playerViews[0]);
    ai::SetPlayerView(1, &m_playerViews[1]);
    ai::SetCinematicsFactory(&Cinematics::Create);
    // HUD markers project through the camera each view is drawn with.
    ai::SetViewCameraSource([](int32_t view) -> const Camera* { return &GetRenderCamera(uint32_t(view)); });
}

GameApp::~GameApp() {
    if (g_gameApp == this) g_gameApp = nullptr;
    m_cameras.Shutdown();
    for (int32_t view = 0; view < 2; ++view)
        if (ai::GetPlayerView(view) == &m_playerViews[view]) ai::SetPlayerView(view, nullptr);
    if (GetGameCameras() == &m_cameras) SetGameCameras(nullptr);
    ai::SetViewCameraSource(nullptr);
}

const GameServices& GameApp::Services() const {
    return m_services ? *m_services : GetGameServices();
}

bool GameApp::MakeSavePath(const char* what, const char* profileFolder, PathString& out) {
    if (!LevelLoader::ValidateProfileFolder(profileFolder)) {
        KYV_LOG_ERROR("%s: profile folder '%s' refused, it must be one folder name", what,
                      profileFolder != nullptr ? profileFolder : "");
        return false;
    }
    PathString name("Saves");
    if (!StrIsEmpty(profileFolder)) name.AppendPath(profileFolder);
    name.AppendPath("test.sav");
    if (ai::ResolveUserFilePath(name.c_str(), out)) return true;
    KYV_LOG_ERROR("%s: profile folder '%s' refused, it leads out of the user folder", what,
                  profileFolder != nullptr ? profileFolder : "");
    return false;
}

bool GameApp::OnEvent(const KernelEvent& event) {
    switch (event.id) {
    case EV_START:
        Init();
        break;
    case EV_SHUTDOWN:
        WaitTasks();
        // Before anything goes: a shot asked for with the quit is drawn out.
        FinishScreenshots();
        Shutdown();
        break;
    case EV_UPDATE:
        Frame();
        break;
    case EV_SIZE:
        SwitchDisplayMode(int32_t(event.param1), int32_t(event.param2), CvarIntOr("r_fullscreen", 1) != 0);
        break;
    case EV_GAME_KEY_DOWN:
    case EV_GAME_KEY_UP:
        OnKey(event);
        break;
    case EV_GAME_MOUSE_DOWN:
    case EV_GAME_MOUSE_UP:
    case EV_GAME_MOUSE_WHEEL:
        OnMouse(event);
        break;
    case EV_GAME_PAD_DOWN:
    case EV_GAME_PAD_UP:
        OnPadButton(event);
        break;
    case EV_LOAD_MAP: {
        WaitTasks();
        GetLoadErrorCollector().Clear();
        const FixedString<255> map(GetLevelNameCvar());
        if (!LoadMap(map.c_str(), event.param1 != 0, event.param2 != 0))
            if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kGameEventLoadFailed, 0, 0});
        break;
    }
    case EV_RELOAD_MAP:
        WaitTasks();
        ReloadMap();
        break;
    case EV_LOAD_GAME: {
        WaitTasks();
        const ProfileFolderName profile = TakeProfileFolderName(event.param1);
        PathString path;
        const bool ok = MakeSavePath("Load game", profile.c_str(), path) && LoadGame(path.c_str());
        if (!ok)
            if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kGameEventLoadFailed, 0, 0});
        break;
    }
    case EV_SAVE_GAME: {
        WaitTasks();
        const ProfileFolderName profile = TakeProfileFolderName(event.param1);
        if (!Services().world->IsCinematicsIdle()) break;
        PathString path;
        if (MakeSavePath("Save game", profile.c_str(), path)) SaveGame(path.c_str());
        break;
    }
    case EV_RENDER_SYNC:
        WaitTasks();
        break;
    case EV_START_SCREEN:
        WaitTasks();
        Services().sound->StopMusic();
        ShowStartScreen();
        break;
    default:
        break; // 114 among them: subscribed and ignored
    }
    return true;
}

bool GameApp::SetVideoMode(bool fullScreen, int32_t width, int32_t height) {
    const bool ok = SwitchDisplayMode(width, height, fullScreen);
    if (m_window) {
        m_window->SetDisplayMode(CvarIntOr("r_width", width), CvarIntOr("r_height", height));
        m_window->TakeFocus();
    }
    return ok;
}

bool GameApp::SwitchDisplayMode(int32_t width, int32_t height, bool fullScreen) {
    RenderService& render = *Services().render;
    // The render task must not draw while the device changes.
    WaitTasks();
    const int32_t oldWidth = CvarIntOr("r_width", width);
    const int32_t oldHeight = CvarIntOr("r_height", height);
    const bool oldFullScreen = CvarIntOr("r_fullscreen", 1) != 0;
    const bool ok = render.SetVideoMode(fullScreen, width, height);
    if (!ok) {
        KYV_LOG_ERROR("Switch fail: %dx%d %s", width, height, fullScreen ? "full screen" : "windowed");
        // Back to the mode before, or at least its size in a window.
        if (!render.SetVideoMode(oldFullScreen, oldWidth, oldHeight))
            render.SetVideoMode(false, oldWidth, oldHeight);
    }
    // What is in force now: the switch clamps the size, a fallback may have
    // left another mode.
    const int32_t newWidth = CvarIntOr("r_width", width);
    const int32_t newHeight = CvarIntOr("r_height", height);
    if (CvarIntOr("r_fullscreen", 1) != 0) {
        const int32_t desktopWidth = g_cvarDesktopWidth.GetInt();
        const int32_t desktopHeight = g_cvarDesktopHeight.GetInt();
        if (desktopWidth > 0 && desktopHeight > 0)
            m_screenAspect = float(desktopWidth) / float(desktopHeight);
    } else if (newWidth > 0 && newHeight > 0) {
        m_screenAspect = float(newWidth) / float(newHeight);
    }
    m_cameras.m_baseAspect = m_screenAspect;
    if (Services().console->Exists()) Services().console->Resize(newWidth, newHeight);
    return ok;
}

void GameApp::ShowStartScreen() {
    UnloadLevel();
    m_levelLoader.SetStartScreen(true);
    CallUiFunction("HideAllWindows");
    CallUiFunction("ShowStartScreen");
}

void GameApp::StopSlideshow() {
    m_slideshow.Stop();
}

// The slideshow listener's OnFinished(0, 0).
void GameApp::RunToolModes() {
    m_slideshowListener.OnFinished(0, false);
}

void GameApp::Init() {
    const GameServices& s = Services();
    const CommandLine* cl = m_commandLine;
    if (cl && cl->HasOption("-f;--fileDbg")) SetFileDebug(true);
    s.console->SetEnabled(cl && cl->HasOption("-dev"));
    m_ignoreErrorMessages = cl && cl->HasOption("--ignoreErrorMsg");
    m_levelLoader.SetIgnoreErrorMessages(m_ignoreErrorMessages);

    if (!s.world->CreateGameLogic()) KYV_LOG_ERROR("Failed to initialize GameLogic");
    if (!s.world->CreateProfile()) KYV_LOG_ERROR("Failed to initialize Profile");
    // A command line that runs commands has started the network system
    // already.
    if (!s.net->HasNetworkSystem() && !s.net->CreateNetworkSystem()) {
        KYV_LOG_ERROR("Failed to initialize NetworkSystem!");
    } else {
        KYV_LOG_INFO("Game start: network system started");
    }

    if (!game::LoadGamepadScript() && GetScriptServer().IsStarted())
        KYV_LOG_ERROR("Failed to run %s: %s", game::kGamepadScript, GetScriptServer().GetLastMessage());

    // The scene after the renderer: its start-up hands the renderer's model
    // instances its light table and light-record pool.
    s.scene->Init();
    // The natives need the script server.
    if (GetScriptServer().IsStarted()) {
        rend::PostEffects::RegisterNatives();
        rend::PostEffects::SetCameraSource(&FrameCameraMatrices);
        g_postEffectsStarted = true;
    }
    m_cameras.m_baseAspect = m_screenAspect;
    s.cameras->Init();
    GameAppCommands::RegisterNatives();
    DummyMenu::Load();
    VarAdjuster::Create();

    if (m_window) m_window->TakeFocus();
    m_initialized = true;

    // The logos first; their listener runs the tool modes when they end.
    const bool skipLogos = g_cvarSkipStartupLogos.GetInt() != 0 || (cl && cl->HasOption("-skiplogos"));
    if (!skipLogos && StartSlideshow(*this, kLogoSlidesFile, 0, false)) return;
    StartToolModes();
}

void GameApp::StartToolModes() {
    kyv::StartToolModes(*this, 0, false);
}

void GameApp::Shutdown() {
    const GameServices& s = Services();
    // The frame's render task ends and the device is bound to this thread:
    // the scene's landscape gives its GL buffers back below.
    WaitTasks();
    m_slideshow.Stop();
    s.cameras->Shutdown();
    s.world->DestroyProfile();
    if (s.net->HasNetworkSystem()) s.net->DestroyNetworkSystem();
    s.world->DestroyGameLogic();
    s.particles->ClearOneShotEffects();
    s.scene->Shutdown();
    // Before the script server and the render device go.
    if (g_postEffectsStarted) {
        rend::PostEffects::SetCameraSource(nullptr);
        rend::PostEffects::Destroy();
    }
    g_postEffectsStarted = false;
    // Both hold script handles: before the script server goes.
    VarAdjuster::Destroy();
    DummyMenu::Free();
    m_initialized = false;
}

void GameApp::WaitTasks() {
    if (!IsLevelLoading()) {
        for (int slot = 0; slot < WorkerPool::kSlotCount; ++slot) WorkerPool::Wait(slot);
        m_renderSlot = -1;
        m_physicsSlot = -1;
    }
    // Between frames nobody holds the device: what follows a wait (a level
    // loaded or unloaded, a save restored, the start screen, a new display
    // mode) makes and frees GL objects on this thread, which needs the
    // device's context. The next frame's recording lets it go again.
    if (rend::Globals().device) rend::BindDeviceToCurrentThread();
}

void GameApp::WaitTasksBeforeCvarChange() {
    // The slots are forgotten first: a task run here, inside the wait, finds
    // nothing left to wait for.
    const int32_t render = m_renderSlot;
    const int32_t physics = m_physicsSlot;
    m_renderSlot = -1;
    m_physicsSlot = -1;
    WorkerPool::Wait(render);
    WorkerPool::Wait(physics);
}

void GameApp::RunPhysicsTask(uintptr_t deltaBits, uintptr_t) {
    const FrameTaskScope task;
    GameApp* app = GetGameApp();
    const GameServices& s = app ? app->Services() : GetGameServices();
    if (g_cvarPhysicsUpdate.GetInt() != 0 && s.physics->Exists()) s.physics->Step(BitsFloat(deltaBits));
}

void GameApp::RunRenderTask(uintptr_t appBits, uintptr_t) {
    const FrameTaskScope task;
    GameApp* app = reinterpret_cast<GameApp*>(appBits);
    if (!app) return;
    RenderService* render = app->Services().render;
    render->RenderPasses();
    render->ClearRenderThread();
}

void GameApp::UpdateMouseDelta() {
    int32_t x = 0;
    int32_t y = 0;
    if (m_window && m_window->GetMousePosition(x, y))
        m_mouseDelta.Update(float(x), float(y), game::g_cvarMouseFilter.GetInt() != 0);
}

void GameApp::Frame() {
    const GameServices& s = Services();
    GameTimer& timer = GetGameTimer();

    UpdateMouseDelta();
    const float stamp = GetFrameTimeStamp();
    const float realDelta = GetFrameDelta();
    // The loader's note counts down in real time, while the logos or a
    // video play as well.
    m_levelLoader.UpdateErrorNote(realDelta);
    s.net->UpdateOnlineServices();

    if (m_slideshow.IsPlaying()) {
        s.sound->Update(realDelta);
        RunSlideshowFrame(*this, realDelta);
        return;
    }
    if (s.sound->IsVideoPlaying()) {
        s.render->VideoFrame(realDelta);
        return;
    }
    ClearTraceStats();

    PollInput();
    RunCommandBuffers();

    s.net->Update();
    if (s.net->IsDbgChannelOpen()) s.net->HandleDbgRequest();

    // The cameras read this frame's mouse.
    m_cameras.m_mouseDeltaX = m_mouseDelta.GetX();
    m_cameras.m_mouseDeltaY = m_mouseDelta.GetY();
    m_cameras.m_mouseLeft = m_mouseButtons.left ? 1 : 0;
    m_cameras.m_mouseRight = m_mouseButtons.right ? 1 : 0;
    m_cameras.m_mouseMiddle = m_mouseButtons.middle ? 1 : 0;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    if (m_window && m_window->GetMousePosition(cursorX, cursorY))
        m_cameras.m_mouseCursor = Vec2(float(cursorX), float(cursorY));
    UpdateOnFootControls(realDelta);
    s.cameras->Update(timer.GetDelta());
    // The on-foot player looks where the character camera's view points,
    // while that camera shows it: otherwise the view follows other cameras
    // and would turn a player nobody steers.
    if (s.cameras->GetMode() == 6) game::UpdatePlayerControls(m_cameras.m_characterViewDir);
    // Camera mode 8 keeps its camera where it is put: on a turret, along
    // the turret's barrels.
    if (s.cameras->GetMode() == 8) game::UpdatePlayerTurretView();
    if (m_renderEnabled) s.cameras->UpdatePlayerViews(timer.GetDelta());

    s.world->UpdateLocalViews();
    s.world->Update(timer.GetDelta());

    UpdateControlMode();
    RunCommandBuffers();

    const bool networkActive = s.net->HasNetworkSystem() && s.net->IsActive();
    const float step = timer.ComputeDelta(realDelta, networkActive);

    // A frame that ended early (a video or slideshow started) left its step
    // running: it ends before the frees, and before a second step starts.
    WorkerPool::Wait(m_physicsSlot);
    m_physicsSlot = -1;
    s.physics->FreeDeletedObjects();
    m_physicsSlot = WorkerPool::Submit(&GameApp::RunPhysicsTask, FloatBits(step));
    if (m_physicsSlot < 0) RunPhysicsTask(FloatBits(step), 0); // refused: step here instead

    if (s.particles->Exists()) s.particles->UpdateOneShotEffects(timer.GetDelta());
    s.ui->Update(realDelta, timer.GetDelta());

    // A video or a slideshow started by this frame's update takes the next
    // frames; the physics task is waited for by the next frame's step or the
    // next WaitTasks.
    if (s.sound->IsVideoPlaying() || m_slideshow.IsPlaying()) return;

    WorkerPool::Wait(m_renderSlot);
    m_renderSlot = -1;
    // Entities deleted here take their bodies out of the physics world (a
    // creature's hit boxes), which the step on its worker is moving: the
    // step ends first.
    WorkerPool::Wait(m_physicsSlot);
    m_physicsSlot = -1;
    // Entities deleted here may free GL objects (a replaced player's slash
    // tails): the device's context must be this thread's, as after a wait.
    if (rend::Globals().device) rend::BindDeviceToCurrentThread();
    s.world->FlushDeletions();
    SampleGrapher(realDelta);

    // The scene's visibility and the render task look through this frame's
    // copies of the cameras, taken once the last render task has ended.
    AssignRenderCameras();
    m_renderEnabled = s.render->RecordFrame();

    s.render->ClearRenderThread();
    if (m_renderEnabled) {
        m_renderSlot = WorkerPool::Submit(&GameApp::RunRenderTask, uintptr_t(this));
        if (m_renderSlot < 0) RunRenderTask(uintptr_t(this), 0); // refused: draw here instead
    }

    s.sound->Update(realDelta);

    // The step read the game time and delta on its worker (the vehicles'
    // control hook): the timer moves on only now, the step having ended
    // before the deletions.
    timer.IncrementFrameCounter();
    timer.Advance(networkActive, realDelta, stamp);
    s.physics->SyncEntities();

    UpdateHeapStatistics();
}

void GameApp::UpdateSceneViews() {
    const GameServices& s = Services();
    // A cube shot under way has the whole cube map drawn around the main
    // camera, seen in one view: the shot exports all six faces of a frame.
    Vec3 centre;
    if (GetScreenshotMachine().GetCubeShotCentre(centre)) {
        s.scene->SetSkidmarkViewer(centre);
        s.scene->SetCubemapCentre(centre, true);
        s.scene->UpdateVisibility(1);
        return;
    }
    const bool split = CvarIntOr("r_splitScreenMode", 0) != 0;
    if (!split && s.world->GetLocalPlayerCenter(centre)) {
        s.scene->SetSkidmarkViewer(centre);
        s.scene->SetCubemapCentre(centre, false);
    }
    s.scene->UpdateVisibility(split ? 2 : 1);
}

void GameApp::AssignRenderCameras() {
    const GameServices& s = Services();
    // The frame cameras take the current camera and the second vehicle
    // camera; the scene's visibility looks through them, and the render
    // cameras take the scene's view cameras.
    s.cameras->AssignRenderCameras();
    UpdateSceneViews();
    s.scene->AssignRenderCameras();
}

void GameApp::FinishScreenshots() {
    ScreenshotMachine& shots = GetScreenshotMachine();
    if (shots.IsAtRest()) return;
    const GameServices& s = Services();
    // Only game frames move a shot on: none while the logos or a video own
    // the screen.
    if (!m_slideshow.IsPlaying() && !s.sound->IsVideoPlaying()) {
        // The shot's frames without the game's update: the scene as it last
        // was, through the cameras as they last were, drawn on this thread.
        for (uint32_t frame = 0; frame < kMaxShutdownShotFrames && !shots.IsAtRest(); ++frame) {
            AssignRenderCameras();
            m_renderEnabled = s.render->RecordFrame();
            s.render->ClearRenderThread();
            if (!m_renderEnabled) break; // the device cannot draw: nothing moves on
            RunRenderTask(uintptr_t(this), 0);
        }
    }
    if (shots.IsActive())
        KYV_LOG_ERROR("Screenshot: the program ends before the shot '%s' was written (step %d)",
                      shots.GetName(), shots.GetMode());
    else if (shots.HasPendingRequest())
        KYV_LOG_ERROR("Screenshot: the program ends before the shot asked for was taken");
}

void GameApp::PollInput() {
    game::PollInput(m_slideshow.IsPlaying() || Services().sound->IsVideoPlaying());
}

void GameApp::OnKey(const KernelEvent& event) {
    const GameServices& s = Services();
    const uint32_t key = uint32_t(event.param1);
    if (event.id == EV_GAME_KEY_DOWN && key == kKeyConsole) {
        s.console->Toggle();
        UpdateControlMode();
    }
    if (s.console->Exists() && s.console->IsOpen()) {
        s.console->HandleEvent(event.id, event.param1, event.param2);
        return;
    }
    if (event.id == EV_GAME_KEY_UP && key == kKeyEscape && m_slideshow.IsPlaying()) m_slideshow.RequestSkip();
    if (event.id == EV_GAME_KEY_UP && key == kKeyEscape && s.sound->IsVideoPlaying()) s.sound->StopVideo();
}

void GameApp::OnMouse(const KernelEvent& event) {
    const GameServices& s = Services();
    game::MouseContext context;
    context.consoleOpen = s.console->Exists() && s.console->IsOpen();
    context.controlMode = m_controlMode;
    context.cameraMode = s.cameras->GetMode();
    const game::MouseDecision decision = game::HandleMouseEvent(event, context, m_mouseButtons);
    if (decision.action == game::MouseAction::Console)
        s.console->HandleEvent(event.id, event.param1, event.param2);
    if (decision.action == game::MouseAction::OrthoZoom || decision.action == game::MouseAction::CameraMove) {
        const intptr_t raw = event.param1;
        m_cameras.OnMouseWheel(raw > 1000 ? 1000 : raw < -1000 ? -1000 : int32_t(raw));
    }
}

void GameApp::OnPadButton(const KernelEvent& event) {
    const GameServices& s = Services();
    if (s.console->Exists() && s.console->IsOpen()) return;
    if (m_slideshow.IsPlaying())
        m_slideshow.HandlePadButton(uint32_t(event.param1), event.id == EV_GAME_PAD_DOWN);
}

void GameApp::SetCursorShown(bool show, bool counted) {
    const bool visible = game::GetCursorShowCounter().Apply(show, counted);
    if (m_window) m_window->SetCursorShown(visible);
    if (UiService* ui = Services().ui) ui->EnableCursor(visible);
}

void GameApp::UpdateOnFootControls(float realDelta) {
    const bool onTurret = m_controlMode == game::kPlayerTurretControlMode && game::IsPlayerOnTurret();
    if (m_controlMode != game::kPlayerControlMode && !onTurret) {
        // Outside the mode the pad holds nothing; back in it, a stick held
        // presses its controls again.
        m_lastPlayerPad = game::PlayerPadState();
        return;
    }
    // The mouse turns the view by mouse_sensitivity radians a count.
    // On a turret it turns the turret.
    const float sensitivity = CvarFloatOr("mouse_sensitivity", 0.005f);
    const float mouseYaw = sensitivity * m_mouseDelta.GetX();
    const float mousePitch = -sensitivity * m_mouseDelta.GetY();
    if (!game::TurnPlayerTurret(mouseYaw, mousePitch)) m_cameras.TurnCharacterView(mouseYaw, mousePitch);
    // The pad: the left stick moves, the triggers fire and aim, the right
    // stick turns the view. A pad that stops answering lets go of its controls.
    game::PlayerPadState pad;
    const ImpulseSystem* input = ImpulseSystem::Get();
    const int32_t index = input ? input->GetPrimaryPad() : -1;
    if (index >= 0 && index < input::kMaxPads && IsXInputPadConnected(index)) {
        const input::PadState& state = input->GetPadState(index);
        pad.leftX = state.leftThumbX;
        pad.leftY = state.leftThumbY;
        pad.rightX = state.rightThumbX;
        pad.rightY = state.rightThumbY;
        pad.leftTrigger = state.leftTrigger;
        pad.rightTrigger = state.rightTrigger;
    }
    float yaw = 0.0f;
    float pitch = 0.0f;
    game::ApplyPlayerPad(pad, m_lastPlayerPad, realDelta, yaw, pitch);
    if (yaw != 0.0f || pitch != 0.0f) m_cameras.TurnCharacterView(yaw, pitch);
}

void GameApp::UpdateControlMode() {
    const GameServices& s = Services();
    const int32_t cameraMode = s.cameras->GetMode();
    uint32_t mode = CONTROL_GAME;
    if (s.console->Exists() && s.console->IsOpen())
        mode = CONTROL_CONSOLE;
    else if (!s.world->IsCinematicsIdle() || m_slideshow.IsPlaying() || s.sound->IsVideoPlaying())
        mode = CONTROL_CINEMATIC;
    else if (DummyMenu::IsEnabled())
        mode = CONTROL_DUMMY_MENU;
    else if (s.ui->NeedInput())
        mode = CONTROL_UI;
    else if (cameraMode == 6)
        mode = CONTROL_CAMERA6;
    else if (cameraMode == 8)
        mode = CONTROL_CAMERA8;

    ImpulseManager* bindings = ImpulseManager::Get();
    const uint32_t current = bindings ? bindings->GetControlMode() : m_controlMode;
    if (mode != current || cameraMode != m_lastCameraMode) {
        const bool showCursor =
            mode == CONTROL_UI || mode == CONTROL_CONSOLE || mode == CONTROL_DUMMY_MENU ||
            (mode == CONTROL_GAME && (cameraMode == 0 || cameraMode == 1 || cameraMode == 5));
        // Shown unless the cursor commands' counter is negative.
        SetCursorShown(showCursor, false);
    }
    // Leaving the on-foot mode (or the turret view's) lets go of every held
    // on-foot control, also those the console pressed (the bindings release
    // only their keys').
    if ((current == game::kPlayerControlMode || current == game::kPlayerTurretControlMode) && mode != current)
        game::ReleasePlayerControls();
    if (mode != current && bindings) {
        bindings->ReleaseModeKeys(current, mode);
        bindings->SetControlModeValue(mode);
    }
    m_controlMode = mode;
    m_lastCameraMode = cameraMode;
}

} // namespace kyv
