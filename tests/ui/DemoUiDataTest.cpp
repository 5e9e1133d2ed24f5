// The bundled start screen description (data/ui/scripts/windows.lua): built
// by the UI manager, its script reports on the console how many windows of
// its tree were built.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "UiTestSupport.h"
#include "support/LogCapture.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace kyv {
namespace {

std::string ReadDataFile(const std::string& relative) {
    std::ifstream in(std::string(KYV_SOURCE_DATA) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoUiDataTest : public test::UiFixture {};

// The count follows what was built: a child whose class does not exist is
// no window and is not counted.
TEST_F(DemoUiDataTest, TheStartScreenReportsTheWindowsOfItsTree) {
    const struct {
        const char* change;
        const char* line;
    } cases[] = {
        {"", "UI: start screen built, 6 windows"},
        {"UI.StartScreen_Entries.def.className = 'NoSuchWindowClass'", "UI: start screen built, 2 windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        UiManager::DestroyUiManager();
        ASSERT_TRUE(CreateManager(ReadDataFile("ui/scripts/uibase.lua")));
        const std::string windows = ReadDataFile("ui/scripts/windows.lua");
        ASSERT_FALSE(windows.empty());
        Run(windows);
        if (*c.change) Run(c.change);

        Wnd* screen = Manager().GetWnd(Manager().CreateUiObjFromDef("UI.StartScreen"));
        ASSERT_NE(screen, nullptr);
        test::LogCapture capture(LOG_CONSOLE | LOG_ERROR);
        // Its answer is false here: this fixture loads no EFFECT resources
        // for the effect layers.
        screen->PostLoad();
        EXPECT_EQ(capture.Count(LOG_CONSOLE, c.line), 1) << ::testing::PrintToString(capture.Lines());
        EXPECT_EQ(capture.Count(LOG_ERROR), 0) << ::testing::PrintToString(capture.Lines());
    }
}

} // namespace
} // namespace kyv
