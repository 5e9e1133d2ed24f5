#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxImage.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/os/PlatformLog.h"

using namespace kyv::gfx;

namespace {

std::vector<uint8_t> MakeDds(Format format, uint32_t w, uint32_t h, uint32_t levels) {
    ImageData img;
    img.info.width = w;
    img.info.height = h;
    img.info.format = format;
    img.info.mipLevels = levels;
    for (uint32_t l = 0; l < levels; ++l)
        img.levels.emplace_back(LevelSize(format, std::max(1u, w >> l), std::max(1u, h >> l)), uint8_t(l + 1));
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeImageFile(img, ImageFileFormat::Dds, &out), kOk);
    return out;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

TEST(GfxImage, DdsRoundTripsFormatsAndLevels) {
    for (Format f : {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::A8, Format::L8, Format::Dxt1,
                     Format::Dxt5, Format::A16B16G16R16F}) {
        std::vector<uint8_t> file = MakeDds(f, 16, 8, 3);
        ImageData img;
        ASSERT_EQ(DecodeImageFile(file.data(), file.size(), &img), kOk) << FormatName(f);
        EXPECT_EQ(img.info.format, f);
        EXPECT_EQ(img.info.mipLevels, 3u);
        ASSERT_EQ(img.levels.size(), 3u);
        EXPECT_EQ(img.levels[2][0], 3);
    }
}

// Rows top first with the origin flag set, so that readers which ignore the
// flag still show the picture upright; runs and raw stretches split at 128
// pixels and at each row's end, and the decoder gets back every pixel.
TEST(GfxImage, TgaIsWrittenTopFirstAndReadBackPixelForPixel) {
    constexpr uint32_t w = 130, h = 3;
    ImageData img;
    img.info.width = w;
    img.info.height = h;
    img.info.format = Format::A8R8G8B8;
    img.info.mipLevels = 1;
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Row 0 one colour, row 1 all different, row 2 a pair then a run.
            const uint32_t argb = y == 0   ? 0x80102030u
                                  : y == 1 ? 0xFF000000u | (x * 0x010203u)
                                  : x < 2  ? 0xFF00FF00u + x
                                           : 0x40FFFFFFu;
            std::memcpy(&texels[4 * (size_t(y) * w + x)], &argb, 4);
        }
    img.levels.push_back(texels);
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeImageFile(img, ImageFileFormat::Tga, &file), kOk);
    ASSERT_GT(file.size(), 23u);
    EXPECT_EQ(file[2], 10);    // run-length true colour
    EXPECT_EQ(file[16], 32);   // bits per pixel
    EXPECT_EQ(file[17], 0x28); // top-left origin, 8 alpha bits
    // The first packet: 128 pixels of the top row's colour, B G R A.
    EXPECT_EQ(file[18], 0x80 | 127);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 19, file.begin() + 23),
              (std::vector<uint8_t>{0x30, 0x20, 0x10, 0x80}));

    ImageData back;
    ASSERT_EQ(DecodeImageFile(file.data(), file.size(), &back), kOk);
    EXPECT_EQ(back.info.width, w);
    EXPECT_EQ(back.info.height, h);
    ASSERT_EQ(back.levels.size(), 1u);
    EXPECT_EQ(back.levels[0], texels);
}

TEST(GfxImage, MalformedFilesAreRejected) {
    const std::vector<uint8_t> good = MakeDds(Format::A8R8G8B8, 4, 4, 3);
    struct Case { const char* what; size_t at; uint32_t value; };
    const Case cases[] = {
        {"header size", 4, 100},       {"pixel format size", 76, 8}, {"zero height", 12, 0},
        {"huge width", 16, 1u << 20},  {"too many levels", 28, 9},   {"bigger than the data", 16, 64},
        {"unknown four-cc", 80, 0x4},  // flags: four-cc with a zero code
    };
    ImageData img;
    ImageInfo info;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        Put32(bad, c.at, c.value);
        EXPECT_EQ(DecodeImageFile(bad.data(), bad.size(), &img), kErrInvalidData) << c.what;
        EXPECT_EQ(GetImageInfoFromFileInMemory(bad.data(), bad.size(), &info), kErrInvalidData) << c.what;
    }
    for (size_t n = 1; n < good.size(); ++n)
        ASSERT_EQ(DecodeImageFile(good.data(), n, &img), kErrInvalidData) << n;

    // TGA: bad type, zero width, data cut short.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    std::vector<uint8_t> full = tga;
    full.resize(18 + 16, 0x7F);
    ASSERT_EQ(DecodeImageFile(full.data(), full.size(), &img), kOk);
    std::vector<uint8_t> badType = full;
    badType[2] = 5;
    EXPECT_EQ(DecodeImageFile(badType.data(), badType.size(), &img), kErrInvalidData);
    std::vector<uint8_t> zero = full;
    zero[12] = 0;
    EXPECT_EQ(DecodeImageFile(zero.data(), zero.size(), &img), kErrInvalidData);
    EXPECT_EQ(DecodeImageFile(full.data(), full.size() - 1, &img), kErrInvalidData);
    const uint8_t jpgStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
    EXPECT_EQ(DecodeImageFile(jpgStart, sizeof jpgStart, &img), kErrInvalidData);
    const uint8_t noise[] = {1, 2, 3};
    EXPECT_EQ(DecodeImageFile(noise, sizeof noise, &img), kErrInvalidData);
}

TEST(GfxFormat, PackedFormatsRoundTripThroughBgra) {
    const uint8_t bgra[8] = {0xFF, 0x00, 0x80, 0xFF, 0x10, 0xF0, 0x08, 0x00};
    struct Case { Format f; int tolerance; };
    const Case cases[] = {{Format::A8R8G8B8, 0}, {Format::R5G6B5, 8},  {Format::A1R5G5B5, 8},
                          {Format::A4R4G4B4, 17}, {Format::R8G8B8, 0}, {Format::Dxt5, 40}};
    for (const Case& c : cases) {
        std::vector<uint8_t> packed(LevelSize(c.f, 2, 1));
        ASSERT_TRUE(FromBgra8(c.f, bgra, 2, 1, packed.data(), RowPitch(c.f, 2)));
        uint8_t back[8];
        ASSERT_TRUE(ToBgra8(c.f, packed.data(), RowPitch(c.f, 2), 2, 1, back));
        for (int i = 0; i < 8; ++i) {
            bool alphaKept = GetFormatInfo(c.f).hasAlpha || (i % 4) != 3;
            if (alphaKept) {
                EXPECT_NEAR(back[i], bgra[i], c.tolerance) << FormatName(c.f) << " byte " << i;
            }
        }
    }
    // 565: red sits in the top bits of the word.
    uint8_t red565[2];
    const uint8_t red[4] = {0, 0, 255, 255};
    FromBgra8(Format::R5G6B5, red, 1, 1, red565, 2);
    EXPECT_EQ(red565[1], 0xF8);
    EXPECT_EQ(red565[0], 0x00);
}

TEST(GfxImage, LoadingConvertsAndBuildsMipChains) {
    Object* object = CreateObject(DeviceKind::Recording);
    PresentParams pp;
    Device* device = nullptr;
    ASSERT_EQ(object->CreateDevice(nullptr, 0, &pp, &device), kOk);
    // A 4x4 A8R8G8B8 file of one colour loaded as DXT1 with a full chain.
    ImageData img;
    img.info.width = img.info.height = 4;
    img.info.format = Format::A8R8G8B8;
    img.levels.emplace_back(64);
    for (int i = 0; i < 16; ++i) {
        const uint8_t px[4] = {0, 0, 255, 255};
        std::memcpy(&img.levels[0][i * 4], px, 4);
    }
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeImageFile(img, ImageFileFormat::Dds, &file), kOk);
    Texture* tex = nullptr;
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(device, file.data(), file.size(), kDefault, kDefault, kDefault, 0,
                                              Format::Dxt1, Pool::Managed, FILTER_Triangle, FILTER_Triangle, 0,
                                              nullptr, &tex),
              kOk);
    EXPECT_EQ(tex->GetLevelCount(), 3u);
    // Read level 2 back through a surface-to-surface load into A8R8G8B8.
    Surface* level = nullptr;
    tex->GetSurfaceLevel(2, &level);
    Surface* plain = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(1, 1, Format::A8R8G8B8, Pool::SystemMem, &plain), kOk);
    ASSERT_EQ(LoadSurfaceFromSurface(plain, nullptr, level, nullptr, FILTER_None, 0), kOk);
    LockedRect lr;
    plain->LockRect(&lr, nullptr, kLockReadOnly);
    const uint8_t* p = static_cast<const uint8_t*>(lr.bits);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[0], 0);
    plain->UnlockRect();
    // Saved as DDS, the texture reads back with every level.
    std::vector<uint8_t> saved;
    ASSERT_EQ(SaveTextureToMemory(tex, ImageFileFormat::Dds, &saved), kOk);
    ImageInfo info;
    ASSERT_EQ(GetImageInfoFromFileInMemory(saved.data(), saved.size(), &info), kOk);
    EXPECT_EQ(info.format, Format::Dxt1);
    EXPECT_EQ(info.mipLevels, 3u);
    // And as PNG for screenshots.
    ASSERT_EQ(SaveTextureToMemory(tex, ImageFileFormat::Png, &saved), kOk);
    ASSERT_EQ(GetImageInfoFromFileInMemory(saved.data(), saved.size(), &info), kOk);
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Png);
    EXPECT_EQ(info.width, 4u);
    plain->Release();
    level->Release();
    tex->Release();
    device->Release();
    object->Release();
}

// The layer's messages, kept for one test.
std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

// A loaded texture holds every level as the file has it, or as converted,
// whichever path its format and size take.
TEST(GfxImage, LoadedTexturesHoldEveryLevel) {
    Object* object = CreateObject(DeviceKind::Recording);
    PresentParams pp;
    Device* device = nullptr;
    ASSERT_EQ(object->CreateDevice(nullptr, 0, &pp, &device), kOk);
    ImageData img;
    img.info.width = img.info.height = 8;
    img.info.format = Format::A8R8G8B8;
    img.info.mipLevels = 4;
    for (uint32_t level = 0; level < 4; ++level) {
        const uint32_t side = 8u >> level;
        img.levels.emplace_back(size_t(side) * side * 4);
        for (size_t i = 0; i < img.levels.back().size(); ++i) img.levels.back()[i] = uint8_t(i * 13 + level * 71);
    }
    std::vector<uint8_t> file;
    ASSERT_EQ(EncodeImageFile(img, ImageFileFormat::Dds, &file), kOk);
    const struct {
        const char* name;
        uint32_t levels;
        Format format;
        uint32_t expectedLevels;
        bool asFile; // every level is the file's bytes (else level 0's colours)
    } cases[] = {
        {"the file's chain", kFromFile, Format::Unknown, 4, true},
        {"the first two levels", 2, Format::Unknown, 2, true},
        {"converted to X8R8G8B8", kFromFile, Format::X8R8G8B8, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* tex = nullptr;
        ASSERT_EQ(CreateTextureFromFileInMemoryEx(device, file.data(), file.size(), kDefault, kDefault, c.levels, 0,
                                                  c.format, Pool::Managed, FILTER_None, FILTER_None, 0, nullptr,
                                                  &tex),
                  kOk);
        ASSERT_EQ(tex->GetLevelCount(), c.expectedLevels);
        for (uint32_t level = 0; level < c.expectedLevels; ++level) {
            SCOPED_TRACE(level);
            const uint32_t side = 8u >> level;
            LockedRect lr;
            ASSERT_EQ(tex->LockRect(level, &lr, nullptr, kLockReadOnly), kOk);
            ASSERT_EQ(lr.pitch, int32_t(side * 4));
            const auto* bits = static_cast<const uint8_t*>(lr.bits);
            for (size_t i = 0; i < size_t(side) * side * 4; ++i) {
                // A conversion keeps level 0's colours (not X8's fourth byte)
                // and makes the smaller levels from it.
                const uint8_t expected = img.levels[level][i];
                if (c.asFile || (level == 0 && i % 4 != 3)) {
                    ASSERT_EQ(bits[i], expected) << "byte " << i;
                }
            }
            tex->UnlockRect(level);
        }
        // Writing a level through a lock still works on a texture made this way.
        LockedRect lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
        static_cast<uint8_t*>(lr.bits)[0] = 0xAB;
        ASSERT_EQ(tex->UnlockRect(0), kOk);
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, kLockReadOnly), kOk);
        EXPECT_EQ(static_cast<const uint8_t*>(lr.bits)[0], 0xAB);
        tex->UnlockRect(0);
        tex->Release();
    }
    device->Release();
    object->Release();
}

class ImageLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        Messages().clear();
        m_previousHandler = kyv::os::GetPlatformLogHandler();
        kyv::os::SetPlatformLogHandler(
            [](kyv::os::PlatformLogLevel, const char* text) { Messages().push_back(text); });
        m_object = CreateObject(DeviceKind::Recording);
        PresentParams pp;
        ASSERT_EQ(m_object->CreateDevice(nullptr, 0, &pp, &m_device), kOk);
    }
    void TearDown() override {
        kyv::os::SetPlatformLogHandler(m_previousHandler);
        SafeRelease(m_device);
        SafeRelease(m_object);
    }

    kyv::os::PlatformLogFn m_previousHandler = nullptr;
    Object* m_object = nullptr;
    Device* m_device = nullptr; // sides up to 8192
};

void PutBe32(std::vector<uint8_t>& f, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        f.push_back(uint8_t(v >> shift));
}

// A PNG of a few dozen bytes whose header claims width x height RGBA pixels,
// followed by a scrap of compressed data.
std::vector<uint8_t> TinyPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutBe32(f, 13);
    f.insert(f.end(), {'I', 'H', 'D', 'R'});
    PutBe32(f, width);
    PutBe32(f, height);
    f.insert(f.end(), {8, 6, 0, 0, 0});
    PutBe32(f, 0); // the check sum is not read
    PutBe32(f, 8);
    f.insert(f.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0xA3, 0x60});
    PutBe32(f, 0);
    PutBe32(f, 0);
    f.insert(f.end(), {'I', 'E', 'N', 'D'});
    PutBe32(f, 0);
    return f;
}

// A run-length TGA header claiming width x height 32-bit pixels, one packet.
std::vector<uint8_t> TinyRleTga(uint32_t width, uint32_t height) {
    std::vector<uint8_t> f(18, 0);
    f[2] = 10;
    f[12] = uint8_t(width);
    f[13] = uint8_t(width >> 8);
    f[14] = uint8_t(height);
    f[15] = uint8_t(height >> 8);
    f[16] = 32;
    f.insert(f.end(), {0xFF, 1, 2, 3, 4});
    return f;
}

TEST_F(ImageLimitTest, FilesClaimingHugePicturesAreRefusedFromTheHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    };
    const Case cases[] = {
        {"PNG of 16384x16384 (1 GB decoded)", TinyPng(16384, 16384), "image of 16384x16384x1 refused"},
        {"PNG wider than any texture", TinyPng(1u << 20, 1), "image of 1048576x1x1 refused"},
        {"PNG of 16384x4097", TinyPng(16384, 4097), "up to 256 MB"},
        {"run-length TGA of 16384x16384", TinyRleTga(16384, 16384), "image of 16384x16384x1 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages().clear();
        ImageData img;
        EXPECT_EQ(DecodeImageFile(c.file.data(), c.file.size(), &img), kErrOutOfMemory);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find(c.message), std::string::npos) << Messages()[0];
        Texture* tex = nullptr;
        EXPECT_EQ(CreateTextureFromFileInMemoryEx(m_device, c.file.data(), c.file.size(), kDefault, kDefault,
                                                  kDefault, 0, Format::Unknown, Pool::Managed, FILTER_None,
                                                  FILTER_None, 0, nullptr, &tex),
                  kErrOutOfMemory);
        EXPECT_EQ(tex, nullptr);
        // The header alone still describes the file.
        ImageInfo info;
        EXPECT_EQ(GetImageInfoFromFileInMemory(c.file.data(), c.file.size(), &info), kOk);
    }
}

// A 16x8 picture of varied pixels written by the layer's own encoder.
std::vector<uint8_t> EncodedPicture(ImageFileFormat format) {
    ImageData img;
    img.info.width = 16;
    img.info.height = 8;
    img.info.format = Format::A8R8G8B8;
    img.levels.emplace_back(16 * 8 * 4);
    for (size_t i = 0; i < img.levels[0].size(); ++i)
        img.levels[0][i] = uint8_t(i * 37 + (i >> 5) * 11);
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeImageFile(img, format, &out), kOk);
    return out;
}

// A JPEG Huffman table segment: class/id, the 16 counts (the first holds
// `first`, the others 0 but for the last, which holds `last`) and `values` code
// values; the length field claims `values` values.
std::vector<uint8_t> HuffmanSegment(uint8_t first, uint8_t last, size_t values) {
    std::vector<uint8_t> seg = {0xFF, 0xC4, uint8_t((19 + values) >> 8), uint8_t(19 + values), 0x00, first};
    seg.resize(seg.size() + 14, 0);
    seg.push_back(last);
    seg.resize(seg.size() + values, 0x01);
    return seg;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(ImageLimitTest, InconsistentJpegSegmentsAndPngChunksAreRefusedBeforeDecoding) {
    const std::vector<uint8_t> jpg = EncodedPicture(ImageFileFormat::Jpg);
    const std::vector<uint8_t> png = EncodedPicture(ImageFileFormat::Png);
    ASSERT_GE(jpg.size(), 4u);
    ASSERT_EQ(jpg[jpg.size() - 2], 0xFF);
    ASSERT_EQ(jpg[jpg.size() - 1], 0xD9);
    const std::vector<uint8_t> soi = {0xFF, 0xD8};
    const std::vector<uint8_t> eoi = {0xFF, 0xD9};
    const std::vector<uint8_t> jpgBody(jpg.begin(), jpg.end() - 2); // up to the end of the scan
    // A scan header and entropy-coded data with a stuffed 0xFF, fill bytes
    // and restart markers, which carry no length.
    const std::vector<uint8_t> scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,
                                       0x12, 0xFF, 0x00, 0xFF, 0xD0, 0x34, 0xFF, 0xFF, 0xD7, 0x56};
    std::vector<uint8_t> pngHugeIdat = png;
    ASSERT_EQ(std::memcmp(&png[37], "IDAT", 4), 0); // the encoder writes IDAT right after IHDR
    const uint8_t claimed[4] = {0x2B, 0x00, 0x00, 0x4A}; // 721 MB
    std::memcpy(&pngHugeIdat[33], claimed, 4);
    std::vector<uint8_t> pngCutHeader(png.begin(), png.end() - 9); // three bytes of the end chunk
    std::vector<uint8_t> pngNoEndSum(png.begin(), png.end() - 4);  // the decoder does not read it
    std::vector<uint8_t> pngTrailing = Join({png, {0x7F, 0xFF, 0xFF, 0xFF, 'J', 'U', 'N', 'K'}});

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message; // nullptr: the file loads
    };
    const Case cases[] = {
        {"JPEG from the encoder", jpg, nullptr},
        {"PNG from the encoder", png, nullptr},
        {"PNG without the end chunk's check sum", pngNoEndSum, nullptr},
        {"PNG with bytes after the end chunk", pngTrailing, nullptr},
        {"JPEG table of 257 codes", Join({soi, HuffmanSegment(2, 0xFF, 257), eoi}), "add up to 257"},
        {"JPEG table of 256 codes with 255 values", Join({soi, HuffmanSegment(1, 0xFF, 255), eoi}),
         "256 codes run past the segment"},
        {"JPEG table cut in its counts", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x0C, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "16 code counts run past"},
        {"JPEG segment longer than the file", {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0xA2, 0x00, 0x9D, 0xD9},
         "length 418 does not fit"},
        {"JPEG segment length below its field", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9},
         "length 1 does not fit"},
        {"JPEG file ending in a length", {0xFF, 0xD8, 0xFF, 0xFE, 0x00}, "ends in its length"},
        {"JPEG table after the scan", Join({jpgBody, HuffmanSegment(0xFF, 2, 257), eoi}), "add up to 257"},
        {"JPEG table after stuffing and restarts", Join({soi, scan, HuffmanSegment(2, 0xFF, 257), eoi}),
         "add up to 257"},
        {"PNG data chunk claiming 721 MB", pngHugeIdat, "chunk 'IDAT' at byte 33 refused: its length 721420362"},
        {"PNG cut in a chunk header", pngCutHeader, "ends in its length and type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages().clear();
        ImageData img;
        ImageInfo info;
        if (!c.message) {
            ASSERT_EQ(DecodeImageFile(c.file.data(), c.file.size(), &img), kOk);
            EXPECT_EQ(img.info.width, 16u);
            EXPECT_EQ(img.info.height, 8u);
            EXPECT_EQ(GetImageInfoFromFileInMemory(c.file.data(), c.file.size(), &info), kOk);
            EXPECT_TRUE(Messages().empty());
            continue;
        }
        EXPECT_EQ(DecodeImageFile(c.file.data(), c.file.size(), &img), kErrInvalidData);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find(c.message), std::string::npos) << Messages()[0];
        EXPECT_EQ(GetImageInfoFromFileInMemory(c.file.data(), c.file.size(), &info), kErrInvalidData);
        Texture* tex = nullptr;
        EXPECT_EQ(CreateTextureFromFileInMemoryEx(m_device, c.file.data(), c.file.size(), kDefault, kDefault,
                                                  kDefault, 0, Format::Unknown, Pool::Managed, FILTER_None,
                                                  FILTER_None, 0, nullptr, &tex),
                  kErrInvalidData);
        EXPECT_EQ(tex, nullptr);
    }

    // Entropy-coded data is walked over, not read as segments: a scan with
    // stuffing and restarts and no table after it reaches the decoder, which
    // refuses the file (no frame header) without a message from the walk.
    Messages().clear();
    const std::vector<uint8_t> scanOnly = Join({soi, scan, eoi});
    ImageData img;
    EXPECT_EQ(DecodeImageFile(scanOnly.data(), scanOnly.size(), &img), kErrInvalidData);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ImageLimitTest, TexturesAreHeldToTheDevicesLargestSide) {
    // 8200 pixels wide: within the readers' own bound, beyond the device's.
    const std::vector<uint8_t> dds = MakeDds(Format::A8R8G8B8, 8200, 2, 1);
    ImageData img;
    EXPECT_EQ(DecodeImageFile(dds.data(), dds.size(), &img), kOk);
    EXPECT_TRUE(Messages().empty());
    Texture* tex = nullptr;
    EXPECT_EQ(CreateTextureFromFileInMemoryEx(m_device, dds.data(), dds.size(), kDefault, kDefault, kFromFile, 0,
                                              Format::Unknown, Pool::Managed, FILTER_None, FILTER_None, 0, nullptr,
                                              &tex),
              kErrOutOfMemory);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("DDS image of 8200x2x1 refused: the device holds sides up to 8192"),
              std::string::npos)
        << Messages()[0];

    // A small file asked for at a size beyond the device is refused as well.
    const std::vector<uint8_t> small = MakeDds(Format::A8R8G8B8, 4, 4, 1);
    Messages().clear();
    EXPECT_EQ(CreateTextureFromFileInMemoryEx(m_device, small.data(), small.size(), 9000, 9000, 1, 0,
                                              Format::Unknown, Pool::Managed, FILTER_None, FILTER_None, 0, nullptr,
                                              &tex),
              kErrOutOfMemory);
    EXPECT_EQ(Messages().size(), 1u);
    // At the device's size it loads.
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(m_device, small.data(), small.size(), 8192, 4, 1, 0, Format::Unknown,
                                              Pool::Managed, FILTER_None, FILTER_None, 0, nullptr, &tex),
              kOk);
    SafeRelease(tex);
}

} // namespace
