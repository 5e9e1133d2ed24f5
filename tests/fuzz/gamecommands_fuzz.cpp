// Fuzz target: the game application's developer commands and the game's own
// console commands. Each input is run as command text through the command
// buffer with the developer commands registered over neighbours that answer
// "found" and "done", so the handlers reach their deeper steps, and with a
// game logic holding a small level (a crate with a body and a lamp without
// one), so the game's commands act on real entities. Checked: every path
// handed to a writer lies inside the user folder without a ".." part or is a
// data name in the level's folder (the default files), every name handed to
// a reader is a data name, a stacked pyramid stays within its row limit, and
// no file outside the user folder is made or changed (the level's own
// Scene.xml excepted, which the environment settings save writes back): the
// commands run from a working folder inside the temporary folder, so a
// relative target lands where the check sees it, and the absolute targets
// the seeds name are checked by name. Every input starts from the same
// state: the level is loaded again after it, and the level queue and the
// vehicle commands' counters are emptied before it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../app/QuietServices.h"
#include "FuzzSupport.h"
#include "app/GameAppCommands.h"
#include "app/Services.h"
#include "core/ClassInfo.h"
#include "core/CommandBuffer.h"
#include "core/FileServer.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelQueue.h"
#include "world/vehicles/VehicleCommands.h"

namespace fuzz_gamecommands {

using namespace kyv;

// The highest row of a held pyramid (64 rows of copies 1 high) lies below
// this height; the camera stands lower.
constexpr float kMaxSpawnHeight = 64.0f;

// The folder the process was started in, current again between inputs:
// libFuzzer writes what it finds through relative names.
std::filesystem::path g_startFolder;

void Check(bool condition) {
    if (condition) return;
    std::error_code ignored;
    if (!g_startFolder.empty()) std::filesystem::current_path(g_startFolder, ignored);
    std::abort();
}

constexpr char kLevelFolder[] = "levels/fuzz";

void CheckWritePath(const char* path) {
    Check(path != nullptr);
    const std::string text(path);
    // A level default file: a data name in the level's folder.
    const std::string level = std::string(kLevelFolder) + "/";
    if (text.compare(0, level.size(), level) == 0) {
        Check(FileServer::IsDataName(path));
        return;
    }
    const std::string folder = fuzz::UserFolderPath();
    Check(text.compare(0, folder.size(), folder) == 0);
    // No ".." component after the folder ("..nmb" is a plain file name).
    size_t start = folder.size();
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        Check(text.compare(start, end - start, "..") != 0);
        start = end + 1;
    }
}

void CheckReadName(const char* name) { Check(FileServer::IsDataName(name)); }

class Cameras : public test::QuietCameras {
public:
    bool GetGameCamera(Vec3& p, Vec3& t, Vec3& u) const override {
        p = Vec3(0.0f, 1.0f, 0.0f);
        t = Vec3(0.0f, 1.0f, 5.0f);
        u = Vec3(0.0f, 1.0f, 0.0f);
        return true;
    }
    bool GetViewBasis(Vec3& r, Vec3& u, Vec3& f, float& a, float& b) const override {
        r = Vec3(1.0f, 0.0f, 0.0f);
        u = Vec3(0.0f, 1.0f, 0.0f);
        f = Vec3(0.0f, 0.0f, 1.0f);
        a = 1.0f;
        b = 1.0f;
        return true;
    }
    bool SavePreset(int32_t) override { return true; }
    bool StartRecording(const char* path) override {
        CheckWritePath(path);
        return true;
    }
    void ListCameraNames(void (*visit)(const char*, void*), void* user) const override { visit("cam01", user); }
};

class Entities : public test::QuietEntities {
public:
    int32_t Find(const char*) const override { return 1; }
    bool Exists(int32_t id) const override { return id >= 0 && id < 8; }
    bool IsKind(int32_t, EntityKind) const override { return true; }
    bool DefinitionExists(const char*) const override { return true; }
    int32_t Spawn(const char*, const char*, const Vec3& position, const Vec3&) override {
        Check(position.y < kMaxSpawnHeight);
        return 2;
    }
    bool GetDefinitionModelHalfExtent(const char*, Vec3& half) override {
        half = Vec3(0.5f, 0.5f, 0.5f);
        return true;
    }
};

class World : public test::QuietWorld {
public:
    bool HasGameLogic() const override { return true; }
    const char* GetLevelFolder() const override { return kLevelFolder; }
};

class Ai : public test::QuietAi {
public:
    bool HasWorldGraph() const override { return true; }
    bool SaveNavMesh(const char* path, int32_t) override {
        CheckWritePath(path);
        return true;
    }
    bool SaveWorldGraphLua(const char* path) override {
        CheckWritePath(path);
        return true;
    }
    bool SaveWorldGraph(const char* path) override {
        CheckWritePath(path);
        return true;
    }
    bool LoadWorldGraph(const char* name) override {
        CheckReadName(name);
        return true;
    }
    bool LoadWorldGraphLua(const char* name) override {
        CheckReadName(name);
        return true;
    }
};

class Physics : public test::QuietPhysics {
public:
    bool RayTestClosest(const Vec3&, const Vec3& to, uint32_t, uint32_t, RayHit& hit) const override {
        hit.position = to * 0.5f;
        hit.normal = Vec3(0.0f, 1.0f, 0.0f);
        hit.entity = 1;
        return true;
    }
};

class Sound : public test::QuietSound {
public:
    bool PlayVideo(const char* file, int32_t) override {
        CheckReadName(file);
        return true;
    }
};

// The game logic's level: the data files a start-up reads and the level's
// entity file. Its folder is the one the application's services name.
constexpr char kGameLevel[] = "levels/fuzz/";
constexpr char kLevelScene[] =
    "<Scene><EntityContainer>"
    "<Entity Name='fuzz_crate' Def='crate' Pos='1 1 1'/>"
    "<Entity Name='fuzz_lamp' Def='marker' Pos='2 1 2'/>"
    "</EntityContainer><RelationshipTable/></Scene>";

void PutGameData() {
    const struct {
        const char* name;
        const char* text;
    } files[] = {
        {"scripts/kyvsys.lua", ""},
        {"scripts/kyvdebug.lua", ""},
        {"scripts/kyvnetwork.lua", ""},
        {"scripts/ai/main.lua", "ai = {}"},
        {"gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }"},
        {"gamedata/def/main.lua",
         "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' }, marker = { class = 'BaseEntity' },"
         " crate = { class = 'BaseEntity', physics = { solid_type = 2 } },"
         " EnvironmentSettings = { class = 'EnvironmentSettings' } }"},
        {"gamedata/physics/main.lua", ""},
        {"gamedata/VehicleSettings.lua",
         "local function kits(n) local t = {} for i = 1, n do t[i] = { 0, 0, 0, 0, 0 } end return t end "
         "VehDef = {} Upgrade_BodyKit = kits(6) Upgrade_EngineKit = kits(6) Upgrade_SuspensionKit = kits(6) "
         "Upgrade_TeamKit = kits(4) Upgrade_AwardKit = kits(5) Upgrade_MinMax = {}"},
        {"levels/fuzz/scene.xml", kLevelScene},
    };
    for (const auto& file : files) Check(fuzz::PutDataFile(file.name, file.text));
}

// Kept until the process ends: destroyed at exit it would outlive the
// timer and the other statics its shutdown touches.
ai::GameLogic* g_logic = nullptr;

// The level loaded afresh: what one input spawned, moved or removed is gone
// for the next.
void LoadGameLevel() {
    Check(g_logic->ReloadGameData());
    g_logic->LoadLevel(kGameLevel, false, false, false, false);
    Check(g_logic->PrepareLevelPhysics());
}

// Every file outside the user folder with its bytes.
using FileImage = std::map<std::string, std::string>;
FileImage g_outside;

// The folder current while an input runs, deep enough that the seeds'
// "../.." stays inside the temporary folder.
std::string WorkFolder() { return fuzz::TempRoot() + "/work/a/b"; }

// Absolute targets the seeds name, outside the temporary folder.
constexpr const char* kAbsoluteTargets[] = {"/tmp/abs.xml", "/abs/graph"};
std::map<std::string, bool> g_absoluteTargetsBefore;

bool Exists(const char* path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

FileImage FilesOutsideUserFolder() {
    namespace fs = std::filesystem;
    const std::string user = fuzz::UserFolderPath();
    FileImage files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(fuzz::TempRoot(), error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        if (path.compare(0, user.size(), user) == 0) continue;
        if (!it->is_regular_file()) continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[path] = bytes.str();
    }
    return files;
}

// Nothing outside the user folder was made or changed, but the level's own
// entity file, which is put back.
void CheckFilesOutsideUserFolder() {
    const std::string scene = fuzz::DataFolder() + "/levels/fuzz/scene.xml";
    FileImage now = FilesOutsideUserFolder();
    if (now[scene] != g_outside[scene]) {
        Check(fuzz::PutDataFile("levels/fuzz/scene.xml", kLevelScene));
        now[scene] = g_outside[scene];
    }
    Check(now == g_outside);
    for (const char* path : kAbsoluteTargets) Check(Exists(path) == g_absoluteTargetsBefore[path]);
}

Cameras g_cameras;
Entities g_entities;
World g_world;
Ai g_ai;
Physics g_physics;
Sound g_sound;

bool Prepare() {
    PutGameData();
    fuzz::StartFileServer();
    fuzz::StartCommands();
    GameServices services;
    services.cameras = &g_cameras;
    services.entities = &g_entities;
    services.world = &g_world;
    services.ai = &g_ai;
    services.physics = &g_physics;
    services.sound = &g_sound;
    SetGameServices(services);
    GameAppCommands::Register();

    if (!kyvUnk::s_classInfo.IsRegistered()) ClassInfo::ResetRegistry();
    Check(GetScriptServer().Init());
    PhysicsWorld::Init();
    GetScene().m_bounds = BoundingBox{Vec3{-50.0f, -10.0f, -50.0f}, Vec3{50.0f, 20.0f, 50.0f}};
    g_logic = new ai::GameLogic();
    Check(g_logic->Init()); // registers the game's commands
    ai::SetGameLogic(g_logic);
    LoadGameLevel();
    std::filesystem::create_directories(WorkFolder());
    g_outside = FilesOutsideUserFolder();
    // One already there (not made by this program) is left to its owner.
    for (const char* path : kAbsoluteTargets) g_absoluteTargetsBefore[path] = Exists(path);
    g_startFolder = std::filesystem::current_path();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (size >= 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // What an earlier input queued or counted.
    ai::LevelQueue_Clear();
    ai::ResetVehicleCommandState();
    std::filesystem::current_path(WorkFolder());
    fuzz::Reached();
    CommandBuffer& buffer = GetCommandBuffer();
    if (buffer.Append(text.c_str())) {
        for (int calls = 0; buffer.GetLength() > 0 && calls < 64 * (CommandBuffer::kMaxWait + 1); ++calls)
            buffer.Execute();
    }
    fuzz::ResetCommandState();
    GameAppCommands::ResetFreeFly();
    std::filesystem::current_path(g_startFolder);
    CheckFilesOutsideUserFolder();
    LoadGameLevel();
    return 0;
}

} // namespace fuzz_gamecommands
