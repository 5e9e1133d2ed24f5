// kyvpsysgen <data folder>: writes the bundled demo particle effects
// (particles/demo/*.psys, see PsysDemo.h) into a laid-out data folder.
#include <cstdio>
#include <string>

#include "tools/psysgen/PsysDemo.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kyvpsysgen <data folder>\n");
        return 2;
    }
    std::string error;
    if (!kyv::psysgen::WriteDemoEffects(argv[1], &error)) {
        std::fprintf(stderr, "kyvpsysgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
