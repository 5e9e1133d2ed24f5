// The script callback registry, the script-first call and the UI states.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/UiScriptCallbacks.h"

namespace kyv::uicallbacks_test {

// Tests the path from a callback record to a Lua function. Both tests start a manager over a small
// base script and ask it for records by index. The first checks what the registry holds and which
// event ids it accepts. The second hands records to CallScriptCallback, which finds the named
// function in the script table, passes the arguments by the record's kinds and reports whether a
// function ran, apart from what it returned.
class UiScriptCallbacksTest : public test::UiFixture {};

TEST_F(UiScriptCallbacksTest, TheRegistryAnswersItsIndicesAndScriptEventIds) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    UiManager& ui = Manager();
    // Indices 59 to 64 hold no record. Event records sit at id + 60, so index 65 belongs to event
    // 5 and id 40 below lands at 100.
    for (int32_t index = 59; index <= 64; ++index) EXPECT_EQ(ui.GetScriptCallbackInfo(index), nullptr) << index;
    struct Case {
        int32_t index;
        const char* name;
        int32_t result;
        size_t args;
    };
    const Case cases[] = {{0, "F_Init", kUiArgBool, 0},         {1, "F_Shutdown", kUiArgNone, 0},
                          {23, "F_OnJoystickMove", kUiArgBool, 11}, {48, "F_MeasureItem", kUiArgFloat, 1},
                          {65, "F_OnNewFrame", kUiArgNone, 3},  {75, "F_OnEventJoyKeyUp", kUiArgNone, 2},
                          {91, "F_OnEventEditTextLimit", kUiArgNone, 1}};
    for (const Case& c : cases) {
        const UiCallbackInfo* info = ui.GetScriptCallbackInfo(c.index);
        ASSERT_NE(info, nullptr) << c.index;
        EXPECT_STREQ(info->name.c_str(), c.name);
        EXPECT_EQ(info->resultKind, c.result) << c.name;
        EXPECT_EQ(info->argKinds.size(), c.args) << c.name;
    }

    // Script event ids need room in NUM_EVENTS and take one name each.
    EXPECT_FALSE(ui.RegisterCallbackInfoForEvent(40, "F_OnMine"));
    // The new base script must be in the folder and indexed before the manager is created again.
    // The reference ui is dead from here on, hence the fresh one below.
    UiManager::DestroyUiManager();
    m_folder.Put("ui/scripts/uibase.lua", "UI = { NUM_EVENTS = 64 }");
    ASSERT_TRUE(GetFileServer()->Rescan());
    UiManager::CreateUiManager();
    UiManager& wide = Manager();
    EXPECT_TRUE(wide.RegisterCallbackInfoForEvent(40, "F_OnMine"));
    EXPECT_FALSE(wide.RegisterCallbackInfoForEvent(40, "F_OnOther"));
    EXPECT_FALSE(wide.RegisterCallbackInfoForEvent(41, ""));
    EXPECT_FALSE(wide.RegisterCallbackInfoForEvent(-1, "F_OnNegative"));
    // The id is in range and the name is not empty, so the refusal shows that index 66 is already
    // occupied when the manager starts.
    EXPECT_FALSE(wide.RegisterCallbackInfoForEvent(6, "F_Taken"));
    // In bulk the records are found before the sort.
    wide.BeginCallbackInfoRegistration();
    EXPECT_TRUE(wide.RegisterCallbackInfoForEvent(42, "F_OnBulk"));
    EXPECT_FALSE(wide.RegisterCallbackInfoForEvent(42, "F_OnBulkAgain"));
    wide.EndCallbackInfoRegistration();
    ASSERT_NE(wide.GetScriptCallbackInfo(102), nullptr);
    EXPECT_STREQ(wide.GetScriptCallbackInfo(102)->name.c_str(), "F_OnBulk");
    // The record registered singly before the bulk run is still found at 40 + 60 after it.
    EXPECT_STREQ(wide.GetScriptCallbackInfo(100)->name.c_str(), "F_OnMine");
}

TEST_F(UiScriptCallbacksTest, TheScriptFunctionDecidesAndNoBooleanCountsAsFalse) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    test::ProbeObj* probe = AddProbe("win");
    ASSERT_NE(probe, nullptr);
    // This is the same Lua table as the global win, so functions that Run defines on win are found
    // through it.
    ScriptDict& table = probe->m_table;
    const UiCallbackInfo* press = Manager().GetScriptCallbackInfo(5); // F_OnMouseLButtonDown(x, y, target)
    ASSERT_NE(press, nullptr);

    struct Case {
        const char* body; // nil: no function
        bool called;
        bool answer;
    };
    const Case cases[] = {
        {nullptr, false, false},
        {"return true", true, true},
        {"return false", true, false},
        {"", true, false},          // no result
        {"return 1", true, false},  // a number is no boolean
        {"return 'yes'", true, false},
    };
    for (const Case& c : cases) {
        // The function notes its arguments before the body runs, so win.args is filled whatever
        // the body returns. The colon form takes the table itself as self, ahead of x.
        Run(c.body ? std::string("function win:F_OnMouseLButtonDown(x, y, target) win.args = x .. ',' .. y .. ',' "
                                 ".. target ") +
                         c.body + " end"
                   : std::string("win.F_OnMouseLButtonDown = nil"));
        UiValue answer;
        answer.SetBool(false);
        const bool called = CallScriptCallback(table, press, &answer, 1.5, 2.0, int32_t(9));
        EXPECT_EQ(called, c.called) << (c.body ? c.body : "nil");
        EXPECT_EQ(answer.ToBool(), c.answer) << (c.body ? c.body : "nil");
    }
    EXPECT_EQ(Eval("win.args"), "1.5,2,9");
    EXPECT_FALSE(CallScriptCallback(table, nullptr, nullptr));

    // Tables, objects, strings and vectors cross with the record's kinds.
    Run("function win:F_OnBeforeAddChild(child, flag) win.child = child.tag .. tostring(flag) return true end");
    // The second argument goes in as the integer 1 and arrives as a boolean, so the script joins
    // 'c' and 'true'.
    ScriptDict child(GetScriptServer().GetState());
    child.SetString("tag", "c");
    UiValue added;
    added.SetBool(false);
    EXPECT_TRUE(CallScriptCallback(table, Manager().GetScriptCallbackInfo(31), &added, &child, 1));
    EXPECT_TRUE(added.ToBool());
    EXPECT_EQ(Eval("win.child"), "ctrue");
}

} // namespace kyv::uicallbacks_test
