// kyvvideogen <data folder>: writes the bundled demo video into a laid-out
// data folder.
#include <cstdio>
#include <string>

#include "tools/videogen/VideoGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvvideogen <data folder>\n");
        return 2;
    }
    std::string error;
    if (!kyv::videogen::WriteDemoData(argv[1], &error)) {
        std::fprintf(stderr, "kyvvideogen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
