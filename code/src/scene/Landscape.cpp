// The landscape: loading the .land chunk, the shared and per-sector
// geometries, the material instances, the surface queries, CellsInBox and
// the sector draws.
#include "scene/Landscape.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "scene/Scene.h"
#include "render/Buffers.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"

namespace kyv {

namespace {

// Truncated toward zero and held to the i16 range.
int16_t ToTexCoord(float value) {
    // Both tests are negated so that NaN, which fails any comparison, leaves through the first
    // return as -32768. The cast below therefore sees only values that fit, because converting NaN
    // or an out-of-range float to an integer is undefined.
    if (!(value > -32768.0f)) return -32768;
    if (!(value < 32767.0f)) return 32767;
    return int16_t(value);
}

// Registered for the tools; nothing reads it.
Cvar g_cvarDrawLandscape("g_drawLandscape", "1", nullptr, CVAR_NOSAVE);

// By offset: version at 0, cells along x at 4, cells along z at 8, cell size at 12, wrap step at
// 16, then the unread words from 20 to 35. The heights start right after.
constexpr uint32_t kHeaderBytes = 36;      // version, grid, wrap step, 4 words not read
// The column is at 0, the row at 4, the six floats of the bounds at 8 to 31, the layer count in
// byte 32 and the layer flags in byte 34.
constexpr uint32_t kSectorFixedBytes = 36; // columns, rows, bounds, layer bytes
constexpr uint32_t kRecordBytes = 8;
// 9224 / 8 gives 1153 vertices: the 33 x 33 grid (1089) followed by 64 skirt vertices. Heights,
// records and strip indices all use this numbering.
constexpr uint32_t kRecordBlockBytes = kLandscapeSectorVerts * kRecordBytes; // 9224
constexpr float kLevelPerDepth = 0.008333334f;                               // 1 / 120
constexpr char kPatternName[] = "landscape";

// Takes 24 bytes, the minimum corner before the maximum. There is no length here, so the caller
// must have checked that they are present.
BoundingBox ReadBox(const uint8_t* bytes) {
    BoundingBox box;
    box.min = Vec3{ReadLeF32(bytes), ReadLeF32(bytes + 4), ReadLeF32(bytes + 8)};
    box.max = Vec3{ReadLeF32(bytes + 12), ReadLeF32(bytes + 16), ReadLeF32(bytes + 20)};
    return box;
}

// 5 becomes 8 and 8 stays 8. It works in 64 bits so that twice a 32-bit index count cannot wrap
// before it is compared with the chunk size.
uint64_t RoundUp4(uint64_t value) {
    return (value + 3u) & ~uint64_t(3);
}

// The file image, given back on every path.
struct FileImage {
    void* data = nullptr;
    uint32_t size = 0;
    ~FileImage() {
        if (data != nullptr) ReadBuffers::Free(data);
    }
};

// The render device's g_falloffDetailDist (150 when it is not registered).
float FalloffDetailDist() {
    // Only the pointer is cached, and the value is read on each call, so a change of the variable
    // takes effect at once. While the variable is not registered, each call looks it up again.
    static Cvar* cvar = nullptr;
    if (cvar == nullptr) cvar = FindCvar("g_falloffDetailDist");
    return cvar != nullptr ? cvar->GetFloat() : 150.0f;
}

// Where the layers start to fade (landscape.fx): g_falloffStartDist times
// the detail distance, the whole distance when the fraction is 1 or more
// (no fade then).
float DetailFadeStart(float falloff) {
    // With the fallback values the fade starts at 0.8 * 150 = 120. PlanSectorDraws compares the
    // sector's far distance with this result.
    static Cvar* cvar = nullptr;
    if (cvar == nullptr) cvar = FindCvar("g_falloffStartDist");
    const float start = cvar != nullptr ? cvar->GetFloat() : 0.8f;
    return start < 1.0f ? start * falloff : falloff;
}

// fetch_sub returns the count before the subtraction, so one is taken off again to get what
// remains. The holder that brings it to zero destroys the contents and then frees the object.
void ReleaseMaterialRef(rend::Material* material) {
    if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
// Release, Reset and the rebuilding code all count on that.
void DropGeometry(rend::Geometry*& geometry) {
    if (geometry != nullptr) geometry->Release();
    geometry = nullptr;
}

// A sampler of material gets a clone of its present texture (the pattern
// default's sampler settings) loaded from path.
void LoadSamplerTexture(rend::Material* material, uint32_t param, const char* path) {
    // A material without this sampler is left as it is. Otherwise the new texture is loaded first
    // and only then put in the slot.
    rend::MaterialParam* slot = rend::Material::FindParam(param, material);
    if (slot == nullptr) return;
    rend::Texture* present = slot->GetTexture();
    rend::Texture* texture = present != nullptr ? rend::CloneTexture(present) : rend::CreateEmptyTexture();
    if (texture == nullptr) return;
    rend::Texture::Load(path, texture, 8);
    rend::MaterialParam::SetTexture(texture, slot);
}

// (firstColumn, firstRow, 1) into the first three components of the
// instance's UserParam0_Float4; the fourth keeps its value.
void SetSectorParam(rend::MaterialInstance* instance, const LandscapeSector& sector) {
    // The present value is read first because all four components are written back together;
    // starting from zeros would lose the fourth. An instance without the parameter stays as it is.
    rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, instance);
    if (slot == nullptr) return;
    rend::Vector4 value = slot->HasValue() ? slot->GetFloat4() : rend::Vector4{};
    value.x = float(sector.m_firstColumn);
    value.y = float(sector.m_firstRow);
    value.z = 1.0f;
    rend::MaterialParam::SetFloat4(value, slot);
}

// The result carries one reference that belongs to the caller, who gives it back with
// ReleaseInstance. A null material gives a null instance, which RenderSector later skips.
rend::MaterialInstance* NewInstance(rend::Material* material, const LandscapeSector& sector) {
    rend::MaterialInstance* instance = material != nullptr ? rend::CreateMaterialInstance(material) : nullptr;
    if (instance == nullptr) return nullptr;
    rend::AddRefInstance(instance);
    SetSectorParam(instance, sector);
    return instance;
}

// One geometry written whole from data: count vertices of the geometry's
// stream, then (when indices is not null) indexCount indices.
bool FillGeometry(rend::Geometry* geometry, uint32_t stream, const void* data, uint32_t count,
                  const uint16_t* indices, uint32_t indexCount) {
    // -1 asks for a part that is going to be written and 0 for one that is not, so the same
    // function serves vertex-only, index-only and complete fills.
    rend::GeometryWriter* writer =
        geometry->Lock(data != nullptr ? -1 : 0, 0, stream, indices != nullptr ? -1 : 0, 0);
    if (writer == nullptr) return false;
    bool ok = data == nullptr || writer->WriteVertices(data, count);
    // The loop stops at the first index that fails, but control still reaches Unlock, so a failed
    // fill does not leave the geometry locked.
    for (uint32_t i = 0; ok && indices != nullptr && i < indexCount; ++i) ok = writer->WriteIndex(indices[i]);
    geometry->Unlock();
    return ok;
}

// The base half (see kLandscapeBaseHalves) of a triangle given by its
// sorted vertices; -1 when it is none (degenerate, over a skirt vertex, or
// not half of one cell as the level-0 strip splits it).
int32_t BaseHalfOf(const uint16_t (&v)[3]) {
    // Vertices are numbered row * 33 + column, so the far corner of a cell is 34 past its first
    // one. Sorted (35, 68, 69) is row 1, column 2, thus cell 34; its middle vertex is 35 + 33,
    // which makes it half 68. (35, 36, 69) is half 69.
    if (v[2] >= kLandscapeSectorGridVerts || v[0] == v[1] || v[1] == v[2]) return -1;
    const uint32_t row = v[0] / 33u, column = v[0] % 33u;
    // The first vertex of a cell cannot lie in the last row or column. Without this test a
    // triangle that wraps from the end of one row to the start of the next could pass for a cell.
    if (row >= kLandscapeSectorCells || column >= kLandscapeSectorCells || v[2] != v[0] + 34u) return -1;
    const int32_t cell = int32_t(row * kLandscapeSectorCells + column);
    if (v[1] == v[0] + 33u) return 2 * cell;
    if (v[1] == v[0] + 1u) return 2 * cell + 1;
    return -1;
}

} // namespace

// Walks once around the sector's border at every second vertex, 16 points to a side: along row 0,
// down column 32, back along row 32 and up column 0. Point 20 is column 32, row 8; point 40 is
// column 16, row 32. The mask makes 64 the same as 0.
void GetLandscapeSkirtPoint(uint32_t k, uint32_t& column, uint32_t& row) {
    k &= 63u;
    if (k < 16) {
        column = 2 * k;
        row = 0;
    } else if (k < 32) {
        column = 32;
        row = 2 * (k - 16);
    } else if (k < 48) {
        column = 32 - 2 * (k - 32);
        row = 32;
    } else {
        column = 0;
        row = 32 - 2 * (k - 48);
    }
}

// Finds which halves of the base each layer covers completely, and sets bit i in cover for layer
// i. The result has a bit for each layer that covers at least one half; 0 means that there is
// nothing to split.
uint8_t LandscapeBaseCover(const LandscapeSector& sector, const uint16_t* indices, uint32_t indexCount,
                           uint8_t* cover) {
    if (cover == nullptr) return 0;
    // Cleared before the other inputs are looked at, so a caller that gets 0 back still has a
    // valid table with no half covered.
    std::memset(cover, 0, kLandscapeBaseHalves);
    if (indices == nullptr || sector.m_vertexRecords == nullptr) return 0;
    const uint32_t layers =
        sector.m_layerCount < kLandscapeMaxLayers ? sector.m_layerCount : kLandscapeMaxLayers;
    uint8_t all = 0;
    uint32_t start = 0;
    for (uint32_t i = 0; i < layers; ++i) {
        const uint32_t count = sector.m_layerIndexCounts[i];
        // The layers' strips lie end to end in the index list. If one would run past the end, it
        // and those after it are left out, since their start could not be trusted to lie in the
        // list.
        if (uint64_t(start) + count > indexCount) break;
        const uint16_t* strip = indices + start;
        start += count;
        const uint8_t threshold = sector.m_layerSurfaces[i];
        for (uint32_t k = 2; k < count; ++k) {
            uint16_t v[3] = {strip[k - 2], strip[k - 1], strip[k]};
            // Three compare-and-swap steps sort the vertices. The order in which a strip names
            // them does not matter here, only which half of which cell they form.
            if (v[0] > v[1]) std::swap(v[0], v[1]);
            if (v[1] > v[2]) std::swap(v[1], v[2]);
            if (v[0] > v[1]) std::swap(v[0], v[1]);
            const int32_t half = BaseHalfOf(v);
            // Repeated indices that join strip pieces give degenerate triangles and end here.
            // Passing this test also means that all three vertices are below 1089, which keeps the
            // record reads below in range.
            if (half < 0) continue;
            bool full = true;
            // Byte 3 of each 8-byte record is compared with the layer's surface number. One vertex
            // below it is enough to leave the half uncovered, as the layer does not fill the
            // triangle there.
            for (uint16_t vertex : v) full = full && sector.m_vertexRecords[vertex * 8u + 3u] >= threshold;
            if (!full) continue;
            cover[half] |= uint8_t(1u << i);
            all |= uint8_t(1u << i);
        }
    }
    return all;
}

// Appends the level-0 triangles whose halves are covered (hidden true) or not covered (hidden
// false). The two calls together give each half exactly once, because both test the same cover
// table.
void AppendLandscapeBaseStrip(const uint8_t* cover, bool hidden, std::vector<uint16_t>& out) {
    if (cover == nullptr) return;
    uint16_t level0[kLandscapeSharedIndices];
    Landscape::BuildSharedIndices(level0);
    const uint32_t count = kLandscapeLevelStrips[0].m_count;
    const uint16_t* strip = level0 + kLandscapeLevelStrips[0].m_first;
    // Triangle t of the strip is (strip[t], strip[t + 1], strip[t + 2]); the
    // rasteriser swaps the first two of odd ones. A run of chosen triangles
    // goes out as its own stretch of the strip with its first triangle at
    // the same parity, so every triangle keeps its vertex order.
    const size_t begin = out.size();
    // Positions are counted from begin, not from the start of out: the second part is drawn from
    // its own first index, and triangle parity starts again there.
    uint32_t t = 0;
    while (t + 2 < count) {
        auto chosen = [&](uint32_t at) {
            uint16_t v[3] = {strip[at], strip[at + 1], strip[at + 2]};
            if (v[0] > v[1]) std::swap(v[0], v[1]);
            if (v[1] > v[2]) std::swap(v[1], v[2]);
            if (v[0] > v[1]) std::swap(v[0], v[1]);
            const int32_t half = BaseHalfOf(v);
            return half >= 0 && (cover[half] != 0) == hidden;
        };
        if (!chosen(t)) {
            ++t;
            continue;
        }
        // The run holds triangles t to end - 1. Triangle end - 1 uses strip[end + 1], so the copy
        // below stops before strip + end + 2. One triangle gives three indices, two give four.
        uint32_t end = t + 1;
        while (end + 2 < count && chosen(end)) ++end;
        if (out.size() > begin) { // two repeated indices join the runs
            const uint16_t last = out.back();
            out.push_back(last);
            out.push_back(strip[t]);
        }
        // One more repeated index shifts the run by one place when its parity is off. For example,
        // 3 indices are out and the next run starts at t = 4: the join makes 5, which is odd, so a
        // sixth goes in and the run starts at an even place. A wrong parity would turn the
        // triangles' facing round.
        if (((out.size() - begin) & 1u) != (t & 1u)) out.push_back(strip[t]);
        out.insert(out.end(), strip + t, strip + end + 2);
        t = end;
    }
}

// ---- LandscapeSector ----

void LandscapeSector::CreateMaterialInstances(rend::Material* baseMaterial, const Landscape& landscape) {
    // Can be called again after the surface materials change: the old references are given back
    // before the new instances are made, and the decision on the split base is taken afresh at the
    // end.
    rend::ReleaseInstance(m_baseInstance);
    m_baseInstance = NewInstance(baseMaterial, *this);
    // Clears all slots, not just those of the layers in use, so that no instance from an earlier
    // call stays behind in a slot skipped below.
    for (uint32_t i = 0; i < kLandscapeMaxLayers; ++i) {
        rend::ReleaseInstance(m_layerInstances[i]);
        m_layerInstances[i] = nullptr;
    }
    const uint32_t layers = m_layerCount < kLandscapeMaxLayers ? m_layerCount : kLandscapeMaxLayers;
    for (uint32_t i = 0; i < layers; ++i) {
        const uint32_t surface = m_layerSurfaces[i];
        if (surface >= kLandscapeMaxSurfaces) continue;
        rend::MaterialInstance* instance = NewInstance(landscape.m_surfaceMaterials[surface], *this);
        m_layerInstances[i] = instance;
        // Surfaces outside the m_xzUvMapSurfaces mask keep the pins that the instance came with.
        // For those in it, User2 becomes 2 when the layer's flag bit is set and 1 when it is not:
        // with flags 4, layer 2 gets 2 and layer 1 gets 1.
        if (instance == nullptr || !((landscape.m_xzUvMapSurfaces >> surface) & 1u)) continue;
        uint32_t pins = instance->pins;
        rend::SetPinBits(((m_layerFlags >> i) & 1u) ? 2u : 1u, rend::PIN_User2, pins);
        if (pins != instance->pins) {
            instance->pins = pins;
            instance->generation = 255; // select the techniques again at the next draw
        }
    }
    // Only layers with an instance are drawn: the split counts on its layers
    // being drawn.
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < layers; ++i)
        if (m_layerInstances[i] != nullptr) drawn |= 1u << i;
    // The split draws covered halves as depth alone, so a missing layer would leave them without
    // colour. With m_splitLayers 5 (layers 0 and 2) and only layer 0 drawn, 5 & ~1 is 4, and the
    // whole base is used instead.
    m_baseSplit = m_splitGeometry != nullptr && m_layerGeometry != nullptr && (m_splitLayers & ~drawn) == 0;
}

// Needs m_firstColumn and m_firstRow set, and m_heights allocated for all the sector's vertices,
// before it is called; ReadSector does these in that order.
void LandscapeSector::CopyHeights(const Landscape& landscape) {
    assert(m_heights != nullptr && uint32_t(m_firstColumn) + kLandscapeSectorCells <= landscape.m_cellsX &&
           uint32_t(m_firstRow) + kLandscapeSectorCells <= landscape.m_cellsZ); // ReadSector checked it
    const uint32_t stride = landscape.m_vertsX;
    // The row offset is computed in 64 bits, as row times stride can exceed 32 bits on a large
    // grid.
    const float* origin = landscape.m_heights + uint64_t(m_firstRow) * stride + m_firstColumn;
    // The bounds are inclusive because 32 cells have 33 vertices a side. Neighbouring sectors
    // therefore each hold a copy of the border they share.
    for (uint32_t r = 0; r <= kLandscapeSectorCells; ++r)
        for (uint32_t c = 0; c <= kLandscapeSectorCells; ++c)
            m_heights[r * 33 + c] = origin[uint64_t(r) * stride + c];
    for (uint32_t k = 0; k < kLandscapeSkirtVerts; ++k) {
        uint32_t column, row;
        GetLandscapeSkirtPoint(k, column, row);
        // A skirt vertex stands at the same column and row as its border vertex, lowered by the
        // skirt depth. It reads the grid part of m_heights, so that part must be filled first.
        m_heights[kLandscapeSectorGridVerts + k] = m_heights[row * 33 + column] - kLandscapeSkirtDepth;
    }
}

// Leaves pointers null and counts zero, so it may run twice and the sector can be filled again.
// ReadSector calls it before filling. The position, the bounds and the layer flags keep their
// values.
void LandscapeSector::Release() {
    rend::ReleaseInstance(m_baseInstance);
    m_baseInstance = nullptr;
    for (rend::MaterialInstance*& instance : m_layerInstances) {
        rend::ReleaseInstance(instance);
        instance = nullptr;
    }
    // The geometries that borrow go first.
    DropGeometry(m_layerGeometry);
    DropGeometry(m_layerIndices);
    DropGeometry(m_splitGeometry);
    DropGeometry(m_splitIndices);
    DropGeometry(m_baseGeometry);
    delete[] m_vertexRecords;
    m_vertexRecords = nullptr;
    delete[] m_heights;
    m_heights = nullptr;
    m_layerCount = 0;
    m_splitColourCount = m_splitDepthCount = 0;
    m_splitLayers = 0;
    m_baseSplit = false;
}

// ---- Landscape: loading ----

bool Landscape::Load(const char* path) {
    // Expects a fresh or Reset landscape, because ReadChunk creates its arrays without looking at
    // earlier ones. When loading fails, what was read up to then stays in the members until Reset.
    if (path == nullptr) return false;
    m_fileName = path;
    m_fileName.NormalizePath();
    // The folder keeps its closing separator: "folder + name" names a file in it.
    m_folder = m_fileName.GetParentPath();
    if (!m_folder.IsEmpty()) m_folder.Append("\\");
    // The bare name is taken from a copy, so m_fileName is not assigned from its own text. The
    // folder must be taken before this, while the full path is still there.
    const FixedString<251> normalised = m_fileName;
    m_fileName = normalised.GetFileName();
    m_surfaceCount = 0;
    m_surfaceFile.Clear();

    // The image lives until Load returns and is declared before the chunk file that reads from it,
    // so it goes last. Whatever must outlive the call is copied out by ReadChunk.
    FileImage image;
    if (GetFileServer() == nullptr || !GetFileServer()->LoadFile(path, &image.data, &image.size, nullptr))
        return false;
    ChunkFile file;
    if (ChunkFile::Parse(path, file, image.data, image.size) != CHUNKFILE_OK) {
        KYV_LOG_ERROR("Landscape input file '%s' not correct chunk file", path);
        return false;
    }
    const int32_t chunk = file.FindChunk(kLandscapeChunkKind);
    if (chunk < 0) {
        KYV_LOG_ERROR("Cant find landscape chunks in '%s'", path);
        return false;
    }
    const uint8_t* data = file.GetChunkData(uint32_t(chunk));
    return ReadChunk(data, data != nullptr ? file.GetChunkSize(uint32_t(chunk)) : 0, path);
}

// Order matters: the grid sets the sizes for the arrays and the material's parameters, the
// surfaces set the limit for layer numbers, and the shared geometry must exist before sectors
// build theirs on it. The instances come last, when materials and sectors are both there.
bool Landscape::ReadChunk(const uint8_t* data, uint64_t size, const char* path) {
    auto corrupted = [path]() {
        KYV_LOG_ERROR("Landscape chunk data of '%s' corrupted", path);
        return false;
    };
    if (data == nullptr || size < kHeaderBytes) return corrupted();
    if (ReadLeU32(data) != kLandscapeVersion) {
        KYV_LOG_ERROR("Partial landscape data '%s' is out of date, some land comParamVal can be lost", path);
        return false;
    }
    const uint32_t cellsX = ReadLeU32(data + 4), cellsZ = ReadLeU32(data + 8);
    // The heights, the padded surface bytes and the fixed fields after them
    // must all lie in the chunk before the grid is taken.
    const uint64_t vertexCount = (uint64_t(cellsX) + 1) * (uint64_t(cellsZ) + 1);
    // For 64 x 64 cells there are 65 * 65 = 4225 vertices. The heights take 16900 bytes, the
    // surface bytes start at 16936, and with padding to 4228 the tail is at 21164. The 32 bytes
    // there hold the checksum, the bounds and the name length.
    const uint64_t surfaceStart = kHeaderBytes + 4 * vertexCount;
    const uint64_t tail = surfaceStart + RoundUp4(vertexCount); // P
    if (tail + 32 > size) return corrupted();
    if (!SetGrid(cellsX, cellsZ, ReadLeF32(data + 12), ReadLeF32(data + 16))) return corrupted();
    m_heights = new float[m_vertexCount];
    m_surfaceMap = new uint8_t[m_vertexCount];
    std::memcpy(m_heights, data + kHeaderBytes, size_t(4) * m_vertexCount);
    std::memcpy(m_surfaceMap, data + surfaceStart, m_vertexCount);

    // Must follow SetGrid, whose half sizes and inverse counts go into the material, and needs
    // m_folder from Load for the texture paths.
    CreateMaterial();

    m_checksum = ReadLeU32(data + tail);
    m_bounds = ReadBox(data + tail + 4);
    const uint32_t nameBytes = ReadLeU32(data + tail + 28);
    uint64_t pos = tail + 32;
    // The subtraction cannot wrap: tail + 32 was checked against size above. Comparing this way
    // round also avoids adding a length from the file to pos.
    if (uint64_t(nameBytes) > size - pos) return corrupted();
    if (nameBytes != 0) {
        const char* name = reinterpret_cast<const char*>(data + pos);
        // The name is used as a C string, so its terminator has to lie within the stated length;
        // otherwise reading it would run on into the sector data.
        if (::strnlen(name, nameBytes) == nameBytes) return corrupted(); // no terminator in its bytes
        if (!Scene::IsDataRelativeName(name, "surface description", path)) return false;
        if (!LoadSurfaces(name)) return false;
    } else {
        // A landscape without a surface file still gets this one entry, so the comparison of layer
        // numbers in ReadSector has a surface count to work with.
        AddInvisibleSurface();
    }
    pos += nameBytes;

    // Whole sectors only: 70 cells give 2 sectors, and the 6 cells left over are in no sector,
    // though their heights and surfaces stay in the grid.
    m_sectorsX = m_cellsX / kLandscapeSectorCells;
    m_sectorsZ = m_cellsZ / kLandscapeSectorCells;
    const uint64_t sectorCount = uint64_t(m_sectorsX) * m_sectorsZ;
    // Every record takes at least its fixed part: a count the chunk cannot
    // hold is refused before the array is made.
    if (sectorCount > (size - pos) / (kSectorFixedBytes + kRecordBlockBytes + 4)) return corrupted();
    // The result is not checked because false also means that there is no renderer. Loading then
    // goes on, and ReadSector builds no geometry.
    BuildSharedGeometry();
    m_sectors = new LandscapeSector[size_t(sectorCount)];
    m_sectorCount = uint32_t(sectorCount);
    for (uint32_t s = 0; s < m_sectorCount; ++s) {
        // Records vary in length, so each call reports the bytes that it used and the next record
        // starts there. Zero is free to mean refusal because a record always has its fixed part.
        const size_t used = ReadSector(m_sectors[s], data + pos, size_t(size - pos));
        if (used == 0) return corrupted();
        pos += used;
    }
    for (uint32_t s = 0; s < m_sectorCount; ++s) m_sectors[s].CreateMaterialInstances(m_material, *this);
    return true;
}

// Sectors go first, since their geometries borrow from the shared one, and their instances are
// given back before the materials they were made from. Afterwards the landscape is empty and can
// be loaded again.
void Landscape::Reset() {
    delete[] m_sectors; // each sector releases what it holds
    m_sectors = nullptr;
    m_sectorCount = m_sectorsX = m_sectorsZ = 0;
    DropGeometry(m_sharedGeometry);
    delete[] m_heights;
    m_heights = nullptr;
    delete[] m_surfaceMap;
    m_surfaceMap = nullptr;
    delete[] m_localPositions;
    m_localPositions = nullptr;
    delete[] m_baseTn;
    m_baseTn = nullptr;
    ReleaseMaterialRef(m_material);
    m_material = nullptr;
    for (rend::Material*& material : m_surfaceMaterials) {
        ReleaseMaterialRef(material);
        material = nullptr;
    }
    for (LandscapeSurface& surface : m_surfaces) surface = LandscapeSurface{};
    std::memset(m_surfaceGameMaterials, 0, sizeof(m_surfaceGameMaterials));
    std::memset(m_mudColors, 0, sizeof(m_mudColors));
    std::memset(m_effectsColors, 0, sizeof(m_effectsColors));
    m_xzUvMapSurfaces = 0;
    m_surfaceCount = 0;
    m_cellsX = m_cellsZ = 0;
    m_cellSize = m_wrapHeightStep = 0.0f;
    m_sizeX = m_sizeZ = m_halfSizeX = m_halfSizeZ = 0.0f;
    m_cellCount = m_vertsX = m_vertsZ = m_vertexCount = 0;
    m_invCellsX = m_invCellsZ = m_invCellSize = 0.0f;
    m_bounds = BoundingBox{};
    m_checksum = 0;
    m_folder.Clear();
    m_fileName.Clear();
    m_surfaceFile.Clear();
}

// All checks come before the first member is written, so a refused grid leaves the old values in
// place.
bool Landscape::SetGrid(uint32_t cellsX, uint32_t cellsZ, float cellSize, float wrapHeightStep) {
    if (cellsX == 0 || cellsZ == 0) return false;
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(cellSize > 0.0f) || !std::isfinite(cellSize)) return false;
    const uint64_t vertexCount = (uint64_t(cellsX) + 1) * (uint64_t(cellsZ) + 1);
    const uint64_t cellCount = uint64_t(cellsX) * cellsZ;
    // Vertex indices and counts are 32 bits wide from here on. The cell count is smaller than the
    // vertex count, so this one test covers both casts below.
    if (vertexCount > UINT32_MAX) return false;
    const float sizeX = float(cellsX) * cellSize, sizeZ = float(cellsZ) * cellSize;
    // A very large cell size can make the total size infinite, and a very small one can do the
    // same to its inverse, even when the cell size itself is finite.
    if (!std::isfinite(sizeX) || !std::isfinite(sizeZ) || !std::isfinite(1.0f / cellSize)) return false;
    m_cellsX = cellsX;
    m_cellsZ = cellsZ;
    m_cellSize = cellSize;
    m_wrapHeightStep = wrapHeightStep;
    m_sizeX = sizeX;
    m_sizeZ = sizeZ;
    m_halfSizeX = sizeX * 0.5f;
    m_halfSizeZ = sizeZ * 0.5f;
    m_cellCount = uint32_t(cellCount);
    m_vertsX = cellsX + 1;
    m_vertsZ = cellsZ + 1;
    m_vertexCount = uint32_t(vertexCount);
    m_invCellsX = 1.0f / float(cellsX);
    m_invCellsZ = 1.0f / float(cellsZ);
    m_invCellSize = 1.0f / cellSize;
    return true;
}

// Without a material manager m_material keeps its value. A null one leads to null instances in
// NewInstance, and RenderSector skips those draws.
void Landscape::CreateMaterial() {
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (manager == nullptr) return;
    // A missing pattern answers the default one with the manager's message.
    rend::MaterialPattern* pattern = manager->FindPattern(kPatternName);
    rend::Material* material = pattern != nullptr ? rend::MaterialPattern::CreateMaterial(pattern) : nullptr;
    if (material == nullptr) return;
    // The new material's reference is taken before the old one is released, so m_material changes
    // straight from one held material to the next.
    material->refs.fetch_add(1);
    ReleaseMaterialRef(m_material);
    m_material = material;
    PathString path = m_folder;
    path.AppendPath("lightmaps/landscape");
    LoadSamplerTexture(material, rend::PARAM_LightmapSampler, path.c_str());
    path = m_folder;
    path.AppendPath("colormap/land_colormap_0_0");
    LoadSamplerTexture(material, rend::PARAM_ColormapSampler, path.c_str());
    if (rend::MaterialParam* slot = rend::Material::FindParam(rend::PARAM_UserParam0_Float, material)) {
        // For 64 x 64 cells of size 2 the rows are (64, 64, 2, 0) and (0.015625, 0.015625, 0, 0).
        // They come from SetGrid's members and are set once per material.
        const rend::Vector4 rows[2] = {{m_halfSizeX, m_halfSizeZ, m_cellSize, 0.0f},
                                       {m_invCellsX, m_invCellsZ, 0.0f, 0.0f}};
        rend::MaterialParam::SetFloat4Array(2, slot, rows);
    }
}

// Writes the strips of all levels one after the other; out needs room for kLandscapeSharedIndices.
// Level n joins every 2^n-th vertex. Changing the order here also affects BaseHalfOf and
// kLandscapeLevelStrips, which depend on it.
void Landscape::BuildSharedIndices(uint16_t* out) {
    uint32_t n = 0;
    auto v = [](uint32_t r, uint32_t c) { return uint16_t(r * 33 + c); };
    for (uint32_t level = 0; level < kLandscapeLevels; ++level) {
        const uint32_t d = 1u << level;
        uint32_t r = 0;
        // Each pass lays two rows of cells, one to the right and one back to the left, so 32 / d
        // must be even. The coarsest step, 16, takes a single pass.
        while (r < kLandscapeSectorCells) {
            for (uint32_t c = 0; c <= 32; c += d) {
                out[n++] = v(r + d, c);
                out[n++] = v(r, c);
            }
            // Repeats the last vertex and turns round at column 32 with degenerate triangles. The
            // number of indices up to the way back stays even, so the facing does not change.
            out[n++] = v(r, 32);
            out[n++] = v(r + d, 32);
            r += d;
            for (int32_t c = 32; c >= 0; c -= int32_t(d)) {
                // The pair is the other way round from the first loop because the direction is
                // reversed. This keeps the facing, and both directions split a cell along the same
                // diagonal, from b to b + 34.
                out[n++] = v(r, uint32_t(c));
                out[n++] = v(r + d, uint32_t(c));
            }
            r += d;
            // Joins this pass to the next one at column 0. The last pass has r at 32 and needs no
            // join.
            if (r < 31) {
                out[n++] = v(r, 0);
                out[n++] = v(r + d, 0);
            }
        }
        // Level 0 ends here without a skirt; AppendLandscapeBaseStrip therefore finds only grid
        // triangles in it.
        if (level == 0) continue;
        // Skirt points are 2 vertices apart, so a step of d / 2 points matches the level's spacing
        // of d. Level 4 has d = 16 and e = 8, which takes 8 of the 64 points, each 16 vertices
        // from the next.
        const uint32_t e = d / 2;
        // The grid part ended at vertex 1056, the corner at row 32, column 0. Repeating it and
        // then vertex 0, with which the ring starts, crosses the sector without drawing anything.
        out[n++] = v(32, 0);
        out[n++] = 0;
        for (uint32_t k = 0; k < kLandscapeSkirtVerts; k += e) {
            uint32_t column, row;
            GetLandscapeSkirtPoint(k, column, row);
            out[n++] = v(row, column);
            out[n++] = uint16_t(kLandscapeSectorGridVerts + k);
        }
        // Returns to the first border vertex and its skirt vertex, 1089, to close the ring.
        out[n++] = 0;
        out[n++] = uint16_t(kLandscapeSectorGridVerts);
    }
    assert(n == kLandscapeSharedIndices); // the table of level strips says so
}

// False can mean no renderer as well as a failure; in both cases the two tables are ready.
// Rebuilding the shared geometry releases the old one first.
bool Landscape::BuildSharedGeometry() {
    // The tables first: they need no renderer.
    delete[] m_localPositions;
    delete[] m_baseTn;
    m_localPositions = new float[kLandscapeSectorGridVerts][2];
    m_baseTn = new int16_t[kLandscapeSectorGridVerts][2];
    for (uint32_t r = 0; r <= 32; ++r) {
        for (uint32_t c = 0; c <= 32; ++c) {
            const uint32_t i = r * 33 + c;
            // Positions are those of a sector at column 0, row 0, with the landscape centred on
            // the origin. With 64 cells of size 2, column 0 is at -64 and column 32 at 0.
            m_localPositions[i][0] = m_cellSize * float(c) - m_halfSizeX;
            m_localPositions[i][1] = m_cellSize * float(r) - m_halfSizeZ;
            // A grid narrower than a sector reaches past the i16 range; those
            // vertices are never drawn, so they are only kept in range.
            m_baseTn[i][0] = ToTexCoord(m_invCellsX * float(c) * 32767.0f);
            // Rows run the other way: row 0 gives 32767, and with 64 rows of cells row 32 gives
            // 16383.5, cut to 16383.
            m_baseTn[i][1] = ToTexCoord((1.0f - m_invCellsZ * float(r)) * 32767.0f);
        }
    }
    DropGeometry(m_sharedGeometry);
    // Without a renderer (tools, fuzzing) the landscape keeps no geometry and
    // draws nothing.
    if (rend::GetBuffersManager() == nullptr) return false;
    rend::Geometry* geometry = rend::CreateGeometry(kLandscapeSectorVerts, kLandscapeSharedIndices,
                                                    kLandscapePrimitiveStrip, kLandscapeVertexFormatGrid);
    if (geometry == nullptr) return false;
    geometry->AddRef();
    m_sharedGeometry = geometry;
    uint16_t coords[kLandscapeSectorVerts][2];
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 32; ++c) {
            // Coordinates count from 0 to 32 within a sector, so one geometry serves all sectors;
            // the first column and row come with each material instance through SetSectorParam.
            coords[r * 33 + c][0] = uint16_t(c);
            coords[r * 33 + c][1] = uint16_t(r);
        }
    for (uint32_t k = 0; k < kLandscapeSkirtVerts; ++k) {
        uint32_t column, row;
        GetLandscapeSkirtPoint(k, column, row);
        // A skirt vertex repeats its border vertex's coordinates. Only the height in the sector's
        // own stream tells the two apart.
        coords[kLandscapeSectorGridVerts + k][0] = uint16_t(column);
        coords[kLandscapeSectorGridVerts + k][1] = uint16_t(row);
    }
    uint16_t indices[kLandscapeSharedIndices];
    BuildSharedIndices(indices);
    return FillGeometry(geometry, 0, coords, kLandscapeSectorVerts, indices, kLandscapeSharedIndices);
}

// Returns the bytes used, padding included, or 0 for a bad record. The fixed part is followed by a
// surface word per layer, a count word per layer, the vertex records, the index count and the
// indices.
size_t Landscape::ReadSector(LandscapeSector& sector, const uint8_t* data, size_t size) {
    if (data == nullptr || size < kSectorFixedBytes) return 0;
    const uint32_t layers = data[32];
    const uint64_t recordsAt = kSectorFixedBytes + 8ull * layers;
    // With 2 layers the records start at 36 + 16 = 52, the index count is at 9276 and the indices
    // at 9280. Five indices take 10 bytes, padded to 12, so the record ends at 9292.
    if (recordsAt + kRecordBlockBytes + 4 > size) return 0;
    const uint32_t indexCount = ReadLeU32(data + recordsAt + kRecordBlockBytes);
    const uint64_t indicesAt = recordsAt + kRecordBlockBytes + 4;
    const uint64_t end = indicesAt + RoundUp4(2ull * indexCount);
    if (end > size) return 0;

    const uint32_t firstColumn = ReadLeU32(data) & 0xFFFFu, firstRow = ReadLeU32(data + 4) & 0xFFFFu;
    // The sector's 33 x 33 heights come from the grid: they must lie in it.
    if (firstColumn + kLandscapeSectorCells > m_cellsX || firstRow + kLandscapeSectorCells > m_cellsZ)
        return 0;
    const uint8_t* indexBytes = data + indicesAt;
    for (uint32_t i = 0; i < indexCount; ++i) {
        uint16_t index;
        std::memcpy(&index, indexBytes + 2ull * i, 2);
        // The indices address the heights and the vertex records, which have kLandscapeSectorVerts
        // entries each. Checking them once here spares the later users a test of their own.
        if (index >= kLandscapeSectorVerts) return 0;
    }

    // The tests above need only the file's bytes and the grid, so a record refused there leaves
    // the sector untouched.
    sector.Release();
    sector.m_firstColumn = uint16_t(firstColumn);
    sector.m_firstRow = uint16_t(firstRow);
    sector.m_bounds = ReadBox(data + 8);
    sector.m_layerFlags = data[34];
    // More layers than a sector holds: the first ones are kept.
    const uint32_t kept = layers < kLandscapeMaxLayers ? layers : kLandscapeMaxLayers;
    uint32_t count = 0;
    uint64_t run = 0;
    for (; count < kept; ++count) {
        const uint32_t surface = ReadLeU32(data + kSectorFixedBytes + 4ull * count) & 0xFFu;
        // The invisible surface (or one past it) ends the list.
        if (surface + 1 >= m_surfaceCount) break;
        sector.m_layerSurfaces[count] = uint8_t(surface);
        sector.m_layerIndexCounts[count] =
            uint16_t(ReadLeU32(data + kSectorFixedBytes + 4ull * layers + 4ull * count) & 0xFFFFu);
        run += sector.m_layerIndexCounts[count];
    }
    // The kept layers take their strips in turn from the start of the list, as PlanSectorDraws
    // does when it adds up the starts. This test keeps their ranges inside it.
    if (run > indexCount) return 0; // a layer runs past the index list
    sector.m_layerCount = uint8_t(count);

    sector.m_vertexRecords = new uint8_t[kRecordBlockBytes];
    std::memcpy(sector.m_vertexRecords, data + recordsAt, kRecordBlockBytes);
    sector.m_heights = new float[kLandscapeSectorVerts];
    sector.CopyHeights(*this);
    if (m_sharedGeometry != nullptr) {
        // The file's bytes need not be aligned for 16-bit reads, so the indices are copied into an
        // array of their own before they are used as numbers.
        std::unique_ptr<uint16_t[]> indices(new uint16_t[indexCount > 0 ? indexCount : 1]);
        std::memcpy(indices.get(), indexBytes, 2ull * indexCount);
        BuildSectorGeometry(sector, indices.get(), indexCount);
    }
    return size_t(end);
}

// Can run again on a filled sector: what is there is dropped first, borrowers before lenders. Each
// step stores its geometry as it goes, and an early return leaves the later pointers null, which
// the drawing code checks.
void Landscape::BuildSectorGeometry(LandscapeSector& sector, const uint16_t* indices, uint32_t indexCount) {
    DropGeometry(sector.m_layerGeometry);
    DropGeometry(sector.m_layerIndices);
    DropGeometry(sector.m_splitGeometry);
    DropGeometry(sector.m_splitIndices);
    DropGeometry(sector.m_baseGeometry);
    sector.m_splitColourCount = sector.m_splitDepthCount = 0;
    sector.m_splitLayers = 0;
    sector.m_baseSplit = false;
    if (m_sharedGeometry == nullptr || sector.m_heights == nullptr || sector.m_vertexRecords == nullptr)
        return;
    // Base: stream 0 the shared grid coordinates, stream 1 the heights; the
    // shared level strips.
    const uint32_t baseCodes[rend::kMaxVertexStreams] = {kLandscapeVertexFormatGrid,
                                                         kLandscapeVertexFormatGrid, 0, 0, 0};
    rend::Geometry* base = rend::CreateGeometryOver(*m_sharedGeometry, rend::PackVertexFormat(baseCodes), 1);
    if (base == nullptr) return;
    base->AddRef();
    sector.m_baseGeometry = base;
    if (!FillGeometry(base, 1, sector.m_heights, kLandscapeSectorVerts, nullptr, 0)) return;
    // Runs after the heights are written, because the split geometry borrows both of the base's
    // streams. It must also come before the early return for sectors without indices, for which it
    // finds no cover and makes no split.
    BuildSplitBase(sector, indices, indexCount);
    // Layers: the base's two streams, then the vertex records; the sector's
    // own index list, held by an index-only geometry.
    const uint32_t layerCodes[rend::kMaxVertexStreams] = {
        kLandscapeVertexFormatGrid, kLandscapeVertexFormatGrid, kLandscapeVertexFormatRecord, 0, 0};
    if (indexCount == 0) return;
    rend::Geometry* list =
        rend::CreateGeometry(0, indexCount, kLandscapePrimitiveStrip, kLandscapeVertexFormatGrid);
    if (list == nullptr) return;
    list->AddRef();
    sector.m_layerIndices = list;
    if (!FillGeometry(list, 0, nullptr, 0, indices, indexCount)) return;
    rend::Geometry* layer = rend::CreateGeometryOver(*base, rend::PackVertexFormat(layerCodes), 2);
    if (layer == nullptr) return;
    layer->AddRef();
    sector.m_layerGeometry = layer;
    FillGeometry(layer, 2, sector.m_vertexRecords, kLandscapeSectorVerts, nullptr, 0);
    // The layers use the sector's own strips instead of the level strips that belong to the base.
    // One list holds them all, and each draw picks its range by start and count.
    layer->ShareIndices(*list);
}

void Landscape::BuildSplitBase(LandscapeSector& sector, const uint16_t* indices, uint32_t indexCount) {
    // Worked out once here, from the file's records and strips, not per
    // frame; a surface reload only changes which layers have instances.
    std::unique_ptr<uint8_t[]> cover(new uint8_t[kLandscapeBaseHalves]);
    const uint8_t layers = LandscapeBaseCover(sector, indices, indexCount, cover.get());
    // Without a covered half, the split would draw just what the base draws, so none is made and
    // m_baseSplit stays false.
    if (layers == 0 || sector.m_baseGeometry == nullptr) return;
    std::vector<uint16_t> strip;
    AppendLandscapeBaseStrip(cover.get(), false, strip);
    // The list holds the uncovered halves first and the covered ones after them. This size is both
    // the count of the first draw and the start of the second.
    const size_t colour = strip.size();
    AppendLandscapeBaseStrip(cover.get(), true, strip);
    rend::Geometry* list =
        rend::CreateGeometry(0, uint32_t(strip.size()), kLandscapePrimitiveStrip, kLandscapeVertexFormatGrid);
    if (list == nullptr) return;
    list->AddRef();
    sector.m_splitIndices = list;
    if (!FillGeometry(list, 0, nullptr, 0, strip.data(), uint32_t(strip.size()))) return;
    const uint32_t baseCodes[rend::kMaxVertexStreams] = {kLandscapeVertexFormatGrid,
                                                         kLandscapeVertexFormatGrid, 0, 0, 0};
    rend::Geometry* split =
        rend::CreateGeometryOver(*sector.m_baseGeometry, rend::PackVertexFormat(baseCodes), 2);
    if (split == nullptr) return;
    split->AddRef();
    split->ShareIndices(*list);
    // Stored last, with the counts and the layer mask. If a step above fails, m_splitGeometry
    // stays null and CreateMaterialInstances chooses the whole base.
    sector.m_splitGeometry = split;
    sector.m_splitColourCount = uint32_t(colour);
    sector.m_splitDepthCount = uint32_t(strip.size() - colour);
    sector.m_splitLayers = layers;
}

// Makes new instances for all sectors, then swaps them into the scene's leaves, which hold
// references of their own. Without the second step the leaves would go on using the old instances.
void Landscape::RecreateSectorInstances() {
    for (uint32_t s = 0; s < m_sectorCount; ++s) m_sectors[s].CreateMaterialInstances(m_material, *this);
    Scene& scene = GetScene();
    // The scene's leaves refer to the sectors of its current landscape, so for another one there
    // is nothing to swap.
    if (scene.m_landscape != this) return;
    for (ZoneEntry& entry : scene.m_zones) {
        if (entry.m_zone == nullptr) continue;
        for (SceneNode& leaf : entry.m_zone->m_nodes) {
            if (!leaf.IsLeaf() || leaf.m_sector == nullptr || leaf.m_materials == nullptr) continue;
            const uint32_t index = SectorIndexOf(static_cast<const LandscapeSector*>(leaf.m_sector));
            if (index >= m_sectorCount) continue;
            const LandscapeSector& sector = m_sectors[index];
            // The sector's instances follow the leaf's own: base, then layers.
            const uint32_t first = leaf.m_materialRefCount;
            const uint32_t count = leaf.m_materialCount > first ? leaf.m_materialCount - first : 0;
            for (uint32_t i = 0; i < count; ++i) {
                rend::MaterialInstance* instance =
                    i == 0 ? sector.m_baseInstance
                           : (i - 1 < kLandscapeMaxLayers ? sector.m_layerInstances[i - 1] : nullptr);
                // The reference to the new instance is taken before the old one is given back, so
                // the slot's holder count cannot fall to zero if both are the same instance.
                rend::AddRefInstance(instance);
                rend::ReleaseInstance(leaf.m_materials[first + i]);
                leaf.m_materials[first + i] = instance;
            }
            // The light block was bound to the old instances: the next draw
            // takes a fresh one and binds the new instances to it.
            if (leaf.m_lightBlock != nullptr) {
                ReturnLightBlock(leaf.m_lightBlock);
                leaf.m_lightBlock = nullptr;
            }
            leaf.m_lights.dirty = 1;
        }
    }
}

// ---- queries ----

uint32_t Landscape::GetMudColorAt(float x, float z) const {
    // The surface count is tested first because the colour tables are zeroed by Reset; without
    // surfaces the default colour is the answer.
    return m_surfaceCount != 0 ? m_mudColors[GetSurfaceAt(x, z)] : kDefaultMudColor;
}

uint32_t Landscape::GetEffectsColorAt(float x, float z) const {
    return m_surfaceCount != 0 ? m_effectsColors[GetSurfaceAt(x, z)] : kDefaultEffectsColor;
}

// Writes two triangles, six indices, for each cell of the sector that the box overlaps in x and z;
// its height is not looked at. out needs room for kLandscapeCellsInBoxRoom indices, and the result
// is the number written.
uint32_t Landscape::CellsInBox(uint16_t* out, const BoundingBox& box, const LandscapeSector& sector) const {
    if (out == nullptr) return 0;
    const int64_t firstColumn = sector.m_firstColumn, firstRow = sector.m_firstRow;
    // Half the size is added because the landscape is centred on the origin. With half size 64 and
    // cell size 2, a box from x = 1 to 5 gives 32.5 and 35.5, so columns 32 to 34; the end is
    // exclusive.
    const int64_t c0 =
        LandscapeTruncClamped((box.min.x + m_halfSizeX) * m_invCellSize, firstColumn, firstColumn + 32);
    const int64_t c1 = LandscapeTruncClamped((box.max.x + m_halfSizeX) * m_invCellSize + 1.0f, firstColumn,
                                             firstColumn + 32);
    const int64_t r0 =
        LandscapeTruncClamped((box.min.z + m_halfSizeZ) * m_invCellSize, firstRow, firstRow + 32);
    int64_t r1 =
        LandscapeTruncClamped((box.max.z + m_halfSizeZ) * m_invCellSize + 1.0f, firstRow, firstRow + 32);
    // A box beside the sector is clamped to one edge at both ends and gives an empty range.
    // Returning here also keeps the division below from meeting a width of zero.
    if (c1 <= c0 || r1 <= r0) return 0;
    const int64_t width = c1 - c0;
    // The number of full rows that fit at six indices per cell. When the box needs more, the rows
    // with the highest z are left out, so that the output stays within its room.
    const int64_t rows = (int64_t(kLandscapeCellsInBoxRoom) / width) / 6;
    if (r1 - r0 > rows) r1 = r0 + rows;
    uint32_t n = 0;
    for (int64_t r = r0 - firstRow; r < r1 - firstRow; ++r) {
        for (int64_t c = c0 - firstColumn; c < c1 - firstColumn; ++c) {
            const uint16_t b = uint16_t(r * 33 + c);
            // Uses the diagonal from b to b + 34, as the level-0 strip does, so these triangles
            // lie on the drawn surface.
            const uint16_t cell[6] = {b, uint16_t(b + 34), uint16_t(b + 33),
                                      b, uint16_t(b + 1),  uint16_t(b + 34)};
            std::memcpy(out + n, cell, sizeof(cell));
            n += 6;
        }
    }
    return n;
}

// Gives m_sectorCount when the pointer is not one of this landscape's sectors, so callers need
// just one comparison.
uint32_t Landscape::SectorIndexOf(const LandscapeSector* sector) const {
    // Compared as addresses: the pointer may belong to another array.
    const uintptr_t at = reinterpret_cast<uintptr_t>(sector), first = reinterpret_cast<uintptr_t>(m_sectors);
    if (sector == nullptr || m_sectors == nullptr || at < first) return m_sectorCount;
    const uintptr_t index = (at - first) / sizeof(LandscapeSector);
    // The remainder refuses an address that falls inside the array but not at the start of a
    // sector.
    if (index >= m_sectorCount || (at - first) % sizeof(LandscapeSector) != 0) return m_sectorCount;
    return uint32_t(index);
}

// ---- drawing ----

uint32_t Landscape::PlanSectorDraws(const LandscapeSector& sector, float depth, float falloff,
                                    LandscapeDraw* out, float nearDistance, float farDistance,
                                    float fadeStart) const {
    // Fills out with the draws and returns how many; the caller provides kLandscapeMaxDraws
    // entries. Far sectors get the base alone at a coarser level, near ones their layers and the
    // base at level 0. Entries may hold null pointers, which RenderSector skips.
    if (out == nullptr) return 0;
    // Beyond the detail distance, or wholly where the layers have faded out.
    if (depth > falloff || nearDistance >= falloff) {
        // trunc(depth / 120), at most 4 (a negative depth draws level 0).
        const float level = depth * kLevelPerDepth;
        // A depth of 300 gives 2.5 and so level 2; from 480 on it is level 4. Both ends are tested
        // before the cast, which would be undefined for a negative or very large value.
        const uint32_t l = level >= 4.0f ? 4u : (level > 0.0f ? uint32_t(level) : 0u);
        out[0] = LandscapeDraw{sector.m_baseGeometry,
                               sector.m_baseInstance,
                               kLandscapeLevelStrips[l].m_first,
                               kLandscapeLevelStrips[l].m_count,
                               0.0f,
                               false};
        return 1;
    }
    uint32_t n = 0, start = 0;
    const uint32_t layers =
        sector.m_layerCount < kLandscapeMaxLayers ? sector.m_layerCount : kLandscapeMaxLayers;
    for (uint32_t i = 0; i < layers; ++i) {
        // Surface 3 gets the sort value 13, or 12.5 when its flag is set, so the two kinds of
        // layer of one surface stay apart. The base gets 0.
        const float offset = ((sector.m_layerFlags >> i) & 1u) ? 0.5f : 0.0f;
        out[n++] = LandscapeDraw{sector.m_layerGeometry,
                                 sector.m_layerInstances[i],
                                 start,
                                 sector.m_layerIndexCounts[i],
                                 16.0f - (float(sector.m_layerSurfaces[i]) + offset),
                                 false};
        // Added for each layer, even one without an instance, because its indices are still in the
        // list and the next layer starts after them.
        start += sector.m_layerIndexCounts[i];
    }
    // Where the layers fade, the base's colour shows through them: the
    // whole base then.
    if (farDistance > fadeStart || !sector.m_baseSplit) {
        out[n++] = LandscapeDraw{sector.m_baseGeometry,
                                 sector.m_baseInstance,
                                 kLandscapeLevelStrips[0].m_first,
                                 kLandscapeLevelStrips[0].m_count,
                                 0.0f,
                                 true,
                                 false};
        return n;
    }
    // The layers hide the covered halves' colour: those draw their depth
    // alone, which the layers test against.
    const uint32_t shown = sector.m_splitColourCount, hidden = sector.m_splitDepthCount;
    if (shown != 0)
        out[n++] = LandscapeDraw{sector.m_splitGeometry, sector.m_baseInstance, 0, shown, 0.0f, true, false};
    if (hidden != 0)
        out[n++] = LandscapeDraw{sector.m_splitGeometry, sector.m_baseInstance, shown, hidden, 0.0f, true, true};
    return n;
}

// Submits what PlanSectorDraws chose and changes nothing in the sector, so the two detail
// distances are read anew for each call.
void Landscape::RenderSector(const LandscapeSector& sector, float depth, uint32_t pinValue, uint32_t pinMask,
                             uint32_t viewSet, uint32_t wrapCopy, float nearDistance,
                             float farDistance) const {
    LandscapeDraw draws[kLandscapeMaxDraws];
    const float falloff = FalloffDetailDist();
    const uint32_t count =
        PlanSectorDraws(sector, depth, falloff, draws, nearDistance, farDistance, DetailFadeStart(falloff));
    for (uint32_t i = 0; i < count; ++i) {
        const LandscapeDraw& draw = draws[i];
        // Covers sectors without a renderer or a material, and layers whose surface has no
        // material.
        if (draw.m_geometry == nullptr || draw.m_instance == nullptr) continue;
        // Bit 0 goes into the mask as well as the value, so the draw itself decides that pin,
        // whatever the caller passed: value 4 and mask 4 become 5 and 5.
        uint32_t value = draw.m_forceTextured ? pinValue | 1u : pinValue;
        uint32_t mask = draw.m_forceTextured ? pinMask | 1u : pinMask;
        // Works on the local copies of mask and value, so the next draw starts again from the
        // caller's pins and does not inherit the depth-only setting.
        if (draw.m_depthOnly) rend::SetPinField(mask, kLandscapeDepthOnlyBase, value, rend::PIN_User2);
        rend::SubmitObject(mask, draw.m_geometry, draw.m_instance, draw.m_first, draw.m_count,
                           draw.m_sortValue, value, 0, viewSet, wrapCopy);
    }
}

} // namespace kyv
