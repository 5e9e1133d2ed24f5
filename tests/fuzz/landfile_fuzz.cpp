// Fuzz target: a zone file's landscape (.land). Each input is parsed as a
// chunk file in memory and its first kind-11 chunk is read into a fresh
// landscape over the recording device (geometries and material instances
// are made). A landscape that loads must keep its sectors inside the grid,
// its layer runs inside each sector's index list, and answer the surface
// queries, CellsInBox and the draw plans of every sector anywhere; then it
// is reset.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "scene/Landscape.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Geometry.h"
#include "render/RenderDevice.h"

namespace fuzz_landfile {

using namespace kyv;

constexpr const char* kName = "levels\\fuzz\\fuzz_zones.land";

void StartDevice() {
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
}

void CheckLandscape(const Landscape& land) {
    if (land.m_surfaceCount == 0 || land.m_surfaceCount > kLandscapeMaxSurfaces) std::abort();
    if (land.m_sectorCount != land.m_sectorsX * land.m_sectorsZ) std::abort();
    for (uint32_t s = 0; s < land.m_sectorCount; ++s) {
        const LandscapeSector& sector = land.m_sectors[s];
        if (uint32_t(sector.m_firstColumn) + 32 > land.m_cellsX || uint32_t(sector.m_firstRow) + 32 > land.m_cellsZ)
            std::abort();
        if (sector.m_layerCount > kLandscapeMaxLayers || !sector.m_heights || !sector.m_vertexRecords) std::abort();
        uint32_t run = 0;
        for (uint32_t i = 0; i < sector.m_layerCount; ++i) {
            if (sector.m_layerSurfaces[i] + 1u >= land.m_surfaceCount) std::abort();
            run += sector.m_layerIndexCounts[i];
        }
        if (sector.m_layerGeometry && run > sector.m_layerGeometry->IndexCount()) std::abort();
    }
}

void Query(const Landscape& land) {
    const float xs[] = {-land.m_halfSizeX, 0.0f, land.m_halfSizeX, 1e30f, -1e30f, std::nanf("")};
    uint16_t cells[kLandscapeCellsInBoxRoom];
    for (float x : xs)
        for (float z : xs) {
            land.GetGameMaterialAt(x, z);
            land.GetMudColorAt(x, z);
            land.GetEffectsColorAt(x, z);
        }
    for (uint32_t s = 0; s < land.m_sectorCount && s < 64; ++s) {
        const LandscapeSector& sector = land.m_sectors[s];
        const BoundingBox boxes[] = {sector.m_bounds, land.m_bounds,
                                     BoundingBox{Vec3{xs[4], 0, xs[4]}, Vec3{xs[3], 0, xs[3]}}};
        for (const BoundingBox& box : boxes) {
            const uint32_t n = land.CellsInBox(cells, box, sector);
            if (n > kLandscapeCellsInBoxRoom || n % 6 != 0) std::abort();
            for (uint32_t i = 0; i < n; ++i)
                if (cells[i] >= kLandscapeSectorGridVerts) std::abort();
        }
        LandscapeDraw draws[kLandscapeMaxDraws];
        for (float depth : {0.0f, 150.5f, 1e9f}) {
            const uint32_t n = land.PlanSectorDraws(sector, depth, 150.0f, draws);
            if (n == 0 || n > kLandscapeMaxDraws) std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), StartDevice(), true);
    (void)ready;

    ChunkFile file;
    if (ChunkFile::Parse(kName, file, data, size) != CHUNKFILE_OK) return 0;
    const int32_t chunk = file.FindChunk(kLandscapeChunkKind);
    if (chunk < 0) return 0;
    fuzz::Reached();
    Landscape land;
    const uint8_t* bytes = file.GetChunkData(uint32_t(chunk));
    if (land.ReadChunk(bytes, bytes ? file.GetChunkSize(uint32_t(chunk)) : 0, kName)) {
        CheckLandscape(land);
        Query(land);
    }
    land.Reset();
    if (land.m_sectors || land.m_heights || land.m_sharedGeometry || land.m_material) std::abort();
    return 0;
}

} // namespace fuzz_landfile
