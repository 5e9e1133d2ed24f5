// The track's zombies in the real program, headless, at the fixed step: the
// free camera looks at demo_zombie_1 from 12 units behind it and shoots the
// picture with and without the dynamic entities (ten frames apart: the
// drawn frame trails the game's by a few); the level is saved twice
// 200 frames apart; then the player's truck is dropped at the camera and
// driven ahead through the zombies for 300 frames. The run ends cleanly with
// no ERROR line, the three zombie classes are listed, a zombie walked
// between the saves, the drive left more ragdolls or gib pieces than there
// were before it, and the zombie is drawn in the middle of the picture.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"
#include "support/ListedClasses.h"

namespace kyv {
namespace {

class ZombiesRun : public test::GameRun {};

constexpr const char* kZombieDefs[] = {"demo_zombie", "demo_zombie_armed", "demo_zombie_bomb"};

// Positions by entity name of the saved entities made from the defs.
std::map<std::string, std::vector<float>> SavedZombiePositions(const std::string& path) {
    std::map<std::string, std::vector<float>> out;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return out;
    for (pugi::xml_node e : saved.child("Scene").child("EntityContainer").children("Entity")) {
        const std::string def = e.attribute("Def").value();
        if (std::find(std::begin(kZombieDefs), std::end(kZombieDefs), def) == std::end(kZombieDefs)) continue;
        std::vector<float> p(3);
        if (std::sscanf(e.attribute("Pos").value(), "%f %f %f", &p[0], &p[1], &p[2]) == 3)
            out[e.attribute("Name").value()] = p;
    }
    return out;
}

struct ZombiePicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (!data) return false;
        rgb.assign(data, data + size_t(width) * size_t(height) * 3);
        stbi_image_free(data);
        return true;
    }
};

// Pixels of the picture's middle (x from a quarter to 0.72, y from 0.4 to
// 0.9: where the zombie stands, short of the truck at the right) that end a
// run of nine pixels across which differ by more than 24 in a channel. The
// rain's streaks are thinner than that; a body is wider.
int MiddleBlobPixels(const ZombiePicture& a, const ZombiePicture& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return 0;
    const int x0 = a.width / 4, x1 = int(0.72 * a.width), y0 = int(0.4 * a.height), y1 = int(0.9 * a.height);
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        int run = 0;
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &a.rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
            const unsigned char* q = &b.rgb[(size_t(y) * size_t(b.width) + size_t(x)) * 3];
            const bool differs =
                std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])}) > 24;
            run = differs ? run + 1 : 0;
            if (run >= 9) ++count;
        }
    }
    return count;
}

TEST_F(ZombiesRun, AZombieWalksIsDrawnAndTheDriveLeavesRemains) {
    m_runSeconds = 300; // six hundred frames in software under the sanitizers
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set timer_fixedstep 1; wait 30; cam_fly -20 3 -62 0 -0.15 1; wait 40; g_screenshot z1; "
             "set g_drawDynamic 0; wait 10; g_screenshot z0; set g_drawDynamic 1; testMapSave a.xml; "
             "wait 100; wait 100; testMapSave b.xml; e_list; con_dump before.txt; veh_drop; "
             "+veh_throttleFwd; wait 100; wait 100; wait 100; -veh_throttleFwd; e_list; con_dump ents.txt; "
             "quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string dumpBefore = test::ReadFile(m_userFolder + "/before.txt");
    const std::string dumpAfter = test::ReadFile(m_userFolder + "/ents.txt");
    std::map<std::string, int> listedBefore = test::LastListedClasses(dumpBefore);
    std::map<std::string, int> listedAfter = test::LastListedClasses(dumpAfter);
    for (const char* name : {"BaseZombie", "ArmedZombie", "ExplosiveZombie"})
        EXPECT_GE(listedBefore[name], 1) << name << "\n" << dumpBefore;
    // What the drive left: ragdolls (whole or chopped) and gib pieces.
    auto remains = [](std::map<std::string, int>& listed) {
        return listed["RagdollEntity"] + listed["SimpleGib"];
    };
    EXPECT_GT(remains(listedAfter), remains(listedBefore)) << dumpAfter;

    const auto before = SavedZombiePositions(m_userFolder + "/a.xml");
    const auto after = SavedZombiePositions(m_userFolder + "/b.xml");
    ASSERT_EQ(before.size(), 4u);
    float farthest = 0.0f;
    for (const auto& [name, p] : before) {
        const auto later = after.find(name);
        ASSERT_NE(later, after.end()) << name;
        farthest = std::max(farthest, std::hypot(p[0] - later->second[0], p[2] - later->second[2]));
    }
    EXPECT_GE(farthest, 1.0f);

    ZombiePicture drawn, hidden;
    const std::string shots = m_userFolder + "/Screenshots/";
    ASSERT_TRUE(drawn.Load(shots + "z1.tga")) << stbi_failure_reason();
    ASSERT_TRUE(hidden.Load(shots + "z0.tga")) << stbi_failure_reason();
    EXPECT_GE(MiddleBlobPixels(drawn, hidden), 500);
}

} // namespace
} // namespace kyv
