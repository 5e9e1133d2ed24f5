// The bundled HUD as the gameplay rules drive it: their UI calls fill the
// race panel's lines (position, lap, time, message) with the English texts
// of the string files, and their engine events (markers, GPS target, flag)
// reach the HUD through the manager and are kept. Each frame the panel shows
// the local player's place; the final screen shows the results panel, which
// lists the racers by place and leads back to the start screen.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "UiTestSupport.h"
#include "support/LogCapture.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace kyv {
namespace {

std::string ReadHudDataFile(const std::string& relative) {
    std::ifstream in(std::string(KYV_SOURCE_DATA) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "<name>" "<text>" pairs of string files as a Lua table constructor.
std::string StringTable(std::initializer_list<const char*> files) {
    static const std::regex pair("^\"([^\"]*)\" \"([^\"]*)\"");
    std::string table = "{";
    for (const char* file : files) {
        std::istringstream lines(ReadHudDataFile(file));
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, pair)) continue;
            std::string text;
            for (char c : match[2].str()) {
                if (c == '\\' || c == '\'') text += '\\';
                text += c;
            }
            table += "['" + match[1].str() + "'] = '" + text + "', ";
        }
    }
    return table + "}";
}

class DemoHudTest : public test::UiFixture {
protected:
    void SetUp() override {
        test::UiFixture::SetUp();
        ASSERT_TRUE(CreateManager(ReadHudDataFile("ui/scripts/uibase.lua")));
        for (const char* script : {"ui/scripts/uisys.lua", "ui/scripts/windows.lua"})
            Run(ReadHudDataFile(script));
        m_hud = Manager().GetWnd(Manager().CreateUiObjFromDef("UI.Hud"));
        ASSERT_NE(m_hud, nullptr);
        m_hud->PostLoad(); // F_Init subscribes the HUD to its events
        // A stand-in of the manager's script object: the English texts, and
        // the window calls recorded.
        Run("strings = " + StringTable({"ui/strings/system.txt", "ui/strings/english.txt"}) + R"(
calls = {}
GetLevelName = function() return "demo" end
local manager = { GetStringByName = function(self, name) return strings[name] or name .. "_MISSING" end }
for _, method in ipairs({ "ShowWindow", "HideWindow" }) do
  manager[method] = function(self, handle) table.insert(calls, method) return true end
end
SystemGetGlobalObject = function(name) if name == "UiManager" then return manager end end
UI.Hud:Reset())");
    }
    std::string Panel() {
        return Eval("UI.Hud_Position.w:GetText(0, 0) .. ' | ' .. UI.Hud_Lap.w:GetText(0, 0) .. ' | ' .. "
                    "UI.Hud_Time.w:GetText(0, 0) .. ' | ' .. UI.Hud_Message.w:GetText(0, 0)");
    }

    Wnd* m_hud = nullptr;
};

TEST_F(DemoHudTest, TheRulesCallsFillTheRacePanel) {
    test::LogCapture log(LOG_ERROR);
    const struct {
        const char* script;
        const char* panel;
    } steps[] = {
        {"", "Position - | Lap - | Time -:--.-- | "},
        {"UI:ShowGameplayStart()", "Position - | Lap - | Time -:--.-- | demo"},
        {"UI:HideGameplayStart() UI:ShowHud() UI:SvetophoreStart()", "Position - | Lap - | Time -:--.-- | 3"},
        {"UI:SvetophoreNext()", "Position - | Lap - | Time -:--.-- | 2"},
        {"UI:SvetophoreNext()", "Position - | Lap - | Time -:--.-- | 1"},
        {"UI:SvetophoreNext() UI:SvetophoreHide()", "Position - | Lap - | Time -:--.-- | GO!"},
        {"UI:ShowLapsCounter(0) UI:SetLapsCounterMaxVal(3, 0)", "Position - | Lap 1/3 | Time -:--.-- | GO!"},
        {"UI:SetLapsCounterCurVal(2, 0)", "Position - | Lap 2/3 | Time -:--.-- | GO!"},
        // The second player's view is kept, not shown.
        {"UI:SetLapsCounterCurVal(3, 1) UI:ShowWowMsgById('Wow_LastLap', 1)",
         "Position - | Lap 2/3 | Time -:--.-- | GO!"},
        {"UI:TimerSet(83.456, 0)", "Position - | Lap 2/3 | Time 1:23.46 | GO!"},
        {"UI:TimerSet(0/0, 0)", "Position - | Lap 2/3 | Time -:--.-- | GO!"},
        {"UI:TimerSet(1e9, 0)", "Position - | Lap 2/3 | Time 99:59.99 | GO!"},
        {"UI:TimerReset(0)", "Position - | Lap 2/3 | Time -:--.-- | GO!"},
        // A message id shows its text, or itself without one.
        {"UI:ShowWowMsgById('Wow_LastLap', 0, nil, nil, 5)",
         "Position - | Lap 2/3 | Time -:--.-- | Last lap!"},
        {"UI:ShowWowMsgById('Rival_Finish_3', 0)",
         "Position - | Lap 2/3 | Time -:--.-- | A rival finished 3rd"},
        {"UI:ShowWowMsgById('No_Such_Message')", "Position - | Lap 2/3 | Time -:--.-- | No_Such_Message"},
        {"UI:ShowWowMsgLapTime(61.5, 0)", "Position - | Lap 2/3 | Time -:--.-- | Lap time 1:01.50"},
        {"UI:ShowVictory(0, 2)", "Position 2 | Lap 2/3 | Time -:--.-- | Finished: place 2"},
        {"UI:ShowMaxScore(10, 'units_gate')",
         "Position 2 | Goal 10 gates | Time -:--.-- | Finished: place 2"},
        {"UI:ShowFinalScreen()", "Position 2 | Goal 10 gates | Time -:--.-- | Race over"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        Run(step.script);
        EXPECT_EQ(Panel(), step.panel);
    }
    EXPECT_EQ(Eval("tostring(UI.hudShown) .. ' ' .. tostring(UI.gameplayStartShown) .. ' ' .. "
                   "tostring(UI.Hud.views[1].lap) .. ' ' .. UI.Hud.views[1].lines.Message"),
              "true false 3 Last lap!");
    // A level's start blanks the panel and forgets the views.
    Run("UI.Hud[UI.HudCallbackName(50001)](UI.Hud, -1, 0, 0) UI:SetLapsCounterCurVal(1, 0)");
    EXPECT_EQ(Panel(), "Position - | Lap 1 | Time -:--.-- | demo");
    EXPECT_EQ(Eval("tostring(UI.Hud.views[1])"), "nil");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "ShowWindow; ShowWindow");
    EXPECT_EQ(log.Count(LOG_ERROR), 0) << ::testing::PrintToString(log.Lines());
}

// The rules' engine events arrive through the manager as the HUD's UI
// events; a level load forgets them.
TEST_F(DemoHudTest, MarkersGpsTargetAndFlagStateReachTheHud) {
    test::LogCapture log(LOG_ERROR);
    auto state = [this] {
        return Eval("UI.Hud.markerCount .. ' ' .. tostring(UI.Hud.gpsTarget) .. ' ' .. UI.Hud.flagState");
    };
    const struct {
        int32_t id;
        int32_t p1, p2;
        const char* state;
    } events[] = {
        {50029, 5, 1, "1 nil 0"}, {50029, 6, 4, "2 nil 0"},  {50029, 5, 1, "2 nil 0"},
        {50030, 6, 0, "1 nil 0"}, {50030, 99, 0, "1 nil 0"}, {50031, 12, 0, "1 12 0"},
        {50032, 2, 0, "1 12 2"},  {50031, -1, 0, "1 nil 2"}, {50032, 1, 0, "1 nil 1"},
        {50002, 0, 0, "0 nil 0"},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(::testing::Message() << event.id << " " << event.p1 << " " << event.p2);
        Manager().HandleKernelEvent({event.id, event.p1, event.p2});
        EXPECT_EQ(state(), event.state);
    }
    EXPECT_EQ(log.Count(LOG_ERROR), 0) << ::testing::PrintToString(log.Lines());
}

// While the HUD shows, each frame puts the local player's place on the
// position line (the rules give it only at the finish); racers without the
// local player, a place not given yet (0) or no racers leave the line as it
// was, and a hidden HUD does not follow.
TEST_F(DemoHudTest, EachFrameShowsTheLocalPlayersPlace) {
    test::LogCapture log(LOG_ERROR);
    Run("UI.hudShown = true GetLocalClientNum = function() return 1 end");
    const struct {
        const char* racers; // the answer of GetRacersInfo, a Lua expression
        const char* position;
    } frames[] = {
        {"{ { racerId = 0, place = 1 }, { racerId = 1, place = 2 } }", "Position 2"},
        {"{ { racerId = 1, place = 0 } }", "Position 2"},
        {"{ { racerId = 8, place = 1 } }", "Position 2"},
        {"nil", "Position 2"},
        {"{ { racerId = 9, place = 1 }, { racerId = 1, place = 3 } }", "Position 3"},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.racers);
        Run(std::string("local racers = ") + frame.racers + " GetRacersInfo = function() return racers end");
        Manager().UpdateInternal(0.03f, 1.0f);
        EXPECT_EQ(Eval("UI.Hud_Position.w:GetText(0, 0)"), frame.position);
    }
    Run("UI.hudShown = false GetRacersInfo = function() return { { racerId = 1, place = 4 } } end");
    Manager().UpdateInternal(0.03f, 1.0f);
    EXPECT_EQ(Eval("UI.Hud_Position.w:GetText(0, 0)"), "Position 3");
    EXPECT_EQ(log.Count(LOG_ERROR), 0) << ::testing::PrintToString(log.Lines());
}

// The final screen lists the racers of GetRacersInfo (a stand-in here) by
// place, ties in slot order, at most eight; "Main menu" holds the focus and
// Enter on it leaves for the start screen; the panel wants the input until
// every window goes.
TEST_F(DemoHudTest, TheFinalScreenListsTheRacersByPlaceAndLeadsToTheStartScreen) {
    Wnd* panel = Manager().GetWnd(Manager().CreateUiObjFromDef("UI.ResultsPanel"));
    ASSERT_NE(panel, nullptr);
    Run("commands = {} RuleConsole = function(command) table.insert(commands, command) end "
        "function Rows() local t = {} for i = 1, 8 do t[i] = UI['ResultsPanel_Row' .. i].w:GetText(0, 0) end "
        "return table.concat(t, '|') end");
    auto rows = [this] { return Eval("Rows()"); };
    const struct {
        const char* racers; // the answer of GetRacersInfo, a Lua expression
        const char* rows;
        const char* line;
    } cases[] = {
        {"{ { place = 3, nickName = 'Cy', finished = false }, "
         "{ place = 1, nickName = 'Al', finished = true }, { place = 2, nickName = 'Bo', finished = true } }",
         "1. Al - finished|2. Bo - finished|3. Cy|||||", "UI: results of 3 racers"},
        {"{ { place = 2, nickName = 'Second' }, { place = 1, nickName = 'Tied' }, "
         "{ place = 1, nickName = 'Also' } }",
         "1. Tied|1. Also|2. Second|||||", "UI: results of 3 racers"},
        {"(function() local t = {} for i = 1, 10 do t[i] = { place = 11 - i, nickName = 'R' .. i } end "
         "return t end)()",
         "1. R10|2. R9|3. R8|4. R7|5. R6|6. R5|7. R4|8. R3", "UI: results of 8 racers"},
        {"nil", "|||||||", "UI: results of 0 racers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.racers);
        test::LogCapture log(LOG_CONSOLE | LOG_ERROR);
        Run(std::string("calls = {} local racers = ") + c.racers +
            " GetRacersInfo = function() return racers end UI:ShowFinalScreen()");
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(log.Count(LOG_CONSOLE, c.line), 1) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(log.Count(LOG_ERROR), 0) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(Eval("table.concat(calls, '; ')"), "ShowWindow");
        EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "true");
    }
    Run("UI.ResultsPanel:F_OnKeyboardKeyDown(13, UI.sys.HandleOf(UI.ResultsPanel_ToStartScreen))");
    EXPECT_EQ(Eval("table.concat(commands, '; ')"), "startScreen");
    Run("UI.HideAllWindows()");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "false");
}

} // namespace
} // namespace kyv
