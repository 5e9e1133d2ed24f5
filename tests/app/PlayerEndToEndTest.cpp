// The on-foot player in the real program, headless on the demo level: the
// free camera is placed over the road, the level's player ("Player", from
// demo_player) is moved there, falls to the ground (a hundred frames more than the first
// thirty: under the sanitizers a slow frame's time is cut, and the fall of
// 5 m may take longer) and is seen through the character camera (mode 6) with and
// without the dynamic entities (ten frames between a picture and the switch
// on either side of it: a picture is taken a few frames after it is asked
// for), the trace tests run from it, and the game
// is saved, its map written, loaded again and its map written once more.
// The run ends cleanly: no ERROR line but those of the player's states,
// which come with later work ("Could not find state"), no failed load; the
// player is listed, both trace tests report their time, the player is drawn
// in the lower middle of the picture, and the loaded game puts it where the
// saved one had it.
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
#include "tools/levelgen/LevelGenLandscape.h"

namespace kyv {
namespace {

class PlayerRun : public test::GameRun {};

// The positions of the saved entities made from the def, in file order.
std::vector<std::vector<float>> PlayerRunSavedPositions(const std::string& path, const char* def) {
    std::vector<std::vector<float>> out;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return out;
    for (pugi::xml_node e : saved.child("Scene").child("EntityContainer").children("Entity")) {
        if (std::string(e.attribute("Def").value()) != def) continue;
        std::vector<float> p(3);
        if (std::sscanf(e.attribute("Pos").value(), "%f %f %f", &p[0], &p[1], &p[2]) == 3) out.push_back(p);
    }
    return out;
}

struct PlayerPicture {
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

// Pixels of the lower middle (x from 0.3 to 0.7 of the width, y from the
// middle down) that end a run of six pixels across differing by more than
// 24 in a channel: a body, not the rain's thin streaks.
int PlayerRunLowerMiddleBlob(const PlayerPicture& a, const PlayerPicture& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return 0;
    const int x0 = int(0.3 * a.width), x1 = int(0.7 * a.width), y0 = a.height / 2, y1 = a.height;
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        int run = 0;
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &a.rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
            const unsigned char* q = &b.rgb[(size_t(y) * size_t(b.width) + size_t(x)) * 3];
            const bool differs =
                std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])}) > 24;
            run = differs ? run + 1 : 0;
            if (run >= 6) ++count;
        }
    }
    return count;
}

TEST_F(PlayerRun, ThePlayerIsSeenFromBehindTracesAndComesBackFromASave) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; cam_fly -14 3 -62 0 -0.1 1; wait 2; e_setProperty Player pos \"-14 3 -62\"; "
             "set cam_mode 6; wait 30; "
             "wait 100; "
             "g_screenshot p1; wait 10; set g_drawDynamic 0; wait 3; wait 10; g_screenshot p0; wait 10; "
             "set g_drawDynamic 1; "
             "testTraceLines 100; testEntityVisible 10; con_dump t.txt; testSave; wait 5; testMapSave a.xml; "
             "testLoad; "
             "wait 10; testMapSave b.xml; e_list; con_dump c.txt; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    const std::string dump = test::ReadFile(m_userFolder + "/c.txt");
    ASSERT_FALSE(dump.empty()) << "no c.txt in " << m_userFolder;
    for (const std::string* text : {&log, &dump}) {
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("ERROR") == std::string::npos) continue;
            EXPECT_NE(line.find("Could not find state"), std::string::npos) << line;
        }
        EXPECT_EQ(text->find("Failed to load game"), std::string::npos);
    }

    EXPECT_GE(test::LastListedClasses(dump)["PlayerCharacter"], 1) << dump;
    // The traces' times, dumped before the listing pushes them out of the
    // console's last few hundred rows.
    const std::string both = log + dump + test::ReadFile(m_userFolder + "/t.txt");
    EXPECT_NE(both.find("Total time for 100 trace lines:"), std::string::npos) << dump;
    EXPECT_NE(both.find("Total time for 10 trace lines:"), std::string::npos) << dump;

    PlayerPicture drawn, hidden;
    const std::string shots = m_userFolder + "/Screenshots/";
    ASSERT_TRUE(drawn.Load(shots + "p1.tga")) << stbi_failure_reason();
    ASSERT_TRUE(hidden.Load(shots + "p0.tga")) << stbi_failure_reason();
    EXPECT_GE(PlayerRunLowerMiddleBlob(drawn, hidden), 2000);

    const auto saved = PlayerRunSavedPositions(m_userFolder + "/a.xml", "demo_player");
    const auto loaded = PlayerRunSavedPositions(m_userFolder + "/b.xml", "demo_player");
    ASSERT_EQ(saved.size(), 1u) << log;
    ASSERT_EQ(loaded.size(), 1u) << log;
    const float moved =
        std::hypot(loaded[0][0] - saved[0][0], loaded[0][1] - saved[0][1], loaded[0][2] - saved[0][2]);
    EXPECT_LE(moved, 0.05f) << "saved at " << saved[0][0] << " " << saved[0][1] << " " << saved[0][2]
                            << ", loaded at " << loaded[0][0] << " " << loaded[0][1] << " " << loaded[0][2];
    for (float v : loaded[0]) EXPECT_TRUE(std::isfinite(v));
    // Fallen from the camera's place onto the ground below it, and resting.
    EXPECT_NEAR(saved[0][0], -14.0f, 0.3f);
    EXPECT_NEAR(saved[0][2], -62.0f, 0.3f);
    EXPECT_NEAR(saved[0][1], levelgen::DemoLandscapeHeight(saved[0][0], saved[0][2]), 0.3f);
}

} // namespace
} // namespace kyv
