#pragma once
// Texture loading and the texture maps as a whole: loading by name through the
// file server (".dds", then ".tga", then ".jpg"), one map per file shared by
// every handle of that name, the default texture shown for a missing or
// broken file, redirections of a name to a texture made at run time, release
// and restore of default-pool textures around a device reset, export to image
// files, format names and size estimates.
//
// Limits: at most kMaxTextureRedirects redirections; another is refused with
// an ERROR line. Names are cut at 251 characters.
//
// Threads: everything here runs on the main thread (see Texture.h).
#include <cstdint>

#include "core/FixedString.h"
#include "render/Texture.h"

namespace kyv::rend {

constexpr uint32_t kMaxTextureRedirects = 10;
constexpr const char* kDefaultTextureName = "textures\\misc\\no_texture";
constexpr const char* kMipsTextureName = "textures\\misc\\mips.dds";

// Export file types of TexMap::ExportToFile (any other value writes BMP).
enum TextureFileType : uint32_t { TEXFILE_Jpg = 1, TEXFILE_Tga = 2, TEXFILE_Dds = 4, TEXFILE_Bmp = 0 };

// A texture name as the registry keeps it: normalised (lower case, backslash
// separators) and cut at the last "." that follows the last separator.
PathString NormalizeTextureName(const char* name);

// A new handle (count 0) showing the texture of name, the default texture
// when the file is missing or broken, or null when neither loads.
Texture* LoadTexture(const char* name, uint32_t flags);
// Loads a map into the registry without a handle; true when it is there.
bool PreloadTexMap(const char* name);
// A new handle with a dynamic texture, or null.
Texture* CreateDynamicTexture(const char* name, uint32_t width, uint32_t height, uint32_t type,
                              bool mipChain);

// Sets (texture) or removes (null) the redirection of a name.
bool RedirectTexture(const char* name, Texture* texture);
// True when a handle other than texture shows texture's map: something
// samples what texture holds (a material through a redirected name, say).
bool IsTextureMapShownElsewhere(const Texture* texture);
void ClearTextureRedirects();
uint32_t GetTextureRedirectCount();

// Reset steps: device textures of default-pool maps dropped before a reset
// and made again (empty) after it.
void ReleaseDefaultPoolTextures();
void RestoreDefaultPoolTextures();
// Both in one call; the number of maps in the registry.
uint32_t ReloadAllTextures();

// Copies from the current render target (colour target 0). Whole: the target
// into the top level; otherwise the viewport's rectangle into the top level
// at the viewport's place, moved into the texture by whole texture sizes (a
// texture half the target's width takes the right-hand view at its origin)
// and cut to the texture.
bool CopyRenderTargetToTexture(bool whole, Texture* texture);
struct RenderTargetCopy {
    TexMap* map = nullptr;
    uint32_t x = 0, width = 0, height = 0;
    uint32_t face = 0;
    bool stretch = false; // the rectangle fills the whole level
};
// The rectangle (x, y, width, height) of the target (all zeros: the whole
// target) into a level of the texture.
bool CopyRenderTargetRect(const RenderTargetCopy& copy, uint32_t level, uint32_t y);
// The rectangle stretched onto the top level.
bool CopyRenderTargetArea(uint32_t height, uint32_t width, Texture* texture, uint32_t x, uint32_t y);
// The whole target stretched onto every level.
bool CopyRenderTargetToMips(TexMap* map, uint32_t face);
// Paints every level of every file texture with the flat colour of its level
// from kMipsTextureName, to show which level is drawn.
void ShowMipLevels();

// "A8R8G8B8", "DXT1" ... for the formats logs name; "unknown" otherwise.
const char* FormatName(gfx::Format format);

// Joins the texture part to the render device (client order 30): pools at
// device creation, default-pool textures around resets, pending frees at
// frame start, everything released at shutdown.
void RegisterTextureClient();
// Releases every redirection, handle and map and frees the pools (render
// shutdown). Handles still held are reported on one "not released" line.
void ShutdownTextures();

} // namespace kyv::rend
