// The west hall's creatures in the real program, headless: the demo level
// loads with its squad and two creatures, the world graph is saved in both
// forms, every creature is deactivated and activated again, and the run ends
// cleanly with no ERROR line. The entity list names two BaseMonster rows (and
// the spawner's prototype and the copies it has added by then) and a Squad
// row; the binary graph file starts with its tag and version 1 and holds at
// least 12 nodes and 12 links.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"
#include "support/ListedClasses.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class MonstersRun : public test::GameRun {};

std::vector<uint8_t> MonstersRunReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int32_t MonstersRunInt(const std::vector<uint8_t>& bytes, size_t at) {
    const uint32_t value = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                           uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24;
    return int32_t(value);
}

TEST_F(MonstersRun, TheWestHallsSquadLoadsAndTheWorldGraphIsSaved) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; wg_save wgout; npc_deactivateAll; npc_activateAll; e_list; con_dump c.txt; quit"}),
        0)
        << Stderr();
    std::istringstream lines(GameLog());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string dump = test::ReadFile(m_userFolder + "/c.txt");
    std::map<std::string, int> listed = test::LastListedClasses(dump);
    // The west hall's two and the spawner's prototype, with the copies the
    // spawner, out of sight, has added by then (at most its limit).
    EXPECT_GE(listed["BaseMonster"], 3) << dump;
    EXPECT_LE(listed["BaseMonster"], 3 + levelgen::kDemoSpawnerMaxSpawn) << dump;
    // The west hall's, the east hall's soldiers' and the Surgeon's.
    EXPECT_EQ(listed["Squad"], 3) << dump;
    EXPECT_EQ(listed["Soldier"], 2) << dump;
    EXPECT_EQ(listed["Hunter"], 1) << dump;

    const std::vector<uint8_t> binary = MonstersRunReadBytes(m_userFolder + "/wgout.wgb");
    ASSERT_GE(binary.size(), 28u) << "no world graph in " << m_userFolder;
    EXPECT_EQ(std::memcmp(binary.data(), "KYV_WORLD_GRAPH", 16), 0); // the tag and its zero
    EXPECT_EQ(MonstersRunInt(binary, 16), 1);
    EXPECT_GE(MonstersRunInt(binary, 20), 12);
    EXPECT_GE(MonstersRunInt(binary, 24), 12);
    EXPECT_NE(test::ReadFile(m_userFolder + "/wgout.wga").find("WorldGraph"), std::string::npos);
}

} // namespace
} // namespace kyv
