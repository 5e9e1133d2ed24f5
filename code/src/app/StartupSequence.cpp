// The start-up and shutdown sequence and the application object.
#include "app/StartupSequence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "app/Application.h"
#include "app/CvarsByName.h"
#include "app/DataPrecacher.h"
#include "app/GameApp.h"
#include "app/GameAppCommands.h"
#include "app/GameNetSession.h"
#include "app/GameRender.h"
#include "app/MainWindow.h"
#include "app/ScreenSizes.h"
#include "app/Selector.h"
#include "app/Services.h"
#include "app/StatsOverlay.h"
#include "app/VarAdjuster.h"
#include "core/BuiltinCommands.h"
#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/GameConfig.h"
#include "core/Grapher.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/UserFolders.h"
#include "core/Xml.h"
#include "platform/online/OnlineOverlay.h"
#include "platform/online/OnlineService.h"
#include "platform/os/StopSignals.h"
#include "platform/os/Thread.h"
#include "platform/window/Window.h"
#include "script/GlobalScriptNatives.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "world/game/OverlayPause.h"
#include "world/player/NetSession.h"
#include "world/script/GameCommands.h"

#include "render/RenderDevice.h"

namespace kyv {

Cvar g_cvarDesktopWidth("cl_desktopWidth", "1024", "Desktop width", CVAR_INFO);
Cvar g_cvarDesktopHeight("cl_desktopHeight", "768", "Desktop height", CVAR_INFO);
Cvar g_cvarSkipStartupLogos("cl_skipStartupLogos", "0", "Skips the logos at start-up", CVAR_NOSAVE, 0, 1);
Cvar g_cvarLastLanguage(CVAR_STRING, "cl_lastLanguage", "", "The last language chosen", CVAR_SAVED);

// --- The application's window -----------------------------------------------

// The main window as the kernel's event source and the game application's
// window. A stop request (SIGINT, SIGTERM; os::IsStopRequested) becomes the
// quit event, so the game ends the normal way, settings saved; until the
// platform window exists the pump only waits briefly, so that the loop does
// not spin a core.
class AppWindow : public KernelEventSource, public GameWindow {
public:
    static constexpr uint32_t kIdleWaitMs = 10;

    bool Create(int32_t x, int32_t y) { return m_window.Create(x, y); }
    void Destroy() { m_window.Destroy(); }
    game::MainWindow& Get() { return m_window; }

    uint32_t PumpEvents(KernelEvent* events, uint32_t capacity) override {
        if (os::IsStopRequested()) {
            if (m_quitSent || capacity == 0) return 0;
            events[0] = KernelEvent{EV_QUIT, 0, 0};
            m_quitSent = true;
            return 1;
        }
        if (!m_window.IsCreated()) {
            os::SleepMs(kIdleWaitMs);
            return 0;
        }
        return m_window.PumpEvents(events, capacity);
    }

    // The loop's end answers a stop request; its grace time no longer runs
    // through the modules' shutdown.
    void OnLoopEnded() override { os::SetStopPhase(os::StopPhase::Ending); }

    bool GetMousePosition(int32_t& x, int32_t& y) const override {
        if (!m_window.IsCreated()) return false;
        x = m_window.GetMouseX();
        y = m_window.GetMouseY();
        return true;
    }
    void SetCursorShown(bool shown) override {
        m_window.SetCursorShown(shown);
        if (m_window.IsCreated()) m_window.SetCursorVisible(shown);
    }
    void TakeFocus() override {
        if (m_window.IsCreated()) m_window.TakeFocus();
    }
    void SetDisplayMode(int32_t width, int32_t height) override { m_window.SetDisplayMode(width, height); }
    void Wake() { m_window.Wake(); }

private:
    game::MainWindow m_window;
    bool m_quitSent = false;
};

// --- Helpers ----------------------------------------------------------------

namespace {

// Signs the operating-system account in to the online service's stand-in,
// whose remote files live in the user folder's "Online" folder.
void StartOnlineService() {
    std::string folder = GetUserFolder().c_str();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "Online";
    if (!online::GetOnlineService().Startup(folder.c_str()))
        KYV_LOG_INFO("Start-up: no user signed in to the online service");
    // The service's overlay pauses the game, releases its input and lowers
    // its volume while it shows.
    online::SetOverlayListener(&ai::SetOverlayActive);
}

void SetCvarInt(const char* name, int32_t value) {
    if (Cvar* cvar = FindCvar(name)) cvar->SetInt(value);
}

// Set when starting video found no display: no message box can be shown.
bool g_noDisplay = false;

// A display that could show a message box: not one of SDL's headless
// drivers, and a desktop session to show it on.
bool HasDisplayForMessages() {
    if (g_noDisplay) return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    if (os::IsVideoUp() && os::IsHeadlessVideo()) return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// The paused main window's empty frame.
void ShowPausedFrame() { GetGameServices().render->ShowEmptyFrame(); }

} // namespace

void ShowFatalStartError(const char* message) {
    if (!message) message = "";
    game::StopScreenFade();
    LogPrint(__FILE__, __LINE__, LOG_FATAL, "%s", message);
    std::fprintf(stderr, "%s: %s\n", kFatalStartCaption, message);
    std::fflush(stderr);
    if (HasDisplayForMessages()) os::ShowMessageBox(kFatalStartCaption, message, os::MessageBoxKind::Error);
}

uint32_t GameLogMask(bool logFull) { return logFull ? LOG_ALL : (LOG_WARNING | LOG_ERROR | LOG_FATAL); }

Resolution ChooseResolution(int32_t desktopWidth, int32_t desktopHeight, int32_t qualityLevel,
                            const DisplayMode* modes, uint32_t modeCount) {
    Resolution result;
    if (desktopWidth <= 0 || desktopHeight <= 0) return result;
    const float aspect = float(desktopWidth) / float(desktopHeight);
    const bool wide = aspect > 1.3333334f;
    int32_t widest = wide ? 1280 : 1024;
    if (qualityLevel == 2) widest = wide ? 1440 : 1280;
    if (qualityLevel == 3) widest = desktopWidth < 2048 ? desktopWidth : 2048;
    if (!modes) return result;
    for (uint32_t i = 0; i < modeCount; ++i) {
        const DisplayMode& mode = modes[i];
        if (mode.width <= 0 || mode.height <= 0) continue;
        if (std::fabs(float(mode.width) / float(mode.height) - aspect) < 0.001f && mode.width <= widest) {
            result.width = mode.width;
            result.height = mode.height;
        }
    }
    return result;
}

Resolution StartScreenSizeFallback(const Resolution& chosen, bool fullScreen) {
    if (IsScreenSizeOffered(chosen.width, chosen.height, fullScreen)) return chosen;
    Resolution desktop;
    desktop.width = g_cvarDesktopWidth.GetInt();
    desktop.height = g_cvarDesktopHeight.GetInt();
    return desktop;
}

const char* ChooseStartLanguage(const char* lastLanguage, const char* systemLanguage) {
    if (lastLanguage && lastLanguage[0] != '\0') return lastLanguage;
    if (systemLanguage && systemLanguage[0] != '\0') return systemLanguage;
    return "ENGLISH";
}

// --- The application object -------------------------------------------------

void AppLogInit(AppContext& context, const CommandLine& commandLine) {
    context.commandLine = &commandLine;
    context.window = new (std::nothrow) AppWindow();
    context.game = new (std::nothrow) GameApp(context.window, &commandLine);

    context.logPath = GetUserFolder();
    context.logPath.AppendPath("game.log");
    context.logTarget = new (std::nothrow) FileLogTarget();
    if (context.logTarget) {
        const uint32_t mask = GameLogMask(commandLine.HasOption("-logFull"));
        if (context.logTarget->Open(context.logPath.c_str())) {
            // The lines logged before the file opened go in first.
            EndEarlyLog(context.logTarget, mask);
        } else {
            // Without the file, warnings and errors go on reaching stderr.
            EndEarlyLog(nullptr, 0);
            KYV_LOG_ERROR("Can't open the log file %s", context.logPath.c_str());
            if (LogDispatcher* dispatcher = GetLogDispatcher())
                dispatcher->AddTarget(context.logTarget, mask);
        }
    }

    RegisterBuiltinCommands();
    SetGameApp(context.game);
}

void AppLogClose(AppContext& context) {
    if (context.logTarget) {
        context.logTarget->Close();
        if (LogDispatcher* dispatcher = GetLogDispatcher()) dispatcher->RemoveTarget(context.logTarget);
        delete context.logTarget;
        context.logTarget = nullptr;
    }
    delete context.window;
    context.window = nullptr;
    if (GetGameApp() == context.game) SetGameApp(nullptr);
    delete context.game;
    context.game = nullptr;
}

bool AppInitSequence(AppContext& context) {
    const CommandLine& cl = *context.commandLine;
    const GameServices& s = GetGameServices();

    // Refused here rather than before the systems start, so that the reason
    // reaches game.log as well as stderr. Running with some of the arguments
    // lost could leave a "-concmd ...; quit" run going for ever.
    if (const char* problem = cl.Problem()) {
        ShowFatalStartError(FormatTemp("Command line: %s, so it cannot be taken as given.", problem));
        return false;
    }

    SRand(uint32_t(std::time(nullptr)));

    // Video first: the desktop size below needs it, and without a display
    // the game would run unseen until killed.
    const os::VideoStart video = os::StartVideo();
    if (video == os::VideoStart::NoDisplay) {
        g_noDisplay = true;
        ShowFatalStartError("No display could be opened (DISPLAY and WAYLAND_DISPLAY are unset or "
                            "unusable).\nTo run without a display, set SDL_VIDEODRIVER=offscreen; "
                            "stop the game then with Ctrl+C or SIGTERM.");
        return false;
    }
    if (video == os::VideoStart::Failed)
        KYV_LOG_ERROR("Video: the driver %s cannot start: %s", os::RequestedVideoDriver(),
                      os::Window::LastError());

    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    if (os::GetDesktopSize(desktopWidth, desktopHeight) && desktopWidth > 0 && desktopHeight > 0) {
        g_cvarDesktopWidth.SetInt(desktopWidth);
        g_cvarDesktopHeight.SetInt(desktopHeight);
    }

    if (!context.window) {
        ShowFatalStartError("Can't create main window");
        return false;
    }
    if (!context.window->Create(g_cvarDesktopWidth.GetInt() / 2 - 25, g_cvarDesktopHeight.GetInt() / 2 - 25)) {
        ShowFatalStartError("Can't create main window");
        return false;
    }
    rend::SetMainWindow(context.window->Get().GetNativeHandle());

    RenderService& render = *s.render;
    // The chooser's pick: also where a saved size no longer offered goes.
    Resolution chosen;
    if (!render.Init()) {
        ShowFatalStartError(FormatTemp("Can't create renderer device.\n%s.", render.LastErrorText()));
        return false;
    }
    if (!render.CreateDevice(50, 50, false)) {
        ShowFatalStartError(FormatTemp("Can't initialize renderer.\n%s.", render.LastErrorText()));
        return false;
    }
    DisplayMode modes[RenderService::kMaxDisplayModes];
    uint32_t count = render.EnumDisplayModes(modes, RenderService::kMaxDisplayModes);
    if (count > RenderService::kMaxDisplayModes) count = RenderService::kMaxDisplayModes;
    chosen = ChooseResolution(g_cvarDesktopWidth.GetInt(), g_cvarDesktopHeight.GetInt(),
                              render.QualityLevel(), modes, count);
    SetCvarInt("r_width", chosen.width);
    SetCvarInt("r_height", chosen.height);
    SetCvarInt("r_fullscreen", 1);

    if (!ImpulseSystem::Init()) {
        ShowFatalStartError("Can't initialize Impulse System");
        return false;
    }

    RegisterEngineCommands();
    RegisterScreenshotCommands();
    Selector::RegisterCommands();
    // Listed from the start; they act once the console step makes the console.
    Console::RegisterCommands();
    // Listed from the start; they act once the game start makes the adjuster.
    VarAdjuster::RegisterCommands();
    // Listed from the start; they act once the grapher is made below.
    Grapher::RegisterCommands();
    SoundSystem::RegisterCommands();
    GameAppCommands::Register(context.window ? &context.window->Get() : nullptr);
    InstallFileAccessLogSwitch();

    LoadConfig("config.cfg");
    if (cl.HasOption("-dev")) {
        LoadConfig("developer.cfg");
        context.window->Get().SetDeveloper(true);
    }
    if (!cl.HasOption("-safe")) LoadConfig(GetUserConfigPath().c_str());
    LoadConfig("autoexec.cfg");

    if (const char* command = cl.OptionValue("-concmd")) {
        // The game's commands are there from the start (the game logic that
        // runs most of them comes later): a level asked for on the command
        // line loads once the game has started, instead of being an unknown
        // command.
        ai::RegisterGameConsoleCommands();
        // So is the network system with the world's session seam: a server
        // the command line starts opens at once.
        NetService& net = *GetGameServices().net;
        if (net.HasNetworkSystem() || net.CreateNetworkSystem()) ai::SetNetSession(&GetGameNetSession());
        CommandBuffer& buffer = GetCommandBuffer();
        buffer.Append(command);
        buffer.Append("\n");
        buffer.Execute();
    }

    if (CvarIntOr("r_fullscreen", 1) != 0 && g_cvarSkipStartupLogos.GetInt() == 0 && !cl.HasOption("-skiplogos"))
        game::StartScreenFade();

    if (!render.InitMaterials()) {
        ShowFatalStartError("Can't initialize render materials.");
        return false;
    }
    const bool fullScreen = CvarIntOr("r_fullscreen", 1) != 0;
    int32_t width = CvarIntOr("r_width", 1024);
    int32_t height = CvarIntOr("r_height", 768);
    if (!IsScreenSizeOffered(width, height, fullScreen)) {
        // A saved size the display no longer offers (or one set by hand).
        const Resolution fallback = StartScreenSizeFallback(chosen, fullScreen);
        KYV_LOG_ERROR(
            "Start-up: the screen size %dx%d %s is not offered by the display (desktop %dx%d); %dx%d "
            "instead",
            width, height, fullScreen ? "full screen" : "window", g_cvarDesktopWidth.GetInt(),
            g_cvarDesktopHeight.GetInt(), fallback.width, fallback.height);
        width = fallback.width;
        height = fallback.height;
    }
    if (!render.SetVideoMode(fullScreen, width, height)) {
        KYV_LOG_ERROR("Switch fail");
        width = 1024;
        height = 768;
        render.SetVideoMode(fullScreen, width, height);
    }
    context.window->Get().SetDisplayMode(width, height);
    if (fullScreen) context.window->SetCursorShown(false);
    render.InitAfterDevice();
    // From here on a hand-set r_width or r_height keeps to the display.
    GuardScreenSizeCvars(true);
    // The device can show a frame now: the paused window shows one.
    game::MainWindow::SetEmptyFrameHook(ShowPausedFrame);

    TextService& text = *s.text;
    // The language before the fonts: the font manager loads the files
    // and picks the pattern entries of its code page.
    text.LoadLocaleScripts();
    const char* language = ChooseStartLanguage(g_cvarLastLanguage.GetString(), text.GetSystemLanguageName());
    if (!text.SetLanguage(language)) KYV_LOG_ERROR("Can't set the language %s", language);
    KYV_LOG_INFO("Start-up: language %s, code page %d", text.GetLanguage(), text.GetCodePage());
    if (!text.CreateFonts()) KYV_LOG_ERROR("Can't create the font manager");
    // After the fonts: the debug text takes its fonts from the manager.
    if (!text.CreateDebugText()) KYV_LOG_ERROR("Can't start the debug text");

    s.console->Create(CvarIntOr("r_width", 1024), CvarIntOr("r_height", 768));
    s.sound->Create();
    s.ui->Create();

    // Registering again keeps the commands and loads the selection of
    // grapher_settings as it stands now.
    if (Grapher::Create() != nullptr) Grapher::RegisterCommands();
    // The selector after the text and UI it draws beside and before the
    // kernel runs: it subscribes to the mouse events.
    Selector::Create();

    // After the script server (the world runs its start-up script through
    // it) and before the model manager, whose models build collision shapes.
    if (!s.physics->Init()) {
        ShowFatalStartError("Can't initialize physics!");
        return false;
    }

    if (!s.sound->StartVideoPlayer())
        KYV_LOG_INFO("Start-up: the video player did not start, no video plays");

    render.CreateModelManager();
    // After the model manager: the models visualizer fetches its models
    // through it while the effect files are read.
    s.particles->Init();
    // After the model manager: the script's models load through it.
    DataPrecacher::Init();

    s.net->InitOnlineServices();

    if (ImpulseSystem* input = ImpulseSystem::Get()) input->SetControlMode(CONTROL_GAME);
    if (!InitControllers()) KYV_LOG_INFO("Start-up: no pad or joystick layer, keyboard and mouse only");

    Kernel* kernel = GetKernel();
    if (!kernel || !context.game) {
        ShowFatalStartError("Can't add the game application to the kernel");
        return false;
    }
    context.gameModuleIndex = kernel->AddModule(context.game);
    if (context.gameModuleIndex < 0) {
        ShowFatalStartError("Can't add the game application to the kernel");
        return false;
    }
    kernel->EnableModule(context.gameModuleIndex, true);
    for (int32_t id : kGameAppEvents) kernel->Subscribe(context.gameModuleIndex, id);
    game::StopScreenFade();
    return true;
}

void AppShutdown(AppContext& context) {
    const GameServices& s = GetGameServices();
    s.net->ShutdownOnlineServices();

    // An overlay still shown has lowered the master volume: the saved
    // settings keep the player's own.
    if (ai::IsOverlayActive()) ai::SetOverlayActive(false);
    if (IsConfigLoaded()) SaveConfig(GetUserConfigPath().c_str(), false);
    GuardScreenSizeCvars(false);

    s.particles->Shutdown();
    // The held textures and models go before the manager and the device.
    DataPrecacher::Release();
    s.render->DestroyModelManager();

    s.sound->StopVideoPlayer();
    // After the models let their collision shapes go; the game application
    // reset the last level's world before this.
    s.physics->Shutdown();

    if (ImpulseSystem::Get()) ReleaseControllers();
    if (context.gameModuleIndex >= 0) {
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(context.gameModuleIndex);
        context.gameModuleIndex = -1;
    }
    ImpulseSystem::Shutdown();
    ImpulseManager::Destroy();

    Selector::Destroy(); // created after the UI, gone before it
    s.ui->Destroy();
    s.sound->Destroy();
    s.console->Destroy();
    Grapher::Destroy(); // made right after the console

    s.text->DestroyDebugText();
    s.text->DestroyFonts();
    // No empty frame once the device is gone.
    game::MainWindow::SetEmptyFrameHook(nullptr);
    s.render->Shutdown();
    if (context.window) context.window->Destroy();
}

int AppInitRunShutdown(const CommandLine& commandLine) {
    BeginAppInitTiming();
    GetGameTimer().Reset();

    bool failed = false;
    const char* dataSources = commandLine.OptionValue("-ds");
    if (!dataSources) dataSources = FileServer::kDefaultDataSources;
    if (!GetFileServer()->Init(dataSources)) {
        ShowFatalStartError("Can't initialize file server. Check 'data' dir content and location!");
        failed = true;
    }

    const GameServices& s = GetGameServices();
    s.net->DbgNetStartup();
    // The online service is the local stand-in, present with or without the
    // network layer: the profile (made by the game application) signs in
    // through it and keeps its file in the user folder's "Online" folder.
    StartOnlineService();

    ScriptServer& scripts = GetScriptServer();
    if (!failed) {
        if (!scripts.Init()) {
            failed = true;
        } else {
            ScriptServer::RegisterCommands();
            RegisterGlobalScriptNatives();
        }
    }

    InstallXmlAllocator();

    bool started = false;
    if (!failed) {
        AppContext context;
        AppLogInit(context, commandLine);
        started = AppInitSequence(context);
        if (GetStartupTimingDepth() > 0) PopStartupTiming();
        if (started) {
            // A stop request made during the start reaches the loop's first
            // pump; from here the loop has the grace time to end (the
            // window's OnLoopEnded moves on to Ending).
            os::SetStopPhase(os::StopPhase::Running);
            commandLine.Run(context.window);
            os::SetStopPhase(os::StopPhase::Ending);
        }
        AppShutdown(context);
        AppLogClose(context);
    }

    online::SetOverlayListener(nullptr);
    ai::ResetOverlayPause();
    online::GetOnlineService().Shutdown();
    s.net->DbgNetShutdown();
    scripts.Shutdown();
    GetFileServer()->Shutdown();
    return failed || !started ? 1 : 0;
}

} // namespace kyv
