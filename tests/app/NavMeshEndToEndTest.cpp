// The navigation mesh in the real program, headless on the bundled demo
// level: the level loads the mesh the build generated for it, saves it back
// unchanged, and generates a fresh one into the user folder's cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/GameRun.h"

namespace kyv {
namespace {

class NavMeshRun : public test::GameRun {};

uint32_t NavWord(const std::string& image, size_t offset) {
    uint32_t value = 0;
    if (image.size() >= offset + 4) std::memcpy(&value, image.data() + offset, 4);
    return value;
}

// The cells a level file's nodes cover (sizeX * sizeZ each); -1 for a file
// that is not a whole mesh.
int64_t NavCoveredCells(const std::string& image) {
    if (image.size() < 36) return -1;
    const uint32_t nodes = NavWord(image, 28);
    if (image.size() < 36 + size_t(nodes) * 20) return -1;
    const uint32_t links = NavWord(image, 32 + size_t(nodes) * 20);
    if (image.size() != 36 + size_t(nodes) * 20 + size_t(links) * 32) return -1;
    int64_t cells = 0;
    for (uint32_t i = 0; i < nodes; ++i) {
        const size_t record = 32 + size_t(i) * 20;
        cells += int64_t(uint8_t(image[record + 18])) * int64_t(uint8_t(image[record + 19]));
    }
    return cells;
}

TEST_F(NavMeshRun, TheDemoLevelLoadsItsBundledMeshSavesItBackAndGeneratesTheSame) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; nav_save nav; nav_generate; wait 5; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    for (const char* failure :
         {"Navigation Mesh not loaded", "Bad NavMesh", "Scene was changed", "corrupted",
          "is invalid (check collision)", "Cannot create dynamic link", "To many navigation helpers",
          "Failed to create local NavMesh"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;

    const std::string levelFolder = (test::LaidOutData() / "levels" / "demo" / "demo").string();
    const std::string bundled = test::ReadFile(levelFolder + "/navmesh.nmb");
    const std::string bundledSwapped = test::ReadFile(levelFolder + "/navmesh.nmx");
    const int64_t bundledCells = NavCoveredCells(bundled);
    ASSERT_GT(bundledCells, 100) << "the bundled mesh is missing or broken";
    ASSERT_EQ(bundledSwapped.size(), bundled.size());
    EXPECT_EQ(bundledSwapped.substr(0, 16), bundled.substr(0, 16));
    EXPECT_EQ(NavWord(bundledSwapped, 16), 0x06000000u);

    // Saved back: the same bytes, and the same big-endian twin.
    const std::string saved = test::ReadFile(m_userFolder + "/nav.nmb");
    EXPECT_TRUE(saved == bundled) << "nav.nmb differs from the bundled mesh (" << saved.size() << " bytes)";
    EXPECT_TRUE(test::ReadFile(m_userFolder + "/nav.nmx") == bundledSwapped);

    // Generated again in the game: a whole mesh for the same scene, of
    // about the same extent (bodies may have moved since the build's run).
    const std::string generated = test::ReadFile(m_userFolder + "/NavMesh/demo/navmesh.nmb");
    const int64_t generatedCells = NavCoveredCells(generated);
    ASSERT_GT(generatedCells, 0) << "no whole NavMesh/demo/navmesh.nmb";
    EXPECT_EQ(NavWord(generated, 20), NavWord(bundled, 20));
    EXPECT_LE(std::abs(double(generatedCells - bundledCells)), 0.05 * double(bundledCells))
        << generatedCells << " cells against " << bundledCells;
}

} // namespace
} // namespace kyv
