// Fuzz target: grass.dat. Each input is merged as a grass file into a fresh
// grass system over three leaves of one hull zone. Every text the system
// opens (the description, wind.dat) reads as a fixed description, and there
// is no model manager, so kinds have no models and blocks are gathered and
// dropped: the reader and the leaf walk run, nothing is drawn. After the
// merge every area index and kind index of a block must be in range and the
// kinds' totals must add up to the blocks' instances.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "scene/GrassSystem.h"
#include "scene/Scene.h"

namespace fuzz_grassdat {

using namespace kyv;

constexpr char kDescription[] = "grass blade { model models\\misc\\blade wind_intensity 0.5 }\n"
                                "grass tuft { alpha_test model models\\misc\\tuft }\n";

struct Leaves {
    SceneZone zone;
    SceneNode nodes[3];
    SceneNode* list[3] = {&nodes[0], &nodes[1], &nodes[2]};

    Leaves() {
        zone.m_bounds.min = Vec3{0, 0, 0};
        zone.m_bounds.max = Vec3{100, 10, 100};
        zone.m_planes.push_back(Plane::Make(Vec3{1, 0, 0}, 0.0f));    // x >= 0
        zone.m_planes.push_back(Plane::Make(Vec3{-1, 0, 0}, -80.0f)); // x <= 80
        const float split[4] = {0, 40, 60, 100};
        for (int i = 0; i < 3; ++i) {
            nodes[i].m_zone = &zone;
            nodes[i].m_cellBox.min = Vec3{split[i], 0, 0};
            nodes[i].m_cellBox.max = Vec3{split[i + 1], 10, 100};
            nodes[i].m_box = nodes[i].m_cellBox;
        }
    }
};

void Check(const GrassSystem& grass) {
    const size_t areas = grass.GetAreas().size();
    if (areas > kGrassMaxAreas) std::abort();
    uint64_t blocks = 0;
    for (const std::vector<GrassBlock>* list : {&grass.GetBlendedBlocks(), &grass.GetTestedBlocks()})
        for (const GrassBlock& block : *list) {
            if (block.area >= areas || block.kind >= grass.GetKindCount()) std::abort();
            if (block.instances.empty()) std::abort();
            blocks += block.instances.size();
        }
    if (blocks != grass.CountInstances()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    static Leaves leaves;
    fuzz::ServeIncludesFrom(reinterpret_cast<const uint8_t*>(kDescription), sizeof(kDescription) - 1);

    fuzz::Reached();
    GrassSystem grass;
    grass.Init();
    grass.LoadGrassImage(data, size, "levels\\fuzz\\grass.dat", leaves.list, 3);
    Check(grass);
    // A second merge of the same file: its areas follow the first's.
    const size_t first = grass.GetAreas().size();
    grass.LoadGrassImage(data, size, "levels\\fuzz\\more\\grass.dat", leaves.list, 3);
    Check(grass);
    if (grass.GetAreas().size() != first && grass.GetAreas().size() != 2 * first) std::abort();
    grass.Shutdown();
    if (!grass.GetAreas().empty() || grass.GetKindCount() != 0) std::abort();
    return 0;
}

} // namespace fuzz_grassdat
