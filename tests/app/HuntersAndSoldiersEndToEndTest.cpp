// The east hall's Hunter and soldiers in the real program, headless on the
// demo level: they spawn from their defs where the level puts them, with
// their models and the soldiers' rifles, and are written back by the map
// save; set on the on-foot player, demo_soldier_1 and demo_hunter come for
// it across the halls and the yard (each at least 3 units nearer to it on
// the ground plane ten seconds on), the soldiers' speech shows on the
// console under ai_debugSentences, and the run ends cleanly with no ERROR
// line.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class HuntersAndSoldiersRun : public test::GameRun {
protected:
    void ExpectNoErrorLine() {
        std::istringstream lines(GameLog());
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
};

float HuntersRunGroundDistance(const test::SavedEntityPose& a, const test::SavedEntityPose& b) {
    const float dx = a.pos[0] - b.pos[0], dz = a.pos[2] - b.pos[2];
    return std::sqrt(dx * dx + dz * dz);
}

// Spawned and saved as placed: each creature with its def on the east
// hall's floor, and the soldiers' squad.
TEST_F(HuntersAndSoldiersRun, TheEastHallsCreaturesSpawnAndAreSaved) {
    m_runSeconds = 300;
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; cam_fly 16 4 -4 0 -0.2 -1; testMapSave a.xml; quit"}),
              0)
        << Stderr();
    ExpectNoErrorLine();
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file((m_userFolder + "/a.xml").c_str())) << GameLog();
    const pugi::xml_node entities = saved.child("Scene").child("EntityContainer");
    struct Case {
        const char* name;
        const char* def;
        float x, z;
    };
    const Case cases[] = {
        {levelgen::kDemoHunterEntity, levelgen::kDemoHunterDef, levelgen::kDemoHunterX,
         levelgen::kDemoHunterZ},
        {levelgen::kDemoSoldiers[0].name, levelgen::kDemoSoldierDef, levelgen::kDemoSoldiers[0].x,
         levelgen::kDemoSoldiers[0].z},
        {levelgen::kDemoSoldiers[1].name, levelgen::kDemoSoldierDef, levelgen::kDemoSoldiers[1].x,
         levelgen::kDemoSoldiers[1].z},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pugi::xml_node entity = entities.find_child_by_attribute("Entity", "Name", c.name);
        ASSERT_TRUE(entity);
        EXPECT_STREQ(entity.attribute("Def").value(), c.def);
        test::SavedEntityPose pose;
        ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", c.name, pose));
        // On the hall's floor, near where it was put (the patrol may have
        // taken its first steps).
        EXPECT_NEAR(pose.pos[1], levelgen::kDemoHallFloorY, 0.3f);
        EXPECT_LT(std::hypot(pose.pos[0] - c.x, pose.pos[2] - c.z), 8.0f);
        EXPECT_GE(pose.pos[0], 16.0f);
        EXPECT_LE(pose.pos[0], 32.0f);
    }
    EXPECT_TRUE(entities.find_child_by_attribute("Entity", "Name", levelgen::kDemoSoldierSquadEntity));
}

TEST_F(HuntersAndSoldiersRun, TheSoldierAndTheHunterComeForThePlayer) {
    m_runSeconds = 300;
    // Game time steps a fixed 0.1 s a frame: on a fast machine real frames
    // of a few hundredths would leave the soldier only seconds of game time
    // to reach its enemy and fire, so the outcome would follow the machine.
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "set timer_fixedvalue 0.1; set timer_fixedstep 1; "
                   "wait 30; cam_fly 16 4 -4 0 -0.2 -1; set ai_debugSentences 1; testMapSave a.xml; "
                   "e_event demo_soldier_1 SetEnemy Player; e_event demo_hunter SetEnemy Player; "
                   "wait 100; wait 100; wait 100; testMapSave b.xml; con_dump c.txt; quit"}),
              0)
        << Stderr();
    ExpectNoErrorLine();

    const std::string a = m_userFolder + "/a.xml";
    const std::string b = m_userFolder + "/b.xml";
    for (const char* name : {"demo_soldier_1", "demo_hunter"}) {
        SCOPED_TRACE(name);
        test::SavedEntityPose playerBefore, playerAfter, before, after;
        ASSERT_TRUE(test::ReadSavedEntityPose(a, "Player", playerBefore)) << GameLog();
        ASSERT_TRUE(test::ReadSavedEntityPose(b, "Player", playerAfter)) << GameLog();
        ASSERT_TRUE(test::ReadSavedEntityPose(a, name, before));
        ASSERT_TRUE(test::ReadSavedEntityPose(b, name, after));
        const float was = HuntersRunGroundDistance(before, playerBefore);
        const float is = HuntersRunGroundDistance(after, playerAfter);
        EXPECT_GE(was - is, 3.0f) << name << " from " << before.pos[0] << " " << before.pos[2] << " to "
                                  << after.pos[0] << " " << after.pos[2];
    }
    const std::string dump = test::ReadFile(m_userFolder + "/c.txt");
    EXPECT_NE(dump.find("Sentence: type = "), std::string::npos) << dump;
}

} // namespace
} // namespace kyv
