// kyvuigen <source.txt> <out folder>: writes each sprite animation file the
// source describes (format in demo/menu_glow.txt and UiGen.h) as
// <out folder>/<name>.sanim. Exits 0 when every file is written, 1 otherwise
// (with a line on stderr).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/uigen/UiGen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kyvuigen <source.txt> <out folder>\n");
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
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    for (const kyv::uigen::SanimNamedFile& file : files) {
        const std::filesystem::path path = folder / (file.name + ".sanim");
        const std::string out = kyv::uigen::WriteSpriteAnimation(file.file);
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        if (!stream.write(out.data(), std::streamsize(out.size()))) {
            std::fprintf(stderr, "kyvuigen: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
