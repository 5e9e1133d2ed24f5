// The bundled HUD as the gameplay rules drive it: their UI calls fill the
// race panel's lines (position, lap, time, message) with the English texts
// of the string files, and their engine events (markers, GPS target, flag)
// reach the HUD through the manager and are kept.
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

} // namespace
} // namespace kyv
