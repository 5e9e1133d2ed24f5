// The window object model: properties and their conversions, style and
// appearances, names among siblings, size changes, user values, tooltips,
// screen presence, sounds and the script-first rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WndTestSupport.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"
#include "ui/UiSound.h"
#include "ui/draw/WndLayer.h"

namespace kyv::wnd_test {

using test::WndFixture;

// Adds nothing to WndFixture, which supplies the helpers used below: NewWnd, NewJournalWnd, Root,
// Manager, Run, Eval and the m_journal record. GoogleTest builds a new fixture object for each
// TEST_F, so fixture members such as m_journal start afresh and no test may rely on what another
// one left there.
class WndTest : public WndFixture {};

TEST_F(WndTest, TheFactoryMakesWindowsThatAnswerTheirSixInterfaces) {
    Wnd* window = NewWnd("panel");
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->GetClassInfo()->m_name, "Wnd");
    EXPECT_TRUE(IsKindOf(window, UiObj::s_classInfo));
    const UiObjInterface* node = window->GetInterface(UiInterfaceId::HierarchyNode);
    // Any is not an interface of its own: it must answer the very same pointer as HierarchyNode,
    // so callers may compare the two.
    EXPECT_EQ(window->GetInterface(UiInterfaceId::Any), node);
    EXPECT_NE(node, nullptr);
    for (UiInterfaceId id :
         {UiInterfaceId::ScreenItem, UiInterfaceId::Properties, UiInterfaceId::EventSubscriber,
          UiInterfaceId::Loadable, UiInterfaceId::UserData})
        EXPECT_NE(window->GetInterface(id), nullptr) << int(id);
    // Ids 2 and 7 name no interface of a window, and the answer is null rather than some default
    // interface.
    EXPECT_EQ(window->GetInterface(UiInterfaceId(2)), nullptr);
    EXPECT_EQ(window->GetInterface(UiInterfaceId(7)), nullptr);
    // Init subscribed the window on the resource reload events.
    const UiEventSystem& events = *Manager().GetEventSystem();
    EXPECT_TRUE(events.IsSubscribed(window->GetHandle(), 10));
    EXPECT_TRUE(events.IsSubscribed(window->GetHandle(), 11));
}

// A rect is given in the units of a caller's reference screen and stored in units of 1024 by 768.
// Each axis has its own factor, so the aspect ratio may change.
TEST_F(WndTest, RectPropertyIsTakenInUnitsOfTheReferenceScreen) {
    Wnd* window = NewWnd("panel");
    struct Case {
        float refWidth, refHeight;
        UiRect given, expected;
    };
    // In the first row x scales by 1024/1280 = 0.8, so 128 becomes 102.4 and 640 becomes 512; y
    // scales by 768/960 = 0.8, so 96 becomes 76.8. The last row has different factors: 720 high
    // becomes 768 while 1280 wide becomes 1024.
    const Case cases[] = {
        {1280.0f, 960.0f, {128.0f, 96.0f, 640.0f, 480.0f}, {102.4f, 76.8f, 512.0f, 384.0f}},
        {1024.0f, 768.0f, {10.0f, 20.0f, 30.0f, 40.0f}, {10.0f, 20.0f, 30.0f, 40.0f}},
        {1280.0f, 720.0f, {0.0f, 0.0f, 1280.0f, 720.0f}, {0.0f, 0.0f, 1024.0f, 768.0f}},
    };
    for (const Case& c : cases) {
        UiValue value;
        value.SetBounds(c.given.left, c.given.top, c.given.width, c.given.height);
        ASSERT_TRUE(window->SetProperty(Wnd::kPropRect, value, c.refWidth, c.refHeight));
        const UiRect rect = window->GetRect();
        EXPECT_NEAR(rect.left, c.expected.left, 1e-3f) << c.refWidth << "x" << c.refHeight;
        EXPECT_NEAR(rect.top, c.expected.top, 1e-3f);
        EXPECT_NEAR(rect.width, c.expected.width, 1e-3f);
        EXPECT_NEAR(rect.height, c.expected.height, 1e-3f);
        UiValue back;
        // Reading takes no reference size, so the value comes back in stored units, not in those
        // it was given in. As a vector the rect is left, top, width, height, which makes z the
        // width.
        ASSERT_TRUE(window->GetProperty(Wnd::kPropRect, back));
        EXPECT_EQ(back.GetKind(), UiValueKind::Bounds);
        EXPECT_NEAR(back.ToVector4().z, c.expected.width, 1e-3f);
    }
}

TEST_F(WndTest, PropertiesReadBackAndTheTableIsWndsOwn) {
    Wnd* window = NewWnd("panel");
    struct Case {
        const char* name;
        const char* set; // a text, or null to set the float `number`
        float number;
        const char* readBack;
    };
    // The numbers all go in as floats and must read back as whole numbers without a decimal point;
    // 0x2008 is 8200 in decimal. The rows share one window, so the style set by the first row
    // still holds after the loop.
    const Case cases[] = {
        {"style", nullptr, float(0x2008), "8200"},  {"cursorEnabled", nullptr, 0.0f, "0"},
        {"activationOrder", nullptr, 4.0f, "4"},    {"defaultChild", "okButton", 0, "okButton"},
        {"onShowAnimation", "fadeIn", 0, "fadeIn"}, {"onHideAnimation", "fadeOut", 0, "fadeOut"},
        {"isPrototype", nullptr, 1.0f, "1"},        {"cursor", "hand", 0, "hand"},
    };
    for (const Case& c : cases) {
        const int32_t id = window->GetPropertyIdByName(c.name);
        ASSERT_NE(id, -1) << c.name;
        EXPECT_STREQ(window->GetPropertyName(id), c.name);
        EXPECT_EQ(window->GetPropertyFlags(id), 1);
        UiValue value;
        if (c.set)
            value.SetString(c.set);
        else
            value.SetFloat(c.number);
        EXPECT_TRUE(window->SetProperty(id, value, 1024.0f, 768.0f)) << c.name;
        UiValue back;
        ASSERT_TRUE(window->GetProperty(id, back));
        const char* text = back.ToString();
        EXPECT_STREQ(text, c.readBack) << c.name;
    }
    // The grayed three-appearance style: three lists, the grayed look.
    EXPECT_EQ(window->GetNumAppearances(), 3);
    EXPECT_EQ(window->GetNumLayerLists(), 3);
    EXPECT_EQ(window->GetAppearance(), Wnd::kAppearanceGrayed);
    EXPECT_EQ(window->GetCursorHandle(), -1); // no CURSOR resource of that name

    // Ids in table order, no id 2, unknown ids refused.
    std::vector<int32_t> ids;
    window->GetPropertyIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    UiValue value;
    value.SetInt(1);
    // 2 is the gap in the table, 12 is one past the last id, and -1 is what GetPropertyIdByName
    // answers for an unknown name, so a failed lookup passed straight on is refused too.
    for (int32_t id : {2, 12, -1}) {
        EXPECT_FALSE(window->SetProperty(id, value, 1024.0f, 768.0f)) << id;
        EXPECT_FALSE(window->GetProperty(id, value)) << id;
        EXPECT_EQ(window->GetPropertyName(id), nullptr);
    }
    // GetPropertyIdByName minds the case of letters. FindPropertyByName finds the same misspelt
    // name when its second argument is false.
    EXPECT_EQ(window->GetPropertyIdByName("Style"), -1);
    ASSERT_NE(window->FindPropertyByName("Style", false), nullptr);
    EXPECT_FALSE(window->HasSavedProperties());
    // The default is separate from the current value: the loop set the activation order to 4, yet
    // -1 is answered here.
    ASSERT_TRUE(window->GetDefaultProperty(Wnd::kPropActivationOrder, value));
    EXPECT_EQ(value.ToInt(), -1);
}

TEST_F(WndTest, AppearanceNamesAndTheFocusedLook) {
    Wnd* window = NewWnd("panel");
    struct Case {
        const char* name;
        int32_t id;
    };
    // 3 is the number of appearances and doubles as the answer for "no such name". Lower case,
    // empty and null names all end there, so callers must check for 3 and not for -1.
    const Case cases[] = {{"WA_NORMAL", 0}, {"WA_FOCUSED", 1}, {"WA_GRAYED", 2}, {"wa_normal", 3}, {"", 3}};
    for (const Case& c : cases) EXPECT_EQ(window->GetAppearanceIdByName(c.name), c.id) << c.name;
    EXPECT_EQ(window->GetAppearanceIdByName(nullptr), 3);
    EXPECT_EQ(window->GetAppearanceName(3), nullptr);
    // A grayed window falls back to the normal look; the normal look has nothing to fall back on,
    // which is reported as -1.
    EXPECT_EQ(window->GetFallbackAppearance(2), 0);
    EXPECT_EQ(window->GetFallbackAppearance(0), -1);
    // One appearance: always normal, whatever the grayed bit says.
    window->SetStyle(Wnd::kStyleGrayed);
    EXPECT_EQ(window->GetNumAppearances(), 1);
    EXPECT_EQ(window->GetAppearance(), 0);
    EXPECT_EQ(window->GetNumLayerLists(), 1);
    // With a single appearance only index 0 exists, so 1 is refused.
    EXPECT_FALSE(window->SetAppearance(1));
}

// SetName answers the window that already holds the name, and null when the name was taken over. A
// non-null result therefore means that nothing changed.
TEST_F(WndTest, SetNameRefusesASiblingsNameAndAnswersThatSibling) {
    Wnd* root = Root();
    Wnd* a = NewWnd("a");
    Wnd* b = NewWnd("b");
    // Both windows need the same parent before the clash can arise, since names are compared among
    // siblings.
    ASSERT_TRUE(root->AddChild(a, false, true));
    ASSERT_TRUE(root->AddChild(b, false, true));
    EXPECT_EQ(b->SetName("a"), a);
    EXPECT_STREQ(b->GetName(), "b");
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(a->SetName("a"), a); // its own name: itself, unchanged
    EXPECT_EQ(b->SetName("c"), nullptr);
    EXPECT_STREQ(b->GetName(), "c");
    // Property 0 reports whether the name is now the one asked for.
    UiValue name;
    name.SetString("a");
    EXPECT_FALSE(b->SetProperty(Wnd::kPropName, name, 1024.0f, 768.0f));
    // Without a parent any name is taken, cut at 59 characters.
    Wnd* lone = NewWnd("lone");
    const std::string longName(80, 'n');
    // Cutting the name is not reported: the result is null as for any success, so a caller who
    // needs the full text must compare it with GetName.
    EXPECT_EQ(lone->SetName(longName.c_str()), nullptr);
    EXPECT_EQ(std::string(lone->GetName()), longName.substr(0, 59));
}

TEST_F(WndTest, SizeChangesBelowAThousandthRaiseNothing) {
    test::JournalWnd* window = NewJournalWnd("w");
    window->SetRect(UiRect{0.0f, 0.0f, 100.0f, 50.0f});
    // Giving the window its first size may itself write to the journal, so it is emptied before
    // the cases begin.
    m_journal.clear();
    struct Case {
        float delta;
        bool notified;
    };
    const Case cases[] = {{0.0005f, false}, {0.002f, true}, {0.0f, false}};
    for (const Case& c : cases) {
        m_journal.clear();
        const UiRect old = window->GetRect();
        // The position jumps from 0,0 to 5,5 in the first case, yet a size change of 0.0005 must
        // still raise no size notice: only width and height count. Each delta is added to the rect
        // read back just before, so the cases don't depend on one fixed size.
        window->SetRect(UiRect{5.0f, 5.0f, old.width + c.delta, old.height + c.delta});
        EXPECT_EQ(Journal() == "w:size", c.notified) << c.delta << ": " << Journal();
    }
}

TEST_F(WndTest, UserValuesOfEachKindAndIndicesOutOfRange) {
    Wnd* window = NewWnd("w");
    window->SetNumUserData(8);
    window->SetNumUserData(3); // never shrinks
    ASSERT_EQ(window->GetNumUserData(), 8);
    window->SetI(0, -7);
    // This value needs all 32 bits: it is above the largest signed integer and a float could not
    // hold it exactly.
    window->SetU(1, 0xfffffff0u);
    window->SetF(2, 2.5f);
    window->SetB(3, true);
    window->SetS(4, "hello");
    window->SetO(5, window);
    window->SetV(6, Vec3{1.0f, 2.0f, 3.0f});
    window->SetQ(7, Quat{1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(window->GetI(0), -7);
    EXPECT_EQ(window->GetU(1), 0xfffffff0u);
    EXPECT_FLOAT_EQ(window->GetF(2), 2.5f);
    EXPECT_TRUE(window->GetB(3));
    EXPECT_STREQ(window->GetS(4), "hello");
    EXPECT_EQ(window->GetO(5), window);
    EXPECT_FLOAT_EQ(window->GetV(6).z, 3.0f);
    EXPECT_FLOAT_EQ(window->GetQ(7).w, 4.0f);
    window->SetUserDataSaveType(4, 2);
    EXPECT_EQ(window->GetUserDataSaveType(4), 2);

    // Outside the array: nothing is stored and the readers answer nothing.
    for (int32_t index : {8, -1, 100}) {
        window->SetI(index, 5);
        window->SetS(index, "x");
        window->SetUserDataSaveType(index, 3);
        EXPECT_EQ(window->GetI(index), 0) << index;
        EXPECT_EQ(window->GetU(index), 0u);
        EXPECT_EQ(window->GetF(index), 0.0f);
        EXPECT_FALSE(window->GetB(index));
        EXPECT_EQ(window->GetS(index), nullptr);
        EXPECT_EQ(window->GetO(index), nullptr);
        // The quaternion for a bad index is all zero and not the identity, whose w would be 1.
        EXPECT_EQ(window->GetQ(index).w, 0.0f);
        EXPECT_EQ(window->GetUserDataSaveType(index), 0);
    }
    // Writing past the end must not grow the array; only SetNumUserData does that.
    EXPECT_EQ(window->GetNumUserData(), 8);
}

TEST_F(WndTest, TooltipCaretNamesAStringResourceOnlyWhenOneExists) {
    UiResourceManager& resources = *Manager().GetResources();
    // The resource has to exist before the cases run, because the caret name is looked up when the
    // property is set.
    auto* text = static_cast<UiResourceString*>(resources.GetOrCreateResource(kUiResString, "tip", nullptr));
    ASSERT_NE(text, nullptr);
    const int32_t tip = resources.GetResourceHandleByName(kUiResString, "tip", false);
    // The count is compared against this baseline, so the test doesn't depend on how many
    // references creating the resource leaves behind.
    const int32_t countBefore = resources.GetResource(tip)->GetRefCount();
    Wnd* window = NewWnd("w");
    struct Case {
        const char* given;
        int32_t handle;
        const char* text;
    };
    // Only "^tip" turns into a handle. A caret with no name, or with a name that isn't found,
    // stays ordinary text with the caret kept. The resource row comes first so that the following
    // rows show its reference being given back.
    const Case cases[] = {
        {"^tip", tip, ""}, {"^", -1, "^"}, {"^missing", -1, "^missing"}, {"plain", -1, "plain"}, {"", -1, ""},
    };
    for (const Case& c : cases) {
        UiValue value;
        value.SetString(c.given);
        EXPECT_TRUE(window->SetProperty(Wnd::kPropTooltip, value, 1024.0f, 768.0f));
        EXPECT_EQ(window->GetTooltipTextHandle(), c.handle) << c.given;
        UiValue back;
        ASSERT_TRUE(window->GetProperty(Wnd::kPropTooltip, back));
        if (c.handle != -1) {
            // A tooltip taken from a resource reads back as the handle number, not as text, and
            // holds exactly one extra reference.
            EXPECT_EQ(back.ToInt(), c.handle);
            EXPECT_EQ(resources.GetResource(tip)->GetRefCount(), countBefore + 1);
        } else {
            // An empty tooltip may read back as null or as an empty string; both are accepted.
            EXPECT_STREQ(back.ToString() ? back.ToString() : "", c.text) << c.given;
            EXPECT_STREQ(window->GetTooltipText(), c.text);
        }
    }
    // Every later setting released the reference the caret took.
    EXPECT_EQ(resources.GetResource(tip)->GetRefCount(), countBefore);
}

TEST_F(WndTest, OnScreenOnlyUnderTheRootWindow) {
    Wnd* panel = NewWnd("panel");
    Wnd* child = NewWnd("child");
    ASSERT_TRUE(panel->AddChild(child, false, true));
    panel->SetRect(UiRect{10.0f, 10.0f, 300.0f, 200.0f});
    // Having a parent isn't enough: the chain must reach the root. Adding the panel below
    // therefore brings its child on screen as well, without any call on the child.
    EXPECT_FALSE(panel->IsOnScreen());
    EXPECT_FALSE(child->IsOnScreen());
    ASSERT_TRUE(Root()->AddChild(panel, false, true));
    EXPECT_TRUE(child->IsOnScreen());
    EXPECT_TRUE(Root()->IsOnScreen());
    // Coordinates follow the chain.
    child->SetRect(UiRect{5.0f, 6.0f, 20.0f, 10.0f});
    // Each level adds its own offset: 1 + 5 + 10 = 16 across and 1 + 6 + 10 = 17 down. ToWindow
    // goes the other way, so 15 across becomes 0.
    const UiRect screen = child->ToScreen(UiRect{1.0f, 1.0f, 2.0f, 2.0f});
    EXPECT_FLOAT_EQ(screen.left, 16.0f);
    EXPECT_FLOAT_EQ(screen.top, 17.0f);
    EXPECT_FLOAT_EQ(child->XToParent(0.0f), 5.0f);
    EXPECT_FLOAT_EQ(child->ToWindow(UiRect{15.0f, 16.0f, 4.0f, 4.0f}).left, 0.0f);
    // The point is the child's top left corner on the screen, so the left and top edges belong to
    // the window.
    EXPECT_TRUE(IsPtInBounds(*child, Vec2{15.0f, 16.0f}));
}

TEST_F(WndTest, SoundsAreUniqueByNameAndRemovalMovesTheLast) {
    Wnd* window = NewWnd("w");
    UiSound* click = window->AddSound("click");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(window->AddSound("click"), click);
    EXPECT_EQ(window->AddSound(""), nullptr);
    EXPECT_EQ(window->AddSound(nullptr), nullptr);
    window->AddSound("hover");
    window->AddSound("press");
    // The list is click, hover, press. Removing click puts press, the last one, into slot 0 and
    // leaves press, hover. Positions therefore don't survive a removal, and sounds should be found
    // by name.
    window->RemoveSound("click");
    ASSERT_EQ(window->GetSounds().size(), 2u);
    EXPECT_STREQ(window->GetSounds()[0]->GetSoundName(), "press");
    EXPECT_EQ(window->GetSound("click"), nullptr);
    EXPECT_EQ(window->GetSound(""), nullptr);
    EXPECT_NE(window->GetSound("hover"), nullptr);
}

TEST_F(WndTest, ScriptFunctionsRunInsteadOfTheBuiltInOperations) {
    Root();
    // The second argument is the name under which scripts reach the window's table, so functions
    // defined on P below belong to this window.
    test::JournalWnd* parent = NewJournalWnd("parent", "P");
    Wnd* child = NewWnd("child", "C");
    // The add function records its force argument only if the child is C, and always returns false
    // to refuse the child. The look function counts its calls, which shows how often the script
    // was run.
    Run(R"(
        calls = {}
        function P:F_OnBeforeAddChild(childTable, force) calls.add = childTable == C and force; return false end
        function P:F_OnSizeChanged(w, h) calls.size = w .. "x" .. h end
        function P:F_UpdateAppearance() calls.look = (calls.look or 0) + 1 end
    )");
    // The script's veto wins; without force the add fails.
    EXPECT_FALSE(parent->AddChild(child, false, true));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(Eval("tostring(calls.add)"), "false");
    // With force the child is added although the script still returns false.
    EXPECT_TRUE(parent->AddChild(NewWnd("forced", "F"), true, true));
    EXPECT_EQ(Eval("tostring(calls.add)"), "false"); // the table passed was F's
    // F_OnSizeChanged replaces the built-in OnSizeChanged.
    parent->SetRect(UiRect{0.0f, 0.0f, 10.0f, 20.0f});
    // The rect is already 10 by 20, but the script was handed 0 by 0: the arguments carry the size
    // from before the change.
    EXPECT_EQ(Eval("calls.size"), "0x0");
    // The journal is written by the built-in OnSizeChanged, so an empty one proves that it did not
    // run beside the script.
    EXPECT_EQ(Journal(), "");
    // F_UpdateAppearance runs from SetStyle instead of UpdateAppearance.
    parent->SetStyle(Wnd::kStyleThreeAppearances | Wnd::kStyleGrayed);
    EXPECT_EQ(Eval("calls.look"), "1");
    // The style now asks for the grayed look, but the script function set no appearance, so the
    // window stays at 0.
    EXPECT_EQ(parent->GetAppearance(), 0);
    // Once the functions are gone, the built-in bodies run again.
    Run("P.F_OnSizeChanged = nil; P.F_UpdateAppearance = nil; P.F_OnBeforeAddChild = nil");
    // The style is the same as before, yet setting it again works out the appearance anew; that is
    // how the window catches up once the script function is gone.
    parent->SetStyle(Wnd::kStyleThreeAppearances | Wnd::kStyleGrayed);
    EXPECT_EQ(parent->GetAppearance(), 2);
    parent->SetRect(UiRect{0.0f, 0.0f, 11.0f, 20.0f});
    EXPECT_EQ(Journal(), "parent:size");
    EXPECT_TRUE(parent->AddChild(child, false, true));
}

TEST_F(WndTest, ResourceReloadEventsDropAndRetakeTheCursor) {
    Wnd* window = NewWnd("w");
    window->SetCursor("hand");
    EXPECT_STREQ(window->GetCursorName(), "hand");
    UiEvent before;
    before.id = kUiEvBeforeReloadResource;
    // The event's first value tells which kind of resource is about to be reloaded; here it is
    // cursors.
    before.value1.SetInt(int32_t(kUiResCursor));
    EXPECT_TRUE(window->HandleUiEvent(before));
    EXPECT_EQ(window->GetCursorHandle(), -1);
    // Only the handle is dropped. The name stays, since it is what a new lookup needs.
    EXPECT_STREQ(window->GetCursorName(), "hand");
    UiEvent other;
    other.id = 3;
    // An event the window doesn't deal with is answered with false.
    EXPECT_FALSE(window->HandleUiEvent(other));
}

} // namespace kyv::wnd_test
