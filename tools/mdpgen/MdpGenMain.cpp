// kyvmdpgen [--image] <description.txt> <out>: writes the collision model
// file (.mdp) the text describes (format in MdpGen.h); with --image, only the
// collision image (the chunk's data, as the fuzz corpus holds it). Exits 0
// when the file is written, 1 otherwise (with a line on stderr).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/mdpgen/MdpGen.h"

int main(int argc, char** argv) {
    const bool imageOnly = argc == 4 && std::strcmp(argv[1], "--image") == 0;
    if (argc != 3 && !imageOnly) {
        std::fprintf(stderr, "usage: kyvmdpgen [--image] <description.txt> <out>\n");
        return 1;
    }
    argv += imageOnly ? 1 : 0;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kyvmdpgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kyv::mdpgen::ModelDesc model;
    std::string error;
    if (!kyv::mdpgen::ParseDescription(text, &model, &error)) {
        std::fprintf(stderr, "kyvmdpgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> file =
        imageOnly ? kyv::mdpgen::EncodeCollisionImage(model) : kyv::mdpgen::EncodeMdpFile(model);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (file.empty() ||
        !out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()))) {
        std::fprintf(stderr, "kyvmdpgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
