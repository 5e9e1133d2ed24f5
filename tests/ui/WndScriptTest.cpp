// The window's script class, called from Lua as the UI scripts call it:
// geometry and its conversions, the tree, style and appearances, layers,
// user values, activation, animations, sounds, input handlers that skip the
// script, the argument convention and windows that were removed.
#include <gtest/gtest.h>

#include <string>

#include "../sound/SoundTestSupport.h"
#include "UiTestSupport.h"
#include "WndTestSupport.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "ui/UiSound.h"
#include "ui/wnd/Wnd.h"

namespace kyv::wndscript_test {

// One Lua expression and the text that Eval must give for it. The call is a std::string because
// some rows are put together with a window's handle.
struct Case {
    std::string call;
    std::string expected;
};

// Fixture whose tests make windows, give them Lua globals and run tables of expressions against
// them. The rows of a table share the same windows, so a row often sees what the rows before it
// changed; reordering them changes the expected values.
class WndScriptTest : public test::WndFixture {
protected:
    // The global ui has to exist before the first Make(), which looks the window up through it.
    // Without a root window the tests that put a window on screen could not work.
    void SetUp() override {
        WndFixture::SetUp();
        ASSERT_NE(Root(), nullptr);
        Run("ui = SystemGetGlobalObject('UiManager')");
    }
    // A new window with a Lua global of its name.
    Wnd* Make(const char* name, const char* table = nullptr) {
        // The name becomes a Lua global, so it has to be a valid identifier and must not be ui,
        // which would hide the manager. The global is fetched by handle through the manager, the
        // way a script gets hold of a window.
        Wnd* window = NewWnd(name, table);
        if (window)
            Run(std::string(name) + " = ui:GetUiObjByHandle(" + std::to_string(window->GetHandle()) + ")");
        return window;
    }
    // Loads a description into the window (UI.<name>.def).
    bool Load(Wnd* window, const std::string& def) {
        // The path is built from the window's name, so the window needs its name before this call.
        // The load's answer is returned unchecked, because a description may report an error and
        // still build what the test needs.
        Run(std::string("UI.") + window->GetName() + " = { def = " + def + " }");
        ScriptDict table;
        const std::string path = std::string("UI.") + window->GetName();
        EXPECT_TRUE(GetScriptTableByPath(path.c_str(), table));
        return window->LoadFromDef(table, path.c_str(), 0);
    }
    // Runs the rows in their order and goes on after a mismatch, so one early failure can bring
    // later ones with it. The call is printed, since the rows have no names.
    void Check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(Eval(cases[i].call), cases[i].expected) << cases[i].call;
    }
};

// The nested rectangles add up to a screen origin of 5 + 10 = 15 across and 6 + 20 = 26 down, with
// the root at 0, 0. The conversions are measured from there.
TEST_F(WndScriptTest, RectanglesTravelAsQuatsAndConvertThroughTheAncestors) {
    Wnd* parent = Make("p");
    Wnd* window = Make("w");
    ASSERT_TRUE(parent && window);
    parent->SetRect(UiRect{5, 6, 300, 200});
    window->SetRect(UiRect{10, 20, 100, 50});
    ASSERT_TRUE(Root()->AddChild(parent, false, true));
    ASSERT_TRUE(parent->AddChild(window, false, true));
    // A window x of 1 is 1 + 15 = 16 on screen and 1 + 10 = 11 in the parent. Converting a
    // rectangle moves its corner and leaves the size alone, so w stays 4. The bounds on screen run
    // from 15 to 115 and from 26 to 76.
    const Case cases[] = {
        {"w:GetRectQuat().x .. ',' .. w:GetRectQuat().y .. ',' .. w:GetRectQuat().z .. ',' .. "
         "w:GetRectQuat().w",
         "10,20,100,50"},
        {"w:GetLeft() .. ',' .. w:GetTop() .. ',' .. w:GetWidth() .. ',' .. w:GetHeight()", "10,20,100,50"},
        {"w:XToScreen(1)", "16"},
        {"w:YToScreen(1)", "27"},
        {"w:XToWindow(16)", "1"},
        {"w:YToWindow(27)", "1"},
        {"w:XToParent(1)", "11"},
        {"w:ToScreen(Quat(1, 2, 3, 4)).x .. ',' .. w:ToScreen(Quat(1, 2, 3, 4)).w", "16,4"},
        {"w:ToWindow(Quat(16, 28, 3, 4)).y", "2"},
        {"w:ToParent(Quat(1, 2, 3, 4)).y", "22"},
        // Left and top edges inside, right and bottom outside.
        {"w:IsPtInBounds(15, 26)", "true"},
        {"w:IsPtInBounds(114.9, 75.9)", "true"},
        {"w:IsPtInBounds(115, 30)", "false"},
        {"w:IsPtInBounds(20, 76)", "false"},
        {"w:IsOnScreen()", "true"},
    };
    Check(cases, std::size(cases));
}

// Counts the calls of the script's size handler while the rectangle is changed one value at a
// time, to show that moving a window is not reported as a resize.
TEST_F(WndScriptTest, OneValueSettersKeepTheRestAndResizeOnlyWhenTheSizeChanges) {
    Wnd* window = Make("w", "wt");
    ASSERT_NE(window, nullptr);
    window->SetRect(UiRect{0, 5, 100, 40});
    // The handler is installed after the starting rectangle is set, so that first change is not
    // counted.
    Run("sized = 0 wt.F_OnSizeChanged = function(self, ow, oh) sized = sized + 1 end");
    // Eval takes an expression, so rows that need statements wrap them in a function called on the
    // spot. The count stays 0 for the two moves, goes to 1 and 2 for width and height, and stays 2
    // for a SetRect with the same 80 x 7. The Quat changes both sizes at once and adds a single
    // call.
    const Case cases[] = {
        {"(function() w:SetLeft(10) return w:GetLeft() .. ',' .. w:GetTop() .. ',' .. w:GetWidth() .. ',' .. "
         "w:GetHeight() .. ',' .. sized end)()",
         "10,5,100,40,0"},
        {"(function() w:SetTop(-3) return w:GetTop() .. ',' .. sized end)()", "-3,0"},
        {"(function() w:SetWidth(80) return w:GetWidth() .. ',' .. w:GetLeft() .. ',' .. sized end)()",
         "80,10,1"},
        {"(function() w:SetHeight(7) return w:GetHeight() .. ',' .. sized end)()", "7,2"},
        {"(function() w:SetRect(1, 2, 80, 7) return w:GetLeft() .. ',' .. sized end)()", "1,2"},
        {"(function() w:SetRectQuat(Quat(3, 4, 5, 6)) return w:GetRectQuat().z .. ',' .. sized end)()",
         "5,3"},
        // The built-in handler runs when asked, not the script's.
        {"(function() w:OnSizeChanged(1, 1) return sized end)()", "3"},
    };
    Check(cases, std::size(cases));
}

TEST_F(WndScriptTest, TreeMethodsLinkMoveAndFindAndTakeNilForNoWindow) {
    Wnd* parent = Make("p");
    ASSERT_NE(parent, nullptr);
    Wnd* a = Make("a");
    ASSERT_NE(a, nullptr);
    // The window "b" is used through its Lua global alone, so no pointer is kept.
    ASSERT_NE(Make("b"), nullptr);
    const std::string ha = std::to_string(a->GetHandle());
    // The last argument of AddChild chooses the end: true links behind the last child, false
    // before the first. Adding a window to itself or to its own child is refused, since the tree
    // would become a loop. Near the end a unlinks itself, which is why removing it from p then
    // fails while removing b still works.
    const Case cases[] = {
        {"p:AddChild(a, false, true)", "true"},
        {"p:AddChild(b, false, nil)", "true"}, // a missing bool reads false: b goes first
        {"p:GetFirstChild() == b and p:GetLastChild() == a", "true"},
        {"a:GetParent() == p and a:GetPrevSibling() == b and b:GetNextSibling() == a", "true"},
        {"p:AddChild(p, false, true)", "false"},
        {"a:AddChild(p, true, true)", "false"},
        {"p:MoveChildToFirstPosition(a) and p:GetFirstChild() == a", "true"},
        {"p:MoveChildAfter(a, b) and p:GetLastChild() == a", "true"},
        {"p:MoveChildBefore(a, nil)", "false"},
        {"p:GetChildByName('a') == a", "true"},
        {"p:GetChildByName(12)", "nil"},
        {"p:GetChildByUiHandle(" + ha + ") == a", "true"},
        {"p:GetChildByUiHandle(-1)", "nil"},
        {"p:IsDirectChild(a) and a:IsChildOf(p) and not p:IsChildOf(a)", "true"},
        {"p:IsDirectChild(nil)", "false"},
        {"p:OnBeforeAddChild(nil, true)", "false"},
        {"p:OnBeforeRemoveChild(nil, true)", "false"},
        {"(function() p:OnAfterAddChild(nil) p:OnAfterRemoveChild(nil) return 1 end)()", "1"},
        {"p:GetParent()", "nil"},
        {"(function() a:UnlinkFromParent(false) return a:GetParent() end)()", "nil"},
        {"p:RemoveChild(a, false)", "false"},
        {"p:RemoveChild(b, false)", "true"},
        {"p:GetFirstChild()", "nil"},
    };
    Check(cases, std::size(cases));
}

// Follows one style word through the helpers. Changing it recomputes the appearance, while
// SetAppearance stores an index until the next update.
TEST_F(WndScriptTest, StyleHelpersGoThroughSetStyleAndSetAppearanceOnlyStoresAValidIndex) {
    Wnd* window = Make("w");
    ASSERT_NE(window, nullptr);
    // 0x41 is 65. HasStyle is true when one of the asked bits is set: 0x41 and 0x5 share bit 0x1,
    // but 0x41 and 0x4 share none. Adding 0x2000 gives 65 + 8192 = 8257 and three appearances, so
    // 0 to 2 are valid and 3 and -1 leave the stored 2. The word is read back signed, hence -1 at
    // the end.
    const Case cases[] = {
        {"(function() w:SetStyle(0x41) return w:GetStyle() end)()", "65"},
        {"w:HasStyle(0x5)", "true"},
        {"w:HasStyle(0x4)", "false"},
        {"(function() w:AddStyle(0x2000) return w:GetStyle() .. ',' .. w:GetNumAppearances() end)()",
         "8257,3"},
        {"(function() w:RemoveStyle(0x1) return w:GetStyle() end)()", "8256"},
        {"(function() w:SetAppearance(2) return w:GetAppearance() end)()", "2"},
        {"(function() w:SetAppearance(3) return w:GetAppearance() end)()", "2"},
        {"(function() w:SetAppearance(-1) return w:GetAppearance() end)()", "2"},
        {"(function() w:UpdateAppearance() return w:GetAppearance() end)()", "0"},
        // Grayed through AddStyle: SetStyle updates the appearance.
        {"(function() w:AddStyle(0x8) return w:GetAppearance() end)()", "2"},
        {"(function() w:SetStyle(-1) return w:GetStyle() end)()", "-1"},
    };
    Check(cases, std::size(cases));
}

TEST_F(WndScriptTest, LayerMethodsReadAndWriteTheLayerOfAnIndexAndAppearance) {
    Wnd* window = Make("w");
    ASSERT_NE(window, nullptr);
    // Gives the window its three appearances, which the rows address as 0 for normal, 1 for
    // focused and 2 for grayed.
    window->SetStyle(Wnd::kStyleThreeAppearances);
    // The text layers name no font, which the load reports; they are made all the same.
    Load(window, "{ props = { rectAbs = Quat(0, 0, 100, 50) }, layers = {"
                 "  WA_NORMAL = { { layerType = 1, color = 0xff102030, rectAbs = Quat(1, 2, 30, 40) },"
                 "                { layerType = 8, text = 'Hello' } },"
                 "  WA_GRAYED = { { layerType = 1 }, { layerType = 8 } } } }");
    // The count is per appearance: two appearances with two layers each still make 2, not 4.
    ASSERT_EQ(window->GetNumLayers(), 2);
    // GetLayer takes a layer type, an index and an appearance, with -1 leaving the type or the
    // index open. The text belongs to the window as a whole: set through appearance 2, it is read
    // back through 0. Color 4279246896 is 0xff102030, and -1 wraps to 4294967295, the same value
    // that a missing layer answers. Char spacing drops the fraction, so 3.7 gives 3.
    const Case cases[] = {
        {"w:GetNumLayers()", "2"},
        {"w:GetText(1, 0)", "Hello"},
        {"w:GetText(1, 2)", "Hello"},
        {"w:GetText(-1, 7)", "Hello"},
        {"w:SetText('Bye', 1, 2)", "true"},
        {"w:GetText(1, 0)", "Bye"},
        {"w:GetLayer(-1, 0, -1)", "nil"},
        {"w:GetLayer(8, -1, 0) ~= nil", "true"},
        {"w:GetLayer(1, 1, 0)", "nil"},
        {"w:GetLayer(-1, 1, 1)", "nil"}, // no own layer in the focused appearance, no fallback
        {"w:GetLayer(-1, 0, 2) ~= w:GetLayer(-1, 0, 0)", "true"},
        {"w:GetColor(0, 0)", "4279246896"},
        {"w:GetColor(0, 1)", "4279246896"}, // borrowed from appearance 0
        {"w:GetColor(5, 0)", "4294967295"},
        {"w:SetColor(-1, 0, 0)", "true"},
        {"w:GetColor(0, 0)", "4294967295"},
        {"w:GetLayerRectQuat(0, 0).x .. ',' .. w:GetLayerRectQuat(0, 0).w", "1,40"},
        {"w:SetLayerLeft(7, 0, 0)", "true"},
        {"w:GetLayerLeft(0, 0) .. ',' .. w:GetLayerTop(0, 0) .. ',' .. w:GetLayerWidth(0, 0) .. ',' .. "
         "w:GetLayerHeight(0, 0)",
         "7,2,30,40"},
        {"w:SetLayerRectQuat(Quat(0, 0, 9, 9), 0, 0) and w:GetLayerWidth(0, 0)", "9"},
        {"w:GetLayerRectQuat(9, 0).z", "0"},
        {"w:SetLayerVisible(nil, 0, 0) and w:IsLayerVisible(0, 0)", "false"},
        {"select('#', w:SetTextCharSpacing(3.7, 1, 0))", "0"},
        {"w:GetTextCharSpacing(1, 0)", "3"},
        {"w:GetTextCharSpacing(0, 0)", "-666"},
        {"w:SetTextureCoordinates(0.25, 0, 1, 0.5, 0, 0) and w:GetTextureU0(0, 0) .. ',' .. "
         "w:GetTextureV1(0, 0)",
         "0.25,0.5"},
        {"w:GetTextureName(1, 0)", "nil"},
        {"w:GetTexture(1, 0)", "-1"},
        {"w:GetFrameName(0, 0)", "nil"},
        {"w:GetBlendMode(9, 0)", "2"},
        {"w:GetVertexStream(0, 0)", "nil"},
        {"w:GetPacketDrawing(0, 0)", "nil"},
        {"w:GetEffectsPool(0, 0)", "nil"},
    };
    Check(cases, std::size(cases));
}

// Each index is used with one type, and the rows pass values that need converting, to pin down how
// Lua arguments become C++ values.
TEST_F(WndScriptTest, UserValuesKeepTheirTypesAndTheCallingConventionConvertsArguments) {
    Wnd* window = Make("w");
    ASSERT_NE(window, nullptr);
    // Makes indices 0 to 7 valid. Index 8 lies just past the end: writing to it does nothing and
    // reading it gives 0.
    Run("w:SetNumUserData(8)");
    // Asking for 4 values after 8 does not shrink the store. -7.9 is cut towards zero to -7, and
    // 4294967295 and -1 are the same 32 bits read unsigned and signed. A bool follows Lua's rule,
    // where the number 0 counts as true, while a missing argument reads false. A number passed as
    // a string becomes its text.
    const Case cases[] = {
        {"w:GetNumUserData()", "8"},
        // A count no window needs is refused rather than allocated.
        {"(function() w:SetNumUserData(2147483647) w:SetNumUserData(4097) return w:GetNumUserData() end)()",
         "8"},
        {"(function() w:SetNumUserData(4) return w:GetNumUserData() end)()", "8"},
        {"(function() w:SetI(0, -7.9) return w:GetI(0) end)()", "-7"},
        {"(function() w:SetU(1, 4294967295) return w:GetU(1) .. ',' .. w:GetI(1) end)()", "4294967295,-1"},
        {"(function() w:SetU(1, -1) return w:GetU(1) end)()", "4294967295"},
        {"(function() w:SetF(2, 2.5) return w:GetF(2) end)()", "2.5"},
        {"(function() w:SetB(3, 0) return w:GetB(3) end)()", "true"},
        {"(function() w:SetB(3) return w:GetB(3) end)()", "false"},
        {"(function() w:SetS(4, 12) return w:GetS(4) end)()", "12"},
        {"(function() w:SetO(5, w) return w:GetO(5) == w end)()", "true"},
        {"(function() w:SetV(6, Vec3(1, 2, 3)) return w:GetV(6).z end)()", "3"},
        {"(function() w:SetQ(7, Quat(4, 5, 6, 7)) return w:GetQ(7).w end)()", "7"},
        {"(function() w:SetI(8, 1) return w:GetI(8) end)()", "0"},
        {"w:GetS(-1)", "nil"},
        {"(function() w:SetUserDataSaveType(2, 3) return w:GetUserDataSaveType(2) end)()", "3"},
        {"(function() w:SetTooltipText(42) return w:GetTooltipText() .. ',' .. w:GetTooltipTextHandle() "
         "end)()",
         "42,-1"},
        {"(function() w:EnableCursor() return w:IsCursorEnabled() end)()", "false"},
        {"(function() w:SetCursor('none') return w:GetCursorName() end)()", "none"},
        {"(function() w:SetScriptTable('UI.nothing') return w:GetScriptTableName() end)()", ""},
        {"w:GetPrototypeName() .. ',' .. tostring(w:IsPrototype()) .. ',' .. tostring(w:GetPrototypeWnd())",
         ",false,nil"},
    };
    Check(cases, std::size(cases));
}

// Unlike a missing bool, a missing number, string or Quat is a script error. So is a self of
// another kind, as when a method is called with a dot and another object.
TEST_F(WndScriptTest, WrongArgumentsRaiseAndTheMethodDoesNothing) {
    Wnd* window = Make("w");
    ASSERT_NE(window, nullptr);
    window->SetRect(UiRect{1, 2, 3, 4});
    struct Error {
        const char* call;
        const char* message;
    };
    // The last two rows are short of arguments at the end of a long list, which shows that
    // trailing ones are checked as well.
    const Error cases[] = {
        {"w.GetLeft(ui)", "Wnd object type expected"},
        {"w.GetLeft(nil)", "Wnd object type expected"},
        {"w.GetLeft(5)", "instead of ':'"},
        {"w:SetLeft()", "argument"},
        {"w:SetLeft('x')", "number expected"},
        {"w:GetI()", "argument"},
        {"w:SetCursor()", "argument"},
        {"w:SetCursor({})", "string expected"},
        {"w:SetRectQuat()", "Quat"},
        {"w:SetRectQuat(Vec3(1, 2, 3))", "Quat"},
        {"w:SetV(0, Quat(1, 2, 3, 4))", "Vec3"},
        {"w:AddChild(ui, false, false)", "Wnd object type expected"},
        {"w:SetLayerRect(1, 2, 3, 4, 0)", "argument"},
        {"w:DrawLayer(0, 0, 1, 1, 0, 0, 1, 1)", "argument"},
    };
    for (const Error& c : cases) {
        SCOPED_TRACE(c.call);
        // pcall turns the error into a value, so the chunk itself runs through and Run reports no
        // failure. The results are globals because Eval reads them from another chunk.
        Run(std::string("ok, err = pcall(function() return ") + c.call + " end)");
        EXPECT_EQ(Eval("ok"), "false");
        // Looks for a part of the message, so that the text around it may differ.
        EXPECT_NE(Eval("err").find(c.message), std::string::npos) << Eval("err");
    }
    // Checked after all the rows: the failed setters must not have changed the rectangle given
    // above.
    EXPECT_EQ(Eval("w:GetLeft() .. ',' .. w:GetTop()"), "1,2");
}

// A script keeps its value of a window after the window left: calling it is
// a script error, passing it reads as nil.
TEST_F(WndScriptTest, AWindowRemovedWhileAScriptHoldsItIsADeadObject) {
    Wnd* parent = Make("p");
    Wnd* window = Make("w");
    ASSERT_TRUE(parent && window);
    // Taken while the window is alive; after the removal its C++ pointer must not be used, and the
    // number is what remains to ask with.
    const std::string handle = std::to_string(window->GetHandle());
    ASSERT_EQ(Eval("p:AddChild(w, false, true)"), "true");
    // Removed from the script itself while the global w still refers to the window. Purge
    // completes the release, so the next lines meet a dead object and not one waiting to go.
    Run("ui:RemoveUiObj(" + handle + ") ui:Purge()");
    EXPECT_EQ(Manager().GetUiObjByHandle(std::stoi(handle)), nullptr);
    Run("ok, err = pcall(function() return w:GetLeft() end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("err").find("destroyed"), std::string::npos) << Eval("err");
    // The parent has lost its link to the window too. As an argument the dead window gives the
    // same answers as no window, so the methods refuse without raising an error.
    const Case cases[] = {
        {"p:GetFirstChild()", "nil"},
        {"p:AddChild(w, true, true)", "false"},
        {"p:IsDirectChild(w)", "false"},
        {"p:InitFromPrototype(w)", "false"},
        {"p:GetNextActivatableChildEx(w, true, true)", "nil"},
    };
    Check(cases, std::size(cases));
}

// The input and notification methods run the built-in operation even when
// the window's script handles the same event.
TEST_F(WndScriptTest, InputAndNotificationMethodsSkipTheScript) {
    Wnd* window = Make("w", "wt");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Root()->AddChild(window, false, true));
    // The handlers return the opposite of what the built-in operations answer here: true for the
    // click and false for the hiding. A call that reached the script would show both in its result
    // and in the flag.
    Run("called = false "
        "wt.F_OnMouseLButtonDown = function(self, x, y, t) called = true return true end "
        "wt.F_OnBeforeHideFromScreen = function(self, force) called = true return false end");
    const std::string h = std::to_string(window->GetHandle());
    // The click in the first row gives the window the keyboard focus, which the second row reads.
    // The flag comes last because it covers the calls before it.
    const Case cases[] = {
        {"(function() w:SetStyle(0x40) return w:OnMouseLButtonDown(1, 1, " + h + ") end)()", "false"},
        {"ui:GetKeyboardFocus()", h},
        {"w:OnBeforeHideFromScreen(false)", "true"},
        {"w:OnMouseMove(1, 2, 3, 4, 0)", "false"},
        {"w:OnMouseWheel(1, 2, 3, 0)", "false"},
        {"w:OnJoystickMove(1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0)", "false"},
        {"w:OnMouseOut(-1)", "false"},
        {"select('#', w:OnObtainKeyboardFocus())", "0"},
        {"called", "false"},
    };
    Check(cases, std::size(cases));
}

TEST_F(WndScriptTest, ActivationFallsBackToTheSiblingWalk) {
    Wnd* parent = Make("p");
    Wnd* a = Make("a");
    Wnd* b = Make("b");
    Wnd* c = Make("c");
    ASSERT_TRUE(parent && a && b && c);
    // Linked at the end one by one, so the sibling order is a, b, c. The walk in the rows depends
    // on it.
    for (Wnd* child : {a, b, c}) ASSERT_TRUE(parent->AddChild(child, false, true));
    // The last argument lets the walk wrap round: from c it gives nil without and a with it. Once
    // b has style 0x4 it can't be activated, and the walk from a goes on to c. With orders 0 and 1
    // set, the search by order answers. The default child is kept by name, so the name can be read
    // back even though b does not qualify.
    const Case cases[] = {
        // No orders: the activation-order search finds nothing, the walk does.
        {"p:GetNextActivatableChildEx(a, true, false) == b", "true"},
        {"p:GetNextActivatableChildEx(c, true, false)", "nil"},
        {"p:GetNextActivatableChildEx(c, true, true) == a", "true"},
        {"p:GetNextActivatableChildEx(nil, true, true)", "nil"},
        {"(function() b:AddStyle(0x4) return b:IsActivatable() end)()", "false"},
        {"p:GetNextActivatableChildEx(a, true, false) == c", "true"},
        {"(function() a:SetActivationOrder(0) c:SetActivationOrder(1) return p:GetFirstActivatableChild() == "
         "a end)()",
         "true"},
        {"p:GetNextActivatableChild(a) == c", "true"},
        {"(function() p:SetDefaultActivatableChild('b') return p:GetDefaultActivatableChildName() end)()",
         "b"},
        {"p:GetDefaultActivatableChild()", "nil"}, // b is not activatable
        {"p:GetActiveChild()", "nil"},
        {"p:GetActivationOrder()", "-1"},
    };
    Check(cases, std::size(cases));
}

TEST_F(WndScriptTest, AnimationsStartOnScreenOnlyAndEnablingAPlayingOneStopsIt) {
    Wnd* window = Make("w");
    ASSERT_NE(window, nullptr);
    // This pointer is kept to read the counters at the end. Ids follow the order of adding, so
    // "fade" is 0 and "spin" is 1.
    test::TestAnimation* fade = AddTestAnimation(window, "fade");
    AddTestAnimation(window, "spin");
    // Longer than the 59 characters that a default animation name keeps, so the stored name is
    // cut.
    const std::string longName(70, 'n');
    // The first start is ignored because the window has no parent yet; the second row puts it
    // under the root, and it stays there. A disabled animation does not start, and an unknown name
    // does nothing. Kind 2 is out of range: setting it leaves the names of kinds 0 and 1 alone,
    // and reading it gives nil.
    const Case cases[] = {
        {"(function() w:StartAnimation('fade', 0) return w:IsPlayingAnimation() end)()", "false"},
        {"(function() ui:GetUiObjByHandle(0):AddChild(w, false, true) w:StartAnimation('fade', 0.5) "
         "return w:IsPlayingAnimation() end)()",
         "true"},
        {"w:GetNumPlayingAnimations() .. ',' .. tostring(w:GetPlayingAnimation(0) == "
         "w:GetAnimationByName('fade'))",
         "1,true"},
        {"w:GetPlayingAnimation(1)", "nil"},
        {"w:GetAnimationById(1) == w:GetAnimationByName('spin')", "true"},
        {"w:GetAnimationById(2)", "nil"},
        {"(function() w:EnableAnimation('fade', true) return w:IsPlayingAnimation() end)()", "false"},
        {"(function() w:EnableAnimation('spin', false) w:StartAnimation('spin', 0) return "
         "w:IsPlayingAnimation() "
         "end)()",
         "false"},
        {"(function() w:StartAnimation('fade', 0) w:StopAnimation('fade') return w:IsPlayingAnimation() "
         "end)()",
         "false"},
        {"(function() w:StartAnimation('nothing', 0) w:StopAnimation('nothing') return "
         "w:IsPlayingAnimation() "
         "end)()",
         "false"},
        {"(function() w:SetDefaultAnimation(1, 'fade') w:SetDefaultAnimation(0, 'spin') "
         "return w:GetDefaultAnimationName(1) .. ',' .. w:GetDefaultAnimationName(0) end)()",
         "fade,spin"},
        {"(function() w:SetDefaultAnimation(2, 'x') return w:GetDefaultAnimationName(1) .. ',' .. "
         "w:GetDefaultAnimationName(0) .. ',' .. tostring(w:GetDefaultAnimationName(2)) end)()",
         "fade,spin,nil"},
        {"(function() w:SetDefaultAnimation(1, '" + longName +
             "') return #w:GetDefaultAnimationName(1) end)()",
         "59"},
        {"w:IsPlayingHidingAnimation()", "false"},
    };
    Check(cases, std::size(cases));
    // Of the three calls for "fade" the first came off screen and does not count. The start time
    // is that of the last start, 0, and no longer the 0.5 of the one before.
    EXPECT_EQ(fade->m_starts, 2);
    EXPECT_FLOAT_EQ(fade->m_startTime, 0.0f);
}

// Windows with sounds over the sound tests' tone bank.
class WndScriptSoundTest : public test::SoundTest {
protected:
    // Brings the parts up in the order they need each other: kernel, class registry, sound, the
    // files of the UI, then the manager, which is created once those files can be found. The test
    // window is left without a parent on purpose, so that its first sound is asked for off screen.
    void SetUp() override {
        if (!GetKernel()) CreateKernel();
        // The UI registers its classes when the manager is created.
        ClassInfo::ResetRegistry();
        SoundTest::SetUp();
        Start();
        ASSERT_TRUE(m_started);
        m_folder.Put("ui/scripts/uibase.lua", "UI = {}");
        m_folder.Put("ui/sysuiresources.txt", "");
        m_folder.Put("ui/uiresources.txt", "");
        test::PutUiLanguage(m_folder);
        // The files were put in after the sound set-up, so the file server has to scan again
        // before the manager looks for them.
        ASSERT_TRUE(GetFileServer()->Rescan());
        ASSERT_TRUE(UiManager::CreateUiManager());
        // The test attaches its window to handle 0, so a root is made here if creating the manager
        // left none.
        if (!UiManager::Get()->GetRootWnd()) {
            ASSERT_EQ(UiManager::Get()->CreateUiObj("Wnd", kUiRootHandle, true), kUiRootHandle);
        }
        const int32_t handle = UiManager::Get()->CreateUiObj("Wnd", kUiNoHandle, true);
        ASSERT_NE(UiManager::Get()->GetWnd(handle), nullptr);
        Run("ui = SystemGetGlobalObject('UiManager') w = ui:GetUiObjByHandle(" + std::to_string(handle) +
            ")");
    }
    // Runs against the order of the set-up: the manager goes while the sound system that its
    // windows play through is still there, and the registry is cleared last for the next fixture.
    void TearDown() override {
        UiManager::DestroyUiManager();
        SoundTest::TearDown();
        ClassInfo::ResetRegistry();
    }
    // This fixture derives from the sound tests and not from the window fixture, so it needs its
    // own way to run a chunk. A failure prints the script server's message.
    void Run(const std::string& text) {
        EXPECT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "test"))
            << GetScriptServer().GetLastMessage();
    }
};

TEST_F(WndScriptSoundTest, SoundsPlayOnlyWhileTheWindowIsOnScreen) {
    // Adding a name twice gives the same sound object. The same PlaySound call does nothing before
    // the window is linked under the root and plays after it. Once the sound is removed, playing
    // its name has no effect even though the window is still on screen.
    const Case cases[] = {
        {"w:AddSound('') ", "nil"},
        {"w:AddSound('tone_ui') ~= nil and w:AddSound('tone_ui') == w:GetSound('tone_ui')", "true"},
        {"(function() w:PlaySound('tone_ui') return w:IsSoundPlaying('tone_ui') end)()", "false"},
        {"(function() ui:GetUiObjByHandle(0):AddChild(w, false, true) w:PlaySound('tone_ui') "
         "return w:IsSoundPlaying('tone_ui') end)()",
         "true"},
        {"w:IsSoundPlaying('unknown')", "false"},
        {"(function() w:StopSound('tone_ui') return w:IsSoundPlaying('tone_ui') end)()", "false"},
        {"(function() w:PlaySound('tone_ui') w:StopAllSounds() return w:IsSoundPlaying('tone_ui') end)()",
         "false"},
        {"(function() w:RemoveSound('tone_ui') return w:GetSound('tone_ui') end)()", "nil"},
        {"(function() w:PlaySound('tone_ui') return w:IsSoundPlaying('tone_ui') end)()", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::EvalScript(GetScriptServer(), c.call), c.expected) << c.call;
}

} // namespace kyv::wndscript_test
