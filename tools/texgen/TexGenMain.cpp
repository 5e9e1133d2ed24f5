// kyvtexgen <data folder>: writes the demo textures that the data does not
// carry as files, through the graphics layer's image encoder:
// - textures/misc/no_texture.tga, the default texture: a 64x64 checker of
//   8x8 magenta and black squares, easy to tell apart in a read-back;
// - textures/misc/mips.dds, 64x64 with its full chain, each level one flat
//   colour (kMipColors), for the mip-level view.
// Exits 0 when both files are written, 1 otherwise (with a line on stderr).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/GfxImage.h"

namespace {

using namespace kyv::gfx;

// A8R8G8B8 values of the mip levels, level 0 first.
constexpr uint32_t kMipColors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                   0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
constexpr uint32_t kCheckerA = 0xFFFF00FF, kCheckerB = 0xFF000000;
constexpr uint32_t kSize = 64, kSquare = 8;

void Put(std::vector<uint8_t>& pixels, size_t index, uint32_t argb) {
    pixels[index * 4 + 0] = uint8_t(argb);
    pixels[index * 4 + 1] = uint8_t(argb >> 8);
    pixels[index * 4 + 2] = uint8_t(argb >> 16);
    pixels[index * 4 + 3] = uint8_t(argb >> 24);
}

bool Write(const std::filesystem::path& path, const ImageData& image, ImageFileFormat format) {
    std::vector<uint8_t> bytes;
    const Result r = EncodeImageFile(image, format, &bytes);
    if (Failed(r)) {
        std::fprintf(stderr, "kyvtexgen: cannot encode %s (0x%08X)\n", path.c_str(), uint32_t(r));
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "kyvtexgen: cannot write %s\n", path.c_str());
        if (f)
            std::fclose(f);
        return false;
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvtexgen <data folder>\n");
        return 1;
    }
    const std::filesystem::path misc = std::filesystem::path(argv[1]) / "textures" / "misc";

    ImageData checker;
    checker.info.width = kSize;
    checker.info.height = kSize;
    checker.info.format = Format::A8R8G8B8;
    checker.levels.emplace_back(size_t(kSize) * kSize * 4);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            Put(checker.levels[0], size_t(y) * kSize + x, ((x / kSquare + y / kSquare) & 1) ? kCheckerB : kCheckerA);

    ImageData mips;
    mips.info.width = kSize;
    mips.info.height = kSize;
    mips.info.format = Format::A8R8G8B8;
    mips.info.mipLevels = sizeof kMipColors / sizeof kMipColors[0];
    for (uint32_t level = 0, side = kSize; level < mips.info.mipLevels; ++level, side /= 2) {
        std::vector<uint8_t> pixels(size_t(side) * side * 4);
        for (size_t i = 0; i < size_t(side) * side; ++i)
            Put(pixels, i, kMipColors[level]);
        mips.levels.push_back(std::move(pixels));
    }

    const bool ok = Write(misc / "no_texture.tga", checker, ImageFileFormat::Tga) &&
                    Write(misc / "mips.dds", mips, ImageFileFormat::Dds);
    return ok ? 0 : 1;
}
