// The west hall's creatures steered by level events in the real program,
// headless on the demo level: with the camera near the halls (looking away)
// demo_monster_1 patrols the demo_wp tag points and walks off toward them,
// demo_monster_2 dies and is gone from the entity list, and the run ends
// cleanly with no ERROR line; with every creature overlay and the AI
// manager's report switched on, the camera on the hall (the creatures in
// front of it, within the overlay's 15 units), the run ends cleanly too.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

class CreaturePatrolRun : public test::GameRun {};

float PatrolRunDistance(const test::SavedEntityPose& a, const test::SavedEntityPose& b) {
    const float dx = a.pos[0] - b.pos[0], dy = a.pos[1] - b.pos[1], dz = a.pos[2] - b.pos[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The rows of the last whole e_list of a console dump (a list ends with its
// "...N entities total" line).
std::string PatrolRunLastList(const std::string& dump) {
    const size_t end = dump.rfind("entities total");
    if (end == std::string::npos) return std::string();
    const size_t previous = dump.rfind("entities total", end == 0 ? 0 : end - 1);
    const size_t begin = previous == std::string::npos || previous == end ? 0 : previous;
    return dump.substr(begin, end - begin);
}

// The halls' other creatures are all taken away first: the second
// creature's death (its sound, its corpse) draws them across the first
// one's way, from both halls, and the first one leaves its patrol for what
// it hears of them.
TEST_F(CreaturePatrolRun, TheFirstCreaturePatrolsAndTheSecondDiesAndIsGone) {
    m_runSeconds = 300;
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; cam_fly 16 4 -4 0 -0.2 -1; e_event demo_hunter Remove; e_event demo_explorer Remove; "
                   "e_event demo_sparg Remove; e_event demo_terminator Remove; e_event demo_marauder Remove; "
                   "e_event demo_surgeon Remove; e_event demo_kamikadze Remove; e_event demo_soldier_1 Remove; "
                   "e_event demo_soldier_2 Remove; testMapSave a.xml; "
                   "e_event demo_monster_1 ScriptPatrol demo_wp; e_event demo_monster_2 Die; "
                   "wait 100; wait 100; wait 100; testMapSave b.xml; e_list; con_dump c.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string a = m_userFolder + "/a.xml";
    const std::string b = m_userFolder + "/b.xml";
    test::SavedEntityPose before, after;
    ASSERT_TRUE(test::ReadSavedEntityPose(a, "demo_monster_1", before)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(b, "demo_monster_1", after)) << log;
    EXPECT_GE(PatrolRunDistance(before, after), 3.0f);
    bool nearer = false;
    for (const char* name : {"demo_wp1", "demo_wp2", "demo_wp3"}) {
        test::SavedEntityPose point;
        ASSERT_TRUE(test::ReadSavedEntityPose(a, name, point)) << name;
        nearer = nearer || PatrolRunDistance(after, point) < PatrolRunDistance(before, point);
    }
    EXPECT_TRUE(nearer) << "demo_monster_1 at " << after.pos[0] << " " << after.pos[1] << " " << after.pos[2];

    const std::string listed = PatrolRunLastList(test::ReadFile(m_userFolder + "/c.txt"));
    EXPECT_NE(listed.find("demo_monster_1"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("demo_monster_2"), std::string::npos) << listed;
}

TEST_F(CreaturePatrolRun, TheCreatureOverlaysDrawOverTheHall) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 30; cam_fly 6 1 20 0 -0.1 -1; set npc_stat 1; set npc_drawDebugInfo 1; set npc_dbgHealth "
             "1; "
             "set npc_dbgSquad 1; set npc_dbgEnemy 0; e_event demo_monster_1 ScriptPatrol demo_wp; wait 60; "
             "quit"}),
        0)
        << Stderr();
    std::istringstream lines(GameLog());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

} // namespace
} // namespace kyv
