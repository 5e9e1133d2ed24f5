// The bundled menus (data/ui/scripts): the start screen, built by the UI
// manager, reports on the console how many windows of its tree were built;
// its keys move the selection and run the chosen entry; the base script's
// pause menu, message boxes and HUD drive the manager's windows.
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
        {"", "UI: start screen built, 9 windows"},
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
    Run("commands = {} RuleConsole = function(command) table.insert(commands, command) end "
        "UI.OptionsPanel.Show = function() table.insert(commands, 'options') end "
        "UI.ProfilePanel.Show = function() table.insert(commands, 'profile') end "
        "UI.CreditsPanel.Show = function() table.insert(commands, 'credits') end");
    const struct {
        bool shown;
        const char* keys; // Lua list of key codes, in order
        const char* handled;
        const char* commands;
    } cases[] = {
        {true, "13", "true", "map demo"},
        {true, "40, 13", "true true", "options"},
        {true, "40, 40, 13", "true true true", "quit"},
        {true, "40, 40, 40, 13", "true true true true", "profile"},
        {true, "40, 40, 40, 40, 13", "true true true true true", "credits"},
        {true, "40, 40, 40, 40, 40, 13", "true true true true true true", "game demo Offroad_Race"},
        {true, "40, 40, 40, 40, 40, 40, 13", "true true true true true true true", "map demo"},
        {true, "38, 13", "true true", "game demo Offroad_Race"},
        {true, "38, 38, 13", "true true true", "credits"},
        {true, "65, 9, 13", "false false true", "map demo"},
        {true, "232, 232, 243", "true true true", "quit"},
        {true, "248, 231, 259", "true true true", "map demo"},
        {true, "327, 295", "true true", "game demo Offroad_Race"},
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
for _, key in ipairs({"StartScreen", "StartScreen_Start", "StartScreen_Options", "StartScreen_Quit",
    "StartScreen_Credits", "StartScreen_Race", "LoadingWnd"}) do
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
        {"UI.StartScreen:OnMenuKey(38)", "SetKeyboardFocus StartScreen_Race", "true"},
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

// The profile panel: it shows with the focus in its name box; Enter in the
// box takes the typed name through the profile natives (stand-ins here) and
// closes the panel only when the profile was made and chosen; other keys
// stay the box's own; a rebuild shows the panel again.
TEST_F(DemoUiDataTest, TheProfilePanelTakesTheTypedNameOnEnter) {
    CreateWithStartScreen();
    Run(R"(calls = {} boxKeys = {} answers = { valid = true, create = true, choose = true }
local function Stub(handle) return { GetUiHandle = function() return handle end } end
UI.ProfilePanel.w = Stub(20)
UI.ProfilePanel_Name.w = Stub(21)
UI.ProfilePanel_Name.w.GetEditText = function() return typed end
UI.ProfilePanel_Name.w.OnKeyboardKeyDown = function(self, key) table.insert(boxKeys, key) return key == 65 end
local names = { [20] = "ProfilePanel", [21] = "Name" }
local manager = {}
for _, method in ipairs({"ShowWindow", "HideWindow", "SetKeyboardFocus"}) do
  manager[method] = function(self, handle) table.insert(calls, method .. " " .. (names[handle] or "?")) return true end
end
SystemGetGlobalObject = function(name) if name == "UiManager" then return manager end end
IsProfileNameValid = function(name) table.insert(calls, "valid " .. name) return answers.valid end
CreateProfile = function(name) table.insert(calls, "create " .. name) return answers.create end
ChooseProfileAsCurrent = function(name) table.insert(calls, "choose " .. name) return answers.choose end)");

    Run("UI.ProfilePanel:Show()");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "ShowWindow ProfilePanel; SetKeyboardFocus Name");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "true");

    const struct {
        const char* typed;
        const char* answers; // the stand-ins' answers: valid, create, choose
        const char* calls;
        const char* line;
        const char* shown; // the panel after Enter
    } cases[] = {
        {"demo", "true, true, true", "valid demo; create demo; choose demo; HideWindow ProfilePanel",
         "UI: profile 'demo' chosen", "false"},
        {"", "false, true, true", "valid ", "UI: profile name '' refused", "true"},
        {"demo", "true, false, true", "valid demo; create demo", "UI: profile 'demo' not chosen", "true"},
        {"demo", "true, true, false", "valid demo; create demo; choose demo", "UI: profile 'demo' not chosen",
         "true"},
        // The name is shown as typed, format characters included.
        {"100%s", "true, true, true", "valid 100%s; create 100%s; choose 100%s; HideWindow ProfilePanel",
         "UI: profile '100%s' chosen", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.answers);
        Run(std::string("calls = {} UI.profileShown = true typed = '") + c.typed +
            "' answers.valid, answers.create, answers.choose = " + c.answers);
        test::LogCapture capture(LOG_CONSOLE | LOG_ERROR);
        EXPECT_EQ(Eval("tostring(UI.ProfilePanel_Name:F_OnKeyboardKeyDown(13, 21))"), "true");
        EXPECT_EQ(Eval("table.concat(calls, '; ')"), c.calls);
        EXPECT_EQ(capture.Count(LOG_CONSOLE, c.line), 1) << ::testing::PrintToString(capture.Lines());
        EXPECT_EQ(capture.Count(LOG_ERROR), 0) << ::testing::PrintToString(capture.Lines());
        EXPECT_EQ(Eval("tostring(UI.profileShown)"), c.shown);
    }
    // Other keys are the box's: what it leaves unhandled goes on to the panel.
    Run("calls = {}");
    EXPECT_EQ(Eval("tostring(UI.ProfilePanel_Name:F_OnKeyboardKeyDown(65, 21))"), "true");
    EXPECT_EQ(Eval("tostring(UI.ProfilePanel_Name:F_OnKeyboardKeyDown(27, 21))"), "false");
    EXPECT_EQ(Eval("table.concat(boxKeys, ' ')"), "65 27");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "");

    // A rebuild shows the panel again with the focus in the box.
    Run("UI.ProfilePanel:Show() GetCvarValue = function() return 0 end UI:SaveUiStates() calls = {}");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "false");
    Run("UI:RestoreUiStates()");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "ShowWindow ProfilePanel; SetKeyboardFocus Name");
}

// The loading window's bar fills over ten seconds from the start of a load
// and starts again, as the plain loading bar does; frames while no load
// runs leave it alone.
TEST_F(DemoUiDataTest, TheLoadingBarFillsOverTenSecondsFromTheStartOfALoad) {
    CreateWithStartScreen();
    Run(R"(bar = {}
UI.LoadingWnd.w = { GetUiHandle = function() return 30 end }
UI.LoadingWnd_Bar.w = {
  SetRange = function(self, low, high) bar.range = low .. "-" .. high end,
  SetPos = function(self, pos) bar.pos = pos end,
}
SystemGetGlobalObject = function() return { ShowWindow = function() return true end, HideWindow = function() end } end)");
    const struct {
        const char* script;
        const char* bar;
    } steps[] = {
        {"UI.LoadingWnd:F_OnEventLoadingScreen(-1, 1, 0)", "0-10 0"},
        {"UI.LoadingWnd:F_OnNewFrame(-1, 2.5, 0)", "0-10 2.5"},
        {"UI.LoadingWnd:F_OnNewFrame(-1, 7, 0) UI.LoadingWnd:F_OnNewFrame(-1, 1.5, 0)", "0-10 1"},
        {"UI.LoadingWnd:F_OnEventLoadingScreen(-1, 0, 0) UI.LoadingWnd:F_OnNewFrame(-1, 3, 0)", "0-10 1"},
        {"UI.LoadingWnd:F_OnEventLoadingScreen(-1, 1, 0)", "0-10 0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        Run(step.script);
        EXPECT_EQ(Eval("bar.range .. ' ' .. bar.pos"), step.bar);
    }
}

// The map window of +showMap marks the vehicles where GetEntityPos3 puts
// them, north up or turned with the player's heading, centred on the level
// or on the player; marks off the map are left out. The compass strip's
// ticks move against the heading.
TEST_F(DemoUiDataTest, TheMapMarksTheVehiclesAndTheCompassFollowsTheHeading) {
    CreateWithStartScreen();
    Run(R"(quads = {} shown = {}
own, other = {}, {}
positions = { [own] = { 100, 0, 0 }, [other] = { 0, 0, 100 } }
direction = { 1, 0, 0 }
GetLocalPlayerVehicle = function() return own end
GetSpectatorTargetVehicle = function() return other end
GetEntityPos3 = function(v) return unpack(positions[v]) end
GetEntityDir3 = function(v) return unpack(direction) end
local stream = {
  Clear = function() quads = {} end,
  PushQuad = function(self, rect, colour)
    table.insert(quads, string.format("%g,%g,%g,%g %X", rect.x, rect.y, rect.z, rect.w, colour))
  end,
}
UI.MapWnd.w = { GetUiHandle = function() return 40 end, GetVertexStream = function(self, layer, appearance)
  return layer == 1 and appearance == 0 and stream or nil end }
local manager = {
  ShowWindow = function(self, handle) shown[handle] = true return true end,
  HideWindow = function(self, handle) shown[handle] = nil end,
}
SystemGetGlobalObject = function(name) if name == "UiManager" then return manager end end)");
    // The map's centre is (512, 384), half a unit per world unit; marks are
    // 8 x 8 around their points.
    const struct {
        const char* script;
        const char* quads;
    } steps[] = {
        // North up, level centre: +x right, +z up.
        {"UI:MinimapSetOrientation(0, 0) UI:MaximapSetMode(2, 0) UI.ShowMaxiMap(0)",
         "558,380,8,8 FFE0B040 | 508,330,8,8 FFF0F0F0"},
        // Turned so that the heading (+x) points up.
        {"UI:MinimapSetOrientation(1, 0) UI:MaximapSetMode(2, 0) UI.MapWnd:F_OnNewFrame(-1, 0, 0)",
         "508,330,8,8 FFE0B040 | 458,380,8,8 FFF0F0F0"},
        // Centred on the player; the other vehicle far away is left out.
        {"positions[other] = { 100, 0, 1000 } UI:MinimapSetOrientation(0, 0) UI:MaximapSetMode(1, 0) "
         "UI.MapWnd:F_OnNewFrame(-1, 0, 0)",
         "508,380,8,8 FFE0B040"},
        // Hidden, frames change nothing.
        {"UI.HideMaxiMap(0) positions[own] = { 0, 0, 0 } UI.MapWnd:F_OnNewFrame(-1, 0, 0)",
         "508,380,8,8 FFE0B040"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        Run(step.script);
        EXPECT_EQ(Eval("table.concat(quads, ' | ')"), step.quads);
    }
    EXPECT_EQ(Eval("tostring(shown[40])"), "nil");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "false");

    // The compass: a tick's left for a bearing and a heading (2.5 units a
    // degree around the strip's centre at 512, the tick 2 wide).
    const struct {
        int bearing, heading;
        const char* left;
    } ticks[] = {
        {0, 0, "511"}, {90, 0, "736"}, {0, 350, "536"}, {0, 10, "486"}, {315, 0, "398.5"}, {180, 0, "61"},
    };
    for (const auto& t : ticks)
        EXPECT_EQ(Eval("string.format('%g', UI.Hud_Compass.TickLeft(" + std::to_string(t.bearing) + ", " +
                       std::to_string(t.heading) + "))"),
                  t.left)
            << t.bearing << " from " << t.heading;
    Run("direction = { 0, 0, -1 }");
    EXPECT_EQ(Eval("string.format('%g', UI.sys.PlayerHeading())"), "180");
}

// The base script's pause menu, message boxes and HUD through a recording
// stand-in of the manager: the pause menu pauses the game while it shows,
// Escape and "Resume" close it, "Start screen" asks with a Yes/No box whose
// Yes leaves the level; a warning opens a box made from the prototype; the
// HUD shows from a level's start with the level's name until a load begins.
TEST_F(DemoUiDataTest, PauseMenuMessageBoxesAndHudDriveTheManager) {
    CreateWithStartScreen();
    for (const char* name : {"UI.PausePanel", "UI.Hud"}) {
        Wnd* window = Manager().GetWnd(Manager().CreateUiObjFromDef(name));
        ASSERT_NE(window, nullptr) << name;
        window->PostLoad(); // the HUD's F_Init subscribes it to its events
    }
    Run(R"(calls = {} commands = {} cvars = {}
RuleConsole = function(command) table.insert(commands, command) end
SetCvarValue = function(name, value) cvars[name] = value end
GetLevelName = function() return "demo" end
local names = {}
for _, key in ipairs({"PausePanel", "Hud"}) do names[UI.sys.HandleOf(UI[key])] = key end
local box = {}
for _, method in ipairs({"SetName", "SetScriptTable", "InitFromPrototype", "Setup"}) do
  box[method] = function(self, ...)
    local args = {}
    for _, a in ipairs({...}) do table.insert(args, type(a) == "table" and "window" or tostring(a)) end
    table.insert(calls, method .. " " .. table.concat(args, "|"))
    return true
  end
end
local manager = {
  GetPrototypeByName = function(self, name) return name == "MsgBox" and 7 or -1 end,
  GetUiObjByHandle = function(self, handle) return (handle == 7 or handle == 9) and box or nil end,
  CreateUiObj = function(self, class) table.insert(calls, "CreateUiObj " .. class) return 9 end,
  GetStringByName = function(self, name) return name == "Warning_Title" and "Warning" or name .. "_MISSING" end,
}
for _, method in ipairs({"ShowWindow", "HideWindow", "SetKeyboardFocus", "RemoveUiObj", "HideAllWindows"}) do
  manager[method] = function(self, handle)
    table.insert(calls, method .. (handle and (" " .. (names[handle] or handle)) or ""))
    return true
  end
end
SystemGetGlobalObject = function(name) if name == "UiManager" then return manager end end)");
    const struct {
        const char* script;
        const char* calls;
        const char* commands;
        const char* paused; // timer_uiPause after the step
        const char* needInput;
    } steps[] = {
        {"UI:ShowPauseMenu()", "ShowWindow PausePanel; SetKeyboardFocus PausePanel", "", "1", "true"},
        {"UI:ShowPauseMenu()", "", "", "1", "true"},
        {"UI.PausePanel:F_OnKeyboardKeyDown(27, -1)", "HideWindow PausePanel", "", "0", "false"},
        {"UI:ShowPauseMenu() UI.PausePanel_Resume.onClick()",
         "ShowWindow PausePanel; SetKeyboardFocus PausePanel; HideWindow PausePanel", "", "0", "false"},
        {"UI:ShowPauseMenu() UI.HideAllWindows()",
         "ShowWindow PausePanel; SetKeyboardFocus PausePanel; HideAllWindows", "", "0", "false"},
        // "Start screen": No stays, Yes leaves.
        {"UI.PausePanel_ToStartScreen.onClick() UI.Root:F_OnEventMsgBoxRet(-2, 2, 9)",
         "CreateUiObj MsgBoxWnd; SetName Obj_9; SetScriptTable UI.Obj_9; InitFromPrototype window; "
         "Setup STR_BOX_CAPTION|STR_LEAVE_LEVEL|2; ShowWindow 9; SetKeyboardFocus 9",
         "", "0", "false"},
        {"UI.PausePanel_ToStartScreen.onClick() UI.Root:F_OnEventMsgBoxRet(-2, 1, 9)",
         "CreateUiObj MsgBoxWnd; SetName Obj_9; SetScriptTable UI.Obj_9; InitFromPrototype window; "
         "Setup STR_BOX_CAPTION|STR_LEAVE_LEVEL|2; ShowWindow 9; SetKeyboardFocus 9",
         "startScreen", "0", "false"},
        // A warning: the box stays until answered or removed.
        {"answer = UI:ShowErrorMessage('Warning_Title', 'Lost', 1)",
         "CreateUiObj MsgBoxWnd; SetName Obj_9; SetScriptTable UI.Obj_9; InitFromPrototype window; Setup "
         "Warning|Lost|1; "
         "ShowWindow 9; SetKeyboardFocus 9",
         "", "0", "true"},
        {"UI:RemoveUiObj(answer)", "RemoveUiObj 9", "", "0", "false"},
        {"UI.Hud[UI.HudCallbackName(50001)](UI.Hud, -1, 0, 0)", "ShowWindow Hud", "", "0", "false"},
        {"UI.Hud[UI.HudCallbackName(50002)](UI.Hud, -1, 0, 0)", "HideWindow Hud", "", "0", "false"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        Run(std::string("calls = {} commands = {} ") + step.script);
        EXPECT_EQ(Eval("table.concat(calls, '; ')"), step.calls);
        EXPECT_EQ(Eval("table.concat(commands, '; ')"), step.commands);
        EXPECT_EQ(Eval("tostring(cvars.timer_uiPause or 0)"), step.paused);
        EXPECT_EQ(Eval("tostring(UI:NeedInput())"), step.needInput);
    }
    EXPECT_EQ(Eval("tostring(answer)"), "9");
    EXPECT_EQ(Eval("UI.Hud_Message.w:GetText(0, 0)"), "demo");
}

// The aspect's name as window descriptions suffix it, from the screen's size.
TEST_F(DemoUiDataTest, TheBaseScriptNamesTheScreensAspect) {
    CreateWithStartScreen();
    const struct {
        int width, height;
        const char* name;
    } cases[] = {
        {1024, 768, "3x4"},   {1280, 1024, "4x5"},     {1280, 720, "9x16"},
        {1280, 800, "10x16"}, {1000, 700, "1000x700"}, {0, 768, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval("UI.AspectName(" + std::to_string(c.width) + ", " + std::to_string(c.height) + ")"),
                  c.name)
            << c.width << "x" << c.height;
}

// The gene count the on-foot player asks of the harvest puzzle: 0 until the
// puzzle's table holds genes for that ability and level.
TEST_F(DemoUiDataTest, ThePuzzlesGeneCountIsZeroUntilGenesArePlaced) {
    CreateWithStartScreen();
    EXPECT_EQ(Eval("UI.PuzzleGetNumActiveGenes(3, 1)"), "0");
    EXPECT_EQ(Eval("UI.PuzzleGetNumActiveGenes(9, -1)"), "0");
    Run("UI.puzzleActiveGenes[3] = { [2] = 4 }");
    EXPECT_EQ(Eval("UI.PuzzleGetNumActiveGenes(3, 2)"), "4");
    EXPECT_EQ(Eval("UI.PuzzleGetNumActiveGenes(3, 1)"), "0");
}

// A rebuild of the windows (a new aspect or language) keeps what showed: the
// base script's SaveUiStates forgets the boxes it removes, RestoreUiStates
// names the aspect on the console, shows the start screen again on the entry
// that was selected, and reopens each box with its text and its answer.
TEST_F(DemoUiDataTest, ARebuildShowsTheScreensAndBoxesThatShowedBefore) {
    CreateWithStartScreen();
    ASSERT_NE(Manager().GetWnd(Manager().CreateUiObjFromDef("UI.StartScreen")), nullptr);
    Run(R"(calls = {} answers = {} nextBox = 9
GetCvarValue = function(name) return ({ r_width = 1280, r_height = 720 })[name] end
local names = {}
for _, key in ipairs({"StartScreen", "StartScreen_Start", "StartScreen_Options", "StartScreen_Quit"}) do
  names[UI.sys.HandleOf(UI[key])] = key
end
local box = {}
for _, method in ipairs({"SetName", "SetScriptTable", "InitFromPrototype"}) do
  box[method] = function() return true end
end
box.Setup = function(self, caption, text, style)
  table.insert(calls, "Setup " .. caption .. "|" .. text .. "|" .. style)
end
local manager = {
  GetPrototypeByName = function(self, name) return 7 end,
  GetUiObjByHandle = function(self, handle) return (handle == 7 or handle >= 9) and box or nil end,
  CreateUiObj = function(self, class) nextBox = nextBox + 1 return nextBox - 1 end,
}
for _, method in ipairs({"ShowWindow", "HideWindow", "SetKeyboardFocus", "RemoveUiObj"}) do
  manager[method] = function(self, handle)
    table.insert(calls, method .. " " .. (names[handle] or handle))
    return true
  end
end
SystemGetGlobalObject = function(name) if name == "UiManager" then return manager end end
UI.ShowStartScreen()
UI.StartScreen:Select(3)
UI.MessageBox("Caption", "Text", UI.MB_YESNO, function(result) table.insert(answers, result) end)
calls = {}
UI:SaveUiStates())");
    EXPECT_EQ(Eval("tostring(next(UI.openBoxes))"), "nil");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "false");

    test::LogCapture capture(LOG_CONSOLE | LOG_ERROR);
    Run("UI:RestoreUiStates()");
    EXPECT_EQ(capture.Count(LOG_CONSOLE, "UI: rebuilt for 9x16"), 1)
        << ::testing::PrintToString(capture.Lines());
    EXPECT_EQ(capture.Count(LOG_ERROR), 0) << ::testing::PrintToString(capture.Lines());
    EXPECT_EQ(
        Eval("table.concat(calls, '; ')"),
        "ShowWindow StartScreen; SetKeyboardFocus StartScreen_Start; SetKeyboardFocus StartScreen_Quit; "
        "Setup Caption|Text|2; ShowWindow 10; SetKeyboardFocus 10");
    EXPECT_EQ(Eval("tostring(UI:NeedInput())"), "true");
    // The reopened box answers the function it was first opened with.
    Run("UI.Root:F_OnEventMsgBoxRet(-2, UI.MB_RESULT_YES, 10)");
    EXPECT_EQ(Eval("table.concat(answers, ' ')"), "1");
    // A second restore without a save in between only names the aspect.
    Run("calls = {} UI:RestoreUiStates()");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "");
}

// Deferred work runs at the next update, in order (work it defers waits for
// the update after); a reload begun by one of them drops the rest, which
// were meant for the windows of before.
TEST_F(DemoUiDataTest, DeferredWorkRunsAtTheNextUpdateUntilAReload) {
    CreateWithStartScreen();
    const struct {
        const char* script;
        const char* done;
    } steps[] = {
        {"UI.Defer(function() table.insert(done, 'a') UI.Defer(function() table.insert(done, 'c') end) end) "
         "UI.Defer(function() table.insert(done, 'b') end)",
         ""},
        {"UI:Update(0, 0)", "a b"},
        {"UI:Update(0, 0)", "a b c"},
        {"UI:Update(0, 0)", "a b c"},
        {"UI.Defer(function() table.insert(done, 'x') UI:OnBeforeReloadResources(0x5ff, 'ENGLISH', 'GERMAN') "
         "end) "
         "UI.Defer(function() table.insert(done, 'y') end) UI:Update(0, 0) UI:Update(0, 0)",
         "a b c x"},
    };
    Run("done = {}");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        Run(step.script);
        EXPECT_EQ(Eval("table.concat(done, ' ')"), step.done);
    }
}

} // namespace
} // namespace kyv
