// The demo truck in the real program, run headless on the bundled demo
// level: it is built from its settings and collision model without a
// failure line, drops the unit the level holds it above the ground onto its
// four wheels and stands there, at rest and level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "core/Math.h"
#include "support/GameRun.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

namespace lg = levelgen;
using DemoTruckRun = test::GameRun;

// The truck's position and rotation in a saved entity file; the rotation is
// the identity when the file holds none.
struct TruckPose {
    Vec3 pos;
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

bool ReadTruckPose(const pugi::xml_node& container, TruckPose& out) {
    const pugi::xml_node truck = container.find_child_by_attribute("Entity", "Name", lg::kDemoTruckEntity);
    if (!truck) return false;
    if (std::sscanf(truck.attribute("Pos").value(), "%f %f %f", &out.pos.x, &out.pos.y, &out.pos.z) != 3)
        return false;
    const pugi::xml_attribute rot = truck.attribute("Rot");
    return !rot || std::sscanf(rot.value(), "%f %f %f %f", &out.rot[0], &out.rot[1], &out.rot[2], &out.rot[3]) == 4;
}

TEST_F(DemoTruckRun, TheTruckSettlesOnItsWheelsAtRestAndLevel) {
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "wait 200; testMapSave a.xml; wait 60; testMapSave b.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    pugi::xml_document level;
    ASSERT_TRUE(level.load_string(lg::DemoSceneXml().c_str()));
    TruckPose start;
    ASSERT_TRUE(ReadTruckPose(level.child("Scene").child("EntityContainer"), start));

    TruckPose rest[2];
    const char* const files[2] = {"a.xml", "b.xml"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        pugi::xml_document saved;
        ASSERT_TRUE(saved.load_file((m_userFolder + "/" + files[i]).c_str())) << log;
        ASSERT_TRUE(ReadTruckPose(saved.child("Scene").child("EntityContainer"), rest[i]));
        // Lower than placed (it dropped onto its wheels), but not through
        // the ground.
        EXPECT_GT(start.pos.y - rest[i].pos.y, 0.0f);
        EXPECT_LT(start.pos.y - rest[i].pos.y, 1.5f);
        EXPECT_LT(std::fabs(rest[i].rot[0]), 0.05f) << "rolled";
        EXPECT_LT(std::fabs(rest[i].rot[2]), 0.05f) << "pitched";
    }
    EXPECT_NEAR(rest[0].pos.x, rest[1].pos.x, 0.05f);
    EXPECT_NEAR(rest[0].pos.y, rest[1].pos.y, 0.05f);
    EXPECT_NEAR(rest[0].pos.z, rest[1].pos.z, 0.05f);
}

} // namespace
} // namespace kyv
