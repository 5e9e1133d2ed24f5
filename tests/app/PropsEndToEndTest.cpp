// The level props in the real program, headless on the demo level: the
// mounted gun, the launcher, the light beam, the energy barrier, the
// elevator, the door, the lever, the valve, the button and the generator
// spawn from their defs where the level puts them and are listed; the
// level's events send the elevator up its full travel, start the generator
// and open the door, and the run ends cleanly with no ERROR line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class PropsRun : public test::GameRun {};

// The rows (def, class, name) of the last whole e_list of a console dump (a
// list ends with its "...N entities total" line).
using PropsRunRow = std::tuple<std::string, std::string, std::string>;

std::vector<PropsRunRow> PropsRunLastListing(const std::string& dump) {
    std::vector<PropsRunRow> current, last;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("entities total") != std::string::npos) {
            last = current;
            current.clear();
            continue;
        }
        std::istringstream fields(line);
        int id = -1;
        std::string def, className, name;
        if (!(fields >> id >> def >> className)) continue;
        fields >> name;
        current.emplace_back(def, className, name);
    }
    return last;
}

// Game time steps a fixed 0.02 s a frame, so the 800 frames after the
// events are 16 s of game time however fast the frames run: the elevator's
// trip of 4 units at a unit a second takes 4 s, the generator's start-up 2.
TEST_F(PropsRun, ThePropsSpawnAndTheLevelsEventsMoveThem) {
    m_runSeconds = 300;
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 640; set r_height 480; set r_fullscreen 0; " "set timer_fixedvalue 0.02; set timer_fixedstep 1; "
             "wait 30; testMapSave a.xml; e_event demo_elevator Toggle; e_event demo_generator Activate; "
             "e_event demo_door Open; wait 100; wait 100; wait 100; wait 100; wait 100; wait 100; wait 100; "
             "wait 100; testMapSave b.xml; e_list; con_dump c.txt; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    const std::string dump = test::ReadFile(m_userFolder + "/c.txt");
    const std::vector<PropsRunRow> rows = PropsRunLastListing(dump);
    ASSERT_FALSE(rows.empty()) << dump;
    const PropsRunRow expected[] = {
        {"demo_turret", "Turret", levelgen::kDemoTurretEntity},
        {"demo_launcher", "BulletLauncherEntity", levelgen::kDemoLauncherEntity},
        {"demo_light_beam", "BeamEntity", levelgen::kDemoLightBeamEntity},
        {"demo_energy_barrier", "StaticShield", levelgen::kDemoBarrierShieldEntity},
        {"demo_elevator", "Elevator", levelgen::kDemoElevatorEntity},
        {"demo_door", "SimpleDoor", levelgen::kDemoDoorEntity},
        {"demo_lever", "SwitchLever", levelgen::kDemoLeverEntity},
        {"demo_valve", "Valve", levelgen::kDemoValveEntity},
        {"demo_button", "MonsterButton", levelgen::kDemoButtonEntity},
        {"demo_generator", "Generator", levelgen::kDemoGeneratorEntity},
        {"LogicTimer", "LogicTimer", levelgen::kDemoLauncherTimerEntity},
    };
    for (const PropsRunRow& row : expected) {
        SCOPED_TRACE(std::get<2>(row));
        EXPECT_EQ(std::count(rows.begin(), rows.end(), row), 1) << dump;
    }

    // The elevator went its whole travel up and stopped there; it did not
    // move sideways.
    test::SavedEntityPose before, after;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", levelgen::kDemoElevatorEntity, before))
        << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/b.xml", levelgen::kDemoElevatorEntity, after))
        << log;
    EXPECT_NEAR(after.pos[1] - before.pos[1], levelgen::kDemoElevatorDistance, 0.01f);
    EXPECT_NEAR(after.pos[0], before.pos[0], 0.01f);
    EXPECT_NEAR(after.pos[2], before.pos[2], 0.01f);
    EXPECT_NEAR(before.pos[1], levelgen::kDemoHallFloorY + levelgen::kDemoElevatorLift, 0.01f);
}

} // namespace
} // namespace kyv
