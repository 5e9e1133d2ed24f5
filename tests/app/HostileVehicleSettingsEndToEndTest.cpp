// The real program, headless, with a data folder whose vehicle settings give
// the demo truck a 1 kg chassis and a negative front suspension travel: both
// keys are refused by name, the truck drives on their defaults, stays finite
// and moves on the throttle binding, and no ray is ever cast from NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>
#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

class HostileVehicleSettingsRun : public test::GameRun {
protected:
    // A data folder ahead of the laid-out data holding the bundled settings
    // with the two replacements made (each text must be found); returns the
    // data-source list for -ds.
    std::string DataWithSettings(const std::string& replace1, const std::string& with1,
                                 const std::string& replace2, const std::string& with2) {
        std::string text = test::ReadFile((test::LaidOutData() / "gamedata" / "VehicleSettings.lua").string());
        for (const auto& [from, to] : {std::pair{replace1, with1}, std::pair{replace2, with2}}) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        const fs::path extra = fs::path(m_root) / "extra";
        fs::create_directories(extra / "gamedata");
        std::ofstream(extra / "gamedata" / "VehicleSettings.lua") << text;
        const std::string list = m_root + "/DataSources.txt";
        std::ofstream(list) << extra.string() << "\n" << test::LaidOutData().string() << "\n";
        return list;
    }
};

TEST_F(HostileVehicleSettingsRun, OutOfRangeKeysAreRefusedByNameAndTheTruckDrivesOnItsDefaults) {
    const std::string list = DataWithSettings("mass = 1500,", "mass = 1,", "fsusp_travel = 0.3,", "fsusp_travel = -5,");
    ASSERT_EQ(Run({"-ds", list, "-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set r_width 320; set r_height 240; set r_fullscreen 0; " "wait 40; veh_drop; wait 60; testMapSave a.xml; +veh_throttleFwd; wait 100; wait 100; "
                   "-veh_throttleFwd; testMapSave b.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    int mass = 0, travel = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("NaN or INF"), std::string::npos) << line;
        if (line.find("ERROR") == std::string::npos) continue;
        if (line.find("vehicle 'demo_truck': mass = 1 ") != std::string::npos)
            ++mass;
        else if (line.find("vehicle 'demo_truck': fsusp_travel = -5 ") != std::string::npos)
            ++travel;
        else
            ADD_FAILURE() << line;
    }
    // Once for each load of the settings: the start-up and the level's.
    EXPECT_GE(mass, 1) << log;
    EXPECT_EQ(travel, mass) << log;

    test::SavedEntityPose before, after;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", "playerVehicle", before)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/b.xml", "playerVehicle", after)) << log;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(before.pos[i]) && std::isfinite(after.pos[i]));
    // On the ground, not thrown into the sky.
    EXPECT_LT(std::fabs(after.pos[1] - before.pos[1]), 2.0f);
    const float dx = after.pos[0] - before.pos[0], dz = after.pos[2] - before.pos[2];
    EXPECT_GE(std::sqrt(dx * dx + dz * dz), 3.0f)
        << "from " << before.pos[0] << " " << before.pos[2] << " to " << after.pos[0] << " " << after.pos[2];
}

} // namespace
} // namespace kyv
