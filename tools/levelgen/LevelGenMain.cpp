// kyvlevelgen demo <folder>: writes the bundled demo level into the folder
// (data/levels/demo: the landscape names its surface description by that
// data name): demo.map, the zone file demo_zones.mdl with its skin file and
// the floor texture, the landscape demo_zones.land with its base maps,
// surface description and textures, the irradiance demo_zones.ird, and the
// grass, grass.dat with its area's colour and light maps, and the placed
// decals, demo/decals.dat and extra/decals.dat (see MakeDemoLevel), and the
// world graph's points demo/worldgraph.wga. Exits 0 when every file is written, 1 otherwise (with a
// line on stderr).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/levelgen/LevelGen.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "demo") != 0) {
        std::fprintf(stderr, "usage: kyvlevelgen demo <folder>\n");
        return 1;
    }
    if (!kyv::levelgen::WriteLevel(kyv::levelgen::MakeDemoLevel(), argv[2]) ||
        !kyv::levelgen::WriteDemoScene(argv[2]) || !kyv::levelgen::WriteDemoWorldGraph(argv[2])) {
        std::fprintf(stderr, "kyvlevelgen: cannot write the demo level into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
