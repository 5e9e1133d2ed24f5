// The halls' alien creatures in the real program, headless on the demo
// level: each spawns from its def where the level puts it and is written
// back by the map save; the Sparg asked to vanish fades out and is gone
// from the listing, the hanging Kamikadze asked to jump down drops to the
// floor, the others are still listed by their classes, and the run ends
// cleanly with no ERROR line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class AlienCreaturesRun : public test::GameRun {
protected:
    void ExpectNoErrorLine() {
        std::istringstream lines(GameLog());
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
};

// The last e_list of a console dump: each listed entity's name (its fourth
// field) to its class (the third), and how many of each class.
struct AlienRunListing {
    std::map<std::string, std::string> classOf;
    std::map<std::string, int> classCount;
};

AlienRunListing AlienRunLastListing(const std::string& dump) {
    AlienRunListing current, last;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("entities total") != std::string::npos) {
            last = current;
            current = AlienRunListing{};
            continue;
        }
        std::istringstream fields(line);
        int id = -1;
        std::string def, className, name;
        if (!(fields >> id >> def >> className)) continue;
        ++current.classCount[className];
        if (fields >> name) current.classOf[name] = className;
    }
    return last;
}

// Game time steps a fixed 0.1 s a frame, so that the hundred frames give
// the Kamikadze its drop on any machine.
TEST_F(AlienCreaturesRun, TheAliensSpawnTheSpargVanishesAndTheKamikadzeDrops) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 320; set r_height 240; set r_fullscreen 0; " "set timer_fixedvalue 0.1; set timer_fixedstep 1; "
             "wait 30; cam_fly 16 4 -4 0 -0.2 -1; testMapSave a.xml; e_event demo_sparg InvisibleAndRemove; "
             "e_event demo_kamikadze JumpDown; wait 100; wait 100; testMapSave b.xml; e_list; "
             "con_dump c.txt; quit"}),
        0)
        << Stderr();
    ExpectNoErrorLine();

    // Saved as placed: each with its def, on the floor where the level put
    // it (the Kamikadze under the roof), the Surgeon's squad beside them.
    const std::string a = m_userFolder + "/a.xml";
    const std::string b = m_userFolder + "/b.xml";
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(a.c_str())) << GameLog();
    const pugi::xml_node entities = saved.child("Scene").child("EntityContainer");
    struct Case {
        const char* name;
        const char* def;
        float x, y, z;
    };
    std::vector<Case> cases;
    for (const levelgen::DemoAlienPlace& alien : levelgen::kDemoAliens)
        cases.push_back({alien.name, alien.def, alien.x, levelgen::kDemoHallFloorY + alien.up, alien.z});
    cases.push_back({levelgen::kDemoSurgeonEntity, levelgen::kDemoSurgeonDef, levelgen::kDemoSurgeonX,
                     levelgen::kDemoHallFloorY, levelgen::kDemoSurgeonZ});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pugi::xml_node entity = entities.find_child_by_attribute("Entity", "Name", c.name);
        ASSERT_TRUE(entity);
        EXPECT_STREQ(entity.attribute("Def").value(), c.def);
        test::SavedEntityPose pose;
        ASSERT_TRUE(test::ReadSavedEntityPose(a, c.name, pose));
        EXPECT_NEAR(pose.pos[1], c.y, 0.3f);
        // Near where it was put (the Explorer may have set out exploring).
        EXPECT_LT(std::hypot(pose.pos[0] - c.x, pose.pos[2] - c.z), 6.0f);
    }
    EXPECT_TRUE(entities.find_child_by_attribute("Entity", "Name", levelgen::kDemoSurgeonSquadEntity));

    // The Kamikadze fell at least a unit from where it hung.
    test::SavedEntityPose hanging, dropped;
    ASSERT_TRUE(test::ReadSavedEntityPose(a, "demo_kamikadze", hanging));
    ASSERT_TRUE(test::ReadSavedEntityPose(b, "demo_kamikadze", dropped)) << GameLog();
    EXPECT_LE(dropped.pos[1], hanging.pos[1] - 1.0f) << hanging.pos[1] << " to " << dropped.pos[1];

    const std::string dump = test::ReadFile(m_userFolder + "/c.txt");
    const AlienRunListing listing = AlienRunLastListing(dump);
    ASSERT_FALSE(listing.classCount.empty()) << dump;
    for (const char* className : {"Explorer", "Terminator", "Kamikadze", "Marauder", "Surgeon"})
        EXPECT_GE(listing.classCount.count(className) ? listing.classCount.at(className) : 0, 1)
            << className << "\n"
            << dump;
    EXPECT_EQ(listing.classOf.count("demo_sparg"), 0u) << dump;
    EXPECT_EQ(listing.classCount.count("Sparg"), 0u) << dump;
}

} // namespace
} // namespace kyv
