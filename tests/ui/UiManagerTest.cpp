// The UI manager over fixture base scripts: Init with and without the UI
// table's counts, the enable levels, hooks, kernel events and shutdown.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/NamedObjectRegistry.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "UiTestSupport.h"
#include "ui/draw/UiDrawer.h"
#include "ui/UiResourceManager.h"
#include "ui/wnd/Wnd.h"

namespace kyv::uimanager_test {

using test::ProbeObj;

// Puts the captured lines into one text, so a failed expectation can print the whole log.
std::string Joined(const test::LogCapture& log) {
    std::string text;
    for (const std::string& line : log.Lines()) text += line + "\n";
    return text;
}

// A base script whose hooks count their calls into UI.calls.
constexpr const char* kHookScript = R"(
UI = { calls = {}, NUM_OBJ_IDS = 4, NUM_EVENTS = 48, states = { MENU = 3, [7] = 1, bad = "x", half = 2.5 } }
local function note(name) UI.calls[name] = (UI.calls[name] or 0) + 1 end
function UI:Init() note("Init") end
function UI:Shutdown() note("Shutdown") end
function UI:RegisterUserScriptCallbackInfo() note("Register") end
function UI:SubscribeOnEngineEvents() note("Subscribe") end
function UI:Update(dt, time) note("Update"); UI.lastDt = dt; UI.lastTime = time end
)";

// Unlike a fixture with one fixed script, this one leaves CreateManager to each test, because the
// contents of the UI table at Init are what many of them vary.
class UiManagerTest : public test::UiFixture {
protected:
    // The "or 0" covers hooks that have not run yet, whose entry in UI.calls is nil.
    int Calls(const char* hook) {
        const std::string text = Eval(std::string("UI.calls.") + hook + " or 0");
        return std::atoi(text.c_str());
    }
};

TEST_F(UiManagerTest, InitTakesTheCountsOfTheUiTableAndRunsItsHooks) {
    // The capture starts before the manager is created, so that the messages of Init are in it.
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    EXPECT_TRUE(CreateManager(kHookScript));
    UiManager& ui = Manager();
    EXPECT_TRUE(ui.IsInitialized());
    EXPECT_EQ(ui.GetObjTable()->GetReservedCount(), 4);
    EXPECT_EQ(ui.GetNumEvents(), 48);
    for (const char* hook : {"Init", "Register", "Subscribe"}) EXPECT_EQ(Calls(hook), 1) << hook;
    // The reserved count of 4 splits the handles: 0 to 3 are fixed ids, and 4 is the first dynamic
    // one.
    EXPECT_EQ(ui.IsUiHandleDynamic(3), 0);
    EXPECT_EQ(ui.IsUiHandleDynamic(4), 1);
    EXPECT_EQ(NamedObjectRegistry::FindObject("UiManager"), &ui);
    ASSERT_NE(ui.GetDrawer(), nullptr);
    // The registry hands out kyvUnk pointers. The cast makes both sides the same base type, whose
    // address can differ from that of the full object.
    EXPECT_EQ(NamedObjectRegistry::FindObject("UiDrawer"), static_cast<kyvUnk*>(ui.GetDrawer()));
    EXPECT_EQ(UiDrawer::Get(), ui.GetDrawer());
    EXPECT_FALSE(log.Contains(LOG_INFO, "UI drawer"));
    // Only integer ids make states, sorted by id.
    ASSERT_EQ(ui.GetUiStates().GetStates().size(), 2u);
    // The script's table has four entries. MENU = 3 and [7] = 1 stay, while "x" and 2.5 are no
    // integer ids and drop out. The value is the id and the key is the name, so id 1, named "7",
    // comes before id 3, named "MENU".
    EXPECT_EQ(ui.GetUiStates().GetStates()[0].id, 1);
    EXPECT_STREQ(ui.GetUiStates().GetStates()[0].name.c_str(), "7");
    EXPECT_STREQ(ui.GetUiStates().GetStates()[1].name.c_str(), "MENU");
    UiValue value;
    value.SetInt(12);
    ui.SetUiState(3, value);
    // No state has the id 99, so this call must store nothing and create no new state.
    ui.SetUiState(99, value);
    ASSERT_NE(ui.GetUiState(3), nullptr);
    EXPECT_EQ(ui.GetUiState(3)->ToInt(), 12);
    EXPECT_EQ(ui.GetUiState(99), nullptr);
    EXPECT_FALSE(log.Contains(LOG_ERROR, "")) << Joined(log);

    // Shutdown runs the hook once and is safe twice.
    ui.Shutdown();
    ui.Shutdown();
    // The script's table is still there after the shutdown, which is why the count can be read.
    // Two calls of Shutdown must leave it at 1.
    EXPECT_EQ(Calls("Shutdown"), 1);
    EXPECT_FALSE(ui.IsInitialized());
    // Both registry names must be released, or a look-up would find objects that have been shut
    // down.
    EXPECT_EQ(NamedObjectRegistry::FindObject("UiManager"), nullptr);
    EXPECT_EQ(NamedObjectRegistry::FindObject("UiDrawer"), nullptr);
    EXPECT_EQ(ui.GetDrawer(), nullptr);
}

TEST_F(UiManagerTest, MissingCountsAndHooksFallBackAndAMissingListIsAnError) {
    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    // Counts below the minimum are raised; no hook is defined.
    EXPECT_TRUE(CreateManager("UI = { NUM_OBJ_IDS = 1, NUM_EVENTS = 8 }"));
    // The script asks for 1 reserved id and 8 events. The minimums are 2 and 32, and those are
    // what the manager takes.
    EXPECT_EQ(Manager().GetObjTable()->GetReservedCount(), 2);
    EXPECT_EQ(Manager().GetNumEvents(), 32);
    // This update finds no Update hook in the UI table and must simply pass over it.
    Manager().Update(0.1f, 0.1f);
    UiManager::DestroyUiManager();

    // Without a UI table at all, and with lists that do not exist.
    m_folder.ResetData();
    // The UI table lives in the script server and survives the first manager, so it has to be
    // cleared by hand. Otherwise the second start would still read the counts from it.
    ASSERT_TRUE(GetScriptServer().ExecuteString("UI = nil", "reset"));
    // Clearing the log ties the error expected below to the second start.
    log.Clear();
    // The answer is false, yet the manager exists and can be used: the lines below read its
    // default counts.
    EXPECT_FALSE(UiManager::CreateUiManager());
    EXPECT_EQ(Manager().GetObjTable()->GetReservedCount(), 2);
    EXPECT_EQ(Manager().GetNumEvents(), 32);
    EXPECT_TRUE(log.Contains("UiManager::LoadResourceList(): errors while loading resource list from file "
                             "\"UI\\SysUiResources.txt\""))
        << Joined(log);
    EXPECT_FALSE(Manager().NeedInput());
}

TEST_F(UiManagerTest, TheCvarsKeepTheirDefaults) {
    ASSERT_TRUE(IsCvarRegistrationClosed());
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"ui_enableStatus", "3"},
        {"ui_joy", "2"},
        {"ui_pathToUiBase", "UI\\Scripts\\UiBase.lua"},
        {"ui_pathToUiResources", "UI\\UiResources.txt"},
        {"ui_pathToSysUiResources", "UI\\SysUiResources.txt"},
    };
    for (const Case& c : cases) {
        Cvar* cvar = FindCvar(c.name);
        ASSERT_NE(cvar, nullptr) << c.name;
        EXPECT_STREQ(cvar->GetString(), c.text) << c.name;
    }
    // The time values are compared as floats, so the test does not depend on how a cvar writes its
    // number as text.
    EXPECT_FLOAT_EQ(FindCvar("ui_dblClickTimeOut")->GetFloat(), 0.3f);
    EXPECT_FLOAT_EQ(FindCvar("ui_tooltipDelay")->GetFloat(), 0.5f);
    EXPECT_FLOAT_EQ(FindCvar("ui_tooltipLifeTime")->GetFloat(), 3.0f);
}

TEST_F(UiManagerTest, EachEnableLevelGatesItsShareOfTheFrame) {
    ASSERT_TRUE(CreateManager(kHookScript));
    UiManager& ui = Manager();
    ProbeObj* probe = AddProbe();
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(probe->GetHandle(), kUiEvNewFrame));
    // Event 40 stands for an ordinary queued event. The script sets NUM_EVENTS to 48, so this id
    // is within range.
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(probe->GetHandle(), 40));

    struct Case {
        int status;
        bool queued;   // a next-frame event is delivered
        bool newFrame; // EV_NEW_FRAME reaches the probe
        bool hook;     // the script's Update runs
    };
    // Level 0 stops everything, level 1 lets queued events through, and level 2 adds the frame
    // event and the script's update. Level 3 looks the same here; what it adds is input, which the
    // NeedInput test covers.
    const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, true}, {3, true, true, true}};
    for (const Case& c : cases) {
        // The scope puts the old level back at the end of each pass, so the update after the loop
        // runs at the normal level again.
        test::CvarScope status("ui_enableStatus", std::to_string(c.status).c_str());
        probe->m_events.clear();
        // The hook count keeps growing over the cases, so each pass compares the difference and
        // not the total.
        const int hooks = Calls("Update");
        UiValue none;
        ui.SendUiEvent(40, kUiNoHandle, kUiNoHandle, kUiDeliverNextFrame, none, none);
        ui.DispatchQueuedEvents();
        ui.Update(0.02f, 0.01f);
        int queued = 0;
        int frames = 0;
        for (const auto& [id, sender] : probe->m_events) {
            // Each comparison adds 0 or 1, which counts the two event ids separately in one pass
            // over the probe's list.
            queued += id == 40;
            frames += id == kUiEvNewFrame;
        }
        EXPECT_EQ(queued, c.queued ? 1 : 0) << c.status;
        EXPECT_EQ(frames, c.newFrame ? 1 : 0) << c.status;
        EXPECT_EQ(Calls("Update") - hooks, c.hook ? 1 : 0) << c.status;
    }

    // A step above one second passes 0 to the update and the hook.
    ui.Update(1.5f, 0.25f);
    // The step of 1.5 seconds arrives as 0, while the second argument passes through unchanged as
    // 0.25.
    EXPECT_EQ(Eval("UI.lastDt"), "0");
    EXPECT_EQ(Eval("UI.lastTime"), "0.25");
}

TEST_F(UiManagerTest, KernelEventsReachTheUiAsTheirRowsSay) {
    // With a start of 40 and a limit of 48, the game events have the ids 40 to 47 to themselves.
    ASSERT_TRUE(CreateManager("UI = { NUM_EVENTS = 48, EV_GAME_ENGINE_EVENT_START = 40 }"));
    UiManager& ui = Manager();
    ProbeObj* probe = AddProbe("probe");
    ASSERT_NE(probe, nullptr);
    // The ids 41 and 47 are the ones that the game events further down map to; 47 is the last id
    // below the limit.
    for (int32_t id : {int32_t(kUiEvMsgBoxRet), 41, 47}) ASSERT_TRUE(ui.SubscribeUiObjOnEvent(probe->GetHandle(), id));
    Run("function probe:F_OnEventMsgBoxRet(sender, result, box) probe.result = result; probe.box = box end");

    // A mouse move is stored at any status but 0, even when no window sees it.
    ui.HandleKernelEvent({109, FloatToEventParam(100.0f), FloatToEventParam(200.0f)});
    EXPECT_FLOAT_EQ(ui.GetMouseX(), 100.0f);
    EXPECT_FLOAT_EQ(ui.GetMouseY(), 200.0f);
    // A move of 0.0005 must be stored as well: no threshold may swallow small steps.
    ui.HandleKernelEvent({109, FloatToEventParam(100.0005f), FloatToEventParam(200.0f)});
    EXPECT_FLOAT_EQ(ui.GetMouseX(), 100.0005f);
    {
        test::CvarScope off("ui_enableStatus", "0");
        ui.HandleKernelEvent({109, FloatToEventParam(5.0f), FloatToEventParam(5.0f)});
        EXPECT_FLOAT_EQ(ui.GetMouseX(), 100.0005f);
    }

    // A closed message box becomes UI event 16 with its result and handle.
    ui.HandleKernelEvent({116, 2, 1030});
    // The first event argument is the result and the second is the handle of the box. Two
    // different numbers make a swap of them show.
    EXPECT_EQ(Eval("probe.result"), "2");
    EXPECT_EQ(Eval("probe.box"), "1030");

    // Game events 50000 + n arrive as event 40 + n; past NUM_EVENTS they drop.
    probe->m_events.clear();
    // With the start at 40, 50001 becomes 41 and 50007 becomes 47. 50008 would become 48, which is
    // NUM_EVENTS itself and so is dropped.
    ui.HandleKernelEvent({50001, 7, 8});
    ui.HandleKernelEvent({50007, 0, 0});
    ui.HandleKernelEvent({50008, 0, 0});
    // This has to be fatal, because the lines below index the two entries.
    ASSERT_EQ(probe->m_events.size(), 2u);
    EXPECT_EQ(probe->m_events[0].first, 41);
    EXPECT_EQ(probe->m_events[1].first, 47);
}

TEST_F(UiManagerTest, NeedInputAsksTheScriptAtFullStatusOnly) {
    ASSERT_TRUE(CreateManager("UI = {} function UI:NeedInput() return UI.need end"));
    UiManager& ui = Manager();
    Run("UI.need = true");
    EXPECT_TRUE(ui.NeedInput());
    {
        // The script still answers true here, so the false comes from the level alone.
        test::CvarScope status("ui_enableStatus", "2");
        EXPECT_FALSE(ui.NeedInput());
    }
    Run("UI.need = false");
    EXPECT_FALSE(ui.NeedInput());
    // No boolean: true.
    Run("UI.need = nil");
    // The hook exists but returns nil, which counts as a wish for input. That differs from the
    // case below, where the hook itself is gone and no window is shown.
    EXPECT_TRUE(ui.NeedInput());
    Run("UI.NeedInput = nil");
    EXPECT_FALSE(ui.NeedInput());
}

TEST_F(UiManagerTest, RemovedObjectsLeaveEveryEventAndRunTheirScriptShutdown) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    UiManager& ui = Manager();
    ProbeObj* plain = AddProbe();
    // The name gives this probe a script table called scripted, on which F_Shutdown can be
    // defined. The plain probe is made without a name and uses its built-in shutdown.
    ProbeObj* scripted = AddProbe("scripted");
    ASSERT_TRUE(plain && scripted);
    Run("function scripted:F_Shutdown() scripted.down = (scripted.down or 0) + 1 end");
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(plain->GetHandle(), 20));
    // The handles are taken while the objects live, because the pointers must not be used after
    // the purge.
    const int32_t plainHandle = plain->GetHandle();
    const int32_t scriptedHandle = scripted->GetHandle();

    ui.RemoveUiObj(plainHandle);
    ui.RemoveUiObj(scriptedHandle);
    // The subscription ends with the removal itself and does not wait for the purge, so a removed
    // object gets no more events.
    EXPECT_FALSE(ui.GetEventSystem()->IsSubscribed(plainHandle, 20));
    // The object can still be read here: removal shuts it down, but it stays in memory until
    // Purge.
    EXPECT_EQ(plain->m_shutdowns, 1);
    // The script's F_Shutdown replaces the built-in one.
    EXPECT_EQ(scripted->m_shutdowns, 0);
    EXPECT_EQ(Eval("scripted.down"), "1");
    ui.Purge();
    EXPECT_EQ(ui.GetUiObjByHandle(plainHandle), nullptr);
    EXPECT_EQ(ui.GetUiObjByHandle(scriptedHandle), nullptr);

    // Objects still there when the manager goes are shut down the same way.
    ProbeObj* left = AddProbe("left");
    ASSERT_NE(left, nullptr);
    // The counter is a global and not a field of left, so it can be read after the manager and its
    // objects are gone.
    Run("function left:F_Shutdown() shutdowns = (shutdowns or 0) + 1 end");
    UiManager::DestroyUiManager();
    EXPECT_EQ(UiManager::Get(), nullptr);
    EXPECT_EQ(Eval("shutdowns"), "1");
}

} // namespace kyv::uimanager_test

namespace kyv::uimanager_test {

TEST_F(UiManagerTest, ScriptsReachAUiObjectThroughItsScriptClass) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    const int32_t handle = Manager().CreateUiObj("UiObj", kUiNoHandle, true);
    UiObj* object = Manager().GetUiObjByHandle(handle);
    ASSERT_NE(object, nullptr);
    // The helper keeps its argument in the global obj, which lets the following script lines work
    // on an object that came from C++.
    Run("function take(o) obj = o end");
    ScriptDict take;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetFunction("take", take));
    // Arguments go in between BeginCall and EndCall, and EndCall is what runs the function. The
    // scripts below need that, since obj is nil until then.
    ASSERT_TRUE(take.BeginCall());
    take.PushArgObject(object);
    ASSERT_TRUE(take.EndCall());

    EXPECT_EQ(Eval("obj:GetUiHandle()"), std::to_string(handle));
    EXPECT_EQ(Eval("obj:GetClassName()"), "UiObj");
    EXPECT_EQ(Eval("obj:Init()"), "true");
    Run("obj:SetName('Panel')");
    EXPECT_STREQ(object->GetName(), "Panel");
    EXPECT_EQ(Eval("obj:GetName()"), "Panel");
    // A name is cut at 59 characters.
    Run("obj:SetName(string.rep('n', 80))");
    // The script passes 80 characters and 59 are kept, so names that differ only after that point
    // become equal.
    EXPECT_EQ(std::string(object->GetName()).size(), 59u);
}

} // namespace kyv::uimanager_test

namespace kyv::uimanager_test {

TEST_F(UiManagerTest, TheRootWindowHoldsTheWindowsOnScreen) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    UiManager& ui = Manager();
    Wnd* root = ui.GetRootWnd();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetHandle(), kUiRootHandle);
    EXPECT_STREQ(root->GetName(), "Root");
    const UiRect rect = root->GetRect();
    EXPECT_EQ(rect.left, 0.0f);
    EXPECT_EQ(rect.top, 0.0f);
    EXPECT_EQ(rect.width, 1024.0f);
    EXPECT_EQ(rect.height, 768.0f);
    EXPECT_EQ(root->GetStyle(), 0x25u);
    EXPECT_TRUE(ui.IsWindowOnScreen(kUiRootHandle));

    const int32_t panel = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    const int32_t inner = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    const int32_t other = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    ASSERT_TRUE(ui.GetWnd(panel) && ui.GetWnd(inner) && ui.GetWnd(other));
    ui.GetWnd(panel)->SetName("Panel");
    ui.GetWnd(other)->SetName("Other");
    // The child belongs to the panel and not to the root, so it comes on and off the screen
    // together with the panel.
    ASSERT_TRUE(ui.GetWnd(panel)->AddChild(ui.GetWnd(inner), false, true));
    // This is a UiObj but no window, so showing or hiding it must answer false and leave the
    // others as they are.
    const int32_t plain = ui.CreateUiObj("UiObj", kUiNoHandle, true);

    // The first flag is the expected return value, and the other three say which windows are on
    // screen after the step.
    struct Step {
        const char* what;
        bool answer;
        bool panelOn;
        bool innerOn;
        bool otherOn;
    };
    // The steps build on each other. Showing a window that is shown, or hiding one that is hidden,
    // still answers true. Hiding inner leaves its panel up, while hiding all takes every one of
    // the three off.
    const Step steps[] = {
        {"show panel", true, true, true, false},    {"show other", true, true, true, true},
        {"show panel", true, true, true, true},     {"hide other", true, true, true, false},
        {"hide other", true, true, true, false},    {"hide inner", true, true, false, false},
        {"show other", true, true, false, true},    {"hide all", true, false, false, false},
        {"show plain", false, false, false, false}, {"hide plain", false, false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string what = step.what;
        // The last word of the step picks the handle. "hide all" ends up with plain, but its
        // branch below does not use the handle.
        const int32_t handle = what.ends_with("panel")   ? panel
                               : what.ends_with("inner") ? inner
                               : what.ends_with("other") ? other
                                                         : plain;
        bool answer = true;
        if (what == "hide all")
            ui.HideAllWindows();
        else if (what.starts_with("show"))
            answer = ui.ShowWindow(handle);
        else
            answer = ui.HideWindow(handle);
        EXPECT_EQ(answer, step.answer);
        EXPECT_EQ(ui.IsWindowOnScreen(panel), step.panelOn);
        EXPECT_EQ(ui.IsWindowOnScreen(inner), step.innerOn);
        EXPECT_EQ(ui.IsWindowOnScreen(other), step.otherOn);
    }
    EXPECT_FALSE(ui.IsWindowOnScreen(kUiNoHandle));

    // A window removed while shown leaves the screen first.
    ASSERT_TRUE(ui.ShowWindow(other));
    ui.RemoveUiObj(other);
    // The panel went with "hide all", so other was the root's last child and its removal must
    // leave the root empty.
    EXPECT_EQ(root->GetFirstChild(), nullptr);
}

TEST_F(UiManagerTest, HidingAWindowReleasesTheCaptureOfAWindowInsideIt) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    UiManager& ui = Manager();
    const int32_t panel = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    const int32_t inner = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    const int32_t beside = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    ASSERT_TRUE(ui.GetWnd(panel) && ui.GetWnd(inner) && ui.GetWnd(beside));
    ui.GetWnd(beside)->SetName("Beside");
    ASSERT_TRUE(ui.GetWnd(panel)->AddChild(ui.GetWnd(inner), false, true));
    ASSERT_TRUE(ui.ShowWindow(panel));
    ASSERT_TRUE(ui.ShowWindow(beside));

    ui.CaptureMouse(inner);
    // The hidden window does not contain the capturing one, so the capture must stay. This tells a
    // real containment check from one that releases on every hide.
    ASSERT_TRUE(ui.HideWindow(beside));
    EXPECT_EQ(ui.GetMouseCapture(), inner);
    // The capture belongs to inner, a child of panel. It has to go with the panel, or mouse input
    // would keep going to a window that is not on screen.
    ASSERT_TRUE(ui.HideWindow(panel));
    EXPECT_EQ(ui.GetMouseCapture(), kUiNoHandle);
}

TEST_F(UiManagerTest, WithoutAUiTableTheUiWantsInputWhileTheRootHasAChild) {
    // The script is a mere comment, so no UI table exists and there is no NeedInput hook to ask.
    // The root's children decide instead.
    ASSERT_TRUE(CreateManager("-- no UI table"));
    UiManager& ui = Manager();
    ASSERT_FALSE(ui.GetUiTable().IsValid());
    const int32_t window = ui.CreateUiObj("Wnd", kUiNoHandle, true);
    // The window exists but has not been shown, so it is not yet a child of the root and does not
    // count.
    EXPECT_FALSE(ui.NeedInput());
    ASSERT_TRUE(ui.ShowWindow(window));
    EXPECT_TRUE(ui.NeedInput());
    {
        // The window stays shown in this block, so the false answer shows that the level is
        // checked in this case too.
        test::CvarScope status("ui_enableStatus", "2");
        EXPECT_FALSE(ui.NeedInput());
    }
    ASSERT_TRUE(ui.HideWindow(window));
    EXPECT_FALSE(ui.NeedInput());
}

} // namespace kyv::uimanager_test
