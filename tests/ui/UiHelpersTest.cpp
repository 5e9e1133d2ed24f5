// UI helpers: reference screens, coordinates, caret references and dotted
// script paths.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/UiHelpers.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"

namespace kyv::uihelpers_test {

// The ratio passed in is height over width: 1280 x 960 gives 0.75 and 1280 x 720 gives 0.5625.
TEST(UiHelpersTest, TheNearestReferenceScreenWinsAndTiesGoToTheEarlier) {
    struct Case {
        float ratio;
        float width;
        float height;
    };
    // 0.59375 lies exactly halfway between 0.5625 (1280 x 720) and 0.625 (1280 x 800). All three
    // are exact in binary, so this is a true tie and not a rounding accident. Ratios beyond either
    // end, such as 0.5 and 2.0, take the nearest end instead of failing.
    const Case cases[] = {{0.7f, 1280, 960}, {0.75f, 1280, 960}, {0.79f, 1280, 1024}, {0.5f, 1280, 720},
                          {0.59375f, 1280, 720}, {0.6f, 1280, 800}, {2.0f, 1280, 1024}};
    for (const Case& c : cases) {
        float width = 0.0f;
        float height = 0.0f;
        NearestReferenceScreen(c.ratio, width, height);
        EXPECT_EQ(width, c.width) << c.ratio;
        EXPECT_EQ(height, c.height) << c.ratio;
    }
    // Each axis is scaled on its own to the 1024 x 768 virtual screen. Here both factors are 0.8,
    // so 640 becomes 512 and 480 becomes 384.
    const UiRect rect = RectToVirtualScreen(1280.0f, 960.0f, UiRect{640.0f, 480.0f, 320.0f, 240.0f});
    EXPECT_FLOAT_EQ(rect.left, 512.0f);
    EXPECT_FLOAT_EQ(rect.top, 384.0f);
    EXPECT_FLOAT_EQ(rect.width, 256.0f);
    EXPECT_FLOAT_EQ(rect.height, 192.0f);
}

// A bare placed item with a settable position, size and parent. The parent is not owned, so it
// must outlive the child; null ends the chain.
struct Item final : UiPlacedItem {
    Vec2 pos;
    Vec2 size;
    const Item* parent = nullptr;
    Vec2 GetPlacedPos() const override { return pos; }
    Vec2 GetPlacedSize() const override { return size; }
    const UiPlacedItem* GetPlacedParent() const override { return parent; }
};

TEST(UiHelpersTest, CoordinatesAddUpTheParentChainAndEdgesAreHalfOpen) {
    Item root;
    root.pos = Vec2{10.0f, 20.0f};
    root.size = Vec2{1000.0f, 700.0f};
    Item child;
    child.pos = Vec2{5.0f, 5.0f};
    child.size = Vec2{100.0f, 50.0f};
    child.parent = &root;
    // Both positions are added to the point: 10 + 5 + 1 = 16 across and 20 + 5 + 2 = 27 down.
    const Vec2 screen = PointToScreen(child, Vec2{1.0f, 2.0f});
    EXPECT_FLOAT_EQ(screen.x, 16.0f);
    EXPECT_FLOAT_EQ(screen.y, 27.0f);
    const Vec2 back = ScreenToWnd(child, screen);
    EXPECT_FLOAT_EQ(back.x, 1.0f);
    EXPECT_FLOAT_EQ(back.y, 2.0f);
    // Only the corner moves with the parent chain; the width passes through unchanged.
    const UiRect rect = RectToScreen(child, UiRect{0.0f, 0.0f, 3.0f, 4.0f});
    EXPECT_FLOAT_EQ(rect.left, 15.0f);
    EXPECT_FLOAT_EQ(rect.width, 3.0f);
    // The child covers [15, 115) x [25, 75).
    struct Case {
        float x;
        float y;
        bool inside;
    };
    // Each outside point fails on one axis only, so a wrong comparison at a single edge shows up
    // by itself.
    const Case cases[] = {{15.0f, 25.0f, true}, {114.9f, 74.9f, true}, {115.0f, 30.0f, false}, {20.0f, 75.0f, false},
                          {14.9f, 30.0f, false}};
    for (const Case& c : cases) EXPECT_EQ(IsPtInBounds(child, Vec2{c.x, c.y}), c.inside) << c.x << "," << c.y;
}

// A suite of its own, because googletest does not let TEST and TEST_F share a suite name.
class UiHelpersScriptTest : public test::UiFixture {};

TEST_F(UiHelpersScriptTest, CaretReferencesNameStringAndColourResources) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    UiResourceManager& resources = *Manager().GetResources();
    // The casts are unchecked, so the resource kind asked for must match the class cast to; the
    // assertion below only catches null.
    auto* text = static_cast<UiResourceString*>(resources.GetOrCreateResource(kUiResString, "hello", nullptr));
    auto* color = static_cast<UiResourceColor*>(resources.GetOrCreateResource(kUiResColor, "red", nullptr));
    ASSERT_TRUE(text && color);
    text->SetStr("Hello");
    color->SetColor(0xffff0000u);

    const int32_t handle = StringHandleFromText("^hello");
    EXPECT_EQ(handle, resources.GetResourceHandleByName(kUiResString, "hello", false));
    EXPECT_EQ(resources.GetResource(handle)->GetRefCount(), 1); // the look-up left the count
    for (const char* other : {"^", "hello", "", "^missing"}) EXPECT_EQ(StringHandleFromText(other), -1) << other;
    EXPECT_EQ(StringHandleFromText(nullptr), -1);

    struct Case {
        const char* text;
        uint32_t color;
    };
    // Zero is also the answer for empty, unknown or unreadable text, so callers cannot tell a
    // failure from colour 0. Hex digits work in either case, with or without 0x.
    const Case cases[] = {{"", 0},           {"^", 0},       {"^red", 0xffff0000u}, {"^blue", 0},
                          {"80FF00ff", 0x80ff00ffu}, {"0x10", 0x10u}, {"zz", 0}};
    for (const Case& c : cases) EXPECT_EQ(ParseUiColor(c.text), c.color) << c.text;
}

TEST_F(UiHelpersScriptTest, DottedPathsWalkTablesFromTheGlobals) {
    ASSERT_TRUE(CreateManager("UI = {}"));
    Run(R"(a = { b = { c = { mark = 'deep' } }, s = 'text' } )");
    ScriptDict found;
    ASSERT_TRUE(GetScriptTableByPath("a.b.c", found));
    const char* mark = nullptr;
    EXPECT_TRUE(found.GetString("mark", mark));
    EXPECT_STREQ(mark, "deep");
    ScriptDict none;
    // The walk fails at s, which holds a string and not a table.
    EXPECT_FALSE(GetScriptTableByPath("a.s.c", none));
    EXPECT_FALSE(GetScriptTableByPath("a.missing", none));
    EXPECT_FALSE(GetScriptTableByPath("", none));
    EXPECT_FALSE(none.IsValid());

    struct Case {
        const char* path;
        const char* parent;
        const char* last;
    };
    // An empty part leaves its output untouched: "UI." writes only the parent, "Button" only the
    // last name.
    const Case cases[] = {{"UI.Menu.Button", "UI.Menu", "Button"}, {"Button", "keep", "Button"},
                          {"UI.", "UI", "keep"},                   {"", "keep", "keep"}};
    for (const Case& c : cases) {
        // Both outputs start as "keep" so that a part the split never wrote can be recognised.
        FixedString<1023> parent("keep");
        FixedString<1023> last("keep");
        SplitPathAtLastDot(c.path, parent, last);
        EXPECT_STREQ(parent.c_str(), c.parent) << c.path;
        EXPECT_STREQ(last.c_str(), c.last) << c.path;
    }
}

} // namespace kyv::uihelpers_test
