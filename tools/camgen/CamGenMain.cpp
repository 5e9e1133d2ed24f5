// kyvcamgen <description.txt> <out.cam>: writes the camera file the text
// describes (format in CamGen.h). Exits 0 when the file is written, 1
// otherwise (with a line on stderr).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/camgen/CamGen.h"

// Reads the whole text, parses it, encodes it and only then opens the output, so a description
// that does not parse leaves an existing output file as it was.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kyvcamgen <description.txt> <out.cam>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kyvcamgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kyv::camgen::CameraFileDesc file;
    std::string error;
    if (!kyv::camgen::ParseDescription(text, &file, &error)) {
        std::fprintf(stderr, "kyvcamgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = kyv::camgen::EncodeCameraFile(file);
    const std::filesystem::path outPath(argv[2]);
    // A folder that cannot be created is not reported here; opening the file in it then fails, and
    // the write below reports that.
    std::error_code ignored;
    if (outPath.has_parent_path()) std::filesystem::create_directories(outPath.parent_path(), ignored);
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    // An empty result means the encoder gave up, and is tested first so that nothing is written. A
    // stream that did not open also fails the write, so it needs no test of its own.
    if (bytes.empty() || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
        std::fprintf(stderr, "kyvcamgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
