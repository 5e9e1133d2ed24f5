// The bundled start screen (data/ui/scripts/startscreen.lua): built by the
// UI manager, its script reports on the console how many windows of its tree
// were built; its keys move the selection and run the chosen entry's
// console command.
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

class DemoUiDataTest : public test::UiFixture {
protected:
    // A manager over the bundled base script with the bundled window scripts run.
    void CreateWithStartScreen() {
        ASSERT_TRUE(CreateManager(ReadDataFile("ui/scripts/uibase.lua")));
        for (const char* script :
             {"ui/scripts/uisys.lua", "ui/scripts/windows.lua", "ui/scripts/startscreen.lua"}) {
            const std::string text = ReadDataFile(script);
            ASSERT_FALSE(text.empty()) << script;
            Run(text);
        }
    }
};

// The count follows what was built: a child whose class does not exist is
// no window and is not counted.
TEST_F(DemoUiDataTest, TheStartScreenReportsTheWindowsOfItsTree) {
    const struct {
        const char* change;
        const char* line;
    } cases[] = {
        {"", "UI: start screen built, 5 windows"},
        {"UI.StartScreen_Entries.def.className = 'NoSuchWindowClass'", "UI: start screen built, 2 windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        UiManager::DestroyUiManager();
        CreateWithStartScreen();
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

// Keys are read only while the screen shows; the selection wraps both ways,
// and choosing runs the selected entry's command on the console.
TEST_F(DemoUiDataTest, StartScreenKeysMoveTheSelectionAndRunTheChosenCommand) {
    CreateWithStartScreen();
    Run("commands = {} RuleConsole = function(command) table.insert(commands, command) end");
    const struct {
        bool shown;
        const char* keys; // Lua list of key codes, in order
        const char* handled;
        const char* commands;
    } cases[] = {
        {true, "13", "true", "map demo"},
        {true, "40, 13", "true true", "quit"},
        {true, "40, 40, 13", "true true true", "map demo"},
        {true, "38, 13", "true true", "quit"},
        {true, "65, 9, 13", "false false true", "map demo"},
        {true, "232, 243", "true true", "quit"},
        {true, "248, 231, 259", "true true true", "map demo"},
        {true, "328, 295", "true true", "quit"},
        {false, "40, 13", "false false", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Run(std::string("commands = {} handled = {} UI.StartScreen.selected = 1 UI.startScreenShown = ") +
            (c.shown ? "true" : "false"));
        Run(std::string("for _, key in ipairs({") + c.keys +
            "}) do table.insert(handled, tostring(UI.StartScreen:OnMenuKey(key))) end");
        EXPECT_EQ(Eval("table.concat(handled, ' ')"), c.handled);
        EXPECT_EQ(Eval("table.concat(commands, '; ')"), c.commands);
    }
    // Starting the demo takes the screen away: the UI no longer wants the input.
    Run("UI.startScreenShown = true UI.StartScreen.selected = 1 UI.StartScreen:OnMenuKey(13)");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "false");
}

// The screens reach the manager through its script object (a recording
// stand-in here): showing the start screen shows its window and focuses
// "Start demo", moving the selection focuses the other entry, the loading
// window follows game event 50004, and a level or HideAllWindows takes the
// start screen away.
TEST_F(DemoUiDataTest, TheScreensDriveTheManagersWindowsAndFocus) {
    CreateWithStartScreen();
    for (const char* name : {"UI.StartScreen", "UI.LoadingWnd"})
        ASSERT_NE(Manager().GetWnd(Manager().CreateUiObjFromDef(name)), nullptr) << name;
    Run(R"(calls = {}
local names = {}
for _, key in ipairs({"StartScreen", "StartScreen_Start", "StartScreen_Quit", "LoadingWnd"}) do
  names[UI.sys.HandleOf(UI[key])] = key
end
local manager = {}
for _, method in ipairs({"ShowWindow", "HideWindow", "SetKeyboardFocus", "HideAllWindows"}) do
  manager[method] = function(self, handle)
    table.insert(calls, method .. (handle and (" " .. (names[handle] or "?")) or ""))
    return true
  end
end
SystemGetGlobalObject = function(name) if name == "UiManager" then return manager end end)");
    const struct {
        const char* script;
        const char* calls;
        const char* needInput;
    } steps[] = {
        {"UI.ShowStartScreen()", "ShowWindow StartScreen; SetKeyboardFocus StartScreen_Start", "true"},
        {"UI.StartScreen:OnMenuKey(40)", "SetKeyboardFocus StartScreen_Quit", "true"},
        {"UI.LoadingWnd:F_OnEventLoadingScreen(-1, 1, 0)", "ShowWindow LoadingWnd", "true"},
        {"UI.LoadingWnd:F_OnEventLoadingScreen(-1, 0, 0)", "HideWindow LoadingWnd", "true"},
        {"UI:LoadDataForLevel('demo')", "HideWindow StartScreen", "false"},
        {"UI.ShowStartScreen() calls = {} UI.HideAllWindows()", "HideAllWindows", "false"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        Run(std::string("calls = {} ") + step.script);
        EXPECT_EQ(Eval("table.concat(calls, '; ')"), step.calls);
        EXPECT_EQ(Eval("tostring(UI:NeedInput())"), step.needInput);
    }
}

} // namespace
} // namespace kyv
