#pragma once
// Level loading: loading a map, reloading it, unloading it, saving and
// loading the game, with the loading hook that keeps a screen alive while
// the main loop is blocked and the game events that tell the UI. The game
// application owns one LevelLoader; the neighbours are reached through the
// game services (app/Services.h); a subsystem that fails a step fails the
// load cleanly.
//
// Limits: a save file holds at most kMaxSaveSize bytes (checked on disk
// before it is read); level names are at most 255 characters and a saved
// level name must be a data name. A save is written to "<path>.tmp" and
// renamed over the old one, which a failed write leaves untouched.
//
// Thread rule: main thread only, after the game application has waited for
// its worker tasks. The loading hook and the loading flag are program-wide.
#include <cstdint>

#include "core/FixedString.h"
#include "app/Services.h"

namespace kyv {

// Game events sent to the subscribers (the UI above all).
constexpr int32_t kGameEventLevelStarted = 50001;
constexpr int32_t kGameEventLoadBegins = 50002;
constexpr int32_t kGameEventLoadingScreen = 50004; // param1: 1 shown, 0 hidden
constexpr int32_t kGameEventLoadEnded = 50007;
// kGameEventLoadFailed (50013, posted) is in GameApp.h.

// --- The loading hook --------------------------------------------------------
// Codes handed to the hook.
enum LoadingHookCode : int32_t {
    LOADING_BEGIN = 0,
    LOADING_END = 1,
    LOADING_STEP = 2,
};
using LoadingHook = void (*)(int32_t code);

// The installed hook (a no-op while no load runs). Loaders call
// CallLoadingHook(LOADING_STEP) as they go.
void CallLoadingHook(int32_t code);
void InstallLoadingHook(LoadingHook hook);
LoadingHook GetLoadingHook();
void NoLoadingHook(int32_t code);

// True from a hook's begin to its end; the game application's wait for its
// worker tasks does not wait while it is set.
bool IsLevelLoading();
void SetLevelLoading(bool loading);

// The plain progress bar and the UI loading screen (LoadingScreen.cpp).
void LoadingScreen_DrawBar(int32_t code);
void LoadingScreen_DrawUi(int32_t code);
// What the last bar draw showed (f of the bar, 0..1) and how many bar draws
// passed the 0.05-second throttle since the hook began (diagnostics, tests).
float LoadingScreen_GetLastBarFraction();
uint32_t LoadingScreen_GetBarDrawCount();

// The real-time clock of the loading screen and the client wait (seconds).
// The default reads the system counter (the timer does not move while a load
// blocks the main loop); tests install a fake one, null puts the default back.
using LoadingClock = double (*)();
void SetLoadingClock(LoadingClock clock);
double LoadingClockNow();

// --- The level loader --------------------------------------------------------
// What the loader asks of the game application that owns it.
class LevelLoaderHost {
public:
    virtual ~LevelLoaderHost() = default;
    // Waits for the worker tasks (GameApp::WaitTasks).
    virtual void WaitTasks() {}
    // Stops the slideshow player.
    virtual void StopSlideshow() {}
    // The slideshow listener's OnFinished(0, 0): runs the tool modes.
    virtual void RunToolModes() {}
    // Event 122's start screen: no level, the UI's start windows.
    virtual void ShowStartScreen() {}
};

class LevelLoader {
public:
    // Load states.
    static constexpr int32_t kLoadNone = 0;
    static constexpr int32_t kLoadNewLevel = 1;
    static constexpr int32_t kLoadFromSave = 2;
    // Seconds the error note shows after a load with errors.
    static constexpr float kErrorNoteSeconds = 300.0f;
    static constexpr float kErrorNoteShortSeconds = 3.0f;
    // Seconds the note of a refused restore shows.
    static constexpr float kRefusedSaveNoteSeconds = 10.0f;
    // The error note's text, its lines on screen (a longer text is cut) and
    // the longest frame its countdown takes (a load blocks the main loop,
    // and its stalled frame must not eat the note).
    static constexpr uint32_t kErrorNoteSize = 512;
    static constexpr uint32_t kErrorNoteLines = 4;
    static constexpr float kErrorNoteMaxStep = 0.25f;
    static constexpr uint32_t kErrorNoteColour = 0xFFFFFF00u; // yellow
    static constexpr const char* kLoadErrorsNote = "The level loaded with errors: see game.log";
    // The client's ready report is waited for at most this long, and not
    // past a stop request (os::IsStopRequested; the load fails).
    static constexpr double kClientWaitSeconds = 60.0;
    // Disconnect reason of a failed load.
    static constexpr int32_t kCloseReasonLoadFailed = 5;
    // Largest save file read back.
    static constexpr uint32_t kMaxSaveSize = 64u * 1024u * 1024u;
    static constexpr uint32_t kLevelNameSize = 256;

    // Null services: the program's (GetGameServices at each use). Null host:
    // a host that does nothing.
    explicit LevelLoader(LevelLoaderHost* host = nullptr, const GameServices* services = nullptr);
    LevelLoader(const LevelLoader&) = delete;
    LevelLoader& operator=(const LevelLoader&) = delete;
    ~LevelLoader();

    // Event 117: the load of a map; false when it failed (the caller posts
    // 50013).
    bool LoadMap(const char* map, bool host, bool connect);
    bool LoadLevel(const char* map, bool host, bool connect, bool fromSave);
    bool ReloadLevel(bool fromSave);
    // Event 118.
    void ReloadMap();
    bool UnloadLevel();
    // Events 119 and 120: path is the save file (see ValidateProfileFolder).
    // A save refused once its level has gone (the level could not load, or
    // the restore refused the image) loads that level afresh from its scene
    // (one WARNING and a console line), or shows the start screen when even
    // that fails (one ERROR). False whenever the save was not restored.
    bool LoadGame(const char* path);
    bool SaveGame(const char* path);
    void StartLevel();
    void OnLevelLoaded();
    // Ends the current hook, installs the UI loading screen or the plain bar
    // (cl_showLoadingScreen) and begins it.
    void SetLoadingHook();

    // True when a profile folder name of events 119/120 is one path
    // component: no separator, no "..", no control character (empty is the
    // Saves folder itself). Null counts as empty.
    static bool ValidateProfileFolder(const char* name);

    int32_t GetLoadState() const { return m_loadState; }
    void SetLoadState(int32_t state) { m_loadState = state; }
    bool IsStartScreen() const { return m_startScreen; }
    // Showing the start screen leaves no level loaded.
    void SetStartScreen(bool shown) {
        m_startScreen = shown;
        if (shown) m_levelLoaded = false;
    }
    // True from a successful LoadLevel until the level is unloaded or the
    // start screen is shown.
    bool IsLevelLoaded() const { return m_levelLoaded; }
    bool IsToolPreview() const { return m_toolPreview; }
    void SetToolPreview(bool on) { m_toolPreview = on; }
    // The error note: a short text drawn over the picture each frame (top
    // centre, yellow) while its seconds run. A load that counted errors
    // sets the load-errors note (SetErrorNoteSeconds), a refused restore
    // says what became of the level; the next successful load clears it.
    float GetErrorNoteSeconds() const { return m_errorNoteSeconds; }
    const char* GetErrorNote() const { return m_errorNote.c_str(); }
    // The load-errors note for seconds (0 clears the note).
    void SetErrorNoteSeconds(float seconds) { SetErrorNote(kLoadErrorsNote, seconds); }
    void SetErrorNote(const char* text, float seconds);
    void ClearErrorNote() { SetErrorNote("", 0.0f); }
    // Counts the note down by a frame's real seconds (at most
    // kErrorNoteMaxStep); it clears once none are left.
    void UpdateErrorNote(float frameSeconds);
    // Queues the running note as debug text centred near the top of a
    // screen screenWidth pixels wide, broken at spaces into at most
    // kErrorNoteLines lines. Nothing while no note runs.
    void DrawErrorNote(TextService& text, uint32_t screenWidth) const;
    void SetIgnoreErrorMessages(bool ignore) { m_ignoreErrorMessages = ignore; }
    bool IsIgnoringErrorMessages() const { return m_ignoreErrorMessages; }
    // The camera manager's saved point and field of view of the last save
    // written or read.
    const Vec3& GetSavedPoint() const { return m_savedPoint; }
    float GetSavedFov() const { return m_savedFov; }

private:
    const GameServices& Services() const;
    bool InitLevelPhysics();
    bool WaitForClient();
    bool WriteSaveFile(const char* path);
    bool ReadSaveFile(const char* path);
    void LoadLevelAfterRefusedSave(const char* level, const char* path);
    void BeginErrorCollection();
    void EndErrorCollection();

    LevelLoaderHost* m_host;
    const GameServices* m_services;
    int32_t m_loadState = kLoadNone;
    bool m_startScreen = false;
    bool m_levelLoaded = false;
    bool m_toolPreview = false;
    bool m_ignoreErrorMessages = false;
    bool m_collecting = false;
    float m_errorNoteSeconds = 0.0f;
    FixedString<kErrorNoteSize - 1> m_errorNote;
    Vec3 m_savedPoint;
    float m_savedFov = 0.0f;
};

// cl_levelName: the map event 117 loads and the map last loaded.
const char* GetLevelNameCvar();
void SetLevelNameCvar(const char* map);

} // namespace kyv
