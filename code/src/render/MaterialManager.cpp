// The material manager: patterns, value tables, the shader cache and the
// sort ids behind the render queue's keys.
#include "render/MaterialManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "core/ReadBuffers.h"
#include "core/StringUtils.h"
#include "core/UserFolders.h"
#include "platform/os/FileSystem.h"
#include "platform/gfx/GfxDevice.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderTargets.h"
#include "render/ShaderCacheInternal.h"
#include "render/Texture.h"

namespace kyv::rend {

namespace {

constexpr const char* kMaterialsFolder = "materials\\";
constexpr const char* kShadersFolder = "shaders\\";
constexpr const char* kCacheFolder = "shaders_cache/";
constexpr const char* kCacheMapFile = "cacheMap.dat";
constexpr const char* kLocalCacheFile = "cacheLocal.dat";
constexpr const char* kDefaultPatternName = "defaultmaterial";

// The built-in pattern of the default material, drawn with the cache's
// "default" shaders.
constexpr const char kDefaultPatternText[] =
    "vertex\tX\n"
    "technique\tdefault\t{\n"
    "\tpass\topacity\n"
    "\tconditions\t{\tNotDraw\t0\t}\n"
    "\tpixel_states\t{\tshader\tdefault\t}\n"
    "\tvertex_states\t{\tshader\tdefault\t}\n"
    "\tstate\tColorWrite\trgb\n"
    "}\n"
    "params\t1\n"
    "param\tBonesTransform\t{\tfloat4x4\tperInstance\tdefault\t((1\t0\t0\t0)\t(0\t1\t0\t0)\t(0\t0\t1\t0))\t}\n";

MaterialManager* g_manager = nullptr;

// Whole-file read through the file server, given back on destruction.
struct LoadedFile {
    void* data = nullptr;
    uint32_t size = 0;
    bool Load(const char* name) { return GetFileServer()->LoadFile(name, &data, &size, nullptr); }
    ~LoadedFile() {
        if (data)
            ReadBuffers::Free(data);
    }
};

// The index names that match a pattern, copied: loading a file must not run
// inside the file server's listing.
std::vector<std::string> ListFiles(const char* pattern) {
    std::vector<std::string> names;
    FileServer* files = GetFileServer();
    for (const char* name = files->FindFirst(pattern); name; name = files->FindNext())
        names.emplace_back(name);
    return names;
}

// The compile step of a shader missing from the cache: there is no compiler,
// so the source is only hashed and the miss reported.
ShaderRecord* FindShaderSource(const char* path, const std::string& key, uint32_t* hash) {
    LoadedFile file;
    if (file.Load(path)) {
        MurmurHash2State state{kShaderHashSeed, 0};
        MurmurHash2_Update(file.data, state, file.size);
        *hash = MurmurHash2_Final(state.hash);
    }
    KYV_LOG_FATAL("Try to compile shader %s", key.c_str());
    return nullptr;
}

// Sorts records by their zero-terminated names in byte order, names equal
// up to depth already. A three-way radix quicksort: names of a cache share
// long prefixes ("name_v DEFINE=..."), which it reads once instead of once
// per comparison. The smaller parts recurse and the largest loops, so the
// stack stays logarithmic whatever the names; past a budget of partitions
// (names built to defeat the pivot) a comparison sort finishes the range.
template <class Record>
void SortByName(Record* records, size_t count, size_t depth, uint32_t budget) {
    auto byte = [](const Record& r, size_t at) { return static_cast<unsigned char>(r.name[at]); };
    while (count > 1) {
        if (count < 12 || budget == 0) {
            std::sort(records, records + count, [depth](const Record& a, const Record& b) {
                return std::strcmp(a.name + depth, b.name + depth) < 0;
            });
            return;
        }
        --budget;
        std::swap(records[0], records[count / 2]);
        const unsigned char pivot = byte(records[0], depth);
        // [0, lt) below, [lt, i) equal, [i, count) above.
        size_t lt = 0, i = 1, gt = count - 1;
        while (i <= gt) {
            const unsigned char c = byte(records[i], depth);
            if (c < pivot)
                std::swap(records[lt++], records[i++]);
            else if (c > pivot)
                std::swap(records[i], records[gt--]);
            else
                ++i;
        }
        struct Part {
            Record* begin;
            size_t count;
            size_t depth;
        } parts[3] = {{records, lt, depth}, {records + lt, i - lt, depth + 1}, {records + i, count - i, depth}};
        if (pivot == 0)
            parts[1].count = 0; // equal names: nothing left to order
        size_t largest = 0;
        for (size_t p = 1; p < 3; ++p)
            if (parts[p].count > parts[largest].count)
                largest = p;
        for (size_t p = 0; p < 3; ++p)
            if (p != largest)
                SortByName(parts[p].begin, parts[p].count, parts[p].depth, budget);
        records = parts[largest].begin;
        count = parts[largest].count;
        depth = parts[largest].depth;
    }
}

template <class Record>
void SortByName(Record* records, size_t count) {
    // A few dozen partitions per record bit: cache keys stay far below it.
    uint32_t bits = 1;
    while ((size_t(1) << bits) < count && bits < 63)
        ++bits;
    SortByName(records, count, 0, 64 * bits);
}

void RequestFullReload() {
    if (g_manager)
        g_manager->RequestReload(true);
}

void RenumberSortIds() {
    if (g_manager)
        g_manager->RecalcSortKeys();
    else
        RenumberTexMapSortIds();
}

void OnMaterialsFrameBegin() {
    if (g_manager)
        g_manager->Update();
}

} // namespace

// The folders are known from the start, so the source hash and global.fx
// can be read before Init (the shader tool, the global parameters).
MaterialManager::MaterialManager() : m_materialsFolder(kMaterialsFolder), m_shadersFolder(kShadersFolder) {
    InitMaterialInstancePools();
}

MaterialManager::~MaterialManager() {
    ReleaseAll();
    for (auto& [name, table] : m_tables)
        delete table;
    m_tables.clear();
}

// ---------------------------------------------------------------------------
// Start-up

uint32_t MaterialManager::Init() {
    if (m_initialised)
        return PatternCount();
    m_materialsFolder = kMaterialsFolder;
    m_shadersFolder = kShadersFolder;
    m_status = "UNUSE";
    m_entries.assign(kShaderCacheMaxEntries, CacheEntry{});
    m_entryCount = 0;
    m_names.clear();

    // The header's hash goes into the cache check below.
    PathString globalFx(m_shadersFolder);
    globalFx.Append("global.fx");
    LoadedFile global;
    m_globalFxHash = global.Load(globalFx.c_str()) ? MurmurHash2(global.data, global.size, kShaderHashSeed) : 0;

    m_localCacheEnabled = true;
    if (!LoadShaderCache())
        return 0;

    LoadTables(m_materialsFolder.c_str());

    PathString pattern(m_materialsFolder);
    pattern.Append("*.mmp");
    const uint32_t folderLength = m_materialsFolder.Length();
    uint32_t count = 0;
    Lexan lexan;
    for (const std::string& file : ListFiles(pattern.c_str())) {
        // The name without the folder and without the extension.
        std::string name = file.size() >= folderLength ? file.substr(folderLength) : file;
        const size_t separator = name.find_last_of("\\/");
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
            name.resize(dot);
        if (m_patterns.count(name))
            continue;
        if (!lexan.LoadFile(file.c_str())) {
            KYV_LOG_ERROR("Can't open pattern file '%s'", file.c_str());
            return count;
        }
        MaterialPattern* loaded = new MaterialPattern;
        if (MaterialPattern::Parse(name.c_str(), loaded, lexan)) {
            m_patterns[name] = loaded;
            ++count;
        } else {
            MaterialPattern::Destroy(loaded);
            delete loaded;
        }
        lexan.Clear();
    }
    if (m_patterns.empty()) {
        KYV_LOG_ERROR("There is no vilid .mmp files in '%s' folder", m_materialsFolder.c_str());
        return 0;
    }
    m_initialised = true;
    return count;
}

const char* MaterialManager::CacheFolderFile(const char* file, PathString& out) const {
    out = kCacheFolder;
    out.Append(file);
    return out.c_str();
}

uint32_t MaterialManager::HashShaderSources() {
    PathString pattern(m_shadersFolder);
    pattern.Append("*");
    MurmurHash2State state{kShaderHashSeed, 0};
    bool any = false;
    for (const std::string& name : ListFiles(pattern.c_str())) {
        if (!ReadCacheFile(name.c_str(), m_scratch))
            continue;
        MurmurHash2_Update(m_scratch.data.get(), state, m_scratch.size);
        any = true;
    }
    return any ? MurmurHash2_Final(state.hash) : 0;
}

bool MaterialManager::LoadShaderCache() {
    if (m_entries.empty())
        return false;
    const uint32_t sourceHash = HashShaderSources();

    // cacheMap.dat names the global cache by its first token. Only a data
    // name is taken: the cache's code goes to the driver, so it must come
    // from the data folders like every other data file, never from a path
    // the map points anywhere on the disk.
    PathString mapPath;
    PathString cacheName;
    Lexan lexan;
    LexanToken token;
    if (ReadCacheFile(CacheFolderFile(kCacheMapFile, mapPath), m_scratch) &&
        lexan.LoadMemory(m_scratch.data.get(), m_scratch.size, mapPath.c_str(),
                         LEXAN_PATH_NAMES | LEXAN_RAW_STRINGS) &&
        lexan.ReadToken(token)) {
        cacheName = token.ToString();
        if (token.Length() > PathString::kCapacity || !FileServer::IsDataName(cacheName.c_str())) {
            KYV_LOG_ERROR(
                "MaterialManager: '%s' names the shader cache '%.*s', which is not a data name; the cache "
                "counts as missing",
                mapPath.c_str(), int(std::min<size_t>(token.Length(), 512)), token.m_begin);
            cacheName.Clear();
        }
    }
    lexan.Clear();

    CacheBytes& file = m_loadFile;
    const uint8_t* bytes = nullptr;
    bool usable = false;
    if (!cacheName.IsEmpty() && ReadCacheFile(cacheName.c_str(), file) && file.size >= 8 &&
        std::memcmp(file.data.get(), "SC7", 4) == 0) {
        bytes = file.data.get();
        if (ReadU32(bytes + 4) == sourceHash) {
            m_status = "GLOBAL";
            usable = true;
        } else {
            m_status = "GLOBAL_OLD";
            m_cacheDirty = true;
        }
    }
    if (!usable) {
        KYV_LOG_FATAL("Can't load proper shaders cache file. Can't continue.");
        return false;
    }

    // A cache of another global.fx keeps what is loaded: its shaders would
    // read other registers.
    if (file.size < 12 || ReadU32(bytes + 8) != m_globalFxHash) {
        if (file.size < 12)
            KYV_LOG_ERROR("Shader cache file '%s' damaged", cacheName.c_str());
        return true;
    }

    ShaderCacheView view;
    if (ParseShaderCacheView(bytes, file.size, &view) != ShaderCacheStatus::Ok) {
        KYV_LOG_ERROR("Shader cache file '%s' damaged", cacheName.c_str());
        return true;
    }

    // The file becomes the cache: entries and names point into it.
    ReleaseCacheEntries();
    std::swap(m_cacheFile, m_loadFile);
    m_names.resize(view.nameCount);
    const char* name = view.names;
    uint32_t codeAt = 0;
    uint32_t record = 0;
    for (uint32_t i = 0; i < view.entryCount; ++i) {
        const uint32_t names = ReadU32(view.pairs + 8 * i);
        const uint32_t size = ReadU32(view.pairs + 8 * i + 4);
        CacheEntry& entry = m_entries[i];
        entry = CacheEntry{};
        entry.code = view.code + codeAt;
        entry.size = size;
        codeAt += uint32_t(PadTo(size, kShaderCodeAlign));
        for (uint32_t n = 0; n < names; ++n, ++record) {
            NameRecord& r = m_names[record];
            r.name = name;
            r.hash = ReadU32(view.hashes + 4 * record);
            r.entry = i;
            name += std::strlen(name) + 1;
        }
    }
    m_entryCount = view.entryCount;
    SortByName(m_names.data(), m_names.size());
    return true;
}

bool MaterialManager::CacheBytes::Resize(size_t newSize) {
    if (newSize > capacity) {
        data.reset(new (std::nothrow) uint8_t[newSize]);
        capacity = data ? newSize : 0;
        if (!data) {
            size = 0;
            return false;
        }
    }
    size = newSize;
    return true;
}

// A disk file is read straight into the buffer (no mapping, no read buffer);
// a packaged one through the file server. Files past the cache file's own
// limits are not read whole, and empty ones are refused on either path: a
// buffer never sized holds nothing to copy into, and an empty file is
// neither a map, a cache nor a shader.
bool MaterialManager::ReadCacheFile(const char* name, CacheBytes& out) {
    // Header, code, names, padding, a hash per name (at most one per name
    // byte), the entry pairs.
    constexpr uint64_t kMaxFile = kShaderCacheHeaderSize + uint64_t(kShaderCacheCodeSize) +
                                  5ull * kShaderCacheNamesSize + 4 + 8ull * kShaderCacheMaxEntries;
    FileServer* files = GetFileServer();
    PathString key(name);
    key.NormalizePath();
    FileIndexEntry entry{};
    PathString path;
    if (files->FindEntry(key.c_str(), &entry) && entry.m_source >= 0 && files->GetFullPath(name, path)) {
        const os::FileHandle handle = os::OpenFileHandle(path.c_str(), os::FileOpenMode::Read);
        if (handle != os::kInvalidFileHandle) {
            uint64_t size = 0;
            bool ok = os::GetFileHandleSize(handle, &size) && size > 0 && size <= kMaxFile &&
                      out.Resize(size_t(size));
            ok = ok && os::ReadFileHandle(handle, out.data.get(), out.size) == int64_t(out.size);
            os::CloseFileHandle(handle);
            return ok;
        }
    }
    LoadedFile file;
    if (!file.Load(name) || file.size == 0 || file.size > kMaxFile || !out.Resize(file.size)) return false;
    std::memcpy(out.data.get(), file.data, file.size);
    return true;
}

void MaterialManager::SaveShaderCache(const char* path) {
    if (!path || (!m_cacheDirty && !m_shadersAdded) || m_entryCount == 0)
        return;
    ShaderCacheImage image;
    image.sourceHash = HashShaderSources();
    image.globalHash = m_globalFxHash;
    image.entries.resize(m_entryCount);
    for (uint32_t i = 0; i < m_entryCount; ++i)
        image.entries[i].code.assign(m_entries[i].code, m_entries[i].code + m_entries[i].size);
    // Names in sorted order within each entry; the reader sorts them anyway.
    for (const NameRecord& r : m_names) {
        image.entries[r.entry].names.emplace_back(r.name);
        image.entries[r.entry].hashes.push_back(r.hash);
    }
    const std::vector<uint8_t> bytes = EncodeShaderCache(image);
    TextFileWriter out = GetFileServer()->Open(path, 1);
    if (!out.IsOpen()) {
        KYV_LOG_ERROR("Can't create shader cache dump file '%s'", path);
        return;
    }
    if (out.Write(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        KYV_LOG_ERROR("Can't create shader cache dump file '%s'", path);
    out.Close();
}

// ---------------------------------------------------------------------------
// Shaders

ShaderRecord* MaterialManager::GetShader(const char* name, const ShaderDefine* defines, uint32_t count,
                                         bool vertex) {
    if (!name)
        return nullptr;
    const std::string key = ShaderKey(name, defines, count, vertex);
    auto it = std::lower_bound(m_names.begin(), m_names.end(), key,
                               [](const NameRecord& r, const std::string& k) { return std::strcmp(r.name, k.c_str()) < 0; });
    if (it != m_names.end() && key == it->name && it->entry < m_entryCount) {
        CacheEntry& entry = m_entries[it->entry];
        if (!entry.record.shader && !entry.createFailed) {
            Hlsl_shader::Create(vertex, entry.size, entry.code, &entry.record, key.c_str());
            entry.createFailed = entry.record.shader == nullptr;
        }
        // A shader the device refused draws with the default shaders.
        return entry.record.shader ? &entry.record : nullptr;
    }

    PathString path(m_shadersFolder);
    path.Append(name);
    path.Append(".fx");
    if (!GetFileServer()->Exists(path.c_str())) {
        path = m_shadersFolder;
        path.Append(name);
        path.Append(vertex ? ".vs" : ".ps");
        if (!GetFileServer()->Exists(path.c_str())) {
            KYV_LOG_ERROR("Could not open shader file %s", name);
            return nullptr;
        }
    }
    uint32_t hash = 0;
    return FindShaderSource(path.c_str(), key, &hash);
}

void MaterialManager::FillDefaultShaders() {
    if (m_defaultShadersTried)
        return;
    m_defaultShadersTried = true;
    const struct {
        bool vertex;
        ShaderRecord* record;
    } kDefaults[] = {{true, &m_defaultVertex}, {false, &m_defaultPixel}};
    for (const auto& d : kDefaults) {
        if (d.record->shader)
            continue;
        if (ShaderRecord* found = GetShader("default", nullptr, 0, d.vertex)) {
            *d.record = *found;
            d.record->shader->AddRef();
        }
    }
}

void MaterialManager::CreateDefaultMaterial() {
    FillDefaultShaders();
    std::lock_guard<std::recursive_mutex> guard(MaterialLock());
    if (m_defaultPattern || m_creatingDefault)
        return;
    // A pattern file of that name was loaded: it serves as the default, so
    // its materials and instances keep their pattern.
    if (auto loaded = m_patterns.find(kDefaultPatternName); loaded != m_patterns.end()) {
        m_defaultPattern = loaded->second;
        MaterialPattern::ValidateAll(m_defaultPattern);
        return;
    }
    m_creatingDefault = true;
    Lexan lexan;
    MaterialPattern* pattern = new MaterialPattern;
    if (lexan.LoadMemory(kDefaultPatternText, sizeof kDefaultPatternText - 1, "DefaultMaterial") &&
        MaterialPattern::Parse(kDefaultPatternName, pattern, lexan)) {
        MaterialPattern::ValidateAll(pattern);
        m_patterns[kDefaultPatternName] = pattern;
        m_defaultPattern = pattern;
    } else {
        KYV_LOG_ERROR("MaterialManager: the built-in pattern '%s' does not parse", kDefaultPatternName);
        MaterialPattern::Destroy(pattern);
        delete pattern;
    }
    m_creatingDefault = false;
}

MaterialPattern* MaterialManager::FindPattern(const char* name) {
    // Held across the look-up and the fallback (the lock is recursive).
    std::lock_guard<std::recursive_mutex> guard(MaterialLock());
    if (MaterialPattern* pattern = FindPatternIfLoaded(name))
        return pattern;
    KYV_LOG_ERROR("Can't find material pattern '%s'", name ? name : "");
    if (!m_defaultPattern)
        CreateDefaultMaterial();
    return m_defaultPattern;
}

MaterialPattern* MaterialManager::FindPatternIfLoaded(const char* name) {
    PathString key(name);
    key.NormalizePath();
    std::lock_guard<std::recursive_mutex> guard(MaterialLock());
    auto it = m_patterns.find(key.c_str());
    return it != m_patterns.end() ? it->second : nullptr;
}

// ---------------------------------------------------------------------------
// Value tables

void MaterialManager::LoadTables(const char* folder) {
    PathString pattern(folder);
    pattern.Append("*.mmt");
    Lexan lexan;
    for (const std::string& file : ListFiles(pattern.c_str())) {
        if (!lexan.LoadFile(file.c_str())) {
            KYV_LOG_ERROR("Can't open material tables file '%s'", file.c_str());
            return;
        }
        LexanToken token;
        while (lexan.ReadToken(token)) {
            if (token.Equals("table"))
                AddTable(lexan);
        }
        lexan.Clear();
    }
}

bool MaterialManager::AddTable(Lexan& lexan) {
    ValueTable* table = new ValueTable;
    if (!ValueTable::Parse(table, lexan)) {
        delete table;
        return false;
    }
    // The first table of a name wins.
    if (!m_tables.emplace(table->name, table).second)
        delete table;
    return true;
}

const ValueTable* MaterialManager::FindTable(const char* name) const {
    if (!name)
        return nullptr;
    auto it = m_tables.find(name);
    return it == m_tables.end() ? nullptr : it->second;
}

const ValueTable* FindValueTable(const char* name) {
    return g_manager ? g_manager->FindTable(name) : nullptr;
}

// ---------------------------------------------------------------------------
// Frames and reloads

void MaterialManager::RequestReload(bool full) {
    m_reloadRequested = true;
    if (full)
        m_patternsReloadRequested = true;
}

void MaterialManager::Update() {
    if (!m_reloadRequested)
        return;
    if (m_patternsReloadRequested) {
        // Techniques point at cache records that the new cache refills: each
        // binds again on its next use, the default shaders are looked up again.
        for (auto& entry : m_patterns)
            for (Technique* technique : entry.second->techniques)
                technique->valid = false;
        Hlsl_shader::Release(&m_defaultPixel);
        Hlsl_shader::Release(&m_defaultVertex);
        m_defaultShadersTried = false;
        LoadShaderCache();
        ReloadPatterns();
    }
    // 255 is the generation of an instance that never selected.
    m_generation = m_generation >= 254 ? 0 : uint8_t(m_generation + 1);
    m_cacheDirty = false;
    m_reloadRequested = false;
}

void MaterialManager::ReloadPatterns() {
    Lexan lexan;
    for (auto& [name, pattern] : m_patterns) {
        if (pattern == m_defaultPattern)
            continue; // built in, no file
        PathString path(m_materialsFolder);
        path.Append(name.c_str());
        path.Append(".mmp");
        if (!lexan.LoadFile(path.c_str())) {
            KYV_LOG_ERROR("Can't open pattern file '%s'", name.c_str());
            continue;
        }
        MaterialPattern::Reload(lexan, pattern);
        lexan.Clear();
    }
}

void MaterialManager::RecalcSortKeys() {
    std::lock_guard<std::recursive_mutex> guard(MaterialLock());
    if (m_inRecalc) {
        KYV_LOG_FATAL("Scene contain too many render resources");
        return;
    }
    m_inRecalc = true;

    uint32_t shaderId = 0;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        ShaderRecord& r = m_entries[i].record;
        if (r.shader && !r.IsVertex()) {
            r.sortWord = shaderId++;
            if (m_defaultPixel.shader == r.shader)
                m_defaultPixel.sortWord = r.sortWord;
        }
    }
    ResetShaderSortIdCounter(shaderId);

    RenumberTexMapSortIds();

    uint32_t techniqueId = 0;
    uint32_t materialId = 0;
    for (auto& [name, pattern] : m_patterns) {
        for (Technique* t : pattern->techniques)
            t->techniqueId = techniqueId++;
        for (Material* m : pattern->materials)
            m->materialId = uint16_t(materialId++);
        for (Technique* t : pattern->techniques) {
            if (!t->valid)
                continue;
            t->techniqueIdCopy = uint16_t(t->techniqueId);
            if (t->pixelShader)
                t->pixelShaderSortId = t->pixelShader->SortId();
        }
        for (Material* m : pattern->materials) {
            for (uint32_t j = uint32_t(pattern->techniques.size()); j-- > 0;)
                if (pattern->techniques[j]->valid)
                    Material::ComputeKey(m, j);
        }
    }
    ResetTechniqueIdCounter(techniqueId);
    ResetMaterialIdCounter(materialId);
    m_inRecalc = false;
}

// ---------------------------------------------------------------------------
// Shutdown

void MaterialManager::ReleaseCacheEntries() {
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        Hlsl_shader::Release(&m_entries[i].record);
        m_entries[i] = CacheEntry{};
    }
    m_entryCount = 0;
    m_names.clear();
}

void MaterialManager::Shutdown() {
    if (m_localCacheEnabled && m_shadersAdded) {
        PathString folder(GetLocalAppDataFolder());
        folder.Append(kCacheFolder);
        if (!FileServer::CreateDirectoryTree(folder.c_str())) {
            KYV_LOG_ERROR("Failed to create shader cache folder '%s'", folder.c_str());
        } else {
            folder.Append(kLocalCacheFile);
            SaveShaderCache(folder.c_str());
        }
    }
    ReleaseAll();
    FreeMaterialInstancePools();
    for (auto& [name, table] : m_tables)
        delete table;
    m_tables.clear();
    m_names.clear();
    m_names.shrink_to_fit();
}

void MaterialManager::ReleaseAll() {
    for (auto& [name, pattern] : m_patterns) {
        MaterialPattern::Destroy(pattern);
        delete pattern;
    }
    m_patterns.clear();
    m_defaultPattern = nullptr;
    ReleaseCacheEntries();
    Hlsl_shader::Release(&m_defaultPixel);
    Hlsl_shader::Release(&m_defaultVertex);
    m_defaultShadersTried = false;
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_cacheFile = CacheBytes{};
    m_loadFile = CacheBytes{};
    m_initialised = false;
}

MaterialManager::Stats MaterialManager::GetStats() const {
    Stats s;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        const ShaderRecord& r = m_entries[i].record;
        if (r.shader)
            ++(r.IsVertex() ? s.vertexEntries : s.pixelEntries);
    }
    for (const NameRecord& n : m_names) {
        const ShaderRecord& r = m_entries[n.entry].record;
        if (r.shader)
            ++(r.IsVertex() ? s.vertexNames : s.pixelNames);
    }
    for (const auto& [name, pattern] : m_patterns) {
        s.techniques += uint32_t(pattern->techniques.size());
        s.materials += uint32_t(pattern->materials.size());
        for (const Material* m : pattern->materials)
            s.extraMaterialRefs += m->refs.load(std::memory_order_relaxed) - 1;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The one manager and its device client

MaterialManager* GetMaterialManager() {
    return g_manager;
}

MaterialManager* CreateMaterialManager() {
    if (!g_manager)
        g_manager = new MaterialManager;
    return g_manager;
}

void DestroyMaterialManager() {
    delete g_manager;
    g_manager = nullptr;
}

void ShutdownMaterials() {
    if (!g_manager)
        return;
    // The rectangle instance holds a material of a pattern about to go.
    ReleaseSharedRects();
    g_manager->Shutdown();
    DestroyMaterialManager();
}

void InstallMaterialHooks() {
    RenderTargetHooks hooks;
    hooks.layoutPassLists = &LayoutPassLists;
    hooks.registerGlobalParams = &InitGlobalParams;
    hooks.allocCommandBuffers = [] { AllocCommandBuffers(); };
    hooks.requestMaterialReload = &RequestFullReload;
    SetRenderTargetHooks(hooks);
    SetSortIdRenumberHook(&RenumberSortIds);
}

void RegisterMaterialClient() {
    DeviceClient client;
    client.name = "materials";
    client.order = kClientMaterials;
    client.onFrameBegin = &OnMaterialsFrameBegin;
    client.onAfterDevice = &ReadGlobalParams;
    client.onShutdown = &ShutdownMaterials;
    RegisterDeviceClient(client);
}

} // namespace kyv::rend
