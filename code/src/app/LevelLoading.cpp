// Level loading: the load, reload, unload, save and load game sequences.
#include "app/LevelLoading.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "app/CvarsByName.h"
#include "app/GameApp.h"
#include "app/Selector.h"
#include "platform/os/FileSystem.h"
#include "platform/os/StopSignals.h"
#include "platform/os/System.h"

namespace kyv {

namespace {

// Declared ahead of the cvars because their initialisers take the addresses of both callbacks,
// while the definitions need CallUiMapMethod further down.
bool SetMinimapOrientation(Cvar* cvar, uintptr_t player);
bool SetMaximapMode(Cvar* cvar, uintptr_t player);

Cvar s_levelName(CVAR_STRING, "cl_levelName", "", "The map the load event loads and the map last loaded",
                 CVAR_INFO);
// LoadLevel writes these four from the scene's bounds: with x from -100 to 300 the least x becomes
// -100 and the extent 400. A scene that reports no bounds leaves the values of the level before.
Cvar s_levelX0("ed_levelX0", "0", "The loaded level's least x", CVAR_NOSAVE, -1e30f, 1e30f);
Cvar s_levelZ0("ed_levelZ0", "0", "The loaded level's least z", CVAR_NOSAVE, -1e30f, 1e30f);
Cvar s_levelSX("ed_levelSX", "0", "The loaded level's extent along x", CVAR_NOSAVE, -1e30f, 1e30f);
Cvar s_levelSZ("ed_levelSZ", "0", "The loaded level's extent along z", CVAR_NOSAVE, -1e30f, 1e30f);
// Read in SetLoadingHook, so a change made during a load shows from the next one.
Cvar s_showLoadingScreen("cl_showLoadingScreen", "1",
                         "Shows the UI loading screen instead of the progress bar", CVAR_NOSAVE, 0, 1);
Cvar s_forceReloadModels("dbg_forceReloadModels", "0", "A map reload drops the level's models too",
                         CVAR_NOSAVE, 0, 1);
// The trailing 0 or 1 of these four cvars is the player number that their callback receives and
// hands on to the script.
Cvar s_minimapOrientation("cl_minimapOrientation", "1", "Minimap orientation of player one", CVAR_SAVED,
                          INT32_MIN, INT32_MAX, &SetMinimapOrientation, 0);
Cvar s_minimapOrientation1("cl_minimapOrientation_1", "1", "Minimap orientation of player two", CVAR_SAVED,
                           INT32_MIN, INT32_MAX, &SetMinimapOrientation, 1);
Cvar s_maximapMode("cl_maximapMode", "2", "Maximap mode of player one", CVAR_SAVED, INT32_MIN, INT32_MAX,
                   &SetMaximapMode, 0);
Cvar s_maximapMode1("cl_maximapMode_1", "2", "Maximap mode of player two", CVAR_SAVED, INT32_MIN, INT32_MAX,
                    &SetMaximapMode, 1);

// Calls UI:<method>(value, player); a failing call is reported on the
// console. The change is accepted either way.
bool CallUiMapMethod(const char* method, Cvar* cvar, uintptr_t player) {
    ScriptServer& server = GetScriptServer();
    // Without a running script server there is no UI to tell; the new value stands and no error is
    // printed.
    if (!server.IsStarted() || !cvar) return true;
    ScriptDict ui;
    if (!server.GetGlobals().GetTable("UI", ui)) {
        ConsolePrint("Script error: %s", "UI table not found");
        return true;
    }
    if (!ui.BeginMethodCall(method)) {
        ConsolePrint("Script error: %s", server.GetLastMessage());
        return true;
    }
    // The script sees the value first and the player second, so this push order is part of the
    // contract with the UI methods.
    ui.PushArgInt(cvar->GetInt());
    ui.PushArgInt(int32_t(player));
    if (!ui.EndCall()) ConsolePrint("Script error: %s", server.GetLastMessage());
    return true;
}

bool SetMinimapOrientation(Cvar* cvar, uintptr_t player) {
    return CallUiMapMethod("MinimapSetOrientation", cvar, player);
}
bool SetMaximapMode(Cvar* cvar, uintptr_t player) {
    return CallUiMapMethod("MaximapSetMode", cvar, player);
}

// Never null: InstallLoadingHook turns null into NoLoadingHook, which lets CallLoadingHook call
// through it without a test.
LoadingHook g_loadingHook = &NoLoadingHook;
bool g_levelLoading = false;
LoadingClock g_loadingClock = nullptr;

// With no kernel the event is dropped silently; callers get no result and carry on with the load.
void SendGameEvent(int32_t id, intptr_t param1 = 0) {
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{id, param1, 0});
}

// An empty name counts as a lobby too, so having no level loaded is treated like standing in the
// menu. The comparison ignores case. The name must not be null, as its first character is read at
// once.
bool IsLobbyName(const char* name) {
    return name[0] == '\0' || StrICmp(name, "mainmenu") == 0 || StrICmp(name, "mp_lobby") == 0;
}

// The map's base name: the last path component without its extension.
FixedString<255> BaseName(const char* map) {
    const char* start = map;
    for (const char* p = map; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    FixedString<255> name(start);
    // The dot is looked for after the folders are cut off, so a dot in a folder name does no harm:
    // "maps/town.v2/dock.map" gives "dock.map" and then "dock". Only the last extension goes:
    // "a.b.map" becomes "a.b".
    const char* dot = std::strrchr(name.c_str(), '.');
    if (dot) name.SetLength(uint32_t(dot - name.c_str()));
    return name;
}

// The folder part of a file path ("" when it has none). Either separator
// counts: save paths are joined with backslashes.
PathString FolderOf(const char* path) {
    return PathString(path).GetParentPath();
}

} // namespace

// --- The loading hook ----------------------------------------------------------

void NoLoadingHook(int32_t) {}
void CallLoadingHook(int32_t code) {
    g_loadingHook(code);
}
void InstallLoadingHook(LoadingHook hook) {
    g_loadingHook = hook ? hook : &NoLoadingHook;
}
LoadingHook GetLoadingHook() {
    return g_loadingHook;
}
bool IsLevelLoading() {
    return g_levelLoading;
}
void SetLevelLoading(bool loading) {
    g_levelLoading = loading;
}

void SetLoadingClock(LoadingClock clock) {
    g_loadingClock = clock;
}
double LoadingClockNow() {
    if (g_loadingClock) return g_loadingClock();
    // A load blocks the main loop, so the timer's real time stands still
    // during it: read the system's counter instead.
    const uint64_t frequency = os::QueryCounterFrequency();
    // A system without a counter frequency yields 0.0 instead of a division by zero.
    return frequency != 0 ? double(os::QueryCounter()) / double(frequency) : 0.0;
}

const char* GetLevelNameCvar() {
    return s_levelName.GetString();
}
void SetLevelNameCvar(const char* map) {
    s_levelName.SetFromString(map ? map : "");
}

// --- LevelLoader -----------------------------------------------------------------

namespace {
// Stands in when no host is given, so m_host is never null and its calls need no test. It holds no
// state, so several loaders can share it.
LevelLoaderHost g_nullHost;
}

LevelLoader::LevelLoader(LevelLoaderHost* host, const GameServices* services)
    : m_host(host ? host : &g_nullHost), m_services(services) {}

// The log dispatcher holds a pointer to the error collector while a load collects; a loader
// destroyed in the middle of one takes that registration back.
LevelLoader::~LevelLoader() {
    EndErrorCollection();
}

const GameServices& LevelLoader::Services() const {
    return m_services ? *m_services : GetGameServices();
}

// A saves folder must stay a single path component, which is why separators, "." and ".." are
// refused and ':' as well, the mark of a drive prefix. The length counts bytes, not characters: 64
// pass, 65 do not.
bool LevelLoader::ValidateProfileFolder(const char* name) {
    if (!name || name[0] == '\0') return true;
    if (std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0) return false;
    for (const char* p = name; *p; ++p) {
        // Taken as unsigned because a plain char may be signed: a UTF-8 byte such as 0xC3 would
        // then be negative, fall below 0x20 and be refused as a control character.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return std::strlen(name) <= 64;
}

void LevelLoader::BeginErrorCollection() {
    // SetLoadingHook may run again before OnLevelLoaded ends the first collection; this test keeps
    // the collector from being added twice. m_collecting becomes true only when the dispatcher
    // took the target, so the removal matches a real registration.
    if (m_collecting) return;
    if (LogDispatcher* dispatcher = GetLogDispatcher())
        m_collecting = dispatcher->AddTarget(&GetLoadErrorCollector(), LOG_WARNING | LOG_ERROR | LOG_FATAL);
}

void LevelLoader::EndErrorCollection() {
    if (!m_collecting) return;
    if (LogDispatcher* dispatcher = GetLogDispatcher()) dispatcher->RemoveTarget(&GetLoadErrorCollector());
    m_collecting = false;
}

// The order matters. Worker tasks are waited for before the new hook begins, because the
// application's wait does nothing while a load is marked as running. The old hook gets its
// LOADING_END while still installed, so a screen left open can finish. Collection starts before
// LOADING_BEGIN so that warnings and errors from the new screen's own start are counted.
void LevelLoader::SetLoadingHook() {
    m_host->WaitTasks();
    CallLoadingHook(LOADING_END);
    InstallLoadingHook(s_showLoadingScreen.GetInt() != 0 ? &LoadingScreen_DrawUi : &LoadingScreen_DrawBar);
    BeginErrorCollection();
    CallLoadingHook(LOADING_BEGIN);
}

// The steps build on each other and stop at the first failure: the scene, then the bodies, then
// the joints. The bodies are deactivated only once the joints exist. Callers treat false as a
// failed load.
bool LevelLoader::InitLevelPhysics() {
    GameWorldService& world = *Services().world;
    if (world.InitPhysicsScene() && world.InitAllPhysics() && world.CreateJoints()) {
        Services().physics->DeactivateAllBodies();
        return true;
    }
    return false;
}

// True means that the load may go on: the client is ready, no peer is known to wait for, or the
// server has already queued another level. False means a stop request, a timeout or a host that is
// closed, including one that was closed before the call.
bool LevelLoader::WaitForClient() {
    NetService& net = *Services().net;
    // Measured with the loading clock, since the timer stands still here: a wait begun at 100.0
    // gives up at 160.0.
    const double start = LoadingClockNow();
    while (net.IsHostOpen() && net.HostHasPeerIdentity() && !net.IsClientReady()) {
        // The server changed the level while this one loaded: its new level
        // is queued and the load of it waits for the report afresh.
        if (net.IsLevelChangePending()) {
            KYV_LOG_INFO("Level loading: the server moved on to another level during the wait");
            return true;
        }
        // The wait blocks the main loop for up to a minute.
        if (os::IsStopRequested()) {
            KYV_LOG_WARNING("Level loading: the wait for the client ended by a stop request");
            return false;
        }
        if (LoadingClockNow() - start >= kClientWaitSeconds) {
            KYV_LOG_ERROR("Level loading: no ready report from the client after %.0f seconds",
                          kClientWaitSeconds);
            return false;
        }
        // Both calls are needed in each round: the step keeps the loading screen drawing, and the
        // network update is what lets the loop's conditions change while the main loop is blocked.
        CallLoadingHook(LOADING_STEP);
        net.Update();
    }
    return net.IsHostOpen();
}

// Runs a whole map load: announce it, raise the loading screen, drop the old level, load the new
// one, build its physics, wait for the client, then start the level through OnLevelLoaded. A
// failure does not return early; it clears ok, so the loading mark, the sound state and the screen
// are put back on the same path as after a success.
bool LevelLoader::LoadMap(const char* map, bool host, bool connect) {
    const GameServices& s = Services();
    if (!map) map = "";
    m_loadState = kLoadNone;
    SendGameEvent(kGameEventLoadBegins);
    SetLoadingHook();

    // Must come before UnloadLevel, as it needs the name of the level being left. Music plays on
    // only between two lobby names: "mainmenu" to "mp_lobby" keeps it, "mainmenu" to "dock" stops
    // it.
    if (!IsLobbyName(BaseName(s.world->GetLevelName()).c_str()) || !IsLobbyName(BaseName(map).c_str()))
        s.sound->StopMusic();
    UnloadLevel();
    if (host) {
        // The mark is set before the map change goes out and is cleared once level and physics are
        // done, so it is no longer set during the wait for the client.
        s.net->SetLoadingMark(true);
        s.net->SendMapChange(map);
    }
    s.sound->SetLoading(true);
    bool ok = LoadLevel(map, host, connect, false);
    // Runs even after LoadLevel failed; either failure alone makes the load fail.
    if (!InitLevelPhysics()) {
        KYV_LOG_ERROR("Failed to initialize physics!");
        ok = false;
    }
    if (host) s.net->SetLoadingMark(false);
    if (ok && connect) {
        if (s.net->IsHostOpen()) s.net->SendPlayerRecord();
        if (!WaitForClient()) ok = false;
    }
    // A session whose level did not load cannot go on, so it is closed with a reason code of its
    // own.
    if (!ok && s.net->IsHostOpen()) s.net->Close(kCloseReasonLoadFailed);
    // Set before OnLevelLoaded, which reads this state to decide whether to start the level. After
    // a failure it is still kLoadNone and nothing starts.
    if (ok) m_loadState = kLoadNewLevel;
    s.sound->SetLoading(false);
    OnLevelLoaded();

    // Asked after OnLevelLoaded, so errors logged while the level started are counted too. A load
    // can succeed and still show the note: for 300 seconds, or for 3 when error messages are
    // ignored.
    if (GetLoadErrorCollector().GetErrorCount() != 0)
        SetErrorNoteSeconds(m_ignoreErrorMessages ? kErrorNoteShortSeconds : kErrorNoteSeconds);
    else
        ClearErrorNote();
    return ok;
}

// Loads scene, cameras, game world and UI data into an already emptied loader; it neither unloads
// the old level nor sets up physics, both of which are left to the caller. When the scene fails it
// returns before m_levelLoaded and cl_levelName are touched.
bool LevelLoader::LoadLevel(const char* map, bool host, bool connect, bool fromSave) {
    const GameServices& s = Services();
    if (!map) map = "";
    // The block only speeds up or eases reads, so its absence is a warning and not a failure. Both
    // ways out of this method free it again.
    if (!ReadBuffers::HasLargeBuffer() && !ReadBuffers::CreateLargeBuffer())
        KYV_LOG_WARNING("Level loading: no 10 MB load block, reads use the Global heap");
    CallLoadingHook(LOADING_STEP);

    // Put back on each level load, whatever the console or the level before had set.
    SetCvarText("g_showGrid", "0");
    SetCvarText("scene_drawAll", "0");
    SetCvarText("g_exposureAuto", "1");

    if (!s.scene->Load(map)) {
        KYV_LOG_ERROR("Failed to load and initialize scene!!!!!");
        ReadBuffers::FreeLargeBuffer();
        return false;
    }
    // The game side of the level lives in the loaded scene's folder.
    const FixedString<255> folder(s.scene->GetFolder());
    s.cameras->LoadCameraFiles(folder.c_str());
    if (const char* landscape = s.scene->GetLandscapeFolder()) s.cameras->LoadCameraFiles(landscape);

    if (!s.world->LoadLevel(folder.c_str(), host, connect, false, fromSave))
        KYV_LOG_ERROR("************** FATAL ERROR !!! - Failed to load map '%s' **************", map);

    Vec3 min;
    Vec3 max;
    if (s.scene->GetBounds(min, max)) {
        s_levelX0.SetFloat(min.x);
        s_levelZ0.SetFloat(min.z);
        s_levelSX.SetFloat(max.x - min.x);
        s_levelSZ.SetFloat(max.z - min.z);
    }
    s.ui->LoadDataForLevel(map);
    m_startScreen = false;
    m_levelLoaded = true;
    // LoadGame compares a save's level name with this value to choose between a reload in place
    // and a full load, so it changes only once the scene has loaded.
    SetLevelNameCvar(map);
    ReadBuffers::FreeLargeBuffer();
    return true;
}

bool LevelLoader::UnloadLevel() {
    const GameServices& s = Services();
    s.sound->StopAllSounds();
    m_host->StopSlideshow();
    s.sound->StopVideo();
    // When the game data cannot be reset the method stops here: sounds, slideshow and video are
    // already off, but the scene, the models and m_levelLoaded stay as they were.
    if (!s.world->ReloadGameData()) return false;

    m_levelLoaded = false;
    s.particles->ClearOneShotEffects();
    s.render->DropLevelModels();
    s.scene->Unload();
    s.scene->ClearDecals();
    s.cameras->UnloadAnimatedCameras();
    s.render->EvictTextures();
    s.render->RecalcSortKeys();
    if (Selector* selector = Selector::Get()) selector->Hide();
    s.render->ResetPostEffects();

    s.cameras->ResetCamera();
    // Camera settings of the old level must not carry over: the next one begins in mode 1 with
    // planes at 0.2 and 500.
    SetCvarText("cam_mode", "1");
    SetCvarText("cam_farPlane", "500");
    SetCvarText("cam_nearPlane", "0.2");
    return true;
}

// Restarts the level without loading its scene again: decals and dynamic state are reset, then the
// game world loads once more from the same folder. In the start screen there is no level to
// restart, so the tool modes run instead and the result is true.
bool LevelLoader::ReloadLevel(bool fromSave) {
    const GameServices& s = Services();
    s.world->ReloadGameData();
    s.render->ResetPostEffects();
    s.particles->ClearOneShotEffects();
    if (m_startScreen) {
        m_host->RunToolModes();
        m_toolPreview = false;
        return true;
    }
    s.scene->ClearDecals();
    s.scene->ResetDynamic();
    if (s_forceReloadModels.GetInt() != 0) s.render->DropLevelModels();

    const FixedString<255> folder(s.world->GetLevelFolder());
    bool ok = true;
    // The flags differ from LoadLevel's call: neither host nor connect, and the fourth argument
    // marks this as a reload.
    if (!s.world->LoadLevel(folder.c_str(), false, false, true, fromSave)) {
        KYV_LOG_ERROR("Failed to reload map");
        ok = false;
    }
    if (!InitLevelPhysics()) {
        KYV_LOG_ERROR("Failed to init physics!");
        return false;
    }
    return ok;
}

void LevelLoader::ReloadMap() {
    const GameServices& s = Services();
    m_loadState = kLoadNone;
    SendGameEvent(kGameEventLoadBegins);
    m_host->StopSlideshow();
    SetLoadingHook();
    CallLoadingHook(LOADING_STEP);
    if (!ReadBuffers::HasLargeBuffer() && !ReadBuffers::CreateLargeBuffer())
        KYV_LOG_WARNING("Level loading: no 10 MB load block, reads use the Global heap");
    s.sound->SetLoading(true);
    // In the start screen the reload runs the tool modes, which load what they
    // need with their own flow (started and reported there): nothing is left
    // to start here.
    const bool inStartScreen = m_startScreen;
    const bool ok = ReloadLevel(false);
    s.sound->SetLoading(false);
    m_loadState = ok && !inStartScreen ? kLoadNewLevel : kLoadNone;
    // The tool modes of the start screen set their own note.
    if (ok && !inStartScreen) ClearErrorNote();
    OnLevelLoaded();
    if (!ok) KYV_LOG_ERROR("Reloaded map with some problems");
    // Freed after OnLevelLoaded, so the block is still there while the level starts.
    ReadBuffers::FreeLargeBuffer();
}

// Uses the load state up: it goes back to kLoadNone, so a second call starts nothing. The world is
// told whether it starts from a save or as a new level.
void LevelLoader::StartLevel() {
    if (m_loadState == kLoadNewLevel || m_loadState == kLoadFromSave) {
        Services().world->Start(m_loadState == kLoadFromSave);
        SendGameEvent(kGameEventLevelStarted);
    }
    m_loadState = kLoadNone;
}

// Closes each load, failed ones included. The level starts while the loading screen is still up;
// the screen then gets LOADING_END before the no-op hook replaces it, since otherwise it would
// never learn that it is over. Collection ends after both, so what they log still counts.
void LevelLoader::OnLevelLoaded() {
    const GameServices& s = Services();
    SendGameEvent(kGameEventLoadEnded);
    StartLevel();
    CallLoadingHook(LOADING_END);
    InstallLoadingHook(&NoLoadingHook);
    EndErrorCollection();
    s.render->ClearRenderThread();
    s.cameras->StartScreenFade(0x00000000u, 1.5f);
}

// --- Saved games ---------------------------------------------------------------

// The save is written beside the old one and renamed over it only once every
// byte reached the disk, so a failed write keeps the previous save.
bool LevelLoader::WriteSaveFile(const char* path) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The image must be sealed by SaveGame first. The pointer is only borrowed from the world and
    // is not freed here.
    if (!Services().world->GetSaveImage(data, size) || !data || size == 0) {
        KYV_LOG_ERROR("Save game: no sealed image to write to '%s'", path);
        return false;
    }
    FileServer* files = GetFileServer();
    if (!files) return false;
    PathString target;
    // Only a path on this disk: the foreign absolute forms have none.
    if (!files->GetFullPath(path, target) || target[0] != '/' ||
        target.Length() + 4 > PathString::kCapacity) {
        KYV_LOG_ERROR("Save game: '%s' is not a path that can be written", path);
        return false;
    }
    const PathString folder = FolderOf(target.c_str());
    if (!folder.IsEmpty() && !FileServer::CreateDirectoryTree(folder.c_str())) {
        KYV_LOG_ERROR("Save game: cannot create the folder '%s'", folder.c_str());
        return false;
    }
    PathString temporary(target);
    temporary.Append(".tmp");
    const os::FileHandle handle = os::OpenFileHandle(temporary.c_str(), os::FileOpenMode::Write);
    if (handle == os::kInvalidFileHandle) {
        KYV_LOG_ERROR("Save game: cannot open '%s' for writing", temporary.c_str());
        return false;
    }
    const int64_t written = os::WriteFileHandle(handle, data, size);
    // A short write skips the flush and counts as failed. The handle is closed on either outcome,
    // before the file is deleted or renamed.
    const bool flushed = written == int64_t(size) && os::FlushFileHandle(handle);
    os::CloseFileHandle(handle);
    if (!flushed) {
        KYV_LOG_ERROR("Save game: wrote %lld of %u bytes to '%s'", static_cast<long long>(written), size,
                      temporary.c_str());
        os::DeleteFile(temporary.c_str());
        return false;
    }
    // Both names lie in the same folder, so this is a rename within one directory and not a copy.
    // If it fails, the temporary file goes and the old save stays.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        KYV_LOG_ERROR("Save game: cannot replace '%s' with the new save", target.c_str());
        os::DeleteFile(temporary.c_str());
        return false;
    }
    return true;
}

bool LevelLoader::ReadSaveFile(const char* path) {
    FileServer* files = GetFileServer();
    if (!files) return false;
    PathString source;
    uint64_t diskSize = 0;
    // The tests run in this order and stop at the first failure, so diskSize is used only after it
    // has been filled in.
    if (!files->GetFullPath(path, source) || source[0] != '/' ||
        os::GetPathKind(source.c_str()) != os::PathKind::File ||
        !os::GetFileSize(source.c_str(), &diskSize)) {
        KYV_LOG_ERROR("Load game: cannot read '%s'", path);
        return false;
    }
    // The size on disk is checked before anything is read.
    if (diskSize == 0 || diskSize > kMaxSaveSize) {
        KYV_LOG_ERROR("Load game: '%s' has %llu bytes on disk (1 to %u allowed)", path,
                      static_cast<unsigned long long>(diskSize), kMaxSaveSize);
        return false;
    }
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!files->LoadFile(source.c_str(), &buffer, &size, nullptr) || !buffer) {
        KYV_LOG_ERROR("Load game: cannot read '%s'", path);
        return false;
    }
    bool ok = true;
    // Checked again because LoadFile reports its own size, which need not match what the disk
    // reported a moment earlier.
    if (size == 0 || size > kMaxSaveSize) {
        KYV_LOG_ERROR("Load game: '%s' has %u bytes (1 to %u allowed)", path, size, kMaxSaveSize);
        ok = false;
    } else if (!Services().world->SetSaveImage(static_cast<const uint8_t*>(buffer), size)) {
        KYV_LOG_ERROR("Load game: the image of '%s' is refused", path);
        ok = false;
    }
    // Freed after success and refusal alike, so SetSaveImage must not hold on to this pointer
    // after it returns.
    ReadBuffers::Free(buffer);
    return ok;
}

// Builds the image in a fixed order: header, entities, camera state, saved point, field of view,
// seal. LoadGame reads the parts back in the same order, so a part added or moved here needs the
// same change there.
bool LevelLoader::SaveGame(const char* path) {
    const GameServices& s = Services();
    if (!path) path = "";
    if (!s.world->WriteSaveHeader()) {
        ConsolePrint("^1Failed to save game to '%s'", path);
        return false;
    }
    // If the entities fail to save, the image is still completed and sealed, but it is not
    // written, so the file on disk keeps its old content.
    bool ok = s.world->SaveGame();
    s.cameras->WriteSaveState();
    s.cameras->GetSavedPoint(m_savedPoint, m_savedFov);
    // Written from a plain array, so the saved bytes do not depend on how Vec3 is laid out.
    const float point[3] = {m_savedPoint.x, m_savedPoint.y, m_savedPoint.z};
    s.world->AppendSaveData(point, sizeof(point));
    s.world->AppendSaveData(&m_savedFov, sizeof(m_savedFov));
    s.world->SealSave();
    if (ok) ok = WriteSaveFile(path);
    if (!ok) ConsolePrint("^1Failed to save game to '%s'", path);
    return ok;
}

// Has two phases. Until the level name is accepted, a refusal costs nothing and the current level
// plays on. After that the level is reloaded or replaced, and a failure sets levelGone, which
// starts the saved level afresh. The result is then still false, although a level is running.
bool LevelLoader::LoadGame(const char* path) {
    const GameServices& s = Services();
    if (!path) path = "";
    m_loadState = kLoadNone;
    SendGameEvent(kGameEventLoadBegins);
    SetLoadingHook();

    bool ok = ReadSaveFile(path);
    char name[kLevelNameSize] = {};
    if (ok) {
        ok = s.world->ReadSaveHeader(name);
        // The header's bytes come from a file and may lack a terminator; forcing one bounds the
        // string checks below.
        name[kLevelNameSize - 1] = '\0';
    }
    // The level name comes from the file: it must name data inside the data
    // folders before it reaches the scene or cl_levelName.
    if (ok && !FileServer::IsDataName(name)) {
        KYV_LOG_ERROR("Load game: the saved level name '%s' of '%s' is not a data name", name, path);
        ok = false;
    }
    // A save refused before this point leaves the loaded level as it was.
    bool levelGone = false;
    if (ok) {
        // The level is unloaded only when the save belongs to the loaded one:
        // a save of the current level is reloaded in place and keeps its
        // sounds.
        const bool sameLevel = m_levelLoaded && !m_startScreen && StrICmp(name, GetLevelNameCvar()) == 0;
        s.sound->SetLoading(true);
        if (sameLevel) {
            ok = ReloadLevel(true);
        } else {
            s.sound->StopAllSounds();
            UnloadLevel();
            ok = LoadLevel(name, false, false, true);
        }
        // Entities are restored onto a level that already stands, hence after the reload or load.
        if (ok) ok = s.world->LoadGame();

        // The application's own part follows the entities: an image the
        // restore refused is out of step there, and is not read.
        if (ok) {
            s.cameras->ReadSaveState();
            float point[3];
            float fov = 0.0f;
            // A failed read here does not fail the load: the saved point and field of view keep
            // their earlier values. The locals make sure that either both change or neither does.
            if (s.world->ReadSaveData(point, sizeof(point)) && s.world->ReadSaveData(&fov, sizeof(fov))) {
                m_savedPoint = Vec3(point[0], point[1], point[2]);
                m_savedFov = fov;
                s.cameras->SetSavedPoint(m_savedPoint, m_savedFov);
            }
        }
        s.sound->SetLoading(false);
        if (ok) m_loadState = kLoadFromSave;
        levelGone = !ok;
    }
    // Whatever happened after the header, the scripts read no image any more.
    s.world->EndLoadGame();
    if (!ok) ConsolePrint("^1Failed to load game from '%s'", path);
    // The old level went and the save could not take its place: the saved
    // level starts again from its scene rather than stay half restored.
    if (levelGone) LoadLevelAfterRefusedSave(name, path);
    if (ok) ClearErrorNote();
    OnLevelLoaded();
    return ok;
}

// Called while LoadGame's loading screen is still up, so it begins no hook of its own. It unloads
// once more, because the refused restore may have left a half-built level, and loads with fromSave
// false. When that fails too, the load state stays kLoadNone and the host shows the start screen.
void LevelLoader::LoadLevelAfterRefusedSave(const char* level, const char* path) {
    const GameServices& s = Services();
    s.sound->SetLoading(true);
    UnloadLevel();
    bool loaded = LoadLevel(level, false, false, false);
    if (loaded && !InitLevelPhysics()) {
        KYV_LOG_ERROR("Failed to initialize physics!");
        loaded = false;
    }
    s.sound->SetLoading(false);
    if (loaded) {
        m_loadState = kLoadNewLevel;
        KYV_LOG_WARNING("Load game: '%s' was refused, the level '%s' starts afresh", path, level);
        ConsolePrint("^3The saved game could not be restored: the level starts afresh");
    } else {
        KYV_LOG_ERROR("Load game: '%s' was refused and the level '%s' does not load, back to the start screen",
                      path, level);
        ConsolePrint("^1The saved game could not be restored: back to the start screen");
        m_host->ShowStartScreen();
    }
    // The console's lines may be hidden: the player reads it over the picture.
    char note[kErrorNoteSize];
    // Cut to 511 characters at most, which is just what m_errorNote holds.
    std::snprintf(note, sizeof(note), "Saved game '%s' could not be restored: %s", path,
                  loaded ? "the level starts afresh" : "back to the start screen");
    SetErrorNote(note, kRefusedSaveNoteSeconds);
}

// --- The error note --------------------------------------------------------------

void LevelLoader::SetErrorNote(const char* text, float seconds) {
    // Written as a negated comparison so that a NaN clears the note as well, instead of leaving a
    // countdown that never ends.
    if (!text || !(seconds > 0.0f)) {
        m_errorNote.Clear();
        m_errorNoteSeconds = 0.0f;
        return;
    }
    m_errorNote = text;
    m_errorNoteSeconds = seconds;
}

void LevelLoader::UpdateErrorNote(float frameSeconds) {
    if (m_errorNoteSeconds <= 0.0f || !(frameSeconds > 0.0f)) return;
    // A stalled frame of 8 seconds takes only 0.25 off, so a 3-second note stays for at least 12
    // updates.
    const float step = frameSeconds < kErrorNoteMaxStep ? frameSeconds : kErrorNoteMaxStep;
    m_errorNoteSeconds -= step;
    if (m_errorNoteSeconds <= 0.0f) ClearErrorNote();
}

void LevelLoader::DrawErrorNote(TextService& text, uint32_t screenWidth) const {
    if (m_errorNoteSeconds <= 0.0f || m_errorNote.IsEmpty()) return;
    int cellWidth = 0;
    int cellHeight = 0;
    text.GetDebugCellSize(cellWidth, cellHeight);
    if (cellWidth <= 0 || cellHeight <= 0) return; // no debug font
    // At least one column, even on a screen narrower than a character; with zero columns a row
    // would take no text and the loop would make no progress.
    const uint32_t columns = screenWidth / uint32_t(cellWidth) > 1 ? screenWidth / uint32_t(cellWidth) : 1;

    text.BeginDebugText();
    const char* rest = m_errorNote.c_str();
    for (uint32_t line = 0; line < kErrorNoteLines && *rest; ++line) {
        uint32_t length = uint32_t(std::strlen(rest));
        if (length > columns) {
            // Broken at the last space that keeps the line on the screen;
            // a word longer than the line is cut.
            uint32_t cut = columns;
            while (cut > 0 && rest[cut] != ' ') --cut;
            length = cut > 0 ? cut : columns;
        }
        char row[kErrorNoteSize];
        std::memcpy(row, rest, length);
        row[length] = '\0';
        const float width = float(length * uint32_t(cellWidth));
        // With 8 by 16 cells on a 1280-pixel screen, a row of 40 characters is 320 wide and starts
        // at x 480; the first row sits at y 32, the next at 48. Rounding down keeps the text on
        // whole pixels, and a row as wide as the screen or wider starts at 0.
        const float x = width < float(screenWidth) ? std::floor((float(screenWidth) - width) * 0.5f) : 0.0f;
        const float y = float(cellHeight) * float(2 + line);
        text.DrawDebugText(x, y, kErrorNoteColour, row);
        // The spaces at the break are skipped too, so the next row does not begin with a blank
        // that would push it off centre.
        rest += length;
        while (*rest == ' ') ++rest;
    }
    text.FlushDebugText();
}

} // namespace kyv
