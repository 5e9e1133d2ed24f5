// kyvuigen <source.txt> <out folder>: writes each sprite animation file the
// source describes (format in demo/menu_glow.txt and UiGen.h) as
// <out folder>/<name>.sanim.
// kyvuigen images <data folder>: writes the demo's UI pictures (DemoUiImages)
// as TGA files below the data folder (textures/ui/...).
// Exits 0 when every file is written, 1 otherwise (with a line on stderr).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/GfxImage.h"
#include "tools/uigen/UiGen.h"

namespace {

bool WriteBytes(const std::filesystem::path& path, const void* data, size_t size) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream.write(static_cast<const char*>(data), std::streamsize(size))) {
        std::fprintf(stderr, "kyvuigen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

int WriteImages(const std::filesystem::path& data) {
    using namespace kyv::gfx;
    for (const kyv::uigen::UiGenImage& picture : kyv::uigen::DemoUiImages()) {
        ImageData image;
        image.info.width = picture.width;
        image.info.height = picture.height;
        image.info.format = Format::A8R8G8B8;
        // A8R8G8B8 is stored B, G, R, A: the little-endian bytes of ARGB.
        std::vector<uint8_t> pixels(picture.argb.size() * 4);
        for (size_t i = 0; i < picture.argb.size(); ++i) {
            const uint32_t argb = picture.argb[i];
            for (size_t b = 0; b < 4; ++b) pixels[i * 4 + b] = uint8_t(argb >> (8 * b));
        }
        image.levels.push_back(std::move(pixels));
        std::vector<uint8_t> bytes;
        if (Failed(EncodeImageFile(image, ImageFileFormat::Tga, &bytes))) {
            std::fprintf(stderr, "kyvuigen: cannot encode %s\n", picture.path.c_str());
            return 1;
        }
        if (!WriteBytes(data / picture.path, bytes.data(), bytes.size())) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "images") == 0) return WriteImages(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kyvuigen <source.txt> <out folder> | kyvuigen images <data folder>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kyvuigen: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<kyv::uigen::SanimNamedFile> files;
    std::string error;
    if (!kyv::uigen::ParseSanimSource(text, &files, &error)) {
        std::fprintf(stderr, "kyvuigen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    for (const kyv::uigen::SanimNamedFile& file : files) {
        const std::string out = kyv::uigen::WriteSpriteAnimation(file.file);
        if (!WriteBytes(folder / (file.name + ".sanim"), out.data(), out.size())) return 1;
    }
    return 0;
}
