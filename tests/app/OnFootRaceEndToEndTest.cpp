// On foot in the demo level, in the real program, headless at the fixed
// step, with the player's own keys. The player's truck is set down by the
// start grid, more than 35 units from every zombie, so that the walkers by
// the drop point stand still; the player leaves the truck for the level's
// on-foot player (camera mode 6), walks back and left (S and A: the view
// looks along -X) until demo_zombie_2 stands ahead under the crosshair,
// empties the clip of the rifle it starts with (the left mouse button) and
// the zombie falls; then it goes back to the truck (camera mode 2), which
// drives ahead under W. Pictures on foot and in the truck: the crosshair's
// ticks show on foot only. No key is bound to the change of view: the
// console's cam_mode is the game's way. The crosshair is drawn in pixels
// whatever the screen's size: a small window shows it as a large one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "StbImageSupport.h"
#include "support/GameRun.h"
#include "support/ListedClasses.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"
#include "world/entity/RelationshipTable.h"
#include "world/vehicles/VehicleCommands.h"

namespace kyv {
namespace {

class OnFootRaceRun : public test::GameRun {};

// Where the truck is set down: by the start grid, more than 35 units (a
// zombie's look radius) from the walkers and the bomb.
constexpr float kOnFootTruckX = -60.0f, kOnFootTruckZ = -60.0f;

struct OnFootRacePicture : test::RgbShot {
    int Sum(int x, int y) const {
        const uint8_t* p = At(x, y);
        return int(p[0]) + int(p[1]) + int(p[2]);
    }
};

// The distances from the centre (3 to 60 pixels) at which the picture
// carries a bright vertical tick across the centre row on both sides, as
// the crosshair's ticks stand: in five of the seven rows around the centre
// row the pixel is at least 60 (over the three channels) brighter than the
// brighter of the pixels three columns either side, at dx to the right and
// within a column of it to the left. A falling rain streak marks one side.
std::set<int> OnFootRaceTicks(const OnFootRacePicture& picture) {
    const int cx = picture.width / 2, cy = picture.height / 2;
    std::set<int> right, left, both;
    if (cy < 8 || cx < 64 || cx + 64 > picture.width) return both;
    const auto lit = [&](int x) {
        int rows = 0;
        for (int y = cy - 3; y <= cy + 3; ++y)
            if (picture.Sum(x, y) >= std::max(picture.Sum(x - 3, y), picture.Sum(x + 3, y)) + 60) ++rows;
        return rows >= 5;
    };
    for (int dx = 2; dx <= 61; ++dx) {
        if (lit(cx + dx)) right.insert(dx);
        if (lit(cx - dx)) left.insert(dx);
    }
    for (int dx = 3; dx <= 60; ++dx)
        if (right.count(dx) != 0 && (left.count(dx - 1) + left.count(dx) + left.count(dx + 1)) != 0)
            both.insert(dx);
    return both;
}

std::vector<std::string> OnFootRaceProblems(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos ||
            line.find("Script error") != std::string::npos)
            found.push_back(line);
    return found;
}

float OnFootRaceApart(const test::SavedEntityPose& a, const test::SavedEntityPose& b) {
    return std::hypot(a.pos[0] - b.pos[0], a.pos[2] - b.pos[2]);
}

int OnFootRaceRemains(const std::string& dump) {
    std::map<std::string, int> listed = test::LastListedClasses(dump);
    return listed["RagdollEntity"] + listed["SimpleGib"];
}

TEST_F(OnFootRaceRun, ThePlayerLeavesTheTruckShootsAZombieAndDrivesOn) {
    m_runSeconds = 300;
    char drop[96];
    std::snprintf(drop, sizeof drop, "cam_fly %g 4 %g 0 -0.1 1; veh_drop; set cam_mode 2; ",
                  double(kOnFootTruckX), double(kOnFootTruckZ));
    ASSERT_EQ(
        Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
             std::string(
                 "set r_width 320; set r_height 240; set r_fullscreen 0; set timer_fixedstep 1; wait 30; ") +
                 drop +
                 "wait 20; testMapSave truck.xml; set cam_mode 6; wait 20; testMapSave foot.xml; "
                 "in_key s down; in_key a down; wait 100; wait 100; wait 38; in_key s up; in_key a up; "
                 "wait 40; testMapSave walked.xml; e_list; con_dump before.txt; g_screenshot onfoot; wait "
                 "10; "
                 "in_key mouse1 down; wait 100; wait 80; in_key mouse1 up; wait 20; e_list; "
                 "con_dump after.txt; "
                 "testMapSave fought.xml; set cam_mode 2; wait 20; testMapSave back.xml; g_screenshot "
                 "intruck; wait 10; in_key w down; wait 100; in_key w up; testMapSave drove.xml; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(OnFootRaceProblems(log), std::vector<std::string>{}) << log;

    const std::string folder = m_userFolder + "/";
    test::SavedEntityPose truck, foot, walked, back, drove;
    ASSERT_TRUE(test::ReadSavedEntityPose(folder + "truck.xml", ai::kPlayerVehicleName, truck)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(folder + "foot.xml", levelgen::kDemoPlayerEntity, foot)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(folder + "walked.xml", levelgen::kDemoPlayerEntity, walked)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(folder + "back.xml", ai::kPlayerVehicleName, back)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(folder + "drove.xml", ai::kPlayerVehicleName, drove)) << log;
    // The truck was set down where the camera flew.
    EXPECT_NEAR(truck.pos[0], kOnFootTruckX, 1.0f);
    EXPECT_NEAR(truck.pos[2], kOnFootTruckZ, 1.0f);
    // The player stood where the level put it and walked back (+X) and
    // left (+Z) onto the zombies' line.
    EXPECT_NEAR(foot.pos[0], levelgen::kDemoPlayerX, 0.5f);
    EXPECT_NEAR(foot.pos[2], levelgen::kDemoPlayerZ, 0.5f);
    EXPECT_GT(walked.pos[0], foot.pos[0] + 8.0f) << walked.pos[0] << " " << walked.pos[2];
    EXPECT_GT(walked.pos[2], foot.pos[2] + 8.0f) << walked.pos[0] << " " << walked.pos[2];

    // A zombie fell to the rifle: its ragdoll, chopped pieces or gibs.
    const int before = OnFootRaceRemains(test::ReadFile(folder + "before.txt"));
    const int after = OnFootRaceRemains(test::ReadFile(folder + "after.txt"));
    EXPECT_GT(after, before) << test::ReadFile(folder + "after.txt");

    // Back in the truck, W drives it ahead.
    EXPECT_GE(OnFootRaceApart(back, drove), 5.0f)
        << "from " << back.pos[0] << " " << back.pos[2] << " to " << drove.pos[0] << " " << drove.pos[2];

    OnFootRacePicture onFoot, inTruck;
    ASSERT_TRUE(onFoot.Load(folder + "Screenshots/onfoot.tga")) << stbi_failure_reason();
    ASSERT_TRUE(inTruck.Load(folder + "Screenshots/intruck.tga")) << stbi_failure_reason();
    EXPECT_FALSE(OnFootRaceTicks(onFoot).empty()) << "no crosshair on foot";
    EXPECT_TRUE(OnFootRaceTicks(inTruck).empty()) << "a crosshair in the truck";
}

// The track's zombies stand in a relationship group the level's table makes
// hostile to the players' group (0, the on-foot player's): a group's own
// members are allies, and an ally takes no bullet.
TEST(OnFootRaceLevel, TheTrackZombiesAreHostileToThePlayers) {
    pugi::xml_document level;
    ASSERT_TRUE(level.load_string(levelgen::DemoSceneXml().c_str()));
    const pugi::xml_node scene = level.child("Scene");
    int zombies = 0;
    for (pugi::xml_node e : scene.child("EntityContainer").children("Entity")) {
        const std::string name = e.attribute("Name").value();
        if (name == levelgen::kDemoPlayerEntity) EXPECT_EQ(e.attribute("Relationship").as_int(0), 0);
        for (const levelgen::DemoZombiePlace& zombie : levelgen::kDemoZombies) {
            if (name != zombie.name) continue;
            ++zombies;
            EXPECT_EQ(e.attribute("Relationship").as_int(0), levelgen::kDemoZombieGroup) << name;
        }
    }
    EXPECT_EQ(zombies, levelgen::kDemoZombieCount);
    ASSERT_NE(levelgen::kDemoZombieGroup, 0);
    // Hostile both ways: entries 0 * 32 + group and group * 32 + 0.
    std::map<int, int> entries;
    for (pugi::xml_node r : scene.child("RelationshipTable").children("Relationship"))
        entries[r.attribute("entryIdx").as_int(-1)] = r.attribute("entryVal").as_int(-1);
    EXPECT_EQ(entries[levelgen::kDemoZombieGroup], ai::RelationshipTable::kHostile);
    EXPECT_EQ(entries[levelgen::kDemoZombieGroup * 32], ai::RelationshipTable::kHostile);
}

} // namespace
} // namespace kyv
