// The UI manager in the real program, headless on the bundled demo level:
// the start-up creates it over the bundled base script and resource lists,
// and a save carries the UI's state through the base script's SaveRuntime
// and LoadRuntime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/GameRun.h"

namespace kyv {
namespace {

class UiStartRun : public test::GameRun {
protected:
    UiStartRun() { m_startScreen = true; }
};

TEST_F(UiStartRun, TheStartUpCreatesTheUiManagerAndASaveKeepsItsState) {
    // The state is changed after the save and must come back with the load;
    // a state that does not is a script error.
    ASSERT_EQ(Run({"-logFull", "-skiplogos", "-s", "levels\\demo\\demo", "-concmd",
                   "wait 30; scriptRun 'UI.currentState = UI.states.PAUSED'; testSave; wait 5; "
                   "scriptRun 'UI.currentState = UI.states.MAIN_MENU'; testLoad; wait 5; "
                   "scriptRun 'if UI.currentState ~= UI.states.PAUSED then error([[UI state lost]]) end'; "
                   "con_dump con.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, std::regex("Start-up: UI manager, (\\d+) resources listed, (\\d+) loaded")))
        << log;
    EXPECT_GE(std::atoi(match[1].str().c_str()), 2);
    EXPECT_EQ(log.find("LoadResourceList()"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load game"), std::string::npos) << log;
    EXPECT_EQ(log.find("UI state lost"), std::string::npos) << log;
}

} // namespace
} // namespace kyv

namespace kyv {
namespace {

TEST_F(UiStartRun, TheUiManagerStartsWithItsRootWindow) {
    ASSERT_EQ(Run({"-logFull", "-skiplogos", "-concmd", "wait 30; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("Start-up: UI manager, "), std::string::npos) << log;
    EXPECT_EQ(log.find("UI drawer"), std::string::npos) << log; // no skipped drawer steps
    EXPECT_EQ(log.find("UiDrawer: no renderer"), std::string::npos) << log;
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;
}

} // namespace
} // namespace kyv

namespace kyv {
namespace {

// The bundled UI data end to end: the start-up loads the files of BASE and
// APP_START from both resource lists, the start screen's window resource
// builds its tree, and the start screen's script reports the windows of
// that tree on the console.
TEST_F(UiStartRun, TheStartScreenIsBuiltFromTheBundledResources) {
    ASSERT_EQ(Run({"-logFull", "-skiplogos", "-concmd", "wait 30; con_dump con.txt; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("[  ERROR]"), std::string::npos) << log;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match,
                                  std::regex("Start-up: UI manager, (\\d+) resources listed, (\\d+) loaded")))
        << log;
    EXPECT_GE(std::atoi(match[2].str().c_str()), 20) << match[0];
    const std::string console = test::ReadFile(m_userFolder + "/con.txt");
    ASSERT_TRUE(std::regex_search(console, match, std::regex("UI: start screen built, (\\d+) windows")))
        << console;
    EXPECT_GE(std::atoi(match[1].str().c_str()), 4) << match[0];
}

} // namespace
} // namespace kyv
