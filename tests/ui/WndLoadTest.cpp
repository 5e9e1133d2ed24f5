// Window descriptions: the aspect variants, property reading with reference
// screens, "stretch" and "...Abs" keys, children, PostLoad, script tables,
// prototypes, and the bundled descriptions of the menus.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "core/StringUtils.h"
#include "support/GameTestSupport.h"
#include "ui/UiHelpers.h"
#include "ui/UiSound.h"
#include "ui/wnd/Wnd.h"

namespace kyv::wndload_test {

// SetupWndInheritance records its calls: the table it got and whether its
// first argument was UI itself.
constexpr const char* kBaseScript = R"(
UI = { inherited = 0 }
function UI:SetupWndInheritance(t)
    UI.inherited = UI.inherited + 1
    UI.lastInherited = t
    UI.selfWasUi = (self == UI)
end
)";

// Reads the whole file as bytes, with no newline translation. A file that can't be opened puts
// nothing into the stream, so the caller has to check that it got some text before running it.
std::string ReadSourceFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fixture over a manager whose base script is kBaseScript. Windows come from Make() without a
// parent and get their description through Load(). A test that compares live counts or reuses a
// table name has to release its windows with Remove().
class WndLoadTest : public test::UiFixture {
protected:
    // The base fixture has to be up before the manager is made. A fatal failure here keeps the
    // test body from running, so the tests may use Manager() unchecked.
    void SetUp() override {
        test::UiFixture::SetUp();
        ASSERT_TRUE(CreateManager(kBaseScript));
    }

    // kUiNoHandle leaves the choice of the handle to the manager. The window has no parent yet, so
    // nothing but the object table leads to it, and callers check the pointer before use.
    Wnd* Make() { return Manager().GetWnd(Manager().CreateUiObj("Wnd", kUiNoHandle, true)); }
    // Loads a made window from the table at path (as the UI manager does).
    bool Load(Wnd* window, const char* path) {
        // The path serves twice: it finds the table and is handed on as the name of the window's
        // script table. The lookup is checked with EXPECT because a fatal gtest assertion can't
        // stand in a function that returns a value. The load's own answer goes back to the caller,
        // since several tests expect it to be false.
        ScriptDict table;
        EXPECT_TRUE(GetScriptTableByPath(path, table)) << path;
        return window->LoadFromDef(table, path, 0);
    }
    // The pointer is dead after this call: the handle is read from it first, the object is taken
    // out, and Purge() completes the release so that a following live count no longer includes it.
    void Remove(Wnd* window) {
        Manager().RemoveUiObj(window->GetHandle());
        Manager().Purge();
    }
    // Compares with a tolerance because the expected values come out of unit conversions: 128 *
    // 1024 / 1280 is 102.4, which a float can't hold exactly.
    static void ExpectRect(const UiRect& rect, float left, float top, float width, float height) {
        EXPECT_NEAR(rect.left, left, 1e-3f);
        EXPECT_NEAR(rect.top, top, 1e-3f);
        EXPECT_NEAR(rect.width, width, 1e-3f);
        EXPECT_NEAR(rect.height, height, 1e-3f);
    }
    // Walks the direct children from first to last, so a comparison with the result checks the
    // sibling order as well as the names. Grandchildren are not included.
    static std::vector<std::string> ChildNames(const Wnd* window) {
        std::vector<std::string> names;
        for (const Wnd* child = window->GetFirstChild(); child; child = child->GetNextSibling())
            names.emplace_back(child->GetName());
        return names;
    }
};

// The window suffix is written height by width and the effect suffix width by height. For 1680 x
// 1050 the ratio 1050 / 1680 is 0.625, which gives 10x16 for windows and 16x10 for effects.
TEST_F(WndLoadTest, AspectSuffixesFollowTheDisplayRatio) {
    struct Case {
        const char* width;
        const char* height;
        const char* windows;
        const char* effect;
    };
    const Case cases[] = {
        {"1920", "1080", "9x16", "glow_16x9"},
        {"1600", "1200", "3x4", "glow_4x3"},
        {"1280", "1024", "4x5", "glow_5x4"},
        {"1680", "1050", "10x16", "glow_16x10"},
        // 0.421875: no window variant; the nearest reference screen is 16:9.
        {"2560", "1080", "", "glow_16x9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        // The effect function is given no size, just a name, so the display size has to reach it
        // through these two variables. The window function takes the same size as arguments.
        test::CvarScope width("r_width", c.width);
        test::CvarScope height("r_height", c.height);
        EXPECT_STREQ(AspectSuffixForWindows(std::stof(c.width), std::stof(c.height)), c.windows);
        EXPECT_STREQ(AspectSuffixForEffects("glow").c_str(), c.effect);
    }
    EXPECT_STREQ(AspectSuffixForWindows(0.0f, 768.0f), "");
}

// Checks two choices that depend on the display: which props_ table is laid over props, and which
// reference screen the pixel values are converted from into the 1024 x 768 virtual screen.
TEST_F(WndLoadTest, PropertiesComeFromTheVariantOfTheDisplayInItsReferenceUnits) {
    // props in pixels of the display's reference screen; the variant's keys
    // win over the general ones.
    constexpr const char* kPanel = R"(UI.Panel = { def = { className = "Wnd",
        props = { name = "Panel", rect = "128 96 640 480" },
        props_9x16 = { rect = "0 0 640 360" },
        props_3x4 = { style = 8 } } })";
    struct Case {
        const char* width;
        const char* height;
        UiRect rect;
        uint32_t style;
    };
    // On 16:9 the reference is 1280 x 720: a height of 360 gives 360 * 768 / 720 = 384. On 4:3 it
    // is 1280 x 960: a top of 96 gives 96 * 768 / 960 = 76.8, and the rectangle stays that of
    // props because the variant sets just the style. In the last row the same top of 96 is
    // measured against 720 and becomes 102.4.
    const Case cases[] = {
        {"1920", "1080", {0.0f, 0.0f, 512.0f, 384.0f}, 0},
        {"1600", "1200", {102.4f, 76.8f, 512.0f, 384.0f}, 8},
        // props only, in units of 1280 x 720.
        {"2560", "1080", {102.4f, 102.4f, 512.0f, 512.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        test::CvarScope width("r_width", c.width);
        test::CvarScope height("r_height", c.height);
        // The description has to be run again for each display, because the load of the previous
        // round consumed its def.
        Run(kPanel);
        Wnd* window = Make();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(Load(window, "UI.Panel"));
        EXPECT_STREQ(window->GetName(), "Panel");
        ExpectRect(window->GetRect(), c.rect.left, c.rect.top, c.rect.width, c.rect.height);
        EXPECT_EQ(window->GetStyle(), c.style);
        // The description is consumed.
        EXPECT_EQ(Eval("UI.Panel.def == nil"), "true");
        // Released before the next round, so that two windows never share the table UI.Panel.
        Remove(window);
    }
}

// Each row is spliced into a description and loaded on a 16:9 display. A plain rect is converted
// from reference pixels, while rectAbs is taken as it stands in virtual units.
TEST_F(WndLoadTest, StretchAndAbsKeysChangeTheUnitsOfTheirValues) {
    test::CvarScope width("r_width", "1920");
    test::CvarScope height("r_height", "1080");
    struct Case {
        const char* def;
        bool ok;
        UiRect rect;
        uint32_t style;
    };
    // The first two rows hold the same rect. Stretched, the top is 96 * 768 / 960 = 76.8 and the
    // height 480 * 768 / 960 = 384; unstretched, the divisor is 720 and they become 102.4 and 512.
    // The horizontal values agree, since both references are 1280 wide.
    const Case cases[] = {
        // Stretched: props in 1280 x 960, the 16:9 variant still in 1280 x 720.
        {"stretch = true, props = { rect = '128 96 640 480' }, props_9x16 = { style = 4 }",
         true,
         {102.4f, 76.8f, 512.0f, 384.0f},
         4},
        {"props = { rect = '128 96 640 480' }", true, {102.4f, 102.4f, 512.0f, 512.0f}, 0},
        {"props = { rectAbs = '10 20 30 40' }", true, {10.0f, 20.0f, 30.0f, 40.0f}, 0},
        {"props_9x16 = { rectAbs = '10 20 30 40' }", true, {10.0f, 20.0f, 30.0f, 40.0f}, 0},
        // A bare "Abs" names no property; an unknown name or a value that
        // converts to nothing fails too, and the other keys still load.
        {"props = { Abs = 5, rectAbs = '1 2 3 4' }", false, {1.0f, 2.0f, 3.0f, 4.0f}, 0},
        {"props = { bogus = 1, rectAbs = '1 2 3 4' }", false, {1.0f, 2.0f, 3.0f, 4.0f}, 0},
        {"props = { name = {}, rectAbs = '1 2 3 4' }", false, {1.0f, 2.0f, 3.0f, 4.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Run(std::string("UI.Units = { def = { className = 'Wnd', ") + c.def + " } }");
        Wnd* window = Make();
        ASSERT_NE(window, nullptr);
        // A false answer reports that some key failed, not that loading stopped. That is why the
        // rectangle and the style are checked for the failing rows too.
        EXPECT_EQ(Load(window, "UI.Units"), c.ok);
        ExpectRect(window->GetRect(), c.rect.left, c.rect.top, c.rect.width, c.rect.height);
        EXPECT_EQ(window->GetStyle(), c.style);
        Remove(window);
    }
}

// Loads five child entries of which two can't work and two give the same window name, then checks
// what is linked, which tables were consumed and how many objects stay alive.
TEST_F(WndLoadTest, ChildrenLoadInOrderAndReplaceAnOldChildOfTheSameName) {
    Run(R"(
UI.Menu = { def = { className = "Wnd", props = { name = "Menu" },
    children = { "UI.Menu_A", "UI.Menu_B", "UI.Nowhere", 5, "UI.Menu_A2" } } }
UI.Menu_A = { def = { className = "Wnd", props = { name = "A" } } }
UI.Menu_B = { def = { className = "Wnd", props = { name = "B" } } }
UI.Menu_A2 = { def = { className = "Wnd", props = { name = "A", style = 4 } } }
)");
    // Taken before the menu is made, so the later differences count the menu and its children but
    // not the root or whatever else the fixture made.
    const int32_t before = Manager().GetObjTable()->GetLiveCount();
    Wnd* menu = Make();
    ASSERT_NE(menu, nullptr);
    // A missing table and an entry that is no text fail; the rest loads.
    EXPECT_FALSE(Load(menu, "UI.Menu"));
    // "A" comes after "B" although its table stood first in the list: the old child was dropped
    // and its replacement was linked at the end.
    EXPECT_EQ(ChildNames(menu), (std::vector<std::string>{"B", "A"}));
    const Wnd* a = menu->GetChildByName("A");
    ASSERT_NE(a, nullptr);
    // Both candidates are named "A", so the table name and the style 4 tell which of them is left.
    EXPECT_STREQ(a->GetScriptTableName(), "UI.Menu_A2");
    EXPECT_EQ(a->GetStyle(), 4u);
    for (const char* table : {"UI.Menu_B", "UI.Menu_A2"})
        EXPECT_EQ(Eval(std::string(table) + ".def == nil"), "true") << table;
    // The first "A" was released, its table taken out of UI with it: the
    // menu and its two children remain.
    EXPECT_EQ(Eval("UI.Menu_A == nil"), "true");
    Manager().Purge();
    EXPECT_EQ(Manager().GetObjTable()->GetLiveCount(), before + 3);

    // Releasing the menu releases its children.
    Remove(menu);
    // The children were not removed by hand. The count is back at its first value because they
    // went with their parent.
    EXPECT_EQ(Manager().GetObjTable()->GetLiveCount(), before);
}

// The hook belongs to the parent's script table. It can refuse the child because that table is
// bound to the window before the children are added.
TEST_F(WndLoadTest, AChildTheParentRefusesIsReleased) {
    Run(R"(
UI.Picky = { def = { className = "Wnd", props = { name = "Picky" }, children = { "UI.Picky_C" } } }
function UI.Picky:F_OnBeforeAddChild(child, force) return false end
UI.Picky_C = { def = { className = "Wnd", props = { name = "C" } } }
)");
    Wnd* picky = Make();
    ASSERT_NE(picky, nullptr);
    // Taken after the parent is made, so an equal count at the end means that the refused child
    // left no object behind.
    const int32_t before = Manager().GetObjTable()->GetLiveCount();
    EXPECT_FALSE(Load(picky, "UI.Picky"));
    EXPECT_EQ(picky->GetFirstChild(), nullptr);
    Manager().Purge();
    EXPECT_EQ(Manager().GetObjTable()->GetLiveCount(), before);
}

// The nested load still finds the description of the table being loaded, so without a bound on the
// depth the recursion would not end.
TEST_F(WndLoadTest, ADescriptionListingItselfStopsAtTheNestingBound) {
    Run(R"(UI.Loop = { def = { className = "Wnd", props = { name = "L" }, children = { "UI.Loop" } } })");
    const int32_t handle = Manager().CreateUiObjFromDef("UI.Loop");
    Wnd* top = Manager().GetWnd(handle);
    // Reaching the bound doesn't undo the windows above it: the call still gives a live top
    // window.
    ASSERT_NE(top, nullptr);
    int depth = 0;
    // Following the first child is enough, since the description lists a single child. The count
    // includes the top window; a chain of 2 to 65 windows passes.
    for (const Wnd* at = top; at; at = at->GetFirstChild()) ++depth;
    EXPECT_GT(depth, 1);
    EXPECT_LE(depth, 65);
}

// The rows run in order over the same manager and their windows are not removed. The third row
// depends on that: handle 1 is refused because the second row's window still holds it.
TEST_F(WndLoadTest, CreateUiObjFromDefTakesTheHandleAndClassOfTheDescription) {
    struct Case {
        const char* def;
        int32_t handle; // expected; -2: any free handle
    };
    const Case cases[] = {
        {"def = { className = 'Wnd' }", -2},
        {"def = { className = 'Wnd', uiHandle = 1 }", 1},
        // A live slot is refused, the root's and the one just taken.
        {"def = { className = 'Wnd', uiHandle = 1 }", kUiNoHandle},
        {"def = { className = 'Wnd', uiHandle = 0 }", kUiNoHandle},
        {"def = { className = 'Wnd', uiHandle = 'x' }", kUiNoHandle},
        {"def = { className = 'NoSuchWnd' }", kUiNoHandle},
        {"def = { uiHandle = 7 }", kUiNoHandle},
        {"nodef = {}", kUiNoHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Run(std::string("UI.Made = { ") + c.def + " }");
        const int32_t handle = Manager().CreateUiObjFromDef("UI.Made");
        if (c.handle == -2) {
            // A handle picked by the manager lies past the reserved slots, so it can't take a low
            // number that a description asks for with uiHandle.
            EXPECT_GE(handle, Manager().GetObjTable()->GetReservedCount());
            ASSERT_NE(Manager().GetWnd(handle), nullptr);
            EXPECT_STREQ(Manager().GetWnd(handle)->GetScriptTableName(), "UI.Made");
        } else {
            EXPECT_EQ(handle, c.handle);
        }
    }
    EXPECT_EQ(Manager().CreateUiObjFromDef("UI.Absent"), kUiNoHandle);
    // Asking for handle 0 must neither replace nor release the root window that holds it.
    ASSERT_NE(Manager().GetRootWnd(), nullptr);
    EXPECT_STREQ(Manager().GetRootWnd()->GetName(), "Root");
}

// Each F_Init writes its window's name into a list, so the joined list shows the order of the
// calls. The walk goes down first: A's child Inner comes before A's sibling B.
TEST_F(WndLoadTest, PostLoadInitialisesEachWindowBeforeItsChildren) {
    // The list is a global because Eval reads it from another chunk. The helper can be local,
    // since the handlers that use it are defined in the same chunk and keep hold of it.
    Run(R"(
order = {}
local function note(name) order[#order + 1] = name end
UI.Top = { def = { className = "Wnd", props = { name = "Top" }, children = { "UI.Top_A", "UI.Top_B" } } }
function UI.Top:F_Init() note("Top") return true end
UI.Top_A = { def = { className = "Wnd", props = { name = "A" }, children = { "UI.Top_A_Inner" } } }
function UI.Top_A:F_Init() note("A") return true end
UI.Top_A_Inner = { def = { className = "Wnd", props = { name = "Inner" } } }
function UI.Top_A_Inner:F_Init() note("Inner") return true end
-- F_PostLoad replaces the child's whole PostLoad, its F_Init included.
UI.Top_B = { def = { className = "Wnd", props = { name = "B" } } }
function UI.Top_B:F_Init() note("B") return true end
function UI.Top_B:F_PostLoad() note("B:PostLoad") end
)");
    const int32_t handle = Manager().CreateUiObjFromDef("UI.Top");
    Wnd* top = Manager().GetWnd(handle);
    ASSERT_NE(top, nullptr);
    // Making the tree runs no F_Init. That waits for PostLoad(), when the children exist.
    EXPECT_EQ(Eval("#order"), "0");
    EXPECT_TRUE(top->PostLoad());
    EXPECT_EQ(Eval("table.concat(order, ',')"), "Top,A,Inner,B:PostLoad");
}

TEST_F(WndLoadTest, SetScriptTableBindsTheWindowAndRunsTheInheritanceHook) {
    Wnd* window = Make();
    ASSERT_NE(window, nullptr);
    Run("UI.Bound = {}");
    // Read first and compared by difference, because binding the root window's table may have
    // moved the counter already.
    const std::string before = Eval("UI.inherited");
    window->SetScriptTable("UI.Bound");
    EXPECT_STREQ(window->GetScriptTableName(), "UI.Bound");
    // The binding also works from the script's side: the table's field w answers with the handle
    // of this window.
    EXPECT_EQ(Eval("UI.Bound.w:GetUiHandle()"), std::to_string(window->GetHandle()));
    EXPECT_EQ(Eval("UI.inherited"), std::to_string(std::stoi(before) + 1));
    EXPECT_EQ(Eval("UI.lastInherited == UI.Bound and UI.selfWasUi"), "true");

    // No table there, or a name longer than the window keeps: nothing bound.
    for (const std::string& name : {std::string("UI.Missing"), "UI." + std::string(130, 'x')}) {
        // The long name is 133 characters. Its table is really made, so the refusal comes from the
        // length and not from a missing table as for UI.Missing.
        if (name.size() > 100) Run(name + " = {}");
        window->SetScriptTable(name.c_str());
        EXPECT_STREQ(window->GetScriptTableName(), "");
        // The window was bound to UI.Bound before the loop. A failed call drops that binding
        // instead of keeping it.
        EXPECT_FALSE(window->GetScriptTable()->IsValid());
    }

    // A window made in code gets a table under its name in UI.
    Wnd::CreateWndScriptTable(window, "Made", nullptr);
    EXPECT_STREQ(window->GetScriptTableName(), "UI.Made");
    EXPECT_EQ(Eval("UI.Made.def.className"), "Wnd");
    // With a prototype name the new def holds prototype in place of className; with null, as
    // above, it holds the class name.
    Wnd::CreateWndScriptTable(window, "Copied", "SomeProto");
    EXPECT_EQ(Eval("UI.Copied.def.prototype"), "SomeProto");
    EXPECT_EQ(Eval("UI.Copied.def.className"), "nil");

    // The root window's table was made the same way at Init.
    EXPECT_STREQ(Manager().GetRootWnd()->GetScriptTableName(), "UI.Root");
    EXPECT_EQ(Eval("UI.Root.def.className"), "Wnd");
}

// Fills a prototype with one of everything that is copied, copies it, then loads a description
// over the copy. What the description leaves out must still have the prototype's value.
TEST_F(WndLoadTest, APrototypeIsCopiedAndTheDescriptionOverridesTheCopy) {
    Wnd* proto = Make();
    ASSERT_NE(proto, nullptr);
    Wnd::CreateWndScriptTable(proto, "Proto", nullptr);
    proto->SetName("Proto");
    proto->SetRect(UiRect{10.0f, 20.0f, 300.0f, 200.0f});
    proto->SetStyle(0x420);
    UiValue yes;
    yes.SetBool(1);
    ASSERT_TRUE(proto->SetProperty(Wnd::kPropIsPrototype, yes, kUiScreenWidth, kUiScreenHeight));
    proto->SetNumUserData(2);
    proto->SetI(0, 42);
    proto->SetS(1, "hello");
    proto->SetDefaultAnimation("fadeOut", Wnd::kHideAnimation);
    proto->SetDefaultAnimation("fadeIn", Wnd::kShowAnimation);
    UiSound* click = proto->AddSound("click");
    ASSERT_NE(click, nullptr);
    click->SetLooped(true);
    Wnd* label = Make();
    ASSERT_NE(label, nullptr);
    label->SetName("Label");
    label->SetRect(UiRect{1.0f, 2.0f, 3.0f, 4.0f});
    // The prototype needs a child of its own to show that children are duplicated and not moved
    // over.
    ASSERT_TRUE(proto->AddChild(label, false, true));

    Run(R"(UI.Copy = { def = { className = "Wnd", prototype = "Proto",
        props = { name = "Copy", rectAbs = "50 60 300 200" } } })");
    Wnd* copy = Make();
    ASSERT_NE(copy, nullptr);
    // Bound before the copy is made, because the copied child's table is named after this one:
    // UI.Copy and Label give UI.Copy_Label.
    copy->SetScriptTable("UI.Copy");
    ASSERT_TRUE(copy->InitFromPrototype(proto));
    // The description's props then override the copy. No PROTOTYPE resource
    // is named "Proto", so that step fails and the rest still loads.
    EXPECT_FALSE(Load(copy, "UI.Copy"));

    EXPECT_STREQ(copy->GetName(), "Copy");
    EXPECT_STREQ(copy->GetPrototypeName(), "Proto");
    // The prototype's rectangle began at 10, 20, so 50, 60 comes from the description. The style
    // in the next check is named nowhere in the description and so comes from the copy.
    ExpectRect(copy->GetRect(), 50.0f, 60.0f, 300.0f, 200.0f);
    EXPECT_EQ(copy->GetStyle(), 0x420u);
    // The prototype flag is not inherited, although it was set on the source; otherwise every copy
    // would count as a prototype too.
    EXPECT_FALSE(copy->IsPrototype());
    ASSERT_EQ(copy->GetNumUserData(), 2);
    EXPECT_EQ(copy->GetI(0), 42);
    EXPECT_STREQ(copy->GetS(1), "hello");
    EXPECT_STREQ(copy->GetDefaultAnimationName(Wnd::kHideAnimation), "fadeOut");
    EXPECT_STREQ(copy->GetDefaultAnimationName(Wnd::kShowAnimation), "fadeIn");
    // Sounds by name, every other setting at its default.
    const UiSound* sound = copy->GetSound("click");
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound, click);
    EXPECT_FALSE(sound->IsLooped());

    // The child is a copy with a table beside the window's own.
    EXPECT_EQ(ChildNames(copy), std::vector<std::string>{"Label"});
    const Wnd* copiedLabel = copy->GetFirstChild();
    EXPECT_NE(copiedLabel, label);
    EXPECT_EQ(label->GetParent(), proto);
    EXPECT_STREQ(copiedLabel->GetPrototypeName(), "Label");
    EXPECT_STREQ(copiedLabel->GetScriptTableName(), "UI.Copy_Label");
    // The child's table refers to its source by handle, not by name, so it leads to this very
    // label.
    EXPECT_EQ(Eval("UI.Copy_Label.def.hPrototype"), std::to_string(label->GetHandle()));
    ExpectRect(copiedLabel->GetRect(), 1.0f, 2.0f, 3.0f, 4.0f);

    // Copying again adds no second child of the name; a window is not its
    // own prototype.
    EXPECT_TRUE(copy->InitFromPrototype(proto));
    EXPECT_EQ(ChildNames(copy), std::vector<std::string>{"Label"});
    EXPECT_FALSE(copy->InitFromPrototype(copy));
    EXPECT_FALSE(copy->InitFromPrototype(nullptr));

    // The chain of prototype names.
    EXPECT_TRUE(copy->IsKindOfPrototype("Proto"));
    EXPECT_FALSE(copy->IsKindOfPrototype("Label"));
    EXPECT_FALSE(copy->IsKindOfPrototype(nullptr));
    // Null asks whether a window has no prototype: true for the source, false for the copy.
    EXPECT_TRUE(proto->IsKindOfPrototype(nullptr));
    // The copy keeps the name "Proto", but looking up the window behind it goes through the
    // PROTOTYPE resources, where there is none.
    EXPECT_EQ(copy->GetPrototypeWnd(), nullptr);
    EXPECT_EQ(Manager().GetPrototypeByName("Proto"), kUiNoHandle);
}

// Loads the shipped scripts themselves, so a renamed child or a bad property in them fails here. A
// change to a menu's direct children has to be repeated in the table below.
TEST_F(WndLoadTest, TheBundledMenuDescriptionsBuildTheirTrees) {
    test::CvarScope width("r_width", "1920");
    test::CvarScope height("r_height", "1080");
    for (const char* script : {"uisys.lua", "windows.lua", "startscreen.lua"}) {
        const std::string text = ReadSourceFile(std::string(KYV_SOURCE_DATA) + "/ui/scripts/" + script);
        ASSERT_FALSE(text.empty()) << script;
        Run(text);
    }

    struct Case {
        const char* table;
        const char* name;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        {"UI.StartScreen", "StartScreen", {"Title", "Entries"}},
        {"UI.OptionsPanel",
         "OptionsPanel",
         {"Title", "Grass", "Shadows", "Camera", "CameraNear", "CameraFar", "VolumeCaption", "Volume",
          "LanguageCaption", "Language", "ModesCaption", "Modes", "LevelsCaption", "Levels", "Back"}},
        {"UI.PausePanel", "PausePanel", {"Title", "Resume", "ToStartScreen"}},
        {"UI.Hud", "Hud", {"Race", "Compass"}},
        {"UI.ProfilePanel", "ProfilePanel", {"Title", "Prompt", "Name", "Back"}},
        {"UI.CreditsPanel", "CreditsPanel", {"Title", "Text", "Back"}},
        {"UI.MapWnd", "Map", {}},
        {"UI.ResultsPanel",
         "ResultsPanel",
         {"Title", "Row1", "Row2", "Row3", "Row4", "Row5", "Row6", "Row7", "Row8", "ToStartScreen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // These windows are not removed, since the start screen and the options panel are used
        // again after the loop.
        Wnd* window = Make();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(Load(window, c.table));
        // Its answer is false here: this fixture loads no EFFECT resources
        // for the effect layers.
        window->PostLoad();
        EXPECT_STREQ(window->GetName(), c.name);
        EXPECT_EQ(ChildNames(window), c.children);
    }
    // Stretched full screen; the entries in virtual units whatever the aspect.
    Wnd* screen = nullptr;
    // The loaded windows have no parent, so the start screen can't be reached from the root. The
    // walk goes over the live slots, and the cast gives null for an object that is not a window.
    for (int32_t slot = Manager().GetObjTable()->GetFirstLiveSlot(); slot >= 0;
         slot = Manager().GetObjTable()->GetNextLiveSlot(slot)) {
        Wnd* at = KyvCast<Wnd>(Manager().GetObjTable()->GetSlotObject(slot));
        if (at && StrEqual(at->GetName(), "StartScreen")) screen = at;
    }
    ASSERT_NE(screen, nullptr);
    ExpectRect(screen->GetRect(), 0.0f, 0.0f, 1024.0f, 768.0f);
    // The entries are centred across the virtual screen: 412 + 200 / 2 is 512, half of 1024.
    ExpectRect(screen->GetChildByName("Entries")->GetRect(), 412.0f, 330.0f, 200.0f, 340.0f);
    EXPECT_EQ(ChildNames(screen->GetChildByName("Entries")),
              (std::vector<std::string>{"Start", "Options", "Quit", "Profile", "Credits", "Race"}));
    EXPECT_TRUE(Manager().ShowWindow(screen->GetHandle()));
    // Showing the start screen must put its whole branch on screen, so the check takes a window
    // two levels down.
    EXPECT_TRUE(Manager().IsWindowOnScreen(screen->GetChildByName("Entries")->GetFirstChild()->GetHandle()));
    // The gradient behind the volume slider: dark on the left corners, light
    // on the right ones, at the slider's place on the screen.
    Run("local s = UI.OptionsPanel.w:GetVertexStream(1, 0) local r = s:GetQuadRect(0) "
        "colours = string.format('%X %X %X %X', s:GetColor(0), s:GetColor(1), s:GetColor(2), s:GetColor(3)) "
        "place = string.format('%g %g %g %g', r.x, r.y, r.z, r.w)");
    // The colours are alpha, red, green, blue in hexadecimal. Corners 0 and 3 are the left ones
    // and 1 and 2 the right ones, so the equal pairs make the gradient run straight across.
    EXPECT_EQ(Eval("colours"), "FF202438 FFC8D0F0 FFC8D0F0 FF202438");
    EXPECT_EQ(Eval("place"), "332 360 240 36");
}

} // namespace kyv::wndload_test
