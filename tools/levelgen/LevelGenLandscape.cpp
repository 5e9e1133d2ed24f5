#include "tools/levelgen/LevelGenLandscape.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/model/ModelWriter.h"

namespace kyv::levelgen {

namespace {

using Bytes = modeltool::ByteWriter;

constexpr uint32_t kSectorCells = 32;

uint8_t PackComponent(float c) {
    const float v = (c + 1.0f) * 0.5f * 255.0f;
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

std::array<uint8_t, 8> EncodeLandscapeRecord(const Point& normal, uint8_t surface, const Point& tangent) {
    return {PackComponent(normal[0]),  PackComponent(normal[1]),  PackComponent(normal[2]),  surface,
            PackComponent(tangent[0]), PackComponent(tangent[1]), PackComponent(tangent[2]), 0};
}

LandscapeDesc MakeLandscape(uint32_t cellsX, uint32_t cellsZ, float cellSize, float dx, float dz) {
    LandscapeDesc land;
    land.cellsX = cellsX;
    land.cellsZ = cellsZ;
    land.cellSize = cellSize;
    const uint32_t vertsX = cellsX + 1, vertsZ = cellsZ + 1;
    land.heights.resize(size_t(vertsX) * vertsZ);
    land.surfaces.assign(size_t(vertsX) * vertsZ, 0);
    float low = 0.0f, high = 0.0f;
    for (uint32_t r = 0; r < vertsZ; ++r)
        for (uint32_t c = 0; c < vertsX; ++c) {
            const float h = dx * float(c) + dz * float(r);
            land.heights[size_t(r) * vertsX + c] = h;
            low = std::min(low, h);
            high = std::max(high, h);
        }
    const float halfX = float(cellsX) * cellSize * 0.5f, halfZ = float(cellsZ) * cellSize * 0.5f;
    land.bounds = {-halfX, low, -halfZ, halfX, high, halfZ};
    const std::array<uint8_t, 8> record = EncodeLandscapeRecord({0, 1, 0}, 0, {1, 0, 0});
    for (uint32_t sr = 0; sr < cellsZ / kSectorCells; ++sr) {
        for (uint32_t sc = 0; sc < cellsX / kSectorCells; ++sc) {
            LandscapeSectorDesc sector;
            sector.firstColumn = sc * kSectorCells;
            sector.firstRow = sr * kSectorCells;
            float sLow = 3.4e38f, sHigh = -3.4e38f;
            for (uint32_t r = 0; r <= kSectorCells; ++r)
                for (uint32_t c = 0; c <= kSectorCells; ++c) {
                    const float h = land.heights[size_t(sector.firstRow + r) * vertsX + sector.firstColumn + c];
                    sLow = std::min(sLow, h);
                    sHigh = std::max(sHigh, h);
                }
            sector.bounds = {float(sector.firstColumn) * cellSize - halfX, sLow,
                             float(sector.firstRow) * cellSize - halfZ,
                             float(sector.firstColumn + kSectorCells) * cellSize - halfX, sHigh,
                             float(sector.firstRow + kSectorCells) * cellSize - halfZ};
            sector.vertexRecords.reserve(size_t(kLandscapeSectorVertices) * kLandscapeVertexRecordSize);
            for (uint32_t v = 0; v < kLandscapeSectorVertices; ++v)
                sector.vertexRecords.insert(sector.vertexRecords.end(), record.begin(), record.end());
            land.sectors.push_back(std::move(sector));
        }
    }
    return land;
}

void SetLandscapeSurface(LandscapeDesc& land, uint32_t column, uint32_t row, uint8_t surface) {
    const size_t at = size_t(row) * (land.cellsX + 1) + column;
    if (at < land.surfaces.size()) land.surfaces[at] = surface;
    for (LandscapeSectorDesc& sector : land.sectors) {
        if (column < sector.firstColumn || column > sector.firstColumn + kSectorCells || row < sector.firstRow ||
            row > sector.firstRow + kSectorCells)
            continue;
        const size_t v = size_t(row - sector.firstRow) * 33 + (column - sector.firstColumn);
        const size_t byte = v * kLandscapeVertexRecordSize + 3;
        if (byte < sector.vertexRecords.size()) sector.vertexRecords[byte] = surface;
    }
}

void AddLandscapeLayer(LandscapeSectorDesc& sector, uint32_t surface, const std::vector<uint16_t>& indices,
                       bool flag) {
    if (flag) sector.layerFlags = uint8_t(sector.layerFlags | (1u << sector.layerSurfaces.size()));
    sector.layerSurfaces.push_back(surface);
    sector.layerIndexCounts.push_back(uint32_t(indices.size()));
    sector.indices.insert(sector.indices.end(), indices.begin(), indices.end());
}

std::vector<uint8_t> WriteLandscapeChunk(const LandscapeDesc& land) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    out.U32(land.version);
    out.U32(land.cellsX);
    out.U32(land.cellsZ);
    out.F32(land.cellSize);
    out.F32(land.wrapHeightStep);
    out.Zeros(16);
    for (float h : land.heights) out.F32(h);
    out.Raw(land.surfaces.data(), land.surfaces.size());
    out.Zeros((4 - land.surfaces.size() % 4) % 4);
    out.U32(land.checksum);
    for (float f : land.bounds) out.F32(f);
    const uint32_t nameLength = uint32_t(land.surfaceFile.size()) + (land.terminateName ? 1u : 0u);
    const uint32_t nameBytes =
        land.nameBytesOverride ? *land.nameBytesOverride : (land.surfaceFile.empty() ? 0u : nameLength);
    out.U32(nameBytes);
    if (!land.surfaceFile.empty()) {
        out.Raw(land.surfaceFile.data(), land.surfaceFile.size());
        if (land.terminateName) out.U8(0);
    }
    for (const LandscapeSectorDesc& sector : land.sectors) {
        out.U32(sector.firstColumn);
        out.U32(sector.firstRow);
        for (float f : sector.bounds) out.F32(f);
        const uint32_t layers =
            sector.layerCountOverride ? *sector.layerCountOverride : uint32_t(sector.layerSurfaces.size());
        out.U8(uint8_t(layers));
        out.U8(0);
        out.U8(sector.layerFlags);
        out.U8(0);
        for (uint32_t i = 0; i < layers; ++i)
            out.U32(i < sector.layerSurfaces.size() ? sector.layerSurfaces[i] : 0);
        for (uint32_t i = 0; i < layers; ++i)
            out.U32(i < sector.layerIndexCounts.size() ? sector.layerIndexCounts[i] : 0);
        const size_t recordBytes = size_t(kLandscapeSectorVertices) * kLandscapeVertexRecordSize;
        const size_t given = std::min(sector.vertexRecords.size(), recordBytes);
        out.Raw(sector.vertexRecords.data(), given);
        out.Zeros(recordBytes - given);
        out.U32(sector.indexCountOverride ? *sector.indexCountOverride : uint32_t(sector.indices.size()));
        for (uint16_t index : sector.indices) out.U16(index);
        // The list's own length is padded, wherever the record starts.
        out.Zeros((4 - (2 * sector.indices.size()) % 4) % 4);
    }
    out.Raw(land.trailing.data(), land.trailing.size());
    return bytes;
}

std::vector<uint8_t> WriteLandscapeFile(const LandscapeDesc& land) {
    return modeltool::BuildChunkFile({{kChunkLandscape, WriteLandscapeChunk(land)}}, kLandscapeTypeName,
                                     kLandscapeFileVersion);
}

bool WriteLandscapeFileTo(const LandscapeDesc& land, const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    const std::vector<uint8_t> image = WriteLandscapeFile(land);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return bool(out);
}

} // namespace kyv::levelgen
