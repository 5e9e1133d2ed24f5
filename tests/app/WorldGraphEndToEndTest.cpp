// The world graph in the real program, headless on the bundled demo level:
// the level loads the linked graph the build made for it (the doorway
// between the halls linked for every hull) and saves it back unchanged in
// both forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/GameRun.h"

namespace kyv {
namespace {

class WorldGraphRun : public test::GameRun {};

uint32_t GraphWord(const std::string& image, size_t offset) {
    uint32_t value = 0;
    if (image.size() >= offset + 4) std::memcpy(&value, image.data() + offset, 4);
    return value;
}

float GraphFloat(const std::string& image, size_t offset) {
    float value = 0.0f;
    if (image.size() >= offset + 4) std::memcpy(&value, image.data() + offset, 4);
    return value;
}

TEST_F(WorldGraphRun, TheDemoLevelLoadsItsLinkedGraphAndSavesItBack) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd",
                   "wait 30; wg_save wgout; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("World graph"), std::string::npos) << log;

    const std::string levelFolder = (test::LaidOutData() / "levels" / "demo" / "demo").string();
    const std::string bundled = test::ReadFile(levelFolder + "/worldgraph.wgb");
    ASSERT_GE(bundled.size(), 28u);
    EXPECT_EQ(std::memcmp(bundled.data(), "KYV_WORLD_GRAPH\0", 16), 0);
    EXPECT_EQ(GraphWord(bundled, 16), 1u);
    const uint32_t nodes = GraphWord(bundled, 20), links = GraphWord(bundled, 24);
    EXPECT_GE(nodes, 12u);
    EXPECT_GE(links, 12u);
    ASSERT_EQ(bundled.size(), 28u + 44u * nodes + 16u * links);

    // A link through the doorway (x 16, z 4..12 between the halls) for every hull.
    bool doorway = false;
    for (uint32_t l = 0; l < links; ++l) {
        const size_t record = 28 + 44 * size_t(nodes) + 16 * size_t(l);
        const uint32_t from = GraphWord(bundled, record), to = GraphWord(bundled, record + 4);
        ASSERT_LT(from, nodes);
        ASSERT_LT(to, nodes);
        const float fromX = GraphFloat(bundled, 28 + 44 * size_t(from));
        const float toX = GraphFloat(bundled, 28 + 44 * size_t(to));
        const float fromZ = GraphFloat(bundled, 28 + 44 * size_t(from) + 8);
        if (fromX < 16.0f && toX > 16.0f && fromZ > 4.0f && fromZ < 12.0f &&
            GraphWord(bundled, record + 8) == 0x7Fu)
            doorway = true;
    }
    EXPECT_TRUE(doorway);

    EXPECT_TRUE(test::ReadFile(m_userFolder + "/wgout.wgb") == bundled)
        << "wgout.wgb differs from the bundled graph";
    EXPECT_TRUE(test::ReadFile(m_userFolder + "/wgout.wga") ==
                test::ReadFile(levelFolder + "/worldgraph.wga"));
}

} // namespace
} // namespace kyv
