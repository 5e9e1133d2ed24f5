// The gameplay rules in the real program: `game demo Offroad_Race`, asked for
// on the command line before the game has started, loads the demo level with
// the race's rules, which put the player's truck and the bots' trucks (named
// by their nick names) on the level's start points; the level's four
// checkpoint gates load with it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;
using test::ReadFile;

class RulesRun : public GameRun {};

struct Listed {
    std::string definition, className, name;
};

// The rows of an e_list dump: id, definition, class and name.
std::vector<Listed> ListedEntities(const std::string& listing) {
    std::vector<Listed> rows;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        int id = 0;
        Listed entry;
        if (row >> id >> entry.definition >> entry.className >> entry.name) rows.push_back(entry);
    }
    return rows;
}

// Every entity's position in a saved level file, by name.
std::map<std::string, std::vector<float>> SavedPositions(const std::string& path) {
    std::map<std::string, std::vector<float>> positions;
    pugi::xml_document saved;
    if (!saved.load_file(path.c_str())) return positions;
    for (const pugi::xml_node e : saved.child("Scene").child("EntityContainer").children("Entity")) {
        std::vector<float> pos(3);
        if (std::sscanf(e.attribute("Pos").value(), "%f %f %f", &pos[0], &pos[1], &pos[2]) == 3)
            positions[e.attribute("Name").value()] = pos;
    }
    return positions;
}

float Distance(const std::vector<float>& a, const std::vector<float>& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST_F(RulesRun, ARaceOnTheDemoLevelPutsEveryRacerOnItsOwnStartPoint) {
    ASSERT_EQ(
        Run({"-skiplogos", "-logFull", "-concmd",
             "set timer_fixedstep 1; game demo Offroad_Race; wait 60; e_list Start*; con_dump spots.txt; "
             "e_list Checkpoint*; con_dump gates.txt; e_list; con_dump ents.txt; "
             "testMapSave race.xml; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Not enough Checkpoints"), std::string::npos) << log;
    EXPECT_NE(log.find("Gameplay rules Offroad_Race for level demo"), std::string::npos) << log;

    // The spots and the gates listed by their names, each dumped at once:
    // the console keeps fewer rows than the whole race level lists, whose
    // tail holds the racers.
    const auto positions = SavedPositions(m_userFolder + "/race.xml");
    std::vector<std::string> racers, spots;
    int gates = 0;
    for (const Listed& e : ListedEntities(ReadFile(m_userFolder + "/spots.txt")))
        if (e.className == "SpawnSpot") spots.push_back(e.name);
    for (const Listed& e : ListedEntities(ReadFile(m_userFolder + "/gates.txt")))
        if (e.className == "CheckpointGate") ++gates;
    for (const Listed& e : ListedEntities(ReadFile(m_userFolder + "/ents.txt")))
        // The level's own trucks keep their demo names.
        if (e.className == "Vehicle" && e.definition == "Vehicle_TEST1") racers.push_back(e.name);
    EXPECT_EQ(gates, 4);
    ASSERT_GE(racers.size(), 3u);
    EXPECT_EQ(racers[0], "playerVeh");
    std::set<std::string> taken;
    for (const std::string& racer : racers) {
        SCOPED_TRACE(racer);
        ASSERT_TRUE(positions.count(racer));
        std::string nearest;
        for (const std::string& spot : spots)
            if (positions.count(spot) && Distance(positions.at(racer), positions.at(spot)) < 3.0f) nearest = spot;
        EXPECT_FALSE(nearest.empty());
        EXPECT_TRUE(taken.insert(nearest).second) << "two racers on " << nearest;
    }
}

} // namespace
} // namespace kyv
