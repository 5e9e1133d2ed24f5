// The bundled profile script unlocks the game's achievements from the
// career statistics the rules write: the first game played to its end, the
// first lap timed, the first win; and the achievement table names each of
// them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/Cvar.h"
#include "core/Log.h"
#include "net/Achievements.h"
#include "script/ScriptServer.h"

namespace kyv::ai {
namespace {

std::string ReadSource(const char* relative) {
    std::ifstream file(std::string(KYV_SOURCE_DATA) + "/" + relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ProfileAchievementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateLogDispatcher();
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
    }
    void TearDown() override {
        game::Achievements_Shutdown();
        GetScriptServer().Shutdown();
    }
    static std::string Global(const char* name) {
        const char* text = "";
        GetScriptServer().GetGlobals().GetString(name, text);
        return text;
    }
};

TEST_F(ProfileAchievementsTest, CareerStatisticsUnlockTheAchievementsTheTableNames) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.ExecuteString(ReadSource("scripts/kyvprofile.lua").c_str(), "kyvprofile"))
        << scripts.GetLastMessage();
    ASSERT_TRUE(scripts.ExecuteString("unlocked = '' function Steam_UnlockAchievement(name) "
                                      "unlocked = unlocked .. name .. ' ' return true end"));
    const struct {
        const char* call;
        const char* unlocked;
    } cases[] = {
        {"Profile:StatAdd('mileage_total', 5)", ""},
        {"Profile:StatAdd('gameplay_total', 1)", "demo_first "},
        {"Profile:StatSetIfMin('min_lap_time_level_levels/demo/demo', 61.5)", "demo_lap "},
        {"Profile:StatAdd('gameplay_win_total', 1)", "demo_win "},
        {"Profile:StatAdd('gameplay_win', 1, 'Vehicle_TEST1')", ""}, // per vehicle: none
        {"Profile:StatAdd('gameplay_total', 'x')", ""},              // refused value: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(scripts.ExecuteString((std::string("unlocked = '' ") + c.call).c_str()))
            << scripts.GetLastMessage();
        EXPECT_EQ(Global("unlocked"), c.unlocked);
    }

    // Without the online native the statistics are kept all the same.
    ASSERT_TRUE(scripts.ExecuteString("Steam_UnlockAchievement = nil Profile:StatAdd('gameplay_total', 1)"))
        << scripts.GetLastMessage();

    // Every name unlocked above is in the achievement table.
    ASSERT_TRUE(scripts.ExecuteString(ReadSource("gamedata/Achievements.lua").c_str(), "achievements"));
    game::Achievements_ReadTable();
    for (const char* name : {"demo_first", "demo_lap", "demo_win"})
        EXPECT_NE(game::Achievements_FindId(name), -1) << name;
}

} // namespace
} // namespace kyv::ai
