// Fuzz target: the game application's developer commands. Each input is
// run as command text through the command buffer with the developer
// commands registered over neighbours that answer "found" and "done", so the
// handlers reach their deeper steps. Checked: every path handed to a writer
// lies inside the user folder without a ".." part or is a data name in the
// level's folder (the default files), every name handed to a reader is a data
// name, and a stacked pyramid stays within its row limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/CommandBuffer.h"
#include "core/FileServer.h"
#include "app/GameAppCommands.h"
#include "app/Services.h"

namespace fuzz_gamecommands {

using namespace kyv;

// The highest row of a held pyramid (64 rows of copies 1 high) lies below
// this height; the camera stands lower.
constexpr float kMaxSpawnHeight = 64.0f;

void Check(bool condition) {
    if (!condition) std::abort();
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

class Cameras : public CameraService {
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

class Entities : public EntityService {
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

class World : public GameWorldService {
public:
    bool HasGameLogic() const override { return true; }
    const char* GetLevelFolder() const override { return kLevelFolder; }
};

class Ai : public AiService {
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

class Physics : public PhysicsService {
public:
    bool RayTestClosest(const Vec3&, const Vec3& to, uint32_t, uint32_t, RayHit& hit) const override {
        hit.position = to * 0.5f;
        hit.normal = Vec3(0.0f, 1.0f, 0.0f);
        hit.entity = 1;
        return true;
    }
};

class Sound : public SoundService {
public:
    bool PlayVideo(const char* file, int32_t) override {
        CheckReadName(file);
        return true;
    }
};

Cameras g_cameras;
Entities g_entities;
World g_world;
Ai g_ai;
Physics g_physics;
Sound g_sound;

bool Prepare() {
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
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    if (size >= 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    CommandBuffer& buffer = GetCommandBuffer();
    if (buffer.Append(text.c_str())) {
        for (int calls = 0; buffer.GetLength() > 0 && calls < 64 * (CommandBuffer::kMaxWait + 1); ++calls)
            buffer.Execute();
    }
    fuzz::ResetCommandState();
    GameAppCommands::ResetFreeFly();
    return 0;
}

} // namespace fuzz_gamecommands
