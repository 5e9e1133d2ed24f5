// The player's vehicle in the real program, headless on the bundled demo
// level: veh_drop puts the player into a truck set down on the ground, the
// driving binding given on the command line drives it away, and it keeps
// its wheels on and stays upright; a drop with another definition replaces
// it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/GameRun.h"
#include "support/SavedEntityPose.h"

namespace kyv {
namespace {

class VehicleDriveRun : public test::GameRun {};

using DrivePose = test::SavedEntityPose;

float UpAxisHeight(const DrivePose& pose) {
    return 1.0f - 2.0f * (pose.rot[0] * pose.rot[0] + pose.rot[2] * pose.rot[2]);
}

TEST_F(VehicleDriveRun, TheDroppedTruckDrivesAwayOnTheThrottleBindingAndStaysUpright) {
    ASSERT_EQ(
        Run({"-s", "levels\\demo\\demo", "-concmd",
             "set r_width 640; set r_height 480; set r_fullscreen 0; " "wait 40; veh_drop; wait 60; testMapSave a.xml; +veh_throttleFwd; wait 240; -veh_throttleFwd; "
             "testMapSave b.xml; e_list; con_dump ents.txt; "
             // Another definition replaces the player's vehicle.
             "veh_drop demo_truck; wait 5; clear; e_list; con_dump swapped.txt; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    DrivePose before, after;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/a.xml", "playerVehicle", before)) << log;
    ASSERT_TRUE(test::ReadSavedEntityPose(m_userFolder + "/b.xml", "playerVehicle", after)) << log;
    const float dx = after.pos[0] - before.pos[0], dz = after.pos[2] - before.pos[2];
    EXPECT_GE(std::sqrt(dx * dx + dz * dz), 3.0f)
        << "from " << before.pos[0] << " " << before.pos[2] << " to " << after.pos[0] << " " << after.pos[2];
    EXPECT_GT(UpAxisHeight(before), 0.9f);
    EXPECT_GT(UpAxisHeight(after), 0.9f);

    // Its four wheels are parts of their own.
    const std::string listing = test::ReadFile(m_userFolder + "/ents.txt");
    std::istringstream rows(listing);
    int wheels = 0;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        int id = -1;
        std::string def, className;
        if (fields >> id >> def >> className)
            wheels += def == "demo_wheel" && className == "VehiclePart" ? 1 : 0;
    }
    EXPECT_GE(wheels, 4) << listing;

    // The new vehicle carries the player's name; the old one has gone.
    const std::string swapped = test::ReadFile(m_userFolder + "/swapped.txt");
    EXPECT_NE(swapped.find("demo_truck           Vehicle              playerVehicle"), std::string::npos) << swapped;
    EXPECT_EQ(swapped.find("Vehicle_Default"), std::string::npos) << swapped;
}

} // namespace
} // namespace kyv
