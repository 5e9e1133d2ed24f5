// Scroll bars and sliders: thumb size and place, the drag mapping (also
// with a range of no width and a thumb that fills its track), style
// normalisation, range and position rules, the parts' enabling, and the
// events of a bar (to its parent, at once) and of a slider (to every
// subscriber, next frame).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WndTestSupport.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/SliderWnd.h"

namespace kyv::scrollwnd_test {

class ScrollWndTest : public test::WndFixture {
protected:
    // A vertical bar 20 wide and `height` high under a parent window "P"
    // (script table P) on screen, with 20 high buttons at both ends, the
    // two page areas and a thumb, loaded and laid out: barInset 20.
    template <class T = ScrollWnd> T* NewBar(const char* className = "ScrollWnd", float height = 200.0f) {
        m_parent = NewWnd("p", "P");
        EXPECT_TRUE(Root()->AddChild(m_parent, true, true));
        T* bar = KyvCast<T>(Manager().GetUiObjByHandle(Manager().CreateUiObj(className, kUiNoHandle, true)));
        EXPECT_NE(bar, nullptr);
        if (!bar) return nullptr;
        bar->SetName("bar");
        BindTable(bar, "B");
        for (const char* name : {"btnPrev", "btnNext", "pagePrev", "pageNext", "thumb"}) {
            Wnd* part = NewWnd(name);
            part->SetRect(UiRect{0, 0, 20, 20});
            EXPECT_TRUE(bar->AddChild(part, true, true));
        }
        EXPECT_TRUE(m_parent->AddChild(bar, true, true));
        bar->PostLoad();
        bar->SetRect(UiRect{0, 0, 20, height});
        return bar;
    }
    Wnd* Part(const ScrollWnd*, int32_t handle) { return Manager().GetWnd(handle); }
    Wnd* Thumb(const ScrollWnd* bar) { return Part(bar, bar->GetThumbHandle()); }
    bool ThumbShown(const ScrollWnd* bar) {
        const Wnd* thumb = Thumb(bar);
        return thumb && thumb->GetParent() == bar;
    }
    // Presses the thumb at its top edge and drags it to y (bar space).
    void DragThumbTo(ScrollWnd* bar, float y) {
        const int32_t thumb = bar->GetThumbHandle();
        bar->OnMouseLButtonDown(0.0f, Thumb(bar)->GetRect().top, thumb);
        ASSERT_TRUE(bar->IsDragging());
        bar->OnMouseMove(0.0f, y, 0.0f, 0.0f, thumb);
        bar->OnMouseLButtonUp(0.0f, y, thumb);
        EXPECT_FALSE(bar->IsDragging());
    }
    void RecordScroll() {
        Run("P.log = '' function P:F_OnEventVScrollChange(s, r, n, o) "
            "self.log = self.log .. r .. ':' .. n .. ',' .. o .. ';' end");
        EXPECT_TRUE(Manager().SubscribeUiObjOnEvent(m_parent->GetHandle(), kUiEvVScrollChange));
    }
    std::string TakeLog(const char* table) {
        const std::string log = Eval(std::string(table) + ".log");
        Run(std::string(table) + ".log = ''");
        return log;
    }

    Wnd* m_parent = nullptr;
};

TEST_F(ScrollWndTest, ResizableThumbFollowsPageRangeAndPosition) {
    ScrollWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->GetBarInset(), 20.0f);
    EXPECT_FLOAT_EQ(Part(bar, bar->GetNextBtnHandle())->GetRect().top, 180.0f);
    bar->SetScrollStyle(ScrollWnd::kStyleThumbResizable);
    bar->SetRange(0.0f, 100.0f);
    bar->SetPageSize(25.0f);
    bar->SetPos(50.0f, ScrollWnd::kReasonOther);
    ASSERT_TRUE(ThumbShown(bar));
    // Track 160, thumb 160 x 25 / 125; its top 20 + 0.5 x (160 - 32).
    EXPECT_FLOAT_EQ(Thumb(bar)->GetRect().height, 32.0f);
    EXPECT_FLOAT_EQ(Thumb(bar)->GetRect().top, 84.0f);
    // The pages reach from the buttons to the thumb.
    const UiRect prevPage = Part(bar, bar->GetPrevPageHandle())->GetRect();
    const UiRect nextPage = Part(bar, bar->GetNextPageHandle())->GetRect();
    EXPECT_FLOAT_EQ(prevPage.top, 20.0f);
    EXPECT_FLOAT_EQ(prevPage.height, 64.0f);
    EXPECT_FLOAT_EQ(nextPage.top, 116.0f);
    EXPECT_FLOAT_EQ(nextPage.height, 64.0f);

    // The minimum thumb size wins over a smaller computed one; a track too
    // short for it hides the thumb.
    bar->SetMinThumbSize(40.0f);
    EXPECT_FLOAT_EQ(Thumb(bar)->GetRect().height, 40.0f);
    bar->SetRect(UiRect{0, 0, 20, 70}); // track 30
    EXPECT_FALSE(bar->CanScroll());
    EXPECT_FALSE(ThumbShown(bar));
    EXPECT_NE(Thumb(bar), nullptr); // detached, not released
}

TEST_F(ScrollWndTest, DraggingMapsThePointerOntoTheRange) {
    ScrollWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    bar->SetScrollStyle(ScrollWnd::kStyleThumbResizable | ScrollWnd::kStyleStepwiseThumb);
    bar->SetRange(0.0f, 100.0f);
    bar->SetPageSize(25.0f);
    bar->SetStepSize(10.0f);
    struct Case {
        float y; // the thumb's new top: v = (y - 20) / 128 x 100
        float pos;
    };
    const Case cases[] = {
        {20.0f + 0.25f * 128.0f, 30.0f},  // v 25: ties go up
        {20.0f + 0.249f * 128.0f, 20.0f}, // v 24.9
        {20.0f + 0.61f * 128.0f, 60.0f},
        {500.0f, 100.0f}, // clamped
        {-50.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        bar->SetPos(50.0f, ScrollWnd::kReasonOther);
        DragThumbTo(bar, c.y);
        EXPECT_FLOAT_EQ(bar->GetPos(), c.pos);
    }
    // Without the stepwise style the position follows the pointer.
    bar->SetScrollStyle(ScrollWnd::kStyleThumbResizable);
    bar->SetPos(50.0f, ScrollWnd::kReasonOther);
    DragThumbTo(bar, 20.0f + 0.249f * 128.0f);
    EXPECT_NEAR(bar->GetPos(), 24.9f, 1e-3f);
}

TEST_F(ScrollWndTest, NoRangeOrNoRoomKeepsThumbAndPositionAtTheStart) {
    struct Case {
        const char* what;
        float max;
        float fixedThumb;
    };
    const Case cases[] = {
        {"range of no width", 0.0f, 20.0f},
        {"thumb fills the track", 100.0f, 500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollWnd* bar = NewBar();
        ASSERT_NE(bar, nullptr);
        bar->SetRange(0.0f, c.max);
        bar->SetFixedThumbSize(c.fixedThumb);
        bar->SetPos(0.0f, ScrollWnd::kReasonOther);
        Wnd* thumb = Thumb(bar);
        ASSERT_NE(thumb, nullptr);
        if (!ThumbShown(bar)) { // a shown thumb is dragged
            ASSERT_TRUE(bar->AddChild(thumb, true, true));
        }
        bar->RecalcThumbSize();
        const int32_t handle = bar->GetThumbHandle();
        bar->OnMouseLButtonDown(0.0f, thumb->GetRect().top, handle);
        for (const float y : {0.0f, 90.0f, 300.0f}) {
            bar->OnMouseMove(0.0f, y, 0.0f, 0.0f, handle);
            EXPECT_TRUE(std::isfinite(bar->GetPos()));
            EXPECT_FLOAT_EQ(bar->GetPos(), 0.0f);
            if (ThumbShown(bar)) {
                EXPECT_FLOAT_EQ(thumb->GetRect().top, 20.0f);
            }
        }
        bar->OnMouseLButtonUp(0.0f, 0.0f, handle);
        Manager().RemoveUiObj(m_parent->GetHandle());
    }
}

TEST_F(ScrollWndTest, StylesKeepOneOrientation) {
    ScrollWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    struct Case {
        const char* call;
        const char* style;
    };
    const Case cases[] = {
        {"B.w:SetScrollWndStyle(3)", "1"},     {"B.w:SetScrollWndStyle(0)", "1"},
        {"B.w:SetScrollWndStyle(2)", "2"},     {"B.w:AddScrollWndStyle(0x24)", "38"},
        {"B.w:RemoveScrollWndStyle(2)", "37"}, {"B.w:SetScrollWndStyle(0x12)", "18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_EQ(Eval("B.w:GetScrollWndStyle()"), c.style);
    }
    UiValue text;
    text.SetString("SWS_HORIZONTAL SWS_THUMB_RESIZABLE bogus");
    EXPECT_TRUE(bar->SetProperty(ScrollWnd::kPropScrollStyle, text, 1024.0f, 768.0f));
    EXPECT_EQ(bar->GetScrollStyle(), 6u);
    EXPECT_EQ(Eval("B.w:HasScrollWndStyle(4)"), "true");
}

TEST_F(ScrollWndTest, RangeAndPositionRules) {
    ScrollWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    RecordScroll();
    Run("B.w:SetRange(2, 8)");
    UiValue range;
    ASSERT_TRUE(bar->GetProperty(ScrollWnd::kPropRange, range));
    const Vec3 v = range.ToVector3();
    EXPECT_EQ(std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z),
              "2.000000 8.000000 0.000000");
    EXPECT_EQ(TakeLog("P"), "-1:2,0;"); // the range clamped the position up

    struct Case {
        const char* call;
        const char* answer;
        const char* pos;
        const char* log;
    };
    const Case cases[] = {
        {"B.w:SetPos(5, 77)", "true", "5", "77:5,2;"},
        {"B.w:SetPos(5.0005, 1)", "true", "5", ""}, // within 0.001: nothing
        {"B.w:SetPos(20, 3)", "false", "8", "3:8,5;"},
        {"B.w:SetPos(0/0, 3)", "false", "2", "3:2,8;"}, // NaN lands on the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Eval(c.call), c.answer);
        EXPECT_EQ(Eval("B.w:GetPos()"), c.pos);
        EXPECT_EQ(TakeLog("P"), c.log);
    }

    // (10, 5) collapses to [5, 5]: the thumb hides and both sides disable.
    Run("B.w:SetRange(10, 5)");
    EXPECT_EQ(Eval("B.w:GetMin() .. ',' .. B.w:GetMax() .. ',' .. B.w:GetPos()"), "5,5,5");
    EXPECT_FALSE(ThumbShown(bar));
    EXPECT_EQ(bar->GetEnabledParts(), 0u);
    EXPECT_TRUE(Part(bar, bar->GetPrevBtnHandle())->GetStyle() & Wnd::kStyleGrayed);
    EXPECT_TRUE(Part(bar, bar->GetNextPageHandle())->GetStyle() & Wnd::kStyleGrayed);
    Run("B.w:SetRange(0, 10)");
    EXPECT_TRUE(ThumbShown(bar));
    EXPECT_FALSE(Part(bar, bar->GetPrevBtnHandle())->GetStyle() & Wnd::kStyleGrayed);
}

TEST_F(ScrollWndTest, ButtonsAndPagesStepThePosition) {
    ScrollWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0.0f, 100.0f);
    bar->SetPageSize(25.0f);
    bar->SetStepSize(10.0f);
    RecordScroll();
    struct Case {
        int32_t part;
        const char* log;
    };
    const Case cases[] = {
        {bar->GetPrevBtnHandle(), ""}, // at the minimum: nothing
        {bar->GetNextBtnHandle(), "3:10,0;"},   {bar->GetNextPageHandle(), "7:35,10;"},
        {bar->GetPrevPageHandle(), "6:10,35;"}, {bar->GetPrevBtnHandle(), "2:0,10;"},
    };
    for (const Case& c : cases) {
        bar->OnMouseLButtonDown(0.0f, 0.0f, c.part);
        EXPECT_EQ(TakeLog("P"), c.log);
    }
}

TEST_F(ScrollWndTest, SliderKeysSendSliderEventsToEverySubscriber) {
    SliderWnd* slider = NewBar<SliderWnd>("SliderWnd");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(Eval("B.w:GetMax()"), "0"); // the bar's methods reach a slider
    slider->SetRange(0.0f, 100.0f);
    slider->SetPageSize(25.0f);
    slider->SetStepSize(10.0f);
    Wnd* listener = NewWnd("l", "L");
    Run("L.log = '' function L:F_OnEventSliderChange(s, r, n, o) "
        "self.log = self.log .. r .. ':' .. n .. ',' .. o .. ';' end");
    ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(listener->GetHandle(), kUiEvSliderChange));
    struct Case {
        int32_t key;
        const char* log;
    };
    const Case cases[] = {
        {SliderWnd::kKeyPageDown, "10:25,0;"},
        {SliderWnd::kKeyDown, "10:35,25;"},
        {SliderWnd::kKeyLeft, "10:25,35;"},
        {SliderWnd::kKeyPageUp, "10:0,25;"},
        {SliderWnd::kKeyUp, ""},
        {65, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(slider->OnKeyboardKeyDown(c.key, 0));
        EXPECT_EQ(TakeLog("L"), ""); // next frame
        Manager().DispatchQueuedEvents();
        Manager().UpdateInternal(0.0f, 0.0f);
        Manager().DispatchQueuedEvents();
        Manager().UpdateInternal(0.0f, 0.0f);
        EXPECT_EQ(TakeLog("L"), c.log);
    }
}

} // namespace kyv::scrollwnd_test
