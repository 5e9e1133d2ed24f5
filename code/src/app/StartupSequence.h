#pragma once
// The start-up and shutdown sequence: between the checks of the application
// run and the end of the process, every system comes up in one fixed order,
// the kernel's main loop runs with the main window as its event source, and
// the systems go down again. A checked step that fails ends the start with
// one fatal message.
#include <cstdint>

#include "app/RenderService.h"
#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Log.h"

namespace kyv {

class CommandLine;
class GameApp;
class GameWindow;
class AppWindow;

// The caption of every fatal start message.
inline constexpr const char* kFatalStartCaption = "Fatal Error. Cannot start game.";

// The application object: alive from the first to the last step of the run.
struct AppContext {
    const CommandLine* commandLine = nullptr;
    int32_t gameModuleIndex = -1;
    GameApp* game = nullptr;
    AppWindow* window = nullptr; // the main window and its event source
    PathString logPath;
    FileLogTarget* logTarget = nullptr;
};

// The whole run after the application's checks: 0 for success, 1 when the
// file server, the script server or the start-up sequence failed.
int AppInitRunShutdown(const CommandLine& commandLine);
void AppLogInit(AppContext& context, const CommandLine& commandLine);
bool AppInitSequence(AppContext& context);
void AppShutdown(AppContext& context);
void AppLogClose(AppContext& context);

// Logs the message at FATAL (the message is the format text), writes it to
// stderr and shows it in a message box captioned kFatalStartCaption when a
// display exists.
void ShowFatalStartError(const char* message);

// The log-level mask of game.log: every level with "-logFull", else WARNING,
// ERROR and FATAL.
uint32_t GameLogMask(bool logFull);

// The start resolution: the last listed mode of the desktop's aspect (within
// 0.001) that is not wider than the quality level allows (1280 for wide
// desktops, else 1024; level 2: 1440 or 1280; level 3: the desktop width, at
// most 2048); 1024 by 768 without such a mode.
struct Resolution {
    int32_t width = 1024;
    int32_t height = 768;
};
Resolution ChooseResolution(int32_t desktopWidth, int32_t desktopHeight, int32_t qualityLevel,
                            const DisplayMode* modes, uint32_t modeCount);

// Where a start size the display does not offer goes: the chooser's pick
// when offered in that mode, else the desktop's size.
Resolution StartScreenSizeFallback(const Resolution& chosen, bool fullScreen);

// The language the start-up sets: the last one chosen, else the system's,
// else "ENGLISH".
const char* ChooseStartLanguage(const char* lastLanguage, const char* systemLanguage);

// The kernel events the game application subscribes to, in order.
inline constexpr int32_t kGameAppEvents[] = {121, 105, 106, 112, 113, 114, 107, 108, 110, 104, 118, 117, 122, 119, 120};

extern Cvar g_cvarDesktopWidth;      // cl_desktopWidth
extern Cvar g_cvarDesktopHeight;     // cl_desktopHeight
extern Cvar g_cvarSkipStartupLogos;  // cl_skipStartupLogos
extern Cvar g_cvarLastLanguage;      // cl_lastLanguage

} // namespace kyv
