// kyvtexgen <data folder>: writes the demo textures that the data does not
// carry as files, through the graphics layer's image encoder:
// - textures/misc/no_texture.tga, the default texture: a 64x64 checker of
//   8x8 magenta and black squares, easy to tell apart in a read-back;
// - textures/misc/mips.dds, 64x64 with its full chain, each level one flat
//   colour (kMipColors), for the mip-level view;
// - textures/slides/*.tga, the pictures of the logo and credits slideshows:
//   256x128, a diagonal blend between two colours per picture (kSlides);
// - textures/cubemaps/reflection_for_dynamics.dds, the static reflection of
//   the scene: a cube map of 8x8 faces, one flat colour per face
//   (kReflectionFaces), bound while the dynamic cube map is off;
// - textures/decals/*.tga, the demo decal kinds' textures (TexGenDecals.h);
// - textures/misc/tools*.tga, the flat-colour tool textures of the debug
//   views (TexGenTools.h);
// - textures/misc/no_model.dds and textures/particles/*.dds, the particle
//   sprites of the default effect and the demo effects, and the gates'
//   light flare textures/flares/gate_light.dds and the lens flares' default
//   textures/star_smooth.dds (TexGenParticles.h);
// - textures/ui/level_*.tga, the pictures of the options panel's level cards
//   (TexGenLevelCards.h);
// - textures/effects/projectors/*.tga, the projectors' pictures
//   (TexGenProjectors.h);
// - textures/tailMap1.dds and textures/tailMap2.dds, the slash tails' maps
//   (TexGenSlashTail.h).
// Exits 0 when every file is written, 1 otherwise (with a line on stderr).
//
// kyvtexgen check <data folder>: names on stderr every texture the laid-out
// data refers to that no file serves (TexCheck.h); exits 1 when there is one.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TexGenDecals.h"
#include "TexGenLevelCards.h"
#include "TexGenParticles.h"
#include "TexGenProjectors.h"
#include "TexGenSlashTail.h"
#include "TexCheck.h"
#include "TexGenTools.h"
#include "platform/gfx/GfxImage.h"

namespace {

using namespace kyv::gfx;

// A8R8G8B8 values of the mip levels, level 0 first.
constexpr uint32_t kMipColors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                   0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
constexpr uint32_t kCheckerA = 0xFFFF00FF, kCheckerB = 0xFF000000;
constexpr uint32_t kSize = 64, kSquare = 8;

// The slide pictures: name, top-left colour, bottom-right colour.
struct SlidePicture {
    const char* name;
    uint32_t from;
    uint32_t to;
};
constexpr SlidePicture kSlides[] = {
    {"logo_studio", 0xFF1A2A6C, 0xFFB21F1F}, {"logo_engine", 0xFF0F2027, 0xFF2C9C6A},
    {"credits_1", 0xFF232526, 0xFF6D7A8C},   {"credits_2", 0xFF3A1C71, 0xFFD76D77},
    {"credits_3", 0xFF134E5E, 0xFF71B280},   {"final_credits", 0xFF000000, 0xFFC9A227},
};
constexpr uint32_t kSlideWidth = 256, kSlideHeight = 128;

// A8R8G8B8 values of the static reflection's faces, in the cube order +X,
// -X, +Y, -Y, +Z, -Z: a sky above, ground below and four muted horizons.
constexpr uint32_t kReflectionFaces[6] = {0xFF9A7B5C, 0xFF6F8A9E, 0xFFB4D2F0,
                                          0xFF4A4034, 0xFF8C9A6E, 0xFF7A6E8C};
constexpr uint32_t kReflectionEdge = 8;

uint32_t BlendColour(uint32_t from, uint32_t to, uint32_t step, uint32_t steps) {
    uint32_t out = 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= ((a * (steps - step) + b * step) / steps) << shift;
    }
    return out;
}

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
    if (argc == 3 && std::string(argv[1]) == "check") {
        const std::vector<kyv::texcheck::TextureReference> missing = kyv::texcheck::FindMissingTextures(argv[2]);
        for (const auto& reference : missing)
            std::fprintf(stderr, "kyvtexgen: missing texture '%s' (named by '%s')\n", reference.name.c_str(),
                         reference.from.c_str());
        return missing.empty() ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvtexgen <data folder> | kyvtexgen check <data folder>\n");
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

    bool ok = Write(misc / "no_texture.tga", checker, ImageFileFormat::Tga) &&
              Write(misc / "mips.dds", mips, ImageFileFormat::Dds);

    const std::filesystem::path slides = std::filesystem::path(argv[1]) / "textures" / "slides";
    for (const SlidePicture& slide : kSlides) {
        ImageData picture;
        picture.info.width = kSlideWidth;
        picture.info.height = kSlideHeight;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(kSlideWidth) * kSlideHeight * 4);
        const uint32_t steps = kSlideWidth + kSlideHeight - 2;
        for (uint32_t y = 0; y < kSlideHeight; ++y)
            for (uint32_t x = 0; x < kSlideWidth; ++x)
                Put(picture.levels[0], size_t(y) * kSlideWidth + x,
                    BlendColour(slide.from, slide.to, x + y, steps));
        ok = ok && Write(slides / (std::string(slide.name) + ".tga"), picture, ImageFileFormat::Tga);
    }

    ImageData reflection;
    reflection.info.width = kReflectionEdge;
    reflection.info.height = kReflectionEdge;
    reflection.info.format = Format::A8R8G8B8;
    reflection.info.resourceType = ResourceType::CubeTexture;
    reflection.faces = 6;
    for (uint32_t face = 0; face < 6; ++face) {
        std::vector<uint8_t> pixels(size_t(kReflectionEdge) * kReflectionEdge * 4);
        for (size_t i = 0; i < size_t(kReflectionEdge) * kReflectionEdge; ++i)
            Put(pixels, i, kReflectionFaces[face]);
        reflection.levels.push_back(std::move(pixels));
    }
    const std::filesystem::path cubemaps = std::filesystem::path(argv[1]) / "textures" / "cubemaps";
    ok = ok && Write(cubemaps / "reflection_for_dynamics.dds", reflection, ImageFileFormat::Dds);

    const std::filesystem::path decals = std::filesystem::path(argv[1]) / "textures" / "decals";
    for (const kyv::texgen::DecalTexture& decal : kyv::texgen::kDecalTextures) {
        ImageData picture;
        picture.info.width = decal.width;
        picture.info.height = decal.height;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(decal.width) * decal.height * 4);
        const std::vector<uint32_t> pixels = kyv::texgen::DecalPixels(decal);
        for (size_t i = 0; i < pixels.size(); ++i)
            Put(picture.levels[0], i, pixels[i]);
        ok = ok && Write(decals / (std::string(decal.name) + ".tga"), picture, ImageFileFormat::Tga);
    }

    for (const kyv::texgen::ToolTexture& tool : kyv::texgen::kToolTextures) {
        ImageData picture;
        picture.info.width = kyv::texgen::kToolTextureEdge;
        picture.info.height = kyv::texgen::kToolTextureEdge;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(kyv::texgen::kToolTextureEdge) * kyv::texgen::kToolTextureEdge * 4);
        const std::vector<uint32_t> pixels = kyv::texgen::ToolTexturePixels(tool);
        for (size_t i = 0; i < pixels.size(); ++i)
            Put(picture.levels[0], i, pixels[i]);
        ok = ok && Write(misc / (std::string(tool.name) + ".tga"), picture, ImageFileFormat::Tga);
    }

    for (const kyv::texgen::ParticleTexture& particle : kyv::texgen::kParticleTextures) {
        ImageData picture;
        picture.info.width = particle.frameSize * particle.frames;
        picture.info.height = particle.frameSize;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(picture.info.width) * picture.info.height * 4);
        const std::vector<uint32_t> pixels = kyv::texgen::ParticlePixels(particle);
        for (size_t i = 0; i < pixels.size(); ++i)
            Put(picture.levels[0], i, pixels[i]);
        ok = ok && Write(std::filesystem::path(argv[1]) / (std::string(particle.name) + ".dds"), picture,
                         ImageFileFormat::Dds);
    }

    const std::filesystem::path ui = std::filesystem::path(argv[1]) / "textures" / "ui";
    for (const kyv::texgen::LevelCardPicture& card : kyv::texgen::kLevelCards) {
        ImageData picture;
        picture.info.width = kyv::texgen::kLevelCardWidth;
        picture.info.height = kyv::texgen::kLevelCardHeight;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(picture.info.width) * picture.info.height * 4);
        const std::vector<uint32_t> pixels = kyv::texgen::LevelCardPixels(card);
        for (size_t i = 0; i < pixels.size(); ++i)
            Put(picture.levels[0], i, pixels[i]);
        ok = ok && Write(ui / (std::string(card.name) + ".tga"), picture, ImageFileFormat::Tga);
    }

    for (const kyv::texgen::ProjectorTexture& projector : kyv::texgen::kProjectorTextures) {
        ImageData picture;
        picture.info.width = projector.edge;
        picture.info.height = projector.edge;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(projector.edge) * projector.edge * 4);
        const std::vector<uint32_t> pixels = kyv::texgen::ProjectorPixels(projector);
        for (size_t i = 0; i < pixels.size(); ++i)
            Put(picture.levels[0], i, pixels[i]);
        ok = ok && Write(std::filesystem::path(argv[1]) / (std::string(projector.name) + ".tga"), picture,
                         ImageFileFormat::Tga);
    }

    for (const kyv::texgen::SlashTailMap& map : kyv::texgen::kSlashTailMaps) {
        ImageData picture;
        picture.info.width = map.width;
        picture.info.height = map.height;
        picture.info.format = Format::A8R8G8B8;
        picture.levels.emplace_back(size_t(map.width) * map.height * 4);
        const std::vector<uint32_t> pixels = kyv::texgen::SlashTailMapPixels(map);
        for (size_t i = 0; i < pixels.size(); ++i)
            Put(picture.levels[0], i, pixels[i]);
        ok = ok && Write(std::filesystem::path(argv[1]) / (std::string(map.name) + ".dds"), picture,
                         ImageFileFormat::Dds);
    }
    return ok ? 0 : 1;
}
