#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxImage.h"
#include "platform/gfx/RecordingDevice.h"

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

} // namespace
