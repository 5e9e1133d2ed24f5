// A race saved and loaded in the real program, headless at the fixed step:
// Offroad_Race on the demo level against three computer drivers runs until
// the racers are under way, the game is saved, and each racer's place and
// score (the gates it passed: its laps and the gate within the lap) and its
// vehicle's position are written down at once; the race runs on until they
// changed, the save is loaded, and the same is written down right after the
// load: equal places and scores, the vehicles where they were. The race
// then goes on from there: the computer drivers drive on and pass gates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

class RaceSaveRun : public test::GameRun {};

constexpr const char* kRaceSaveScreen = "set r_width 320; set r_height 240; set r_fullscreen 0; ";

// Defines the script function that writes every racer as a line
// "racerId,place,score,nickName" into a file of the user folder. Its
// statements stand apart without semicolons, which would end the console's
// command.
constexpr const char* kDefineRecord =
    "scriptRun 'function RaceSaveRecord(file) local t = [[]] for _, r in pairs(GetRacersInfo()) do "
    "t = t .. r.racerId .. [[,]] .. r.place .. [[,]] .. r.score .. [[,]] .. r.nickName .. string.char(10) "
    "end "
    "WriteStringToFile(file .. [[.txt]], t) end'; ";

// The racers into <file>.txt and the entities into <file>.xml.
std::string RecordRacers(const std::string& file) {
    return "scriptRun 'RaceSaveRecord([[" + file + "]])'; testMapSave " + file + ".xml; ";
}

struct RaceSaveRacer {
    int place = 0;
    float score = 0.0f;
    std::string name;
};

// The racers of a record by racer id.
std::map<int, RaceSaveRacer> ReadRacers(const std::string& path) {
    std::map<int, RaceSaveRacer> racers;
    std::istringstream lines(test::ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, place, score, name;
        if (!std::getline(fields, id, ',') || !std::getline(fields, place, ',') ||
            !std::getline(fields, score, ',') || !std::getline(fields, name))
            continue;
        racers[std::stoi(id)] = RaceSaveRacer{std::stoi(place), std::stof(score), name};
    }
    return racers;
}

// The vehicle of a racer in the map file: the player's is "playerVeh", a
// bot's bears its nickname.
bool RacerVehicle(const std::string& path, int id, const RaceSaveRacer& racer, test::SavedEntityPose& out) {
    return test::ReadSavedEntityPose(path, id == 0 ? "playerVeh" : racer.name.c_str(), out);
}

float Apart(const test::SavedEntityPose& a, const test::SavedEntityPose& b) {
    return std::hypot(a.pos[0] - b.pos[0], a.pos[1] - b.pos[1], a.pos[2] - b.pos[2]);
}

std::vector<std::string> RaceSaveLines(const std::string& log, const char* word) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos) found.push_back(line);
    return found;
}

TEST_F(RaceSaveRun, ALoadedRaceGoesOnWithTheSavedPlacesScoresAndPositions) {
    m_runSeconds = 300;
    // A save or a load asked for in one buffer call is carried out as a later
    // frame starts: the world as it was saved, or as the load restored it,
    // is written down after two waits of one call each.
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   std::string(kRaceSaveScreen) + kDefineRecord +
                       "set timer_fixedstep 1; set sv_numBots 3; game demo Offroad_Race; " +
                       test::ChainedWaits(1000) + "testSave; wait 1; wait 1; " + RecordRacers("saved") +
                       test::ChainedWaits(400) + RecordRacers("later") + "testLoad; wait 1; wait 1; " +
                       RecordRacers("loaded") + test::ChainedWaits(600) + RecordRacers("after") + "quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(RaceSaveLines(log, "ERROR"), std::vector<std::string>{}) << log;
    EXPECT_EQ(RaceSaveLines(log, "FATAL"), std::vector<std::string>{}) << log;
    EXPECT_EQ(RaceSaveLines(log, "Script error"), std::vector<std::string>{}) << log;
    EXPECT_EQ(RaceSaveLines(log, "Failed to load game"), std::vector<std::string>{}) << log;
    // One countdown: the load goes on with the race, it does not start it again.
    EXPECT_EQ(RaceSaveLines(log, "Gameplay event 2 racer 16 value 4").size(), 1u) << log;

    const std::string folder = m_userFolder + "/";
    const auto saved = ReadRacers(folder + "saved.txt");
    const auto later = ReadRacers(folder + "later.txt");
    const auto loaded = ReadRacers(folder + "loaded.txt");
    const auto after = ReadRacers(folder + "after.txt");
    ASSERT_EQ(saved.size(), 4u) << log;
    ASSERT_EQ(loaded.size(), 4u) << log;
    ASSERT_EQ(after.size(), 4u) << log;

    bool scoredSinceSave = false, movedSinceSave = false, droveSinceLoad = false, scoredSinceLoad = false;
    for (const auto& [id, racer] : saved) {
        SCOPED_TRACE("racer " + std::to_string(id) + " " + racer.name);
        ASSERT_EQ(loaded.count(id), 1u);
        EXPECT_EQ(loaded.at(id).place, racer.place);
        EXPECT_EQ(loaded.at(id).score, racer.score);
        EXPECT_EQ(loaded.at(id).name, racer.name);
        test::SavedEntityPose atSave, atLater, atLoad;
        ASSERT_TRUE(RacerVehicle(folder + "saved.xml", id, racer, atSave));
        ASSERT_TRUE(RacerVehicle(folder + "later.xml", id, racer, atLater));
        ASSERT_TRUE(RacerVehicle(folder + "loaded.xml", id, racer, atLoad));
        EXPECT_LE(Apart(atSave, atLoad), 0.1f);
        if (later.count(id) == 1 && later.at(id).score != racer.score) scoredSinceSave = true;
        if (Apart(atSave, atLater) > 5.0f) movedSinceSave = true;
        test::SavedEntityPose atAfter;
        ASSERT_TRUE(RacerVehicle(folder + "after.xml", id, racer, atAfter));
        if (id >= 8 && Apart(atLoad, atAfter) > 5.0f) droveSinceLoad = true;
        if (after.at(id).score > racer.score) scoredSinceLoad = true;
    }
    // Between the save and the load the race changed, and after the load the
    // computer drivers drive on and score.
    EXPECT_TRUE(movedSinceSave);
    EXPECT_TRUE(scoredSinceSave);
    EXPECT_TRUE(droveSinceLoad);
    EXPECT_TRUE(scoredSinceLoad);
    // The computer drivers were under way when the game was saved: some
    // scored already.
    float best = 0.0f;
    for (const auto& [id, racer] : saved) best = std::max(best, racer.score);
    EXPECT_GT(best, 0.0f);
}

} // namespace
} // namespace kyv
