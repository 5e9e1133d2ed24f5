// Texture handles and texture maps: pools, registries, sampler binding,
// dynamic textures and sampler blocks.
#include "render/Texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/Lexan.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "platform/gfx/GfxImage.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/TextureInternal.h"
#include "render/TextureManager.h"

namespace kyv::rend {

using namespace kyv::gfx;

// Read in Texture::Apply. Handles carrying kSamplerForceNoAnisoBit and those with a point or
// linear filter are exempt.
Cvar g_cvarForceAniso("r_forceAniso", "1", "Sample bilinear and trilinear textures anisotropically", CVAR_SAVED);
Cvar g_cvarAnisoLevel("r_anisoLevel", "16", "Maximum anisotropy of every sampler", CVAR_SAVED, 1, 16);

namespace {

// Records cut from blocks of the Global heap. Each block begins with two
// words {next block, fill position}; a freed record goes on the free list,
// whose pointer-wide link sits in the record's first word.
template <class T, uint32_t kBlockBytes>
class RecordPool {
public:
    // One pointer-sized word for the link to the next block and one for the fill position, which
    // counts bytes from the block's start.
    static constexpr size_t kHeader = 2 * sizeof(void*);
    static constexpr size_t kRecordBytes = (sizeof(T) + alignof(T) - 1) / alignof(T) * alignof(T);
    static_assert(kRecordBytes >= sizeof(void*), "a record holds its free-list link");
    static_assert(kHeader + kRecordBytes <= kBlockBytes, "a block holds a record");

    // Takes the first block early. A failure here is not final, since Alloc tries again while
    // there is no block.
    void Init() {
        if (!m_blocks)
            NewBlock();
    }
    // Returns raw memory, or null when the heap gives no block; the caller constructs the object.
    // Freed records are reused first, newest first, then the newest block is filled. The pool has
    // no lock of its own.
    void* Alloc() {
        if (m_free) {
            void* r = m_free;
            std::memcpy(&m_free, r, sizeof m_free);
            return r;
        }
        // Only the newest block is ever filled. The tail of an older one, too short for a whole
        // record, stays unused.
        if (!m_blocks || Fill() + kRecordBytes > kBlockBytes) {
            if (!NewBlock())
                return nullptr;
        }
        uint8_t* r = reinterpret_cast<uint8_t*>(m_blocks) + Fill();
        SetFill(Fill() + kRecordBytes);
        return r;
    }
    // The object must already be destroyed, because the link overwrites its first bytes.
    void Free(void* record) {
        std::memcpy(record, &m_free, sizeof m_free);
        m_free = record;
    }
    // Returns whole blocks without running destructors, so every record pointer from this pool is
    // dead afterwards. The link is read before its block is freed.
    void FreeAll() {
        while (m_blocks) {
            void* next = nullptr;
            std::memcpy(&next, m_blocks, sizeof next);
            if (MemoryHeap* heap = GetGlobalHeap())
                heap->Free(m_blocks);
            m_blocks = next;
        }
        m_free = nullptr;
    }

private:
    // A block is raw bytes, so the header words are copied in and out with memcpy instead of being
    // read through a cast pointer.
    size_t Fill() const {
        size_t fill = 0;
        std::memcpy(&fill, static_cast<uint8_t*>(m_blocks) + sizeof(void*), sizeof fill);
        return fill;
    }
    void SetFill(size_t fill) { std::memcpy(static_cast<uint8_t*>(m_blocks) + sizeof(void*), &fill, sizeof fill); }
    // Links the new block in front of the others. On failure m_blocks is unchanged, and the
    // records already handed out stay valid.
    bool NewBlock() {
        MemoryHeap* heap = GetGlobalHeap();
        void* block = heap ? KYV_HEAP_ALLOC(heap, kBlockBytes) : nullptr;
        if (!block) {
            KYV_LOG_ERROR("Texture pools: cannot take a block of %u bytes", kBlockBytes);
            return false;
        }
        std::memcpy(block, &m_blocks, sizeof m_blocks);
        m_blocks = block;
        // The first record starts at the header size rounded up to the type's alignment: a 16-byte
        // header with alignment 32 gives 32.
        SetFill((kHeader + alignof(T) - 1) / alignof(T) * alignof(T));
        return true;
    }

    void* m_blocks = nullptr;
    void* m_free = nullptr;
};

RecordPool<Texture, kTextureBlockBytes> g_texturePool;
RecordPool<TexMap, kTexMapBlockBytes> g_texMapPool;

// Both registries are dense: entries 0 to count - 1 are in use, and removal moves the last entry
// into the gap. An index is therefore no lasting name for a handle or a map.
Texture* g_textures[kMaxTextures];
uint32_t g_textureCount = 0;
TexMap* g_texMaps[kMaxTexMaps];
uint32_t g_texMapCount = 0;
// Raised when a map is registered or unregistered, and cleared by the sort.
bool g_texMapsChanged = false;
// Runs ahead of the live count, as ids of freed maps are not reused until a renumbering.
uint32_t g_nextSortId = 0;
void (*g_renumberHook)() = nullptr;

std::thread::id g_mainThread;
// Guards g_pending only; the pools and registries are left to the main thread.
std::mutex g_pendingLock;
// Handles whose count reached zero on another thread. They stay registered and keep their map
// until the next flush.
std::vector<Texture*> g_pending;

// Until InitTexturePools has stored an id, every thread counts as the main one and releases are
// carried out at once.
bool OnMainThread() {
    return g_mainThread == std::thread::id{} || g_mainThread == std::this_thread::get_id();
}

// Frees a handle whose last reference is gone (main thread).
void FreeTexture(Texture* texture) {
    // The handle gives up its reference on the map first, which also frees the map if this was the
    // last handle using it.
    TexMap* map = texture->map;
    texture->map = nullptr;
    if (map)
        TexMap::Release(map);
    UnregisterTexture(texture);
    // Handles are built by placement new, so the destructor is called by hand, and before Free,
    // which writes its link into the record.
    texture->~Texture();
    g_texturePool.Free(texture);
}

// Indexed by the handle's address mode, in the same order as the names in ParseAddressMode.
constexpr uint32_t kAddressToDevice[4] = {TADDRESS_Wrap, TADDRESS_Clamp, TADDRESS_Mirror, TADDRESS_Border};
struct FilterTriple {
    uint32_t mag, min, mip;
};
// Indexed by filter mode, in the order of the names in ParseFilterMode. The first two rows use no
// mip levels, and the anisotropic row changes only the minification filter against the trilinear
// one.
constexpr FilterTriple kFilterToDevice[5] = {
    {TEXF_Point, TEXF_Point, TEXF_None},       {TEXF_Linear, TEXF_Linear, TEXF_None},
    {TEXF_Linear, TEXF_Linear, TEXF_Point},    {TEXF_Linear, TEXF_Linear, TEXF_Linear},
    {TEXF_Linear, TEXF_Anisotropic, TEXF_Linear},
};

} // namespace

// ---------------------------------------------------------------------------
// Pools and registries

void InitTexturePools() {
    // Whichever thread calls this becomes the one allowed to free handles directly, so it has to
    // be the main thread.
    g_mainThread = std::this_thread::get_id();
    g_texturePool.Init();
    g_texMapPool.Init();
}

// Pending handles are flushed first because their records live in this pool. The flush also
// releases maps, so this has to run before FreeTexMapPools.
void FreeTexturePools() {
    FlushTextureReleases();
    g_texturePool.FreeAll();
    g_textureCount = 0;
}

void FreeTexMapPools() {
    g_texMapPool.FreeAll();
    g_texMapCount = 0;
    g_texMapsChanged = false;
    g_nextSortId = 0;
}

// The handle is constructed but not entered in the registry; CreateEmptyTexture does both.
Texture* AllocTexture() {
    void* raw = g_texturePool.Alloc();
    return raw ? new (raw) Texture : nullptr;
}

Texture* CreateEmptyTexture() {
    if (g_textureCount >= kMaxTextures) {
        KYV_LOG_ERROR("Texture: %u handles alive, no room for another", g_textureCount);
        return nullptr;
    }
    Texture* t = AllocTexture();
    if (!t)
        return nullptr;
    t->SetFilter(TFILTER_Trilinear);
    g_textures[g_textureCount++] = t;
    return t;
}

// The clone has its own sampler settings and LOD bias but shares the map, and so the device
// texture, through one more reference.
Texture* CloneTexture(const Texture* texture) {
    if (!texture)
        return nullptr;
    Texture* t = CreateEmptyTexture();
    if (!t)
        return nullptr;
    t->lodBias = texture->lodBias;
    t->sampler = texture->sampler;
    t->map = texture->map;
    if (t->map)
        ++t->map->refs;
    return t;
}

// fetch_sub returns the count before the decrement: 2 leaves one owner and returns, 1 was the last
// owner. A handle still at 0 also passes, so one release frees a handle that was never referenced.
void ReleaseTexture(Texture* texture) {
    if (!texture)
        return;
    const int32_t before = texture->refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before > 1)
        return;
    // Freeing touches the registries, the pools and possibly the device, so another thread only
    // queues the handle for FlushTextureReleases.
    if (!OnMainThread()) {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        g_pending.push_back(texture);
        return;
    }
    FreeTexture(texture);
}

// Meant for the main thread, since it frees handles directly.
void FlushTextureReleases() {
    std::vector<Texture*> pending;
    {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        // The list is swapped out under the lock and freed outside it, so other threads can go on
        // queueing. What they add meanwhile waits for the next flush.
        pending.swap(g_pending);
    }
    // A handle freed here may take its map's device texture with it: that
    // belongs in the device's context, which the main thread holds between
    // the render tasks it waits for.
    if (!pending.empty() && Globals().device)
        BindDeviceToCurrentThread();
    for (Texture* t : pending)
        FreeTexture(t);
}

uint32_t PendingTextureReleases() {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    return uint32_t(g_pending.size());
}

// The new reference is taken before the old one is dropped. Assigning the same handle again thus
// goes 1, 2, 1 and never reaches zero.
void AssignTexture(Texture*& holder, Texture* texture) {
    if (texture)
        texture->refs.fetch_add(1, std::memory_order_acq_rel);
    Texture* old = holder;
    holder = texture;
    if (old)
        ReleaseTexture(old);
}

// The last entry fills the gap, so a loop that removes entry i must look at i again. An
// unregistered handle is ignored.
void UnregisterTexture(Texture* texture) {
    for (uint32_t i = 0; i < g_textureCount; ++i) {
        if (g_textures[i] == texture) {
            g_textures[i] = g_textures[--g_textureCount];
            g_textures[g_textureCount] = nullptr;
            return;
        }
    }
}

uint32_t GetTextureCount() {
    return g_textureCount;
}
Texture* GetTextureAt(uint32_t index) {
    return index < g_textureCount ? g_textures[index] : nullptr;
}
uint32_t GetTexMapCount() {
    return g_texMapCount;
}
TexMap* GetTexMapAt(uint32_t index) {
    return index < g_texMapCount ? g_texMaps[index] : nullptr;
}

// Orders the list by name, with upper and lower case distinct. Sort ids do not change here; they
// follow the new order only after RenumberTexMapSortIds. SetName does not raise the flag.
void SortTexMapsIfChanged() {
    if (!g_texMapsChanged)
        return;
    std::sort(g_texMaps, g_texMaps + g_texMapCount,
              [](const TexMap* a, const TexMap* b) { return std::strcmp(a->name.c_str(), b->name.c_str()) < 0; });
    g_texMapsChanged = false;
}

// Closes the gaps left by freed maps: three maps with ids 5, 9 and 700 get 0, 1 and 2 in list
// order, and the next new map gets 3.
void RenumberTexMapSortIds() {
    for (uint32_t i = 0; i < g_texMapCount; ++i)
        g_texMaps[i]->sortId = uint16_t(i);
    g_nextSortId = g_texMapCount;
}

// The hook replaces the plain renumbering in TexMap::Init, so it has to call RenumberTexMapSortIds
// itself; otherwise the counter stays full.
void SetSortIdRenumberHook(void (*hook)()) {
    g_renumberHook = hook;
}

void UnbindSamplers() {
    UnbindCachedTextures();
}

// ---------------------------------------------------------------------------
// Texture maps

TexMap* TexMap::Alloc() {
    void* raw = g_texMapPool.Alloc();
    return raw ? new (raw) TexMap : nullptr;
}

// A new map starts with no references; the first SetMap makes it 1. Its sort id comes from the
// running counter, which is renumbered first if it has reached the limit.
void TexMap::Init(TexMap* map) {
    map->name.Clear();
    map->texture = nullptr;
    map->refs = 0;
    map->flags = 0;
    map->kind = TEXKIND_File2D;
    map->desc = TexMapDesc{};
    map->pool = Pool::Managed;
    map->releasedForReset = false;
    if (g_nextSortId >= kTexMapSortIds) {
        if (g_renumberHook)
            g_renumberHook();
        else
            RenumberTexMapSortIds();
    }
    // A full list leaves no id free; the record is refused by Register then.
    map->sortId = uint16_t(g_nextSortId < kTexMapSortIds ? g_nextSortId++ : kTexMapSortIds - 1);
}

// The map is not registered yet. Checking the limit here avoids taking a record that Register
// would refuse.
TexMap* TexMap::Create() {
    if (g_texMapCount >= kMaxTexMaps) {
        KYV_LOG_ERROR("TexMap: %u texture maps alive, no room for another", g_texMapCount);
        return nullptr;
    }
    TexMap* map = Alloc();
    if (map)
        Init(map);
    return map;
}

// The caller receives a map with zero references and no device texture, and has to attach it with
// Texture::SetMap.
TexMap* TexMap::CreateRegistered(const char* name) {
    TexMap* map = Create();
    if (!map)
        return nullptr;
    SetName(name, map);
    if (!Register(map)) {
        // The map is in no list and owns no device texture, so it can go straight back to the pool
        // without Release.
        map->~TexMap();
        g_texMapPool.Free(map);
        return nullptr;
    }
    return map;
}

void TexMap::SetName(const char* name, TexMap* map) {
    map->name = name;
}

// Neither the pointer nor the name is checked for duplicates; callers look a name up before they
// create it.
bool TexMap::Register(TexMap* map) {
    if (g_texMapCount >= kMaxTexMaps) {
        KYV_LOG_ERROR("TexMap: %u texture maps alive, '%s' not registered", g_texMapCount, map->name.c_str());
        return false;
    }
    g_texMaps[g_texMapCount++] = map;
    g_texMapsChanged = true;
    return true;
}

void TexMap::Unregister(TexMap* map) {
    for (uint32_t i = 0; i < g_texMapCount; ++i) {
        if (g_texMaps[i] == map) {
            g_texMaps[i] = g_texMaps[--g_texMapCount];
            g_texMaps[g_texMapCount] = nullptr;
            // Moving the last map into the gap breaks the name order, so the list needs sorting
            // again.
            g_texMapsChanged = true;
            return;
        }
    }
}

// Anything at or below zero after the decrement frees the map. A map nobody referenced yet goes
// from 0 to -1 and is freed too, which CreateDynamic relies on when it fails.
void TexMap::Release(TexMap* map) {
    if (!map)
        return;
    if (--map->refs > 0)
        return;
    SafeRelease(map->texture);
    Unregister(map);
    map->~TexMap();
    g_texMapPool.Free(map);
}

namespace {

// When formatIndex is not negative, the device's format table decides and format is not used.
struct DynamicType {
    uint32_t kind;
    int32_t formatIndex; // an entry of the device's format table, or -1
    Format format;
    Pool pool;
};

// A type without a case of its own becomes a 2D render target with the FMT_RT_KIND0_7 format.
DynamicType DynamicTypeOf(uint32_t type) {
    switch (type) {
    case DYNTEX_CubeTarget: return {TEXKIND_TargetCube, FMT_RT_KIND1, Format::A8R8G8B8, Pool::Default};
    case DYNTEX_TargetA16B16G16R16: return {TEXKIND_Target2D, FMT_RT_KIND2, Format::A16B16G16R16, Pool::Default};
    case DYNTEX_TargetG16R16: return {TEXKIND_Target2D, FMT_RT_KIND3, Format::G16R16, Pool::Default};
    case DYNTEX_TargetA8R8G8B8: return {TEXKIND_Target2D, -1, Format::A8R8G8B8, Pool::Default};
    case DYNTEX_TargetX8R8G8B8: return {TEXKIND_Target2D, -1, Format::X8R8G8B8, Pool::Default};
    case DYNTEX_TargetR32F: return {TEXKIND_Target2D, -1, Format::R32F, Pool::Default};
    case DYNTEX_TargetKind8: return {TEXKIND_Target2D, FMT_RT_KIND8, Format::A8R8G8B8, Pool::Default};
    case DYNTEX_A8R8G8B8: return {TEXKIND_Dynamic2D, -1, Format::A8R8G8B8, Pool::Default};
    case DYNTEX_Dxt1: return {TEXKIND_Dynamic2D, -1, Format::Dxt1, Pool::Default};
    case DYNTEX_Dxt5: return {TEXKIND_Dynamic2D, -1, Format::Dxt5, Pool::Default};
    case DYNTEX_CubeDxt1: return {TEXKIND_DynamicCube, -1, Format::Dxt1, Pool::Default};
    case DYNTEX_CubeDxt5: return {TEXKIND_DynamicCube, -1, Format::Dxt5, Pool::Default};
    case DYNTEX_ManagedL8: return {TEXKIND_Dynamic2D, -1, Format::L8, Pool::Managed};
    case DYNTEX_ManagedA8R8G8B8: return {TEXKIND_Dynamic2D, -1, Format::A8R8G8B8, Pool::Managed};
    case DYNTEX_ManagedVolume: return {TEXKIND_DynamicVolume, -1, Format::A8R8G8B8, Pool::Managed};
    case DYNTEX_ManagedR32F: return {TEXKIND_Dynamic2D, -1, Format::R32F, Pool::Managed};
    case DYNTEX_SystemA8R8G8B8: return {TEXKIND_Dynamic2D, -1, Format::A8R8G8B8, Pool::SystemMem};
    default: return {TEXKIND_Target2D, FMT_RT_KIND0_7, Format::A8R8G8B8, Pool::Default};
    }
}

// Reads level 0 of a device texture into a map's description.
void ReadLevelDesc(TexMap* map) {
    BaseTexture* base = map->texture;
    if (!base)
        return;
    TexMapDesc& d = map->desc;
    // Cleared first, so a failed query leaves a default description instead of that of an earlier
    // texture.
    d = TexMapDesc{};
    switch (base->GetType()) {
    case ResourceType::VolumeTexture: {
        VolumeDesc v;
        if (Succeeded(static_cast<VolumeTexture*>(base)->GetLevelDesc(0, &v))) {
            d.format = v.format;
            d.type = v.type;
            d.usage = v.usage;
            d.pool = v.pool;
            d.width = v.width;
            d.height = v.height;
            d.depth = v.depth;
        }
        break;
    }
    case ResourceType::CubeTexture:
    case ResourceType::Texture: {
        SurfaceDesc s;
        // GetLevelDesc is called on the concrete class, hence the casts. gfx::Texture is spelled
        // out because plain Texture is the handle type here.
        const Result r = base->GetType() == ResourceType::CubeTexture
                             ? static_cast<CubeTexture*>(base)->GetLevelDesc(0, &s)
                             : static_cast<gfx::Texture*>(base)->GetLevelDesc(0, &s);
        if (Succeeded(r)) {
            d.format = s.format;
            d.type = s.type;
            d.usage = s.usage;
            d.pool = s.pool;
            d.multiSampleType = s.multiSampleType;
            d.multiSampleQuality = s.multiSampleQuality;
            d.width = s.width;
            d.height = s.height;
        }
        break;
    }
    default: break;
    }
}

} // namespace

void ReadTexMapLevelDesc(TexMap* map) {
    ReadLevelDesc(map);
}

// Replaces the map's device texture. The old one is released and kind, flags and pool are
// rewritten before creation is tried, so a failure does not bring back the earlier state.
bool TexMap::CreateDynamic(uint32_t width, uint32_t height, bool mipChain, uint32_t type, TexMap* map) {
    Device* device = Globals().device;
    const DynamicType t = DynamicTypeOf(type);
    const Format format = t.formatIndex >= 0 ? Globals().formats[t.formatIndex] : t.format;
    // The managed pool is tested first and takes no usage at all: DYNTEX_ManagedL8 gets 0 although
    // its kind is dynamic.
    const uint32_t usage = t.pool == Pool::Managed ? 0u : IsTargetKind(t.kind) ? kUsageRenderTarget : kUsageDynamic;
    // Zero asks for the full mip chain, 1 for the top level alone.
    const uint32_t levels = mipChain ? 0u : 1u;
    const char* usageText = IsTargetKind(t.kind) ? "rt" : "generic";
    const char* poolText = t.pool == Pool::Managed ? "managed" : "default";
    SafeRelease(map->texture);
    map->kind = t.kind;
    map->flags = mipChain ? 1u : 0u;
    map->pool = t.pool;
    // Starts as a failure, so a missing device ends in the same error report as a refused texture.
    Result r = kErrInvalidCall;
    // Cube faces are square: only width counts and height is ignored.
    if (IsCubeKind(t.kind)) {
        CubeTexture* tex = nullptr;
        if (device)
            r = KeepResult(gfx::CreateCubeTexture(device, width, levels, usage, format, t.pool, &tex));
        if (Failed(r)) {
            KYV_LOG_ERROR("Failed to create dynamic cube texture:size = %d usage = %s fmt = %s pool = %s error = %s",
                          int32_t(width), usageText, FormatName(format), poolText, DeviceErrorText(r));
            return false;
        }
        map->texture = tex;
    } else if (IsVolumeKind(t.kind)) {
        // Width serves for all three dimensions, so a volume made here is always a cube of texels.
        VolumeTexture* tex = nullptr;
        if (device)
            r = KeepResult(gfx::CreateVolumeTexture(device, width, width, width, levels, usage, format, t.pool, &tex));
        if (Failed(r)) {
            KYV_LOG_ERROR("Failed to create dynamic volume texture:size = %d usage = %s fmt = %s pool = %s error = %s",
                          int32_t(width), usageText, FormatName(format), poolText, DeviceErrorText(r));
            return false;
        }
        map->texture = tex;
    } else {
        gfx::Texture* tex = nullptr;
        if (device)
            r = KeepResult(gfx::CreateTexture(device, width, height, levels, usage, format, t.pool, &tex));
        if (Failed(r)) {
            KYV_LOG_ERROR("Failed to create dynamic 2d texture:sx = %d sy = %d usage = %s fmt = %s pool = %s error = %s",
                          int32_t(width), int32_t(height), usageText, FormatName(format), poolText,
                          DeviceErrorText(r));
            return false;
        }
        map->texture = tex;
    }
    // The description is read back from the device texture, so it holds what was really created,
    // not what was asked for.
    ReadLevelDesc(map);
    return true;
}

// ---------------------------------------------------------------------------
// Handles

void Texture::SetMap(Texture* texture, TexMap* map) {
    // The new map gains its reference before the old one loses its own, so setting the map a
    // handle already has cannot free it. A null map just detaches.
    if (map)
        ++map->refs;
    TexMap* old = texture->map;
    texture->map = map;
    if (old)
        TexMap::Release(old);
}

void Texture::SetSamplerOption(Texture* texture, uint32_t option, uint32_t value) {
    if (!texture)
        return;
    switch (option) {
    case SAMPOPT_Filter:
        // An unknown filter is refused and the handle keeps its former one.
        if (value > TFILTER_Anisotropic) {
            KYV_LOG_ERROR("Texture: filter %u out of range", value);
            return;
        }
        texture->SetFilter(value);
        // An explicit choice of another filter is protected from r_forceAniso. Choosing the
        // anisotropic one later does not clear the bit. Calling SetFilter directly, as
        // CreateDynamic does, leaves the bit alone.
        if (value != TFILTER_Anisotropic)
            texture->sampler |= kSamplerForceNoAnisoBit;
        break;
    case SAMPOPT_AddressUV:
        texture->SetAddressU(value);
        texture->SetAddressV(value);
        break;
    case SAMPOPT_AddressU: texture->SetAddressU(value); break;
    case SAMPOPT_AddressV: texture->SetAddressV(value); break;
    // The value holds the raw bits of a float, as packed by SetLodBias: a bias of 1.0 arrives as
    // 0x3F800000, not as 1.
    case SAMPOPT_LodBias: std::memcpy(&texture->lodBias, &value, sizeof value); break;
    case SAMPOPT_Srgb:
        texture->sampler = value ? (texture->sampler | kSamplerSrgbBit) : (texture->sampler & ~kSamplerSrgbBit);
        break;
    default: KYV_LOG_ERROR("Texture: sampler option %u unknown", option); break;
    }
}

void Texture::SetLodBias(Texture* texture, float bias) {
    uint32_t bits;
    std::memcpy(&bits, &bias, sizeof bits);
    SetSamplerOption(texture, SAMPOPT_LodBias, bits);
}

// With no device texture nothing is set, and the stage keeps whatever texture and states it had.
void Texture::Apply(uint32_t stage, const Texture* texture) {
    if (!texture || !texture->map || !texture->map->texture)
        return;
    SetTextureCached(stage, texture->map->texture);
    uint32_t f = texture->Filter();
    // kFilterToDevice has five rows, so a stored filter beyond the last mode is read as trilinear.
    if (f > TFILTER_Anisotropic)
        f = TFILTER_Trilinear;
    // Raises bilinear and trilinear to anisotropic. With r_forceAniso at 1, a bilinear handle
    // without the exempting bit is sampled with mode 4 instead of 2.
    if (g_cvarForceAniso.GetInt() != 0 && !(texture->sampler & kSamplerForceNoAnisoBit) && f != TFILTER_Point &&
        f != TFILTER_Linear)
        f = TFILTER_Anisotropic;
    uint32_t bias;
    std::memcpy(&bias, &texture->lodBias, sizeof bias);
    SetSamplerStateCached(stage, SS_AddressU, kAddressToDevice[texture->AddressU()]);
    SetSamplerStateCached(stage, SS_AddressV, kAddressToDevice[texture->AddressV()]);
    // A handle stores modes for U and V only, so W follows V.
    SetSamplerStateCached(stage, SS_AddressW, kAddressToDevice[texture->AddressV()]);
    // Read on every call, so a changed r_anisoLevel takes effect the next time a texture is
    // applied.
    SetSamplerStateCached(stage, SS_MaxAnisotropy, uint32_t(g_cvarAnisoLevel.GetInt()));
    SetSamplerStateCached(stage, SS_SrgbTexture, (texture->sampler & kSamplerSrgbBit) ? 1u : 0u);
    SetSamplerStateCached(stage, SS_MagFilter, kFilterToDevice[f].mag);
    SetSamplerStateCached(stage, SS_MinFilter, kFilterToDevice[f].min);
    SetSamplerStateCached(stage, SS_MipFilter, kFilterToDevice[f].mip);
    SetSamplerStateCached(stage, SS_MipMapLodBias, bias);
}

// Either output may be null. A handle without a map reports 0 by 0.
void Texture::GetSize(const Texture* texture, uint32_t* width, uint32_t* height) {
    const TexMap* map = texture ? texture->map : nullptr;
    if (width)
        *width = map ? map->GetWidth() : 0;
    if (height)
        *height = map ? map->GetHeight() : 0;
}

uint32_t Texture::GetLevelCount(const Texture* texture) {
    const TexMap* map = texture ? texture->map : nullptr;
    if (!map || map->kind == TEXKIND_Unused)
        return 0;
    return map->GetLevelCount();
}

// The handle is changed only after the device texture exists, so a failure leaves it with its
// former map and sampler settings.
bool Texture::CreateDynamic(Texture* texture, const char* name, uint32_t width, uint32_t height, uint32_t type,
                            bool mipChain) {
    if (!texture)
        return false;
    TexMap* map = TexMap::Create();
    if (!map)
        return false;
    if (!TexMap::Register(map)) {
        // Registration failed before a device texture was made, so the record is destroyed
        // directly.
        map->~TexMap();
        g_texMapPool.Free(map);
        return false;
    }
    if (!TexMap::CreateDynamic(width, height, mipChain, type, map)) {
        // The map is registered but unreferenced; this single release unregisters and frees it.
        TexMap::Release(map);
        return false;
    }
    // Gives the map its first reference and drops the handle's former map.
    SetMap(texture, map);
    if (mipChain) {
        texture->SetFilter(TFILTER_Trilinear);
        texture->SetFlagsByte(kMipTriangle);
    } else {
        // Without a mip chain the filter must not ask for mip levels; the linear row sets the mip
        // filter to none.
        texture->SetFilter(TFILTER_Linear);
        texture->SetFlagsByte(0);
    }
    PathString full("dyntexture_");
    full.Append(name ? name : "");
    TexMap::SetName(full.c_str(), map);
    // Overrides only the address modes; the filter chosen above stays.
    if (IsCubeKind(map->kind)) {
        texture->SetAddressU(TADDR_Clamp);
        texture->SetAddressV(TADDR_Clamp);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sampler blocks

uint32_t ParseAddressMode(Lexan& lexan) {
    // The position of a name is the returned mode, so the order has to match kAddressToDevice.
    static const char* const kNames[] = {"Wrap", "Clamp", "Mirror", "Border"};
    LexanToken token;
    if (!lexan.ReadToken(token))
        return 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (token.Equals(kNames[i]))
            return i;
    // An unknown word is reported as recoverable and read as mode 0, Wrap, so the rest of the
    // block is still parsed.
    lexan.RecoverableError("Can't parse %s ", token.ToString().c_str());
    return 0;
}

uint32_t ParseFilterMode(Lexan& lexan) {
    // The position is the filter mode and the row in kFilterToDevice: "Trilinear" gives 3.
    static const char* const kNames[] = {"Point", "Linear", "Bilinear", "Trilinear", "Anisotropic"};
    LexanToken token;
    if (!lexan.ReadToken(token))
        return 0;
    for (uint32_t i = 0; i < 5; ++i)
        if (token.Equals(kNames[i]))
            return i;
    lexan.RecoverableError("Can't parse %s ", token.ToString().c_str());
    return 0;
}

// Sampler settings are written to the handle as they are read, so a block that fails halfway
// leaves the earlier ones in place. The map is attached only after the closing brace.
bool Texture::ParseSamplerDesc(Texture* texture, Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{' ");
        return false;
    }
    PathString name;
    bool closed = false;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) {
            closed = true;
            break;
        }
        if (token.Equals("texture")) {
            LexanToken value;
            if (!lexan.ReadToken(value)) {
                lexan.Error("Expected texture name");
                return false;
            }
            // Only remembered here; if the key occurs twice, the last name counts.
            name = NormalizeTextureName(value.ToString().c_str());
        } else if (token.Equals("addressU")) {
            texture->SetAddressU(ParseAddressMode(lexan));
        } else if (token.Equals("addressV")) {
            texture->SetAddressV(ParseAddressMode(lexan));
        } else if (token.Equals("filter")) {
            // Passes through SetSamplerOption, so any filter but the anisotropic one written in a
            // block also shields the handle from r_forceAniso.
            SetSamplerOption(texture, SAMPOPT_Filter, ParseFilterMode(lexan));
        } else if (token.Equals("mipMapLodBias")) {
            float bias = 0.0f;
            if (!lexan.ReadFloat(bias)) {
                lexan.Error("Expected float value");
                return false;
            }
            SetLodBias(texture, bias);
        } else if (token.Equals("forceNoAniso")) {
            // This flag and the two below take no value: naming one sets it, and a block has no
            // way to clear it.
            texture->sampler |= kSamplerForceNoAnisoBit;
        } else if (token.Equals("noNeedAlpha")) {
            texture->sampler |= kSamplerNoNeedAlphaBit;
        } else if (token.Equals("sRGB")) {
            texture->sampler |= kSamplerSrgbBit;
        } else {
            lexan.Error("Unknown token '%s'", token.ToString().c_str());
            return false;
        }
    }
    if (!closed) {
        // If the lexer has already failed, its own error stands and no second one is added.
        if (!lexan.IsFailed())
            lexan.Error("Expected '}' ");
        return false;
    }
    // A block without a texture name changes sampler settings only and keeps the current map.
    if (name.IsEmpty())
        return true;
    if (texture->map && texture->map->name == name)
        return true;
    // Handles naming the same texture share one map. A name not found gets a new registered map
    // without a device texture, to which SetMap below gives the first reference.
    TexMap* map = TexMap::Find(name.c_str());
    if (!map) {
        map = TexMap::CreateRegistered(name.c_str());
        if (!map)
            return false;
    }
    SetMap(texture, map);
    return true;
}

} // namespace kyv::rend
