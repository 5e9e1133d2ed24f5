// The level flow with recording stand-ins of the services: the order of the
// load, reload, save and load game steps with their game events, their
// failures, the saved image on disk, the loading screens and the client wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DebugTextRecorder.h"
#include "RecordingRenderFixture.h"
#include "app/GameApp.h"
#include "app/LevelLoading.h"
#include "app/Services.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "platform/os/StopSignals.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "QuietServices.h"
#include "support/ScriptEval.h"
#include "support/TempDataFolder.h"

namespace kyv {
namespace {

using test::LogCapture;
using test::TempDataFolder;

std::vector<std::string> g_levelCalls;
void RecordLevelCall(const std::string& name) {
    g_levelCalls.push_back(name);
}

// Each reading of the fake clock moves it on by the step.
double g_now = 0.0;
// Zero freezes time, so a test can set g_now by hand and get exact elapsed times. A positive step
// lets code that polls the clock run out its time without really waiting.
double g_clockStep = 0.0;
// Returns the time before the step is added. With g_now at 0 and a step of 0.3, three readings
// give 0, 0.3 and 0.6, so the elapsed time depends on how often the clock is read.
double FakeClock() {
    const double now = g_now;
    g_now += g_clockStep;
    return now;
}

struct LevelRecWorld : test::QuietWorld {
    const char* GetLevelName() const override { return levelName.c_str(); }
    const char* GetLevelFolder() const override { return "levels/test"; }
    // The flags become suffixes in a fixed order: host, connect, reload, save. A reload in place
    // from a saved game thus reads "world.load levels/test reload save", and a plain load has no
    // suffix. Expected strings must keep this order.
    bool LoadLevel(const char* folder, bool host, bool connect, bool reload, bool fromSave) override {
        RecordLevelCall(std::string("world.load ") + folder + (host ? " host" : "") +
                        (connect ? " connect" : "") + (reload ? " reload" : "") + (fromSave ? " save" : ""));
        // Logged before the result is returned, so one load can give both a warning from here and,
        // with loadOk false, the loader's own error line. The error collector test counts one of
        // each.
        if (warnWhileLoading) KYV_LOG_WARNING("Test world: a warning during the load");
        return loadOk;
    }
    bool ReloadGameData() override {
        RecordLevelCall("world.reloadData");
        return reloadDataOk;
    }
    bool InitPhysicsScene() override {
        RecordLevelCall("world.physicsScene");
        return physicsOk;
    }
    bool InitAllPhysics() override {
        RecordLevelCall("world.allPhysics");
        return true;
    }
    bool CreateJoints() override {
        RecordLevelCall("world.joints");
        return true;
    }
    void Start(bool fromSave) override { RecordLevelCall(fromSave ? "world.start save" : "world.start"); }
    // Starts the image anew with the whole of saveBody, which stands for header and game together,
    // so SaveGame below has nothing to add. The image is filled even when the header is to fail; a
    // test must look at the file, not at the image, to see that nothing was saved.
    bool WriteSaveHeader() override {
        RecordLevelCall("world.writeHeader");
        image.assign(saveBody.begin(), saveBody.end());
        return writeHeaderOk;
    }
    bool SaveGame() override {
        RecordLevelCall("world.save");
        return true;
    }
    // Not recorded in the call list; what was appended shows up in the size and bytes of the image
    // instead.
    bool AppendSaveData(const void* data, uint32_t size) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        image.insert(image.end(), bytes, bytes + size);
        return true;
    }
    // One marker byte closes the image, so a missing or repeated seal changes its size. With the
    // default body the sizes are 11 bytes of "HEADER+GAME", 16 of camera point and field of view,
    // and 1 here: 28 in all.
    bool SealSave() override {
        RecordLevelCall("world.seal");
        image.push_back(0x5A); // the seal
        return true;
    }
    // Hands out a pointer into the image vector, which stays valid until the next call that
    // changes the image. An empty image counts as no save and returns false.
    bool GetSaveImage(const uint8_t*& data, uint32_t& size) const override {
        data = image.data();
        size = uint32_t(image.size());
        return !image.empty();
    }
    // Copies the bytes, so the caller's buffer may go away afterwards. Reading starts behind
    // header and game, since ReadSaveHeader and LoadGame here consume no bytes. That start is
    // taken from saveBody's present length, so a test that loads must not have changed the length
    // since it saved.
    bool SetSaveImage(const uint8_t* data, uint32_t size) override {
        RecordLevelCall("world.setImage");
        received.assign(data, data + size);
        readPosition = saveBody.size();
        return true;
    }
    // The name comes from savedLevel and not from the image, so a test can make any save claim any
    // level without writing a special file. The caller's buffer must hold 256 characters, the end
    // mark included.
    bool ReadSaveHeader(char* levelName) override {
        RecordLevelCall("world.readHeader");
        std::snprintf(levelName, 256, "%s", savedLevel.c_str());
        return true;
    }
    bool LoadGame() override {
        RecordLevelCall("world.loadGame");
        return loadGameOk;
    }
    void EndLoadGame() override { RecordLevelCall("world.endLoad"); }
    // A read past the end copies nothing and leaves the position where it was. With the default
    // 28-byte image the position starts at 11; reading the 16 camera bytes moves it to 27, and the
    // seal byte stays unread.
    bool ReadSaveData(void* data, uint32_t size) override {
        if (readPosition + size > received.size()) return false;
        std::memcpy(data, received.data() + readPosition, size);
        readPosition += size;
        return true;
    }

    std::string levelName;
    // The level each save claims to hold. It must differ from the "desert" used in the tests,
    // because matching or not matching the current level decides between a reload in place and a
    // full load.
    std::string savedLevel = "other";
    std::string saveBody = "HEADER+GAME";
    std::vector<uint8_t> image;
    std::vector<uint8_t> received;
    size_t readPosition = 0;
    bool loadOk = true;
    bool reloadDataOk = true;
    bool physicsOk = true;
    bool writeHeaderOk = true;
    bool loadGameOk = true;
    bool warnWhileLoading = false;
};

struct LevelRecScene : test::QuietScene {
    const char* GetFolder() const override { return "levels/test"; }
    bool Load(const char* map) override {
        RecordLevelCall(std::string("scene.load ") + map);
        return loadOk;
    }
    void Unload() override { RecordLevelCall("scene.unload"); }
    void ResetDynamic() override { RecordLevelCall("scene.resetDynamic"); }
    void ClearDecals() override { RecordLevelCall("scene.decals"); }
    // The corners are off the origin and differ in x and z, so a swapped axis or a size stored in
    // place of a corner shows up in the cvars that LoadMap's test reads.
    bool GetBounds(Vec3& min, Vec3& max) const override {
        min = Vec3(-10.0f, 0.0f, 5.0f);
        max = Vec3(30.0f, 8.0f, 25.0f);
        return true;
    }
    bool loadOk = true;
};

struct LevelRecCameras : test::QuietCameras {
    bool LoadCameraFiles(const char* folder) override {
        RecordLevelCall(std::string("cameras.files ") + folder);
        return true;
    }
    void UnloadAnimatedCameras() override { RecordLevelCall("cameras.unloadAnimated"); }
    void ResetCamera() override { RecordLevelCall("cameras.reset"); }
    void WriteSaveState() override { RecordLevelCall("cameras.writeState"); }
    void ReadSaveState() override { RecordLevelCall("cameras.readState"); }
    // Values that a float holds exactly and that differ from one another, so that parts stored in
    // the wrong order would be noticed after loading.
    void GetSavedPoint(Vec3& point, float& fov) const override {
        point = Vec3(1.0f, 2.0f, 3.0f);
        fov = 0.75f;
    }
    void SetSavedPoint(const Vec3& point, float fov) override {
        restoredPoint = point;
        restoredFov = fov;
    }
    // The first argument is left out of the record. std::to_string prints six decimals, which is
    // why the expected entry reads "cameras.fade 1.500000".
    void StartScreenFade(uint32_t, float seconds) override {
        RecordLevelCall("cameras.fade " + std::to_string(seconds));
    }
    Vec3 restoredPoint;
    float restoredFov = 0.0f;
};

struct LevelRecPhysics : test::QuietPhysics {
    void DeactivateAllBodies() override { RecordLevelCall("physics.deactivate"); }
};

struct LevelRecSound : test::QuietSound {
    void StopMusic() override { RecordLevelCall("sound.stopMusic"); }
    void StopAllSounds() override { RecordLevelCall("sound.stopAll"); }
    void StopVideo() override { RecordLevelCall("sound.stopVideo"); }
    void SetLoading(bool loading) override { RecordLevelCall(loading ? "sound.loading" : "sound.loaded"); }
};

struct LevelRecUi : test::QuietUi {
    void LoadDataForLevel(const char* map) override { RecordLevelCall(std::string("ui.levelData ") + map); }
    // The time is cut to whole seconds, so 3.0 is recorded as "ui.whileLoading 3" and small
    // rounding above a whole second doesn't disturb the comparison.
    void UpdateWhileLoading(float elapsed) override {
        RecordLevelCall("ui.whileLoading " + std::to_string(int(elapsed)));
    }
};

struct LevelRecRender : test::QuietRender {
    void DropLevelModels() override { RecordLevelCall("render.dropModels"); }
    void EvictTextures() override { RecordLevelCall("render.evict"); }
    void RecalcSortKeys() override { RecordLevelCall("render.sortKeys"); }
    void ResetPostEffects() override { RecordLevelCall("render.resetPost"); }
    bool TestDevice() override { return deviceUsable; }
    bool deviceUsable = false;
};

struct LevelRecParticles : test::QuietParticles {
    void ClearOneShotEffects() override { RecordLevelCall("particles.clear"); }
};

struct LevelRecNet : test::QuietNet {
    bool IsHostOpen() const override { return hostOpen; }
    bool HostHasPeerIdentity() const override { return true; }
    bool IsClientReady() const override { return clientReady; }
    // Becomes true with the Update whose number is levelChangeAfter and stays true. With 3, two
    // updates still report nothing pending and the third does. The test against zero is needed
    // because updates >= 0 would hold from the start.
    bool IsLevelChangePending() const override { return levelChangeAfter != 0 && updates >= levelChangeAfter; }
    void Update() override { ++updates; }
    void SetLoadingMark(bool loading) override { RecordLevelCall(loading ? "net.loading" : "net.loaded"); }
    void SendMapChange(const char* map) override { RecordLevelCall(std::string("net.mapChange ") + map); }
    void SendPlayerRecord() override { RecordLevelCall("net.playerRecord"); }
    void Close(int32_t reason) override { RecordLevelCall("net.close " + std::to_string(reason)); }
    bool hostOpen = false;
    bool clientReady = true;
    uint32_t updates = 0;
    // Updates after which the server has asked for another level (0: never).
    uint32_t levelChangeAfter = 0;
};

// Hears the game events of the loader through the program's kernel.
class EventRecorder : public KernelModule {
public:
    // Entries are "ev" and the event's id. Just the loading screen event gets its parameter added,
    // because the same id both shows and hides the screen: ":1" and ":0" tell the two apart in the
    // expected lists.
    bool HandleEvent(const KernelEvent& event) override {
        RecordLevelCall(
            "ev" + std::to_string(event.id) +
            (event.id == kGameEventLoadingScreen ? ":" + std::to_string(event.param1) : std::string()));
        return true;
    }
};

// Records what the loader asks of the program around it. The toolModes function runs after its own
// entry is recorded, so calls of a load nested in it follow "host.toolModes" in the list.
class TestHost : public LevelLoaderHost {
public:
    void WaitTasks() override { RecordLevelCall("host.wait"); }
    void StopSlideshow() override { RecordLevelCall("host.stopSlideshow"); }
    void RunToolModes() override {
        RecordLevelCall("host.toolModes");
        if (toolModes) toolModes();
    }
    void ShowStartScreen() override { RecordLevelCall("host.startScreen"); }
    // What the tool modes do besides being recorded (a nested load, say).
    std::function<void()> toolModes;
};

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The calls that are among names, in their order.
std::vector<std::string> Only(const std::vector<std::string>& calls, const std::vector<std::string>& names) {
    // Repeated calls are kept, so a comparison with the result fails when a step runs twice as
    // well as when steps change places. The order of names itself has no effect.
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        if (std::find(names.begin(), names.end(), call) != names.end()) kept.push_back(call);
    return kept;
}

// Puts the recording services in the global service table and listens to the kernel's events, so a
// test drives m_loader and then reads g_levelCalls. The table, the kernel, the clock, the loading
// hook and the cvars outlive a test, which is why TearDown puts each of them back.
class LevelLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration is closed once for the whole process; the check keeps the second and later
        // tests from closing it again.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        // A completed load switches the camera mode; later tests expect it back.
        if (Cvar* camMode = FindCvar("cam_mode")) m_savedCamMode = camMode->GetString();
        // The table receives plain pointers to members of this fixture. They are valid until the
        // fixture is destroyed, so TearDown has to reset the table before that.
        GameServices s;
        s.world = &m_world;
        s.scene = &m_scene;
        s.cameras = &m_cameras;
        s.physics = &m_physics;
        s.sound = &m_sound;
        s.ui = &m_ui;
        s.render = &m_render;
        s.particles = &m_particles;
        s.net = &m_net;
        SetGameServices(s);
        Kernel* kernel = GetKernel();
        ASSERT_NE(kernel, nullptr);
        // Delivers events an earlier test left posted before the recorder is added. Otherwise they
        // would turn up in this test's list of calls.
        kernel->Dispatch();
        m_slot = kernel->AddModule(&m_events);
        ASSERT_GE(m_slot, 0);
        // The recorder hears just these five events. A test that wants to see another one must
        // have it subscribed here, or its absence from the list proves nothing.
        for (int32_t id : {kGameEventLevelStarted, kGameEventLoadBegins, kGameEventLoadingScreen,
                           kGameEventLoadEnded, kGameEventLoadFailed})
            kernel->Subscribe(m_slot, id);
        // "1" selects the loading screen drawn by the UI, which sends the loading screen events
        // most order checks look for; "0" selects the plain bar, which sends none.
        SetCvar("cl_showLoadingScreen", "1");
        SetLevelNameCvar("");
        g_now = 0.0;
        g_clockStep = 0.0;
        SetLoadingClock(&FakeClock);
        // Comes last so that whatever the set-up itself caused to be recorded is gone when the
        // test body starts.
        g_levelCalls.clear();
    }
    void TearDown() override {
        if (Kernel* kernel = GetKernel()) {
            // Events the test posted are delivered while the recorder still exists; then the
            // module is removed, as the kernel would otherwise keep a pointer to a destroyed
            // member.
            kernel->Dispatch();
            if (m_slot >= 0) kernel->RemoveModule(m_slot);
        }
        SetLoadingClock(nullptr);
        // A test that stopped halfway through a load may have left its hook installed or the
        // loading flag set. Both are global and would make the next test start as if a level were
        // loading.
        InstallLoadingHook(nullptr);
        SetLevelLoading(false);
        SetCvar("cl_showLoadingScreen", "1");
        SetLevelNameCvar("");
        // The text is empty when SetUp found no such cvar; then there is nothing to put back.
        if (Cvar* camMode = FindCvar("cam_mode"); camMode && !m_savedCamMode.empty())
            camMode->SetFromString(m_savedCamMode.c_str());
        // Must happen before the fixture's members are destroyed, since the table still points to
        // them.
        ResetGameServices();
        g_levelCalls.clear();
    }
    // A missing cvar is reported by name and the function returns before using the null pointer.
    // ASSERT leaves just this function, so the calling test runs on and is marked as failed.
    static void SetCvar(const char* name, const char* value) {
        Cvar* cvar = FindCvar(name);
        ASSERT_NE(cvar, nullptr) << name;
        cvar->SetFromString(value);
    }
    // A missing cvar gives -1, which none of the values expected below equals, so it shows as a
    // failed comparison instead of a crash.
    static float CvarFloat(const char* name) {
        const Cvar* cvar = FindCvar(name);
        return cvar ? cvar->GetFloat() : -1.0f;
    }

    LevelRecWorld m_world;
    LevelRecScene m_scene;
    LevelRecCameras m_cameras;
    LevelRecPhysics m_physics;
    LevelRecSound m_sound;
    LevelRecUi m_ui;
    LevelRecRender m_render;
    LevelRecParticles m_particles;
    LevelRecNet m_net;
    EventRecorder m_events;
    TestHost m_host;
    // Declared after m_host because it takes its address; members are destroyed in reverse, so the
    // host also outlives the loader.
    LevelLoader m_loader{&m_host};
    // Stays -1 until the recorder has been added, which tells TearDown whether there is a module
    // to remove.
    int32_t m_slot = -1;
    std::string m_savedCamMode;
};

// Pins the complete order of a successful load with no network. The old level is taken down first,
// then scene, cameras, world and UI data are loaded, then physics is built and put to rest, and
// the level starts after the load has ended. The loading screen is hidden after the start, so the
// first fade follows a running level.
TEST_F(LevelLoadingTest, LoadMapRunsItsStepsInOrder) {
    ASSERT_TRUE(m_loader.LoadMap("levels/test/test.lvl", false, false));
    // The world's data is reloaded before particles, models and scene are dropped. That order lets
    // a failed data reload stop the unloading with the level still in place, as
    // AFailedReloadOfTheGameDataKeepsTheLevel checks.
    const std::vector<std::string> expected = {"ev50002",
                                               "host.wait",
                                               "ev50004:1",
                                               "sound.stopMusic",
                                               "sound.stopAll",
                                               "host.stopSlideshow",
                                               "sound.stopVideo",
                                               "world.reloadData",
                                               "particles.clear",
                                               "render.dropModels",
                                               "scene.unload",
                                               "scene.decals",
                                               "cameras.unloadAnimated",
                                               "render.evict",
                                               "render.sortKeys",
                                               "render.resetPost",
                                               "cameras.reset",
                                               "sound.loading",
                                               "scene.load levels/test/test.lvl",
                                               "cameras.files levels/test",
                                               "world.load levels/test",
                                               "ui.levelData levels/test/test.lvl",
                                               "world.physicsScene",
                                               "world.allPhysics",
                                               "world.joints",
                                               "physics.deactivate",
                                               "sound.loaded",
                                               "ev50007",
                                               "world.start",
                                               "ev50001",
                                               "ev50004:0",
                                               "cameras.fade 1.500000"};
    EXPECT_EQ(g_levelCalls, expected);
    EXPECT_STREQ(GetLevelNameCvar(), "levels/test/test.lvl");
    // Corner and size come from the scene's bounds: the corner is the minimum (-10 in x, 5 in z)
    // and the size is maximum less minimum, 30 - (-10) = 40 and 25 - 5 = 20. The height isn't
    // stored in these.
    EXPECT_FLOAT_EQ(CvarFloat("ed_levelX0"), -10.0f);
    EXPECT_FLOAT_EQ(CvarFloat("ed_levelZ0"), 5.0f);
    EXPECT_FLOAT_EQ(CvarFloat("ed_levelSX"), 40.0f);
    EXPECT_FLOAT_EQ(CvarFloat("ed_levelSZ"), 20.0f);
    // The loader must be idle again: flag off, the do-nothing hook back in place and no load state
    // left, or the next load would begin in the middle of this one.
    EXPECT_FALSE(IsLevelLoading());
    EXPECT_EQ(GetLoadingHook(), &NoLoadingHook);
    EXPECT_EQ(m_loader.GetLoadState(), LevelLoader::kLoadNone);
}

// Goes through GameApp, not m_loader, because the failure event comes from the handling of the
// load event. The scene fails, so neither world load nor start may follow, yet the load still has
// to end and the loading screen to be hidden.
TEST_F(LevelLoadingTest, AFailedSceneLoadStillEndsTheHookAndPostsLoadFailed) {
    m_scene.loadOk = false;
    LogCapture log(LOG_ERROR);
    GameApp app(nullptr, nullptr);
    SetLevelNameCvar("nosuchmap");
    // The load event carries no map name; the application takes it from the level name cvar set
    // just before.
    app.OnEvent(KernelEvent{EV_LOAD_MAP, 0, 0});
    const std::vector<std::string> texts = log.Texts(LOG_ERROR);
    EXPECT_TRUE(Contains(texts, "Failed to load and initialize scene!!!!!"));
    EXPECT_FALSE(Contains(g_levelCalls, "world.load levels/test"));
    EXPECT_FALSE(Contains(g_levelCalls, "world.start"));
    // "ev50013" is among the names looked for but not in the expected result: it has been posted
    // and not yet delivered. Had it been sent at once, it would appear here and the comparison
    // would fail.
    EXPECT_EQ(Only(g_levelCalls, {"ev50002", "ev50004:1", "ev50007", "ev50001", "ev50004:0", "ev50013"}),
              (std::vector<std::string>{"ev50002", "ev50004:1", "ev50007", "ev50004:0"}));
    EXPECT_FALSE(IsLevelLoading());
    g_levelCalls.clear();
    GetKernel()->Dispatch(); // the posted event arrives with the next dispatch
    EXPECT_EQ(g_levelCalls, std::vector<std::string>{"ev50013"});
}

// A world that fails to load is logged and the level starts all the same, so LoadMap returns true;
// failing physics makes it return false and the level isn't started. In both cases the loading
// screen must be hidden again.
TEST_F(LevelLoadingTest, FailuresAfterTheSceneDecideAsTheyShould) {
    const struct {
        const char* name;
        bool worldLoadOk;
        bool physicsOk;
        bool expected;
        const char* error;
    } cases[] = {
        {"game logic fails: logged, level started", false, true, true,
         "************** FATAL ERROR !!! - Failed to load map 'm' **************"},
        {"physics fails: the load fails", true, false, false, "Failed to initialize physics!"},
    };
    for (const auto& c : cases) {
        // The trace names the table's row in a failure message, since the same checks run for each
        // row.
        SCOPED_TRACE(c.name);
        m_world.loadOk = c.worldLoadOk;
        m_world.physicsOk = c.physicsOk;
        LogCapture log(LOG_ERROR);
        g_levelCalls.clear();
        EXPECT_EQ(m_loader.LoadMap("m", false, false), c.expected);
        EXPECT_TRUE(Contains(log.Texts(LOG_ERROR), c.error));
        EXPECT_EQ(Contains(g_levelCalls, "ev50001"), c.expected);
        EXPECT_TRUE(Contains(g_levelCalls, "ev50004:0"));
    }
}

// Music goes on when both the level left and the level loaded belong to the menu, whatever the
// case of the letters and whether the name is short or a full path. Leaving the menu, entering it
// from a game level, or loading a game level again stops the music.
TEST_F(LevelLoadingTest, MusicIsKeptOnlyBetweenTheMenuMaps) {
    const struct {
        const char* current;
        const char* next;
        bool stopped;
    } cases[] = {
        {"mainmenu", "mp_lobby", false}, {"MainMenu", "levels/mp_lobby/MP_LOBBY.lvl", false},
        {"", "mainmenu", false},         {"mp_lobby", "", false},
        {"mainmenu", "desert", true},    {"desert", "mainmenu", true},
        {"desert", "desert", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.next);
        m_world.levelName = c.current;
        g_levelCalls.clear();
        m_loader.LoadMap(c.next, false, false);
        EXPECT_EQ(Contains(g_levelCalls, "sound.stopMusic"), c.stopped);
    }
}

// A reload keeps the scene: there is no unload and no scene load, and scene.resetDynamic puts
// moving things back instead. The world is told of the reload by its flag, physics is built again
// and the end of the flow is that of a normal load.
TEST_F(LevelLoadingTest, ReloadMapReloadsInPlace) {
    m_loader.ReloadMap();
    // Unlike in LoadMap, the slideshow is stopped before the wait for tasks, and stopMusic and
    // stopAll don't occur: the sound is told that a load runs, but music isn't cut by a reload.
    const std::vector<std::string> expected = {"ev50002",
                                               "host.stopSlideshow",
                                               "host.wait",
                                               "ev50004:1",
                                               "sound.loading",
                                               "world.reloadData",
                                               "render.resetPost",
                                               "particles.clear",
                                               "scene.decals",
                                               "scene.resetDynamic",
                                               "world.load levels/test reload",
                                               "world.physicsScene",
                                               "world.allPhysics",
                                               "world.joints",
                                               "physics.deactivate",
                                               "sound.loaded",
                                               "ev50007",
                                               "world.start",
                                               "ev50001",
                                               "ev50004:0",
                                               "cameras.fade 1.500000"};
    EXPECT_EQ(g_levelCalls, expected);
}

// With the start screen shown there is no level to reload, so ReloadMap hands over to the host's
// tool modes and leaves world and scene alone. It also takes back the tool preview flag, and the
// loading screen is hidden at the end as usual.
TEST_F(LevelLoadingTest, ReloadInTheStartScreenRunsTheToolModes) {
    m_loader.SetStartScreen(true);
    m_loader.SetToolPreview(true);
    m_loader.ReloadMap();
    EXPECT_TRUE(Contains(g_levelCalls, "host.toolModes"));
    EXPECT_FALSE(Contains(g_levelCalls, "world.load levels/test"));
    EXPECT_FALSE(Contains(g_levelCalls, "scene.resetDynamic"));
    EXPECT_FALSE(m_loader.IsToolPreview());
    EXPECT_TRUE(Contains(g_levelCalls, "ev50004:0"));
}

// The whole list is compared, so the test also proves that nothing after the failed step ran: no
// particles cleared, no models dropped, no scene unloaded. The sounds and the slideshow have been
// stopped by then and aren't started again.
TEST_F(LevelLoadingTest, AFailedReloadOfTheGameDataKeepsTheLevel) {
    m_world.reloadDataOk = false;
    EXPECT_FALSE(m_loader.UnloadLevel());
    EXPECT_EQ(g_levelCalls, (std::vector<std::string>{"sound.stopAll", "host.stopSlideshow",
                                                      "sound.stopVideo", "world.reloadData"}));
}

TEST_F(LevelLoadingTest, TheProgressBarIsFullOnTheLastDraw) {
    SetCvar("cl_showLoadingScreen", "0");
    // Draws less than 0.05 s apart are left out, so a step well above that lets the loading steps
    // draw. The last draw belongs to the end of the load and must show a full bar, whatever time
    // has passed.
    g_clockStep = 0.3; // every reading of the clock is 0.3 s later
    ASSERT_TRUE(m_loader.LoadMap("m", false, false));
    EXPECT_GE(LoadingScreen_GetBarDrawCount(), 2u);
    EXPECT_FLOAT_EQ(LoadingScreen_GetLastBarFraction(), 1.0f);
    // The plain bar sends no loading-screen events.
    EXPECT_FALSE(Contains(g_levelCalls, "ev50004:1"));
    EXPECT_FALSE(IsLevelLoading());
}

// The fraction is the elapsed time over ten seconds, with whole cycles dropped: 2.5 s gives 0.25,
// 12.5 s leaves 2.5 s and gives 0.25 again, and 9.75 s gives 0.975. The -1 marks a row in which no
// draw is expected.
TEST_F(LevelLoadingTest, TheBarFillsInTenSecondsAndStartsAgain) {
    const struct {
        double elapsed;
        float fraction;
    } cases[] = {{0.01, -1.0f}, {2.5, 0.25f}, {12.5, 0.25f}, {9.75, 0.975f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // With the clock frozen, the time between begin and step is just what the row says,
        // however many readings the drawing code makes.
        g_clockStep = 0.0;
        g_now = 100.0;
        // Beginning also sets the draw count back to zero. The rows rely on it: the one draw
        // expected after a step would otherwise be added to the draws of the row before.
        LoadingScreen_DrawBar(LOADING_BEGIN);
        EXPECT_TRUE(IsLevelLoading());
        g_now = 100.0 + c.elapsed;
        LoadingScreen_DrawBar(LOADING_STEP);
        if (c.fraction < 0.0f) {
            EXPECT_EQ(LoadingScreen_GetBarDrawCount(), 0u); // within 0.05 s: no draw
        } else {
            EXPECT_EQ(LoadingScreen_GetBarDrawCount(), 1u);
            EXPECT_NEAR(LoadingScreen_GetLastBarFraction(), c.fraction, 1e-4f);
        }
        // The end draws a full bar even 0.01 s after the beginning, so the time limit between
        // draws doesn't apply to it.
        LoadingScreen_DrawBar(LOADING_END);
        EXPECT_FALSE(IsLevelLoading());
        EXPECT_FLOAT_EQ(LoadingScreen_GetLastBarFraction(), 1.0f);
    }
}

// The UI is updated when the device can be used and enough time has passed since the beginning;
// either condition missing leaves the update out. The events that show and hide the screen are
// sent in each case, as scripts listening to them must see a pair.
TEST_F(LevelLoadingTest, TheUiScreenUpdatesTheUiWhileTheDeviceCanDraw) {
    const struct {
        bool usable;
        double elapsed;
        bool updated;
    } cases[] = {{true, 3.0, true}, {true, 0.01, false}, {false, 3.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.usable) + " " + std::to_string(c.elapsed));
        m_render.deviceUsable = c.usable;
        g_now = 50.0;
        g_levelCalls.clear();
        LoadingScreen_DrawUi(LOADING_BEGIN);
        EXPECT_TRUE(IsLevelLoading());
        g_now = 50.0 + c.elapsed;
        LoadingScreen_DrawUi(LOADING_STEP);
        // The end comes at the same clock time as the step and adds no further update, so the
        // first row expects a single one, with 3 seconds.
        LoadingScreen_DrawUi(LOADING_END);
        EXPECT_FALSE(IsLevelLoading());
        std::vector<std::string> expected = {"ev50004:1"};
        if (c.updated) expected.push_back("ui.whileLoading 3");
        expected.push_back("ev50004:0");
        EXPECT_EQ(g_levelCalls, expected);
    }
}

// Going to the start screen takes the level down by the same steps as a load does, without loading
// another. The next load event must then leave the start screen by itself; nobody else clears the
// flag here.
TEST_F(LevelLoadingTest, TheStartScreenUnloadsAndTheNextLoadLeavesIt) {
    GameApp app(nullptr, nullptr);
    app.OnEvent(KernelEvent{EV_START_SCREEN, 0, 0});
    EXPECT_TRUE(app.IsStartScreenShown());
    EXPECT_EQ(
        Only(g_levelCalls, {"sound.stopMusic", "world.reloadData", "scene.unload", "cameras.reset"}),
        (std::vector<std::string>{"sound.stopMusic", "world.reloadData", "scene.unload", "cameras.reset"}));
    SetLevelNameCvar("desert");
    app.OnEvent(KernelEvent{EV_LOAD_MAP, 0, 0});
    EXPECT_FALSE(app.IsStartScreenShown());
    EXPECT_TRUE(Contains(g_levelCalls, "scene.load desert"));
}

TEST_F(LevelLoadingTest, TheClientWaitEndsAfterSixtySecondsOrAtAStopRequest) {
    m_net.hostOpen = true;
    m_net.clientReady = false;
    // One second passes with each reading, so a wait of sixty seconds ends after some sixty
    // readings in almost no real time. The bounds below, more than 10 and fewer than 100 updates,
    // leave room for a round of the wait to read the clock more than once.
    g_clockStep = 1.0;
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(m_loader.LoadMap("m", true, true));
    EXPECT_TRUE(Contains(g_levelCalls, "net.playerRecord"));
    EXPECT_TRUE(Contains(g_levelCalls, "net.close 5"));
    EXPECT_FALSE(Contains(g_levelCalls, "ev50001"));
    EXPECT_GT(m_net.updates, 10u);
    EXPECT_LT(m_net.updates, 100u);
    // The loading mark is taken back although the load failed. The map change goes out between the
    // two marks.
    EXPECT_EQ(Only(g_levelCalls, {"net.loading", "net.mapChange m", "net.loaded"}),
              (std::vector<std::string>{"net.loading", "net.mapChange m", "net.loaded"}));

    // A stop request ends the wait at once: the load fails as above.
    g_levelCalls.clear();
    m_net.updates = 0;
    // The request is set before the load, so zero updates prove that the wait looks for a stop
    // before it first updates the network.
    os::RequestStop();
    const bool loaded = m_loader.LoadMap("m", true, true);
    // The request is global to the process. It is cleared before any check is made, so that a
    // failing check can't leave it set for the tests that follow.
    os::ClearStopRequest();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(Contains(g_levelCalls, "net.close 5"));
    EXPECT_EQ(m_net.updates, 0u);

    g_levelCalls.clear();
    // The control case: a client that is ready at once loads under the same settings, which shows
    // that the failures above came from the wait.
    m_net.clientReady = true;
    EXPECT_TRUE(m_loader.LoadMap("m", true, true));
    EXPECT_FALSE(Contains(g_levelCalls, "net.close 5"));
}

// A client joins as its server starts the race: the server's new level
// arrives while the client waits for the report of the old one. The wait
// ends there and the connection stays for the next load.
TEST_F(LevelLoadingTest, TheClientWaitEndsWhenTheServerMovesToAnotherLevel) {
    m_net.hostOpen = true;
    m_net.clientReady = false;
    // The client never becomes ready here, so just the pending level change can end the wait. It
    // shows up with the third update, and a count of exactly 3 proves that the wait looks after
    // each update and stops at once.
    m_net.levelChangeAfter = 3;
    g_clockStep = 1.0;
    LogCapture errors(LOG_ERROR);
    // The load counts as successful although the client wasn't ready: the level starts, the
    // connection isn't closed and no error is logged.
    EXPECT_TRUE(m_loader.LoadMap("m", false, true));
    EXPECT_EQ(m_net.updates, 3u);
    EXPECT_TRUE(Contains(g_levelCalls, "net.playerRecord"));
    EXPECT_FALSE(Contains(g_levelCalls, "net.close 5"));
    EXPECT_TRUE(Contains(g_levelCalls, "ev50001")); // the level started
    EXPECT_TRUE(errors.Texts(LOG_ERROR).empty());
}

TEST_F(LevelLoadingTest, TheErrorCollectorListensOnlyDuringALoad) {
    LoadErrorCollector& collector = GetLoadErrorCollector();
    // The collector is one object for the whole program, so lines counted by earlier tests have to
    // go first.
    collector.Clear();
    m_world.warnWhileLoading = true;
    m_world.loadOk = false; // one ERROR line as well
    // Still true with loadOk false, as a failing world is only logged. That gives the error line
    // to count besides the warning.
    ASSERT_TRUE(m_loader.LoadMap("m", false, false));
    EXPECT_EQ(collector.GetWarningCount(), 1u);
    EXPECT_EQ(collector.GetErrorCount(), 1u);
    EXPECT_FLOAT_EQ(m_loader.GetErrorNoteSeconds(), LevelLoader::kErrorNoteSeconds);
    // The same two kinds of line, logged once the load is over, must leave both counts as they
    // were.
    KYV_LOG_WARNING("Level loading test: after the load");
    KYV_LOG_ERROR("Level loading test: after the load");
    EXPECT_EQ(collector.GetWarningCount(), 1u);
    EXPECT_EQ(collector.GetErrorCount(), 1u);

    collector.Clear();
    m_world.warnWhileLoading = false;
    m_world.loadOk = true;
    // A load without warnings or errors sets the note's time to zero, which ends the note the load
    // before had raised.
    ASSERT_TRUE(m_loader.LoadMap("m", false, false));
    EXPECT_FLOAT_EQ(m_loader.GetErrorNoteSeconds(), 0.0f);
    collector.Clear();
}

// Adds a temporary data folder to the fixture for tests that write real save files. The save's own
// folders aren't made in advance: SaveGame has to create user/Saves/p1 itself.
class SavedGameTest : public LevelLoadingTest {
protected:
    void SetUp() override {
        LevelLoadingTest::SetUp();
        ASSERT_TRUE(m_folder.Create("kyv-savegame"));
        m_folder.Index();
        m_path = m_folder.Root() + "/user/Saves/p1/test.sav";
    }
    // The file server is shut down before the folder it indexed is removed, and the base class
    // comes last, in the reverse order of SetUp.
    void TearDown() override {
        GetFileServer()->Shutdown();
        m_folder.Remove();
        LevelLoadingTest::TearDown();
    }
    TempDataFolder m_folder;
    std::string m_path;
};

TEST_F(SavedGameTest, TheSavedImageIsReadBackByteForByte) {
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    EXPECT_EQ(
        Only(g_levelCalls, {"world.writeHeader", "world.save", "cameras.writeState", "world.seal"}),
        (std::vector<std::string>{"world.writeHeader", "world.save", "cameras.writeState", "world.seal"}));
    // Header and game, the saved point and field of view, the seal.
    ASSERT_EQ(m_world.image.size(), m_world.saveBody.size() + 16 + 1);
    // Opened as binary and compared in full, so any change between the image in memory and the
    // file on disk is found, not just a different length.
    std::ifstream file(m_path, std::ios::binary);
    const std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, m_world.image);

    g_levelCalls.clear();
    ASSERT_TRUE(m_loader.LoadGame(m_path.c_str()));
    // The world gets the file's complete bytes, with camera data and seal. The camera values are
    // then read out of them by the loader and must equal what GetSavedPoint gave.
    EXPECT_EQ(m_world.received, m_world.image);
    EXPECT_FLOAT_EQ(m_cameras.restoredPoint.x, 1.0f);
    EXPECT_FLOAT_EQ(m_cameras.restoredPoint.z, 3.0f);
    EXPECT_FLOAT_EQ(m_cameras.restoredFov, 0.75f);
    EXPECT_TRUE(Contains(g_levelCalls, "world.start save"));
    // The camera state is read after the game and before endLoad, which lets go of the save;
    // reading it later would find the data gone. The level starts once the load has ended.
    EXPECT_EQ(Only(g_levelCalls, {"ev50002", "world.setImage", "world.readHeader", "world.loadGame",
                                  "cameras.readState", "world.endLoad", "ev50007", "ev50001", "ev50004:0"}),
              (std::vector<std::string>{"ev50002", "world.setImage", "world.readHeader", "world.loadGame",
                                        "cameras.readState", "world.endLoad", "ev50007", "ev50001",
                                        "ev50004:0"}));
}

// The save claims the level "other". With that level loaded the scene is kept and reset; with
// "desert" loaded the old scene is unloaded and the saved one loaded. The sounds are stopped in
// the second case only.
TEST_F(SavedGameTest, ASaveOfTheCurrentLevelReloadsInPlace) {
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    const struct {
        const char* current;
        bool sameLevel;
    } cases[] = {{"other", true}, {"desert", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        ASSERT_TRUE(m_loader.LoadMap(c.current, false, false));
        g_levelCalls.clear();
        ASSERT_TRUE(m_loader.LoadGame(m_path.c_str()));
        EXPECT_EQ(Contains(g_levelCalls, "scene.load other"), !c.sameLevel);
        EXPECT_EQ(Contains(g_levelCalls, "sound.stopAll"), !c.sameLevel);
        EXPECT_EQ(Contains(g_levelCalls, "scene.unload"), !c.sameLevel);
        EXPECT_EQ(Contains(g_levelCalls, "scene.resetDynamic"), c.sameLevel);
        // Both ways tell the world that a save is being restored; just the one in place adds the
        // reload flag.
        EXPECT_TRUE(Contains(g_levelCalls, c.sameLevel ? "world.load levels/test reload save" : "world.load levels/test save"));
    }
}

TEST_F(SavedGameTest, SaveAndLoadFailuresAreReportedInRed) {
    LogCapture log(LOG_CONSOLE | LOG_ERROR);
    // The folder "none" doesn't exist, so the file can't be opened. The world isn't given an image
    // and no level starts, but the load that was begun is ended and its screen hidden.
    const std::string missing = m_folder.Root() + "/user/Saves/none/test.sav";
    EXPECT_FALSE(m_loader.LoadGame(missing.c_str()));
    EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to load game from '" + missing + "'"));
    EXPECT_FALSE(Contains(g_levelCalls, "world.setImage"));
    EXPECT_TRUE(Contains(g_levelCalls, "ev50007"));
    EXPECT_TRUE(Contains(g_levelCalls, "ev50004:0"));
    EXPECT_FALSE(Contains(g_levelCalls, "ev50001"));

    // A header that fails stops the save before the seal, and no file may appear. Nothing was
    // saved under this path earlier in the test, so its absence is a real check.
    m_world.writeHeaderOk = false;
    g_levelCalls.clear();
    EXPECT_FALSE(m_loader.SaveGame(m_path.c_str()));
    EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to save game to '" + m_path + "'"));
    EXPECT_FALSE(Contains(g_levelCalls, "world.seal"));
    EXPECT_FALSE(std::filesystem::exists(m_path));

    // A header read and a level refused after it: the scripts' reading ends
    // all the same.
    m_world.writeHeaderOk = true;
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    // The header can be read but its level name leaves the data folder, so the load is refused
    // after the world has begun reading. World.endLoad must still come, as it closes what
    // readHeader opened.
    m_world.savedLevel = "../outside";
    g_levelCalls.clear();
    EXPECT_FALSE(m_loader.LoadGame(m_path.c_str()));
    EXPECT_TRUE(Contains(g_levelCalls, "world.readHeader"));
    EXPECT_TRUE(Contains(g_levelCalls, "world.endLoad"));
}

TEST_F(SavedGameTest, ALoadAfterTheStartScreenOrAFailedLoadLoadsTheSavedLevel) {
    // Neither leaves a level loaded, although cl_levelName still names the
    // saved one: the load must bring the level back, not reload in place.
    for (const bool startScreen : {true, false}) {
        SCOPED_TRACE(startScreen ? "start screen" : "failed load");
        // A new application for each round, so the state of the first way of losing the level
        // can't help the second.
        GameApp app(nullptr, nullptr);
        m_scene.loadOk = true;
        ASSERT_TRUE(app.LoadMap("other", false, false));
        ASSERT_TRUE(app.SaveGame(m_path.c_str()));
        if (startScreen) {
            // Both branches take the level away in different ways: the start screen unloads it,
            // the failed load unloads it and then finds no scene. The cvar still says "other" in
            // both, so a loader that compared names alone would choose the reload in place.
            app.OnEvent(KernelEvent{EV_START_SCREEN, 0, 0});
        } else {
            m_scene.loadOk = false;
            ASSERT_FALSE(app.LoadMap("other", false, false));
            m_scene.loadOk = true;
        }
        EXPECT_FALSE(app.GetLevelLoader().IsLevelLoaded());
        g_levelCalls.clear();
        ASSERT_TRUE(app.LoadGame(m_path.c_str()));
        EXPECT_TRUE(Contains(g_levelCalls, "scene.load other"));
        EXPECT_FALSE(Contains(g_levelCalls, "scene.resetDynamic"));
        EXPECT_TRUE(Contains(g_levelCalls, "world.start save"));
        EXPECT_TRUE(app.GetLevelLoader().IsLevelLoaded());
        EXPECT_FALSE(app.IsStartScreenShown());
    }
}

// The old level is gone once the save's level loads: a restore refused
// after that starts the saved level afresh, or the start screen when the
// level does not load at all.
TEST_F(SavedGameTest, ARefusedRestoreStartsTheSavedLevelAfreshOrTheStartScreen) {
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    const struct {
        const char* name;
        const char* current;
        bool restoreOk;
        bool sceneOk;
        bool afresh;
    } cases[] = {
        {"restore refused, another level", "desert", false, true, true},
        {"restore refused, same level", "other", false, true, true},
        {"the saved level does not load", "desert", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scene.loadOk = true;
        // The flags of the row are set after this load, since a scene set to fail would stop the
        // test before the part it checks. The line before undoes the previous row's failing scene.
        ASSERT_TRUE(m_loader.LoadMap(c.current, false, false));
        m_world.loadGameOk = c.restoreOk;
        m_scene.loadOk = c.sceneOk;
        LogCapture log(LOG_CONSOLE | LOG_WARNING | LOG_ERROR);
        g_levelCalls.clear();
        // False in all three rows, even where the level ends up running: the answer tells whether
        // the saved game was restored, not whether there is a level.
        EXPECT_FALSE(m_loader.LoadGame(m_path.c_str()));
        const std::string refused = "Load game: '" + m_path + "' was refused";
        // After the image is let go: unloaded, loaded from the scene without
        // the save and started anew.
        const auto end = std::find(g_levelCalls.begin(), g_levelCalls.end(), "world.endLoad");
        // The rest looks at the calls from endLoad on. Those before it belong to the attempt to
        // restore and hold a scene load of their own in the "desert" rows.
        ASSERT_NE(end, g_levelCalls.end());
        const std::vector<std::string> after(end, g_levelCalls.end());
        if (c.afresh) {
            // "world.load levels/test" without a suffix is the point here: the second load must
            // know nothing of the save. As repeated calls are kept, the comparison also proves
            // that the level is loaded and started once after the refusal.
            const std::vector<std::string> afresh = {"world.endLoad", "scene.unload", "scene.load other",
                                                     "world.load levels/test", "world.physicsScene",
                                                     "world.start"};
            EXPECT_EQ(Only(after, afresh), afresh);
            EXPECT_FALSE(Contains(g_levelCalls, "world.start save"));
            EXPECT_FALSE(Contains(g_levelCalls, "host.startScreen"));
            EXPECT_TRUE(m_loader.IsLevelLoaded());
            EXPECT_TRUE(Contains(log.Texts(LOG_WARNING), refused + ", the level 'other' starts afresh"));
            EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE),
                                 "^3The saved game could not be restored: the level starts afresh"));
        } else {
            // When the scene itself fails there is nothing to start afresh, so the host is asked
            // for the start screen and the loader reports no loaded level.
            EXPECT_TRUE(Contains(g_levelCalls, "host.startScreen"));
            EXPECT_FALSE(Contains(g_levelCalls, "ev50001"));
            EXPECT_FALSE(m_loader.IsLevelLoaded());
            EXPECT_TRUE(Contains(log.Texts(LOG_ERROR),
                                 refused + " and the level 'other' does not load, back to the start screen"));
        }
        // The camera state is read just after a restore that went through, so a refused one must
        // not touch it in any row.
        EXPECT_FALSE(Contains(g_levelCalls, "cameras.readState"));
        EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to load game from '" + m_path + "'"));
        // The console's lines may be hidden: the note says it on screen.
        EXPECT_EQ(std::string(m_loader.GetErrorNote()),
                  "Saved game '" + m_path + "' could not be restored: " +
                      (c.afresh ? "the level starts afresh" : "back to the start screen"));
        EXPECT_FLOAT_EQ(m_loader.GetErrorNoteSeconds(), LevelLoader::kRefusedSaveNoteSeconds);
    }
    m_world.loadGameOk = true;
    m_scene.loadOk = true;
}

// The note is drawn centred near the top while its time runs, broken at
// spaces on a narrow screen; a stalled frame takes only a quarter second of
// it, and the next successful load clears it.
TEST_F(SavedGameTest, TheRefusedRestoreNoteIsDrawnRunsDownAndGoesWithTheNextLoad) {
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    // Leaves a fresh note with its full time behind and sets the world's flag back, so that a load
    // made after it can succeed. It is used again for each way of ending the note.
    auto refuseRestore = [this]() {
        m_world.loadGameOk = false;
        EXPECT_FALSE(m_loader.LoadGame(m_path.c_str()));
        m_world.loadGameOk = true;
        ASSERT_EQ(m_loader.GetErrorNoteSeconds(), LevelLoader::kRefusedSaveNoteSeconds);
    };
    refuseRestore();
    const std::string note = m_loader.GetErrorNote();

    test::DebugTextRecorder text; // 8 x 10 pixel cells
    m_loader.DrawErrorNote(text, 2000);
    ASSERT_EQ(text.drawn.size(), 1u);
    EXPECT_EQ(text.drawn[0].text, note);
    EXPECT_EQ(text.drawn[0].colour, LevelLoader::kErrorNoteColour);
    // Centred by cells: half of what the text leaves free of the width, with integer division as
    // in the drawing code. At 2000 pixels there are 250 cells, enough for the note to stay on one
    // line.
    EXPECT_EQ(text.drawn[0].x, float((2000 - 8 * note.size()) / 2));
    EXPECT_EQ(text.drawn[0].y, 20.0f);
    EXPECT_EQ(text.begins, 1);
    EXPECT_EQ(text.flushes, 1);

    // 400 pixels hold 50 cells: the lines end at words (the path, longer
    // than a line, is broken where the line ends), each centred, at most
    // kErrorNoteLines of them; 160 pixels cut the rest.
    for (const uint32_t width : {400u, 160u}) {
        SCOPED_TRACE(width);
        // Cells are 8 pixels wide, so 400 pixels give 50 columns and 160 pixels give 20.
        const size_t columns = width / 8;
        text.drawn.clear();
        m_loader.DrawErrorNote(text, width);
        ASSERT_GE(text.drawn.size(), 2u);
        ASSERT_LE(text.drawn.size(), LevelLoader::kErrorNoteLines);
        std::string joined;
        for (size_t i = 0; i < text.drawn.size(); ++i) {
            const auto& line = text.drawn[i];
            EXPECT_LE(line.text.size(), columns);
            // The space at which a line is broken must not be left at its end; it would count in
            // the width and shift the centred text.
            EXPECT_NE(line.text.back(), ' ');
            EXPECT_EQ(line.x, float((width - 8 * line.text.size()) / 2));
            EXPECT_EQ(line.y, 20.0f + 10.0f * float(i));
            joined += line.text;
        }
        // Breaking a line swallows the space there, so the joined lines and the note are compared
        // without spaces.
        const auto compact = [](std::string words) {
            words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
            return words;
        };
        if (width == 400u) {
            EXPECT_EQ(compact(joined), compact(note)); // all of it
        } else {
            EXPECT_EQ(text.drawn.size(), LevelLoader::kErrorNoteLines);
            // The shorter text must be the beginning of the note: rfind with position 0 gives 0
            // exactly when the note starts with it. The end may be cut, but words in the middle
            // may not be lost.
            EXPECT_EQ(compact(note).rfind(compact(joined), 0), 0u);
        }
    }

    m_loader.UpdateErrorNote(0.5f);  // counted as 0.25
    m_loader.UpdateErrorNote(-1.0f); // ignored
    m_loader.UpdateErrorNote(0.1f);
    // 0.25 from the capped half second, nothing for the negative time and 0.1 in full: 0.35 s
    // gone.
    EXPECT_FLOAT_EQ(m_loader.GetErrorNoteSeconds(), LevelLoader::kRefusedSaveNoteSeconds - 0.35f);
    // Each second counts as a quarter, so 40 frames take 10 s off. This is enough as long as
    // kRefusedSaveNoteSeconds isn't above 10.35; a longer note needs more frames here.
    for (int frame = 0; frame < 40; ++frame) m_loader.UpdateErrorNote(1.0f);
    EXPECT_EQ(m_loader.GetErrorNoteSeconds(), 0.0f);
    EXPECT_STREQ(m_loader.GetErrorNote(), "");
    text.drawn.clear();
    m_loader.DrawErrorNote(text, 2000);
    EXPECT_TRUE(text.drawn.empty());
    // Three runs came from the draws at 2000, 400 and 160 pixels; the draw after the note ended
    // adds none.
    EXPECT_EQ(text.begins, 3); // no run opened for no note

    // A restore that goes through, or a map loaded without errors, ends it.
    for (const bool byMap : {false, true}) {
        SCOPED_TRACE(byMap ? "map" : "saved game");
        refuseRestore();
        // Forgets lines counted by the refused load, so that the load below can't raise a new note
        // for errors that aren't its own.
        GetLoadErrorCollector().Clear();
        if (byMap) {
            ASSERT_TRUE(m_loader.LoadMap("desert", false, false));
        } else {
            ASSERT_TRUE(m_loader.LoadGame(m_path.c_str()));
        }
        EXPECT_EQ(m_loader.GetErrorNoteSeconds(), 0.0f);
        EXPECT_STREQ(m_loader.GetErrorNote(), "");
    }
}

TEST_F(SavedGameTest, AFailedWriteKeepsTheOldSave) {
    namespace fs = std::filesystem;
    // A save is first written under this name beside the real one and then takes its place, so a
    // write that breaks off can't harm the older save.
    const std::string temporary = m_path + ".tmp";
    auto readSave = [this]() {
        std::ifstream file(m_path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    const std::vector<uint8_t> oldSave = readSave();
    ASSERT_EQ(oldSave, m_world.image);
    EXPECT_FALSE(fs::exists(temporary));

    // Differs from the first body in text and length (12 characters against 11), so the old and
    // the new save can't be taken for each other.
    m_world.saveBody = "A NEWER GAME";
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the path comes
        // in as the argument.
        void (*block)(const std::string& path);
    } cases[] = {
        {"the new file cannot be made",
         [](const std::string& path) { fs::create_directories(path + ".tmp"); }},
        {"the old save cannot be replaced",
         [](const std::string& path) {
             // A folder that isn't empty takes the save's place, so the finished new file can't be
             // moved over it. This row tests the last step of saving, the first one the opening of
             // the temporary file.
             fs::remove(path);
             fs::create_directories(path + "/keep");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked before the path is blocked. In the first row the old save is there and must
        // survive unchanged; that row's clean-up then deletes it, so in the second row there is no
        // old file and the comparison is left out.
        const bool oldFileKept = fs::is_regular_file(m_path);
        c.block(m_path);
        LogCapture log(LOG_CONSOLE);
        EXPECT_FALSE(m_loader.SaveGame(m_path.c_str()));
        EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to save game to '" + m_path + "'"));
        if (oldFileKept) {
            EXPECT_EQ(readSave(), oldSave);
        }
        // No half-made file may stay behind. In the first row the name still belongs to the
        // blocking folder, which isn't a regular file, so the check holds there too.
        EXPECT_FALSE(fs::is_regular_file(temporary));
        // Removes whatever blocked the row, folders with content included, so the next row and the
        // save after the loop find both names free.
        fs::remove_all(temporary);
        fs::remove_all(m_path);
    }

    // Unblocked, the newer save goes through.
    ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
    EXPECT_EQ(readSave(), m_world.image);
    EXPECT_NE(readSave(), oldSave);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(SavedGameTest, ASaveIntoAFileInsteadOfAFolderFails) {
    namespace fs = std::filesystem;
    const std::string saves = m_folder.Root() + "/user/Saves";
    fs::create_directories(m_folder.Root() + "/user");
    // A plain file holds the name of the folder the save needs, so user/Saves/p1 can't be created.
    // The save has to fail with its usual message and leave that file alone.
    std::ofstream(saves) << "not a folder";
    LogCapture log(LOG_CONSOLE | LOG_ERROR);
    EXPECT_FALSE(m_loader.SaveGame(m_path.c_str()));
    EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to save game to '" + m_path + "'"));
    EXPECT_TRUE(fs::is_regular_file(saves));
}

TEST_F(SavedGameTest, ABackslashJoinedPathCreatesItsFolders) {
    // The path the save events build joins its parts with backslashes.
    PathString path(m_folder.Root().c_str());
    path.AppendPath("user");
    path.AppendPath("Saves");
    path.AppendPath("p2");
    path.AppendPath("test.sav");
    // On Linux a backslash is an ordinary character in a file name, so an unconverted path would
    // make one oddly named file and no folders. The check with forward slashes below finds the
    // file only if the path was converted.
    ASSERT_TRUE(m_loader.SaveGame(path.c_str()));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder.Root() + "/user/Saves/p2/test.sav"));
    g_levelCalls.clear();
    // Loading takes the same joined path, so both directions must convert it alike.
    EXPECT_TRUE(m_loader.LoadGame(path.c_str()));
    EXPECT_EQ(m_world.received, m_world.image);
}

TEST_F(SavedGameTest, AnEmptyOrOversizedSaveIsRefusedUnread) {
    std::filesystem::create_directories(m_folder.Root() + "/user/Saves/p1");
    // The two sizes just outside the allowed range, 0 and one byte above the limit. The expected
    // message spells the limit out as 67108864 bytes, so a change of kMaxSaveSize has to be made
    // in that text as well.
    for (const uintmax_t size : {uintmax_t(0), uintmax_t(LevelLoader::kMaxSaveSize) + 1}) {
        SCOPED_TRACE(size);
        std::ofstream(m_path, std::ios::binary | std::ios::trunc).close();
        std::filesystem::resize_file(m_path, size); // sparse: nothing is really written
        LogCapture log(LOG_CONSOLE | LOG_ERROR);
        g_levelCalls.clear();
        EXPECT_FALSE(m_loader.LoadGame(m_path.c_str()));
        EXPECT_TRUE(Contains(log.Texts(LOG_ERROR), "Load game: '" + m_path + "' has " + std::to_string(size) +
                                                       " bytes on disk (1 to 67108864 allowed)"));
        EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to load game from '" + m_path + "'"));
        // The size is checked before the bytes are handed on, so the world doesn't see an image at
        // all.
        EXPECT_FALSE(Contains(g_levelCalls, "world.setImage"));
    }
}

TEST_F(SavedGameTest, ASavedLevelNameMustBeADataName) {
    // Names with steps to a parent folder, names starting at the root with either kind of slash,
    // and no name. A save file can hold any text there, so the loader must check it before it
    // builds a path from it.
    for (const char* name : {"../outside/level", "/etc/level", "levels/../../up", "", "\\rooted"}) {
        SCOPED_TRACE(name);
        m_world.savedLevel = name;
        ASSERT_TRUE(m_loader.SaveGame(m_path.c_str()));
        // A known value to compare with at the end: a refused name must not have been stored as
        // the current level.
        SetLevelNameCvar("desert");
        LogCapture log(LOG_CONSOLE);
        g_levelCalls.clear();
        EXPECT_FALSE(m_loader.LoadGame(m_path.c_str()));
        EXPECT_TRUE(Contains(log.Texts(LOG_CONSOLE), "^1Failed to load game from '" + m_path + "'"));
        // The header has to be read to learn the name, and the load stops right after: no scene,
        // no restore, no start.
        EXPECT_TRUE(Contains(g_levelCalls, "world.readHeader"));
        EXPECT_FALSE(Contains(g_levelCalls, "scene.load " + std::string(name)));
        EXPECT_FALSE(Contains(g_levelCalls, "world.loadGame"));
        EXPECT_FALSE(Contains(g_levelCalls, "ev50001"));
        EXPECT_STREQ(GetLevelNameCvar(), "desert");
    }
}

TEST_F(LevelLoadingTest, TheDefaultLoadingClockMovesWhileTheMainLoopIsBlocked) {
    // Null brings back the real clock. Nothing runs the main loop during the sleep, so a clock
    // that advanced once per frame would stand still and fail the check.
    SetLoadingClock(nullptr);
    const double before = LoadingClockNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(LoadingClockNow(), before);
}

TEST_F(LevelLoadingTest, AReloadInTheStartScreenLeavesTheStartToTheToolModes) {
    // The tool modes load a map of their own, which starts (or fails) in its
    // own flow; the reload around it must not start the game a second time.
    for (const bool mapLoads : {true, false}) {
        SCOPED_TRACE(mapLoads ? "the tool map loads" : "the tool map is missing");
        m_scene.loadOk = mapLoads;
        // A complete load inside the reload, made with the same loader. It has its own begin,
        // start and end, and the reload must notice that it has nothing left to start.
        m_host.toolModes = [this]() { m_loader.LoadMap("toolmap", false, false); };
        // Set for each row, as a load that was made leaves the start screen behind.
        m_loader.SetStartScreen(true);
        g_levelCalls.clear();
        m_loader.ReloadMap();
        const auto count = [](const char* call) {
            return std::count(g_levelCalls.begin(), g_levelCalls.end(), call);
        };
        EXPECT_EQ(count("host.toolModes"), 1);
        // Exact counts matter: one start when the tool map loads, none when it doesn't. A second
        // start would come from the reload around it.
        EXPECT_EQ(count("world.start"), mapLoads ? 1 : 0);
        EXPECT_EQ(count("ev50001"), mapLoads ? 1 : 0);
        // The nested load has its own hook and state; neither it nor the outer reload may leave
        // them behind.
        EXPECT_EQ(m_loader.GetLoadState(), LevelLoader::kLoadNone);
        EXPECT_EQ(GetLoadingHook(), &NoLoadingHook);
        EXPECT_FALSE(IsLevelLoading());
    }
    m_host.toolModes = nullptr;
}

// A profile name becomes one folder, so slashes of both kinds, ".." and control characters are
// refused, while a space is fine. An empty name is accepted too.
TEST_F(LevelLoadingTest, ProfileFoldersAreOneFolderName) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {{"", true},      {"player1", true}, {"a/b", false},  {"..", false},
                 {"x\\y", false}, {"\x01", false},   {"/abs", false}, {"ok name", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LevelLoader::ValidateProfileFolder(c.name), c.accepted);
    }
    GameApp app(nullptr, nullptr);
    for (const char* refused : {"a/b", "..", "x\\y", "\x01"}) {
        SCOPED_TRACE(refused);
        LogCapture log(LOG_ERROR);
        g_levelCalls.clear();
        // The event carries the name as a pointer in its integer parameter, so the text must live
        // until OnEvent returns; string literals do.
        app.OnEvent(KernelEvent{EV_SAVE_GAME, reinterpret_cast<intptr_t>(refused), 0});
        EXPECT_FALSE(Contains(g_levelCalls, "world.writeHeader"));
        app.OnEvent(KernelEvent{EV_LOAD_GAME, reinterpret_cast<intptr_t>(refused), 0});
        // Refused before the load begins, so not even the begin event is sent. Saving and loading
        // log one error each, which gives the two lines expected next.
        EXPECT_FALSE(Contains(g_levelCalls, "ev50002"));
        EXPECT_EQ(log.Texts(LOG_ERROR).size(), 2u);
        // The failure event is posted, so it reaches the recorder with this dispatch.
        GetKernel()->Dispatch();
        EXPECT_TRUE(Contains(g_levelCalls, "ev50013"));
    }
}

// Checks the map cvars against a real script server. Server and cvars belong to the whole process,
// so TearDown gives the cvars their defaults and shuts the server down for the tests that follow.
class MapCvarTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        ASSERT_TRUE(m_data.Create("kyv-mapcvars"));
        ASSERT_TRUE(m_data.Index());
    }
    void TearDown() override {
        for (const char* name :
             {"cl_minimapOrientation", "cl_minimapOrientation_1", "cl_maximapMode", "cl_maximapMode_1"})
            if (Cvar* cvar = FindCvar(name)) cvar->SetFromString(cvar->GetDefault());
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }
    test::TempDataFolder m_data;
};

TEST_F(MapCvarTest, TheMapCvarsCallTheUiWithTheirPlayer) {
    // Without a script server the change is taken and nothing is called.
    ASSERT_FALSE(GetScriptServer().IsStarted());
    // Setting the cvar must succeed with no server to call, since a cvar can be set before the
    // scripts are up.
    EXPECT_TRUE(FindCvar("cl_maximapMode")->SetInt(3));
    EXPECT_EQ(FindCvar("cl_maximapMode")->GetInt(), 3);

    ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "calls = '' UI = {} "
        "function UI:MinimapSetOrientation(v, p) calls = calls .. 'o' .. v .. ',' .. p .. ';' end "
        "function UI:MaximapSetMode(v, p) calls = calls .. 'm' .. v .. ',' .. p .. ';' end"));
    const struct {
        const char* cvar;
        int32_t value;
        const char* call;
    } cases[] = {
        {"cl_minimapOrientation", 0, "o0,0;"},
        {"cl_minimapOrientation_1", 2, "o2,1;"},
        {"cl_maximapMode", 1, "m1,0;"},
        {"cl_maximapMode_1", 4, "m4,1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cvar);
        // Emptied for each row, so the text holds the calls of this one change.
        ASSERT_TRUE(GetScriptServer().ExecuteString("calls = ''"));
        EXPECT_TRUE(FindCvar(c.cvar)->SetInt(c.value));
        EXPECT_EQ(test::ScriptGlobalText(GetScriptServer().GetState(), "calls"), c.call);
    }

    // A failing call is reported on the console and the value is kept.
    ASSERT_TRUE(GetScriptServer().ExecuteString("function UI:MaximapSetMode() error('no map here') end"));
    LogCapture log(LOG_CONSOLE);
    EXPECT_TRUE(FindCvar("cl_maximapMode")->SetInt(7));
    EXPECT_EQ(FindCvar("cl_maximapMode")->GetInt(), 7);
    const std::vector<std::string> lines = log.Texts(LOG_CONSOLE);
    ASSERT_EQ(lines.size(), 1u);
    // The line must begin with the prefix, while the error's text is searched for anywhere after
    // it, as Lua puts the place of the error in front of the message.
    EXPECT_EQ(lines[0].rfind("Script error: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("no map here"), std::string::npos) << lines[0];
}

// The bar on the recording device: a frame of its own, cleared to black,
// with the bar cleared grey, ended and presented; a step within 0.05 s draws
// nothing, and an empty bar (f = 0) clears no rectangle.
class LoadingBarRecordingTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-loading-bar-XXXXXX"); }
    // The clock, the hook and the loading flag are global and are set back before the recording
    // device's own tear-down.
    void TearDown() override {
        SetLoadingClock(nullptr);
        InstallLoadingHook(nullptr);
        SetLevelLoading(false);
        RecordingRenderFixture::TearDown();
    }
};

TEST_F(LoadingBarRecordingTest, EachDrawIsAWholeFrame) {
    SetLoadingClock(&FakeClock);
    g_clockStep = 0.0;
    g_now = 10.0;
    LoadingScreen_DrawBar(LOADING_BEGIN);
    // Forgets what the beginning recorded, so the counts cover the step alone. At 10.01 only 0.01
    // s have passed and nothing may be presented.
    Rec()->ClearCalls();
    g_now = 10.01;
    LoadingScreen_DrawBar(LOADING_STEP);
    EXPECT_EQ(Rec()->CountCalls(gfx::Call::Present), 0u);

    g_now = 12.0;
    LoadingScreen_DrawBar(LOADING_STEP);
    // The end comes at the same time as the step and still draws, so two whole frames are
    // expected: one for the step at 2 s and one with the full bar.
    LoadingScreen_DrawBar(LOADING_END);
    m_render->ClearRenderThread();
    std::vector<std::string> order;
    // The device's calls are cut down to the ones that make up a frame. A clear without rectangles
    // in black is the background, and one with a single rectangle in grey is the bar.
    for (const gfx::RecordedCall& c : Rec()->Calls()) {
        if (c.call == gfx::Call::BeginScene) order.push_back("begin");
        if (c.call == gfx::Call::Clear && c.a == 0 && c.c == 0xFF000000u) order.push_back("clear");
        if (c.call == gfx::Call::Clear && c.a == 1 && c.c == 0xFF888888u) order.push_back("bar");
        if (c.call == gfx::Call::EndScene) order.push_back("end");
        if (c.call == gfx::Call::Present) order.push_back("present");
    }
    const std::vector<std::string> frame = {"begin", "clear", "bar", "end", "present"};
    std::vector<std::string> want = frame;
    want.insert(want.end(), frame.begin(), frame.end());
    EXPECT_EQ(order, want);
    EXPECT_FLOAT_EQ(LoadingScreen_GetLastBarFraction(), 1.0f);

    g_now = 20.0;
    LoadingScreen_DrawBar(LOADING_BEGIN);
    Rec()->ClearCalls();
    // Ten seconds after the beginning the bar has wrapped round to empty. The frame is still
    // presented, but no clear with a rectangle may occur, since a bar of no width has none.
    g_now = 30.0; // a whole cycle: f = 0
    LoadingScreen_DrawBar(LOADING_STEP);
    m_render->ClearRenderThread();
    EXPECT_NEAR(LoadingScreen_GetLastBarFraction(), 0.0f, 1e-4f);
    EXPECT_EQ(Rec()->CountCalls(gfx::Call::Present), 1u);
    for (const gfx::RecordedCall& c : Rec()->Calls()) EXPECT_FALSE(c.call == gfx::Call::Clear && c.a == 1);
}

// The game frame draws the game application's note over the picture, and
// nothing once it is gone.
class ErrorNoteFrameTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-error-note-XXXXXX"); }
    void SetUp() override {
        RecordingRenderFixture::SetUp();
        m_saved = GetGameServices();
        // A copy with one entry changed: the text goes to the recorder, and the services the
        // render fixture set up stay in use. TearDown puts the saved table back.
        GameServices s = m_saved;
        s.text = &m_text;
        SetGameServices(s);
    }
    void TearDown() override {
        // The application is a local of the test and gone by now, so the global pointer to it must
        // be cleared before anything uses it.
        SetGameApp(nullptr);
        SetGameServices(m_saved);
        RecordingRenderFixture::TearDown();
    }
    test::DebugTextRecorder m_text;
    GameServices m_saved;
};

TEST_F(ErrorNoteFrameTest, TheFrameDrawsTheNoteWhileItRuns) {
    test::DebugTextRecorder& text = m_text;
    GameApp app(nullptr, nullptr);
    SetGameApp(&app);
    app.GetLevelLoader().SetErrorNote("Saved game 'x' could not be restored: the level starts afresh", 3.0f);
    ASSERT_TRUE(m_render->RecordFrame());
    m_render->ClearRenderThread();
    // Counts by text and colour, so other text drawn in the same frame doesn't matter.
    const auto drawnNote = [&text]() {
        return std::count_if(
            text.drawn.begin(), text.drawn.end(), [](const test::DebugTextRecorder::Drawn& d) {
                return d.text == "Saved game 'x' could not be restored: the level starts afresh" &&
                       d.colour == LevelLoader::kErrorNoteColour;
            });
    };
    EXPECT_EQ(drawnNote(), 1);

    // Twelve steps of 0.25 s use up the 3 s exactly, as these values have no rounding in a float.
    // A quarter second is also the most one update takes off, so larger steps wouldn't need fewer
    // frames.
    for (int frame = 0; frame < 12; ++frame) app.GetLevelLoader().UpdateErrorNote(0.25f);
    text.drawn.clear();
    ASSERT_TRUE(m_render->RecordFrame());
    m_render->ClearRenderThread();
    EXPECT_EQ(drawnNote(), 0);
}

} // namespace
} // namespace kyv
