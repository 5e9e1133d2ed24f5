// Fuzz target: a landscape's surface description. Each input is the text of
// the description file (and of every file it includes), read twice into a
// small landscape (its base material and one sector drawing six layers):
// once as the first load and once as a reload over the tables the first
// one left. The tables must stay within their 16 entries with the invisible
// surface last, a reload must keep the materials of the indices it had, a
// failed load must change nothing, and resetting the landscape must give
// back every material, instance and texture. Materials come from the
// default pattern of a material manager without a shader cache.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "scene/Landscape.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

namespace fuzz_landsurfaces {

using namespace kyv;

constexpr const char* kPath = "levels\\fuzz\\surfaces.txt";

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false) || !rend::GetMaterialManager()) std::abort();
}

// The tables a load may change.
struct Tables {
    LandscapeSurface surfaces[kLandscapeMaxSurfaces];
    rend::Material* materials[kLandscapeMaxSurfaces];
    uint32_t mud[kLandscapeMaxSurfaces];
    uint32_t effects[kLandscapeMaxSurfaces];
    uint32_t xz;
    uint32_t count;
    PathString file;
};

Tables Snapshot(const Landscape& land) {
    Tables t{};
    for (uint32_t i = 0; i < kLandscapeMaxSurfaces; ++i) {
        t.surfaces[i] = land.m_surfaces[i];
        t.materials[i] = land.m_surfaceMaterials[i];
        t.mud[i] = land.m_mudColors[i];
        t.effects[i] = land.m_effectsColors[i];
    }
    t.xz = land.m_xzUvMapSurfaces;
    t.count = land.m_surfaceCount;
    t.file = land.m_surfaceFile;
    return t;
}

bool Same(const Tables& a, const Tables& b) {
    for (uint32_t i = 0; i < kLandscapeMaxSurfaces; ++i) {
        if (!(a.surfaces[i].m_name == b.surfaces[i].m_name) ||
            !(a.surfaces[i].m_materialName == b.surfaces[i].m_materialName))
            return false;
        if (a.materials[i] != b.materials[i] || a.mud[i] != b.mud[i] || a.effects[i] != b.effects[i]) return false;
    }
    return a.xz == b.xz && a.count == b.count && a.file == b.file;
}

void CheckTables(const Landscape& land) {
    const uint32_t count = land.m_surfaceCount;
    if (count == 0 || count > kLandscapeMaxSurfaces) std::abort();
    const uint32_t invisible = count - 1;
    if (!(land.m_surfaces[invisible].m_name == "Invisible") || land.m_surfaceMaterials[invisible] != nullptr)
        std::abort();
    for (uint32_t i = 0; i < invisible; ++i) {
        if (land.m_surfaceMaterials[i] == nullptr || land.m_surfaceMaterials[i]->refs.load() < 1) std::abort();
        if ((land.m_mudColors[i] >> 24) != 0xFFu || (land.m_effectsColors[i] >> 24) != 0x7Fu) std::abort();
    }
    const LandscapeSector& sector = land.m_sectors[0];
    for (uint32_t i = 0; i < sector.m_layerCount; ++i) {
        const rend::MaterialInstance* instance = sector.m_layerInstances[i];
        const rend::Material* material = land.m_surfaceMaterials[sector.m_layerSurfaces[i]];
        if ((instance == nullptr) != (material == nullptr)) std::abort();
        if (instance && instance->material != material) std::abort();
    }
}

// Loads the input; a failure must leave the tables as they were.
bool LoadChecked(Landscape& land) {
    const Tables before = Snapshot(land);
    const bool loaded = land.LoadSurfaces(kPath);
    if (!loaded && !Same(before, Snapshot(land))) std::abort();
    if (land.m_surfaceCount > 0) CheckTables(land);
    return loaded;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), true);
    (void)ready;
    fuzz::ServeIncludesFrom(data, size);
    rend::FlushTextureReleases();
    const uint32_t textures = rend::GetTextureCount();
    {
        Landscape land;
        if (!land.SetGrid(64, 32, 2.0f, 0.0f)) std::abort();
        land.CreateMaterial(); // the base material whose maps the surfaces share
        land.m_sectors = new LandscapeSector[1];
        land.m_sectorCount = 1;
        LandscapeSector& sector = land.m_sectors[0];
        sector.m_layerCount = kLandscapeMaxLayers;
        sector.m_layerFlags = 0x15;
        for (uint32_t i = 0; i < kLandscapeMaxLayers; ++i) sector.m_layerSurfaces[i] = uint8_t(i * 2);

        if (LoadChecked(land)) {
            rend::Material* kept[kLandscapeMaxSurfaces];
            std::memcpy(kept, land.m_surfaceMaterials, sizeof(kept));
            const uint32_t old = land.m_surfaceCount - 1u;
            // The reload reads the same text: every index keeps its material.
            if (!LoadChecked(land)) std::abort();
            for (uint32_t i = 0; i < old; ++i)
                if (land.m_surfaceMaterials[i] != kept[i]) std::abort();
        }
        land.Reset();
    }
    rend::FlushTextureReleases();
    if (rend::GetTextureCount() != textures) std::abort();
    return 0;
}

} // namespace fuzz_landsurfaces
