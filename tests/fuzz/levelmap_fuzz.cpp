// Fuzz target: a level's scene file (.map). Each input becomes
// levels/fuzz/fuzz.map of a data folder that also holds the zone file
// fuzz_zones (two hull zones of the level generator, one quad-tree level
// deep, joined by portals), and the scene loads "levels\fuzz\fuzz" over the
// recording device and the model manager, then unloads it. A loaded scene
// must keep at most 8 zones in its table, at most 9 decal and 6 grass
// folders, and take every decal, grass and navigation-mesh folder of the map
// from a name that stays below the data root; the unload must leave no zone,
// portal or zone model behind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "platform/gfx/GfxDevice.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGen.h"

namespace fuzz_levelmap {

using namespace kyv;

constexpr const char* kScene = "levels\\fuzz\\fuzz";

void StartLevel() {
    fuzz::StartFileServer();
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
    ModelManager::Create();
    levelgen::LevelDesc level = levelgen::MakeGridLevel(2, 1, 16.0f);
    level.name = "fuzz";
    if (!levelgen::WriteLevel(level, fuzz::DataFolder() + "/levels/fuzz")) std::abort();
    GetFileServer()->Rescan();
}

void CheckFolders(const std::vector<FixedString<251>>& folders, size_t limit) {
    if (folders.empty() || folders.size() > limit) std::abort();
    // Entry 0 is the scene folder itself; the others come from the map.
    for (size_t i = 1; i < folders.size(); ++i)
        if (Scene::WhyNotDataRelative(folders[i].c_str()) != nullptr) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (StartLevel(), true);
    (void)ready;
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/levels/fuzz/fuzz.map", data, size)) std::abort();

    fuzz::ReachedIfIndexed("levels/fuzz/fuzz.map");
    Scene& scene = GetScene();
    if (scene.Load(kScene)) {
        if (scene.m_zones.size() > kSceneMaxZones || scene.m_zoneCount != scene.m_zones.size()) std::abort();
        CheckFolders(scene.m_decalFolders, 9);
        CheckFolders(scene.m_grassFolders, 6);
        if (Scene::WhyNotDataRelative(scene.m_navMeshFolder.c_str()) != nullptr) std::abort();
    }
    scene.Unload();
    if (!scene.m_zones.empty() || !scene.m_portals.empty() || !scene.m_zoneModels.empty() ||
        scene.m_leafCount != 0)
        std::abort();
    return 0;
}

} // namespace fuzz_levelmap
