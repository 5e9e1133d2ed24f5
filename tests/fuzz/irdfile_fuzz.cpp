// Fuzz target: a zone file's irradiance companion (.ird). The scene holds two
// zones loaded once from memory (indices 10 and 20, side by side along X);
// each input is read into them as the zone file's load reads the file. A
// zone that took a record must hold exactly the samples and the nx * ny * nz
// cells its header names; sampling at the corners and middles of its grid's
// cells and the ambient light at a few points then run over whatever it
// holds. The volumes are cleared again after every input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "scene/Scene.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/model/ModelWriter.h"

namespace fuzz_irdfile {

using namespace kyv;

constexpr const char* kName = "levels\\fuzz\\fuzz_zones";

void LoadZones() {
    CloseCvarRegistration();
    CreateKernel();
    std::vector<modeltool::RawChunk> chunks;
    chunks.push_back({levelgen::kChunkZone, levelgen::WriteZoneChunk(levelgen::MakeBoxZone(
                                                10, {0, 0, 0, 10, 10, 10}, true, 1, "west"))});
    chunks.push_back({levelgen::kChunkZone, levelgen::WriteZoneChunk(levelgen::MakeBoxZone(
                                                20, {10, 0, 0, 20, 10, 10}, false, 0, "east"))});
    static const std::vector<uint8_t> image = modeltool::BuildChunkFile(chunks);
    ChunkFile file;
    if (ChunkFile::Parse(kName, file, image.data(), image.size()) != CHUNKFILE_OK) std::abort();
    Scene& scene = GetScene();
    scene.LoadZoneChunks(file, kName, nullptr);
    scene.FinishLoad();
    if (scene.m_zones.size() != 2) std::abort();
}

void CheckVolume(const SceneZone& zone) {
    if (zone.m_samples.empty()) return;
    const IrradianceHeader& h = zone.m_irradiance;
    if (zone.m_samples.size() != h.m_sampleCount) std::abort();
    if (zone.m_cells.size() != uint64_t(h.m_size[0]) * h.m_size[1] * h.m_size[2]) std::abort();

    // The corner and the middle of the first cells along the grid's
    // diagonal, and one point just before its start.
    IrradianceSample sample;
    for (uint32_t step = 0; step < 8; ++step) {
        for (float part : {0.0f, 0.5f}) {
            float p[3];
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const float inv = h.m_invCellSize[axis];
                p[axis] = h.m_origin[axis] + (float(step) + part) / (inv != 0.0f ? inv : 1.0f);
            }
            zone.SampleIrradiance(Vec3{p[0], p[1], p[2]}, sample);
        }
    }
    zone.SampleIrradiance(Vec3{h.m_origin[0] - 0.1f, h.m_origin[1], h.m_origin[2]}, sample);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::StartFileServer(), LoadZones(), true);
    (void)ready;

    fuzz::Reached();
    Scene& scene = GetScene();
    scene.ReadIrradiance(data, size, "levels\\fuzz\\fuzz_zones.ird");
    for (const ZoneEntry& entry : scene.m_zones) CheckVolume(*entry.m_zone);
    const Vec3 points[] = {{0, 0, 0}, {1, 1, 1}, {5, 5, 5}, {12, 3, 7}, {25, 5, 5}, {5, 50, 5}};
    for (const Vec3& p : points) scene.GetAmbientAt(p);

    for (const ZoneEntry& entry : scene.m_zones) {
        entry.m_zone->LoadIrradiance(nullptr, 0);
        if (!entry.m_zone->m_samples.empty() || !entry.m_zone->m_cells.empty()) std::abort();
    }
    return 0;
}

} // namespace fuzz_irdfile
