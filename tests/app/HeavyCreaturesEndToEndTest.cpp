// The heavy creatures and the west hall's spawner in the real program,
// headless on the demo level: the Gunner, the sentry guns, the Disrupter,
// the Colossus and the Annihilator spawn from their defs where the level
// puts them and are written back by the map save; with the free camera far
// away the spawner, out of sight, adds one or two copies of its deactivated
// prototype to the squad within six seconds and never more than its limit
// of two; the run ends cleanly with no ERROR line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class HeavyCreaturesRun : public test::GameRun {};

// The last whole e_list of a console dump (a list ends with its "...N
// entities total" line): how many rows each def and each class has.
struct HeavyRunListing {
    std::map<std::string, int> defCount;
    std::map<std::string, int> classCount;
    bool whole = false;
};

HeavyRunListing HeavyRunLastListing(const std::string& dump) {
    HeavyRunListing current, last;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("entities total") != std::string::npos) {
            last = current;
            last.whole = true;
            current = HeavyRunListing{};
            continue;
        }
        std::istringstream fields(line);
        int id = -1;
        std::string def, className;
        if (!(fields >> id >> def >> className)) continue;
        ++current.defCount[def];
        ++current.classCount[className];
    }
    return last;
}

int HeavyRunCount(const std::map<std::string, int>& counts, const std::string& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

// Game time steps a fixed 0.02 s a frame: the first listing (30 frames,
// 0.6 s) comes before the spawner's first chance (after its 1 s delay),
// the 300 frames after it (6 s) give it both of its spawns. Each listing is
// dumped at once, since the console keeps only a few hundred rows.
TEST_F(HeavyCreaturesRun, TheHeavyCreaturesSpawnAndTheSpawnerFeedsItsSquad) {
    m_runSeconds = 300;
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "set timer_fixedvalue 0.02; set timer_fixedstep 1; "
                   "wait 30; cam_fly -60 30 -90 -1 0.5 -1; e_list; con_dump a.txt; testMapSave a.xml; "
                   "wait 100; wait 100; wait 100; e_list; con_dump c.txt; quit"}),
              0)
        << Stderr();
    std::istringstream lines(GameLog());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string firstDump = test::ReadFile(m_userFolder + "/a.txt");
    const std::string lastDump = test::ReadFile(m_userFolder + "/c.txt");
    const HeavyRunListing first = HeavyRunLastListing(firstDump);
    ASSERT_TRUE(first.whole) << firstDump;
    const HeavyRunListing last = HeavyRunLastListing(lastDump);
    ASSERT_TRUE(last.whole) << lastDump;

    struct Row {
        const char* className;
        int count;
    };
    for (const Row& row : {Row{"Gunner", 1}, Row{"SentryGun", 2}, Row{"Disrupter", 1}, Row{"Colossus", 1},
                           Row{"Annihilator", 1}, Row{"MonsterSpawner", 1}}) {
        EXPECT_EQ(HeavyRunCount(first.classCount, row.className), row.count) << row.className << "\n"
                                                                             << firstDump;
        EXPECT_EQ(HeavyRunCount(last.classCount, row.className), row.count) << row.className << "\n"
                                                                            << lastDump;
    }
    // The prototype alone at first; one or two copies after, never more
    // than the spawner's limit.
    const std::string spawnDef = levelgen::kDemoSpawnPrototypeDef;
    EXPECT_EQ(HeavyRunCount(first.defCount, spawnDef), 1) << firstDump;
    const int added = HeavyRunCount(last.defCount, spawnDef) - HeavyRunCount(first.defCount, spawnDef);
    EXPECT_GE(added, 1) << lastDump;
    EXPECT_LE(added, levelgen::kDemoSpawnerMaxSpawn) << lastDump;

    // Saved as placed: each with its def, on the ground where the level put
    // it (the fixed guns exactly, the creatures near it).
    const std::string saved = m_userFolder + "/a.xml";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(saved.c_str())) << GameLog();
    const pugi::xml_node entities = document.child("Scene").child("EntityContainer");
    std::vector<levelgen::DemoHeavyPlace> places(std::begin(levelgen::kDemoHeavyGuards),
                                                 std::end(levelgen::kDemoHeavyGuards));
    places.insert(places.end(), std::begin(levelgen::kDemoHeavyGiants), std::end(levelgen::kDemoHeavyGiants));
    for (const levelgen::DemoHeavyPlace& place : places) {
        SCOPED_TRACE(place.name);
        const pugi::xml_node entity = entities.find_child_by_attribute("Entity", "Name", place.name);
        ASSERT_TRUE(entity);
        EXPECT_STREQ(entity.attribute("Def").value(), place.def);
        test::SavedEntityPose pose;
        ASSERT_TRUE(test::ReadSavedEntityPose(saved, place.name, pose));
        EXPECT_LT(std::hypot(pose.pos[0] - place.x, pose.pos[2] - place.z), 2.0f);
    }
    for (const char* name : {levelgen::kDemoSpawnerEntity, levelgen::kDemoSpawnPrototypeEntity})
        EXPECT_TRUE(entities.find_child_by_attribute("Entity", "Name", name)) << name;
}

} // namespace
} // namespace kyv
