#pragma once
// Sizes of formats and conversions between pixel formats through B, G, R, A
// bytes (the A8R8G8B8 memory layout).
#include <cstddef>
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace kyv::gfx {

struct FormatInfo {
    uint32_t bitsPerPixel = 0; // 0: not a pixel format known to the layer
    bool compressed = false;   // 4x4 blocks
    uint32_t blockBytes = 0;   // bytes per 4x4 block
    bool depth = false;
    bool hasAlpha = false;
};

FormatInfo GetFormatInfo(Format format);
const char* FormatName(Format format);

// Bytes of one row of pixels (one row of blocks for compressed formats), of
// the number of rows, and of a whole level; 0 for unknown formats.
uint32_t RowPitch(Format format, uint32_t width);
uint32_t RowCount(Format format, uint32_t height);
size_t LevelSize(Format format, uint32_t width, uint32_t height);
// Number of levels of a full chain.
uint32_t FullChainLevels(uint32_t width, uint32_t height, uint32_t depth = 1);

// Whether ToBgra8/FromBgra8 handle the format (compressed ones decode only).
bool CanDecode(Format format);
bool CanEncode(Format format);

// Converts width x height pixels of format (rows srcPitch apart) into B,G,R,A
// bytes (rows width * 4 apart). Block formats decode whole blocks: width and
// height are the level's. False for formats CanDecode refuses.
bool ToBgra8(Format format, const uint8_t* src, uint32_t srcPitch, uint32_t width, uint32_t height,
             uint8_t* dst);
// The reverse; block formats are compressed with a fast encoder.
bool FromBgra8(Format format, const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst,
               uint32_t dstPitch);

// Decodes one 4x4 block of DXT1/DXT3/DXT5 into 16 B,G,R,A pixels.
void DecodeDxtBlock(Format format, const uint8_t* block, uint8_t out[64]);

} // namespace kyv::gfx
