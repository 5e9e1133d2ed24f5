// Tool tips: the size between the minimum and the maximum around the
// measured text, the text layer inside the edges, the place below the
// pointer (by the current cursor's height) kept on the virtual screen, and
// the properties. A font manager of the test's own measures 10 units a
// character and 14 a line, wrapping at the reference width and cutting at
// its height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "UiCursorTestSupport.h"
#include "WndTestSupport.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/TooltipWnd.h"

namespace kyv::test::tooltiptest {
namespace {

// Stands in for real glyph metrics so that the expected sizes can be worked out by hand. At a
// reference width of 284, 100 characters are 1000 units long, 1000 / 284 rounds up to 4 lines, and
// the result is 284 by 56.
class WrapFontManager final : public FontManager {
public:
    static constexpr int32_t kFont = 0;

    int32_t MeasureTextInRect(TextRect& out, const char* text, int32_t handle, const TextRect& rect, int32_t,
                              const TextRect*, int32_t, int32_t, int32_t) override {
        // A wrong font or null text leaves both the output and m_reference untouched, and -1 tells
        // the caller that nothing was measured.
        if (handle != kFont || !text) return -1;
        // Kept so that a test can check the room the tip offered the text, not only the size that
        // came back.
        m_reference = rect;
        const float length = 10.0f * float(std::string(text).size());
        // The width test keeps a zero width out of the division, and the lower bound gives even
        // empty text the height of one line.
        const float lines = rect.width > 0.0f ? std::max(1.0f, std::ceil(length / rect.width)) : 1.0f;
        out = TextRect{rect.x, rect.y, std::min(length, rect.width), std::min(14.0f * lines, rect.height)};
        return handle;
    }

    // The rectangle of the last successful measurement; each later one overwrites it.
    TextRect m_reference{};
};

class TooltipWndTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        // The manager gets a pointer to a member of the fixture, so it may be used only while the
        // fixture lives.
        SetFontManager(&m_fonts);
    }
    void TearDown() override {
        // Takes the pointer back before m_fonts is destroyed, undoing SetUp in reverse order.
        SetFontManager(nullptr);
        WndFixture::TearDown();
    }

    // A tip with a background layer and a text layer (font kFont), edges
    // (8, 4, 8, 4), minimum 40 by 20 and maximum 300 by 200.
    TooltipWnd* NewTip() {
        auto* tip = KyvCast<TooltipWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("TooltipWnd", kUiNoHandle, true)));
        // ASSERT_NE returns without a value and cannot be used in a function that returns a
        // pointer. The failure is recorded here, and each test stops on the null itself.
        EXPECT_NE(tip, nullptr);
        if (!tip) return nullptr;
        // The order of the pushes matters: the background becomes layer 0 and the text layer 1,
        // the index that kPropTextLayer, GetText(1) and GetLayerRect(1, ...) use.
        std::vector<WndLayer*>& layers = *tip->GetLayerList(Wnd::kAppearanceNormal);
        layers.push_back(tip->CreateLayer(WndLayer::kTypeBase));
        auto* text = static_cast<TextLayer*>(tip->CreateLayer(WndLayer::kTypeText));
        text->SetFont(WrapFontManager::kFont);
        layers.push_back(text);
        Set(tip, TooltipWnd::kPropTextLayer, Int(1));
        // The edges take 16 units from the width and 8 from the height, so the 300 by 200 maximum
        // leaves 284 by 192 for text.
        Set(tip, TooltipWnd::kPropTextEdges, QuatValue(8, 4, 8, 4));
        Set(tip, TooltipWnd::kPropMinSize, Point(40, 20));
        Set(tip, TooltipWnd::kPropMaxSize, Point(300, 200));
        return tip;
    }
    // The default cursor, 32 high, becomes the current one.
    void UseCursor() {
        ASSERT_NE(
            AddCursorResource(*Manager().GetResources(), "name default texture arrow size 16 32 spot 0 0"),
            kUiNoResource);
        Manager().EnableDXCursor(false);
        Manager().SetDefaultCursor("default");
        // A step of zero time is enough to make the default cursor the current one; the name check
        // below confirms it before a test relies on the height of 32.
        Manager().UpdateCursor(0.0f);
        ASSERT_STREQ(Manager().GetCurrentCursorName(), "default");
    }

    static UiValue Int(int32_t value) {
        UiValue out;
        out.SetInt(value);
        return out;
    }
    static UiValue Point(float x, float y) {
        UiValue out;
        out.SetPointF(x, y);
        return out;
    }
    static UiValue QuatValue(float x, float y, float z, float w) {
        UiValue out;
        out.SetQuat(x, y, z, w);
        return out;
    }
    static void Set(TooltipWnd* tip, int32_t id, const UiValue& value) {
        // Passing the virtual screen's own size as the reference leaves the values unscaled.
        EXPECT_TRUE(tip->SetProperty(id, value, kUiScreenWidth, kUiScreenHeight)) << id;
    }
    static void ExpectRect(const UiRect& rect, const UiRect& expected) {
        EXPECT_FLOAT_EQ(rect.left, expected.left);
        EXPECT_FLOAT_EQ(rect.top, expected.top);
        EXPECT_FLOAT_EQ(rect.width, expected.width);
        EXPECT_FLOAT_EQ(rect.height, expected.height);
    }

    WrapFontManager m_fonts;
};

TEST_F(TooltipWndTest, TheTipFitsTheTextBetweenItsMinimumAndMaximumSize) {
    TooltipWnd* tip = NewTip();
    ASSERT_NE(tip, nullptr);
    // The window is the text plus the edges, held between the limits. One letter needs 10 + 16 =
    // 26, is raised to the minimum of 40, and its layer gets 40 - 16 = 24. A thousand letters need
    // 36 lines, or 504 units, and are cut to 192.
    const struct Case {
        size_t letters;
        UiRect window; // at the pointer (100, 100), no cursor
        UiRect text;
    } cases[] = {
        {10, {100, 100, 116, 22}, {8, 4, 100, 14}},
        {1, {100, 100, 40, 22}, {8, 4, 24, 14}},
        // Wrapped at 284: four lines.
        {100, {100, 100, 300, 64}, {8, 4, 284, 56}},
        // Never above the maximum.
        {1000, {100, 100, 300, 200}, {8, 4, 284, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        const std::string text(c.letters, 'x');
        // The same tip serves all cases, so going from ten letters to one also shows that it
        // shrinks again.
        tip->SetupForText(text.c_str(), Vec2{100, 100});
        EXPECT_EQ(std::string(tip->GetText(1)), text);
        ExpectRect(tip->GetRect(), c.window);
        ExpectRect(tip->GetLayerRect(1, Wnd::kAppearanceNormal), c.text);
        // Laid out within the maximum less the edges.
        EXPECT_FLOAT_EQ(m_fonts.m_reference.width, 284.0f);
        EXPECT_FLOAT_EQ(m_fonts.m_reference.height, 192.0f);
    }
}

TEST_F(TooltipWndTest, TheTipStandsBelowThePointerInsideTheScreen) {
    TooltipWnd* tip = NewTip();
    ASSERT_NE(tip, nullptr);
    const std::string text(10, 'x'); // 116 by 22
    tip->SetupForText(text.c_str(), Vec2{10, 10});
    // No cursor is current yet, so the tip starts at the pointer itself.
    ExpectRect(tip->GetRect(), UiRect{10, 10, 116, 22});
    UseCursor();
    // The tip's top is the pointer plus the cursor's 32, then pulled back inside 1024 by 768. For
    // (1000, 740) the left edge becomes 1024 - 116 = 908, and the top, 772, becomes 768 - 22 =
    // 746.
    const struct Case {
        Vec2 pointer;
        Vec2 expected;
    } cases[] = {
        {{10, 10}, {10, 42}},
        {{1000, 700}, {908, 732}},
        {{1000, 740}, {908, 746}},
        {{-5, -100}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x << "," << c.pointer.y);
        tip->SetupForText(text.c_str(), c.pointer);
        ExpectRect(tip->GetRect(), UiRect{c.expected.x, c.expected.y, 116, 22});
    }
}

TEST_F(TooltipWndTest, WithoutATextLayerNothingChanges) {
    TooltipWnd* tip = NewTip();
    ASSERT_NE(tip, nullptr);
    tip->SetupForText("before", Vec2{10, 10});
    Set(tip, TooltipWnd::kPropTextLayer, Int(-1));
    tip->SetupForText("after, and much longer", Vec2{500, 500});
    EXPECT_STREQ(tip->GetText(1), "before");
    // The size still belongs to "before": 6 letters are 60 units, plus 16 for the edges.
    ExpectRect(tip->GetRect(), UiRect{10, 10, 76, 22});
}

TEST_F(TooltipWndTest, PropertiesScaleFromTheReferenceScreen) {
    TooltipWnd* tip = NewTip();
    ASSERT_NE(tip, nullptr);
    const struct Default {
        int32_t id;
        UiValueKind kind;
    } defaults[] = {
        {TooltipWnd::kPropTextLayer, UiValueKind::Int},
        {TooltipWnd::kPropTextEdges, UiValueKind::Quaternion},
        {TooltipWnd::kPropMinSize, UiValueKind::PointF},
        {TooltipWnd::kPropMaxSize, UiValueKind::PointF},
    };
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.id);
        UiValue value;
        ASSERT_TRUE(tip->GetDefaultProperty(d.id, value));
        EXPECT_EQ(value.GetKind(), d.kind);
        ASSERT_TRUE(tip->GetProperty(d.id, value));
        EXPECT_EQ(value.GetKind(), d.kind);
        EXPECT_EQ(tip->GetPropertyIdByName(tip->GetPropertyName(d.id)), d.id);
    }
    // NewTip has set all four properties by now, and the tip still reports none as saved.
    EXPECT_FALSE(tip->HasSavedProperties());
    // From a 2048 by 1536 reference screen every length halves.
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropTextEdges, QuatValue(16, 8, 20, 12), 2048, 1536));
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropMinSize, Point(80, 40), 2048, 1536));
    ASSERT_TRUE(tip->SetProperty(TooltipWnd::kPropMaxSize, Point(600, 400), 2048, 1536));
    // The four inputs differ from one another, so a swapped component would show as a wrong
    // number.
    const Quat edges = tip->GetTextEdges();
    EXPECT_FLOAT_EQ(edges.x, 8.0f);
    EXPECT_FLOAT_EQ(edges.y, 4.0f);
    EXPECT_FLOAT_EQ(edges.z, 10.0f);
    EXPECT_FLOAT_EQ(edges.w, 6.0f);
    EXPECT_FLOAT_EQ(tip->GetMinSize().x, 40.0f);
    EXPECT_FLOAT_EQ(tip->GetMinSize().y, 20.0f);
    EXPECT_FLOAT_EQ(tip->GetMaxSize().x, 300.0f);
    EXPECT_FLOAT_EQ(tip->GetMaxSize().y, 200.0f);
}

} // namespace
} // namespace kyv::test::tooltiptest
