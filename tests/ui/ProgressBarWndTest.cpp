// Progress bars: the bar layer's rectangle and texture coordinates for the
// directions, steps and texture modes (also an empty range and a track of
// no length), the style rule, range and position rules, the properties and
// the script methods.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WndTestSupport.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/ProgressBarWnd.h"

namespace kyv::progressbar_test {

// Index of the bar layer in the normal appearance's layer list. NewBar pushes the background
// first, so index 0 is the background and index 1 the bar.
constexpr int32_t kBar = 1;

class ProgressBarWndTest : public test::WndFixture {
protected:
    // A bar with a background layer and the bar layer, 220 by 40 with edges
    // (10, 5, 10, 5): an inner rectangle of 200 by 30 at (10, 5).
    ProgressBarWnd* NewBar() {
        auto* bar = KyvCast<ProgressBarWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("ProgressBarWnd", kUiNoHandle, true)));
        // A failed EXPECT only records the failure, so the null return after it is what stops the
        // function from using the pointer. The tests assert on the result again for the same
        // reason.
        EXPECT_NE(bar, nullptr);
        if (!bar) return nullptr;
        bar->SetName("bar");
        // Scripts reach this bar as B.w, which the Run and Eval calls of the tests rely on.
        BindTable(bar, "B");
        // Taken by reference, so the pushes go into the bar's own list, and their order fixes the
        // layer indices.
        std::vector<WndLayer*>& layers = *bar->GetLayerList(Wnd::kAppearanceNormal);
        layers.push_back(bar->CreateLayer(WndLayer::kTypeBase));
        layers.push_back(bar->CreateLayer(WndLayer::kTypeTexture));
        // The width of 3 is a marker: tests compare it later to show that laying out the bar
        // leaves the background alone.
        layers[0]->SetRect(UiRect{1, 2, 3, 4});
        bar->SetRect(UiRect{0, 0, 220, 40});
        bar->SetBarEdges(Quat{10, 5, 10, 5});
        bar->SetBarLayer(kBar);
        return bar;
    }
    // The texture corners are packed into the Quat as u0, v0, u1, v1 in x, y, z, w. The checks are
    // non-fatal, so one run reports each component that is off.
    static void ExpectBar(const ProgressBarWnd* bar, const UiRect& rect, const Quat& uv) {
        const UiRect got = bar->GetLayerRect(kBar, Wnd::kAppearanceNormal);
        EXPECT_FLOAT_EQ(got.left, rect.left);
        EXPECT_FLOAT_EQ(got.top, rect.top);
        EXPECT_FLOAT_EQ(got.width, rect.width);
        EXPECT_FLOAT_EQ(got.height, rect.height);
        EXPECT_FLOAT_EQ(bar->GetTextureU0(kBar, Wnd::kAppearanceNormal), uv.x);
        EXPECT_FLOAT_EQ(bar->GetTextureV0(kBar, Wnd::kAppearanceNormal), uv.y);
        EXPECT_FLOAT_EQ(bar->GetTextureU1(kBar, Wnd::kAppearanceNormal), uv.z);
        EXPECT_FLOAT_EQ(bar->GetTextureV1(kBar, Wnd::kAppearanceNormal), uv.w);
    }
};

// One bar passes through the whole table and each row sets style, steps and position anew, so a
// value left over from the row before would show up as a failure.
TEST_F(ProgressBarWndTest, TheBarLayerFollowsValueStepsDirectionAndTextureMode) {
    constexpr uint32_t kLtr = ProgressBarWnd::kStyleLeftToRight;
    constexpr uint32_t kRtl = ProgressBarWnd::kStyleRightToLeft;
    constexpr uint32_t kTtb = ProgressBarWnd::kStyleTopToBottom;
    constexpr uint32_t kBtt = ProgressBarWnd::kStyleBottomToTop;
    constexpr uint32_t kClamp = ProgressBarWnd::kStyleTextureClamp;
    constexpr uint32_t kRepeat = ProgressBarWnd::kStyleTextureRepeat;
    const struct Case {
        uint32_t style;
        // -1 means continuous. With 10 steps on the 200 wide track, position 25 is 50 units or 2.5
        // steps, which rounds to 3 steps and a width of 60; position 24 is 2.4 steps and gives 40.
        int32_t steps;
        float pos; // in [0, 100]
        // The reversed directions also move the near edge: right to left at 25 the width is 50, so
        // left is 10 + 200 - 50 = 160.
        UiRect rect;
        // Five steps on the height of 30 are 6 each; position 50 is 2.5 steps, rounded to 3, so
        // the bar is 18 high and a repeated texture ends at v 3.
        Quat uv;
    } cases[] = {
        // Continuous, stretched.
        {kLtr, -1, 50.0f, {10, 5, 100, 30}, {0, 0, 1, 1}},
        {kLtr, -1, 0.0f, {10, 5, 0, 30}, {0, 0, 1, 1}},
        {kLtr, -1, 100.0f, {10, 5, 200, 30}, {0, 0, 1, 1}},
        // Ten steps of 20: a trace of progress shows one step; a half rounds up.
        {kLtr, 10, 0.5f, {10, 5, 20, 30}, {0, 0, 1, 1}},
        {kLtr, 10, 0.0005f, {10, 5, 0, 30}, {0, 0, 1, 1}},
        {kLtr, 10, 25.0f, {10, 5, 60, 30}, {0, 0, 1, 1}},
        {kLtr, 10, 24.0f, {10, 5, 40, 30}, {0, 0, 1, 1}},
        // The other directions (vertical ones along the inner height 30).
        {kRtl, -1, 50.0f, {110, 5, 100, 30}, {0, 0, 1, 1}},
        {kTtb, -1, 50.0f, {10, 5, 200, 15}, {0, 0, 1, 1}},
        {kBtt, -1, 50.0f, {10, 20, 200, 15}, {0, 0, 1, 1}},
        // Clamped textures uncover the part the bar covers.
        {kLtr | kClamp, -1, 25.0f, {10, 5, 50, 30}, {0, 0, 0.25f, 1}},
        {kRtl | kClamp, -1, 25.0f, {160, 5, 50, 30}, {0.75f, 0, 1, 1}},
        {kTtb | kClamp, -1, 50.0f, {10, 5, 200, 15}, {0, 0, 1, 0.5f}},
        {kBtt | kClamp, -1, 50.0f, {10, 20, 200, 15}, {0, 0.5f, 1, 1}},
        // Repeated textures: once per step shown; without steps stretched.
        {kLtr | kRepeat, 10, 25.0f, {10, 5, 60, 30}, {0, 0, 3, 1}},
        {kTtb | kRepeat, 5, 50.0f, {10, 5, 200, 18}, {0, 0, 1, 3}},
        {kLtr | kRepeat, -1, 25.0f, {10, 5, 50, 30}, {0, 0, 1, 1}},
    };
    ProgressBarWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    // With this range a position reads as a percentage of the track.
    bar->SetRange(0.0f, 100.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " steps " << c.steps << " pos " << c.pos);
        bar->SetProgressBarStyle(c.style);
        bar->SetNumSteps(c.steps);
        bar->SetPos(c.pos);
        ExpectBar(bar, c.rect, c.uv);
    }
    // The background layer was never touched.
    EXPECT_FLOAT_EQ(bar->GetLayerRect(0, Wnd::kAppearanceNormal).width, 3.0f);
}

// Two different lengths can be zero here, that of the range and that of the track, and each is
// tried with the other one valid.
TEST_F(ProgressBarWndTest, AnEmptyRangeOrATrackOfNoLengthShowsNoBar) {
    ProgressBarWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    bar->SetNumSteps(10);
    // Repeating by steps makes the texture's end follow the number of steps shown, so an empty bar
    // must give u1 0. A stretched texture would keep u1 at 1 even at width 0.
    bar->SetProgressBarStyle(ProgressBarWnd::kStyleLeftToRight | ProgressBarWnd::kStyleTextureRepeat);
    bar->SetRange(5.0f, 5.0f);
    ExpectBar(bar, UiRect{10, 5, 0, 30}, Quat{0, 0, 0, 1});
    // The edges eat the whole width: no step length to divide by.
    bar->SetRange(0.0f, 10.0f);
    // Halfway through a valid range, so the zero width below can only come from the track.
    bar->SetPos(5.0f);
    // 20 wide less the edges of 10 and 10 leaves 0, while the inner height stays 30.
    bar->SetRect(UiRect{0, 0, 20, 40});
    ExpectBar(bar, UiRect{10, 5, 0, 30}, Quat{0, 0, 0, 1});
    // On a real track the clamped texture would end at u 0.5 here; with no track it must end at 0.
    bar->SetProgressBarStyle(ProgressBarWnd::kStyleLeftToRight | ProgressBarWnd::kStyleTextureClamp);
    ExpectBar(bar, UiRect{10, 5, 0, 30}, Quat{0, 0, 0, 1});
}

TEST_F(ProgressBarWndTest, WithoutABarLayerNoLayerChanges) {
    ProgressBarWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    bar->SetRange(0.0f, 100.0f);
    // Lays the bar out once while its layer is valid. The resulting width of 100 is the value that
    // must survive the loop.
    bar->SetPos(50.0f);
    // One index below the list, one just past its two layers and one far beyond.
    for (int32_t layer : {-1, 2, 7}) {
        SCOPED_TRACE(layer);
        bar->SetBarLayer(layer);
        bar->SetPos(10.0f);
        // With a valid layer the bar would now be 38 wide, a tenth of 400 - 20, so a stray layout
        // could not pass for the old 100.
        bar->SetRect(UiRect{0, 0, 400, 40});
        EXPECT_FLOAT_EQ(bar->GetLayerRect(kBar, Wnd::kAppearanceNormal).width, 100.0f);
        EXPECT_FLOAT_EQ(bar->GetLayerRect(0, Wnd::kAppearanceNormal).width, 3.0f);
        // Position and rectangle go back to their starting values, so the next index begins from
        // the same state.
        bar->SetPos(50.0f);
        bar->SetRect(UiRect{0, 0, 220, 40});
    }
}

TEST_F(ProgressBarWndTest, StylesKeepOneDirectionAndOneTextureMode) {
    const struct Case {
        // Of several directions the lowest bit is kept, so 0x6 stores 0x2. Of the texture modes
        // 0x40 wins over 0x10, and 0x10 over 0x20. A missing direction becomes 0x1 and a missing
        // mode 0x40; the other bit tried, 0x100, passes through.
        uint32_t given;
        uint32_t stored;
    } cases[] = {
        {0x0, 0x41},  {0x6, 0x42},  {0xc, 0x44},    {0x8, 0x48},  {0x30, 0x11},
        {0x70, 0x41}, {0x20, 0x21}, {0x109, 0x141}, {0x41, 0x41},
    };
    ProgressBarWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    // 65 is 0x41, the style of a bar on which none was set.
    EXPECT_EQ(bar->GetProgressBarStyle(), 65u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        bar->SetProgressBarStyle(c.given);
        EXPECT_EQ(bar->GetProgressBarStyle(), c.stored);
    }
    // Through the script: adding a direction keeps the first one set.
    const struct ScriptCase {
        const char* call;
        const char* style;
    } scripted[] = {
        {"B.w:SetProgressBarStyle(0x12)", "18"}, {"B.w:AddProgressBarStyle(0x1)", "17"},
        {"B.w:AddProgressBarStyle(0x48)", "65"}, {"B.w:RemoveProgressBarStyle(0x41)", "65"},
        {"B.w:SetProgressBarStyle(0x28)", "40"}, {"B.w:RemoveProgressBarStyle(0x8)", "33"},
    };
    // The rows build on each other and must keep their order: adding 0x1 to 0x12 gives 0x13,
    // stored as 0x11, which is 17. Removing 0x8 from 0x28 leaves no direction, so 0x1 comes back
    // and the result is 0x21, or 33.
    for (const ScriptCase& c : scripted) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_EQ(Eval("B.w:GetProgressBarStyle()"), c.style);
    }
    // The loop ends with style 0x21, which shares only bit 0x1 with 0x41, so one common bit is
    // enough for true.
    EXPECT_EQ(Eval("B.w:HasProgressBarStyle(0x41)"), "true");
    EXPECT_EQ(Eval("B.w:HasProgressBarStyle(0x2)"), "false");
}

TEST_F(ProgressBarWndTest, RangeStepsAndPositionRules) {
    ProgressBarWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    const struct Case {
        const char* call;
        // State after the call, starting from what the previous row left. When the limits cross,
        // the maximum wins: SetMin(200) under a maximum of 100 gives 100 for both. Step counts
        // below 2 are stored as -1.
        const char* state; // min,max,pos,steps
    } cases[] = {
        {"B.w:SetRange(10, 20) B.w:SetPos(15)", "10,20,15,-1"},
        {"B.w:SetMax(5)", "5,5,5,-1"},
        {"B.w:SetRange(0, 100) B.w:SetPos(150)", "0,100,100,-1"},
        {"B.w:SetPos(-3)", "0,100,0,-1"},
        {"B.w:SetPos(40) B.w:SetMin(60)", "60,100,60,-1"},
        {"B.w:SetMin(200)", "100,100,100,-1"},
        {"B.w:SetRange(30, 10)", "10,10,10,-1"},
        {"B.w:SetNumSteps(4)", "10,10,10,4"},
        {"B.w:SetNumSteps(1)", "10,10,10,-1"},
        {"B.w:SetNumSteps(2)", "10,10,10,2"},
        {"B.w:SetNumSteps(-7)", "10,10,10,-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_EQ(
            Eval("B.w:GetMin() .. ',' .. B.w:GetMax() .. ',' .. B.w:GetPos() .. ',' .. B.w:GetNumSteps()"),
            c.state);
    }
    // A position that is not a number lands on the minimum.
    bar->SetRange(0.0f, 100.0f);
    // Comparisons with NaN are false, so a clamp built on them alone could let it through.
    bar->SetPos(std::nanf(""));
    EXPECT_FLOAT_EQ(bar->GetPos(), 0.0f);
    // The last row left the steps at -1, so half the range gives half the track, 100. The method
    // name is spelled as scripts have to call it.
    Run("B.w:SetPos(50) B.w:RecalcLayot()");
    ExpectBar(bar, UiRect{10, 5, 100, 30}, Quat{0, 0, 1, 1});
}

TEST_F(ProgressBarWndTest, PropertiesReadStylesRangesAndScaledEdges) {
    ProgressBarWnd* bar = NewBar();
    ASSERT_NE(bar, nullptr);
    UiValue value;
    // Defaults.
    const struct Default {
        int32_t id;
        UiValueKind kind;
    } defaults[] = {
        {ProgressBarWnd::kPropPbStyle, UiValueKind::Int},
        {ProgressBarWnd::kPropBarLayer, UiValueKind::Int},
        {ProgressBarWnd::kPropRange, UiValueKind::PointF},
        {ProgressBarWnd::kPropPos, UiValueKind::Float},
        {ProgressBarWnd::kPropNumSteps, UiValueKind::Float},
        {ProgressBarWnd::kPropBarEdges, UiValueKind::Float},
    };
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.id);
        ASSERT_TRUE(bar->GetDefaultProperty(d.id, value));
        EXPECT_EQ(value.GetKind(), d.kind);
        // Name and id must map back to each other.
        EXPECT_EQ(bar->GetPropertyIdByName(bar->GetPropertyName(d.id)), d.id);
    }
    // Checked before the first SetProperty: neither the setters in NewBar nor reading the defaults
    // leaves anything to save.
    EXPECT_FALSE(bar->HasSavedProperties());

    // A tab separates names just as a space does, and the unknown word does not make the write
    // fail.
    value.SetString("PBS_TOP_TO_BOTTOM\tPBS_TEXTURE_CLAMP bogus pbs_right_to_left");
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropPbStyle, value, 1024, 768));
    EXPECT_EQ(bar->GetProgressBarStyle(), 0x14u);
    // A number goes through the same rule as SetProgressBarStyle: 0x3 keeps direction 0x1 and
    // gains mode 0x40.
    value.SetInt(0x3);
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropPbStyle, value, 1024, 768));
    EXPECT_EQ(bar->GetProgressBarStyle(), 0x41u);

    value.SetPointF(30.0f, 10.0f);
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropRange, value, 1024, 768));
    EXPECT_FLOAT_EQ(bar->GetMin(), 10.0f);
    EXPECT_FLOAT_EQ(bar->GetMax(), 10.0f);
    // The range has to be widened again first, or the position written next would be held at 10.
    value.SetPointF(0.0f, 100.0f);
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropRange, value, 1024, 768));
    value.SetFloat(130.0f);
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropPos, value, 1024, 768));
    EXPECT_FLOAT_EQ(bar->GetPos(), 100.0f);
    // An integer is accepted although the default value is a float, and a single step again turns
    // into -1.
    value.SetInt(1);
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropNumSteps, value, 1024, 768));
    EXPECT_EQ(bar->GetNumSteps(), -1);

    // Edges from a 2048 by 1536 reference screen halve.
    value.SetQuat(40.0f, 20.0f, 40.0f, 20.0f);
    ASSERT_TRUE(bar->SetProperty(ProgressBarWnd::kPropBarEdges, value, 2048, 1536));
    ASSERT_TRUE(bar->GetProperty(ProgressBarWnd::kPropBarEdges, value));
    // Reading returns the scaled edges, not the ones written. They leave 220 - 40 = 180 by 40 - 20
    // = 20 for the full bar.
    const Quat edges = value.ToVector4();
    EXPECT_FLOAT_EQ(edges.x, 20.0f);
    EXPECT_FLOAT_EQ(edges.y, 10.0f);
    EXPECT_FLOAT_EQ(edges.z, 20.0f);
    EXPECT_FLOAT_EQ(edges.w, 10.0f);
    // Every write lays the bar out: full, inside the new edges.
    ExpectBar(bar, UiRect{20, 10, 180, 20}, Quat{0, 0, 1, 1});
    ASSERT_TRUE(bar->GetProperty(ProgressBarWnd::kPropRange, value));
    EXPECT_FLOAT_EQ(value.ToPointF().y, 100.0f);
}

} // namespace kyv::progressbar_test
