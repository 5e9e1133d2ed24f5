// Fuzz target: a level's zone file. Each input is parsed as a chunk file in
// memory and its zone, portals and checksum chunks are loaded into the scene
// without a model, the load is finished and the scene is unloaded. A loaded
// scene must keep its zone table, portal runs and scratch arrays within
// their limits, the reach queries must end on whatever portals it holds, and
// the visibility walk from each zone must keep within its step budget.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"

namespace fuzz_scenezonefile {

using namespace kyv;

constexpr const char* kName = "levels\\fuzz\\fuzz_zones";

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
}

bool InRun(const Portal* run, uint32_t count, const Scene& scene) {
    if (count == 0) return true;
    const Portal* first = scene.m_portals.data();
    return run >= first && run + count <= first + scene.m_portals.size();
}

void CheckScene(const Scene& scene) {
    if (scene.m_zones.size() > kSceneMaxZones || scene.m_zoneCount != scene.m_zones.size()) std::abort();
    if (scene.m_hullZoneCount + scene.m_openZoneCount != scene.m_zones.size()) std::abort();
    size_t largest = 0;
    uint32_t total = 0;
    for (uint32_t slot = 0; slot < scene.m_zones.size(); ++slot) {
        const ZoneEntry& entry = scene.m_zones[slot];
        if (entry.m_zone == nullptr || entry.m_slot != slot || entry.m_index >= kSceneZoneIndexLimit) std::abort();
        if (slot > 0 && scene.m_zones[slot - 1].m_index >= entry.m_index) std::abort();
        if (scene.m_zoneIndices.Rank(entry.m_index) != slot) std::abort();
        if (!InRun(entry.m_portals, entry.m_portalCount, scene) ||
            !InRun(entry.m_occluders, entry.m_occluderCount, scene))
            std::abort();
        largest = entry.m_zone->m_nodes.size() > largest ? entry.m_zone->m_nodes.size() : largest;
        total += uint32_t(entry.m_zone->m_nodes.size());
    }
    if (scene.m_nodeTotal != total || scene.m_nodeQueue.size() < largest + 1 || scene.m_leafScratch.size() < total)
        std::abort();
    uint32_t occluders = 0;
    for (const Portal& portal : scene.m_portals) {
        if (portal.m_zone >= scene.m_zones.size() || portal.m_target >= scene.m_zones.size()) std::abort();
        if (portal.m_pointCount > rend::Portal::kMaxPoints || portal.m_polygon.pointCount != portal.m_pointCount)
            std::abort();
        occluders += portal.IsOccluder() ? 1u : 0u;
    }
    if (scene.m_occluderStore.size() != (occluders > 0 ? size_t(double(occluders) * 1.5 + 5.0) : 0u)) std::abort();
}

// Every reach query from a few points of every zone.
void Query(Scene& scene) {
    for (uint32_t slot = 0; slot < scene.m_zones.size(); ++slot) {
        const BoundingBox bounds = scene.m_zones[slot].m_zone->m_bounds;
        const Vec3 centre = (bounds.min + bounds.max) * 0.5f;
        const Vec3 points[] = {centre, bounds.min, bounds.max};
        for (const Vec3& p : points) {
            uint32_t mask = 0;
            scene.FindZone(p);
            scene.HullZonesNearBox(bounds, p, mask);
            scene.OpenZonesNearBox(bounds, mask);
            scene.ZonesNearSphere(p, 1000.0f, mask);
            scene.OpenZonesNearSphere(p, 1000.0f, mask);
            const Vec3 origin{};
            scene.ZonesSeenThroughPortals(bounds, p, mask, &origin, 1);
            if (mask >> scene.m_zones.size() != 0) std::abort();
        }
        // The portal walk from the zone's centre, looking along +X.
        Camera camera;
        camera.m_position = centre;
        camera.m_target = centre + Vec3{1, 0, 0};
        camera.m_changed = 1;
        scene.TraverseFromZone(camera, int(slot), 1u);
        if (scene.m_travSteps > kMaxPortalSteps) std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), true);
    (void)ready;

    ChunkFile file;
    if (ChunkFile::Parse(kName, file, data, size) != CHUNKFILE_OK) return 0;
    fuzz::Reached();
    Scene& scene = GetScene();
    scene.LoadZoneChunks(file, kName, nullptr);
    scene.FinishLoad();
    CheckScene(scene);
    Query(scene);
    scene.Unload();
    if (!scene.m_zones.empty() || !scene.m_portals.empty() || scene.m_leafCount != 0 || !scene.m_zoneModels.empty())
        std::abort();
    return 0;
}

} // namespace fuzz_scenezonefile
