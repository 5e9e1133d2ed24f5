// Text boxes: the client rectangle with and without the scroll bar, the
// bar's range, page, step and place, the bar leaving and joining the
// children with TBS_HIDE_SCROLLBAR_WHEN_NO_SCROLL, wheel scrolling, the text
// layer following the bar, the steps PostLoad fills, a box without a bar,
// the properties and the script methods. A font manager of the test's own
// measures 10 units a character and 20 a line (plus a test-set extra),
// wrapping at the reference width; its symbols are 20 high.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "WndTestSupport.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/TextBoxWnd.h"

namespace kyv::test::textboxtest {
namespace {

// Replaces the measuring calls with plain arithmetic, so the heights, ranges and widths expected
// below can be worked out by hand: nine lines of "ab" are 180 high, and 29 letters are 290 wide
// before wrapping.
class WrapFontManager final : public FontManager {
public:
    static constexpr int32_t kFont = 0;

    // Splits the text at newlines and counts ceil(length / width) lines for each piece. A piece of
    // 29 letters is 290 wide, so it takes 2 lines at width 190, 4 at 90 and 5 at 68.
    int32_t MeasureTextInRect(TextRect& out, const char* text, int32_t handle, const TextRect& rect, int32_t,
                              const TextRect*, int32_t, int32_t, int32_t) override {
        // A handle other than kFont or a null text answers -1 and leaves out as the caller passed
        // it.
        if (handle != kFont || !text) return -1;
        float lines = 0.0f;
        float widest = 0.0f;
        std::string all(text);
        size_t start = 0;
        while (true) {
            const size_t end = all.find('\n', start);
            const float length = 10.0f * float((end == std::string::npos ? all.size() : end) - start);
            // The minimum of 1 gives an empty line its height, since ceil(0) would count none. A
            // width of 0 or less means no wrapping, which also keeps the division away from zero.
            lines += rect.width > 0.0f ? std::max(1.0f, std::ceil(length / rect.width)) : 1.0f;
            widest = std::max(widest, std::min(length, rect.width));
            // The break comes after the piece was counted, so a text that ends in a newline has
            // one more, empty line: "ab\n" measures 40 high.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The loop counts one line even for an empty text, so the height is forced to 0 here. The
        // extra is added once for the whole text, not once a line.
        out = TextRect{rect.x, rect.y, widest, all.empty() ? 0.0f : 20.0f * lines + m_extra};
        return handle;
    }
    // Equal to the line height used in the measuring above; the bar's step and the box's default
    // steps are expected to come out as this 20.
    float GetFontSymbolHeight(int32_t handle) const override { return handle == kFont ? 20.0f : 0.0f; }

    // Lets a case push the text a hair over the client height: 4 lines plus 0.0008 give 80.0008
    // against a client of 80.
    float m_extra = 0.0f;
};

// n lines of two characters.
std::string Lines(int n) {
    std::string text;
    // The newline goes before each line but the first, so the text has no trailing newline, which
    // the measuring would count as a further line.
    for (int i = 0; i < n; ++i) text += i ? "\nab" : "ab";
    return text;
}

// Index of the text layer in NewBox's boxes: the base layer is pushed first and takes 0, so the
// order of the two push_back calls there must stay.
constexpr int32_t kText = 1;

class TextBoxWndTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        // The global font manager has to be in place before a test makes its first box, because
        // boxes measure their text while they are set up.
        SetFontManager(&m_fonts);
        ASSERT_NE(Root(), nullptr);
        // The bar prototype: a plain bar 20 wide.
        auto* bar = KyvCast<ScrollWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("ScrollWnd", kUiNoHandle, true)));
        ASSERT_NE(bar, nullptr);
        bar->SetName("BarProto");
        bar->SetRect(UiRect{0, 0, 20, 50});
        // The prototype is found by the resource's name, and the resource leads to the bar through
        // its handle. A box names it in kPropScrollPrototype; the fixture hands the resource over
        // and never deletes it.
        auto* resource = new UiResourceObj();
        resource->SetName("BarProto");
        resource->SetResourceType(int32_t(kUiResPrototype));
        resource->SetObjHandle(bar->GetHandle());
        ASSERT_TRUE(Manager().GetResources()->RegisterResource(resource, -1));
    }
    void TearDown() override {
        // m_fonts is a member of the fixture, so the global pointer is cleared before the member
        // goes away.
        SetFontManager(nullptr);
        WndFixture::TearDown();
    }

    // A box 200 by 100 on screen (script table T) with a background and a
    // text layer, client insets (5, 10, 5, 10), a gap of 4 before the bar
    // and bar insets (2, 3, 2), loaded: client height 80, client width 168
    // beside the bar of 20 and 190 without it.
    TextBoxWnd* NewBox(uint32_t style, const std::string& text, const char* prototype = "BarProto") {
        // Beside the bar the width is 200 - 5 - 4 - 20 - 3 = 168: left inset, gap, bar and the
        // bar's right inset, while the client's right inset plays no part. Without the bar it is
        // 200 - 5 - 5 = 190. The height is 100 - 10 - 10 = 80 either way.
        auto* box = KyvCast<TextBoxWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("TextBoxWnd", kUiNoHandle, true)));
        // EXPECT and a plain return stand here because gtest's ASSERT macros work only in
        // functions returning void; callers therefore check for null themselves.
        EXPECT_NE(box, nullptr);
        if (!box) return nullptr;
        box->SetName(("box" + std::to_string(++m_boxes)).c_str());
        // Binding T for each new box makes T.w in the scripts mean the box made last.
        BindTable(box, "T");
        std::vector<WndLayer*>& layers = *box->GetLayerList(Wnd::kAppearanceNormal);
        layers.push_back(box->CreateLayer(WndLayer::kTypeBase));
        auto* layer = static_cast<TextLayer*>(box->CreateLayer(WndLayer::kTypeText));
        layer->SetFont(WrapFontManager::kFont);
        layers.push_back(layer);
        box->SetRect(UiRect{0, 0, 200, 100});
        Set(box, TextBoxWnd::kPropTextLayer, Int(kText));
        Set(box, TextBoxWnd::kPropTextBoxStyle, Int(int32_t(style)));
        const struct {
            int32_t id;
            float size;
        } sizes[] = {
            {TextBoxWnd::kPropClientLeft, 5},
            {TextBoxWnd::kPropClientTop, 10},
            {TextBoxWnd::kPropClientRight, 5},
            {TextBoxWnd::kPropClientBottom, 10},
            {TextBoxWnd::kPropSpaceBwClientAndScroll, 4},
            {TextBoxWnd::kPropScrollTop, 2},
            {TextBoxWnd::kPropScrollRight, 3},
            {TextBoxWnd::kPropScrollBottom, 2},
        };
        // The insets follow the rectangle, the layer index and the style, so the box has to take
        // these changes after its size is known. The tests read the layout only once PostLoad has
        // run.
        for (const auto& s : sizes) Set(box, s.id, Float(s.size));
        UiValue name;
        name.SetString(prototype);
        Set(box, TextBoxWnd::kPropScrollPrototype, name);
        box->DoSetText(text.c_str(), kText, Wnd::kAppearanceNormal);
        EXPECT_TRUE(Root()->AddChild(box, false, true));
        box->PostLoad();
        return box;
    }
    ScrollWnd* Bar(const TextBoxWnd* box) {
        // Goes by the handle and not by the children, so it also finds a bar that is hidden at the
        // moment. Without a bar the result is null.
        return KyvCast<ScrollWnd>(Manager().GetWnd(box->GetScrollHandle()));
    }
    bool BarShown(const TextBoxWnd* box) {
        const ScrollWnd* bar = Bar(box);
        // Hiding takes the bar out of the children while the object lives on, so the parent tells
        // whether it is shown.
        return bar && bar->GetParent() == box;
    }

    static UiValue Int(int32_t value) {
        UiValue out;
        out.SetInt(value);
        return out;
    }
    static UiValue Float(float value) {
        UiValue out;
        out.SetFloat(value);
        return out;
    }
    static void Set(TextBoxWnd* box, int32_t id, const UiValue& value) {
        // Passing the screen's own size as the reference leaves sizes unscaled: an inset of 5
        // arrives as 5. The id in the message names the property that was refused.
        EXPECT_TRUE(box->SetProperty(id, value, kUiScreenWidth, kUiScreenHeight)) << id;
    }
    static void ExpectRect(const UiRect& rect, const UiRect& expected) {
        EXPECT_FLOAT_EQ(rect.left, expected.left);
        EXPECT_FLOAT_EQ(rect.top, expected.top);
        EXPECT_FLOAT_EQ(rect.width, expected.width);
        EXPECT_FLOAT_EQ(rect.height, expected.height);
    }

    WrapFontManager m_fonts;
    int m_boxes = 0;
};

TEST_F(TextBoxWndTest, TheLayoutMakesRoomForTheBarWhenTheTextDoesNotFit) {
    constexpr uint32_t kHide = TextBoxWnd::kStyleHideScrollBarWhenNoScroll;
    // With 6 lines the text is 120 high and the client 80, which leaves a range of 40. With 2
    // lines it is only 40 high, yet textHeight is 80, because the text layer is never expected to
    // be lower than the client.
    const struct Case {
        uint32_t style;
        int lines;
        float extra;
        bool barShown;
        float range;
        UiRect client;
        float textHeight;
    } cases[] = {
        // Short texts: the bar stays (range 0) unless it is to hide.
        {0, 2, 0.0f, true, 0.0f, {5, 10, 168, 80}, 80},
        {kHide, 2, 0.0f, false, 0.0f, {5, 10, 190, 80}, 80},
        // Taller than the client by at most 0.001: no scrolling.
        {kHide, 4, 0.0008f, false, 0.0f, {5, 10, 190, 80}, 80.0008f},
        {0, 4, 0.0008f, true, 0.0f, {5, 10, 168, 80}, 80.0008f},
        // Tall texts scroll by what does not fit.
        {0, 6, 0.0f, true, 40.0f, {5, 10, 168, 80}, 120},
        {kHide, 6, 0.0f, true, 40.0f, {5, 10, 168, 80}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "style " << c.style << " lines " << c.lines << " extra " << c.extra);
        // Has to be set before NewBox, which measures the text while building the box.
        m_fonts.m_extra = c.extra;
        TextBoxWnd* box = NewBox(c.style, Lines(c.lines));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(BarShown(box), c.barShown);
        // The bar object must exist in the hidden cases too; only its place among the children
        // changes.
        ASSERT_NE(Bar(box), nullptr);
        EXPECT_FLOAT_EQ(Bar(box)->GetMin(), 0.0f);
        EXPECT_FLOAT_EQ(Bar(box)->GetMax(), c.range);
        ExpectRect(box->GetClientRect(), c.client);
        ExpectRect(box->GetLayerRect(kText, Wnd::kAppearanceNormal),
                   UiRect{c.client.left, c.client.top, c.client.width, c.textHeight});
        if (c.barShown) {
            // The left edge is 200 - 3 - 20 = 177 and the height 100 - 2 - 2 = 96, so the
            // prototype gives the bar its width but not its height of 50.
            ExpectRect(Bar(box)->GetRect(), UiRect{177, 2, 20, 96});
            EXPECT_FLOAT_EQ(Bar(box)->GetPageSize(), 80.0f);
            EXPECT_FLOAT_EQ(Bar(box)->GetStepSize(), 20.0f);
        }
        EXPECT_EQ(Eval("T.w:GetScrollHandle()"), std::to_string(box->GetScrollHandle()));
        // Takes the box off the root before the next case adds its own.
        Manager().RemoveUiObj(box->GetHandle());
    }
}

TEST_F(TextBoxWndTest, TheWheelAndTheBarMoveTheText) {
    // 9 lines: 180 high, a range of 100.
    TextBoxWnd* box = NewBox(0, Lines(9));
    ASSERT_NE(box, nullptr);
    ScrollWnd* bar = Bar(box);
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->GetMax(), 100.0f);
    // Differs from the 20 that PostLoad fills in, so a wheel that used the bar's step or the
    // font's height would miss the expected places.
    box->SetScrollWheelStep(12.0f);
    // The new place is from - delta * 12, held between 0 and 100: 50 - 12 = 38, 50 + 120 = 170
    // becomes 100, and 50 - 60 = -10 becomes 0.
    const struct Case {
        float from;
        int32_t delta;
        float to;
    } cases[] = {{50, 1, 38}, {50, -10, 100}, {50, 5, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
        bar->SetPos(c.from, ScrollWnd::kReasonOther);
        // The answer is false whether or not the text moved, so callers can't tell from it that
        // the box scrolled.
        EXPECT_FALSE(box->OnMouseWheel(c.delta, 10.0f, 10.0f, box->GetHandle()));
        EXPECT_FLOAT_EQ(bar->GetPos(), c.to);
        EXPECT_EQ(Eval("T.w:GetScrollPos()"), testing::PrintToString(int(c.to)));
        // The bar told the box at once: the text moved with it.
        EXPECT_FLOAT_EQ(box->GetLayerRect(kText, Wnd::kAppearanceNormal).top, 10.0f - c.to);
    }
}

TEST_F(TextBoxWndTest, NewTextsAndSizesKeepThePositionWithinTheNewRange) {
    TextBoxWnd* box = NewBox(TextBoxWnd::kStyleHideScrollBarWhenNoScroll, Lines(9));
    ASSERT_NE(box, nullptr);
    ScrollWnd* bar = Bar(box);
    ASSERT_NE(bar, nullptr);
    bar->SetPos(60.0f, ScrollWnd::kReasonOther);
    // The cases run in order on one box, each starting from the place the last one left. 12 lines
    // give 240 - 80 = 160 and keep 60; 6 lines give 40 and pull the place down to 40; 7 lines give
    // 60 and leave it at 40. The layer's top is 10 minus the place while the bar is shown.
    const struct Case {
        const char* call;
        const char* state; // max, pos, shown, layer top
    } cases[] = {
        {"T.w:SetScrollText(string.rep('ab\\n', 11) .. 'ab')", "160 60 true -50"},
        {"T.w:SetScrollText(string.rep('ab\\n', 5) .. 'ab')", "40 40 true -30"},
        // The bar leaves the children with its range as it was.
        {"T.w:SetScrollText('ab')", "40 40 false 10"},
        {"T.w:SetScrollText(string.rep('ab\\n', 6) .. 'ab')", "60 40 true -30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        // Joined into one string so that a failing case shows all four values together.
        const std::string state = testing::PrintToString(int(bar->GetMax())) + " " +
                                  testing::PrintToString(int(bar->GetPos())) + " " +
                                  (BarShown(box) ? "true" : "false") + " " +
                                  testing::PrintToString(int(box->GetLayerRect(kText, 0).top));
        EXPECT_EQ(state, c.state);
    }
    EXPECT_EQ(Eval("T.w:GetScrollText()"), Lines(7));
    // Without the bar child the position is 0.
    Run("T.w:SetScrollText('ab')");
    // The bar object itself may still hold an old place; what counts for the script is whether the
    // bar is a child.
    EXPECT_EQ(Eval("T.w:GetScrollPos()"), "0");

    // A narrower box measures again: two lines of 29 letters wrap into 2
    // lines each at 190 wide (the text fits without the bar), into 4 at 90
    // and 5 at 68 beside the bar.
    Run("T.w:SetScrollText(string.rep('x', 29) .. '\\n' .. string.rep('y', 29))");
    EXPECT_FALSE(BarShown(box));
    // Setting the rectangle is enough to lay out again. At 90 wide the text takes 8 lines, 160
    // high, and doesn't fit, so the bar joins and the width falls to 100 - 5 - 4 - 20 - 3 = 68,
    // where it takes 10.
    box->SetRect(UiRect{0, 0, 100, 100});
    EXPECT_TRUE(BarShown(box));
    ExpectRect(box->GetClientRect(), UiRect{5, 10, 68, 80});
    EXPECT_FLOAT_EQ(bar->GetMax(), 20.0f * 10.0f - 80.0f);
}

TEST_F(TextBoxWndTest, PostLoadFillsTheStepsFromTheFont) {
    TextBoxWnd* box = NewBox(0, Lines(9));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Eval("T.w:GetScrollStep() .. ',' .. T.w:GetScrollWheelStep()"), "20,20");
    Run("T.w:SetScrollStep(7) T.w:SetScrollWheelStep(3)");
    // The box passes a new step on to the bar at once, without a layout.
    EXPECT_FLOAT_EQ(Bar(box)->GetStepSize(), 7.0f);
    EXPECT_EQ(Eval("T.w:GetScrollStep() .. ',' .. T.w:GetScrollWheelStep()"), "7,3");
    // The next layout that needs the bar sets it back to the symbol height.
    Run("T.w:RecalcLayot()");
    EXPECT_FLOAT_EQ(Bar(box)->GetStepSize(), 20.0f);
    // The box's own step and the bar's are separate values: the layout overwrites the bar's and
    // leaves the box's at 7, so the two can differ.
    EXPECT_EQ(Eval("T.w:GetScrollStep()"), "7");

    // Steps the description gave stay.
    auto* other = KyvCast<TextBoxWnd>(
        Manager().GetUiObjByHandle(Manager().CreateUiObj("TextBoxWnd", kUiNoHandle, true)));
    ASSERT_NE(other, nullptr);
    // Set before PostLoad, as a loaded description would do. This box has no text layer, and its
    // wheel step, which was not given, is still 0 afterwards.
    Set(other, TextBoxWnd::kPropScrollStep, Float(5));
    other->PostLoad();
    EXPECT_FLOAT_EQ(other->GetScrollStep(), 5.0f);
    EXPECT_FLOAT_EQ(other->GetScrollWheelStep(), 0.0f);
}

TEST_F(TextBoxWndTest, WithoutABarTheTextDoesNotScroll) {
    // The text is 180 high against 80, so it would scroll if there were a bar. Without one, style
    // 0 leaves the client rectangle at zero, while the hiding style lays out at the full width of
    // 190.
    const struct Case {
        const char* prototype;
        uint32_t style;
        UiRect client;
    } cases[] = {
        {"", 0, {0, 0, 0, 0}},
        {"Missing", 0, {0, 0, 0, 0}},
        {"", TextBoxWnd::kStyleHideScrollBarWhenNoScroll, {5, 10, 190, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prototype << " " << c.style);
        TextBoxWnd* box = NewBox(c.style, Lines(9), c.prototype);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetScrollHandle(), kUiNoHandle);
        ExpectRect(box->GetClientRect(), c.client);
        // A wheel turn on a box without a bar must pass without a failure and leave the place at
        // 0.
        EXPECT_FALSE(box->OnMouseWheel(-3, 0.0f, 0.0f, box->GetHandle()));
        EXPECT_EQ(Eval("T.w:GetScrollPos()"), "0");
        Manager().RemoveUiObj(box->GetHandle());
    }
    // A box without a text layer answers "" and lays nothing out.
    TextBoxWnd* box = NewBox(0, Lines(9));
    ASSERT_NE(box, nullptr);
    // An index of -1 cuts the box off from its text layer. The layer itself keeps its text, which
    // is why reading it by kText still gives the nine lines.
    Set(box, TextBoxWnd::kPropTextLayer, Int(-1));
    Run("T.w:SetScrollText('changed') T.w:RecalcLayot()");
    EXPECT_EQ(Eval("T.w:GetScrollText()"), "");
    EXPECT_EQ(std::string(box->GetText(kText)), Lines(9));
}

TEST_F(TextBoxWndTest, TheBarObjectLivesAsLongAsTheBox) {
    TextBoxWnd* box = NewBox(TextBoxWnd::kStyleHideScrollBarWhenNoScroll, Lines(2));
    ASSERT_NE(box, nullptr);
    // The handle is taken while the bar is hidden, and the same one is compared after the style
    // changes, so a bar made anew would be noticed.
    const int32_t bar = box->GetScrollHandle();
    ASSERT_NE(Manager().GetWnd(bar), nullptr);
    EXPECT_FALSE(BarShown(box));
    EXPECT_STREQ(Manager().GetWnd(bar)->GetName(), "scroll");
    // Style changes move it in and out; the object stays the same.
    Run("T.w:RemoveTextBoxStyle(1)");
    EXPECT_TRUE(BarShown(box));
    EXPECT_EQ(Eval("T.w:HasTextBoxStyle(1)"), "false");
    Run("T.w:AddTextBoxStyle(1)");
    EXPECT_FALSE(BarShown(box));
    EXPECT_EQ(box->GetScrollHandle(), bar);
    Manager().RemoveUiObj(box->GetHandle());
    // The lookup below comes after the purge. The bar is hidden at this point and so is no child
    // of the box, yet it must be gone as well.
    Manager().GetObjTable()->Purge();
    EXPECT_EQ(Manager().GetWnd(bar), nullptr);
}

TEST_F(TextBoxWndTest, TheDescriptionsOwnScrollChildIsTheOnlyBar) {
    auto* box = KyvCast<TextBoxWnd>(
        Manager().GetUiObjByHandle(Manager().CreateUiObj("TextBoxWnd", kUiNoHandle, true)));
    ASSERT_NE(box, nullptr);
    // Counted after the box exists and before its bar does. One more at the end is the child added
    // below; a second bar left over from the prototype would make it two.
    const int32_t before = Manager().GetObjTable()->GetLiveCount();
    // Loading order: properties (the rectangle lays out), layers, children.
    UiValue name;
    name.SetString("BarProto");
    Set(box, TextBoxWnd::kPropScrollPrototype, name);
    Set(box, TextBoxWnd::kPropTextLayer, Int(0));
    // Lays out while the prototype is named but no bar child exists yet, the moment at which a box
    // could wrongly settle for a bar of its own.
    box->SetRect(UiRect{0, 0, 200, 100});
    auto* layer = static_cast<TextLayer*>(box->CreateLayer(WndLayer::kTypeText));
    layer->SetFont(WrapFontManager::kFont);
    box->GetLayerList(Wnd::kAppearanceNormal)->push_back(layer);
    box->DoSetText(Lines(9).c_str(), 0, Wnd::kAppearanceNormal);
    auto* own =
        KyvCast<ScrollWnd>(Manager().GetUiObjByHandle(Manager().CreateUiObj("ScrollWnd", kUiNoHandle, true)));
    ASSERT_NE(own, nullptr);
    // The same name that a bar made from the prototype carries. The width of 16 differs from the
    // prototype's 20, so the client width tells which bar is in use.
    own->SetName("scroll");
    own->SetRect(UiRect{0, 0, 16, 50});
    ASSERT_TRUE(box->AddChild(own, false, true));
    box->PostLoad();
    EXPECT_EQ(box->GetScrollHandle(), own->GetHandle());
    EXPECT_EQ(Manager().GetObjTable()->GetLiveCount(), before + 1);
    EXPECT_TRUE(BarShown(box));
    EXPECT_FLOAT_EQ(own->GetMax(), 180.0f - 100.0f);
    // No insets were set, so the client is the whole box less the bar: 200 - 16 = 184 wide and 100
    // high.
    ExpectRect(box->GetClientRect(), UiRect{0, 0, 184, 100});
}

TEST_F(TextBoxWndTest, PropertiesReadStyleNamesAndScaleSizes) {
    TextBoxWnd* box = NewBox(0, Lines(1));
    ASSERT_NE(box, nullptr);
    // Walks the ids as one unbroken run, so a property added between these two ends must have a
    // default value and a name that leads back to its id.
    for (int32_t id = TextBoxWnd::kPropTextBoxStyle; id <= TextBoxWnd::kPropScrollWheelStep; ++id) {
        SCOPED_TRACE(id);
        UiValue fallback;
        ASSERT_TRUE(box->GetDefaultProperty(id, fallback));
        EXPECT_EQ(fallback.GetKind(), id == TextBoxWnd::kPropTextBoxStyle || id == TextBoxWnd::kPropTextLayer
                                          ? UiValueKind::Int
                                      : id == TextBoxWnd::kPropScrollPrototype ? UiValueKind::String
                                                                               : UiValueKind::Float);
        EXPECT_EQ(box->GetPropertyIdByName(box->GetPropertyName(id)), id);
    }
    EXPECT_FALSE(box->HasSavedProperties());

    UiValue value;
    // Names are split at tabs and line ends, and an unknown one is passed over without spoiling
    // the rest.
    value.SetString("junk\tTBS_HIDE_SCROLLBAR_WHEN_NO_SCROLL\n");
    Set(box, TextBoxWnd::kPropTextBoxStyle, value);
    EXPECT_EQ(box->GetTextBoxStyle(), 1u);
    ASSERT_TRUE(box->GetProperty(TextBoxWnd::kPropTextBoxStyle, value));
    EXPECT_STREQ(value.ToString(), "TBS_HIDE_SCROLLBAR_WHEN_NO_SCROLL");
    // The style change laid out again: the short text needs no bar.
    EXPECT_FALSE(BarShown(box));
    Run("T.w:SetTextBoxStyle(0)");
    ASSERT_TRUE(box->GetProperty(TextBoxWnd::kPropTextBoxStyle, value));
    EXPECT_STREQ(value.ToString(), "");
    EXPECT_TRUE(BarShown(box));

    // Horizontal sizes scale by 1024 / 2048, vertical ones by 768 / 384.
    const struct Case {
        int32_t id;
        float expected;
    } cases[] = {
        {TextBoxWnd::kPropClientLeft, 5},
        {TextBoxWnd::kPropClientTop, 20},
        {TextBoxWnd::kPropClientRight, 5},
        {TextBoxWnd::kPropClientBottom, 20},
        {TextBoxWnd::kPropSpaceBwClientAndScroll, 5},
        {TextBoxWnd::kPropScrollTop, 20},
        {TextBoxWnd::kPropScrollRight, 5},
        {TextBoxWnd::kPropScrollBottom, 20},
        {TextBoxWnd::kPropScrollStep, 20},
        {TextBoxWnd::kPropScrollWheelStep, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(box->SetProperty(c.id, Float(10), 2048, 384));
        ASSERT_TRUE(box->GetProperty(c.id, value));
        EXPECT_FLOAT_EQ(value.ToFloat(), c.expected);
    }
    // Prototype names keep at most 59 characters.
    value.SetString(std::string(70, 'p').c_str());
    Set(box, TextBoxWnd::kPropScrollPrototype, value);
    EXPECT_EQ(std::string(box->GetScrollPrototype()), std::string(59, 'p'));
    Run("T.w:RecalcLayot()");
    // Uses the sizes the loop above left behind: width 200 - 5 - 5 - 20 - 5 = 165 and height 100 -
    // 20 - 20 = 60. The bar still takes its 20 although the prototype's name no longer matches a
    // resource.
    EXPECT_EQ(
        Eval("T.w:GetClientLeft() .. ',' .. T.w:GetClientTop() .. ',' .. T.w:GetClientWidth() .. ',' .. "
             "T.w:GetClientHeight()"),
        "5,20,165,60");
    EXPECT_EQ(Eval("T.w:GetScrollTextLayerIdx() .. ',' .. T.w:GetTextBoxStyle()"), "1,0");
}

} // namespace
} // namespace kyv::test::textboxtest
