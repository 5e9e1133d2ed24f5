/*
 * Turns image files held in memory (DDS, JPEG, PNG, BMP, TGA) into device textures, and textures
 * and volumes back into image bytes or files. A load sniffs the kind of file, checks its structure
 * and size, decodes it into an ImageData, lets Prepare fit that to the requested size, format and
 * level count, and copies the result into a new texture. A save reads levels through read-only
 * locks into the same ImageData and hands it to an encoder. Both directions rely on one layout:
 * levels face after face, largest first, with tightly packed rows. Format conversion, resizing and
 * color keys all work on B, G, R, A bytes in between.
 */
#include "platform/gfx/GfxImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GfxDeviceCore.h"
#include "platform/gfx/GfxFormat.h"
#include "platform/os/PlatformLog.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace kyv::gfx {

namespace {

// These two bounds also apply in ParseDdsHeader, which knows no device, so a DDS header beyond
// them is refused as invalid data.
constexpr uint32_t kMaxImageExtent = 16384;
constexpr uint32_t kMaxVolumeExtent = 2048;

// What one decoded image may take: each side (a volume's sides), and the
// bytes of every face and level together.
struct ImageLimits {
    // The defaults stand as they are when no device is involved, as in DecodeImageFile.
    uint32_t maxExtent = kMaxImageExtent;
    uint32_t maxVolumeExtent = kMaxVolumeExtent;
    // The byte limit does not depend on the device: LimitsOf narrows only the sides.
    uint64_t maxBytes = kMaxImageBytes;
};

// The limits of what the device can hold, within the readers' own.
ImageLimits LimitsOf(Device* device) {
    // Starts from the built-in limits and only ever lowers them, so a device that reports larger
    // sides does not widen what is accepted.
    ImageLimits limits;
    Caps caps;
    if (!device || Failed(device->GetDeviceCaps(&caps)))
        return limits;
    // A cap of 0 counts as not stated; taking it into the minimum would refuse every image. One
    // limit serves both sides, so caps of 8192 x 4096 give 4096.
    if (caps.maxTextureWidth && caps.maxTextureHeight)
        limits.maxExtent = std::min({limits.maxExtent, caps.maxTextureWidth, caps.maxTextureHeight});
    if (caps.maxVolumeExtent)
        limits.maxVolumeExtent = std::min(limits.maxVolumeExtent, caps.maxVolumeExtent);
    return limits;
}

// DDS header constants.
constexpr uint32_t kDdsMagic = MakeFourCC('D', 'D', 'S', ' ');
// These 124 bytes follow the 4 magic bytes, so pixel data starts at byte 128 of the file.
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsPixelFormatSize = 32;
// These bits say which header fields carry a value. The reader tests only the level count and
// depth bits; EncodeDds sets the others as well.
constexpr uint32_t kDdsdCaps = 0x1, kDdsdHeight = 0x2, kDdsdWidth = 0x4, kDdsdPitch = 0x8,
                   kDdsdPixelFormat = 0x1000, kDdsdMipMapCount = 0x20000, kDdsdLinearSize = 0x80000,
                   kDdsdDepth = 0x800000;
// These bits say how the pixel format is described: by a code, by color masks, by a luminance
// mask, or as alpha alone.
constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCC = 0x4, kDdpfRgb = 0x40,
                   kDdpfLuminance = 0x20000;
constexpr uint32_t kDdsCapsComplex = 0x8, kDdsCapsTexture = 0x1000, kDdsCapsMipMap = 0x400000;
// The six face bits are bits 10 to 15, one for each face, which makes 0xFC00.
constexpr uint32_t kDdsCaps2Cubemap = 0x200, kDdsCaps2AllFaces = 0xFC00, kDdsCaps2Volume = 0x200000;

// Assembles the value byte by byte, lowest byte first, so it works at any alignment and on any
// host byte order: 7C 00 00 00 gives 124.
uint32_t Rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The mirror of Rd32: appends the lowest byte first, so 124 becomes 7C 00 00 00.
void Wr32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Ties a bit count and channel masks to a Format. The table is used in both directions: by masks
// when reading a header, by format when writing one.
struct MaskFormat {
    uint32_t bits, r, g, b, a;
    bool luminance;
    Format format;
};
// Keep each format and each set of masks in one row only: the reader takes the first match and
// EncodeDds the last, so a duplicate could make a written file read back as something else. An
// alpha mask of 0 marks a layout without alpha.
const MaskFormat kMaskFormats[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, Format::A8R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, false, Format::X8R8G8B8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, Format::A8B8G8R8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0, false, Format::X8B8G8R8},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, false, Format::R8G8B8},
    {16, 0xF800, 0x7E0, 0x1F, 0, false, Format::R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, false, Format::A1R5G5B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0, false, Format::X1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, false, Format::A4R4G4B4},
    {16, 0xF00, 0xF0, 0xF, 0, false, Format::X4R4G4B4},
    {32, 0xFFFF, 0xFFFF0000, 0, 0, false, Format::G16R16},
    {32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, false, Format::A2R10G10B10},
    {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, false, Format::A2B10G10R10},
    {8, 0xFF, 0, 0, 0, true, Format::L8},
    {16, 0xFF, 0, 0, 0xFF00, true, Format::A8L8},
    {16, 0xFFFF, 0, 0, 0, true, Format::L16},
};

// pf points at the 32-byte pixel format block: flags at offset 4, code at 8, bit count at 12, then
// the four masks from 16 on.
Format FormatFromPixelFormat(const uint8_t* pf) {
    uint32_t flags = Rd32(pf + 4), fourcc = Rd32(pf + 8), bits = Rd32(pf + 12);
    uint32_t r = Rd32(pf + 16), g = Rd32(pf + 20), b = Rd32(pf + 24), a = Rd32(pf + 28);
    // A code takes precedence: once its flag is set the masks are not looked at, even if the code
    // is unknown.
    if (flags & kDdpfFourCC) {
        switch (fourcc) {
        // The enum values of these formats are the codes themselves, which is why the cast below
        // works. Listing them keeps any other number from becoming a Format that has no name.
        case uint32_t(Format::Dxt1): case uint32_t(Format::Dxt2): case uint32_t(Format::Dxt3):
        case uint32_t(Format::Dxt4): case uint32_t(Format::Dxt5):
        // Numeric codes stand for formats that have no mask description.
        case uint32_t(Format::A16B16G16R16): case uint32_t(Format::R16F): case uint32_t(Format::G16R16F):
        case uint32_t(Format::A16B16G16R16F): case uint32_t(Format::R32F): case uint32_t(Format::G32R32F):
        case uint32_t(Format::A32B32G32R32F): case uint32_t(Format::Q8W8V8U8): case uint32_t(Format::V8U8):
            return Format(fourcc);
        default: return Format::Unknown;
        }
    }
    // Alpha-only pixels have no row in the table. This test must come before the alpha mask is
    // cleared below, because such a file need not set the alpha-pixels flag.
    if ((flags & kDdpfAlpha) && !(flags & (kDdpfRgb | kDdpfLuminance)) && bits == 8 && a == 0xFF)
        return Format::A8;
    // Without the flag the alpha mask field has no meaning. Clearing it lets a 32-bit file with a
    // stray 0xFF000000 there match X8R8G8B8 instead of A8R8G8B8.
    if (!(flags & kDdpfAlphaPixels))
        a = 0;
    bool lum = (flags & kDdpfLuminance) != 0;
    // Bits, all four masks and the luminance flag must match exactly; a layout that differs in one
    // mask ends as Unknown rather than as the nearest format.
    for (const MaskFormat& m : kMaskFormats)
        if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a && m.luminance == lum)
            return m.format;
    return Format::Unknown;
}

// Depth is 1 for 2-D and cube images, so one size function serves every resource type.
size_t VolumeLevelSize(Format f, uint32_t w, uint32_t h, uint32_t d) { return LevelSize(f, w, h) * d; }
// A side halves with each level, rounding down, but stays at least 1: Mip(16, 2) is 4, Mip(5, 1)
// is 2 and Mip(4, 5) is 1.
uint32_t Mip(uint32_t v, uint32_t level) { return std::max(1u, v >> level); }

// kOk when an image of these sides, format, levels and faces stays within
// the limits; else one message and kErrOutOfMemory. The bytes are only
// counted for sides within the limits, so they cannot overflow.
Result CheckImageFits(const char* what, uint32_t width, uint32_t height, uint32_t depth, Format format,
                      uint32_t levels, uint32_t faces, const ImageLimits& limits) {
    // Any depth above 1 puts all three sides under the volume limit; a volume of a single slice is
    // held to the 2-D limit.
    const bool volume = depth > 1;
    const uint32_t maxSide = volume ? limits.maxVolumeExtent : limits.maxExtent;
    uint64_t bytes = 0;
    // A 256x256 cube of 32-bit pixels adds 262144 * 6 bytes for level 0 and 65536 * 6 for level 1.
    if (width <= maxSide && height <= maxSide && depth <= maxSide)
        for (uint32_t l = 0; l < levels; ++l)
            bytes += uint64_t(VolumeLevelSize(format, Mip(width, l), Mip(height, l), Mip(depth, l))) * faces;
    // The sides are tested again because bytes is still 0 when one was too large; the byte test
    // alone would let such an image pass.
    if (width <= maxSide && height <= maxSide && depth <= maxSide && bytes <= limits.maxBytes)
        return kOk;
    // The shift by 20 turns bytes into whole megabytes for the message.
    os::PlatformLog(os::PlatformLogLevel::Error,
                    "gfx: %s of %ux%ux%u refused: the device holds sides up to %u and images up to %llu MB",
                    what, width, height, depth, maxSide, (unsigned long long)(limits.maxBytes >> 20));
    return kErrOutOfMemory;
}

// Reads only the header and measures the data. *info is written at the very end, so it is
// untouched on failure, while *faces may already have been set.
Result ParseDdsHeader(const uint8_t* p, size_t size, ImageInfo* info, uint32_t* faces) {
    // The size test comes first, so no header field is read from a file shorter than 128 bytes.
    if (size < 4 + kDdsHeaderSize || Rd32(p) != kDdsMagic)
        return kErrInvalidData;
    // Field offsets count from the size field after the magic, which puts the pixel format block
    // at 72 and the second caps word at 108.
    const uint8_t* h = p + 4;
    if (Rd32(h) != kDdsHeaderSize || Rd32(h + 72) != kDdsPixelFormatSize)
        return kErrInvalidData;
    uint32_t flags = Rd32(h + 4);
    uint32_t height = Rd32(h + 8), width = Rd32(h + 12), depth = Rd32(h + 20), mips = Rd32(h + 24);
    uint32_t caps2 = Rd32(h + 108);
    Format format = FormatFromPixelFormat(h + 72);
    // A format of 0 bits per pixel has no known size, so the amount of data it needs could not be
    // worked out.
    if (format == Format::Unknown || GetFormatInfo(format).bitsPerPixel == 0)
        return kErrInvalidData;
    // Later steps count on sides of at least 1: Resize, for one, clamps to side - 1, which would
    // wrap around at 0.
    if (width == 0 || height == 0 || width > kMaxImageExtent || height > kMaxImageExtent)
        return kErrInvalidData;
    ImageInfo out;
    out.fileFormat = ImageFileFormat::Dds;
    out.format = format;
    out.width = width;
    out.height = height;
    *faces = 1;
    // The cube bit is tested first. A volume needs both its caps bit and the depth flag; with only
    // one of them the file is read as a plain 2-D texture.
    if (caps2 & kDdsCaps2Cubemap) {
        // Six faces are counted from here on, so each one must be present, and a cube has a single
        // edge length for both sides.
        if ((caps2 & kDdsCaps2AllFaces) != kDdsCaps2AllFaces || width != height)
            return kErrInvalidData; // partial cube maps are not used
        out.resourceType = ResourceType::CubeTexture;
        *faces = 6;
    } else if ((caps2 & kDdsCaps2Volume) && (flags & kDdsdDepth)) {
        if (depth == 0 || depth > kMaxVolumeExtent || width > kMaxVolumeExtent || height > kMaxVolumeExtent)
            return kErrInvalidData;
        out.resourceType = ResourceType::VolumeTexture;
        out.depth = depth;
    }
    // A missing flag and a count of 0 both mean the one level that each image has.
    out.mipLevels = (flags & kDdsdMipMapCount) && mips > 0 ? mips : 1;
    // A chain ends at 1x1, so a 256x256 image can have at most 9 levels.
    if (out.mipLevels > FullChainLevels(width, height, out.depth))
        return kErrInvalidData;
    // The pixel data must be all there.
    size_t need = 0;
    for (uint32_t l = 0; l < out.mipLevels; ++l)
        need += VolumeLevelSize(format, Mip(width, l), Mip(height, l), Mip(out.depth, l));
    // Each face carries its own complete chain, so the sum for one face is multiplied by their
    // number.
    need *= *faces;
    // The size test at the top keeps this subtraction from wrapping. Bytes left over after the
    // pixel data are accepted.
    if (need > size - 4 - kDdsHeaderSize)
        return kErrInvalidData;
    *info = out;
    return kOk;
}

// Copies the levels out in file order, which gives the index face * mipLevels + level that Prepare
// uses.
Result DecodeDds(const uint8_t* p, size_t size, const ImageLimits& limits, ImageData* out) {
    ImageData img;
    Result r = ParseDdsHeader(p, size, &img.info, &img.faces);
    if (Failed(r))
        return r;
    const ImageInfo& head = img.info;
    // Comes before any level is copied, so an image over the limits costs no memory.
    r = CheckImageFits("DDS image", head.width, head.height, head.depth, head.format, head.mipLevels, img.faces,
                       limits);
    if (Failed(r))
        return r;
    const uint8_t* data = p + 4 + kDdsHeaderSize;
    const ImageInfo& in = img.info;
    for (uint32_t f = 0; f < img.faces; ++f)
        for (uint32_t l = 0; l < in.mipLevels; ++l) {
            // This must stay the same size formula as in ParseDdsHeader: its total there is what
            // keeps data from running past the end of the file here.
            size_t n = VolumeLevelSize(in.format, Mip(in.width, l), Mip(in.height, l), Mip(in.depth, l));
            img.levels.emplace_back(data, data + n);
            data += n;
        }
    *out = std::move(img);
    return kOk;
}

// Light checks of the other formats before the decoder sees them.
bool LooksLikeTga(const uint8_t* p, size_t size) {
    // TGA has no signature at its start, so the 18-byte header is judged by whether its fields
    // make sense together and fit the file size.
    if (size < 18)
        return false;
    // Types 1, 2 and 3 are color-mapped, true-color and grey pixels; 9, 10 and 11 are the same
    // with run-length packing.
    uint8_t idLen = p[0], mapType = p[1], type = p[2], bpp = p[16];
    uint32_t w = p[12] | p[13] << 8, h = p[14] | p[15] << 8;
    bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool bppOk = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
    if (!typeOk || !bppOk || mapType > 1 || w == 0 || h == 0)
        return false;
    // The file holds the header, then an id field of idLen bytes, then the color map, then the
    // pixels.
    size_t need = size_t(18) + idLen;
    // Entry bits are rounded up to whole bytes: 256 entries of 15 bits take 2 bytes each, so 512
    // bytes.
    if (mapType == 1)
        need += size_t(p[5] | p[6] << 8) * ((p[7] + 7u) / 8u);
    // A 64x32 image of 24 bits needs 6144 bytes here, 6162 with the header. The packed size of a
    // run-length image can't be told from the header, so only the parts before its pixels are
    // counted.
    if (type <= 3) // uncompressed: every pixel must be there
        need += size_t(w) * h * ((bpp + 7u) / 8u);
    return need <= size;
}

// Formats with a signature come first and TGA last, since it is only inferred from plausible
// fields. When nothing matches, the returned Bmp is a filler and only *known tells, so callers
// must test it.
ImageFileFormat Sniff(const uint8_t* p, size_t size, bool* known) {
    *known = true;
    if (size >= 4 && Rd32(p) == kDdsMagic)
        return ImageFileFormat::Dds;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return ImageFileFormat::Jpg;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFileFormat::Png;
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        return ImageFileFormat::Bmp;
    if (LooksLikeTga(p, size))
        return ImageFileFormat::Tga;
    *known = false;
    return ImageFileFormat::Bmp;
}

// JPEG and PNG store numbers highest byte first, unlike DDS: 00 11 gives 17.
uint32_t Rd16Be(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Rd32Be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr uint8_t kJpegSoi = 0xD8, kJpegEoi = 0xD9, kJpegDht = 0xC4, kJpegTem = 0x01;
// The eight restart markers stand alone, so the walk must not read a length after them.
bool IsJpegRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// The Huffman tables of one DHT segment (the bytes after its length field):
// each table is a class/id byte, 16 code counts and then as many code values.
// The decoder copies the values into tables of 256 and builds its code sizes
// from the counts without a bound, so the counts are checked here.
Result CheckJpegHuffmanTables(const uint8_t* seg, size_t length, size_t at) {
    // pos counts within the segment; at is the segment's place in the file and serves only the
    // messages.
    size_t pos = 0;
    // One segment may hold several tables back to back. An empty segment passes with nothing to
    // look at.
    while (pos < length) {
        // The class/id byte and the 16 counts make the 17 bytes that come before the code values.
        if (length - pos < 17) {
            os::PlatformLog(
                os::PlatformLogLevel::Error,
                "gfx: JPEG Huffman table at byte %zu refused: its 16 code counts run past the segment",
                at + pos);
            return kErrInvalidData;
        }
        uint32_t codes = 0;
        // Starts at 1 to step over the class/id byte. The sum is at most 16 * 255 = 4080, so it
        // cannot overflow.
        for (size_t i = 1; i <= 16; ++i)
            codes += seg[pos + i];
        if (codes > 256) {
            os::PlatformLog(
                os::PlatformLogLevel::Error,
                "gfx: JPEG Huffman table at byte %zu refused: its code counts add up to %u (at most 256)",
                at + pos, codes);
            return kErrInvalidData;
        }
        // At least 17 bytes are left at this point, so the subtraction cannot wrap. A table at the
        // start of a 40-byte segment has room for 23 codes.
        if (codes > length - pos - 17) {
            os::PlatformLog(os::PlatformLogLevel::Error,
                            "gfx: JPEG Huffman table at byte %zu refused: its %u codes run past the segment",
                            at + pos, codes);
            return kErrInvalidData;
        }
        // A table of 12 codes takes 29 bytes, and the next one starts right behind it.
        pos += 17 + codes;
    }
    return kOk;
}

// Walks the markers of a JPEG from the start-of-image to the end-of-image
// marker (or the end of the file): every segment must lie within the file and
// every Huffman table within its segment. Bytes outside segments are stepped
// over one by one, as the decoder does with padding between segments; the
// same rule skips the entropy-coded data after a start-of-scan (a stuffed
// 0xFF 0x00 and restart markers carry no length), so the walk reaches the
// tables between the scans of a progressive file too.
Result CheckJpegSegments(const uint8_t* p, size_t size) {
    // Sniff has already seen FF D8 FF at the start, so the file has at least three bytes.
    size_t pos = 2; // after the start-of-image marker
    while (pos < size) {
        if (p[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < size && p[pos] == 0xFF) // fill bytes before a marker code
            ++pos;
        // A file that ends in fill bytes is accepted, and there is no code left to read.
        if (pos == size)
            break;
        const uint8_t code = p[pos++];
        if (code == kJpegEoi)
            break;
        if (code == 0 || code == kJpegTem || code == kJpegSoi || IsJpegRestart(code))
            continue; // no segment follows these
        // The position of the 0xFF before the code, since pos is already past both; used for the
        // messages only.
        const size_t at = pos - 2;
        // Both length bytes must be there before Rd16Be reads them.
        if (size - pos < 2) {
            os::PlatformLog(
                os::PlatformLogLevel::Error,
                "gfx: JPEG segment 0x%02X at byte %zu refused: the file (%zu bytes) ends in its length", code,
                at, size);
            return kErrInvalidData;
        }
        const size_t length = Rd16Be(p + pos); // counts itself
        // The length includes its own two bytes. A smaller value would make length - 2 wrap in the
        // table check below; a length of 17 leaves 15 bytes of content.
        if (length < 2 || length > size - pos) {
            os::PlatformLog(
                os::PlatformLogLevel::Error,
                "gfx: JPEG segment 0x%02X at byte %zu refused: its length %zu does not fit in the file "
                "(%zu bytes)",
                code, at, length, size);
            return kErrInvalidData;
        }
        if (code == kJpegDht) {
            Result r = CheckJpegHuffmanTables(p + pos + 2, length - 2, pos + 2);
            if (Failed(r))
                return r;
        }
        // After a start-of-scan this lands on the entropy-coded data, which the loop then crosses
        // byte by byte until the next marker.
        pos += length;
    }
    return kOk;
}

// Walks the chunks of a PNG up to its end chunk: each chunk's data must lie
// within the file, since the decoder grows its buffers to a chunk's stated
// length before it reads the data. The end chunk's check sum is not read by
// the decoder, so it may be missing.
Result CheckPngChunks(const uint8_t* p, size_t size) {
    size_t pos = 8; // after the signature
    while (pos < size) {
        // Each chunk opens with 4 bytes of length and 4 of type, and both are read below.
        if (size - pos < 8) {
            os::PlatformLog(
                os::PlatformLogLevel::Error,
                "gfx: PNG chunk at byte %zu refused: the file (%zu bytes) ends in its length and type", pos,
                size);
            return kErrInvalidData;
        }
        const size_t length = Rd32Be(p + pos);
        // At least 8 bytes are left here, so the subtraction does not wrap.
        if (length > size - pos - 8) {
            // Bytes that are not printable stay as question marks, so a damaged type cannot put
            // control characters into the log.
            char type[5] = "????";
            for (size_t i = 0; i < 4; ++i)
                if (p[pos + 4 + i] >= 0x20 && p[pos + 4 + i] < 0x7F)
                    type[i] = char(p[pos + 4 + i]);
            os::PlatformLog(
                os::PlatformLogLevel::Error,
                "gfx: PNG chunk '%s' at byte %zu refused: its length %zu runs past the end of the file "
                "(%zu bytes)",
                type, pos, length, size);
            return kErrInvalidData;
        }
        if (std::memcmp(p + pos + 4, "IEND", 4) == 0)
            break;
        // The length was held to the file above, so pos ends at most 4 bytes past size, when a
        // check sum is missing, and the loop then stops.
        pos += 12 + length; // length, type, data and check sum
    }
    return kOk;
}

// The structure checks of the formats handed to the stb decoder.
Result CheckStbStructure(const uint8_t* p, size_t size, ImageFileFormat fmt) {
    // BMP and TGA get no walk here; LooksLikeTga has already measured an uncompressed TGA while
    // sniffing.
    if (fmt == ImageFileFormat::Jpg)
        return CheckJpegSegments(p, size);
    if (fmt == ImageFileFormat::Png)
        return CheckPngChunks(p, size);
    return kOk;
}

Result DecodeStb(const uint8_t* p, size_t size, ImageFileFormat fmt, const ImageLimits& limits, ImageData* out) {
    // stb takes the length as an int, so a larger size would not survive the cast.
    if (size > size_t(INT32_MAX))
        return kErrInvalidData;
    // The structure before the header: reading the header already builds the
    // Huffman tables of a JPEG.
    Result checked = CheckStbStructure(p, size, fmt);
    if (Failed(checked))
        return checked;
    // The header first: a few bytes can claim a picture of gigabytes.
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(p, int(size), &w, &h, &comp) || w <= 0 || h <= 0)
        return kErrInvalidData;
    // Measured as one level of 32-bit pixels whatever the file holds, because the load below is
    // asked for four channels.
    Result fits = CheckImageFits("image", uint32_t(w), uint32_t(h), 1, Format::A8R8G8B8, 1, 1, limits);
    if (Failed(fits))
        return fits;
    // The 4 sets the channels of the output only; comp still receives the number of channels in
    // the file.
    stbi_uc* rgba = stbi_load_from_memory(p, int(size), &w, &h, &comp, 4);
    if (!rgba)
        return kErrInvalidData;
    ImageData img;
    img.info.width = uint32_t(w);
    img.info.height = uint32_t(h);
    img.info.fileFormat = fmt;
    // Two channels are grey with alpha and four are color with alpha. With one or three the file
    // has no alpha, so the format says the fourth byte is unused.
    img.info.format = (comp == 2 || comp == 4) ? Format::A8R8G8B8 : Format::X8R8G8B8;
    std::vector<uint8_t> level(size_t(w) * h * 4);
    // stb delivers R, G, B, A, so red and blue trade places: 10, 20, 30, 255 becomes 30, 20, 10,
    // 255.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        level[4 * i] = rgba[4 * i + 2];
        level[4 * i + 1] = rgba[4 * i + 1];
        level[4 * i + 2] = rgba[4 * i];
        level[4 * i + 3] = rgba[4 * i + 3];
    }
    stbi_image_free(rgba);
    img.levels.push_back(std::move(level));
    *out = std::move(img);
    return kOk;
}

// The callback through which stb_image_write hands over its output. It may come in many pieces, so
// each is appended to the vector passed as context.
void WriteToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A run-length TGA of 32-bit B, G, R, A pixels, rows top first with the
// origin flag that says so (descriptor bit 5): viewers that ignore the flag
// and assume the bottom-left origin are rare, those that ignore it and read
// rows as they come are common. Packets stay within a row.
bool EncodeTgaTopFirst(const uint8_t* bgra, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
    // The header stores each side in 16 bits.
    if (width == 0 || height == 0 || width > 0xFFFFu || height > 0xFFFFu)
        return false;
    // A packet keeps its count less one in 7 bits, so 128 pixels are written as 127.
    constexpr uint32_t kMaxPacket = 128;
    // Type 10 is run-length true color with 32 bits per pixel. The descriptor 0x28 joins the
    // top-first flag 0x20 with 8 alpha bits.
    const uint8_t header[18] = {0,  0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8),
                                uint8_t(height), uint8_t(height >> 8), 32, 0x28};
    out->assign(header, header + sizeof(header));
    auto same = [](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; };
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bgra + size_t(y) * width * 4;
        uint32_t x = 0;
        while (x < width) {
            // Counts how many pixels from x on equal the one at x, stopping at the row's end or
            // the packet limit.
            uint32_t run = 1;
            while (x + run < width && run < kMaxPacket && same(row + 4 * (x + run), row + 4 * x))
                ++run;
            if (run > 1) {
                // The high bit marks a run, followed by the pixel once: five equal pixels become
                // 0x84 and 4 bytes.
                out->push_back(uint8_t(0x80 | (run - 1)));
                out->insert(out->end(), row + 4 * x, row + 4 * x + 4);
                x += run;
                continue;
            }
            // Raw pixels up to the next pair of equal ones.
            uint32_t count = 1;
            // Looks one pixel ahead, so that a pair of equal pixels is left for a run packet. For
            // A B C C the raw packet takes A and B (count byte 01), and the next pass writes 81
            // and C.
            while (x + count < width && count < kMaxPacket &&
                   !(x + count + 1 < width && same(row + 4 * (x + count), row + 4 * (x + count + 1))))
                ++count;
            out->push_back(uint8_t(count - 1));
            out->insert(out->end(), row + 4 * x, row + 4 * (x + count));
            x += count;
        }
    }
    return true;
}

// Writes the fields in the order ParseDdsHeader reads them. img.levels must already hold faces *
// mipLevels entries in tight rows, as they go out unchanged after the header.
Result EncodeDds(const ImageData& img, std::vector<uint8_t>* out) {
    const ImageInfo& in = img.info;
    FormatInfo fi = GetFormatInfo(in.format);
    // Unknown formats cannot be sized, and depth formats are not written.
    if (fi.bitsPerPixel == 0 || fi.depth)
        return kErrInvalidCall;
    std::vector<uint8_t> o;
    Wr32(o, kDdsMagic);
    uint32_t flags = kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat;
    // The field after the width means two things: the bytes of the whole first level for block
    // formats, the bytes of one row for the others. This flag tells which.
    flags |= fi.compressed ? kDdsdLinearSize : kDdsdPitch;
    if (in.mipLevels > 1)
        flags |= kDdsdMipMapCount;
    if (in.resourceType == ResourceType::VolumeTexture)
        flags |= kDdsdDepth;
    Wr32(o, kDdsHeaderSize);
    Wr32(o, flags);
    Wr32(o, in.height);
    Wr32(o, in.width);
    // For 256x256 this is 32768 with DXT1 and 1024 with A8R8G8B8.
    Wr32(o, fi.compressed ? uint32_t(LevelSize(in.format, in.width, in.height)) : RowPitch(in.format, in.width));
    Wr32(o, in.resourceType == ResourceType::VolumeTexture ? in.depth : 0);
    Wr32(o, in.mipLevels);
    // The eleven zero words fill offsets 28 to 71, so the pixel format block lands at 72 where the
    // reader expects it.
    for (int i = 0; i < 11; ++i)
        Wr32(o, 0);
    // Pixel format: masks where a mask description exists, the code otherwise.
    const MaskFormat* mask = nullptr;
    for (const MaskFormat& m : kMaskFormats)
        if (m.format == in.format)
            mask = &m;
    Wr32(o, kDdsPixelFormatSize);
    // A8 has no row in the mask table, so it is written as alpha alone with the exact values
    // FormatFromPixelFormat tests for.
    if (in.format == Format::A8) {
        Wr32(o, kDdpfAlpha);
        Wr32(o, 0);
        Wr32(o, 8);
        Wr32(o, 0); Wr32(o, 0); Wr32(o, 0); Wr32(o, 0xFF);
    } else if (mask) {
        uint32_t pf = mask->luminance ? kDdpfLuminance : kDdpfRgb;
        // The flag has to go with the mask, since the reader drops an alpha mask that comes
        // without it.
        if (mask->a)
            pf |= kDdpfAlphaPixels;
        Wr32(o, pf);
        Wr32(o, 0);
        Wr32(o, mask->bits);
        Wr32(o, mask->r); Wr32(o, mask->g); Wr32(o, mask->b); Wr32(o, mask->a);
    } else {
        Wr32(o, kDdpfFourCC);
        Wr32(o, uint32_t(in.format));
        // The bit count and the four masks stay 0, as the code alone describes the format.
        for (int i = 0; i < 5; ++i)
            Wr32(o, 0);
    }
    // The complex bit is added whenever the file holds more than a single 2-D level: a chain, a
    // cube or a volume.
    uint32_t caps = kDdsCapsTexture;
    if (in.mipLevels > 1)
        caps |= kDdsCapsComplex | kDdsCapsMipMap;
    uint32_t caps2 = 0;
    if (in.resourceType == ResourceType::CubeTexture) {
        caps |= kDdsCapsComplex;
        caps2 = kDdsCaps2Cubemap | kDdsCaps2AllFaces;
    } else if (in.resourceType == ResourceType::VolumeTexture) {
        caps |= kDdsCapsComplex;
        caps2 = kDdsCaps2Volume;
    }
    Wr32(o, caps);
    Wr32(o, caps2);
    Wr32(o, 0); Wr32(o, 0); Wr32(o, 0);
    for (const auto& level : img.levels)
        o.insert(o.end(), level.begin(), level.end());
    *out = std::move(o);
    return kOk;
}

// Nearest-pixel resize of B,G,R,A pixels.
std::vector<uint8_t> Resize(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
    // Source and target sides must be at least 1. Equal sizes give back a plain copy.
    if (sw == dw && sh == dh)
        return src;
    std::vector<uint8_t> dst(size_t(dw) * dh * 4);
    for (uint32_t y = 0; y < dh; ++y) {
        uint32_t sy = uint32_t((uint64_t(y) * sh + sh / 2 / std::max(1u, dh)) / dh);
        sy = std::min(sy, sh - 1);
        for (uint32_t x = 0; x < dw; ++x) {
            // Going from 4 columns to 2 picks columns 0 and 2, and from 2 to 4 picks 0, 0, 1, 1.
            // The 64-bit product keeps wide images from overflowing.
            uint32_t sx = std::min(uint32_t(uint64_t(x) * sw / dw), sw - 1);
            std::memcpy(&dst[(size_t(y) * dw + x) * 4], &src[(size_t(sy) * sw + sx) * 4], 4);
        }
    }
    return dst;
}

// Next level of B,G,R,A pixels with a 2x2 box (1-pixel edges repeat).
std::vector<uint8_t> HalfBox(const std::vector<uint8_t>& src, uint32_t w, uint32_t h) {
    // The target sides follow the same rule as Mip, so the levels made here have the sizes that
    // LevelSize and the texture expect.
    uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
    std::vector<uint8_t> dst(size_t(dw) * dh * 4);
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            // The clamp matters for a side of 1: both columns are then column 0, which is counted
            // twice, so the divisor of 4 still holds.
            uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            for (int c = 0; c < 4; ++c) {
                uint32_t s = src[(size_t(y0) * w + x0) * 4 + c] + src[(size_t(y0) * w + x1) * 4 + c] +
                             src[(size_t(y1) * w + x0) * 4 + c] + src[(size_t(y1) * w + x1) * 4 + c];
                // Adding 2 rounds to the nearest value: 1, 2, 2, 2 add up to 7 and give 2 rather
                // than 1.
                dst[(size_t(y) * dw + x) * 4 + c] = uint8_t((s + 2) / 4);
            }
        }
    return dst;
}

// Copies tightly packed rows into a locked rectangle.
void CopyRows(const uint8_t* src, uint32_t srcPitch, uint32_t rows, const LockedRect& lr) {
    // The locked rows may be further apart than the source rows. Only srcPitch bytes of each are
    // written, so any padding keeps its content.
    auto* dst = static_cast<uint8_t*>(lr.bits);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dst + size_t(y) * lr.pitch, src + size_t(y) * srcPitch, srcPitch);
}

// Makes the B,G,R,A pixels that equal colorKey (read as A8R8G8B8) fully
// transparent black; a key of 0 leaves the pixels alone.
void ApplyColorKey(std::vector<uint8_t>& px, uint32_t colorKey) {
    if (colorKey == 0)
        return;
    for (size_t i = 0; i < px.size(); i += 4) {
        // The bytes 00 00 FF FF read as 0xFFFF0000, opaque red. Alpha is part of the comparison,
        // so a key with another alpha value does not match that pixel.
        uint32_t c = uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16 |
                     uint32_t(px[i + 3]) << 24;
        if (c == colorKey)
            std::memset(&px[i], 0, 4);
    }
}

// All four values mean that the caller states no size, and Prepare then takes the file's.
bool IsDefault(uint32_t v) { return v == 0 || v == kDefault || v == kDefaultNonPow2 || v == kFromFile; }

// Builds the levels of one face (or the slices of a volume level) in the
// requested size, format and count from the decoded file.
struct Prepared {
    Format format;
    // The final shape after defaults are filled in and levels clamped; the texture is created from
    // these numbers and not from the file's.
    uint32_t width, height, depth, levels, faces;
    std::vector<std::vector<uint8_t>> data; // [face * levels + level]
};

// Succeeds with *out filled or leaves it alone. It may move the levels out of img, so afterwards
// only img.info is of use to the caller.
Result Prepare(ImageData& img, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
               Format format, uint32_t colorKey, const ImageLimits& limits, Prepared* out) {
    const ImageInfo& in = img.info;
    Prepared p;
    p.format = (format == Format::Unknown) ? in.format : format;
    p.width = IsDefault(width) ? in.width : width;
    p.height = IsDefault(height) ? in.height : height;
    p.depth = IsDefault(depth) ? in.depth : depth;
    p.faces = img.faces;
    // A requested size is held to the same limits as the file's (one level
    // of B, G, R, A pixels is made on the way).
    Result fits = CheckImageFits("requested texture", p.width, p.height, p.depth, Format::A8R8G8B8, 1, p.faces,
                                 limits);
    if (Failed(fits))
        return fits;
    // kFromFile keeps the file's count. With 0 or kDefault a chain in the file is kept and a
    // single level grows to a full chain. Any other number is taken as asked.
    if (mipLevels == kFromFile)
        p.levels = in.mipLevels;
    else if (mipLevels == 0 || mipLevels == kDefault)
        p.levels = in.mipLevels > 1 ? in.mipLevels : FullChainLevels(p.width, p.height, p.depth);
    else
        p.levels = mipLevels;
    // Asking for 20 levels of a 256x256 texture gives 9.
    p.levels = std::min(p.levels, FullChainLevels(p.width, p.height, p.depth));
    // A color key changes pixels, so it rules out taking the file's levels over even when the
    // shape agrees.
    bool same = p.format == in.format && p.width == in.width && p.height == in.height && p.depth == in.depth &&
                colorKey == 0;
    // The first p.levels levels of every face as the file has them, moved out
    // of the decoded image (only its description is read afterwards).
    auto takeFileLevels = [&] {
        // The step between faces is the file's level count, not the requested one. With 9 levels
        // in the file and 4 wanted, face 1 takes entries 9 to 12.
        for (uint32_t f = 0; f < p.faces; ++f)
            for (uint32_t l = 0; l < p.levels; ++l)
                p.data.push_back(std::move(img.levels[f * in.mipLevels + l]));
        *out = std::move(p);
        return kOk;
    };
    // Compressed data passes through here without being decoded and encoded again, so it loses
    // nothing.
    if (same && p.levels <= in.mipLevels)
        return takeFileLevels();
    // Everything else goes through B,G,R,A pixels (2-D and cube images).
    if (in.depth != 1 || p.depth != 1 || !CanDecode(in.format) || !CanEncode(p.format)) {
        // Here only more levels than the file has were wanted. They cannot be made, so the texture
        // gets fewer levels than requested instead of failing.
        if (same) { // the file's levels only
            p.levels = in.mipLevels;
            return takeFileLevels();
        }
        return kErrInvalidCall;
    }
    // Each face is rebuilt from its largest level alone; smaller levels in the file are not used
    // on this path.
    for (uint32_t f = 0; f < p.faces; ++f) {
        std::vector<uint8_t> px(size_t(in.width) * in.height * 4);
        ToBgra8(in.format, img.levels[f * in.mipLevels].data(), RowPitch(in.format, in.width), in.width,
                in.height, px.data());
        // The key needs exact pixel values, so it comes before the box filter, which blends
        // neighbors into new colors.
        ApplyColorKey(px, colorKey);
        px = Resize(px, in.width, in.height, p.width, p.height);
        uint32_t w = p.width, h = p.height;
        for (uint32_t l = 0; l < p.levels; ++l) {
            if (l > 0) {
                // px still holds the previous level, so HalfBox needs the old w and h; they are
                // halved only afterwards.
                px = HalfBox(px, w, h);
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
            }
            std::vector<uint8_t> level(LevelSize(p.format, w, h));
            // The buffer was sized for this format and level, and the pitch is the tight one that
            // the copy into the texture assumes.
            FromBgra8(p.format, px.data(), w, h, level.data(), RowPitch(p.format, w));
            p.data.push_back(std::move(level));
        }
    }
    *out = std::move(p);
    return kOk;
}

// DecodeImageFile within the given limits.
Result DecodeWithin(const void* data, size_t size, const ImageLimits& limits, ImageData* out) {
    if (!data || !out || size == 0)
        return kErrInvalidCall;
    const auto* p = static_cast<const uint8_t*>(data);
    bool known = false;
    ImageFileFormat fmt = Sniff(p, size, &known);
    // Has to be tested before fmt is used, because Sniff names Bmp for unknown data too.
    if (!known)
        return kErrInvalidData;
    if (fmt == ImageFileFormat::Dds)
        return DecodeDds(p, size, limits, out);
    return DecodeStb(p, size, fmt, limits, out);
}

// Decodes a file that must hold an image of the given resource type and
// prepares its levels for the requested size, format and level count.
Result DecodeAndPrepare(const void* data, size_t size, ResourceType type, uint32_t width, uint32_t height,
                        uint32_t depth, uint32_t mipLevels, Format format, uint32_t colorKey,
                        const ImageLimits& limits, ImageData* img, Prepared* p) {
    // img belongs to the caller because its description is reported back after the texture exists.
    Result r = DecodeWithin(data, size, limits, img);
    if (Failed(r))
        return r;
    // There is no conversion between resource types: a cube file given to the 2-D loader fails
    // here.
    if (img->info.resourceType != type)
        return kErrInvalidData;
    return Prepare(*img, width, height, depth, mipLevels, format, colorKey, limits, p);
}

Result FillLevel(const std::vector<uint8_t>& src, Format f, uint32_t w, uint32_t h, LockedRect& lr) {
    // For block formats the pitch and the row count are those of block rows, so one copy serves
    // all formats.
    CopyRows(src.data(), RowPitch(f, w), RowCount(f, h), lr);
    return kOk;
}

} // namespace

Result DecodeImageFile(const void* data, size_t size, ImageData* out) {
    // No device is given, so only the built-in limits apply.
    return DecodeWithin(data, size, ImageLimits{}, out);
}

// Reports what loading would find without decoding any pixels. Device limits are not applied, so
// an image described here may still be refused on load.
Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info) {
    if (!data || !info || size == 0)
        return kErrInvalidCall;
    const auto* p = static_cast<const uint8_t*>(data);
    bool known = false;
    ImageFileFormat fmt = Sniff(p, size, &known);
    if (!known)
        return kErrInvalidData;
    if (fmt == ImageFileFormat::Dds) {
        // The parser needs somewhere to put the face count; this call has no use for it.
        uint32_t faces;
        return ParseDdsHeader(p, size, info, &faces);
    }
    if (size > size_t(INT32_MAX))
        return kErrInvalidData;
    // Same order as in DecodeStb, for the same reason: the structure comes before the header.
    Result checked = CheckStbStructure(p, size, fmt);
    if (Failed(checked))
        return checked;
    int w, h, comp;
    if (!stbi_info_from_memory(p, int(size), &w, &h, &comp) || w <= 0 || h <= 0)
        return kErrInvalidData;
    ImageInfo out;
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.fileFormat = fmt;
    // Keep this choice in step with DecodeStb, so the reported format is the one a load gives.
    out.format = (comp == 2 || comp == 4) ? Format::A8R8G8B8 : Format::X8R8G8B8;
    *info = out;
    return kOk;
}

// Only DDS keeps every face and level in its own format. The other kinds store the first level as
// converted pixels.
Result EncodeImageFile(const ImageData& image, ImageFileFormat format, std::vector<uint8_t>* out) {
    if (!out || image.levels.empty())
        return kErrInvalidCall;
    if (format == ImageFileFormat::Dds)
        return EncodeDds(image, out);
    const ImageInfo& in = image.info;
    if (!CanDecode(in.format) || in.width == 0 || in.height == 0)
        return kErrInvalidCall;
    std::vector<uint8_t> px(size_t(in.width) * in.height * 4);
    ToBgra8(in.format, image.levels[0].data(), RowPitch(in.format, in.width), in.width, in.height, px.data());
    // The TGA writer wants B, G, R, A, so it leaves before the swap below.
    if (format == ImageFileFormat::Tga)
        return EncodeTgaTopFirst(px.data(), in.width, in.height, out) ? kOk : kErrFail;
    for (size_t i = 0; i < px.size(); i += 4)
        std::swap(px[i], px[i + 2]); // to R, G, B, A
    // The callback appends, so anything left in the caller's vector would end up in front of the
    // image.
    out->clear();
    int w = int(in.width), h = int(in.height), ok = 0;
    switch (format) {
    case ImageFileFormat::Png: ok = stbi_write_png_to_func(WriteToVector, out, w, h, 4, px.data(), w * 4); break;
    // The 90 is the JPEG quality. Alpha is lost, as JPEG has no such channel.
    case ImageFileFormat::Jpg: ok = stbi_write_jpg_to_func(WriteToVector, out, w, h, 4, px.data(), 90); break;
    // Any format not named above is written as BMP.
    default: ok = stbi_write_bmp_to_func(WriteToVector, out, w, h, 4, px.data()); break;
    }
    return ok ? kOk : kErrFail;
}

Result CreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                     Format format, Pool pool, Texture** texture) {
    if (!device || !texture)
        return kErrInvalidCall;
    // Both 0 and kDefault end up as 1, so the device is not asked for an empty texture.
    width = std::max(1u, width == kDefault ? 1u : width);
    height = std::max(1u, height == kDefault ? 1u : height);
    // kDefault is passed on as 0, so both values ask the device for the same thing.
    if (levels == kDefault)
        levels = 0;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture);
}

Result CreateCubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, CubeTexture** texture) {
    if (!device || !texture)
        return kErrInvalidCall;
    edge = std::max(1u, edge == kDefault ? 1u : edge);
    return device->CreateCubeTexture(edge, levels == kDefault ? 0 : levels, usage, format, pool, texture);
}

Result CreateVolumeTexture(Device* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                           uint32_t usage, Format format, Pool pool, VolumeTexture** texture) {
    if (!device || !texture)
        return kErrInvalidCall;
    return device->CreateVolumeTexture(std::max(1u, width), std::max(1u, height), std::max(1u, depth),
                                       levels == kDefault ? 0 : levels, usage, format, pool, texture);
}

Result CreateTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                       uint32_t height, uint32_t mipLevels, uint32_t usage, Format format,
                                       Pool pool, uint32_t /*filter*/, uint32_t /*mipFilter*/,
                                       uint32_t colorKey, ImageInfo* info, Texture** texture) {
    if (!device || !texture)
        return kErrInvalidCall;
    *texture = nullptr;
    ImageData img;
    Prepared p;
    // Depth is fixed at 1, and the limits are those of this very device.
    Result r = DecodeAndPrepare(data, size, ResourceType::Texture, width, height, 1, mipLevels, format,
                                colorKey, LimitsOf(device), &img, &p);
    if (Failed(r))
        return r;
    Texture* tex = nullptr;
    // The device's own texture takes the prepared levels over (they are in
    // tight rows); any other device gets them through a lock of each level,
    // and so does a texture the device refuses that way (the levels are then
    // still here): the lock path gives the answer it always gave.
    if (auto* core = dynamic_cast<detail::DeviceCore*>(device)) {
        if (Succeeded(core->CreateTextureWithLevels(p.width, p.height, p.levels, usage, p.format, pool, p.data,
                                                    &tex))) {
            if (info)
                *info = img.info;
            *texture = tex;
            return kOk;
        }
        // The lock path below starts over with a null pointer, whatever the refused call left in
        // it.
        tex = nullptr;
    }
    r = device->CreateTexture(p.width, p.height, p.levels, usage, p.format, pool, &tex);
    if (Failed(r))
        return r;
    for (uint32_t l = 0; l < p.levels; ++l) {
        LockedRect lr;
        r = tex->LockRect(l, &lr, nullptr, 0);
        // The half-filled texture is released, and *texture keeps the null set at the start.
        if (Failed(r)) {
            tex->Release();
            return r;
        }
        // A 2-D image has one face, so the prepared index is the level itself.
        FillLevel(p.data[l], p.format, Mip(p.width, l), Mip(p.height, l), lr);
        tex->UnlockRect(l);
    }
    // Describes the file as it was decoded, not the texture, which may have another size, format
    // or level count.
    if (info)
        *info = img.info;
    *texture = tex;
    return kOk;
}

Result CreateCubeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t edge,
                                           uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                                           uint32_t /*filter*/, uint32_t /*mipFilter*/, uint32_t colorKey,
                                           ImageInfo* info, CubeTexture** texture) {
    if (!device || !texture)
        return kErrInvalidCall;
    *texture = nullptr;
    ImageData img;
    Prepared p;
    // The one edge stands for width and height. A default edge takes the file's, which
    // ParseDdsHeader has required to be square.
    Result r = DecodeAndPrepare(data, size, ResourceType::CubeTexture, edge, edge, 1, mipLevels, format,
                                colorKey, LimitsOf(device), &img, &p);
    if (Failed(r))
        return r;
    CubeTexture* tex = nullptr;
    r = device->CreateCubeTexture(p.width, p.levels, usage, p.format, pool, &tex);
    if (Failed(r))
        return r;
    // A cube from DecodeAndPrepare has six faces in every case, since partial cube files are
    // refused while parsing.
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t l = 0; l < p.levels; ++l) {
            LockedRect lr;
            r = tex->LockRect(CubeFace(f), l, &lr, nullptr, 0);
            if (Failed(r)) {
                tex->Release();
                return r;
            }
            // Prepare leaves p.levels entries for each face, so level 2 of face 1 in a chain of 9
            // is entry 11.
            FillLevel(p.data[f * p.levels + l], p.format, Mip(p.width, l), Mip(p.height, l), lr);
            tex->UnlockRect(CubeFace(f), l);
        }
    if (info)
        *info = img.info;
    *texture = tex;
    return kOk;
}

Result CreateVolumeTextureFromFileInMemoryEx(Device* device, const void* data, size_t size, uint32_t width,
                                             uint32_t height, uint32_t depth, uint32_t mipLevels,
                                             uint32_t usage, Format format, Pool pool, uint32_t /*filter*/,
                                             uint32_t /*mipFilter*/, uint32_t colorKey, ImageInfo* info,
                                             VolumeTexture** texture) {
    if (!device || !texture)
        return kErrInvalidCall;
    *texture = nullptr;
    ImageData img;
    Prepared p;
    // For a volume deeper than one slice Prepare can only hand the file's levels over. Another
    // size, another format or a color key therefore gives kErrInvalidCall.
    Result r = DecodeAndPrepare(data, size, ResourceType::VolumeTexture, width, height, depth, mipLevels,
                                format, colorKey, LimitsOf(device), &img, &p);
    if (Failed(r))
        return r;
    VolumeTexture* tex = nullptr;
    r = device->CreateVolumeTexture(p.width, p.height, p.depth, p.levels, usage, p.format, pool, &tex);
    if (Failed(r))
        return r;
    for (uint32_t l = 0; l < p.levels; ++l) {
        LockedBox lb;
        r = tex->LockBox(l, &lb, nullptr, 0);
        if (Failed(r)) {
            tex->Release();
            return r;
        }
        // Depth shrinks along with the other sides: a 32x32x8 volume has 4 slices in level 1.
        uint32_t w = Mip(p.width, l), h = Mip(p.height, l), d = Mip(p.depth, l);
        uint32_t pitch = RowPitch(p.format, w), rows = RowCount(p.format, h);
        const uint8_t* src = p.data[l].data();
        // The source slices follow each other without gaps, while the locked box has its own row
        // and slice pitches. With 16 rows of 64 bytes, slice 1 starts at source byte 1024.
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(lb.bits) + size_t(z) * lb.slicePitch + size_t(y) * lb.rowPitch,
                            src + (size_t(z) * rows + y) * pitch, pitch);
        tex->UnlockBox(l);
    }
    if (info)
        *info = img.info;
    *texture = tex;
    return kOk;
}

Result LoadSurfaceFromSurface(Surface* dest, const Rect* destRect, Surface* source, const Rect* sourceRect,
                              uint32_t /*filter*/, uint32_t colorKey) {
    if (!dest || !source)
        return kErrInvalidCall;
    SurfaceDesc sd, dd;
    source->GetDesc(&sd);
    dest->GetDesc(&dd);
    // A null rectangle stands for the whole surface.
    Rect sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(sd.width), int32_t(sd.height)};
    Rect dr = destRect ? *destRect : Rect{0, 0, int32_t(dd.width), int32_t(dd.height)};
    // Right and bottom are exclusive. Empty rectangles are refused, which gives Resize the sides
    // of at least 1 that it needs. The signs are tested before the casts, so a negative edge
    // cannot pass as a large one.
    auto valid = [](const Rect& r, const SurfaceDesc& d) {
        return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && uint32_t(r.right) <= d.width &&
               uint32_t(r.bottom) <= d.height;
    };
    if (!valid(sr, sd) || !valid(dr, dd) || !CanDecode(sd.format) || !CanEncode(dd.format))
        return kErrInvalidCall;
    // Whole surfaces are read and written so block formats need no alignment.
    LockedRect sl;
    Result r = source->LockRect(&sl, nullptr, kLockReadOnly);
    if (Failed(r))
        return r;
    std::vector<uint8_t> spx(size_t(sd.width) * sd.height * 4);
    ToBgra8(sd.format, static_cast<const uint8_t*>(sl.bits), uint32_t(sl.pitch), sd.width, sd.height, spx.data());
    // The pixels are copied out and the source unlocked before the target is locked, so the two
    // locks do not overlap even if both are the same surface.
    source->UnlockRect();
    uint32_t sw = uint32_t(sr.right - sr.left), sh = uint32_t(sr.bottom - sr.top);
    std::vector<uint8_t> cut(size_t(sw) * sh * 4);
    // Cuts the source rectangle out into tight rows, the layout that ApplyColorKey and Resize work
    // on.
    for (uint32_t y = 0; y < sh; ++y)
        std::memcpy(&cut[size_t(y) * sw * 4], &spx[((size_t(sr.top) + y) * sd.width + sr.left) * 4], size_t(sw) * 4);
    ApplyColorKey(cut, colorKey);
    uint32_t dw = uint32_t(dr.right - dr.left), dh = uint32_t(dr.bottom - dr.top);
    cut = Resize(cut, sw, sh, dw, dh);

    LockedRect dl;
    // Locked for reading and writing, as the present pixels are read first. A failure here leaves
    // the target as it was.
    r = dest->LockRect(&dl, nullptr, 0);
    if (Failed(r))
        return r;
    std::vector<uint8_t> dpx(size_t(dd.width) * dd.height * 4);
    // The whole surface is written back below, so its present content is decoded first; otherwise
    // all pixels outside the target rectangle would be lost.
    ToBgra8(dd.format, static_cast<const uint8_t*>(dl.bits), uint32_t(dl.pitch), dd.width, dd.height, dpx.data());
    for (uint32_t y = 0; y < dh; ++y)
        std::memcpy(&dpx[((size_t(dr.top) + y) * dd.width + dr.left) * 4], &cut[size_t(y) * dw * 4], size_t(dw) * 4);
    FromBgra8(dd.format, dpx.data(), dd.width, dd.height, static_cast<uint8_t*>(dl.bits), uint32_t(dl.pitch));
    dest->UnlockRect();
    return kOk;
}

namespace {

// Copies a surface into tight rows, dropping the pitch of the lock, because the encoders assume
// RowPitch between rows.
Result ReadLevel(Surface* s, std::vector<uint8_t>* out) {
    SurfaceDesc d;
    s->GetDesc(&d);
    LockedRect lr;
    Result r = s->LockRect(&lr, nullptr, kLockReadOnly);
    if (Failed(r))
        return r;
    uint32_t pitch = RowPitch(d.format, d.width), rows = RowCount(d.format, d.height);
    out->resize(size_t(pitch) * rows);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(out->data() + size_t(y) * pitch, static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, pitch);
    s->UnlockRect();
    return kOk;
}

// Reads levels of faces into img, face after face; get(face, level, &surface)
// hands out the surface of one level.
template <class GetSurface>
Result ReadLevels(uint32_t faces, uint32_t levels, GetSurface get, ImageData* img) {
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            Surface* s = nullptr;
            // A successful get hands over a reference, which is released below before the result
            // of the read is looked at, so a failed read does not leak it.
            Result r = get(f, l, &s);
            if (Failed(r))
                return r;
            // The entry is added before the read, so img is incomplete after a failure and must be
            // dropped, as the callers do.
            img->levels.emplace_back();
            r = ReadLevel(s, &img->levels.back());
            s->Release();
            if (Failed(r))
                return r;
        }
    return kOk;
}

Result ReadVolume(Volume* v, const Box* box, ImageData* img) {
    VolumeDesc d;
    v->GetDesc(&d);
    // The order of a Box is left, top, right, bottom, front, back, with the last of each pair
    // exclusive.
    Box b = box ? *box : Box{0, 0, d.width, d.height, 0, d.depth};
    // Compressed formats are refused because the copy below addresses single pixels, and a block
    // cannot be cut that way.
    if (b.right <= b.left || b.bottom <= b.top || b.back <= b.front || b.right > d.width || b.bottom > d.height ||
        b.back > d.depth || GetFormatInfo(d.format).compressed)
        return kErrInvalidCall;
    LockedBox lb;
    Result r = v->LockBox(&lb, nullptr, kLockReadOnly);
    if (Failed(r))
        return r;
    uint32_t bpp = GetFormatInfo(d.format).bitsPerPixel / 8;
    uint32_t w = b.right - b.left, h = b.bottom - b.top, dep = b.back - b.front;
    std::vector<uint8_t> data(size_t(w) * bpp * h * dep);
    // Source offsets add the front, top and left of the box; the target starts at 0. For 32-bit
    // pixels a left of 2 skips 8 bytes in each row.
    for (uint32_t z = 0; z < dep; ++z)
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&data[(size_t(z) * h + y) * w * bpp],
                        static_cast<uint8_t*>(lb.bits) + size_t(z + b.front) * lb.slicePitch +
                            size_t(y + b.top) * lb.rowPitch + size_t(b.left) * bpp,
                        size_t(w) * bpp);
    v->UnlockBox();
    img->info.width = w;
    img->info.height = h;
    img->info.depth = dep;
    // Replaces the level count that SaveTextureToMemory set earlier, because only one level is
    // read here.
    img->info.mipLevels = 1;
    img->info.format = d.format;
    img->info.resourceType = ResourceType::VolumeTexture;
    img->faces = 1;
    img->levels.push_back(std::move(data));
    return kOk;
}

Result WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path)
        return kErrInvalidCall;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return kErrFail;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so the file is closed after a short write too. Its result counts as
    // well, since buffered bytes may fail to reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    return ok ? kOk : kErrFail;
}

} // namespace

Result SaveTextureToMemory(BaseTexture* texture, ImageFileFormat format, std::vector<uint8_t>* out) {
    if (!texture || !out)
        return kErrInvalidCall;
    ImageData img;
    // The other file kinds hold one picture, so reading smaller levels for them would be wasted.
    uint32_t levels = format == ImageFileFormat::Dds ? texture->GetLevelCount() : 1;
    img.info.mipLevels = levels;
    img.info.fileFormat = format;
    img.info.resourceType = texture->GetType();
    if (texture->GetType() == ResourceType::Texture) {
        auto* t = static_cast<Texture*>(texture);
        SurfaceDesc d;
        t->GetLevelDesc(0, &d);
        img.info.width = d.width;
        img.info.height = d.height;
        img.info.format = d.format;
        auto get = [t](uint32_t, uint32_t l, Surface** s) { return t->GetSurfaceLevel(l, s); };
        Result r = ReadLevels(1, levels, get, &img);
        if (Failed(r))
            return r;
    } else if (texture->GetType() == ResourceType::CubeTexture) {
        auto* t = static_cast<CubeTexture*>(texture);
        SurfaceDesc d;
        t->GetLevelDesc(0, &d);
        img.info.width = img.info.height = d.width;
        img.info.format = d.format;
        // A cube saved to anything but DDS yields its first face only, and is then described as a
        // plain texture.
        img.faces = format == ImageFileFormat::Dds ? 6 : 1;
        if (format != ImageFileFormat::Dds)
            img.info.resourceType = ResourceType::Texture;
        auto get = [t](uint32_t f, uint32_t l, Surface** s) {
            return t->GetCubeMapSurface(CubeFace(f), l, s);
        };
        Result r = ReadLevels(img.faces, levels, get, &img);
        if (Failed(r))
            return r;
    } else if (texture->GetType() == ResourceType::VolumeTexture) {
        Volume* v = nullptr;
        // Only the largest level of a volume is saved, even to DDS.
        Result r = static_cast<VolumeTexture*>(texture)->GetVolumeLevel(0, &v);
        if (Failed(r))
            return r;
        r = ReadVolume(v, nullptr, &img);
        v->Release();
        if (Failed(r))
            return r;
        if (format != ImageFileFormat::Dds)
            return kErrInvalidCall;
    } else {
        return kErrInvalidCall;
    }
    return EncodeImageFile(img, format, out);
}

Result SaveTextureToFile(const char* path, ImageFileFormat format, BaseTexture* texture) {
    std::vector<uint8_t> bytes;
    // The file is opened only once encoding has succeeded, so a failure up to there leaves an
    // existing file untouched.
    Result r = SaveTextureToMemory(texture, format, &bytes);
    return Failed(r) ? r : WriteFile(path, bytes);
}

Result SaveVolumeToFile(const char* path, ImageFileFormat format, Volume* volume, const Box* box) {
    // DDS is the one format here that can store slices.
    if (!volume || format != ImageFileFormat::Dds)
        return kErrInvalidCall;
    ImageData img;
    Result r = ReadVolume(volume, box, &img);
    if (Failed(r))
        return r;
    std::vector<uint8_t> bytes;
    r = EncodeImageFile(img, format, &bytes);
    return Failed(r) ? r : WriteFile(path, bytes);
}

const char* GetPixelShaderProfile(Device* device) {
    if (!device)
        return nullptr;
    Caps caps;
    device->GetDeviceCaps(&caps);
    // Tested from the highest version down, so the first match is the best profile: 0x200 gives
    // ps_2_0, 0x104 gives ps_1_4, and anything lower, 0 included, gives ps_1_1.
    if (caps.pixelShaderVersion >= 0x300)
        return "ps_3_0";
    if (caps.pixelShaderVersion >= 0x200)
        return "ps_2_0";
    return caps.pixelShaderVersion >= 0x104 ? "ps_1_4" : "ps_1_1";
}

Result CreateBuffer(size_t size, Blob** blob) {
    // The new blob is handed to the caller, who holds the only pointer to it.
    if (!blob)
        return kErrInvalidCall;
    *blob = new Blob(size);
    return kOk;
}

} // namespace kyv::gfx
