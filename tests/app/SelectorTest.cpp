// The debug selector: splitting the list, the column layout and its hit
// test, the mouse press-release-callback cycle, hiding, the kernel module,
// and what one drawn list records.
#include "app/Selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DebugTextRecorder.h"
#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "support/GameTestSupport.h"

namespace kyv {
namespace {

using test::CvarScope;

using TextStandIn = test::DebugTextRecorder;

// Collects what the click callback received. The index starts at -1, which is no valid item, so a
// callback that never ran differs from one for item 0.
struct Clicked {
    void* user = nullptr;
    int32_t index = -1;
    std::string text;
    int calls = 0;
};

// userData must point to a Clicked, the object given to Show. The text is copied into a
// std::string, so later checks don't depend on how long the selector keeps its characters.
void RecordClick(void* userData, int32_t index, const char* text) {
    Clicked* c = static_cast<Clicked*>(userData);
    c->user = userData;
    c->index = index;
    c->text = text;
    ++c->calls;
}

// A "<-back" style handler: shows the next list at once, then reads the
// clicked text.
struct Menu {
    Selector* selector = nullptr;
    std::string textAfterShow;
};

// The order matters: Show replaces the list while text still points at the clicked item, and only
// then is text read. The selector must therefore keep the clicked text readable until the callback
// returns.
void ShowNextList(void* userData, int32_t, const char* text) {
    Menu* menu = static_cast<Menu*>(userData);
    menu->selector->Show(ShowNextList, menu, "<-back;gamma;delta");
    menu->textAfterShow = text;
}

// Packs a mouse position into one event parameter, x in the low 16 bits and y in the high 16. For
// x 426 and y 28 that is 0x001C01AA. Going through uint16_t keeps a negative x from spilling its
// sign bits into y.
KernelEvent ButtonEvent(int32_t id, int x, int y) {
    return {id, 0, intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16))};
}

// Layout with the stand-in's 8 x 10 cell, left 400, top 10, r_height 768:
// rows of 12 pixels, 62 rows per column.
class SelectorTest : public ::testing::Test {
protected:
    // The cvar registration and the kernel are global to the process, so each is set up only if
    // nothing earlier in the run has done it.
    static void SetUpTestSuite() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
    }
    void SetUp() override { m_selector.SetTextService(&m_text); }

    // Centre of item i's cell.
    static float CellX(const Selector::Layout& l, int32_t i) {
        // Items fill a column from top to bottom before the next one starts, so the integer
        // division gives the column. With 62 rows and 60-pixel columns, item 62 is in column 1 and
        // its centre is 400 + 60 + 30 = 490.
        return l.left + float((i / l.rowsPerColumn) * l.columnWidth) + float(l.columnWidth) * 0.5f;
    }
    // The remainder gives the row within the column: item 69 of 62-row columns is in row 7,
    // centred at 10 + 84 + 6 = 100.
    static float CellY(const Selector::Layout& l, int32_t i) {
        return l.top + float((i % l.rowsPerColumn) * l.rowHeight) + float(l.rowHeight) * 0.5f;
    }

    CvarScope m_height{"r_height", "768"};
    // Equal to the width of the virtual screen, so mouse x needs no scaling unless a test
    // overrides it.
    CvarScope m_width{"r_width", "1024"};
    // Declared before m_selector, so it is destroyed after the selector that was given its
    // address.
    TextStandIn m_text;
    Selector m_selector;
};

TEST_F(SelectorTest, ShowSplitsTheListIntoItems) {
    std::string many;
    // The 200 items take 890 characters, well under the 2047 limit, so only the item limit can cut
    // this list. The longest item kept is "i127", hence the 4 in the table.
    for (int i = 0; i < 200; ++i) many += "i" + std::to_string(i) + ";";
    const std::string longText(3000, 'x');
    // firstItems may name fewer items than count; only those listed are compared. longest is in
    // characters and leaves out the quotes around a quoted item.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> firstItems;
        int32_t count;
        int32_t longest;
    };
    const Case cases[] = {
        {"semicolons and line breaks", "<-back;one\ntwo\r\nthree", {"<-back", "one", "two", "three"}, 4, 6},
        {"empty items do not arise", ";;a;;\n\nbb;", {"a", "bb"}, 2, 2},
        {"a quoted item keeps its delimiters", "\"a;b\";c", {"a;b", "c"}, 2, 3},
        {"past 128 items dropped", many, {"i0", "i1"}, 128, 4},
        {"past 2047 characters dropped", longText, {}, 1, 2047},
        {"nothing to show", "", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no Hide between rows, so each Show must also fully replace the list of the row
        // before.
        m_selector.Show(nullptr, nullptr, c.text.c_str());
        EXPECT_EQ(m_selector.GetItemCount(), c.count);
        EXPECT_EQ(m_selector.GetLongestLength(), c.longest);
        EXPECT_EQ(m_selector.IsShown(), c.count != 0);
        for (size_t i = 0; i < c.firstItems.size(); ++i)
            EXPECT_STREQ(m_selector.GetItem(int32_t(i)), c.firstItems[i].c_str());
        // The index just past the last item must give null, also for the empty list, where that
        // index is 0.
        EXPECT_EQ(m_selector.GetItem(c.count), nullptr);
    }
    m_selector.Show(nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_selector.IsShown());
}

TEST_F(SelectorTest, ItemsStandInColumnsAndOnlyTheirCellsHit) {
    std::string list;
    // With 62 rows per column, 70 items leave 8 in the second column. The 7 characters of item 3
    // set the width of both columns.
    for (int i = 0; i < 70; ++i) list += (i == 3 ? std::string("longest") : "ab") + ";";
    m_selector.Show(nullptr, nullptr, list.c_str());
    const Selector::Layout l = m_selector.ComputeLayout();
    EXPECT_EQ(l.rowHeight, 12);
    EXPECT_EQ(l.rowsPerColumn, 62); // (768 - 2 * 10) / 12
    EXPECT_EQ(l.columnWidth, 7 * 8 + 4);
    EXPECT_EQ(l.columns, 2);

    struct Case {
        const char* name;
        float x;
        float y;
        int32_t item;
    };
    // The point below the last item lies inside the second column, but its row 8 would be item 70,
    // which doesn't exist. The point below the rows must not wrap to item 62, the top of the next
    // column.
    const Case cases[] = {
        {"first item", CellX(l, 0), CellY(l, 0), 0},
        {"row 5", CellX(l, 5), CellY(l, 5), 5},
        {"second column", CellX(l, 62), CellY(l, 62), 62},
        {"last item", CellX(l, 69), CellY(l, 69), 69},
        {"below the last item of the last column", CellX(l, 69), CellY(l, 70), -1},
        {"on the top edge", 410.0f, 10.0f, -1},
        {"left of the list", 399.0f, 30.0f, -1},
        {"right of the columns", 400.0f + 2.0f * 60.0f + 1.0f, 30.0f, -1},
        {"below the rows", 410.0f, 10.0f + 62.0f * 12.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_selector.ItemAt(c.x, c.y), c.item);
    }

    CvarScope top("selector_topOffset", "1000"); // taller than the screen
    // Here 768 - 2 * 1000 is negative. At least one row must remain, because item positions are
    // found by dividing by the row count.
    EXPECT_EQ(m_selector.ComputeLayout().rowsPerColumn, 1);
}

TEST_F(SelectorTest, PressAndReleaseOverOneItemCallsBack) {
    Clicked clicked;
    // The longest item has 6 characters, so columns are 6 * 8 + 4 = 52 wide. Item 1 is centred at
    // (426, 28) and item 2 at y 40.
    m_selector.Show(RecordClick, &clicked, "<-back;alpha;beta");
    const Selector::Layout l = m_selector.ComputeLayout();
    const int x = int(CellX(l, 1));
    const int y1 = int(CellY(l, 1));
    const int y2 = int(CellY(l, 2));

    m_selector.HandleEvent(ButtonEvent(107, x, y1));
    EXPECT_EQ(m_selector.GetPressedIndex(), 1);
    // A release over a different item calls nothing but keeps the press, so the next release over
    // item 1 still counts as a click.
    m_selector.HandleEvent(ButtonEvent(108, x, y2)); // released over another item
    EXPECT_EQ(clicked.calls, 0);
    m_selector.HandleEvent(ButtonEvent(108, x, y1));
    ASSERT_EQ(clicked.calls, 1);
    EXPECT_EQ(clicked.user, &clicked);
    EXPECT_EQ(clicked.index, 1);
    EXPECT_EQ(clicked.text, "alpha");
    EXPECT_EQ(m_selector.GetPressedIndex(), -1);
    m_selector.HandleEvent(ButtonEvent(108, x, y1)); // no press this time
    EXPECT_EQ(clicked.calls, 1);

    // A callback that shows the next list still reads the item it was given.
    Menu menu{&m_selector, {}};
    // This list has the same item lengths as the first, so x, y1 and y2 still point at the same
    // rows.
    m_selector.Show(ShowNextList, &menu, "<-back;alpha;beta");
    m_selector.HandleEvent(ButtonEvent(107, x, y1));
    m_selector.HandleEvent(ButtonEvent(108, x, y1));
    EXPECT_EQ(menu.textAfterShow, "alpha");
    EXPECT_STREQ(m_selector.GetItem(1), "gamma");

    // A press outside the list keeps the earlier press.
    m_selector.HandleEvent(ButtonEvent(107, x, y2));
    m_selector.HandleEvent(ButtonEvent(107, 5, 5));
    EXPECT_EQ(m_selector.GetPressedIndex(), 2);
}

TEST_F(SelectorTest, MovesHoverOnTheVirtualScreenScaledToTheReal) {
    CvarScope width("r_width", "2048");
    m_selector.Show(nullptr, nullptr, "a;b;c");
    // One-character items give columns 12 wide, so item 2 is centred at x 406 on the real screen.
    // The event carries 203, which the selector must scale by 2048 / 1024.
    const Selector::Layout l = m_selector.ComputeLayout();
    // x is halved to the 1024-wide virtual screen; y is on the same scale.
    const KernelEvent move{109, FloatToEventParam(CellX(l, 2) * 0.5f), FloatToEventParam(CellY(l, 2))};
    m_selector.HandleEvent(move);
    EXPECT_EQ(m_selector.GetHoveredIndex(), 2);

    m_selector.HandleEvent({110, 0, 0}); // any event clears the hover first
    EXPECT_EQ(m_selector.GetHoveredIndex(), -1);

    m_selector.HandleEvent(move);
    m_selector.Hide();
    EXPECT_EQ(m_selector.GetHoveredIndex(), -1);
    m_selector.HandleEvent(move); // hidden: ignored
    EXPECT_EQ(m_selector.GetHoveredIndex(), -1);
}

TEST_F(SelectorTest, HideClearsItemsMarksAndCallback) {
    Clicked clicked;
    m_selector.Show(RecordClick, &clicked, "a;b");
    m_selector.SetMarked(1, true);
    // Marks are limited by the fixed range 0 to 127, not by the item count: 127 is accepted though
    // the list has two items.
    m_selector.SetMarked(127, true);
    m_selector.SetMarked(128, true); // ignored
    m_selector.SetMarked(-1, true);  // ignored
    EXPECT_TRUE(m_selector.IsMarked(127));
    m_selector.Hide();
    EXPECT_FALSE(m_selector.IsShown());
    EXPECT_EQ(m_selector.GetLongestLength(), 0);
    EXPECT_FALSE(m_selector.IsMarked(1));
    EXPECT_FALSE(m_selector.IsMarked(127));

    // A press on the old list does not click the new one.
    m_selector.Show(RecordClick, &clicked, "a;b");
    const Selector::Layout first = m_selector.ComputeLayout();
    m_selector.HandleEvent(ButtonEvent(107, int(CellX(first, 0)), int(CellY(first, 0))));
    // Both lists have the same layout, so the release below lands on item 0 of the new list. Only
    // the press being reset by Show prevents a click.
    m_selector.Show(RecordClick, &clicked, "c;d");
    EXPECT_EQ(m_selector.GetPressedIndex(), -1);
    m_selector.HandleEvent(ButtonEvent(108, int(CellX(first, 0)), int(CellY(first, 0))));
    EXPECT_EQ(clicked.calls, 0);

    // Showing again without a callback: a click calls nothing.
    m_selector.Show(nullptr, nullptr, "a;b");
    const Selector::Layout l = m_selector.ComputeLayout();
    m_selector.HandleEvent(ButtonEvent(107, int(CellX(l, 0)), int(CellY(l, 0))));
    m_selector.HandleEvent(ButtonEvent(108, int(CellX(l, 0)), int(CellY(l, 0))));
    EXPECT_EQ(clicked.calls, 0);
}

TEST_F(SelectorTest, TheProgramsSelectorIsAKernelModuleWithAHideCommand) {
    ASSERT_EQ(Selector::Get(), nullptr);
    Selector* selector = Selector::Create();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(Selector::Create(), selector) << "one selector";
    selector->SetTextService(&m_text);
    ASSERT_GE(selector->GetKernelSlot(), 0);
    EXPECT_EQ(GetKernel()->GetModule(selector->GetKernelSlot()), selector);

    selector->Show(nullptr, nullptr, "a;b");
    const Selector::Layout l = selector->ComputeLayout();
    // Sent through the kernel instead of calling HandleEvent, so the hover changes only if the
    // selector is subscribed to this event.
    GetKernel()->Send(Kernel::kAllSubscribers,
                      {109, FloatToEventParam(CellX(l, 1)), FloatToEventParam(CellY(l, 1))});
    EXPECT_EQ(selector->GetHoveredIndex(), 1) << "subscribed to the mouse move";

    ASSERT_NE(FindCommand("selector_hide"), nullptr);
    CommandArgs args;
    args.Tokenize("selector_hide");
    FindCommand("selector_hide")->m_handler(args);
    EXPECT_FALSE(selector->IsShown());

    // The slot is read before Destroy, since the selector pointer must not be used afterwards.
    const int32_t slot = selector->GetKernelSlot();
    Selector::Destroy();
    EXPECT_EQ(Selector::Get(), nullptr);
    EXPECT_EQ(GetKernel()->GetModule(slot), nullptr);
    // The command stays registered after the selector is gone, so its handler has to cope with Get
    // returning null.
    FindCommand("selector_hide")->m_handler(args); // no selector: nothing happens
}

TEST_F(SelectorTest, DrawRecordsTheSubstrateCellsAndTexts) {
    ASSERT_TRUE(rend::AllocCommandBuffers());
    rend::ResetDebugPoints();
    m_selector.Draw(); // hidden: nothing
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, 0u);

    std::string list;
    // 64 items make two columns, with items 62 and 63 in the second. Item 63 is marked and item 1
    // hovered, so the two highlights fall on different cells.
    for (int i = 0; i < 64; ++i) list += "item;";
    m_selector.Show(nullptr, nullptr, list.c_str());
    m_selector.SetMarked(63, true);
    const Selector::Layout l = m_selector.ComputeLayout();
    m_selector.HandleEvent({109, FloatToEventParam(CellX(l, 1)), FloatToEventParam(CellY(l, 1))});
    m_selector.Draw();

    const rend::CommandStreamStats s = rend::GetCommandStreamStats();
    std::vector<uint32_t> ops;
    for (uint32_t i = 0; i < s.writeCount; ++i) ops.push_back(s.writeCommands[i].opcode);
    const uint32_t push = uint32_t(rend::RenderOp::PushState);
    const uint32_t pop = uint32_t(rend::RenderOp::PopState);
    const uint32_t rect = rend::kDebugOpRect2D;
    // Margin strip, two column strips, the marked cell, the hovered cell.
    EXPECT_EQ(ops, (std::vector<uint32_t>{push, rect, rect, rect, rect, rect, pop}));
    // Command 0 is the state push, 1 the margin strip, and 2 and 3 the columns, so the marked cell
    // is command 4 and the hovered cell 5.
    EXPECT_EQ(s.writeCommands[4].p2, 0x7FFF8054u);
    EXPECT_EQ(s.writeCommands[5].p2, 0x7F305030u);
    // Alpha is the top byte: 0.3 * 255 = 76.5, cut down to 76, which is 0x4C.
    EXPECT_EQ(s.writeCommands[1].p2, 0x4CFFFFFFu); // white at 0.3

    // Asserted rather than expected, because the checks below index up to drawn[63].
    ASSERT_EQ(m_text.drawn.size(), 64u);
    // Item 63 is in column 1, row 1. With columns 4 * 8 + 4 = 36 wide, its text starts at (436,
    // 22), the corner of its cell.
    EXPECT_EQ(m_text.drawn[63].x, 400.0f + float(l.columnWidth));
    EXPECT_EQ(m_text.drawn[63].y, 10.0f + 1.0f * 12.0f);
    EXPECT_EQ(m_text.drawn[0].colour, 0xC8000000u); // "0 0 0 200"
    EXPECT_EQ(m_text.begins, 1) << "one debug text run, opened once";
    EXPECT_EQ(m_text.flushes, 1);
    rend::ReleaseCommandBuffers();
}

} // namespace
} // namespace kyv
