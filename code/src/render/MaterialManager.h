#pragma once
// The material manager: owner of the material patterns (.mmp), the value
// tables (.mmt) and the shader cache, and of the sort ids behind the render
// queue's sort keys and the generation that tells instances to select their
// techniques again after a reload.
//
// There is no shader compiler at run time: every shader a pattern names must
// be in the cache the build made (shaders_cache/cacheMap.dat names it); a
// missing one is reported ("Try to compile shader %s") and drawn with the
// default shaders. A cache that does not match the shader sources stops the
// start-up.
//
// Limits: 2560 cache entries, 1 MB of shader names, 5 MB of shader code; a
// cache beyond them is refused as damaged and the previous cache kept.
//
// Main thread, except GetShader and the statistics, which the render task
// also calls while the main thread waits for it or records.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "render/MaterialPattern.h"

namespace kyv::gfx {
class Shader;
}

namespace kyv::rend {

// A device shader and its sort word (bit 31: vertex shader; bits 0-30 the
// sort id of a pixel shader, below 65,536).
struct ShaderRecord {
    gfx::Shader* shader = nullptr;
    uint32_t sortWord = 0;
    bool IsVertex() const { return (sortWord & 0x80000000u) != 0; }
    uint16_t SortId() const { return static_cast<uint16_t>(sortWord & 0xFFFFu); }
};

// A constant a shader reads, bound to a parameter id (52 when its name is no
// parameter).
struct ShaderConstantDesc {
    uint32_t paramId = PARAM_UNDEF;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 0;
};
constexpr uint32_t kMaxShaderConstants = 38;

// Shader records (ShaderRecord.cpp).
struct Hlsl_shader {
    // Makes the device shader of a cache entry's code; a pixel shader takes
    // the next sort id. A shader the device refuses logs "Can't create shader
    // %s" and leaves the record without device shader.
    static void Create(bool vertex, uint32_t codeSize, const void* code, ShaderRecord* record, const char* key);
    static void Release(ShaderRecord* record);
    // The constants of the record's shader; -1 above 38.
    static int32_t GetConstants(const ShaderRecord* record, ShaderConstantDesc* out, uint32_t capacity);
};

// The shader-sort-id counter (below 65,536).
uint16_t NextShaderSortId();
void ResetShaderSortIdCounter(uint32_t next);

// The cache key of a shader: the lower-cased name with '/' as '\', "_v" for
// a vertex shader, then " NAME=VALUE" per define in the given (sorted)
// order; at most 255 characters (longer keys are cut).
std::string ShaderKey(const char* name, const ShaderDefine* defines, uint32_t count, bool vertex);

// The hash seed of shader sources and global.fx.
constexpr uint32_t kShaderHashSeed = 0xF1F2F3F4u;

// The cache file ("SC7"), little-endian. An in-memory image of it, shared by
// the manager's reader and writer and by the shader tool.
struct ShaderCacheEntry {
    std::vector<uint8_t> code;
    std::vector<std::string> names;
    std::vector<uint32_t> hashes; // one per name; 0 = stale
};
struct ShaderCacheImage {
    uint32_t sourceHash = 0;
    uint32_t globalHash = 0;
    std::vector<ShaderCacheEntry> entries;
};
constexpr uint32_t kShaderCacheMaxEntries = 2560;
constexpr uint32_t kShaderCacheNamesSize = 1048576;
constexpr uint32_t kShaderCacheCodeSize = 5242880;
// Writes an image: names with hash 0 are left out, entries left without names
// too. Empty output (header only, sizes 0) when nothing remains.
std::vector<uint8_t> EncodeShaderCache(const ShaderCacheImage& image);
enum class ShaderCacheStatus {
    Ok,
    NotCache,   // shorter than the header or without the "SC7" tag
    Damaged,    // sizes out of range, counts beyond the data, sums that disagree
};
ShaderCacheStatus DecodeShaderCache(const void* data, size_t size, ShaderCacheImage* out);

class MaterialManager {
public:
    MaterialManager();
    ~MaterialManager();

    // Loads the cache, tables and patterns; the number of patterns (0 = failure:
    // no usable cache, or no pattern, each with its log line). A second call
    // returns the count at once.
    uint32_t Init();
    // False (FATAL "Can't load proper shaders cache file. Can't continue.")
    // before Init, without cacheMap.dat or the cache it names, with another
    // tag, or when the sources changed since the cache was made. True, with
    // the loaded cache kept, for a cache of another global.fx and for a
    // damaged one (ERROR "Shader cache file '%s' damaged").
    bool LoadShaderCache();
    // Writes the cache (its current names only, the source hash of now) when
    // it is dirty or shaders were added; "Can't create shader cache dump file
    // '%s'" when the file cannot be written.
    void SaveShaderCache(const char* path);
    // The running hash of every file of the shaders folder in listing order;
    // 0 without files. Empty files are passed over (they add no bytes). Needs
    // the file server only (the shader tool calls it).
    uint32_t HashShaderSources();
    // The shader of a name and its (sorted) defines, its device shader made on
    // first use. Null when the cache has no such key (after "Try to compile
    // shader %s", or "Could not open shader file %s" without a source) and
    // when the device refused the entry's code (tried once).
    ShaderRecord* GetShader(const char* name, const ShaderDefine* defines, uint32_t count, bool vertex);
    // The pattern of a name (any case, either slash); the default pattern,
    // with an ERROR line per call, when there is none. Never null once the
    // built-in pattern parses.
    MaterialPattern* FindPattern(const char* name);
    // The pattern of a name as FindPattern finds it; null, without a line,
    // when there is none (for optional patterns).
    MaterialPattern* FindPatternIfLoaded(const char* name);
    // The default shader records (the cache's "default_v" and "default") and
    // the built-in pattern "defaultmaterial"; what exists already is kept.
    void CreateDefaultMaterial();
    // Every "table" block of the folder's .mmt files; a file that cannot be
    // read ends the loading with an ERROR line.
    void LoadTables(const char* folder);
    // One "table" block after its keyword; the first table of a name wins.
    bool AddTable(Lexan& lexan);
    const ValueTable* FindTable(const char* name) const;
    // Per frame: after a reload request, the cache and patterns again (full
    // requests) and the next generation (254 wraps to 0).
    void Update();
    void ReloadPatterns();
    // Renumbers pixel-shader, texture-map, technique and material sort ids.
    // A call from inside itself logs FATAL and returns.
    void RecalcSortKeys();
    void RequestReload(bool full);
    // The local cache (when shaders were added), then ReleaseAll, the
    // instance blocks and the value tables.
    void Shutdown();
    void ReleaseAll();

    ShaderRecord* DefaultVertexShader() { return &m_defaultVertex; }
    ShaderRecord* DefaultPixelShader() { return &m_defaultPixel; }
    MaterialPattern* DefaultPattern() { return m_defaultPattern; }
    const char* ShadersFolder() const { return m_shadersFolder.c_str(); }
    const char* MaterialsFolder() const { return m_materialsFolder.c_str(); }
    const char* Status() const { return m_status; }
    uint8_t Generation() const { return m_generation; }
    bool IsReloadRequested() const { return m_reloadRequested; }
    bool IsFullReloadRequested() const { return m_patternsReloadRequested; }
    uint32_t GlobalFxHash() const { return m_globalFxHash; }
    uint32_t PatternCount() const { return static_cast<uint32_t>(m_patterns.size()); }
    const std::map<std::string, MaterialPattern*>& Patterns() const { return m_patterns; }
    uint32_t CacheEntryCount() const { return m_entryCount; }
    uint32_t NameRecordCount() const { return static_cast<uint32_t>(m_names.size()); }

    struct Stats {
        uint32_t pixelEntries = 0, vertexEntries = 0;   // entries with a device shader
        uint32_t pixelNames = 0, vertexNames = 0;       // the same over name records
        uint32_t techniques = 0, materials = 0;
        int32_t extraMaterialRefs = 0;                  // sum of (refs - 1)
    };
    Stats GetStats() const;

private:
    struct CacheEntry {
        const uint8_t* code = nullptr;
        uint32_t size = 0;
        ShaderRecord record;
        bool createFailed = false; // the device refused the code once; not tried again
    };
    struct NameRecord {
        const char* name = nullptr;
        uint32_t hash = 0;
        uint32_t entry = 0;
    };
    // A whole cache file; entries and names point into the loaded one. Kept
    // between loads so that a reload allocates nothing.
    struct CacheBytes {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
        size_t capacity = 0;
        bool Resize(size_t newSize);
    };
    // The whole file of a data name; false for a missing, empty or
    // oversized one.
    static bool ReadCacheFile(const char* name, CacheBytes& out);
    void ReleaseCacheEntries();
    void FillDefaultShaders();
    const char* CacheFolderFile(const char* file, PathString& out) const;

    bool m_initialised = false;
    bool m_localCacheEnabled = false;
    std::map<std::string, MaterialPattern*> m_patterns;
    MaterialPattern* m_defaultPattern = nullptr;
    PathString m_materialsFolder;
    PathString m_shadersFolder;
    bool m_cacheDirty = false;
    uint32_t m_globalFxHash = 0;
    CacheBytes m_cacheFile; // the loaded cache: code and names blocks
    CacheBytes m_loadFile;  // the file being checked; swapped in when sound
    CacheBytes m_scratch;   // shader sources being hashed, the cache map
    const char* m_status = "NOT_INIT";
    std::vector<CacheEntry> m_entries; // kShaderCacheMaxEntries slots
    uint32_t m_entryCount = 0;
    std::vector<NameRecord> m_names;
    bool m_shadersAdded = false;
    bool m_reloadRequested = false;
    bool m_patternsReloadRequested = false;
    ShaderRecord m_defaultPixel;
    ShaderRecord m_defaultVertex;
    std::map<std::string, ValueTable*> m_tables;
    uint8_t m_generation = 0;
    bool m_inRecalc = false;
    bool m_defaultShadersTried = false;
    bool m_creatingDefault = false;
};

// The one manager (made at device creation, null before and after).
MaterialManager* GetMaterialManager();
// Device creation makes it; shutdown destroys it.
MaterialManager* CreateMaterialManager();
void DestroyMaterialManager();
// Joins the device (client order 50): per-frame Update, ReadGlobalParams
// after the device, shutdown (ShutdownMaterials).
void RegisterMaterialClient();
// The hooks other render parts call into the materials: the render targets'
// global-parameter registration and full material reload, and the texture
// sort-id renumbering (RecalcSortKeys while a manager exists).
void InstallMaterialHooks();
// The rectangle instance of the command stream, then the manager (Shutdown
// and destroy). Runs before the other render parts shut down: materials hold
// texture handles and device shaders. Nothing happens without a manager.
void ShutdownMaterials();

} // namespace kyv::rend
