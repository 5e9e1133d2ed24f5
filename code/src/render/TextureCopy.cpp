// Pixels in and out of textures, copies between textures and from the render
// target, and the mip-level view.
#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "platform/gfx/GfxImage.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend {

using namespace kyv::gfx;

namespace {

// The top 5/6/4 bits of a channel widened to the top bits of a byte.
uint32_t Widen(uint32_t value, uint32_t bits) {
    // The freed low bits are filled with zeros, not with a repeat of the top bits, so full
    // intensity stays short of 255: 31 in 5 bits gives 31 << 3 = 248, and 15 in 4 bits gives 240.
    // The value must already be masked to its field.
    return (value << (8 - bits)) & 0xFFu;
}

// The level of a texture that a copy touches: the cube face for cube kinds.
Surface* LevelSurface(TexMap* map, uint32_t level, uint32_t face) {
    // The surface comes with a reference that the caller has to release. On null the getter has
    // already logged the reason.
    return IsCubeKind(map->kind) ? TexMap::GetCubeSurface(face, level, map) : TexMap::GetSurface(level, map);
}

uint32_t LastLevel(const TexMap* map) {
    // A map without levels gives 0 instead of wrapping to the largest uint32_t, so the result can
    // be used as an upper limit: with 5 levels, a request for level 9 is cut to 4.
    const uint32_t n = map->GetLevelCount();
    return n ? n - 1 : 0;
}

// Copies into a texture level from a render-target surface: system memory
// reads it back, anything else is a StretchRect.
bool CopyFromTarget(Surface* target, const Rect* sourceRect, TexMap* map, Surface* dest, const Rect* destRect) {
    Device* device = Globals().device;
    // The pool of the map picks the route because StretchRect cannot write to system memory. The
    // rectangles go to StretchRect alone; the read-back works on whole surfaces.
    const Result r = KeepResult(map->pool == Pool::SystemMem ? device->GetRenderTargetData(target, dest)
                                                              : device->StretchRect(target, sourceRect, dest, destRect,
                                                                                    TEXF_None));
    if (Failed(r)) {
        KYV_LOG_ERROR("texcopy failed, result = %s", DeviceErrorText(r));
        return false;
    }
    return true;
}

// Copies a rectangle of the current render target (null: all of it) into a
// rectangle of a level of map (null: all of it).
bool CopyTargetToLevel(TexMap* map, uint32_t level, uint32_t face, const Rect* sourceRect, const Rect* destRect) {
    Device* device = Globals().device;
    if (!device || !map || !map->texture)
        return false;
    Surface* target = nullptr;
    // The device hands out the target with a reference of its own, so once this succeeds the
    // function must run on to target->Release(), even when no destination surface is found.
    if (Failed(device->GetRenderTarget(0, &target)))
        return false;
    Surface* dest = LevelSurface(map, std::min(level, LastLevel(map)), face);
    bool ok = false;
    if (dest) {
        ok = CopyFromTarget(target, sourceRect, map, dest, destRect);
        dest->Release();
    }
    target->Release();
    return ok;
}

} // namespace

// The run-time type is checked before the cast, because the map holds its texture as a plain
// BaseTexture. A cube or volume map therefore ends at the log line with null instead of being used
// through the wrong interface.
Surface* TexMap::GetSurface(uint32_t level, TexMap* map) {
    Surface* s = nullptr;
    if (map && map->texture && map->texture->GetType() == ResourceType::Texture &&
        Succeeded(static_cast<gfx::Texture*>(map->texture)->GetSurfaceLevel(level, &s)))
        return s;
    KYV_LOG_ERROR("Cannot get surface level");
    return nullptr;
}

Surface* TexMap::GetCubeSurface(uint32_t face, uint32_t level, TexMap* map) {
    Surface* s = nullptr;
    // The face is checked to be 0 to 5 before it is turned into a CubeFace, so a bad index fails
    // here and does not reach the device.
    if (map && map->texture && map->texture->GetType() == ResourceType::CubeTexture && face < 6 &&
        Succeeded(static_cast<CubeTexture*>(map->texture)->GetCubeMapSurface(CubeFace(face), level, &s)))
        return s;
    KYV_LOG_ERROR("Cannot get surface level");
    return nullptr;
}

Volume* TexMap::GetVolume(TexMap* map) {
    Volume* v = nullptr;
    if (map && map->texture && map->texture->GetType() == ResourceType::VolumeTexture &&
        Succeeded(static_cast<VolumeTexture*>(map->texture)->GetVolumeLevel(0, &v)))
        return v;
    KYV_LOG_ERROR("Cannot get surface level");
    return nullptr;
}

// The image library scales the top level into a temporary system-memory surface of the requested
// size, which is then locked and unpacked into dest row by row. dest needs room for width * height
// pixels without padding between rows. Only 2-D textures can be read, since GetSurface refuses the
// other types.
bool Texture::ReadPixels(uint32_t* dest, uint32_t height, const Texture* texture, uint32_t width) {
    Device* device = Globals().device;
    if (!dest || !width || !height || !device || !texture || !texture->map)
        return false;
    Surface* source = TexMap::GetSurface(0, texture->map);
    if (!source)
        return false;
    gfx::Texture* temp = nullptr;
    if (Failed(gfx::CreateTexture(device, width, height, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &temp))) {
        KYV_LOG_ERROR("Cannot create temp texture");
        source->Release();
        return false;
    }
    Surface* out = nullptr;
    bool ok = false;
    const Rect rect{0, 0, int32_t(width), int32_t(height)};
    SurfaceDesc desc;
    LockedRect locked;
    if (Failed(temp->GetSurfaceLevel(0, &out))) {
        KYV_LOG_ERROR("Cannot get surface2");
    } else if (Failed(LoadSurfaceFromSurface(out, &rect, source, nullptr, FILTER_Box, 0))) {
        KYV_LOG_ERROR("Cannot get out texture");
    } else if (Failed(out->GetDesc(&desc)) || Failed(out->LockRect(&locked, nullptr, kLockReadOnly))) {
        KYV_LOG_ERROR("cannot lock surf");
    } else {
        ok = true;
        for (uint32_t y = 0; y < height && ok; ++y) {
            // Locked rows are pitch bytes apart, which can be more than the pixels of a row take
            // up, while rows in dest follow each other directly.
            const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
            uint32_t* to = dest + size_t(y) * width;
            switch (desc.format) {
            case Format::A8R8G8B8: std::memcpy(to, row, size_t(width) * 4); break;
            case Format::X8R8G8B8:
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, row + x * 4, 4);
                    // The top byte of X8R8G8B8 carries no meaning, so the pixel is made opaque.
                    to[x] = v | 0xFF000000u;
                }
                break;
            case Format::X1R5G5B5:
            case Format::A1R5G5B5:
            case Format::A4R4G4B4:
                for (uint32_t x = 0; x < width; ++x) {
                    uint16_t v;
                    std::memcpy(&v, row + x * 2, 2);
                    if (desc.format == Format::A4R4G4B4) {
                        // Each 4-bit field moves to the top of its byte: 0x8F31 becomes
                        // 0x80F03010.
                        to[x] = Widen(v >> 12, 4) << 24 | Widen((v >> 8) & 15, 4) << 16 | Widen((v >> 4) & 15, 4) << 8 |
                                Widen(v & 15, 4);
                    } else {
                        // A set alpha bit becomes 0x80, the top bit alone, in line with the
                        // widening of the colours; WritePixels turns it back into 1 with a >> 7. A
                        // format without alpha reads as fully opaque.
                        const uint32_t a = desc.format == Format::X1R5G5B5 ? 0xFFu : (v & 0x8000) ? 0x80u : 0u;
                        to[x] = a << 24 | Widen((v >> 10) & 31, 5) << 16 | Widen((v >> 5) & 31, 5) << 8 |
                                Widen(v & 31, 5);
                    }
                }
                break;
            // The break leaves just the switch. Clearing ok is what ends the row loop, and the
            // unlock and releases below still run.
            default: ok = false; break;
            }
        }
        out->UnlockRect();
    }
    SafeRelease(out);
    temp->Release();
    source->Release();
    return ok;
}

bool Texture::WritePixels(const uint32_t* pixels, uint32_t width, Texture* texture, uint32_t height) {
    if (!pixels || !texture || !texture->map || !texture->map->texture ||
        texture->map->texture->GetType() != ResourceType::Texture)
        return false;
    TexMap* map = texture->map;
    auto* tex = static_cast<gfx::Texture*>(map->texture);
    SurfaceDesc desc;
    if (Failed(tex->GetLevelDesc(0, &desc)))
        return false;
    // The copy covers the overlap of the source and the top level, so a smaller source leaves the
    // remaining columns and rows unwritten by the loops below.
    const uint32_t w = std::min(width, desc.width), h = std::min(height, desc.height);
    // Formats are settled before the lock, so the pixel switch cannot meet an unknown one halfway
    // through, and its default branch stands for the two 4-bit formats alone.
    switch (desc.format) {
    case Format::A8R8G8B8: case Format::X8R8G8B8: case Format::R5G6B5: case Format::X1R5G5B5:
    case Format::A1R5G5B5: case Format::A4R4G4B4: case Format::X4R4G4B4: break;
    default: return false;
    }
    LockedRect locked;
    const uint32_t flags = kLockNoSysLock | (map->pool == Pool::Default ? kLockDiscard : 0u);
    if (Failed(tex->LockRect(0, &locked, nullptr, flags))) {
        KYV_LOG_ERROR("cannot lock texture surface");
        return false;
    }
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        // The source steps by its full width and not by the cut width w: with 300 pixel rows going
        // into a 256 wide texture, row 1 starts at pixel 300.
        const uint32_t* from = pixels + size_t(y) * width;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = from[x];
            const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            uint16_t v = 0;
            switch (desc.format) {
            case Format::A8R8G8B8:
            // continue moves on to the next pixel, past the 16-bit store after the switch.
            case Format::X8R8G8B8: std::memcpy(row + x * 4, &c, 4); continue;
            // Low bits are dropped, not rounded: red 0xFF, green 0x80 and blue 0x40 give 31, 32
            // and 8, packed as 0xFC08.
            case Format::R5G6B5: v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
            case Format::X1R5G5B5:
            // Alpha of 128 or more sets the single top bit, and anything lower clears it.
            case Format::A1R5G5B5: v = uint16_t((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
            default: v = uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)); break;
            }
            std::memcpy(row + x * 2, &v, 2);
        }
    }
    tex->UnlockRect(0);
    return true;
}

bool TexMap::Copy(uint32_t sourceLevel, uint32_t destLevel, TexMap* dest, TexMap* source, uint32_t face) {
    Device* device = Globals().device;
    if (!device || !dest || !source || !dest->texture || !source->texture)
        return false;
    // Volume maps count as success although nothing is copied, so a true result does not prove
    // that pixels moved.
    if (IsVolumeKind(dest->kind) || IsVolumeKind(source->kind))
        return true;
    Surface* from = LevelSurface(source, std::min(sourceLevel, LastLevel(source)), face);
    Surface* to = LevelSurface(dest, std::min(destLevel, LastLevel(dest)), face);
    // This stays an error when either surface is missing, which sends that case down the same
    // failure path as a refusal by the device.
    Result r = kErrInvalidCall;
    if (from && to) {
        // The pools and kinds pick the route: the device copies from the default pool into a
        // target, a target is read back into system memory, and other pairs go through the image
        // library. All three calls ask for no filtering.
        if (IsTargetKind(dest->kind) && source->pool == Pool::Default)
            r = device->StretchRect(from, nullptr, to, nullptr, TEXF_None);
        else if (IsTargetKind(source->kind) && dest->pool == Pool::SystemMem)
            r = device->GetRenderTargetData(from, to);
        else
            r = LoadSurfaceFromSurface(to, nullptr, from, nullptr, FILTER_None, 0);
    }
    SafeRelease(from);
    SafeRelease(to);
    if (Failed(KeepResult(r))) {
        KYV_LOG_ERROR("texcopy failed, result = %s", DeviceErrorText(r));
        return false;
    }
    return true;
}

bool CopyRenderTargetRect(const RenderTargetCopy& copy, uint32_t level, uint32_t y) {
    // All four values at zero mean the whole target. Otherwise the rectangle is given by its
    // edges: x 64, y 32, width 128 and height 64 make {64, 32, 192, 96}. Without stretch the same
    // rectangle is used in the texture, so the pixels keep their place; with stretch they fill the
    // level.
    const bool whole = copy.x == 0 && y == 0 && copy.width == 0 && copy.height == 0;
    const Rect rect{int32_t(copy.x), int32_t(y), int32_t(copy.x + copy.width), int32_t(y + copy.height)};
    return CopyTargetToLevel(copy.map, level, copy.face, whole ? nullptr : &rect,
                             whole || copy.stretch ? nullptr : &rect);
}

bool CopyRenderTargetToTexture(bool whole, Texture* texture) {
    if (!texture || !texture->map)
        return false;
    RenderTargetCopy copy;
    copy.map = texture->map;
    if (whole)
        return CopyRenderTargetRect(copy, 0, 0);
    Viewport vp;
    if (!Globals().device || Failed(Globals().device->GetViewport(&vp)))
        return false;
    // The viewport's pixels go to the viewport's place in the texture. A
    // texture smaller than the target holds one view (the depth texture is
    // halved in split screen): the rectangle moves into it by whole texture
    // sizes, so each view lands at the origin of its half, and is cut to the
    // texture when it is still larger.
    const uint32_t textureWidth = copy.map->GetWidth();
    const uint32_t textureHeight = copy.map->GetHeight();
    if (textureWidth == 0 || textureHeight == 0 || vp.width == 0 || vp.height == 0)
        return false;
    // For a 640x360 texture and the lower view at y 360, the remainder is 0 and the height stays
    // 360, so target rows 360 to 720 land in texture rows 0 to 360. A remainder is smaller than
    // the size it was taken by, so the subtractions below cannot wrap and leave at least one
    // pixel.
    const uint32_t x = vp.x % textureWidth;
    const uint32_t y = vp.y % textureHeight;
    const uint32_t width = std::min(vp.width, textureWidth - x);
    const uint32_t height = std::min(vp.height, textureHeight - y);
    const Rect source{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + width), int32_t(vp.y + height)};
    const Rect dest{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
    return CopyTargetToLevel(copy.map, 0, 0, &source, &dest);
}

bool CopyRenderTargetArea(uint32_t height, uint32_t width, Texture* texture, uint32_t x, uint32_t y) {
    if (!texture || !texture->map)
        return false;
    RenderTargetCopy copy;
    copy.map = texture->map;
    copy.x = x;
    copy.width = width;
    copy.height = height;
    // The area is scaled to fill the whole top level instead of landing at its own position.
    copy.stretch = true;
    return CopyRenderTargetRect(copy, 0, y);
}

bool CopyRenderTargetToMips(TexMap* map, uint32_t face) {
    if (!map || !map->texture)
        return false;
    RenderTargetCopy copy;
    copy.map = map;
    copy.face = face;
    bool ok = true;
    // Each level receives its own copy of the full target, shrunk by the device, and not a
    // reduction of the level above. The &= lets the remaining levels be tried after one fails
    // while the failure is still reported.
    for (uint32_t level = 0; level < map->GetLevelCount(); ++level)
        ok &= CopyRenderTargetRect(copy, level, 0);
    return ok;
}

void ShowMipLevels() {
    Texture* mips = LoadTexture(kMipsTextureName, kMipTriangle);
    if (!mips)
        return;
    // LoadTexture returns a handle with count 0, so a reference is taken for the length of the
    // loop and dropped at the end, which frees the handle.
    mips->refs.fetch_add(1, std::memory_order_acq_rel);
    for (uint32_t i = 0; i < GetTexMapCount(); ++i) {
        TexMap* map = GetTexMapAt(i);
        // The source map must not be copied onto itself. The loop overwrites the pixels of the
        // loaded 2-D file textures in place, and nothing here puts them back.
        if (map == mips->map || map->kind != TEXKIND_File2D || !map->texture)
            continue;
        for (uint32_t level = 0; level < map->GetLevelCount(); ++level)
            TexMap::Copy(level, level, map, mips->map, 0);
    }
    ReleaseTexture(mips);
}

} // namespace kyv::rend
