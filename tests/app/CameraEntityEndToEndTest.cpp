// The demo level's camera marker in the real program, run headless: the
// level makes it as a CameraEntity, and saving the running level's entities
// writes back the field of view and aim object the level gave it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "tools/levelgen/LevelGen.h"

namespace {

using kyv::test::GameRun;
using kyv::test::ReadFile;

class CameraEntityRun : public GameRun {};

TEST_F(CameraEntityRun, TheDemoCameraLoadsListsAndSavesItsFovAndAim) {
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 640; set r_height 480; set r_fullscreen 0; " "wait 30; e_list; con_dump ents.txt; testMapSave out.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string listing = ReadFile(m_userFolder + "/ents.txt");
    EXPECT_NE(listing.find("demo_camera          CameraEntity         demo_camera"), std::string::npos) << listing;

    // What the generator wrote, and what the running level saves.
    pugi::xml_document level;
    ASSERT_TRUE(level.load_string(kyv::levelgen::DemoSceneXml().c_str()));
    const pugi::xml_node placed = level.child("Scene").child("EntityContainer").find_child_by_attribute(
        "Entity", "Name", kyv::levelgen::kDemoCameraEntity);
    ASSERT_TRUE(placed);
    EXPECT_STREQ(placed.attribute("aimObj").value(), "demo_truck:Roof");

    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file((m_userFolder + "/out.xml").c_str())) << log;
    const pugi::xml_node camera = saved.child("Scene").child("EntityContainer").find_child_by_attribute(
        "Entity", "Name", kyv::levelgen::kDemoCameraEntity);
    ASSERT_TRUE(camera) << ReadFile(m_userFolder + "/out.xml");
    EXPECT_STREQ(camera.attribute("Def").value(), "demo_camera");
    EXPECT_FLOAT_EQ(camera.attribute("fov").as_float(), placed.attribute("fov").as_float());
    EXPECT_STREQ(camera.attribute("aimObj").value(), placed.attribute("aimObj").value());
}

} // namespace
