#pragma once
// Texture handles and texture maps. A Texture is a small counted handle that
// carries how a texture is sampled (address modes, filter, LOD bias, sRGB) and
// points to a TexMap, the device texture behind it; several handles may share
// one map, each sampling it its own way. Loading by name, the name lookup,
// redirections and resets are in TextureManager.h.
//
// Limits: at most kMaxTextures live handles and kMaxTexMaps live maps; a
// creation past either bound is refused with an ERROR line and gives null.
// Records come from blocks of the Global heap that are only given back at
// render shutdown (FreeTexturePools, FreeTexMapPools).
//
// Threads: handles and maps are created, named and loaded on the main thread.
// The render task binds handles to sampler stages and drops the references of
// recorded commands; a handle count is only changed with locked operations.
// A last reference dropped on any thread other than the main one queues the
// record; the main thread frees the queue (FlushTextureReleases) after its
// wait for the render task. Map counts, pools and lists are main-thread only.
#include <atomic>
#include <cstdint>

#include "core/Cvar.h"
#include "core/FixedString.h"
#include "platform/gfx/GfxDevice.h"

namespace kyv {
class Lexan;
}

namespace kyv::rend {

constexpr uint32_t kMaxTextures = 4096;
constexpr uint32_t kMaxTexMaps = 1024;
constexpr uint32_t kTextureBlockBytes = 32768;
constexpr uint32_t kTexMapBlockBytes = 39424;
// Sort ids of texture maps are below this; reaching it renumbers them all.
constexpr uint32_t kTexMapSortIds = 1024;

// Sampler word fields.
enum TexAddress : uint32_t { TADDR_Wrap = 0, TADDR_Clamp = 1, TADDR_Mirror = 2, TADDR_Border = 3 };
enum TexFilter : uint32_t {
    TFILTER_Point = 0,
    TFILTER_Linear = 1,
    TFILTER_Bilinear = 2,
    TFILTER_Trilinear = 3,
    TFILTER_Anisotropic = 4,
};
constexpr uint32_t kSamplerAddressUShift = 0;
constexpr uint32_t kSamplerAddressVShift = 2;
constexpr uint32_t kSamplerFilterShift = 4;
constexpr uint32_t kSamplerSrgbBit = 1u << 7;
constexpr uint32_t kSamplerFlagsShift = 8; // bits 8-15: the flags byte a texture is loaded with
constexpr uint32_t kSamplerNoNeedAlphaBit = 1u << 10;
constexpr uint32_t kSamplerForceNoAnisoBit = 1u << 11;

// Mip modes (flags bits 0-1).
constexpr uint32_t kMipNone = 0, kMipPoint = 1, kMipTriangle = 2;

// Options of Texture::SetSamplerOption.
enum SamplerOption : uint32_t {
    SAMPOPT_Filter = 0,
    SAMPOPT_AddressUV = 1,
    SAMPOPT_AddressU = 2,
    SAMPOPT_AddressV = 3,
    SAMPOPT_LodBias = 4,
    SAMPOPT_Srgb = 5,
};

// Kinds of texture maps.
enum TexMapKind : uint32_t {
    TEXKIND_File2D = 0,
    TEXKIND_Dynamic2D = 1,
    TEXKIND_Target2D = 2,
    TEXKIND_Unused = 3,
    TEXKIND_FileCube = 4,
    TEXKIND_DynamicCube = 5,
    TEXKIND_TargetCube = 6,
    TEXKIND_FileVolume = 7,
    TEXKIND_DynamicVolume = 8,
};
inline bool IsCubeKind(uint32_t kind) { return kind >= TEXKIND_FileCube && kind <= TEXKIND_TargetCube; }
inline bool IsVolumeKind(uint32_t kind) { return kind == TEXKIND_FileVolume || kind == TEXKIND_DynamicVolume; }
inline bool IsTargetKind(uint32_t kind) { return kind == TEXKIND_Target2D || kind == TEXKIND_TargetCube; }

// Dynamic texture types (TexMap::CreateDynamic); any other value is a render
// target in the scene colour format.
enum DynamicTextureType : uint32_t {
    DYNTEX_CubeTarget = 1,
    DYNTEX_TargetA16B16G16R16 = 2,
    DYNTEX_TargetG16R16 = 3,
    DYNTEX_TargetA8R8G8B8 = 4,
    DYNTEX_TargetX8R8G8B8 = 5,
    DYNTEX_TargetR32F = 6,
    DYNTEX_TargetKind8 = 8,
    DYNTEX_A8R8G8B8 = 9,
    DYNTEX_Dxt1 = 10,
    DYNTEX_Dxt5 = 11,
    DYNTEX_CubeDxt1 = 12,
    DYNTEX_CubeDxt5 = 13,
    DYNTEX_ManagedL8 = 14,
    DYNTEX_ManagedA8R8G8B8 = 15,
    DYNTEX_ManagedVolume = 16,
    DYNTEX_ManagedR32F = 17,
    DYNTEX_SystemA8R8G8B8 = 18,
};

// The level-0 description of a map: a surface description for 2-D and cube
// kinds, a volume description (depth set) for volume kinds.
struct TexMapDesc {
    gfx::Format format = gfx::Format::Unknown;
    gfx::ResourceType type = gfx::ResourceType::Texture;
    uint32_t usage = 0;
    gfx::Pool pool = gfx::Pool::Default;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0, height = 0, depth = 1;
};

struct TexMap {
    PathString name;      // normalised path without extension, or "dyntexture_" + name
    uint32_t flags = 0;   // the flags byte it was loaded with (bits 0-1 mip mode)
    uint32_t kind = TEXKIND_File2D;
    TexMapDesc desc;
    gfx::BaseTexture* texture = nullptr;
    gfx::Pool pool = gfx::Pool::Managed;
    int16_t refs = 0;
    uint16_t sortId = 0;
    bool releasedForReset = false; // a default-pool texture dropped before a reset

    static TexMap* Alloc();
    static void Init(TexMap* map);
    // Alloc and Init; null (with an ERROR line) when the pool or list is full.
    static TexMap* Create();
    // Create, register and name in one step.
    static TexMap* CreateRegistered(const char* name);
    static void SetName(const char* name, TexMap* map);
    // Lowers the count; at 0 releases the device texture, unregisters the map
    // and frees the record.
    static void Release(TexMap* map);
    static bool Register(TexMap* map);
    static void Unregister(TexMap* map);
    static bool CreateDynamic(uint32_t width, uint32_t height, bool mipChain, uint32_t type, TexMap* map);
    // Loading and the registry (TextureManager.cpp).
    static TexMap* Find(const char* name);
    static bool LoadFromFile(TexMap* map, uint32_t flags);
    static bool Restore(TexMap* map);
    static bool ExportToFile(const char* path, TexMap* map, uint32_t fileType);
    static uint32_t EstimateSize(const TexMap* map);
    // Levels, faces and volumes (TextureCopy.cpp). Each hands out a reference;
    // failure logs "Cannot get surface level" and gives null.
    static gfx::Surface* GetSurface(uint32_t level, TexMap* map);
    static gfx::Surface* GetCubeSurface(uint32_t face, uint32_t level, TexMap* map);
    static gfx::Volume* GetVolume(TexMap* map);
    // Copies a level (levels limited to each texture's last; cube kinds use
    // face) into another texture; nothing for volume kinds. False with a log
    // line when the device refuses.
    static bool Copy(uint32_t sourceLevel, uint32_t destLevel, TexMap* dest, TexMap* source, uint32_t face);

    uint32_t GetWidth() const { return desc.width; }
    uint32_t GetHeight() const { return desc.height; }
    uint32_t GetLevelCount() const { return texture ? texture->GetLevelCount() : 0; }
};

struct Texture {
    std::atomic<int32_t> refs{0}; // while free, the first pointer-wide word links the free list
    float lodBias = 0.0f;
    uint32_t sampler = 0;
    TexMap* map = nullptr;

    uint32_t AddressU() const { return (sampler >> kSamplerAddressUShift) & 3u; }
    uint32_t AddressV() const { return (sampler >> kSamplerAddressVShift) & 3u; }
    uint32_t Filter() const { return (sampler >> kSamplerFilterShift) & 7u; }
    uint32_t FlagsByte() const { return (sampler >> kSamplerFlagsShift) & 0xFFu; }
    uint32_t MipMode() const { return FlagsByte() & 3u; }
    void SetAddressU(uint32_t mode) { sampler = (sampler & ~(3u << kSamplerAddressUShift)) | ((mode & 3u) << kSamplerAddressUShift); }
    void SetAddressV(uint32_t mode) { sampler = (sampler & ~(3u << kSamplerAddressVShift)) | ((mode & 3u) << kSamplerAddressVShift); }
    void SetFilter(uint32_t filter) { sampler = (sampler & ~(7u << kSamplerFilterShift)) | ((filter & 7u) << kSamplerFilterShift); }
    void SetFlagsByte(uint32_t flags) { sampler = (sampler & ~(0xFFu << kSamplerFlagsShift)) | ((flags & 0xFFu) << kSamplerFlagsShift); }
    void SetMipMode(uint32_t mode) { SetFlagsByte((FlagsByte() & ~3u) | (mode & 3u)); }

    static void SetSamplerOption(Texture* texture, uint32_t option, uint32_t value);
    static void SetLodBias(Texture* texture, float bias);
    // Binds the texture to a sampler stage through the state cache; nothing
    // happens without a map or device texture.
    static void Apply(uint32_t stage, const Texture* texture);
    static void GetSize(const Texture* texture, uint32_t* width, uint32_t* height);
    static uint32_t GetLevelCount(const Texture* texture);
    static bool CreateDynamic(Texture* texture, const char* name, uint32_t width, uint32_t height, uint32_t type,
                              bool mipChain);
    // Reads a sampler block "{ ... }"; false for a malformed block.
    static bool ParseSamplerDesc(Texture* texture, Lexan& lexan);
    // Makes the handle use map (a reference is taken; the old map released).
    static void SetMap(Texture* texture, TexMap* map);
    // Loading by name (TextureManager.cpp).
    static bool Load(const char* name, Texture* texture, uint32_t flags);
    static bool LoadTexMap(Texture* texture);
    // The top level scaled to width x height into A8R8G8B8 pixels (rows top
    // first); false with a log line when a step fails.
    static bool ReadPixels(uint32_t* dest, uint32_t height, const Texture* texture, uint32_t width);
    // A8R8G8B8 rows into the top level of a 2-D texture, cut to its size;
    // false for formats other than the 32-, 16-bit colour ones.
    static bool WritePixels(const uint32_t* pixels, uint32_t width, Texture* texture, uint32_t height);
};

// Address mode and filter words of sampler blocks; an unknown word is a
// Lexan error and 0.
uint32_t ParseAddressMode(Lexan& lexan);
uint32_t ParseFilterMode(Lexan& lexan);

extern Cvar g_cvarForceAniso; // "r_forceAniso"
extern Cvar g_cvarAnisoLevel; // "r_anisoLevel"

// Handle life.
void InitTexturePools();
void FreeTexturePools();
void FreeTexMapPools();
Texture* AllocTexture();
// A new handle (count 0, Wrap, Trilinear, no map) in the texture list; null
// with an ERROR line when 4096 handles are alive.
Texture* CreateEmptyTexture();
Texture* CloneTexture(const Texture* texture);
// Drops one reference; the last one frees the handle (queued when dropped on
// another thread than the main one).
void ReleaseTexture(Texture* texture);
void UnregisterTexture(Texture* texture);
// Frees the handles queued by releases on other threads (main thread, after
// the wait for the render task); binds the device to it first when there is
// anything to free, as a map may take its device texture along.
void FlushTextureReleases();
uint32_t PendingTextureReleases();
// Holder assignment: the new handle gains a reference first, then the old one
// is released, so assigning the held handle again is safe.
void AssignTexture(Texture*& holder, Texture* texture);
// Clears the cached texture of sampler stages 0-9 (end of frame).
void UnbindSamplers();

// The registries.
uint32_t GetTextureCount();
Texture* GetTextureAt(uint32_t index);
uint32_t GetTexMapCount();
TexMap* GetTexMapAt(uint32_t index);
// Sorts the map list by name when it changed since the last sort.
void SortTexMapsIfChanged();
// Numbers the maps of the list 0, 1, 2 ... in list order and restarts the
// counter after them.
void RenumberTexMapSortIds();
// What TexMap::Init calls when the sort ids run out (the material manager
// installs its own renumbering of all sort keys); null restores the default,
// RenumberTexMapSortIds.
void SetSortIdRenumberHook(void (*hook)());

} // namespace kyv::rend
