// The DummyMenu over a script of its own: the items read from the table, the
// row texts (cvar values and enum names), the scrolling layout and its
// "^0..." marks, what a drawn menu records, confirming and moving the
// selection, and the bundled menu script.
#include "app/DummyMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DebugTextRecorder.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

namespace kyv {
namespace {

using test::CvarScope;

using TextStandIn = test::DebugTextRecorder;

std::string Row(uint32_t index) {
    char text[512];
    DummyMenu::FormatRow(index, text, sizeof text);
    return text;
}

std::string BufferText() {
    const CommandBuffer& buffer = GetCommandBuffer();
    return std::string(buffer.GetText(), buffer.GetLength());
}

class DummyMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-dummymenu-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }

    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv-dummymenu", {test::LaidOutData().string()}));
        DummyMenu::SetTextService(&m_text);
        GetCommandBuffer().Clear();
    }
    void TearDown() override {
        DummyMenu::Free();
        DummyMenu::SetTextService(nullptr);
        GetCommandBuffer().Clear();
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Writes the menu script (none: the bundled one is read), starts the
    // script server and loads the menu.
    void LoadMenu(const std::string& script) {
        if (!script.empty()) m_data.Put(DummyMenu::kScriptFile, script);
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        DummyMenu::Load();
    }

    // A menu of count entries labelled "e0", "e1", ...
    void LoadNumbered(int count) {
        LoadMenu("DummyMenu = {} for i = 0, " + std::to_string(count - 1) +
                 " do DummyMenu[#DummyMenu + 1] = { label = 'e' .. i } end");
    }

    static inline std::string s_documents;
    test::TempDataFolder m_data;
    TextStandIn m_text;
    CvarScope m_height{"r_height", "768"};
    CvarScope m_menu{"dummyMenu", "1"};
};

TEST_F(DummyMenuTest, LoadTakesLabelsCvarNamesOrUnknown) {
    LoadMenu("DummyMenu = {"
             " { label = 'Plain' },"
             " { cvar = 'g_showFpsStats' },"
             " { label = 'Ghost', cvar = 'no_such_cvar' },"
             " { },"
             " 'not a table',"
             " { label = '0123456789012345678901234567890123456789' },"
             "}");
    struct Case {
        const char* label;
        bool hasCvar;
    };
    const Case cases[] = {{"Plain", false},
                          {"g_showFpsStats", true},
                          {"Ghost", false},
                          {"unknown", false},
                          {"unknown", false},
                          {"0123456789012345678901234567890", false}};
    ASSERT_EQ(DummyMenu::GetItemCount(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(DummyMenu::GetLabel(i), cases[i].label);
        EXPECT_EQ(DummyMenu::HasCvar(i), cases[i].hasCvar);
    }
    EXPECT_EQ(DummyMenu::GetLabel(uint32_t(std::size(cases))), nullptr);
    EXPECT_EQ(DummyMenu::GetSelection(), 0u);
}

TEST_F(DummyMenuTest, AScriptWithoutTheTableLeavesNoItems) {
    LoadMenu("NotTheMenu = { { label = 'x' } }");
    EXPECT_EQ(DummyMenu::GetItemCount(), 0u);
    // No items: moving, confirming and drawing do nothing.
    DummyMenu::MoveUp();
    DummyMenu::MoveDown();
    DummyMenu::Confirm();
    DummyMenu::Draw();
    EXPECT_EQ(DummyMenu::GetSelection(), 0u);
    EXPECT_EQ(BufferText(), "");
    EXPECT_EQ(g_cvarDummyMenu.GetInt(), 1);
    EXPECT_EQ(m_text.begins, 0);
}

TEST_F(DummyMenuTest, AFailedScriptIsReportedAndAnOverlongTableCut) {
    {
        test::LogCapture log;
        LoadMenu("DummyMenu = {");
        EXPECT_EQ(DummyMenu::GetItemCount(), 0u);
        const std::vector<std::string> warnings = log.Texts(LOG_WARNING);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("DummyMenu: ", 0), 0u) << warnings[0];
    }
    test::LogCapture log;
    ASSERT_TRUE(GetScriptServer().ExecuteString("function Fill() DummyMenu = {} for i = 1, 5000 do "
                                                "DummyMenu[i] = { label = 'x' } end end"));
    // The file still fails, the table the string left is read.
    ASSERT_TRUE(GetScriptServer().ExecuteString("Fill()"));
    DummyMenu::Load();
    EXPECT_EQ(DummyMenu::GetItemCount(), DummyMenu::kMaxItems);
    EXPECT_EQ(log.Texts(LOG_WARNING).back(), "DummyMenu: 5000 entries, the first 4096 are shown");
}

TEST_F(DummyMenuTest, RowsShowTheCvarValueOrItsEnumName) {
    LoadMenu("DummyMenu = {"
             " { label = 'Stats', cvar = 'g_showFpsStats', enum = { 'off', 'on' } },"
             " { label = 'Width', cvar = 'adjuster_width' },"
             " { label = 'Ghost', cvar = 'no_such_cvar' },"
             " { label = 'Odd', cvar = 'g_showFpsStats', enum = { 'zero', 7 } },"
             "}");
    const std::string width = std::string("Width ") + FindCvar("adjuster_width")->GetString();
    struct Case {
        const char* fpsValue;
        uint32_t row;
        std::string text;
    };
    const Case cases[] = {
        {"1", 0, "Stats on"},
        {"0", 0, "Stats off"},
        {"2", 0, "Stats 2"},   // an enum shorter than the value shows the number
        {"-1", 0, "Stats -1"}, // negative values never index the enum
        {"0", 1, width},       // no enum: the cvar's text
        {"0", 2, "Ghost"},     // a cvar that does not exist shows no value
        {"1", 3, "Odd 7"},     // a number entry reads as its text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fpsValue) + " row " + std::to_string(c.row));
        CvarScope fps("g_showFpsStats", c.fpsValue);
        EXPECT_EQ(Row(c.row), c.text);
    }
    EXPECT_EQ(Row(99), "");
}

TEST_F(DummyMenuTest, LongListsScrollAroundTheSelection) {
    LoadNumbered(100);
    // Cell height 10: rows of 12 pixels, (768 - 200) / 12 = 47 fit.
    struct Case {
        int moves;      // MoveDown count (negative: MoveUp)
        int32_t height; // r_height
        uint32_t first;
        uint32_t last;
    };
    const Case cases[] = {
        {0, 768, 0, 47},     // top: nothing hidden above
        {50, 768, 27, 74},   // the selection stays in the middle
        {-1, 768, 53, 100},  // wrapped to the last item: the end is shown
        {0, 100, 0, 1},      // no room: still one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.moves) + " moves at " + std::to_string(c.height));
        DummyMenu::Load(); // selection back to 0
        for (int i = 0; i < c.moves; ++i) DummyMenu::MoveDown();
        for (int i = 0; i > c.moves; --i) DummyMenu::MoveUp();
        const DummyMenu::Layout layout = DummyMenu::ComputeLayout(c.height, 10);
        EXPECT_EQ(layout.rowHeight, 12);
        EXPECT_EQ(layout.first, c.first);
        EXPECT_EQ(layout.last, c.last);
        EXPECT_GE(DummyMenu::GetSelection(), layout.first);
        EXPECT_LT(DummyMenu::GetSelection(), layout.last);
    }
}

TEST_F(DummyMenuTest, DrawMarksTheHiddenEndsAndRecordsPanelAndSelection) {
    LoadNumbered(100);
    for (int i = 0; i < 50; ++i) DummyMenu::MoveDown();
    ASSERT_TRUE(rend::AllocCommandBuffers());
    rend::ResetDebugPoints();
    DummyMenu::Draw();

    // Rows 27..73: the first and last print the marks, the others their labels.
    ASSERT_EQ(m_text.drawn.size(), 47u);
    EXPECT_EQ(m_text.drawn.front().text, "^0...");
    EXPECT_EQ(m_text.drawn.back().text, "^0...");
    EXPECT_EQ(m_text.drawn[1].text, "e28");
    EXPECT_EQ(m_text.drawn[23].text, "e50");
    EXPECT_EQ(m_text.drawn[23].x, 100.0f);
    EXPECT_EQ(m_text.drawn[23].y, 100.0f + 23.0f * 12.0f);
    EXPECT_EQ(m_text.drawn[23].colour, 0xFF000000u);
    EXPECT_EQ(m_text.begins, 1);
    EXPECT_EQ(m_text.flushes, 1);

    const rend::CommandStreamStats s = rend::GetCommandStreamStats();
    ASSERT_EQ(s.writeCount, 4u); // push, panel, selection bar, pop
    EXPECT_EQ(s.writeCommands[0].opcode, uint32_t(rend::RenderOp::PushState));
    EXPECT_EQ(s.writeCommands[1].opcode, rend::kDebugOpRect2D);
    EXPECT_EQ(s.writeCommands[2].opcode, rend::kDebugOpRect2D);
    EXPECT_EQ(s.writeCommands[1].p2, 0x66FFFFFFu); // white at 0.4
    EXPECT_EQ(s.writeCommands[2].p2, 0x66FF0000u); // red at 0.4
    const rend::CommandUnit* panel = rend::GetCommandData(uint32_t(s.writeCommands[1].p1));
    const rend::CommandUnit* bar = rend::GetCommandData(uint32_t(s.writeCommands[2].p1));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(panel->f[0], 98.0f);
    EXPECT_EQ(panel->f[1], 98.0f);
    EXPECT_EQ(panel->f[2], 8.0f * 32.0f + 122.0f);
    EXPECT_EQ(panel->f[3], 47.0f * 12.0f + 102.0f);
    EXPECT_EQ(bar->f[0], 99.0f);
    EXPECT_EQ(bar->f[1], 23.0f * 12.0f + 99.0f);
    EXPECT_EQ(bar->f[2], 8.0f * 32.0f + 121.0f);
    EXPECT_EQ(bar->f[3], 24.0f * 12.0f + 101.0f);
    rend::ReleaseCommandBuffers();
}

TEST_F(DummyMenuTest, FewRowsAndAClosedMenuDrawNoMarks) {
    LoadNumbered(10);
    for (int i = 0; i < 5; ++i) DummyMenu::MoveDown();
    ASSERT_TRUE(rend::AllocCommandBuffers());
    {
        // (250 - 200) / 12 = 4 rows: too few for the marks.
        CvarScope small("r_height", "250");
        DummyMenu::Draw();
        ASSERT_EQ(m_text.drawn.size(), 4u);
        for (const TextStandIn::Drawn& d : m_text.drawn) EXPECT_NE(d.text, "^0...");
        EXPECT_EQ(m_text.drawn[0].text, "e3");
    }
    m_text.drawn.clear();
    CvarScope closed("dummyMenu", "0");
    DummyMenu::Draw();
    EXPECT_TRUE(m_text.drawn.empty());
    EXPECT_EQ(m_text.begins, 1);
    rend::ReleaseCommandBuffers();
}

TEST_F(DummyMenuTest, ConfirmQueuesTheCommandAndClosesUnlessHideIsFalse) {
    LoadMenu("DummyMenu = {"
             " { label = 'Keep', cmd = 'echo keep', hide = false },"
             " { label = 'Close', cmd = 'echo close' },"
             " { label = 'Nothing', cmd = '' },"
             " 'not a table',"
             "}");
    struct Case {
        uint32_t row;
        const char* queued;
        int32_t menuAfter;
    };
    const Case cases[] = {
        {0, "echo keep\n", 1},
        {1, "echo close\n", 0},
        {2, "", 0},
        {3, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        DummyMenu::Load();
        for (uint32_t i = 0; i < c.row; ++i) DummyMenu::MoveDown();
        g_cvarDummyMenu.SetInt(1);
        GetCommandBuffer().Clear();
        DummyMenu::Confirm();
        EXPECT_EQ(BufferText(), c.queued);
        EXPECT_EQ(g_cvarDummyMenu.GetInt(), c.menuAfter);
    }
    // A closed menu confirms nothing.
    DummyMenu::Load();
    g_cvarDummyMenu.SetInt(0);
    GetCommandBuffer().Clear();
    DummyMenu::Confirm();
    EXPECT_EQ(BufferText(), "");
}

TEST_F(DummyMenuTest, MovesWrapAtBothEnds) {
    LoadNumbered(3);
    DummyMenu::MoveUp();
    EXPECT_EQ(DummyMenu::GetSelection(), 2u);
    DummyMenu::MoveDown();
    EXPECT_EQ(DummyMenu::GetSelection(), 0u);
    DummyMenu::MoveDown();
    EXPECT_EQ(DummyMenu::GetSelection(), 1u);
}

TEST_F(DummyMenuTest, TheBundledMenuHasAnEnumCvarACommandAndAnEntryThatStaysOpen) {
    LoadMenu(""); // the laid-out data's scripts/DummyMenu.lua
    ASSERT_GE(DummyMenu::GetItemCount(), 3u);
    // At their defaults (0) the cvar rows name the value through "enum".
    bool enumRow = false;
    for (uint32_t i = 0; i < DummyMenu::GetItemCount(); ++i)
        enumRow = enumRow || (DummyMenu::HasCvar(i) && Row(i).find(" off") != std::string::npos);
    EXPECT_TRUE(enumRow);
    // The first entry queues its command and stays open.
    DummyMenu::Confirm();
    EXPECT_EQ(g_cvarDummyMenu.GetInt(), 1);
    EXPECT_NE(BufferText(), "");
}

} // namespace
} // namespace kyv
