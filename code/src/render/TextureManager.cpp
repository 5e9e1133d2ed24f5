// Texture loading by name, the registry lookup, the default texture,
// redirections, reset handling, export, format names and size estimates.
#include "render/TextureManager.h"

#include <cstring>

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "platform/gfx/GfxImage.h"
#include "render/RenderDevice.h"
#include "render/TextureInternal.h"

namespace kyv::rend {

using namespace kyv::gfx;

namespace {

// The name is a normalised key without extension. An entry in use owns one reference to its
// handle, which has to be dropped when the entry is removed or its handle replaced.
struct Redirect {
    PathString name;
    Texture* texture = nullptr;
};
// Entries in use are packed at the front, from 0 to g_redirectCount - 1; removal closes the gap
// and resets the freed slot.
Redirect g_redirects[kMaxTextureRedirects];
uint32_t g_redirectCount = 0;

// The order is a priority: the first extension found on the file server wins, so a .dds hides a
// .tga of the same name.
constexpr const char* kExtensions[] = {".dds", ".tga", ".jpg"};

bool IsPow2(uint32_t v) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // Zero is excluded because it would pass the bit test.
    return v != 0 && (v & (v - 1)) == 0;
}

// Every registered handle on map `from` takes map `to` instead (skip is left alone).
void MoveHandles(TexMap* from, TexMap* to, const Texture* skip) {
    // Without the null check, handles that have no map at all would match and be given the new
    // one.
    if (!from || from == to)
        return;
    for (uint32_t i = 0; i < GetTextureCount(); ++i) {
        Texture* t = GetTextureAt(i);
        // SetMap drops a reference to the old map, so the last move may free it. From then on the
        // loop uses from for its address alone and must not read through it.
        if (t != skip && t->map == from)
            Texture::SetMap(t, to);
    }
}

} // namespace

PathString NormalizeTextureName(const char* name) {
    PathString s(name);
    s.NormalizePath();
    const char* c = s.c_str();
    const char* slash = std::strrchr(c, '\\');
    // The dot is searched for after the last backslash, so a dot in a folder name is left alone:
    // "fx.old\smoke" stays whole, and "fx.old\smoke.tga" loses just ".tga". This relies on
    // NormalizePath having turned the separators into backslashes.
    const char* dot = std::strrchr(slash ? slash : c, '.');
    if (dot)
        s.Assign(c, dot);
    return s;
}

// ---------------------------------------------------------------------------
// Loading

TexMap* TexMap::Find(const char* name) {
    // Redirections are looked at before the registry, so a redirected name gives the replacement's
    // map even while a map with that name is still registered. The name must already be
    // normalised, since it is compared as it stands.
    for (uint32_t i = 0; i < g_redirectCount; ++i)
        if (g_redirects[i].name == name)
            return g_redirects[i].texture ? g_redirects[i].texture->map : nullptr;
    // The binary search needs the list in strcmp order. Sorting can move maps to other positions,
    // so an index used with GetTexMapAt should not be kept across a call to Find.
    SortTexMapsIfChanged();
    uint32_t lo = 0, hi = GetTexMapCount();
    // The candidates are the half-open range lo to hi. With 5 maps the first probe is index 2; if
    // the wanted name sorts after it, lo becomes 3 and the next probe is index 4. The search ends
    // empty when lo meets hi.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        TexMap* m = GetTexMapAt(mid);
        const int c = std::strcmp(m->name.c_str(), name);
        if (c == 0)
            return m;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The new texture is built completely before the map is touched, so on failure the map keeps its
// old texture, kind and flags. The name in the map must have no extension, because the candidates
// are appended to it.
bool TexMap::LoadFromFile(TexMap* map, uint32_t flags) {
    Device* device = Globals().device;
    if (!map || !device)
        return false;
    FileServer* server = GetFileServer();
    PathString path;
    bool found = false;
    for (const char* ext : kExtensions) {
        path = map->name;
        path.Append(ext);
        if (server && server->Exists(path.c_str())) {
            found = true;
            break;
        }
    }
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!found || !server->LoadFile(path.c_str(), &buffer, &size, nullptr))
        return false;

    const uint32_t mip = flags & 3u;
    // With no mips a single level is made and no filter is needed; otherwise kDefault asks for the
    // full chain, and the mip mode selects the filter that fills it.
    const uint32_t levels = mip == kMipNone ? 1u : kDefault;
    const uint32_t filter = mip == kMipNone ? FILTER_None : mip == kMipPoint ? FILTER_Point : FILTER_Triangle;

    ImageInfo info;
    Result r = GetImageInfoFromFileInMemory(buffer, size, &info);
    Format format = Format::Unknown;
    // Devices with only conditional support for sizes that are not powers of two do not take them
    // in block-compressed form, so an uncompressed format is requested, for instance for a 640x480
    // Dxt5 image. Otherwise Unknown lets the loader use the file's own format.
    if (Succeeded(r) && Globals().features.conditionalNonPow2 && (!IsPow2(info.width) || !IsPow2(info.height))) {
        if (info.format == Format::Dxt1 || info.format == Format::Dxt2)
            format = Format::R8G8B8;
        else if (info.format == Format::Dxt3 || info.format == Format::Dxt4 || info.format == Format::Dxt5)
            format = Format::A8R8G8B8;
    }
    uint32_t kind = TEXKIND_File2D;
    BaseTexture* texture = nullptr;
    if (Succeeded(r)) {
        // The content of the file, not its name or the caller, decides whether the map becomes a
        // 2-D, cube or volume map. The kind is kept in a local until creation has succeeded.
        switch (info.resourceType) {
        case ResourceType::CubeTexture: {
            kind = TEXKIND_FileCube;
            CubeTexture* t = nullptr;
            r = CreateCubeTextureFromFileInMemoryEx(device, buffer, size, kDefault, levels, 0, format, Pool::Managed,
                                                    filter, filter, 0, nullptr, &t);
            texture = t;
            break;
        }
        case ResourceType::VolumeTexture: {
            kind = TEXKIND_FileVolume;
            VolumeTexture* t = nullptr;
            r = CreateVolumeTextureFromFileInMemoryEx(device, buffer, size, kDefault, kDefault, kDefault, levels, 0,
                                                      format, Pool::Managed, filter, filter, 0, nullptr, &t);
            texture = t;
            break;
        }
        default: {
            gfx::Texture* t = nullptr;
            r = CreateTextureFromFileInMemoryEx(device, buffer, size, kDefault, kDefault, levels, 0, format,
                                                Pool::Managed, filter, filter, 0, nullptr, &t);
            texture = t;
            break;
        }
        }
    }
    // The loaders have taken what they need from the buffer by now, so it is freed once here for
    // success and failure alike.
    ReadBuffers::Free(buffer);
    KeepResult(r);
    if (Failed(r) || !texture) {
        SafeRelease(texture);
        KYV_LOG_FATAL("CreateTextureFromFileInMemoryEx error: %s file: %s", DeviceErrorText(r), path.c_str());
        return false;
    }
    // Handles point to the map and not to the device texture, so swapping the texture here reaches
    // each handle that shares the map.
    SafeRelease(map->texture);
    map->texture = texture;
    map->pool = Pool::Managed;
    map->flags = flags;
    map->kind = kind;
    map->releasedForReset = false;
    // This has to follow the assignment of map->texture, as the description is read from the
    // device texture held by the map.
    ReadTexMapLevelDesc(map);
    return true;
}

// A true result means that the handle has something to draw with, not that its own file was
// loaded: when the file fails, the handle moves to the default texture. False is left for a null
// handle or a default texture that cannot be loaded.
bool Texture::LoadTexMap(Texture* texture) {
    if (!texture)
        return false;
    if (texture->map && texture->map->texture)
        return true;
    // The filter decides the mip mode and overwrites the low two flag bits, so they have to agree
    // before the flags byte goes to LoadFromFile.
    switch (texture->Filter()) {
    case TFILTER_Bilinear: texture->SetMipMode(kMipPoint); break;
    case TFILTER_Trilinear:
    case TFILTER_Anisotropic: texture->SetMipMode(kMipTriangle); break;
    case TFILTER_Point:
    case TFILTER_Linear: texture->SetMipMode(kMipNone); break;
    default: break;
    }
    if (texture->map && !TexMap::LoadFromFile(texture->map, texture->FlagsByte())) {
        KYV_LOG_ERROR("texmap failed to load: %s", texture->map->name.c_str());
        // Dropping the map leads into the default-texture branch below. It also gives back this
        // handle's reference, which frees the failed map if nobody else holds it.
        SetMap(texture, nullptr);
    }
    if (!texture->map) {
        TexMap* def = TexMap::Find(kDefaultTextureName);
        if (!def) {
            def = TexMap::CreateRegistered(kDefaultTextureName);
            if (def && !TexMap::LoadFromFile(def, kMipTriangle)) {
                // A newly created map has count 0, and Release works by lowering the count to 0.
                // Raising it first lets Release unregister and free the map.
                ++def->refs;
                TexMap::Release(def);
                def = nullptr;
            }
        } else if (!def->texture && !TexMap::LoadFromFile(def, kMipTriangle)) {
            // This map was already registered and may be held elsewhere, so it is only passed over
            // and not released.
            def = nullptr;
        }
        if (!def) {
            KYV_LOG_FATAL("Failed to load default texture from: %s", kDefaultTextureName);
            return false;
        }
        SetMap(texture, def);
    }
    if (IsCubeKind(texture->map->kind)) {
        texture->SetAddressU(TADDR_Clamp);
        texture->SetAddressV(TADDR_Clamp);
    }
    return true;
}

bool Texture::Load(const char* name, Texture* texture, uint32_t flags) {
    if (!texture)
        return false;
    // The flags are stored before the name check, so they change even when the handle already uses
    // this map and the function returns early.
    texture->SetFlagsByte(flags);
    const PathString key = NormalizeTextureName(name);
    if (texture->map && texture->map->name == key)
        return true;
    TexMap* map = TexMap::Find(key.c_str());
    if (!map)
        map = TexMap::CreateRegistered(key.c_str());
    if (!map) {
        SetMap(texture, nullptr);
        return false;
    }
    // The handle takes its reference before loading, so if the load fails, LoadTexMap can drop
    // that reference and the map goes with it.
    SetMap(texture, map);
    // The filter must be set before LoadTexMap, which derives the mip mode back from it: flags 2
    // give Trilinear, and Trilinear gives mip mode 2 again. The value 3 matches no case and leaves
    // the filter as it was.
    switch (flags & 3u) {
    case kMipNone: texture->SetFilter(TFILTER_Linear); break;
    case kMipPoint: texture->SetFilter(TFILTER_Bilinear); break;
    case kMipTriangle: texture->SetFilter(TFILTER_Trilinear); break;
    default: break;
    }
    return LoadTexMap(texture);
}

Texture* LoadTexture(const char* name, uint32_t flags) {
    // Each call makes a new handle, even for a name that is already loaded; only the map is
    // shared. The handle is returned with count 0, so the caller has to take a reference to keep
    // it.
    Texture* t = CreateEmptyTexture();
    if (!t)
        return nullptr;
    if (!Texture::Load(name, t, flags)) {
        ReleaseTexture(t);
        return nullptr;
    }
    return t;
}

bool PreloadTexMap(const char* name) {
    const PathString key = NormalizeTextureName(name);
    TexMap* map = TexMap::Find(key.c_str());
    // The extra reference is taken only when this call creates the map, so preloading a name
    // repeatedly does not pile up counts.
    if (!map) {
        map = TexMap::CreateRegistered(key.c_str());
        if (!map)
            return false;
        // The registry holds it until it is cleared.
        ++map->refs;
    }
    if (map->texture)
        return true;
    if (!TexMap::LoadFromFile(map, kMipTriangle)) {
        KYV_LOG_ERROR("texmap failed to load: %s", map->name.c_str());
        return false;
    }
    return true;
}

Texture* CreateDynamicTexture(const char* name, uint32_t width, uint32_t height, uint32_t type, bool mipChain) {
    Texture* t = CreateEmptyTexture();
    if (!t)
        return nullptr;
    if (!Texture::CreateDynamic(t, name, width, height, type, mipChain)) {
        ReleaseTexture(t);
        return nullptr;
    }
    return t;
}

// ---------------------------------------------------------------------------
// Redirections

bool RedirectTexture(const char* name, Texture* texture) {
    const PathString key = NormalizeTextureName(name);
    // An index equal to g_redirectCount means that the name has no entry yet.
    uint32_t index = g_redirectCount;
    for (uint32_t i = 0; i < g_redirectCount; ++i)
        if (g_redirects[i].name == key)
            index = i;

    if (index < g_redirectCount) {
        Texture* old = g_redirects[index].texture;
        if (texture) {
            if (texture == old)
                return true;
            // The new handle is referenced before the old one is released at the end. The old one
            // has to outlive MoveHandles, because its map is what the other handles are matched
            // against.
            texture->refs.fetch_add(1, std::memory_order_acq_rel);
            g_redirects[index].texture = texture;
            MoveHandles(old ? old->map : nullptr, texture->map, old);
            ReleaseTexture(old);
            return true;
        }
        // The entry is taken out before the lookup further down; otherwise Find would return the
        // redirection again instead of the map of the original name. With 3 entries and index 0,
        // entries 1 and 2 move to 0 and 1, and slot 2 is cleared.
        for (uint32_t j = index + 1; j < g_redirectCount; ++j)
            g_redirects[j - 1] = g_redirects[j];
        g_redirects[--g_redirectCount] = Redirect{};
        TexMap* oldMap = old ? old->map : nullptr;
        bool shared = false;
        // The original file is needed only if some other handle still shows the replacement's map.
        // The table's own handle is left out of the test.
        for (uint32_t i = 0; oldMap && i < GetTextureCount(); ++i)
            shared |= GetTextureAt(i) != old && GetTextureAt(i)->map == oldMap;
        if (shared) {
            TexMap* fresh = TexMap::Find(key.c_str());
            if (!fresh)
                fresh = TexMap::CreateRegistered(key.c_str());
            // Other handles move only once the original has a device texture. If it cannot be
            // loaded they stay on the replacement's map, and a map that nobody references is freed
            // again through the raise and Release pair.
            if (fresh && (fresh->texture || TexMap::LoadFromFile(fresh, kMipNone))) {
                MoveHandles(oldMap, fresh, old);
            } else if (fresh && fresh->refs == 0) {
                ++fresh->refs;
                TexMap::Release(fresh);
            }
        }
        // Released last, since this reference kept the replacement's map alive while handles were
        // being moved off it.
        ReleaseTexture(old);
        return true;
    }

    if (!texture)
        return true;
    if (g_redirectCount >= kMaxTextureRedirects) {
        KYV_LOG_ERROR("RedirectTexture: %u redirections already, '%s' refused", g_redirectCount, key.c_str());
        return false;
    }
    // The table keeps the handle alive, so the caller may drop its own reference afterwards.
    texture->refs.fetch_add(1, std::memory_order_acq_rel);
    g_redirects[g_redirectCount].name = key;
    g_redirects[g_redirectCount].texture = texture;
    ++g_redirectCount;
    for (uint32_t i = 0; i < GetTextureCount(); ++i) {
        Texture* t = GetTextureAt(i);
        // Handles loaded earlier under this name switch over at once; later loads reach the
        // replacement through Find. The handle itself, and those already on its map, are left out.
        if (t != texture && t->map && t->map != texture->map && t->map->name == key)
            Texture::SetMap(t, texture->map);
    }
    return true;
}

bool IsTextureMapShownElsewhere(const Texture* texture) {
    if (!texture || !texture->map)
        return false;
    // Only registered handles are compared, so a reference that a preload holds on the map does
    // not count as being shown.
    for (uint32_t i = 0; i < GetTextureCount(); ++i) {
        const Texture* t = GetTextureAt(i);
        if (t != texture && t->map == texture->map)
            return true;
    }
    return false;
}

void ClearTextureRedirects() {
    while (g_redirectCount > 0) {
        Texture* t = g_redirects[--g_redirectCount].texture;
        // The slot is emptied before the release, so the table no longer names the handle when it
        // may be freed. Handles that were moved to a replacement's map stay there, unlike when a
        // single redirection is removed.
        g_redirects[g_redirectCount] = Redirect{};
        ReleaseTexture(t);
    }
}

uint32_t GetTextureRedirectCount() {
    return g_redirectCount;
}

// ---------------------------------------------------------------------------
// Resets

void ReleaseDefaultPoolTextures() {
    for (uint32_t i = 0; i < GetTexMapCount(); ++i) {
        TexMap* m = GetTexMapAt(i);
        // The device cannot be reset while default-pool resources exist. The map stays registered
        // with its description, kind and flags, from which Restore rebuilds the texture. The mark
        // separates these maps from ones that had no texture in the first place.
        if (m->pool == Pool::Default && m->texture) {
            SafeRelease(m->texture);
            m->releasedForReset = true;
        }
    }
}

bool TexMap::Restore(TexMap* map) {
    if (!map || map->pool != Pool::Default || !map->releasedForReset)
        return true;
    Device* device = Globals().device;
    // The device reads 0 levels as a request for the full chain.
    const uint32_t levels = (map->flags & 3u) == kMipNone ? 1u : 0u;
    const uint32_t usage = IsTargetKind(map->kind) ? kUsageRenderTarget : kUsageDynamic;
    // The description was read before the reset and is still valid, so it supplies the size and
    // format. Just the storage comes back: the pixels are not refilled here.
    const TexMapDesc& d = map->desc;
    Result r = kErrInvalidCall;
    BaseTexture* texture = nullptr;
    if (device) {
        if (IsCubeKind(map->kind)) {
            CubeTexture* t = nullptr;
            r = device->CreateCubeTexture(d.width, levels, usage, d.format, Pool::Default, &t);
            texture = t;
        } else if (IsVolumeKind(map->kind)) {
            VolumeTexture* t = nullptr;
            r = device->CreateVolumeTexture(d.width, d.height, d.depth, levels, usage, d.format, Pool::Default, &t);
            texture = t;
        } else {
            gfx::Texture* t = nullptr;
            r = device->CreateTexture(d.width, d.height, levels, usage, d.format, Pool::Default, &t);
            texture = t;
        }
    }
    KeepResult(r);
    // On failure releasedForReset stays set, so a later call tries again.
    if (Failed(r) || !texture) {
        SafeRelease(texture);
        KYV_LOG_ERROR("Cannot restore texmap %s", map->name.c_str());
        return false;
    }
    map->texture = texture;
    map->releasedForReset = false;
    return true;
}

void RestoreDefaultPoolTextures() {
    for (uint32_t i = 0; i < GetTexMapCount(); ++i)
        TexMap::Restore(GetTexMapAt(i));
}

uint32_t ReloadAllTextures() {
    ReleaseDefaultPoolTextures();
    RestoreDefaultPoolTextures();
    // The result is the number of registered maps, including those outside the default pool, which
    // are not recreated.
    return GetTexMapCount();
}

// ---------------------------------------------------------------------------
// Export and statistics

bool TexMap::ExportToFile(const char* path, TexMap* map, uint32_t fileType) {
    if (!path || !map)
        return false;
    const ImageFileFormat format = fileType == TEXFILE_Jpg   ? ImageFileFormat::Jpg
                                   : fileType == TEXFILE_Tga ? ImageFileFormat::Tga
                                   : fileType == TEXFILE_Dds ? ImageFileFormat::Dds
                                                             : ImageFileFormat::Bmp;
    FileServer* server = GetFileServer();
    PathString full(path);
    if (server) {
        PathString resolved;
        if (server->GetFullPath(path, resolved))
            full = resolved;
    }
    // The folder of the disk path (either separator), made when missing.
    const char* c = full.c_str();
    // The later of the two separators ends the folder part: "C:\shots/a.dds" gives "C:\shots". A
    // path whose only separator is its first character needs no folder to be made.
    const char* slash = std::strrchr(c, '/');
    if (const char* back = std::strrchr(c, '\\'); back && (!slash || back > slash))
        slash = back;
    if (slash && slash > c)
        CreateDirectoryTree(PathString(c, slash).c_str());
    // A map without a device texture, such as one dropped for a reset, keeps this error and is
    // reported as a failed export.
    Result r = kErrInvalidCall;
    if (map->texture) {
        if (IsVolumeKind(map->kind)) {
            Volume* volume = nullptr;
            r = static_cast<VolumeTexture*>(map->texture)->GetVolumeLevel(0, &volume);
            if (Succeeded(r))
                r = SaveVolumeToFile(full.c_str(), format, volume, nullptr);
            SafeRelease(volume);
        } else {
            r = SaveTextureToFile(full.c_str(), format, map->texture);
        }
    }
    if (Failed(r)) {
        KYV_LOG_ERROR("Cannot export texture '%s' to file '%s'", map->name.c_str(), path);
        return false;
    }
    // The file server is told about the file only after it has been written in full.
    if (server)
        server->AddFile(full.c_str());
    return true;
}

uint32_t TexMap::EstimateSize(const TexMap* map) {
    if (!map)
        return 0;
    const TexMapDesc& d = map->desc;
    // The product is formed in 64 bits, as the later factors for format and faces could overflow
    // 32.
    uint64_t pixels = uint64_t(d.width) * d.height * (IsVolumeKind(map->kind) ? d.depth : 1u);
    uint64_t bytes2 = 0; // twice the bytes, for DXT1's half byte
    switch (d.format) {
    case Format::A8R8G8B8: case Format::X8R8G8B8: case Format::A2B10G10R10: case Format::G16R16:
    case Format::A2R10G10B10: case Format::D24S8: case Format::D24X8: case Format::G16R16F: case Format::R32F:
        bytes2 = pixels * 8; break;
    case Format::R5G6B5: case Format::A1R5G5B5: case Format::A4R4G4B4: case Format::A8L8: case Format::R16F:
        bytes2 = pixels * 4; break;
    case Format::A8: case Format::L8: case Format::Dxt3: case Format::Dxt5: bytes2 = pixels * 2; break;
    case Format::A16B16G16R16: case Format::A16B16G16R16F: case Format::G32R32F: bytes2 = pixels * 16; break;
    case Format::Dxt1: bytes2 = pixels; break;
    default: bytes2 = 0; break;
    }
    if (IsCubeKind(map->kind))
        bytes2 *= 6;
    uint64_t bytes = bytes2 / 2;
    // The factor 1.3 approximates a full mip chain, whose levels add up to about a third of the
    // top one. A 512x512 Dxt1 map has 262144 pixels, so 131072 bytes, and 170393 with mips.
    if ((map->flags & 3u) != kMipNone)
        bytes = bytes * 13 / 10;
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

const char* FormatName(Format format) {
    switch (format) {
    case Format::R8G8B8: return "R8G8B8";
    case Format::A8R8G8B8: return "A8R8G8B8";
    case Format::X8R8G8B8: return "X8R8G8B8";
    case Format::R5G6B5: return "R5G6B5";
    case Format::X1R5G5B5: return "X1R5G5B5";
    case Format::A1R5G5B5: return "A1R5G5B5";
    case Format::A4R4G4B4: return "A4R4G4B4";
    case Format::R3G3B2: return "R3G3B2";
    case Format::A8: return "A8";
    case Format::A8R3G3B2: return "A8R3G3B2";
    case Format::X4R4G4B4: return "X4R4G4B4";
    case Format::G16R16: return "G16R16";
    case Format::A16B16G16R16: return "A16B16G16R16";
    case Format::A8P8: return "A8P8";
    case Format::P8: return "P8";
    case Format::L8: return "L8";
    case Format::A8L8: return "A8L8";
    case Format::A4L4: return "A4L4";
    case Format::V8U8: return "V8U8";
    case Format::L6V5U5: return "L6V5U5";
    case Format::X8L8V8U8: return "X8L8V8U8";
    case Format::Q8W8V8U8: return "Q8W8V8U8";
    case Format::V16U16: return "V16U16";
    case Format::D16Lockable: return "D16_LOCKABLE";
    case Format::D32: return "D32";
    case Format::D15S1: return "D15S1";
    case Format::D24S8: return "D24S8";
    case Format::D24X8: return "D24X8";
    case Format::D24X4S4: return "D24X4S4";
    case Format::D16: return "D16";
    case Format::VertexData: return "VERTEXDATA";
    case Format::Index16: return "INDEX16";
    case Format::Index32: return "INDEX32";
    case Format::R16F: return "R16F";
    case Format::G16R16F: return "G16R16F";
    case Format::A16B16G16R16F: return "A16B16G16R16F";
    case Format::R32F: return "R32F";
    case Format::G32R32F: return "G32R32F";
    case Format::Dxt1: return "DXT1";
    case Format::Dxt2: return "DXT2";
    case Format::Dxt3: return "DXT3";
    case Format::Dxt4: return "DXT4";
    case Format::Dxt5: return "DXT5";
    case Format::Yuy2: return "YUY2";
    case Format::Uyvy: return "UYVY";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// Device client

namespace {

bool OnTexturesCreate() {
    InitTexturePools();
    return true;
}
void OnTexturesFrameBegin() {
    // Handles whose last reference was dropped on another thread are freed here once a frame. The
    // flush may run only after the wait for the render task.
    FlushTextureReleases();
}

} // namespace

void ShutdownTextures() {
    // Queued handles and those held by redirections go first, so the count below covers only
    // handles that nobody released.
    FlushTextureReleases();
    ClearTextureRedirects();
    // Maps that the registry holds without a handle (PreloadTexMap).
    const uint32_t handles = GetTextureCount();
    if (handles > 0)
        KYV_LOG_WARNING("Textures: %u handles not released at shutdown", handles);
    // The list shrinks with each pass, so the last entry is taken until none is left. The map is
    // detached before its release, so the handle does not point to a map that may just have been
    // freed.
    while (GetTextureCount() > 0) {
        Texture* t = GetTextureAt(GetTextureCount() - 1);
        TexMap* map = t->map;
        t->map = nullptr;
        if (map)
            TexMap::Release(map);
        UnregisterTexture(t);
    }
    while (GetTexMapCount() > 0) {
        TexMap* m = GetTexMapAt(GetTexMapCount() - 1);
        // The count is forced to 1 whatever it was, so a single Release frees the device texture
        // and takes the map off the list, which also makes the loop end.
        m->refs = 1;
        TexMap::Release(m);
    }
    // The pools own the memory of the records, so they can be given back only after both lists are
    // empty.
    FreeTexturePools();
    FreeTexMapPools();
}

void RegisterTextureClient() {
    DeviceClient client;
    client.name = "textures";
    client.order = kClientTextures;
    client.onCreate = &OnTexturesCreate;
    // Release and restore work as a pair around a device reset: the first drops the default-pool
    // textures and the second recreates the ones it marked.
    client.onRelease = &ReleaseDefaultPoolTextures;
    client.onRestore = [](bool) { RestoreDefaultPoolTextures(); };
    client.onFrameBegin = &OnTexturesFrameBegin;
    client.onShutdown = &ShutdownTextures;
    RegisterDeviceClient(client);
}

} // namespace kyv::rend
