// Level load: the .map scene file, the zone files with their zone, portal and
// checksum chunks, the finished zone table, unloading and the zone lookup.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "core/ReadBuffers.h"
#include "platform/os/StopSignals.h"
#include "scene/DecalsSystem.h"
#include "scene/GrassSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"

namespace kyv {

namespace {

constexpr uint32_t kZoneIndexBits = kSceneZoneIndexLimit;
constexpr uint32_t kMaxDecalFolders = 9;   // the scene folder and 8 from the .map
constexpr uint32_t kMaxGrassFolders = 6;   // the scene folder and 5 from the .map
constexpr uint32_t kChecksumTag = 56;      // first word of a checksum chunk that counts
constexpr uint32_t kChecksumChunkMin = 28; // the tag, one word, the 20 hashed bytes
constexpr uint32_t kChecksumBlockOffset = 8;
constexpr uint32_t kChecksumBlockBytes = 20;

// The usual parallel bit count.
uint32_t CountBits(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return (v * 0x01010101u) >> 24;
}

bool BoxHolds(const BoundingBox& box, const Vec3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// The box (bounds inclusive) and, for a hull zone, every bounding plane.
bool ZoneHolds(const SceneZone& zone, const Vec3& p) {
    if (!BoxHolds(zone.m_bounds, p)) return false;
    for (const Plane& plane : zone.m_planes) {
        if (!(plane.Distance(p) >= 0.0f)) return false;
    }
    return true;
}

// A name without a folder part goes into the map folder; one with a folder
// part is taken as it stands (relative to the data root).
PathString ResolveZonePath(const PathString& mapFolder, const PathString& name) {
    const char* text = name.c_str();
    if (std::strchr(text, '\\') == nullptr && std::strchr(text, '/') == nullptr) {
        PathString resolved = mapFolder;
        resolved.AppendPath(name);
        return resolved;
    }
    return name;
}

// The scene folder without its trailing separator: entry 0 of the decal and
// grass folder lists and the default navigation mesh folder, so that every
// one of them takes "folder + one backslash + file name".
PathString SceneFolderEntry(const FixedString<252>& folder) {
    const uint32_t length = folder.Length() > 0 ? folder.Length() - 1 : 0;
    return PathString(folder.c_str(), folder.c_str() + length);
}

// Skips the body of a water_zones block after its "{". The block ends at a
// "}" that is the first token after the brace or the first token of a line,
// or at the end of the file. Its numbers have no effect on the scene.
void SkipWaterZones(Lexan& lexan) {
    LexanToken token;
    bool first = true;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}') && (first || token.StartsLine())) return;
        first = false;
    }
}

} // namespace

// ---- RankedBitSet ----

void RankedBitSet::Clear() {
    std::memset(m_prefix, 0, sizeof(m_prefix));
    std::memset(m_words, 0, sizeof(m_words));
}

void RankedBitSet::Set(uint32_t index) {
    if (index >= kZoneIndexBits) return;
    const uint32_t word = index >> 5;
    m_words[word] |= 1u << (index & 31u);
    for (uint32_t w = word; w < 32; ++w) m_prefix[w + 1] = uint8_t(m_prefix[w] + CountBits(m_words[w]));
}

bool RankedBitSet::Test(uint32_t index) const {
    if (index >= kZoneIndexBits) return false;
    return (m_words[index >> 5] >> (index & 31u)) & 1u;
}

uint32_t RankedBitSet::Rank(uint32_t index) const {
    if (index >= kZoneIndexBits) return m_prefix[32];
    const uint32_t word = index >> 5;
    const uint32_t below = m_words[word] & ((1u << (index & 31u)) - 1u);
    return m_prefix[word] + CountBits(below);
}

// ---- Scene load ----

const char* Scene::WhyNotDataRelative(const char* name) {
    const char* text = name != nullptr ? name : "";
    if (detail::IsPathSeparator(text[0])) return "it is an absolute path";
    if (text[0] != '\0' && text[1] == ':') return "it names a drive";
    // Walk the parts: ".." climbs one folder, "." and empty parts stay.
    int32_t depth = 0;
    const char* part = text;
    for (const char* c = text;; ++c) {
        if (*c != '\0' && !detail::IsPathSeparator(*c)) continue;
        const size_t length = size_t(c - part);
        if (length == 2 && part[0] == '.' && part[1] == '.') {
            if (--depth < 0) return "it climbs above the data folder";
        } else if (length > 0 && !(length == 1 && part[0] == '.')) {
            ++depth;
        }
        if (*c == '\0') return nullptr;
        part = c + 1;
    }
}

bool Scene::IsDataRelativeName(const char* name, const char* keyword, const char* mapPath) {
    const char* text = name != nullptr ? name : "";
    const char* why = WhyNotDataRelative(text);
    if (why == nullptr) return true;
    KYV_LOG_ERROR("Scene: %s name '%s' in scene '%s' refused: %s", keyword != nullptr ? keyword : "", text,
                  mapPath != nullptr ? mapPath : "", why);
    return false;
}

bool Scene::Load(const char* requestedPath) {
    // A copy: the caller may pass a string of this scene, which the unload
    // below empties.
    const PathString given(requestedPath);
    const char* path = given.c_str();
    // A scene that is still loaded would otherwise lose its zones and model
    // references; a landscape left by a load that failed after reading it
    // would stand in for the next level's.
    if (!m_zones.empty() || !m_zoneModels.empty() || !m_portals.empty() || m_landscape != nullptr) Unload();

    PathString scenePath(path);
    NormalizeDotDot(scenePath);
    m_name = scenePath.GetBaseName();
    m_folder.Assign(scenePath.c_str(), scenePath.c_str() + scenePath.Length());
    m_folder.Append("\\");

    m_zoneCount = 0;
    m_leafCount = 0;
    m_checksum = kSceneChecksumStart;
    m_wrapOnlyX = false;
    // A new level starts without skid marks (also when nothing was loaded
    // before, so no Unload ran).
    Skidmarks_Reset();

    const PathString mapFolder = scenePath.GetParentPath();
    const PathString sceneFolder = SceneFolderEntry(m_folder);
    m_decalFolders.assign(1, sceneFolder);
    m_grassFolders.assign(1, sceneFolder);
    m_navMeshFolder = sceneFolder;

    PathString mapPath(path);
    mapPath.Append(".map");
    Lexan lexan;
    if (!lexan.LoadFile(mapPath.c_str(), LEXAN_PATH_NAMES | LEXAN_RAW_STRINGS)) {
        // A level may be one zone file at the scene path and nothing else.
        if (!LoadZoneFile(path)) {
            KYV_LOG_ERROR("Can't find scene files from %s", path);
            lexan.Clear();
            m_name.Clear();
            m_folder.Clear();
            return false;
        }
        FinishLoad();
        lexan.Clear();
        return true;
    }

    LexanToken token;
    LexanToken argument;
    bool stopped = false;
    while (lexan.ReadToken(token)) {
        if (token.Equals("zone")) {
            if (!lexan.ReadToken(argument)) break;
            // A .map may name any number of zone files: a stop request ends
            // the load before the next one.
            if (os::IsStopRequested()) {
                stopped = true;
                break;
            }
            const PathString name = argument.ToString();
            if (!IsDataRelativeName(name.c_str(), "zone", path)) continue;
            const PathString resolved = ResolveZonePath(mapFolder, name);
            if (!LoadZoneFile(resolved.c_str()))
                KYV_LOG_ERROR("Can't read scene geometry file '%s' for scene '%s'", resolved.c_str(), path);
        } else if (token.Equals("water_zones")) {
            if (!lexan.ReadToken(argument) || !argument.IsChar('{')) {
                KYV_LOG_ERROR("Expect '{' in water_zones block in scene '%s'", path);
                break;
            }
            SkipWaterZones(lexan);
        } else if (token.Equals("decals")) {
            if (!lexan.ReadToken(argument)) break;
            if (m_decalFolders.size() >= kMaxDecalFolders) {
                KYV_LOG_ERROR("Слишком много подключаемых файлов деколов. Допустимо только %d",
                              int(kMaxDecalFolders - 1));
                continue;
            }
            const PathString name = argument.ToString();
            if (!IsDataRelativeName(name.c_str(), "decals", path)) continue;
            m_decalFolders.push_back(name.GetParentPath());
        } else if (token.Equals("grass")) {
            if (!lexan.ReadToken(argument)) break;
            if (m_grassFolders.size() >= kMaxGrassFolders) {
                KYV_LOG_ERROR("Слишком много подключаемых файлов травы. Допустимо только %d",
                              int(kMaxGrassFolders - 1));
                continue;
            }
            const PathString name = argument.ToString();
            if (!IsDataRelativeName(name.c_str(), "grass", path)) continue;
            m_grassFolders.push_back(name.GetParentPath());
        } else if (token.Equals("nav_mesh")) {
            if (!lexan.ReadToken(argument)) break;
            const PathString name = argument.ToString();
            // A refused name keeps the scene folder.
            if (IsDataRelativeName(name.c_str(), "nav_mesh", path)) m_navMeshFolder = name;
        } else if (token.Equals("wrap_only_x")) {
            m_wrapOnlyX = true;
        }
        // Any other token is skipped without a message.
    }
    if (stopped) {
        KYV_LOG_WARNING("Scene: load of '%s' stopped by a stop request", path);
        lexan.Clear();
        Unload();
        return false;
    }

    FinishLoad();
    lexan.Clear();
    return true;
}

bool Scene::LoadZoneFile(const char* path) {
    if (path == nullptr) return false;
    // The landscape first: the zones' leaves name its sectors. Once a zone
    // file has brought one, it stays until the unload, since the leaves of
    // that file point into its sectors; later files neither replace nor
    // drop it, and a .land of their own is ignored with a WARNING.
    if (m_landscape == nullptr)
        LoadLandscape(path);
    else
        WarnIgnoredLandscape(path);
    ModelManager* models = ModelManager::Instance();
    if (models == nullptr) {
        KYV_LOG_ERROR("Scene: no model manager for zone file '%s'", path);
        return false;
    }
    RenderModel* model = models->Get(path);
    if (model == nullptr) return false;
    // With a landscape the default model stands in for a missing one.
    if (m_landscape == nullptr && models->LastWasDefault()) return false; // the lookup has reported it
    // Held for the duration of this call; each accepted zone takes its own.
    ++model->refs;
    for (uint32_t skin = 0; skin < model->skinCount; ++skin) model->LoadSkin(int32_t(skin));

    PathString mdlPath(path);
    mdlPath.Append(".mdl");
    void* buffer = nullptr;
    uint32_t size = 0;
    if (GetFileServer() == nullptr || !GetFileServer()->LoadFile(mdlPath.c_str(), &buffer, &size, nullptr)) {
        KYV_LOG_ERROR("Input file '%s' missing", path);
        --model->refs;
        return false;
    }
    // The file is named without its extension in messages, as the zones name it.
    ChunkFile file;
    if (ChunkFile::Parse(path, file, buffer, size) != CHUNKFILE_OK) {
        KYV_LOG_ERROR("Input file '%s' not correct chunk file", path);
        ReadBuffers::Free(buffer);
        --model->refs;
        return false;
    }

    LoadZoneChunks(file, path, model);
    ReadBuffers::Free(buffer);
    // The zones of this file are in the table now, so the volumes of
    // "<path>.ird" find them; a missing file is no error.
    LoadIrradianceFile(path);
    --model->refs;
    return true;
}

bool Scene::LoadLandscape(const char* path) {
    PathString landPath(path);
    landPath.Append(".land");
    m_landscape = new Landscape;
    if (!m_landscape->Load(landPath.c_str())) {
        DropLandscape();
        return false;
    }
    // The console's r_reloadLandSurfaces reaches it from now on.
    SetLandscapeSurfaceReloader(m_landscape);
    return true;
}

void Scene::WarnIgnoredLandscape(const char* path) const {
    PathString landPath(path);
    landPath.Append(".land");
    if (GetFileServer() == nullptr || !GetFileServer()->Exists(landPath.c_str())) return;
    PathString kept = m_landscape->m_folder;
    kept.Append(m_landscape->m_fileName.c_str());
    // The same file again (a zone file listed twice) is not another landscape.
    PathString named = landPath;
    named.NormalizePath();
    if (named == kept) return;
    KYV_LOG_WARNING(
        "Scene: landscape '%s' ignored; the scene keeps the landscape '%s' of an earlier zone file",
        landPath.c_str(), kept.c_str());
}

void Scene::DropLandscape() {
    if (m_landscape == nullptr) return;
    if (GetLandscapeSurfaceReloader() == m_landscape) SetLandscapeSurfaceReloader(nullptr);
    m_landscape->Reset();
    delete m_landscape;
    m_landscape = nullptr;
}

bool Scene::LoadZoneChunks(const ChunkFile& file, const char* path, RenderModel* model) {
    if (path == nullptr) path = "";
    std::vector<ZoneEntry> accepted;
    bool complete = true;
    const uint32_t chunkCount = file.GetChunkCount();
    for (uint32_t chunk = 0; chunk < chunkCount && complete; ++chunk) {
        const uint32_t kind = file.GetChunkKind(chunk);
        if (kind == 5) {
            auto zone = std::make_unique<SceneZone>();
            uint16_t leafNumber = m_leafCount;
            if (!zone->Load(file, chunk, path, model, leafNumber)) continue; // reported by the zone
            const uint32_t index = zone->m_index;
            if (index >= kSceneZoneIndexLimit) {
                KYV_LOG_ERROR("Zone with index %d incompatible. Maximum number of allowed index is %d",
                              int(index), int(kSceneZoneIndexLimit - 1));
                continue;
            }
            if (m_zones.size() + accepted.size() >= kSceneMaxZones) {
                KYV_LOG_FATAL("Too complex scene. Cant load all zones. Maximum number of scene zones is %d",
                              int(kSceneMaxZones));
                complete = false; // the rest of this file is not read
                continue;
            }
            if (m_zoneIndices.Test(index)) {
                KYV_LOG_ERROR("Zone with index %d already exist", int(index));
                continue;
            }
            ZoneEntry entry;
            entry.m_zone = zone.release();
            entry.m_index = index;
            accepted.push_back(entry);
            m_leafCount = leafNumber;
            m_zoneIndices.Set(index);
        } else if (kind == 6) {
            LoadPortals(file, chunk);
        } else if (kind == 10) {
            // A chunk too short for its tag and block is ignored.
            if (file.GetChunkSize(chunk) < kChecksumChunkMin) continue;
            const uint8_t* data = file.GetChunkData(chunk);
            if (data == nullptr || ReadLeU32(data) != kChecksumTag) continue;
            m_checksum = MurmurHash2(data + kChecksumBlockOffset, kChecksumBlockBytes, m_checksum);
        }
    }

    if (!accepted.empty() && model != nullptr) {
        ++model->refs;
        m_zoneModels.push_back(model);
    }
    m_zones.insert(m_zones.end(), accepted.begin(), accepted.end());
    m_zoneCount = uint16_t(m_zones.size());
    return complete;
}

void Scene::FinishLoad() {
    // Zone indices are unique, so the order is total.
    std::sort(m_zones.begin(), m_zones.end(),
              [](const ZoneEntry& a, const ZoneEntry& b) { return a.m_index < b.m_index; });
    m_zoneCount = uint16_t(m_zones.size());
    assert(m_zones.size() <= kSceneMaxZones); // LoadZoneChunks refuses a ninth zone

    m_hullZoneCount = 0;
    m_openZoneCount = 0;
    std::fill(std::begin(m_hullZones), std::end(m_hullZones), nullptr);
    std::fill(std::begin(m_openZones), std::end(m_openZones), nullptr);
    size_t largest = 0;
    m_nodeTotal = 0;
    for (uint32_t slot = 0; slot < m_zones.size(); ++slot) {
        ZoneEntry& entry = m_zones[slot];
        entry.m_slot = slot;
        if (entry.m_zone->HasPlanes()) {
            m_hullZones[m_hullZoneCount++] = &entry;
        } else {
            m_openZones[m_openZoneCount++] = &entry;
        }
        const size_t nodes = entry.m_zone->m_nodes.size();
        m_nodeTotal += uint32_t(nodes);
        largest = std::max(largest, nodes);
    }
    m_nodeQueue.assign(largest + 1, nullptr);
    m_leafScratch.assign(std::max<size_t>(m_nodeTotal, 2 * largest), nullptr);

    // The bounds first: the wrap limits come from them.
    ComputeBounds();
    LinkPortals();
    LoadPlacedDecals();
    LoadGrass();
    SetWrapFromBounds(m_landscape != nullptr ? m_landscape->m_wrapHeightStep : 0.0f);
}

void Scene::Unload() {
    // The decal system's owner records, jobs and per-frame requests point
    // into the leaves (also when a load unloads the level before it).
    if (DecalsSystem* decals = GetDecalsSystem()) decals->Clear();
    // Items and lights first: they must not keep links into leaves that are
    // about to be freed.
    DetachDynamic();
    for (RenderModel* model : m_zoneModels) {
        if (model != nullptr) --model->refs;
    }
    m_zoneModels.clear();
    m_zoneModels.shrink_to_fit();
    for (ZoneEntry& entry : m_zones) delete entry.m_zone; // Destroy runs in the destructor
    std::vector<ZoneEntry>().swap(m_zones);
    // After the zones: their leaves point into the landscape's sectors.
    DropLandscape();
    m_zoneCount = 0;
    m_leafCount = 0;
    m_nodeTotal = 0;
    m_zoneIndices.Clear();
    std::fill(std::begin(m_hullZones), std::end(m_hullZones), nullptr);
    std::fill(std::begin(m_openZones), std::end(m_openZones), nullptr);
    m_hullZoneCount = 0;
    m_openZoneCount = 0;
    std::vector<Portal>().swap(m_portals);
    std::vector<SceneNode*>().swap(m_nodeQueue);
    std::vector<SceneNode*>().swap(m_leafScratch);
    std::vector<OccluderRect>().swap(m_occluderStore);
    // The grass system holds blocks that point at the leaves just freed.
    if (m_grass != nullptr) {
        m_grass->Shutdown();
        delete m_grass;
        m_grass = nullptr;
    }
    // Skid-mark slots hold points of this level.
    Skidmarks_Reset();
    m_grassFolders.clear();
    m_decalFolders.clear();
    m_navMeshFolder.Clear();
    m_name.Clear();
    m_folder.Clear();
    m_wrapOnlyX = false;
    m_checksum = kSceneChecksumStart;
}

void Scene::ResetDynamic() {
    for (ZoneEntry& entry : m_zones) {
        if (entry.m_zone != nullptr && entry.m_zone->m_root != nullptr)
            SceneNode::ResetDecalOwners(entry.m_zone->m_root);
    }
    // The caller has cleared the decal system: every skid-mark slot is
    // forgotten and the placed decals are laid again.
    Skidmarks_Reset();
    LoadPlacedDecals();
}

int Scene::FindZone(const Vec3& point) const {
    for (uint32_t i = 0; i < m_hullZoneCount; ++i) {
        const ZoneEntry* entry = m_hullZones[i];
        if (entry != nullptr && entry->m_zone != nullptr && ZoneHolds(*entry->m_zone, point))
            return int(entry->m_slot);
    }
    for (uint32_t i = 0; i < m_openZoneCount; ++i) {
        const ZoneEntry* entry = m_openZones[i];
        if (entry != nullptr && entry->m_zone != nullptr && BoxHolds(entry->m_zone->m_bounds, point))
            return int(entry->m_slot);
    }
    return -1;
}

void Scene::LoadGrass() {
    if (m_grass != nullptr) {
        m_grass->Shutdown();
        delete m_grass;
        m_grass = nullptr;
    }
    if (m_leafCount == 0 || m_leafScratch.empty()) return;
    // Hull zones' leaves first, then the open zones': an instance on the
    // seam between the two goes to the hull zone.
    uint32_t count = 0;
    const size_t capacity = m_leafScratch.size();
    auto gather = [&](ZoneEntry* const* list, uint32_t listCount) {
        for (uint32_t i = 0; i < listCount; ++i) {
            const ZoneEntry* entry = list[i];
            if (entry == nullptr || entry->m_zone == nullptr || entry->m_zone->m_root == nullptr) continue;
            // The walk writes up to the zone's leaf count; the scratch array
            // holds every node of every zone.
            assert(count + entry->m_zone->m_nodes.size() <= capacity);
            if (count + entry->m_zone->m_nodes.size() > capacity) continue;
            count += SceneNode::LeavesNearBox(entry->m_zone->m_root, m_bounds, m_leafScratch.data() + count, nullptr);
        }
    };
    gather(m_hullZones, m_hullZoneCount);
    gather(m_openZones, m_openZoneCount);
    m_grass = new GrassSystem();
    m_grass->Init();
    for (const FixedString<251>& folder : m_grassFolders) {
        PathString path(folder.c_str());
        path.Append("\\grass.dat");
        m_grass->LoadGrassFile(path.c_str(), m_leafScratch.data(), count);
    }
}

} // namespace kyv
