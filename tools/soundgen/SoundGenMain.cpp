// kyvsoundgen <data folder>: writes the bundled demo sounds (settings, banks)
// into a laid-out data folder.
#include <cstdio>
#include <string>

#include "tools/soundgen/SoundGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvsoundgen <data folder>\n");
        return 2;
    }
    std::string error;
    if (!kyv::soundgen::WriteDemoData(argv[1], &error)) {
        std::fprintf(stderr, "kyvsoundgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
