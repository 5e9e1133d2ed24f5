// kyvnavgen <mode> ...: the navigation mesh tool. Modes:
//   write <description.txt> <out.nmb>   writes the file the text describes
//                                       (format in NavGen.h)
// Exits 0 when the mode did its work, 1 otherwise (with a line on stderr).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/navgen/NavGen.h"

namespace {

int RunWrite(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kyvnavgen write <description.txt> <out.nmb>\n");
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kyvnavgen: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kyv::navgen::NavMeshDesc mesh;
    std::string error;
    if (!kyv::navgen::ParseDescription(text, &mesh, &error)) {
        std::fprintf(stderr, "kyvnavgen: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = kyv::navgen::EncodeNavMesh(mesh);
    const std::filesystem::path outPath(argv[3]);
    std::error_code ignored;
    if (outPath.has_parent_path()) std::filesystem::create_directories(outPath.parent_path(), ignored);
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
        std::fprintf(stderr, "kyvnavgen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

struct Mode {
    const char* name;
    int (*run)(int argc, char** argv); // the whole command line
};

const Mode kModes[] = {
    {"write", RunWrite},
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2)
        for (const Mode& mode : kModes)
            if (std::strcmp(argv[1], mode.name) == 0) return mode.run(argc, argv);
    std::fprintf(stderr, "usage: kyvnavgen write <description.txt> <out.nmb>\n");
    return 1;
}
