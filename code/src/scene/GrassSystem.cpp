// The grass system: grass.dat and the description, the leaf distribution of
// the instances, the placeholder kinds, the fade constants and the per-frame
// staging and batching of the visible instances.
#include "scene/GrassSystem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

// Read on each Render call, after the visible counts and the staging count have been reset, so
// switching the grass off also brings CountVisibleInstances to 0.
Cvar g_cvarDrawGrass("g_drawGrass", "1", "grass is drawn only while this is non-zero", CVAR_NOSAVE);
// Used in two ways: RenderView reads it afresh for culling, while the fade constants in the
// materials follow it only through the callback that Init installs. A value below 0.001 stops the
// drawing altogether.
Cvar g_cvarGrassMaxDistance("g_grassMaxDistance", "170.0f", "base draw distance of the grass", CVAR_SAVED,
                            -FLT_MAX, FLT_MAX);
Cvar g_cvarGrassFalloffSoftness("g_grassFalloffSoftness", "0.1f",
                                "fraction of the grass draw distance over which it fades out", CVAR_SAVED,
                                -FLT_MAX, FLT_MAX);
// Registered with the grass cvars; nothing reads them.
Cvar g_cvarSceneShowQtDepth("scene_showQtDepth", "0", "unused", CVAR_NOSAVE);
Cvar g_cvarSceneQtTransparency("scene_qtTransparency", "0", "unused", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarDrawStaticGeom("g_drawStaticGeom", "1", "unused", CVAR_NOSAVE);

namespace {

// The leaf's view mask holds six bits for each view, one per wrap copy: view 0 has bits 0 to 5,
// view 1 bits 6 to 11.
constexpr uint32_t kViewSetBits = 6;
constexpr float kSideMargin = 2.0f;      // units the side planes are widened by
// With the default distance of 170 a split-screen view gets a range of 170 * 0.65 = 110.5 units.
constexpr float kTwoViewRange = 0.65f;   // blended range factor in split screen
constexpr float kPlaceholderDistFactor = 50.0f;
// The user float4 parameters follow each other.
constexpr uint32_t kParamUserParam1Float4 = rend::PARAM_UserParam0_Float4 + 1;
constexpr uint32_t kParamUserParam2Float4 = rend::PARAM_UserParam0_Float4 + 2;
// The smallest area record has an empty name. Dividing the bytes left by this size bounds the area
// count before memory is reserved for it.
constexpr uint32_t kAreaRecordMin = 4 + 28; // name size word and seven floats

// The file image, given back on every path.
struct FileImage {
    // Null when nothing was loaded, and the destructor then frees nothing. Whatever is to outlive
    // the load must be copied out of the image.
    void* data = nullptr;
    uint32_t size = 0;
    ~FileImage() {
        if (data != nullptr) ReadBuffers::Free(data);
    }
};

// A little-endian cursor that never reads past its end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // m_pos never passes m_size, because the readers check Left before they advance, so this
    // subtraction cannot wrap round.
    uint64_t Left() const { return m_size - m_pos; }
    bool U32(uint32_t& out) {
        if (Left() < 4) return false;
        out = ReadLeU32(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    // The bits are read as an integer first and then copied, which gives the little-endian value
    // on any host without reading a float from an unaligned address.
    bool F32(float& out) {
        uint32_t bits;
        if (!U32(bits)) return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    // A name field of n bytes; the name ends at its first zero or at the
    // field's end.
    bool Name(uint32_t n, const char*& begin, const char*& end) {
        // On failure the cursor stays where it was. On success it moves by the full n bytes even
        // when the name ends earlier at a zero, so the next field is found at the right place. The
        // returned pointers refer to the file image and hold no copy.
        if (uint64_t(n) > Left()) return false;
        begin = reinterpret_cast<const char*>(m_data + m_pos);
        end = begin + ::strnlen(begin, n);
        m_pos += n;
        return true;
    }
    const uint8_t* Here() const { return m_data + m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Paths read from grass files stay below the data root: no absolute names,
// no drive letters, no ".." that climbs above the start.
bool IsBelowDataRoot(const char* name, const char* what, const char* file) {
    const char* why = Scene::WhyNotDataRelative(name);
    if (why == nullptr) return true;
    KYV_LOG_ERROR("GrassSystem: %s '%s' in '%s' refused: %s", what, name, file, why);
    return false;
}

PathString Normalised(const char* path) {
    PathString out(path);
    NormalizeDotDot(out);
    return out;
}

// The first material of the model's skin 0, or null.
rend::Material* FirstMaterial(RenderModel* model) {
    if (model == nullptr || model->skinCount == 0 || model->skins == nullptr || model->materialSlotCount == 0)
        return nullptr;
    // Skin 0's own material row comes first; the model's shared row is the fallback when the skin
    // has none.
    rend::Material** row = model->skins[0].materials != nullptr ? model->skins[0].materials : model->materials;
    return row != nullptr ? row[0] : nullptr;
}

rend::MaterialParam* MaterialSlot(RenderModel* model, uint32_t id) {
    rend::Material* material = FirstMaterial(model);
    return material != nullptr ? rend::Material::FindParam(id, material) : nullptr;
}

// A slot that reads rows of ours is emptied before the rows go away.
void ForgetRows(RenderModel* model, const void* begin, const void* end) {
    // The range is half open, and a slot whose rows lie elsewhere is left alone. DropKind can
    // therefore try both the wind rows and the wind matrices without knowing which of them the
    // kind was given.
    rend::MaterialParam* slot = MaterialSlot(model, rend::PARAM_BonesTransform);
    if (slot == nullptr) return;
    const void* rows = slot->GetRows();
    if (rows != nullptr && rows >= begin && rows < end) rend::MaterialParam::Clear(slot);
}

void SetMaterialPins(rend::Material* material, uint32_t type, uint32_t user1) {
    if (material == nullptr) return;
    rend::SetPinBits(type, rend::PIN_Type, material->pins);
    rend::SetPinBits(user1, rend::PIN_User1, material->pins);
}

rend::Texture* HoldTexture(const char* name) {
    // Takes a count of its own on the texture, which DropTexture gives back in Shutdown. The
    // answer is null when the load gave none, and callers store that as it is.
    rend::Texture* texture = rend::LoadTexture(name, 0);
    if (texture != nullptr) texture->refs.fetch_add(1);
    return texture;
}

void DropTexture(rend::Texture*& texture) {
    if (texture != nullptr) rend::ReleaseTexture(texture);
    texture = nullptr;
}

bool FadeCvarChanged(Cvar*, uintptr_t userData) {
    // The user data is the GrassSystem that Init registered. Shutdown sets it back to 0, so a
    // later change of the cvar does not reach a system that has gone.
    if (userData != 0) reinterpret_cast<GrassSystem*>(userData)->UpdateFadeConstants();
    return true;
}

bool LeafHolds(const SceneNode& leaf, const GrassInstance& g) {
    const BoundingBox& box = leaf.m_cellBox;
    // The limits are inclusive, so a point on a face shared by two cells is held by both leaves;
    // the loader's taken flags then give it to one. Writing the test as a negated "inside" also
    // turns away NaN coordinates.
    if (!(g.x >= box.min.x && g.x <= box.max.x && g.y >= box.min.y && g.y <= box.max.y && g.z >= box.min.z &&
          g.z <= box.max.z))
        return false;
    if (leaf.m_zone == nullptr) return true;
    const BoundingBox& bounds = leaf.m_zone->m_bounds;
    if (!(g.x >= bounds.min.x && g.x <= bounds.max.x && g.y >= bounds.min.y && g.y <= bounds.max.y &&
          g.z >= bounds.min.z && g.z <= bounds.max.z))
        return false;
    const Vec3 p{g.x, g.y, g.z};
    // The inner side of a zone plane is the one with distance 0 or more; a single plane with the
    // point behind it is enough to refuse the leaf.
    for (const Plane& plane : leaf.m_zone->m_planes)
        if (!(plane.Distance(p) >= 0.0f)) return false;
    return true;
}

// The lowest wrap copy of view v in which the leaf was seen this visibility
// frame; -1 when it was not seen.
int SeenCopy(const SceneNode& leaf, uint32_t view, uint32_t visFrame) {
    if (leaf.m_viewFrame != visFrame) return -1;
    // For view 1 and a mask of 0x500 the shift by 6 gives 0x14, binary 10100, so the answer is
    // copy 2. The zero test below must come before the loop, which would otherwise find no bit to
    // stop at.
    const uint32_t bits = (leaf.m_viewMask >> (kViewSetBits * view)) & 0x3Fu;
    if (bits == 0) return -1;
    int c = 0;
    while (((bits >> c) & 1u) == 0) ++c;
    return c;
}

// True when the box lies wholly on the outer side of the plane.
bool BoxBeyond(const BoundingBox& box, const Vec3& n, float d) {
    // Picks the corner that lies least far along the normal. If even that corner is past the
    // plane, the whole box is; a box that only straddles the plane is kept.
    const Vec3 nearest{n.x >= 0.0f ? box.min.x : box.max.x, n.y >= 0.0f ? box.min.y : box.max.y,
                       n.z >= 0.0f ? box.min.z : box.max.z};
    return Dot(n, nearest) - d > 0.0f;
}

} // namespace

// One view's culling volume for one wrap copy, moved back by the copy's offset. Instances can then
// be tested at the position they are stored at, without adding the offset to each of them.
struct GrassSystem::ViewCopy {
    Vec3 offset;
    Vec3 eye;
    Vec3 farNormal;
    float farD = 0.0f;
    Vec3 sideNormals[3];
    float sideD[3] = {};

    // The margin is already contained in sideD, so an instance up to kSideMargin outside a plane
    // still counts as inside. This keeps a plant whose origin is just off screen but whose blades
    // reach into view.
    bool InsideSides(const GrassInstance& g) const {
        const Vec3 p{g.x, g.y, g.z};
        for (uint32_t i = 0; i < 3; ++i)
            if (Dot(sideNormals[i], p) - sideD[i] > 0.0f) return false;
        return true;
    }
    float DistanceSq(const GrassInstance& g) const {
        const float dx = g.x - eye.x, dy = g.y - eye.y, dz = g.z - eye.z;
        return dx * dx + dy * dy + dz * dz;
    }
};

// ---- Life ----

bool GrassSystem::Init() {
    // Makes a second Init start from nothing: buffers, kinds, areas and callbacks of the first are
    // given back before new ones are made.
    Shutdown();
    m_wind = WindSimulation();
    m_wind.Load();
    // Both buffers keep a fixed size until Shutdown. Submitted draws point straight into the
    // instance buffer, so it must not be moved or reallocated between staging and drawing.
    m_instanceBuffer = new GrassInstance[kGrassMaxStaged];
    m_sortBuffer = new SortEntry[kGrassMaxSortEntries];
    m_staged = 0;
    for (rend::Vector4& row : m_windRows) row = rend::Vector4{};
    g_cvarGrassMaxDistance.m_callback = FadeCvarChanged;
    g_cvarGrassMaxDistance.m_userData = reinterpret_cast<uintptr_t>(this);
    g_cvarGrassFalloffSoftness.m_callback = FadeCvarChanged;
    g_cvarGrassFalloffSoftness.m_userData = reinterpret_cast<uintptr_t>(this);
    m_callbacksSet = true;
    // These follow m_wind.Load, so they stand whatever it set: no base strength, and a target
    // direction along +y.
    m_wind.m_baseStrength = 0.0f;
    m_wind.m_dirX.m_target = 0.0f;
    m_wind.m_dirY.m_target = 1.0f;
    m_wind.m_dirZ.m_target = 0.0f;
    return true;
}

void GrassSystem::Shutdown() {
    if (m_callbacksSet) {
        for (Cvar* cvar : {&g_cvarGrassMaxDistance, &g_cvarGrassFalloffSoftness}) {
            // Only a cvar that still names this object is released. If another GrassSystem has
            // registered itself since, its callback stays in place.
            if (cvar->m_userData != reinterpret_cast<uintptr_t>(this)) continue;
            cvar->m_callback = nullptr;
            cvar->m_userData = 0;
        }
        m_callbacksSet = false;
    }
    delete[] m_instanceBuffer;
    m_instanceBuffer = nullptr;
    delete[] m_sortBuffer;
    m_sortBuffer = nullptr;
    m_staged = 0;
    // Swapping with an empty vector gives the memory back as well, which clear would not do.
    std::vector<GrassBlock>().swap(m_blendedBlocks);
    std::vector<GrassBlock>().swap(m_testedBlocks);
    // The kinds before the wind: their materials may read its matrices.
    DropKinds();
    std::vector<GrassKind>().swap(m_kinds);
    m_wind.Destroy();
    for (GrassArea& area : m_areas) {
        DropTexture(area.colormap);
        DropTexture(area.lightmap);
    }
    std::vector<GrassArea>().swap(m_areas);
    m_descriptionPath.Clear();
}

void GrassSystem::DropKind(GrassKind& kind) {
    // The pool holds one count on each instance, taken in DrawBatch, and this gives it back.
    for (rend::MaterialInstance* instance : kind.instancePool) rend::ReleaseInstance(instance);
    kind.instancePool.clear();
    kind.poolUsed = 0;
    if (kind.model != nullptr) {
        // The model outlives us in the manager: its material must not keep
        // reading our wind rows or the wind's matrices.
        ForgetRows(kind.model, m_windRows, m_windRows + kGrassWindRows);
        ForgetRows(kind.model, m_wind.m_matrices, m_wind.m_matrices + kWindMaxMatrices);
        // Gives back the count TakeModel took, after the last use of the model here. The null
        // pointer makes a second DropKind on the same kind do nothing.
        --kind.model->refs;
        kind.model = nullptr;
    }
}

void GrassSystem::DropKinds() {
    for (GrassKind& kind : m_kinds) DropKind(kind);
    m_kinds.clear();
}

bool GrassSystem::TakeModel(GrassKind& kind, const char* path) {
    ModelManager* manager = ModelManager::Instance();
    RenderModel* model = manager != nullptr ? manager->Get(path) : nullptr;
    if (model == nullptr) return false;
    ++model->refs;
    kind.model = model;
    if (model->skinCount > 0) model->LoadSkin(0);
    // The first mesh's word is taken as the number of copies of the plant in the geometry, which
    // is also the most instances one draw can hold. At least 1 is used, because the index count is
    // divided by it: 3600 indices with 60 copies give 60 indices per copy.
    const uint32_t batch = model->meshCount > 0 && model->meshes != nullptr ? model->meshes[0].word : 0;
    kind.maxInstances = batch > 0 ? batch : 1;
    rend::Geometry* geometry = model->meshCount > 0 && model->geometries != nullptr ? model->geometries[0] : nullptr;
    kind.indicesPerCopy = geometry != nullptr ? geometry->IndexCount() / kind.maxInstances : 0;
    return true;
}

// ---- grass.dat ----

void GrassSystem::LoadGrassFile(const char* path, SceneNode* const* leaves, uint32_t leafCount) {
    if (path == nullptr || GetFileServer() == nullptr) return;
    FileImage image;
    if (!GetFileServer()->LoadFile(path, &image.data, &image.size, nullptr)) return;
    // The image is freed when this function returns, so LoadGrassImage copies the names and
    // instances it keeps.
    LoadGrassImage(static_cast<const uint8_t*>(image.data), image.size, path, leaves, leafCount);
}

void GrassSystem::LoadGrassImage(const uint8_t* data, size_t size, const char* path, SceneNode* const* leaves,
                                 uint32_t leafCount) {
    if (path == nullptr) path = "";
    auto shortFile = [path]() { KYV_LOG_ERROR("GrassSystem: '%s' is shorter than its counts say", path); };
    // Null data is read as an empty file, so the signature read fails and the file is reported as
    // too short.
    Reader in(data, data != nullptr ? size : 0);
    uint32_t signature = 0;
    if (!in.U32(signature)) return shortFile();
    if (signature != kGrassSignature) {
        KYV_LOG_ERROR("Неверная сигнатура файла описания травы %s", path);
        return;
    }

    // The whole file is checked before anything changes.
    uint32_t n = 0;
    const char *descBegin = nullptr, *descEnd = nullptr;
    if (!in.U32(n) || !in.Name(n, descBegin, descEnd)) return shortFile();
    const PathString description(descBegin, descEnd);
    if (!IsBelowDataRoot(description.c_str(), "description path", path)) return;

    struct AreaRecord {
        const char* nameBegin;
        const char* nameEnd;
        float values[7];
    };
    uint32_t areaCount = 0;
    if (!in.U32(areaCount)) return shortFile();
    // Done before the vector below is sized, so a false count cannot ask for more records than the
    // file has bytes for: 1000 areas need at least 32000 bytes left.
    if (uint64_t(areaCount) > in.Left() / kAreaRecordMin) return shortFile();
    // Added in 64 bits, so a huge count cannot wrap round and slip under the limit. Areas of files
    // loaded earlier count too.
    if (uint64_t(m_areas.size()) + areaCount > kGrassMaxAreas) {
        KYV_LOG_ERROR("GrassSystem: '%s' would make %llu grass areas (at most %u)", path,
                      (unsigned long long)(m_areas.size() + areaCount), kGrassMaxAreas);
        return;
    }
    std::vector<AreaRecord> records(areaCount);
    for (AreaRecord& record : records) {
        uint32_t m = 0;
        if (!in.U32(m) || !in.Name(m, record.nameBegin, record.nameEnd)) return shortFile();
        for (float& v : record.values)
            if (!in.F32(v)) return shortFile();
    }
    uint32_t rows = 0, kindsUsed = 0, placed = 0;
    if (!in.U32(rows) || !in.U32(kindsUsed) || !in.U32(placed)) return shortFile();
    const uint8_t* table = nullptr;
    const uint8_t* instances = nullptr;
    uint64_t cells = 0;
    // placed serves only as a flag here; the real numbers of instances come from the table. With 0
    // the areas are still loaded, but no table is read.
    if (placed != 0) {
        if (kindsUsed > kGrassMaxKindsPerFile) {
            KYV_LOG_ERROR("GrassSystem: '%s' uses %u grass kinds (at most %u)", path, kindsUsed,
                          kGrassMaxKindsPerFile);
            return;
        }
        // The table has one row per area and one count per kind in it, followed by the instances
        // in the same order. The product of two 32-bit numbers fits in 64 bits.
        cells = uint64_t(rows) * kindsUsed;
        if (cells > in.Left() / 4) return shortFile();
        table = in.Here();
        uint64_t total = 0;
        for (uint64_t j = 0; j < cells; ++j) total += ReadLeU32(table + 4 * j);
        // The check on cells has shown that the table fits, so the subtraction cannot go below
        // zero. After this test each run the table describes lies inside the image, and the loop
        // further down reads without checking again.
        if (total > (in.Left() - 4 * cells) / sizeof(GrassInstance)) return shortFile();
        instances = table + 4 * cells;
    }

    // Step 3: the description in use must be the file's.
    const PathString normalised = Normalised(description.c_str());
    // Blocks name their kinds by index, so files loaded together must share one description. Both
    // paths are normalised first, so two spellings of one path are not taken for different files.
    if (!m_descriptionPath.IsEmpty() && !(m_descriptionPath == normalised)) {
        KYV_LOG_ERROR("Невозможно объединить файлы травы с различными файлами описаний");
        return;
    }
    // Runs for each file, also when the path is the one in use, and rebuilds the kinds. It comes
    // before the areas are added, so a description that cannot be opened leaves the area list
    // unchanged.
    if (!LoadDescription(description.c_str())) return;

    // Step 4: the areas.
    const uint32_t base = uint32_t(m_areas.size());
    for (const AreaRecord& record : records) {
        GrassArea area;
        area.name.Assign(record.nameBegin, record.nameEnd);
        // An area with an empty or refused name is still stored, only without textures. Leaving it
        // out would shift the areas after it away from their rows in the table.
        if (!area.name.IsEmpty() && IsBelowDataRoot(area.name.c_str(), "colormap", path)) {
            area.colormap = HoldTexture(area.name.c_str());
            FixedString<kGrassNameChars + 3> lightmap(area.name.c_str());
            lightmap.Append("_lm");
            area.lightmap = HoldTexture(lightmap.c_str());
        }
        std::memcpy(area.centre, record.values, sizeof(area.centre));
        std::memcpy(area.halfExtent, record.values + 3, sizeof(area.halfExtent));
        area.angle = record.values[6];
        m_areas.push_back(std::move(area));
    }
    if (placed == 0) return;

    // Columns for which the description has no kind get placeholders, so grass of a removed kind
    // still has an entry to be drawn with.
    if (m_kinds.size() < kindsUsed) ResolveKinds(kindsUsed - uint32_t(m_kinds.size()));

    // The longest run sizes both work buffers once, so they serve all runs without growing.
    uint32_t largest = 0;
    for (uint64_t j = 0; j < cells; ++j) largest = std::max(largest, ReadLeU32(table + 4 * j));
    std::vector<GrassInstance> scratch;
    std::vector<uint8_t> taken;
    scratch.reserve(largest);
    taken.resize(largest);

    uint64_t start = 0;
    for (uint64_t j = 0; j < cells; ++j) {
        const uint32_t count = ReadLeU32(table + 4 * j);
        // With 3 kinds, cell 7 is row 2, kind 1. The loop body runs only when cells is above 0, so
        // kindsUsed is not 0 here.
        const uint32_t a = uint32_t(j / kindsUsed), k = uint32_t(j % kindsUsed);
        const uint8_t* run = instances + start * sizeof(GrassInstance);
        // Advanced before the skip below, because a skipped run still takes up its place in the
        // file and the next run begins after it.
        start += count;
        // Rows past the file's areas have no area to draw with.
        if (count == 0 || k >= m_kinds.size() || a >= areaCount) continue;
        std::fill(taken.begin(), taken.begin() + count, uint8_t(0));
        for (uint32_t l = 0; l < leafCount; ++l) {
            const SceneNode* leaf = leaves[l];
            if (leaf == nullptr) continue;
            scratch.clear();
            for (uint32_t i = 0; i < count; ++i) {
                // The first leaf in the list that holds an instance gets it, so none is drawn
                // twice. Instances that no leaf holds are not stored.
                if (taken[i]) continue;
                // Little-endian floats as the file stores them.
                GrassInstance g;
                g.x = ReadLeF32(run + uint64_t(i) * 32);
                g.y = ReadLeF32(run + uint64_t(i) * 32 + 4);
                g.z = ReadLeF32(run + uint64_t(i) * 32 + 8);
                for (uint32_t f = 0; f < 5; ++f) g.data[f] = ReadLeF32(run + uint64_t(i) * 32 + 12 + 4 * f);
                if (!LeafHolds(*leaf, g)) continue;
                taken[i] = 1;
                scratch.push_back(g);
            }
            if (scratch.empty()) continue;
            const GrassKind& kind = m_kinds[k];
            if (kind.model == nullptr) continue; // a block of a kind without a model is dropped
            GrassBlock block;
            block.leaf = leaves[l];
            // The file counts its areas from 0, while m_areas may already hold those of earlier
            // files: with base 4, row 2 becomes area 6.
            block.area = uint16_t(base + a);
            block.kind = uint8_t(k);
            block.instances = scratch;
            (kind.blended ? m_blendedBlocks : m_testedBlocks).push_back(std::move(block));
        }
    }
    RecountTotals();
}

void GrassSystem::RecountTotals() {
    // Counted from zero, since both loading a file and rebuilding the kinds make the old totals
    // wrong.
    for (GrassKind& kind : m_kinds) kind.totalInstances = 0;
    for (const std::vector<GrassBlock>* list : {&m_blendedBlocks, &m_testedBlocks})
        for (const GrassBlock& block : *list)
            if (block.kind < m_kinds.size()) m_kinds[block.kind].totalInstances += uint32_t(block.instances.size());
}

// ---- The description ----

bool GrassSystem::LoadDescription(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    // Opened first: a description that cannot be read leaves the kinds the
    // loaded blocks name in place.
    Lexan lexan;
    if (!lexan.LoadFile(path, 1)) {
        KYV_LOG_ERROR("Can't open grass description file '%s'. Can't continue loading grass.", path);
        return false;
    }
    DropKinds();
    // Empty while the kinds are being rebuilt; the new path is stored only once everything below
    // is done.
    m_descriptionPath.Clear();
    LexanToken token;
    bool reading = true;
    while (reading && lexan.ReadToken(token)) {
        if (!token.Equals("grass")) continue;
        GrassKind kind;
        LexanToken name;
        if (!lexan.ReadToken(name)) break;
        kind.name.assign(name.m_begin, name.Length());
        LexanToken brace;
        if (!lexan.ReadToken(brace) || !brace.IsChar('{')) break;
        bool faulty = false;
        while (lexan.ReadToken(token) && !token.IsChar('}')) {
            if (token.Equals("model")) {
                LexanToken value;
                if (!lexan.ReadToken(value)) break;
                const PathString modelPath = value.ToString();
                // A second model line replaces the first, whose model must be given back before
                // TakeModel overwrites the pointer.
                if (kind.model != nullptr) DropKind(kind);
                if (!IsBelowDataRoot(modelPath.c_str(), "grass model", path)) {
                    faulty = true;
                    break;
                }
                // A model that cannot be had does not end the block, as a later model line may
                // still supply one. If none does, the check after the block reports it and stops
                // the reading.
                if (!TakeModel(kind, modelPath.c_str())) continue;
                // DrawBatch passes the instances through this parameter, so a model whose material
                // lacks it cannot be drawn as grass.
                if (MaterialSlot(kind.model, rend::PARAM_InstanceData) == nullptr) {
                    KYV_LOG_ERROR("Ошибочный файл модели травы '%s'", modelPath.c_str());
                    faulty = true;
                    break;
                }
            } else if (token.Equals("wind_intensity")) {
                lexan.ReadFloat(kind.windIntensity);
            } else if (token.Equals("dist_factor")) {
                lexan.ReadFloat(kind.distFactor);
            } else if (token.Equals("alpha_test")) {
                kind.blended = 0;
            } else if (token.Equals("lightmap")) {
                kind.lightmapped = 1;
            } else if (token.Equals("colormap")) {
                kind.lightmapped = 0;
            } else if (token.Equals("editor_density")) {
                lexan.ReadFloat(kind.editorDensity);
            } else if (token.Equals("editor_size")) {
                lexan.ReadFloat(kind.editorSize);
            } else if (token.Equals("editor_sizeDiff")) {
                lexan.ReadFloat(kind.editorSizeDiff);
            }
        }
        // Ends the reading of the whole file, not just of this kind. Kinds read before it stay,
        // and blocks that name a higher index get placeholders below.
        if (faulty) {
            DropKind(kind);
            break;
        }
        if (kind.model == nullptr) {
            KYV_LOG_ERROR("В файле описания травы '%s' не указана модель для травы '%s'", path, kind.name.c_str());
            break;
        }
        // The slot is given the address of m_windRows, which the kinds of the description share.
        // Render refreshes the rows in place and no kind has to be updated; in return DropKind
        // must empty the slot before the rows go.
        if (rend::MaterialParam* slot = MaterialSlot(kind.model, rend::PARAM_BonesTransform))
            rend::MaterialParam::SetExternalRows(slot, m_windRows, kGrassWindRows);
        if (rend::MaterialParam* slot = MaterialSlot(kind.model, kParamUserParam2Float4))
            rend::MaterialParam::SetFloat4(rend::Vector4{kind.windIntensity, 0.0f, 0.0f, 0.0f}, slot);
        m_kinds.push_back(std::move(kind));
    }

    UpdateFadeConstants();
    uint32_t largest = 0;
    for (const std::vector<GrassBlock>* list : {&m_blendedBlocks, &m_testedBlocks})
        for (const GrassBlock& block : *list) largest = std::max<uint32_t>(largest, block.kind);
    // If a loaded block names kind 5 and the file now gives 3 kinds, 5 - 3 + 1 = 3 placeholders
    // fill indexes 3 to 5. An empty description leaves one placeholder even without blocks, as 0
    // >= 0 holds.
    if (largest >= m_kinds.size()) ResolveKinds(largest - uint32_t(m_kinds.size()) + 1);
    RecountTotals();
    m_descriptionPath = Normalised(path);
    return true;
}

void GrassSystem::ResolveKinds(uint32_t n) {
    // Appends to m_kinds, so the new kinds take the indexes after the existing ones. The number in
    // the name counts from 0 within this call and is not the kind's index.
    for (uint32_t i = 0; i < n; ++i) {
        GrassKind kind;
        char name[32];
        std::snprintf(name, sizeof(name), "deleted_%u", i);
        kind.name = name;
        kind.windIntensity = 0.0f;
        kind.distFactor = kPlaceholderDistFactor;
        kind.blended = 0;
        kind.lightmapped = 0;
        kind.placeholder = 1;
        // When the placeholder model cannot be had either, the kind is still added without a
        // model. It keeps the indexes in step, and DrawBatch draws nothing for it.
        if (TakeModel(kind, kGrassPlaceholderModel)) {
            SetMaterialPins(FirstMaterial(kind.model), 3, 1);
            // Unlike the described kinds, placeholders read the wind's own matrices with four rows
            // each, not the packed three-row copy in m_windRows.
            if (rend::MaterialParam* slot = MaterialSlot(kind.model, rend::PARAM_BonesTransform))
                rend::MaterialParam::SetExternalRows(slot, reinterpret_cast<const rend::Vector4*>(m_wind.m_matrices),
                                                     4 * m_wind.m_matrixCount);
        }
        m_kinds.push_back(std::move(kind));
    }
}

void GrassSystem::UpdateFadeConstants() {
    const float maxDistance = g_cvarGrassMaxDistance.GetFloat();
    const float softness = g_cvarGrassFalloffSoftness.GetFloat();
    for (GrassKind& kind : m_kinds) {
        rend::MaterialParam* slot = MaterialSlot(kind.model, rend::PARAM_UserParam0_Float4);
        if (slot == nullptr) continue;
        // The pair is made so that x - y * distance falls from 1 to 0 over the last part of the
        // range. With a factor of 1, distance 170 and softness 0.1, d is 170 and g is 1/17, so x
        // is 10: the result is 1 at 153 units and 0 at 170.
        const float d = kind.distFactor * maxDistance;
        const float g = 1.0f / (d - (d - softness * d));
        rend::MaterialParam::SetFloat4(rend::Vector4{g * d, g, 0.0f, 0.0f}, slot);
    }
}

uint32_t GrassSystem::CountInstances() const {
    uint32_t total = 0;
    for (const GrassKind& kind : m_kinds) total += kind.totalInstances;
    return total;
}

uint32_t GrassSystem::CountVisibleInstances() const {
    // The counts are reset once per Render and not per view, so in split screen an instance drawn
    // in both views is counted twice.
    uint32_t total = 0;
    for (const GrassKind& kind : m_kinds) total += kind.visibleInstances;
    return total;
}

// ---- Drawing ----

void GrassSystem::Render() {
    for (GrassKind& kind : m_kinds) kind.visibleInstances = 0;
    m_staged = 0;
    if (m_instanceBuffer == nullptr || m_sortBuffer == nullptr) return;
    if (g_cvarDrawGrass.GetInt() == 0 || g_cvarGrassMaxDistance.GetFloat() < 0.001f) return;
    for (uint32_t i = 0; i < kWindMaxMatrices; ++i) {
        for (uint32_t r = 0; r < 3; ++r) {
            const float* row = m_wind.m_matrices[i].m[r];
            // Keeps the first three rows of each matrix and packs them without gaps: matrix 2
            // fills rows 6 to 8.
            m_windRows[3 * i + r] = rend::Vector4{row[0], row[1], row[2], row[3]};
        }
    }
    // Reset once for the frame, like m_staged, and not between the views. The second view then
    // takes further pool instances and buffer space, and does not overwrite what the first view's
    // draws refer to.
    for (GrassKind& kind : m_kinds) kind.poolUsed = 0;
    const uint32_t views = rend::g_cvarSplitScreenMode.GetInt() != 0 ? 2u : 1u;
    for (uint32_t v = 0; v < views; ++v) RenderView(v, views);
}

void GrassSystem::RenderView(uint32_t v, uint32_t viewCount) {
    Scene& scene = GetScene();
    Camera* camera = scene.GetViewCamera(v);
    if (camera == nullptr) return;
    if (camera->m_changed) {
        camera->m_changed = 0;
        camera->GetFrustum();
    }
    const rend::Frustum& frustum = camera->m_frustum;
    const float range = g_cvarGrassMaxDistance.GetFloat() * (viewCount >= 2 ? kTwoViewRange : 1.0f);
    const float rangeSq = range * range;
    const uint32_t visFrame = scene.GetVisibilityFrame();

    ViewCopy copies[kSceneWrapCopies];
    for (uint32_t c = 0; c < kSceneWrapCopies; ++c) {
        const float* o = scene.m_viewData.wrapOffsets[v][c];
        ViewCopy& copy = copies[c];
        copy.offset = Vec3{o[0], o[1], o[2]};
        // Moving the eye back by the offset gives the same distances as moving each instance
        // forward by it.
        copy.eye = camera->m_position - copy.offset;
        copy.farNormal = frustum.planes[1].normal;
        // A plane facing along the view at the culling range from the eye. It is used only to
        // reject whole leaves; single instances are tested by their distance.
        copy.farD = Dot(copy.farNormal, copy.eye + copy.farNormal * range);
        const uint32_t sides[3] = {2, 3, 5};
        for (uint32_t i = 0; i < 3; ++i) {
            const Plane& plane = frustum.planes[sides[i]];
            copy.sideNormals[i] = plane.normal;
            // An instance p is drawn at p + offset, and Dot(n, p + offset) - d equals Dot(n, p) -
            // (d - Dot(n, offset)). The added margin moves the plane outwards.
            copy.sideD[i] = plane.d - Dot(plane.normal, copy.offset) + kSideMargin;
        }
    }
    // The copy the leaf was seen in, or -1 when it is not drawn (unseen or
    // wholly beyond that copy's far plane).
    auto drawnCopy = [&](GrassBlock& block) -> int {
        const int c = SeenCopy(*block.leaf, v, visFrame);
        if (c < 0) return -1;
        // Stored in the block, because the blended batches are formed after sorting, when only the
        // block index is at hand. The value holds for the view being drawn and is written again
        // for the next.
        block.wrapCopy = uint8_t(c);
        if (BoxBeyond(block.leaf->m_box, copies[c].farNormal, copies[c].farD)) return -1;
        return c;
    };
    // Instances are staged where they lie; the draw's wrap copy moves them
    // (the pattern adds the copy's WrapOffset), so the area's maps are read
    // at the instance's own place in every copy.
    auto stage = [&](const GrassInstance& g) { m_instanceBuffer[m_staged++] = g; };

    // Blended kinds, area by area, farthest first.
    for (uint32_t u = 0; u < m_areas.size(); ++u) {
        uint32_t entries = 0;
        for (uint32_t b = 0; b < m_blendedBlocks.size(); ++b) {
            GrassBlock& block = m_blendedBlocks[b];
            if (block.area != u || block.leaf == nullptr || block.kind >= m_kinds.size()) continue;
            const int c = drawnCopy(block);
            if (c < 0) continue;
            // Tests the full size of the block before any culling, so the inner loop needs no
            // check of its own. When the buffer could run out, collecting stops and the area is
            // drawn with the entries gathered so far.
            if (uint64_t(entries) + block.instances.size() >= kGrassMaxSortEntries) break;
            const ViewCopy& copy = copies[c];
            for (uint32_t i = 0; i < block.instances.size(); ++i) {
                const GrassInstance& g = block.instances[i];
                const float d2 = copy.DistanceSq(g);
                // The negated comparison also drops an instance whose distance is NaN, which would
                // break the ordering std::sort relies on.
                if (!(d2 <= rangeSq) || !copy.InsideSides(g)) continue;
                m_sortBuffer[entries++] = SortEntry{b, i, d2};
            }
        }
        if (entries == 0) continue;
        std::sort(m_sortBuffer, m_sortBuffer + entries,
                  [](const SortEntry& x, const SortEntry& y) { return x.d2 > y.d2; });
        // An area that does not fit in the staging buffer is left out as a whole. The loop goes
        // on, since a later area with fewer entries may still fit.
        if (m_staged + entries > kGrassMaxStaged) continue;
        uint32_t batchKind = 0, batchCopy = 0, batchCount = 0, batchFirst = m_staged;
        float mean = 0.0f;
        for (uint32_t e = 0; e < entries; ++e) {
            const SortEntry& entry = m_sortBuffer[e];
            const GrassBlock& block = m_blendedBlocks[entry.block];
            // One draw holds one wrap copy: a change of copy ends the batch
            // as a change of kind does.
            if (batchCount > 0 && (block.kind != batchKind || block.wrapCopy != batchCopy ||
                                   batchCount >= m_kinds[batchKind].maxInstances)) {
                DrawBatch(batchKind, batchCount, u, batchFirst, mean, v, batchCopy);
                batchCount = 0;
            }
            if (batchCount == 0) {
                batchKind = block.kind;
                batchCopy = block.wrapCopy;
                batchFirst = m_staged;
                mean = 0.0f;
            }
            stage(block.instances[entry.instance]);
            ++batchCount;
            // A running mean of the squared distances, which becomes the draw's sort value.
            // Distances of 100, 200 and 600 give 100, then 150, then 300.
            mean += (entry.d2 - mean) / float(batchCount);
        }
        // Draws the last batch, which no later entry has closed.
        DrawBatch(batchKind, batchCount, u, batchFirst, mean, v, batchCopy);
    }

    // Alpha-tested kinds, in list order.
    uint32_t batchKind = 0, batchArea = 0, batchCopy = 0, batchCount = 0, batchFirst = m_staged;
    // Needed because the zeros above could match a real first block of kind 0, area 0 and copy 0.
    // Such a block would then skip the set-up and be culled against a limitSq of 0.
    bool started = false;
    float limitSq = 0.0f;
    for (GrassBlock& block : m_testedBlocks) {
        if (block.leaf == nullptr || block.kind >= m_kinds.size()) continue;
        const int c = drawnCopy(block);
        if (c < 0) continue;
        if (!started || block.kind != batchKind || block.area != batchArea || uint32_t(c) != batchCopy) {
            // On the first block the count is still 0, and DrawBatch returns at once.
            DrawBatch(batchKind, batchCount, batchArea, batchFirst, 0.0f, v, batchCopy);
            started = true;
            batchKind = block.kind;
            batchArea = block.area;
            batchCopy = uint32_t(c);
            batchCount = 0;
            batchFirst = m_staged;
            // Here the distance is scaled by the kind's own factor: a placeholder with 50 reaches
            // 8500 units at the default distance of 170.
            const float limit = g_cvarGrassMaxDistance.GetFloat() * m_kinds[block.kind].distFactor;
            limitSq = limit * limit;
        }
        // Compares the block's full size before culling, so stage cannot run past the buffer. A
        // block that does not fit is skipped, and smaller ones after it may still be staged.
        if (uint64_t(m_staged) + block.instances.size() > kGrassMaxStaged) continue;
        const ViewCopy& copy = copies[c];
        const uint32_t maxInstances = m_kinds[batchKind].maxInstances;
        for (const GrassInstance& g : block.instances) {
            if (!(copy.DistanceSq(g) <= limitSq) || !copy.InsideSides(g)) continue;
            if (batchCount >= maxInstances) {
                DrawBatch(batchKind, batchCount, batchArea, batchFirst, 0.0f, v, batchCopy);
                batchCount = 0;
                // A batch must be one unbroken run in the staging buffer, as a draw is given only
                // its start and count. Culled instances are not staged and so leave no gaps.
                batchFirst = m_staged;
            }
            stage(g);
            ++batchCount;
        }
    }
    DrawBatch(batchKind, batchCount, batchArea, batchFirst, 0.0f, v, batchCopy);
}

void GrassSystem::DrawBatch(uint32_t kindIndex, uint32_t count, uint32_t areaIndex, uint32_t first,
                            float sortValue, uint32_t view, uint32_t wrapCopy) {
    if (count == 0 || kindIndex >= m_kinds.size()) return;
    GrassKind& kind = m_kinds[kindIndex];
    // Counted before the checks for a material and geometry, so instances that passed the culling
    // are included even if the draw cannot be made.
    kind.visibleInstances += count;
    rend::Material* material = FirstMaterial(kind.model);
    rend::Geometry* geometry =
        kind.model != nullptr && kind.model->meshCount > 0 && kind.model->geometries != nullptr
            ? kind.model->geometries[0]
            : nullptr;
    if (material == nullptr || geometry == nullptr) return;

    // The pool grows to the largest number of draws the kind has needed in one frame and is then
    // reused. Each draw needs an instance of its own, since its rows, textures and pins are kept
    // there.
    if (kind.poolUsed >= kind.instancePool.size()) {
        rend::MaterialInstance* created = rend::CreateMaterialInstance(material);
        if (created == nullptr) return;
        // This count keeps the instance alive for the pool until DropKind releases it.
        rend::AddRefInstance(created);
        // A placeholder keeps its material's pins (Type 3, User1 1): its
        // model is not a grass model the blended or tested techniques fit.
        if (!kind.placeholder) {
            rend::SetPinBits(kind.blended ? 1u : 2u, rend::PIN_Type, created->pins);
            rend::SetPinBits(kind.lightmapped ? 1u : 0u, rend::PIN_User1, created->pins);
            created->generation = 255; // select the techniques again for these pins
        }
        kind.instancePool.push_back(created);
    }
    rend::MaterialInstance* instance = kind.instancePool[kind.poolUsed++];

    // Passes the address of the staged instances without copying them. One instance is 32 bytes,
    // that is two rows of four floats, so a batch of 3 hands over 6 rows.
    if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, instance))
        rend::MaterialParam::SetExternalRows(slot, reinterpret_cast<const rend::Vector4*>(m_instanceBuffer + first),
                                             2 * count);
    if (areaIndex < m_areas.size() && m_areas[areaIndex].colormap != nullptr) {
        const GrassArea& area = m_areas[areaIndex];
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_ColormapSampler, instance))
            rend::MaterialParam::SetTexture(area.colormap, slot);
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_LightmapSampler, instance))
            rend::MaterialParam::SetTexture(area.lightmap, slot);
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(kParamUserParam1Float4, instance)) {
            const float s = std::sin(-area.angle), c = std::cos(-area.angle);
            // A zero half extent gives a scale of 0 and not a division by zero; that map
            // coordinate is then 0.5 everywhere.
            const float a = area.halfExtent[0] != 0.0f ? 0.5f / area.halfExtent[0] : 0.0f;
            const float b = area.halfExtent[2] != 0.0f ? -0.5f / area.halfExtent[2] : 0.0f;
            const float cx = area.centre[0], cz = area.centre[2];
            // The rows turn a world x and z into map coordinates: move to the area's centre, undo
            // its angle, scale. Without rotation, centre x 100 and half extent 50 give a = 0.01
            // and a first row of 0.01, 0, -0.5, so x 50 maps to 0 and x 150 to 1. The negative b
            // makes the second coordinate run the other way, from 1 at the lowest z to 0 at the
            // highest.
            const rend::Vector4 rows[2] = {{a * c, a * s, 0.5f - a * (cx * c + cz * s), 0.0f},
                                           {-b * s, b * c, 0.5f + b * (cx * s - cz * c), 0.0f}};
            rend::MaterialParam::SetFloat4Array(2, slot, rows);
        }
    } else {
        // A pooled instance may have drawn an area with maps: back to the
        // material's own values.
        for (const uint32_t id : {uint32_t(rend::PARAM_ColormapSampler), uint32_t(rend::PARAM_LightmapSampler),
                                  uint32_t(kParamUserParam1Float4)}) {
            rend::MaterialParam* slot = rend::MaterialInstance::FindParam(id, instance);
            const rend::MaterialParam* own = rend::Material::FindParam(id, instance->material);
            if (slot != nullptr && own != nullptr) rend::MaterialParam::Copy(slot, own);
        }
    }
    // The geometry holds maxInstances copies of the plant one after the other, and only the first
    // count of them are drawn: 25 instances of 60 indices take 1500. The product is formed in 64
    // bits and capped to fit the 32-bit argument.
    const uint64_t indices = uint64_t(count) * kind.indicesPerCopy;
    const uint32_t noPins = 0;
    rend::SubmitObject(noPins, geometry, instance, 0, uint32_t(std::min<uint64_t>(indices, UINT32_MAX)),
                       sortValue, noPins, 0, view, wrapCopy);
    ++m_drawCount;
}

} // namespace kyv
