// The cvars a server imposes on its clients: the game's registry flags
// exactly these, whichever library declares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Cvar.h"

namespace kyv {
namespace {

// Walks the whole registry by index, gathers the names that carry CVAR_NETSYNC and compares them
// with a fixed list, so a flag gained fails the test just as a flag lost does.
TEST(NetSyncedCvars, TheGameFlagsTheEighteenCvarsAServerImposes) {
    // Closes registration only if it is still open, so the test also runs where something earlier
    // in the process has closed it.
    if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
    std::vector<std::string> flagged;
    // The mask lets a cvar with further flags set count too.
    for (int i = 0; i < GetCvarCount(); ++i)
        if ((GetCvarAt(i)->GetFlags() & CVAR_NETSYNC) != 0) flagged.push_back(GetCvarAt(i)->GetName());
    // The order here is free, as both lists are sorted before the comparison.
    std::vector<std::string> expected = {"sv_gameMode",
                                         "sv_knockoutTime",
                                         "sv_lapCount",
                                         "sv_maxGates",
                                         "sv_maxPlayers",
                                         "sv_maxScoreCaptureFlag",
                                         "sv_maxScoreChaseFlag",
                                         "sv_maxScoreGreed",
                                         "sv_maxScoreJamboree",
                                         "sv_maxScoreMarkGate",
                                         "sv_maxScoreReturnFlag",
                                         "sv_maxScoreTimeAttack",
                                         "sv_nextLevel",
                                         "sv_numBots",
                                         "sv_vehicleClass",
                                         "net_fakeLag",
                                         "test_controllPrediction",
                                         "veh_weaknessMult"};
    // This order only lines the two lists up; the final check compares whole strings, so a name
    // spelled in another case still fails.
    const auto byName = [](const std::string& a, const std::string& b) {
        return CompareCvarNames(a.c_str(), b.c_str()) < 0;
    };
    std::sort(flagged.begin(), flagged.end(), byName);
    std::sort(expected.begin(), expected.end(), byName);
    // Vector equality includes the length, so a name flagged twice fails as well.
    EXPECT_EQ(flagged, expected);
}

} // namespace
} // namespace kyv
