// The demo level's hazards in the real program, headless, at the fixed
// step: the placed blast set off by its input pushes what lies near it and
// is gone; the tornado travels its loop; a saved game of the scene loads
// again; the listing names the weather, the road train, the joint and the
// beam.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class HazardsRun : public test::GameRun {};

struct HazardNamedPos {
    std::string name;
    float pos[3];
};

// Every entity of a saved level that has a readable Pos.
std::vector<HazardNamedPos> HazardSavedPositions(const std::string& path) {
    std::vector<HazardNamedPos> out;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return out;
    for (pugi::xml_node e : saved.child("Scene").child("EntityContainer").children("Entity")) {
        HazardNamedPos p{e.attribute("Name").value(), {}};
        if (std::sscanf(e.attribute("Pos").value(), "%f %f %f", &p.pos[0], &p.pos[1], &p.pos[2]) == 3)
            out.push_back(p);
    }
    return out;
}

float Distance(const float a[3], const float b[3]) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST_F(HazardsRun, TheBlastPushesItsNeighboursTheTornadoTravelsAndASavedGameLoads) {
    using namespace kyv::levelgen;
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 640; set r_height 480; set r_fullscreen 0; " "set timer_fixedstep 1; wait 100; testMapSave a.xml; e_event demo_blast Explode; wait 60; "
                   "testMapSave b.xml; testSave; wait 5; testLoad; wait 5; e_list; con_dump ents.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("could create entity of class"), std::string::npos) << line;
    }

    // The blast is gone, and something within 10 units of it moved.
    const std::string before = m_userFolder + "/a.xml", after = m_userFolder + "/b.xml";
    test::SavedEntityPose blast, probe;
    ASSERT_TRUE(test::ReadSavedEntityPose(before, kDemoBlastEntity, blast)) << log;
    EXPECT_FALSE(test::ReadSavedEntityPose(after, kDemoBlastEntity, probe)) << "the blast is still there";
    float moved = 0.0f;
    std::string mover;
    for (const HazardNamedPos& p : HazardSavedPositions(before)) {
        if (p.name == kDemoBlastEntity || p.name.empty() || Distance(p.pos, blast.pos) > 10.0f) continue;
        test::SavedEntityPose later;
        if (!test::ReadSavedEntityPose(after, p.name.c_str(), later)) continue;
        if (Distance(p.pos, later.pos) > moved) {
            moved = Distance(p.pos, later.pos);
            mover = p.name;
        }
    }
    EXPECT_GE(moved, 0.5f) << "nearest mover " << mover;

    // The tornado went on along its loop.
    test::SavedEntityPose tornadoBefore, tornadoAfter;
    ASSERT_TRUE(test::ReadSavedEntityPose(before, kDemoTornadoEntity, tornadoBefore));
    ASSERT_TRUE(test::ReadSavedEntityPose(after, kDemoTornadoEntity, tornadoAfter));
    EXPECT_GE(Distance(tornadoBefore.pos, tornadoAfter.pos), 2.0f);

    // The listing after the load names the hazards, the joint and the beam.
    const std::string listing = test::ReadFile(m_userFolder + "/ents.txt");
    std::set<std::string> classes;
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className) classes.insert(className);
    }
    for (const char* name :
         {"Tornado", "Snowstorm", "Lightning", "RoadTrain", "PhysSphericalJointEntity", "EnvBeam"})
        EXPECT_EQ(classes.count(name), 1u) << name << "\n" << listing;
}

} // namespace
} // namespace kyv
