// Window drawing without a device: probe layers write what they are asked
// to draw into a journal ("name rect clip"), so the tests read the order,
// the rectangles and the clips a tree hands to its layers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WndTestSupport.h"
#include "support/GameTestSupport.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"

namespace kyv::test::wnddraw {

// %g prints whole numbers without decimals, so {50, 20, 50, 30} becomes "50,20,50,30" and a test
// can write its expectation as plain text. Only six significant digits are kept, so smaller
// differences do not show in a comparison.
std::string RectText(const UiRect& r) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g,%g,%g,%g", double(r.left), double(r.top), double(r.width),
                  double(r.height));
    return text;
}

// The journal belongs to the test and is only borrowed here, so it must still exist whenever the
// layer is drawn.
class ProbeLayer : public WndLayer {
public:
    ProbeLayer(const char* name, std::vector<std::string>* journal, const UiRect& rect) : m_journal(journal) {
        m_name = name;
        SetRect(rect);
    }
    // Blanks separate the three parts of an entry and Names() cuts at the first one, so a probe's
    // name must not contain a blank.
    void Draw(const LayerDrawRects& rects) override {
        m_journal->push_back(m_name + " " + RectText(rects.rect) + " " + RectText(rects.clip));
    }
    std::string m_name;
    std::vector<std::string>* m_journal;
};

// Overrides DrawText rather than Draw, so the journal shows which text the layer is handed. The
// entry has no blank of its own, which lets Names() return name and text together, as in
// "normal:Start".
class ProbeTextLayer : public TextLayer {
public:
    ProbeTextLayer(const char* name, std::vector<std::string>* journal) : m_journal(journal) {
        m_name = name;
        SetRect(UiRect{0, 0, 10, 10});
    }
    void DrawText(const LayerDrawRects&, const char* text) override {
        // A null text is written as "(null)", because appending a null pointer to a std::string is
        // undefined.
        m_journal->push_back(m_name + ":" + (text ? text : "(null)"));
    }
    std::string m_name;
    std::vector<std::string>* m_journal;
};

// Removes itself from its parent when drawn.
class LeavingWnd : public Wnd {
public:
    // The base class draws first, so the window's layers reach the journal before it detaches. The
    // removal then happens while the parent is still going through its children.
    void Draw(const WndDrawContext& context) override {
        Wnd::Draw(context);
        if (GetParent()) GetParent()->RemoveChild(this, true);
    }
};

// Tests put probes into a window's layer lists, draw the tree with DrawWhole and compare the
// journal through Drawn() or Names(). Drawing only appends to the journal, so tests that run
// several cases clear it at the start of each.
class WndDrawTest : public WndFixture {
protected:
    // A probe layer at the end of the appearance's list (index `at` when
    // given: the list grows with null entries).
    ProbeLayer* AddProbe(Wnd* window, const char* name, const UiRect& rect = UiRect{0, 0, 10, 10},
                         int32_t appearance = 0, int32_t at = -1) {
        // The window's list holds the layer from here on. The returned pointer only lets the
        // caller adjust it, for example to hide it or make it owner-drawn.
        auto* layer = new ProbeLayer(name, &m_drawn, rect);
        PutLayer(window, layer, appearance, at);
        return layer;
    }
    // A negative index appends. Otherwise the list grows to reach the index: index 1 in an empty
    // list gives a null entry at 0 and the layer at 1. This is a void function because ASSERT_NE
    // returns from the function it stands in.
    void PutLayer(Wnd* window, WndLayer* layer, int32_t appearance, int32_t at) {
        std::vector<WndLayer*>* list = window->GetLayerList(appearance);
        ASSERT_NE(list, nullptr);
        if (at < 0) at = int32_t(list->size());
        if (list->size() <= size_t(at)) list->resize(size_t(at) + 1, nullptr);
        // A layer already at this index is deleted before its pointer is overwritten; for a new or
        // null entry the delete does nothing.
        delete (*list)[size_t(at)];
        (*list)[size_t(at)] = layer;
    }
    // The rectangle combines the window's absolute position with its own size, while the clip is
    // passed on as given. Tests that pass GetRect() as the clip do so for a window without a
    // parent, whose rectangle is already in screen coordinates.
    static void DrawWhole(Wnd* window, const UiRect& clip = UiRect{0, 0, 1024, 768}) {
        const Vec2 pos = window->GetAbsolutePos();
        window->Draw(WndDrawContext{UiRect{pos.x, pos.y, window->GetRect().width, window->GetRect().height}, clip});
    }
    // Gives "" when nothing was drawn, which is what the cases outside the clip expect.
    std::string Drawn() const {
        std::string text;
        for (const std::string& entry : m_drawn) text += (text.empty() ? "" : " | ") + entry;
        return text;
    }
    // The names of the layers drawn, in order.
    std::string Names() const {
        std::string text;
        // An entry without a blank is kept whole, since find then returns npos and substr takes
        // everything.
        for (const std::string& entry : m_drawn) text += (text.empty() ? "" : " ") + entry.substr(0, entry.find(' '));
        return text;
    }

    // Every probe keeps a pointer to this vector, so it is emptied with clear() between cases and
    // stays the same object.
    std::vector<std::string> m_drawn;
};

// Touching differs from being apart: a rectangle starting at 100 keeps its position with width 0,
// one starting at 101 gives all zeros. In the overlap case the right edge is min(100, 150) = 100,
// so the width is 100 - 50 = 50. A size of -30 puts the right edge at 20, before the left edge at
// 50, and also gives zeros.
TEST(WndDrawRectTest, IntersectRectOverlapsTouchingEdgesWithZeroExtent) {
    const struct {
        UiRect a, b;
        UiRect expected;
    } cases[] = {
        {{0, 0, 100, 100}, {50, 20, 100, 30}, {50, 20, 50, 30}},   // overlap
        {{0, 0, 100, 100}, {10, 10, 5, 5}, {10, 10, 5, 5}},        // contained
        {{10, 10, 5, 5}, {0, 0, 100, 100}, {10, 10, 5, 5}},        // contains
        {{0, 0, 100, 100}, {101, 0, 10, 10}, {0, 0, 0, 0}},        // right of it
        {{0, 0, 100, 100}, {0, -20, 10, 19}, {0, 0, 0, 0}},        // above it
        {{0, 0, 100, 100}, {100, 10, 10, 10}, {100, 10, 0, 10}},   // edges touch
        {{0, 0, 100, 100}, {100, 100, 10, 10}, {100, 100, 0, 0}},  // corners touch
        {{0, 0, 100, 100}, {50, 50, -30, -30}, {0, 0, 0, 0}},      // negative size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(RectText(c.a) + " x " + RectText(c.b));
        EXPECT_EQ(RectText(IntersectRect(c.a, c.b)), RectText(c.expected));
    }
}

// The overlay index splits the layer list around the children: with 2, L0 and L1 come before A and
// B, L2 and L3 after them. Index 9 is reached by no layer, so the result equals that of -1. The
// style without own layers drops both halves but keeps the children.
TEST_F(WndDrawTest, LayersChildrenAndOverlaysDrawInOrder) {
    const struct {
        const char* what;
        int32_t firstOverlay;
        uint32_t style;
        UiRect clip;
        const char* expected;
    } cases[] = {
        {"all layers under the children", -1, 0, {0, 0, 1024, 768}, "L0 L1 L2 L3 A B"},
        {"two under, two over", 2, 0, {0, 0, 1024, 768}, "L0 L1 A B L2 L3"},
        {"every layer over", 0, 0, {0, 0, 1024, 768}, "A B L0 L1 L2 L3"},
        {"overlay index past the layers", 9, 0, {0, 0, 1024, 768}, "L0 L1 L2 L3 A B"},
        {"no own layers", 2, Wnd::kStyleNoOwnLayers, {0, 0, 1024, 768}, "A B"},
        {"zero clip", -1, 0, {5, 5, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_drawn.clear();
        Wnd* parent = NewWnd("parent");
        parent->SetRect(UiRect{0, 0, 500, 500});
        for (const char* name : {"L0", "L1", "L2", "L3"}) AddProbe(parent, name);
        // This is the fifth layer, at index 4. It must stay out of the journal whether its index
        // falls under or over the children.
        AddProbe(parent, "hidden")->SetVisible(false);
        for (const char* name : {"A", "B"}) {
            Wnd* child = NewWnd(name);
            child->SetRect(UiRect{10, 10, 50, 50});
            AddProbe(child, name);
            ASSERT_TRUE(parent->AddChild(child, true, true));
        }
        parent->SetFirstOverlayLayer(c.firstOverlay);
        parent->SetStyle(c.style);
        DrawWhole(parent, c.clip);
        EXPECT_EQ(Names(), c.expected);
        Manager().RemoveUiObj(parent->GetHandle());
    }
}

// Only the clip shrinks; the layer keeps its full rectangle. Over the right edge, the child starts
// at 100 + 150 = 250 and is 100 wide, but the parent ends at 300, so the clip is 50 wide. A child
// touching only the corner has a clip of zero size and is not drawn.
TEST_F(WndDrawTest, ChildrenAndLayersAreCutToTheirAncestorsClip) {
    // The parent at (100, 100) of size 200 x 100; the child's layer fills it.
    const struct {
        const char* what;
        UiRect child;
        const char* expected; // layer rect and clip on the screen, "" none
    } cases[] = {
        {"inside", {10, 20, 50, 30}, "C 110,120,50,30 110,120,50,30"},
        {"over the right edge", {150, 20, 100, 30}, "C 250,120,100,30 250,120,50,30"},
        {"over the top-left corner", {-10, -20, 30, 40}, "C 90,80,30,40 100,100,20,20"},
        {"entirely outside", {300, 0, 10, 10}, ""},
        {"corner touching", {200, 100, 10, 10}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_drawn.clear();
        Wnd* parent = NewWnd("parent");
        parent->SetRect(UiRect{100, 100, 200, 100});
        parent->SetStyle(Wnd::kStyleNoOwnLayers);
        Wnd* child = NewWnd("child");
        child->SetRect(c.child);
        AddProbe(child, "C", UiRect{0, 0, c.child.width, c.child.height});
        ASSERT_TRUE(parent->AddChild(child, true, true));
        DrawWhole(parent, parent->GetRect());
        EXPECT_EQ(Drawn(), c.expected);
        Manager().RemoveUiObj(parent->GetHandle());
    }
}

TEST_F(WndDrawTest, NestedWindowsSumTheirPositionsAndKeepTheTightestClip) {
    Wnd* outer = NewWnd("outer");
    outer->SetRect(UiRect{100, 100, 100, 100});
    Wnd* middle = NewWnd("middle");
    middle->SetRect(UiRect{50, 0, 100, 100}); // the right half lies outside outer
    Wnd* inner = NewWnd("inner");
    inner->SetRect(UiRect{20, 30, 60, 60});
    // The layer sits 5 units inside its window and is as large as the window, so it reaches past
    // the window's bottom edge. It starts at 135 and the window ends at 130 + 60 = 190, which
    // leaves 55 of its 60 units; across, outer's edge at 200 leaves 25.
    AddProbe(inner, "I", UiRect{5, 5, 60, 60});
    ASSERT_TRUE(outer->AddChild(middle, true, true));
    ASSERT_TRUE(middle->AddChild(inner, true, true));
    DrawWhole(outer, outer->GetRect());
    // inner at (170, 130) size 60 x 60 cut by outer to 30 across.
    EXPECT_EQ(Drawn(), "I 175,135,60,60 175,135,25,55");
}

// Layers are matched by index. The grayed appearance falls back to the normal layers and skips the
// focused ones, so f1 does not appear in its rows.
TEST_F(WndDrawTest, AppearancesBorrowMissingLayersAlongTheFallback) {
    const struct {
        uint32_t style;
        int32_t appearance;
        const char* expected;
    } cases[] = {
        {Wnd::kStyleThreeAppearances, Wnd::kAppearanceNormal, "n0 n1 n2"},
        {Wnd::kStyleThreeAppearances, Wnd::kAppearanceFocused, "n0 f1 n2"},
        {Wnd::kStyleThreeAppearances, Wnd::kAppearanceGrayed, "n0 n1 n2"},
        // The grayed list holds a plain layer at 2: it is drawn, not borrowed.
        {Wnd::kStyleThreeAppearances | Wnd::kStyleGrayed, Wnd::kAppearanceGrayed, "n0 n1 g2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appearance);
        m_drawn.clear();
        Wnd* window = NewWnd("looks");
        window->SetStyle(c.style);
        window->SetRect(UiRect{0, 0, 100, 100});
        for (const char* name : {"n0", "n1", "n2"}) AddProbe(window, name);
        // Placing f1 at index 1 leaves a null at 0 and nothing at 2. The focused row thus covers
        // both kinds of gap, a null entry and an index past the end of the list.
        AddProbe(window, "f1", UiRect{0, 0, 10, 10}, Wnd::kAppearanceFocused, 1);
        if (c.style & Wnd::kStyleGrayed) AddProbe(window, "g2", UiRect{0, 0, 10, 10}, Wnd::kAppearanceGrayed, 2);
        ASSERT_TRUE(window->SetAppearance(c.appearance));
        DrawWhole(window);
        EXPECT_EQ(Names(), c.expected);
        Manager().RemoveUiObj(window->GetHandle());
    }
}

// The refused change leaves the normal appearance in force, so n0 is still drawn. Having three
// layer lists is not enough to switch; the style decides.
TEST_F(WndDrawTest, WithoutThreeAppearancesAnEmptyAppearanceDrawsNothing) {
    Wnd* window = NewWnd("plain");
    window->SetRect(UiRect{0, 0, 100, 100});
    window->SetNumLayerLists(3);
    AddProbe(window, "n0");
    ASSERT_FALSE(window->SetAppearance(Wnd::kAppearanceGrayed)); // one appearance only
    DrawWhole(window);
    EXPECT_EQ(Names(), "n0");
}

TEST_F(WndDrawTest, EveryAppearanceShowsTheNormalTextInItsOwnLook) {
    Wnd* window = NewWnd("texts");
    window->SetStyle(Wnd::kStyleThreeAppearances);
    window->SetRect(UiRect{0, 0, 100, 100});
    AddProbe(window, "pad");
    PutLayer(window, new ProbeTextLayer("normal", &m_drawn), Wnd::kAppearanceNormal, 1);
    PutLayer(window, new ProbeTextLayer("focused", &m_drawn), Wnd::kAppearanceFocused, 1);
    // The text goes to the normal layer at index 1 alone. The focused layer must draw that same
    // text itself, while the grayed appearance has no layer there and borrows the normal one.
    ASSERT_TRUE(window->SetText("Start", 1, 0));
    for (int32_t appearance : {0, 1, 2}) {
        ASSERT_TRUE(window->SetAppearance(appearance));
        DrawWhole(window);
    }
    EXPECT_EQ(Names(), "pad normal:Start pad focused:Start pad normal:Start");
}

// A window's F_Draw takes the place of its own drawing, so the probe "skipped" must not reach the
// journal. F_DrawLayer is called for the owner-drawn layer only; "own" is still drawn by the
// window.
TEST_F(WndDrawTest, ScriptsDrawOwnerDrawnLayersAndChildrenWithF_Draw) {
    Wnd* parent = NewWnd("parent", "P");
    parent->SetRect(UiRect{10, 20, 100, 100});
    AddProbe(parent, "own");
    AddProbe(parent, "scripted")->SetLayerStyle(WndLayer::kStyleOwnerDraw);
    Wnd* scripted = NewWnd("scripted", "S");
    scripted->SetRect(UiRect{90, 0, 40, 30});
    AddProbe(scripted, "skipped");
    Wnd* plain = NewWnd("plain");
    AddProbe(plain, "plain");
    plain->SetRect(UiRect{0, 0, 5, 5});
    // An owner-drawn layer without F_DrawLayer draws nothing.
    AddProbe(plain, "unscripted")->SetLayerStyle(WndLayer::kStyleOwnerDraw);
    // The script adds methods to the tables P and S, so it has to run after the windows that were
    // created with those names.
    Run(R"(
        calls = {}
        function P:F_DrawLayer(x, y, w, h, cx, cy, cw, ch, index)
            calls[#calls + 1] = "layer " .. index .. " " .. x .. "," .. y .. "," .. w .. "," .. h .. " " ..
                cx .. "," .. cy .. "," .. cw .. "," .. ch
        end
        function S:F_Draw(x, y, w, h, cx, cy, cw, ch)
            calls[#calls + 1] = "child " .. x .. "," .. y .. "," .. w .. "," .. h .. " " ..
                cx .. "," .. cy .. "," .. cw .. "," .. ch
        end
    )");
    ASSERT_TRUE(parent->AddChild(scripted, true, true));
    ASSERT_TRUE(parent->AddChild(plain, true, true));

    DrawWhole(parent, parent->GetRect());
    EXPECT_EQ(Names(), "own plain");
    std::vector<std::string> calls;
    for (int i = 1; i <= 2; ++i) {
        // A call that never happened becomes an empty string, so the comparison below fails with a
        // readable difference. Lua counts from 1, so its calls[1] lands in calls[0] here.
        Run("call = calls[" + std::to_string(i) + "] or ''");
        calls.push_back(GetScriptServer().GetGlobals().GetStringDef("call", ""));
    }
    // The script gets the layer's index and the window's rectangle, 100 x 100, not the 10 x 10 of
    // the layer itself.
    EXPECT_EQ(calls[0], "layer 1 10,20,100,100 10,20,100,100");
    // The child starts at 10 + 90 = 100 and the parent ends at 110, so 10 of the child's 40 units
    // remain in the clip.
    EXPECT_EQ(calls[1], "child 100,20,40,30 100,20,10,30");
}

TEST_F(WndDrawTest, ChildrenAfterOneThatLeavesWhileDrawnAreStillDrawn) {
    Wnd* parent = NewWnd("parent");
    parent->SetRect(UiRect{0, 0, 100, 100});
    auto* leaving = new LeavingWnd();
    // The window is made with new instead of NewWnd, so the test itself gives it a slot in the
    // object table and calls Init.
    ASSERT_NE(Manager().GetObjTable()->AllocSlot(leaving), kUiNoHandle);
    leaving->Init();
    leaving->SetName("leaving");
    leaving->SetRect(UiRect{0, 0, 10, 10});
    AddProbe(leaving, "leaving");
    Wnd* after = NewWnd("after");
    after->SetRect(UiRect{0, 0, 10, 10});
    AddProbe(after, "after");
    // The leaving window has to be added first: only then is there a sibling that the parent could
    // miss after the removal.
    ASSERT_TRUE(parent->AddChild(leaving, true, true));
    ASSERT_TRUE(parent->AddChild(after, true, true));
    DrawWhole(parent);
    EXPECT_EQ(Names(), "leaving after");
    // Confirms that the removal really took place during the draw; otherwise the order of names
    // alone would prove little.
    EXPECT_EQ(parent->GetFirstChild(), after);
}

TEST_F(WndDrawTest, DrawLayerByIndexDrawsOneVisibleLayerOfTheAppearance) {
    Wnd* window = NewWnd("one");
    window->SetStyle(Wnd::kStyleThreeAppearances);
    window->SetRect(UiRect{0, 0, 100, 100});
    AddProbe(window, "n0");
    AddProbe(window, "hidden")->SetVisible(false);
    // Drawn by the window even when owner-drawn: the script asked for it.
    AddProbe(window, "owner")->SetLayerStyle(WndLayer::kStyleOwnerDraw);
    // The focused appearance has no layers of its own, so the lookup by index must also fall back
    // to the normal ones.
    ASSERT_TRUE(window->SetAppearance(Wnd::kAppearanceFocused));
    const WndDrawContext context{UiRect{0, 0, 100, 100}, UiRect{0, 0, 100, 100}};
    // Indices -1 and 3 lie just outside the three layers and 1 is the hidden one, so only 0 and 2
    // leave an entry.
    for (int32_t index : {-1, 0, 1, 2, 3}) window->DrawLayerByIndex(index, context);
    EXPECT_EQ(Names(), "n0 owner");
}

TEST_F(WndDrawTest, TheManagerDrawsTheRootTreeOnlyWhenTheUiIsFullyOn) {
    Wnd* window = NewWnd("shown");
    window->SetRect(UiRect{100, 50, 20, 20});
    AddProbe(window, "W");
    ASSERT_TRUE(Root()->AddChild(window, true, true));
    for (const char* status : {"2", "3"}) {
        test::CvarScope scope("ui_enableStatus", status);
        Manager().Draw(0.0f);
    }
    // A single entry after two draws means that just one of the two status values let the tree
    // through. The clip is 10 x 10 although the window is 20 x 20, because it is also cut to the
    // layer's rectangle.
    EXPECT_EQ(Drawn(), "W 100,50,10,10 100,50,10,10");
}

} // namespace kyv::test::wnddraw
