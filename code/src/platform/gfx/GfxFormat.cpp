/*
 * Describes the pixel formats the device layer can hold and converts image levels between them and
 * tight 8-bit BGRA. GetFormatInfo is the base table: the pitch, row count and level size functions
 * derive from it, and the converters use it to choose between a block path and a per-pixel path.
 * ToBgra8 decodes, handing compressed blocks to DecodeDxtBlock, and FromBgra8 encodes, with
 * stb_dxt building the colour blocks. CanDecode and CanEncode gate the two, so an unsupported
 * format returns false before any output is written. Nothing here keeps state between calls.
 */
#include "platform/gfx/GfxFormat.h"

#include <algorithm>
#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace kyv::gfx {

// Values are in order bits per pixel, compressed, bytes per 4x4 block, depth, and a last flag that
// is set for formats such as A8R8G8B8 and clear for X8R8G8B8. Unlisted formats get a default
// FormatInfo.
FormatInfo GetFormatInfo(Format format) {
    switch (format) {
    case Format::R8G8B8: return {24, false, 0, false, false};
    case Format::A8R8G8B8:
    case Format::A8B8G8R8:
    case Format::A2R10G10B10:
    case Format::A2B10G10R10:
    case Format::Q8W8V8U8: return {32, false, 0, false, true};
    case Format::X8R8G8B8:
    case Format::X8B8G8R8:
    case Format::G16R16:
    case Format::V16U16:
    case Format::X8L8V8U8:
    case Format::G16R16F:
    case Format::R32F: return {32, false, 0, false, false};
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::X4R4G4B4:
    case Format::V8U8:
    case Format::L6V5U5:
    case Format::L16:
    case Format::R16F: return {16, false, 0, false, false};
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8R3G3B2:
    case Format::A8L8:
    case Format::A8P8: return {16, false, 0, false, true};
    case Format::R3G3B2:
    case Format::L8:
    case Format::P8: return {8, false, 0, false, false};
    case Format::A8:
    case Format::A4L4: return {8, false, 0, false, true};
    case Format::A16B16G16R16:
    case Format::A16B16G16R16F: return {64, false, 0, false, true};
    case Format::G32R32F: return {64, false, 0, false, false};
    case Format::A32B32G32R32F: return {128, false, 0, false, true};
    // A block covers 16 pixels, so 8 bytes average 4 bits per pixel and the 16 bytes of the other
    // Dxt formats average 8. Size calculations must use the block bytes, because a partly covered
    // block is still stored whole.
    case Format::Dxt1: return {4, true, 8, false, true};
    case Format::Dxt2:
    case Format::Dxt3:
    case Format::Dxt4:
    case Format::Dxt5: return {8, true, 16, false, true};
    case Format::D16Lockable:
    case Format::D16:
    case Format::D15S1: return {16, false, 0, true, false};
    case Format::D32:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D24X4S4: return {32, false, 0, true, false};
    case Format::Index16: return {16, false, 0, false, false};
    case Format::Index32: return {32, false, 0, false, false};
    default: return {};
    }
}

// Returns a string literal, never null, so callers must not free it. Formats left out of the list,
// such as P8 or D15S1, give "unknown" even though GetFormatInfo describes them.
const char* FormatName(Format format) {
    switch (format) {
// The case label and the text come from the same token, so the two cannot drift apart.
#define KYV_NAME(f) \
    case Format::f: return #f;
        KYV_NAME(R8G8B8) KYV_NAME(A8R8G8B8) KYV_NAME(X8R8G8B8) KYV_NAME(R5G6B5) KYV_NAME(X1R5G5B5)
        KYV_NAME(A1R5G5B5) KYV_NAME(A4R4G4B4) KYV_NAME(R3G3B2) KYV_NAME(A8) KYV_NAME(A8R3G3B2)
        KYV_NAME(X4R4G4B4) KYV_NAME(A2B10G10R10) KYV_NAME(A8B8G8R8) KYV_NAME(X8B8G8R8) KYV_NAME(G16R16)
        KYV_NAME(A2R10G10B10) KYV_NAME(A16B16G16R16) KYV_NAME(L8) KYV_NAME(A8L8) KYV_NAME(A4L4)
        KYV_NAME(V8U8) KYV_NAME(Q8W8V8U8) KYV_NAME(V16U16) KYV_NAME(D16) KYV_NAME(D32) KYV_NAME(D24S8)
        KYV_NAME(D24X8) KYV_NAME(L16) KYV_NAME(Index16) KYV_NAME(Index32) KYV_NAME(R16F) KYV_NAME(G16R16F)
        KYV_NAME(A16B16G16R16F) KYV_NAME(R32F) KYV_NAME(G32R32F) KYV_NAME(A32B32G32R32F) KYV_NAME(Dxt1)
        KYV_NAME(Dxt2) KYV_NAME(Dxt3) KYV_NAME(Dxt4) KYV_NAME(Dxt5)
#undef KYV_NAME
    default: return "unknown";
    }
}

// Bytes from one row to the next with no alignment padding. For compressed formats a row is a row
// of blocks: Dxt1 at width 5 needs 2 blocks, 16 bytes.
uint32_t RowPitch(Format format, uint32_t width) {
    FormatInfo info = GetFormatInfo(format);
    if (info.compressed)
        return std::max(1u, (width + 3) / 4) * info.blockBytes;
    // Rounds up to whole bytes; 3 pixels of 24 bits take 9 bytes, not the 12 a 4-byte aligned
    // layout would use.
    return (width * info.bitsPerPixel + 7) / 8;
}

// Counts the rows that RowPitch measures, so the two must be used together. A Dxt level 6 pixels
// high has 2 rows, and levels of height 2 or 1 still have one.
uint32_t RowCount(Format format, uint32_t height) {
    return GetFormatInfo(format).compressed ? std::max(1u, (height + 3) / 4) : height;
}

// Size of one 2D slice; ImageStore::SubSize multiplies it by the depth for volumes. A 1x1 Dxt5
// level takes a full 16-byte block. The cast comes first so that the product is computed in
// size_t.
size_t LevelSize(Format format, uint32_t width, uint32_t height) {
    return size_t(RowPitch(format, width)) * RowCount(format, height);
}

// Levels down to 1x1x1, driven by the largest dimension: 256x64x1 gives 9, and 5x1x1 gives 3 (5,
// 2, 1). The halving rounds down like the shifts in ImageStore::W, H and D. All-zero sizes give 1.
uint32_t FullChainLevels(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t m = std::max({width, height, depth, 1u});
    uint32_t levels = 1;
    while (m > 1) {
        m >>= 1;
        ++levels;
    }
    return levels;
}

namespace {

// The mask drops higher bits, so callers can pass a packed pixel that is only shifted down to the
// wanted channel.
inline uint8_t Expand(uint32_t v, uint32_t bits) {
    // Replicates the top bits into the low ones: 5 bits 31 -> 255.
    v &= (1u << bits) - 1;
    uint32_t out = v << (8 - bits);
    out |= out >> bits;
    // Below 4 bits one copy does not fill the byte: 3 bits of 7 give 0xE0, then 0xFC, and this
    // second copy makes 0xFF.
    if (bits < 4)
        out |= out >> (2 * bits);
    return uint8_t(out);
}

// These helpers go byte by byte, so the data is little-endian on any host and needs no alignment.
inline uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void Wr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Writes three bytes only; the caller sets alpha.
void Rgb565(uint16_t c, uint8_t* bgr) {
    bgr[0] = Expand(c, 5);
    bgr[1] = Expand(c >> 5, 6);
    bgr[2] = Expand(c >> 11, 5);
}

} // namespace

// Writes 16 BGRA pixels, row by row from the top left. Dxt1 blocks are 8 bytes of colour; the
// others are 16 bytes with alpha in the first 8. Colours of Dxt2 and Dxt4 come out as stored,
// without dividing by alpha.
void DecodeDxtBlock(Format format, const uint8_t* block, uint8_t out[64]) {
    const uint8_t* colorBlock = format == Format::Dxt1 ? block : block + 8;
    uint16_t c0 = Rd16(colorBlock), c1 = Rd16(colorBlock + 2);
    uint8_t pal[4][4];
    Rgb565(c0, pal[0]);
    Rgb565(c1, pal[1]);
    pal[0][3] = pal[1][3] = 255;
    // The order of the raw 16-bit endpoints selects the Dxt1 mode, so swapping them changes the
    // meaning of the block. The other formats use four colours whatever the order.
    bool fourColour = format != Format::Dxt1 || c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        if (fourColour) {
            // The added 1 rounds to nearest: endpoints 255 and 0 give 170 and 85.
            pal[2][ch] = uint8_t((2 * pal[0][ch] + pal[1][ch] + 1) / 3);
            pal[3][ch] = uint8_t((pal[0][ch] + 2 * pal[1][ch] + 1) / 3);
        } else {
            pal[2][ch] = uint8_t((pal[0][ch] + pal[1][ch]) / 2);
            pal[3][ch] = 0;
        }
    }
    pal[2][3] = 255;
    // In three-colour mode index 3 is transparent black, which is how Dxt1 carries its one-bit
    // alpha.
    pal[3][3] = fourColour ? 255 : 0;
    uint32_t bits = Rd32(colorBlock + 4);
    // Two bits per pixel, the first pixel in the lowest bits. This also copies the palette alpha,
    // which the branches below replace for formats with an alpha block.
    for (int i = 0; i < 16; ++i)
        std::memcpy(out + 4 * i, pal[(bits >> (2 * i)) & 3], 4);

    if (format == Format::Dxt2 || format == Format::Dxt3) {
        for (int i = 0; i < 16; ++i) {
            // Even pixels use the low nibble and odd ones the high nibble. Multiplying by 17
            // spreads 0..15 over 0..255, so 8 becomes 136.
            uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 0xF;
            out[4 * i + 3] = uint8_t(a * 17);
        }
    } else if (format == Format::Dxt4 || format == Format::Dxt5) {
        uint8_t a[8];
        a[0] = block[0];
        a[1] = block[1];
        // A larger first endpoint gives six steps in between: 255 and 0 start with (6 * 255 + 3) /
        // 7 = 219.
        if (a[0] > a[1]) {
            for (int i = 1; i < 7; ++i)
                a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1] + 3) / 7);
        } else {
            // Equal or ascending endpoints give four steps, which leaves the last two entries for
            // exact 0 and 255. Endpoints 0 and 255 start with 257 / 5 = 51.
            for (int i = 1; i < 5; ++i)
                a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1] + 2) / 5);
            a[6] = 0;
            a[7] = 255;
        }
        // The 48 index bits need a 64-bit value, since the 3-bit index of pixel 10 spans bits 30
        // to 32.
        uint64_t abits = 0;
        for (int i = 0; i < 6; ++i)
            abits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            out[4 * i + 3] = a[(abits >> (3 * i)) & 7];
    }
}

// Must match the cases of ToBgra8; an uncompressed format listed here without a case there fails
// at its first pixel.
bool CanDecode(Format format) {
    switch (format) {
    case Format::R8G8B8: case Format::A8R8G8B8: case Format::X8R8G8B8: case Format::A8B8G8R8:
    case Format::X8B8G8R8: case Format::R5G6B5: case Format::X1R5G5B5: case Format::A1R5G5B5:
    case Format::A4R4G4B4: case Format::X4R4G4B4: case Format::L8: case Format::A8: case Format::A8L8:
    case Format::A2R10G10B10: case Format::A2B10G10R10: case Format::Dxt1: case Format::Dxt2:
    case Format::Dxt3: case Format::Dxt4: case Format::Dxt5: return true;
    default: return false;
    }
}

// Narrower than CanDecode: the two 10-bit formats, Dxt2 and Dxt4 can be read but not written.
// Adding a Dxt format here is not enough, because FromBgra8 treats any block format other than
// Dxt1 and Dxt5 as Dxt3.
bool CanEncode(Format format) {
    switch (format) {
    case Format::R8G8B8: case Format::A8R8G8B8: case Format::X8R8G8B8: case Format::A8B8G8R8:
    case Format::X8B8G8R8: case Format::R5G6B5: case Format::X1R5G5B5: case Format::A1R5G5B5:
    case Format::A4R4G4B4: case Format::X4R4G4B4: case Format::L8: case Format::A8: case Format::A8L8:
    case Format::Dxt1: case Format::Dxt3: case Format::Dxt5: return true;
    default: return false;
    }
}

// srcPitch is in bytes and counts block rows for compressed formats; dst is tight and needs width
// * height * 4 bytes. An empty image returns true without writing.
bool ToBgra8(Format format, const uint8_t* src, uint32_t srcPitch, uint32_t width, uint32_t height,
             uint8_t* dst) {
    if (!CanDecode(format))
        return false;
    FormatInfo info = GetFormatInfo(format);
    if (info.compressed) {
        uint8_t px[64];
        for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
            const uint8_t* row = src + size_t(by) * srcPitch;
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                DecodeDxtBlock(format, row + size_t(bx) * info.blockBytes, px);
                // Blocks decode as a full 4x4, so pixels past the image are dropped; at width 5
                // the second block supplies one column. Without these limits the copy would run
                // into the next row or past dst.
                for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                        std::memcpy(dst + (size_t(by * 4 + y) * width + bx * 4 + x) * 4, px + (y * 4 + x) * 4, 4);
            }
        }
        return true;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * srcPitch;
        uint8_t* d = dst + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, d += 4) {
            switch (format) {
            case Format::R8G8B8: d[0] = s[3 * x]; d[1] = s[3 * x + 1]; d[2] = s[3 * x + 2]; d[3] = 255; break;
            // In memory this format is already B, G, R, A, so the bytes are copied unchanged.
            case Format::A8R8G8B8: std::memcpy(d, s + 4 * x, 4); break;
            case Format::X8R8G8B8: std::memcpy(d, s + 4 * x, 3); d[3] = 255; break;
            case Format::A8B8G8R8:
            case Format::X8B8G8R8:
                d[0] = s[4 * x + 2]; d[1] = s[4 * x + 1]; d[2] = s[4 * x];
                d[3] = format == Format::A8B8G8R8 ? s[4 * x + 3] : 255;
                break;
            case Format::R5G6B5: Rgb565(Rd16(s + 2 * x), d); d[3] = 255; break;
            case Format::X1R5G5B5:
            case Format::A1R5G5B5: {
                uint16_t c = Rd16(s + 2 * x);
                d[0] = Expand(c, 5); d[1] = Expand(c >> 5, 5); d[2] = Expand(c >> 10, 5);
                d[3] = format == Format::A1R5G5B5 ? ((c & 0x8000) ? 255 : 0) : 255;
                break;
            }
            case Format::A4R4G4B4:
            case Format::X4R4G4B4: {
                uint16_t c = Rd16(s + 2 * x);
                d[0] = Expand(c, 4); d[1] = Expand(c >> 4, 4); d[2] = Expand(c >> 8, 4);
                d[3] = format == Format::A4R4G4B4 ? Expand(c >> 12, 4) : 255;
                break;
            }
            case Format::L8: d[0] = d[1] = d[2] = s[x]; d[3] = 255; break;
            case Format::A8: d[0] = d[1] = d[2] = 0; d[3] = s[x]; break;
            case Format::A8L8: d[0] = d[1] = d[2] = s[2 * x]; d[3] = s[2 * x + 1]; break;
            case Format::A2R10G10B10:
            case Format::A2B10G10R10: {
                uint32_t c = Rd32(s + 4 * x);
                // Keeps the top eight of each channel's ten bits. The two formats differ only in
                // which end holds blue, so lo and hi swap below.
                uint8_t lo = uint8_t((c >> 2) & 0xFF), mid = uint8_t((c >> 12) & 0xFF), hi = uint8_t((c >> 22) & 0xFF);
                d[0] = format == Format::A2R10G10B10 ? lo : hi;
                d[1] = mid;
                d[2] = format == Format::A2R10G10B10 ? hi : lo;
                // Two bits of alpha scale to 0, 85, 170 and 255.
                d[3] = uint8_t(((c >> 30) & 3) * 85);
                break;
            }
            default: return false;
            }
        }
    }
    return true;
}

// The inverse layout of ToBgra8: src is tight BGRA and dstPitch is the byte distance between rows,
// or block rows, of dst.
bool FromBgra8(Format format, const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst,
               uint32_t dstPitch) {
    if (!CanEncode(format))
        return false;
    FormatInfo info = GetFormatInfo(format);
    if (info.compressed) {
        uint8_t rgba[64];
        for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
            uint8_t* row = dst + size_t(by) * dstPitch;
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                // Edge blocks repeat the last row and column.
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) {
                        // Clamping keeps reads inside src and fills the padding with real colours,
                        // so it does not skew the block's endpoints. With a zero size the block
                        // loops do not run, so the subtraction cannot wrap here.
                        uint32_t sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
                        const uint8_t* p = src + (size_t(sy) * width + sx) * 4;
                        uint8_t* q = rgba + (y * 4 + x) * 4;
                        // stb_dxt expects R, G, B, A, hence the swap of red and blue.
                        q[0] = p[2]; q[1] = p[1]; q[2] = p[0]; q[3] = p[3];
                    }
                uint8_t* out = row + size_t(bx) * info.blockBytes;
                if (format == Format::Dxt1) {
                    // The 0 asks for a colour block alone, 8 bytes, so source alpha is not stored;
                    // the 1 used for Dxt5 puts an 8-byte alpha block in front.
                    stb_compress_dxt_block(out, rgba, 0, STB_DXT_NORMAL);
                } else if (format == Format::Dxt5) {
                    stb_compress_dxt_block(out, rgba, 1, STB_DXT_NORMAL);
                } else { // Dxt3: explicit 4-bit alpha, then the colour block.
                    // Alpha keeps its top four bits, even pixel in the low nibble, as
                    // DecodeDxtBlock reads it.
                    for (int i = 0; i < 8; ++i)
                        out[i] = uint8_t((rgba[(2 * i) * 4 + 3] >> 4) | ((rgba[(2 * i + 1) * 4 + 3] >> 4) << 4));
                    stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_NORMAL);
                }
            }
        }
        return true;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + size_t(y) * width * 4;
        uint8_t* d = dst + size_t(y) * dstPitch;
        for (uint32_t x = 0; x < width; ++x, s += 4) {
            uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
            switch (format) {
            case Format::R8G8B8: d[3 * x] = uint8_t(b); d[3 * x + 1] = uint8_t(g); d[3 * x + 2] = uint8_t(r); break;
            case Format::A8R8G8B8: std::memcpy(d + 4 * x, s, 4); break;
            case Format::X8R8G8B8: std::memcpy(d + 4 * x, s, 3); d[4 * x + 3] = 255; break;
            case Format::A8B8G8R8:
            case Format::X8B8G8R8:
                d[4 * x] = uint8_t(r); d[4 * x + 1] = uint8_t(g); d[4 * x + 2] = uint8_t(b);
                d[4 * x + 3] = format == Format::A8B8G8R8 ? uint8_t(a) : 255;
                break;
            // Low bits are cut, not rounded. Since Expand keeps the original bits on top, decoding
            // a packed pixel and encoding it again gives the same channel values.
            case Format::R5G6B5: Wr16(d + 2 * x, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
            // The unused top bit is written as 1, so the pixel also reads as opaque under the A1
            // layout; X4R4G4B4 does the same with four bits.
            case Format::X1R5G5B5: Wr16(d + 2 * x, 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
            // One-bit alpha is set from 128 upwards.
            case Format::A1R5G5B5: Wr16(d + 2 * x, (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
            case Format::A4R4G4B4: Wr16(d + 2 * x, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)); break;
            case Format::X4R4G4B4: Wr16(d + 2 * x, 0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)); break;
            // The weights add up to 256, so grey stays unchanged: white gives (255 * 256 + 128) >>
            // 8 = 255.
            case Format::L8: d[x] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8); break;
            case Format::A8: d[x] = uint8_t(a); break;
            case Format::A8L8: d[2 * x] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8); d[2 * x + 1] = uint8_t(a); break;
            default: return false;
            }
        }
    }
    return true;
}

} // namespace kyv::gfx
