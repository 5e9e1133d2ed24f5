// The demo level's invisible logic in the real program, headless: a
// player's vehicle dropped into the gate is sent to the teleport point, the
// level's triggers, filters, clip box, tag points, spawn spots and paths are
// made, and a saved level keeps their keys, points, borders and followers;
// the level's logic chain counts a timer's ticks and prints a console line.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class LevelLogicRun : public test::GameRun {};

pugi::xml_node SavedEntity(const pugi::xml_document& saved, const char* name) {
    return saved.child("Scene").child("EntityContainer").find_child_by_attribute("Entity", "Name", name);
}

TEST_F(LevelLogicRun, TheGateTeleportsTheDroppedTruckAndTheLevelKeepsItsLogic) {
    using namespace kyv::levelgen;
    // The camera straight above the gate: the truck is set down inside it.
    char flyTo[96];
    std::snprintf(flyTo, sizeof flyTo, "cam_fly %g 20 %g 0 -1 0.01; ", double(kDemoTeleportGateX),
                  double(kDemoTeleportGateZ));
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   std::string("set r_width 640; set r_height 480; set r_fullscreen 0; " "wait 40; ") + flyTo +
                       "veh_drop; wait 60; testMapSave t.xml; e_list; con_dump ents.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("could create entity"), std::string::npos) << line;
    }

    // Where the truck went: the teleport point, 30 units from the gate.
    test::SavedEntityPose truck, point;
    const std::string savedPath = m_userFolder + "/t.xml";
    ASSERT_TRUE(test::ReadSavedEntityPose(savedPath, "playerVehicle", truck)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(savedPath, kDemoTeleportPointEntity, point)) << log;
    EXPECT_LE(std::hypot(truck.pos[0] - point.pos[0], truck.pos[2] - point.pos[2]), 4.0f)
        << "truck at " << truck.pos[0] << " " << truck.pos[2];
    EXPECT_GE(std::hypot(truck.pos[0] - kDemoTeleportGateX, truck.pos[2] - kDemoTeleportGateZ), 20.0f);

    // The listing names every kind of the level's logic.
    const std::string listing = test::ReadFile(m_userFolder + "/ents.txt");
    std::set<std::string> classes;
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className) classes.insert(className);
    }
    for (const char* name : {"Location", "TriggerHurt", "TriggerRemove", "BaseClip", "FilterPlayerVehicle",
                             "TagPoint", "PointTeleport", "SpawnSpot", "PathObject"})
        EXPECT_EQ(classes.count(name), 1u) << name << "\n" << listing;

    // The saved level keeps the logic's keys, outputs, points and followers.
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(savedPath.c_str()));
    const pugi::xml_node gate = SavedEntity(saved, kDemoTeleportGateEntity);
    EXPECT_STREQ(gate.attribute("filter").value(), "demo_filter_playerVehicle");
    EXPECT_STREQ(gate.attribute("box_dimensions").value(), "12.000 8.000 12.000");
    EXPECT_TRUE(gate.child("ActionList").find_child_by_attribute("FireAction", "Action", "Teleport"));
    EXPECT_STREQ(SavedEntity(saved, kDemoTeleportPointEntity).attribute("target").value(), "!activator");
    EXPECT_STREQ(SavedEntity(saved, kDemoHallReverbEntity).attribute("reverb_volume").value(), "1");
    EXPECT_STREQ(SavedEntity(saved, "demo_clip").attribute("clip_type").value(), "5");
    EXPECT_STREQ(SavedEntity(saved, "demo_remover").attribute("start_disabled").value(), "1");
    EXPECT_TRUE(SavedEntity(saved, "ExplorePoint2"));
    const pugi::xml_node path = SavedEntity(saved, "demo_path");
    int points = 0;
    for (pugi::xml_node p = path.child("Point"); p; p = p.next_sibling("Point")) {
        ++points;
        EXPECT_STREQ(p.attribute("lb").value(), "4.00");
        EXPECT_STREQ(p.attribute("rb").value(), "4.00");
    }
    EXPECT_EQ(points, kDemoLoopPathCount);
    EXPECT_STREQ(path.child("FollowingPath").attribute("name").value(), "demo_path");
}

// The console's dump wraps long lines: its words joined by single spaces.
std::string JoinedWords(const std::string& text) {
    std::istringstream words(text);
    std::string joined, word;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

TEST_F(LevelLogicRun, TheTimerCountsToThreeThePusherPushesAndTheLevelsEffectsAreMade) {
    // About 13 s of game time at the fixed step, then the pusher's input.
    std::string waits;
    for (int i = 0; i < 8; ++i) waits += "wait 100; ";
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 640; set r_height 480; set r_fullscreen 0; " "set timer_fixedstep 1; " + waits +
                       "con_dump logic.txt; testMapSave t.xml; e_event demo_pusher Trigger; wait 20; "
                       "testMapSave pushed.xml; e_list; "
                       "con_dump console.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    // The counter's lines, dumped before the listing pushes them out of the
    // console's last few hundred rows.
    const std::string logic = JoinedWords(test::ReadFile(m_userFolder + "/logic.txt"));
    const std::string console = JoinedWords(test::ReadFile(m_userFolder + "/console.txt"));
    const std::string line = "demo logic: counter reached 3";
    const size_t first = logic.find(line);
    ASSERT_NE(first, std::string::npos) << logic;
    EXPECT_EQ(logic.find(line, first + 1), std::string::npos) << logic;

    // The counter stays at its maximum; the map-load signal has gone.
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file((m_userFolder + "/t.xml").c_str()));
    EXPECT_STREQ(SavedEntity(saved, "demo_logic_counter").attribute("current_value").value(), "3.000");
    EXPECT_FALSE(SavedEntity(saved, "demo_logic_start"));

    // The pusher sets the demo box moving.
    test::SavedEntityPose before, after;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/t.xml", kyv::levelgen::kDemoBoxEntity, before));
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/pushed.xml", kyv::levelgen::kDemoBoxEntity, after));
    EXPECT_GE(std::hypot(after.pos[0] - before.pos[0], after.pos[1] - before.pos[1], after.pos[2] - before.pos[2]),
              0.5f);

    // The listing names the logic, light, sound, shake, fade and pusher classes.
    for (const char* name : {"LogicTimer", "LogicRelay", "LogicCounter", "LogicBranch", "LogicConsoleCommand",
                             "PointLight", "AmbientSound", "EnvSoundGroupVolume", "EnvShake", "EnvFade",
                             "PhysPusher"})
        EXPECT_NE(console.find(std::string(" ") + name + " "), std::string::npos) << name;
}

} // namespace
} // namespace kyv
