#pragma once
// Image services over a device: textures from image files in memory (DDS, TGA,
// JPG, PNG, BMP), image information, surface-to-surface loads with format
// conversion, saving textures and volumes to files, and byte blobs.
//
// Every reader checks the header fields, sizes and counts of a file against
// its length before it touches pixel data and answers kErrInvalidData for
// anything inconsistent. JPEG segments and Huffman tables and PNG chunks are
// walked before the decoder sees them; one that runs past the file (or, for a
// Huffman table, holds more than 256 codes) is refused with kErrInvalidData
// and one message. It reads the header before it decodes: an image larger
// than the device can hold (a side over its largest texture, or more than
// kMaxImageBytes decoded) is refused with kErrOutOfMemory and one message
// (the platform log), before anything is allocated for it.
// Functions without a device hold images to sides of 16384.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

namespace kyv::gfx {

// The most bytes one decoded image may take, every face and level together
// (an 8192x8192 A8R8G8B8 picture).
constexpr uint64_t kMaxImageBytes = uint64_t(256) << 20;

enum class ImageFileFormat : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4 };

struct ImageInfo {
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipLevels = 1;
    Format format = Format::Unknown;
    ResourceType resourceType = ResourceType::Texture; // Texture, CubeTexture or VolumeTexture
    ImageFileFormat fileFormat = ImageFileFormat::Dds;
};

// Size, level and format arguments: take the value from the file (mip levels:
// the file's chain when it has one, else a full chain).
constexpr uint32_t kDefault = 0xFFFFFFFFu;
constexpr uint32_t kDefaultNonPow2 = 0xFFFFFFFEu;
// Mip levels exactly as the file has them.
constexpr uint32_t kFromFile = 0xFFFFFFFDu;

// Image filters (the low bits of a filter word). Resizing samples the nearest
// pixel whatever the filter; mip levels are made with a 2x2 box.
enum ImageFilter : uint32_t { FILTER_None = 1, FILTER_Point = 2, FILTER_Linear = 3, FILTER_Triangle = 4, FILTER_Box = 5 };

// A decoded image file: every face and level, each level tightly packed
// (RowPitch bytes per row, volumes slice after slice). Faces are ordered
// +X, -X, +Y, -Y, +Z, -Z.
struct ImageData {
    ImageInfo info;
    uint32_t faces = 1;
    std::vector<std::vector<uint8_t>> levels; // [face * mipLevels + level]
};

// Reads a file image. DDS keeps its format and levels; the others become one
// A8R8G8B8 level (X8R8G8B8 without alpha).
Result DecodeImageFile(const void* data, size_t size, ImageData* out);
// Header only.
Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info);
// Writes a file image: DDS keeps the format and every level and face; BMP,
// TGA, PNG and JPG write the top level of face 0 (decodable formats only).
// TGA is run-length 32-bit with its rows top first and the origin flag set
// (sizes up to 65535 a side).
Result EncodeImageFile(const ImageData& image, ImageFileFormat format, std::vector<uint8_t>* out);

// Creation with arguments made valid: sizes of 0 become 1, levels 0 or
// kDefault a full chain.
Result CreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                     Format format, Pool pool, Texture** texture);
Result CreateCubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, CubeTexture** texture);
Result CreateVolumeTexture(Device* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                           uint32_t usage, Format format, Pool pool, VolumeTexture** texture);

// Textures from files in memory. width/height/depth/levels/format may be
// kDefault (or 0 / Format::Unknown) for the file's values. A format the file
// does not have is reached by conversion when both formats are decodable.
// colorKey: an A8R8G8B8 value made fully transparent (0: none). info gets the
// file's description when given.
Result CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t mipLevels, uint32_t usage, Format format,
                                       Pool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                       ImageInfo* info, Texture** texture);
Result CreateCubeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t edge,
                                           uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                           uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                           ImageInfo* info, CubeTexture** texture);
Result CreateVolumeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                             uint32_t height, uint32_t depth, uint32_t mipLevels,
                                             uint32_t usage, Format format, Pool pool, uint32_t filter,
                                             uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                             VolumeTexture** texture);

// Copies (and converts, and resizes) a rectangle of one surface into another.
// Render targets are read back first.
Result LoadSurfaceFromSurface(Surface* dest, const Rect* destRect, Surface* source, const Rect* sourceRect,
                              uint32_t filter, uint32_t colorKey);

// Saves a 2-D or cube texture (every level for DDS) or a volume.
Result SaveTextureToMemory(BaseTexture* texture, ImageFileFormat format, std::vector<uint8_t>* out);
Result SaveTextureToFile(const char* path, ImageFileFormat format, BaseTexture* texture);
Result SaveVolumeToFile(const char* path, ImageFileFormat format, Volume* volume, const Box* box);

// The best pixel shader profile of the device ("ps_3_0").
const char* GetPixelShaderProfile(Device* device);
Result CreateBuffer(size_t size, Blob** blob);

} // namespace kyv::gfx
