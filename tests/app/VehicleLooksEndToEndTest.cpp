// The vehicle's looks and sounds in the real program, headless on the
// bundled demo level: the player's truck is dropped, driven forwards for a
// few seconds (its wheels throw the ground's dust, one effect entity per
// wheel) and then shown with every vehicle debug drawing switched on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/GameRun.h"

namespace kyv {
namespace {

using test::GameRun;
using test::ReadFile;

class VehicleLooksRun : public GameRun {};

int CountRowsOf(const std::string& listing, const std::string& className) {
    int count = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // A row: id, definition, class and (when it has one) name.
        std::istringstream row(line);
        int id = 0;
        std::string definition, rowClass;
        if ((row >> id >> definition >> rowClass) && rowClass == className) ++count;
    }
    return count;
}

void ExpectNoErrors(const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

TEST_F(VehicleLooksRun, ADrivenTruckThrowsDustAndShowsItsDebugView) {
    // A fixed game step (0.04 s a frame) gives the drive the same game time
    // on any machine: the 100 frames a wait covers at most make 4 s.
    ASSERT_EQ(Run({"-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "set timer_fixedstep 1; wait 40; veh_drop; wait 30; e_list; con_dump a.txt; clear; "
                   "+veh_throttleFwd; wait 300; e_list; con_dump b.txt; -veh_throttleFwd; set veh_dbgData 1; "
                   "set veh_dbgWheelContacts 1; set veh_dbgVisual 1; set veh_dbgParts 2; set veh_aiDebug 2; wait 30; "
                   "quit"}),
              0)
        << Stderr();
    ExpectNoErrors(GameLog());
    const int before = CountRowsOf(ReadFile(m_userFolder + "/a.txt"), "EffectEntity");
    const int after = CountRowsOf(ReadFile(m_userFolder + "/b.txt"), "EffectEntity");
    EXPECT_GE(after - before, 2) << ReadFile(m_userFolder + "/b.txt");
}

} // namespace
} // namespace kyv
