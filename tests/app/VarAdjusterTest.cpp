// The variable adjuster: entry texts split and resolved (cvars and script
// table paths, types, bounds, steps, the failure messages), the settings text
// the commands write, the 64-entry bound, and the mouse on the bars (drag,
// release, wheel, colour channels, brightness, the eyedropper's zone), with
// what a drawn panel prints.
#include "app/VarAdjuster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DebugTextRecorder.h"
#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/TextConversions.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"

namespace kyv {
namespace {

using test::CvarScope;

using TextStandIn = test::DebugTextRecorder;

// Packs a point the way the press, release and wheel events carry it: x in the low 16 bits and y
// in the high 16, so 924, 15 becomes 15 * 65536 + 924 = 983964. The casts through uint16_t keep a
// negative x from spilling its sign bits into y. The meaning of first depends on the id: the
// button for 107, the signed step count for 110.
KernelEvent PointEvent(int32_t id, intptr_t first, int x, int y) {
    return {id, first, intptr_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16))};
}

// ---------------------------------------------------------------------------
// Texts alone (no script server).

TEST(AdjusterTextTest, EntryTextsSplitIntoNameTypeStepAndBounds) {
    // A number counts only when its flag is true; the zeros beside a false flag are fillers that
    // the loop never compares.
    struct Case {
        const char* text;
        const char* name;
        int32_t type;
        bool hasStep;
        float step;
        bool hasMinimum;
        float minimum;
        bool hasMaximum;
        float maximum;
    };
    // Type -1 stands both for a missing type word and for an unknown one such as bogus. The bounds
    // go by position: in "a abc 5" the unusable first word leaves the minimum unset and 5 still
    // becomes the maximum, while "a 1 2 3 4 5 6" takes 1 and 2 and ignores the rest.
    const Case cases[] = {
        {"r_width 640 1920 ", "r_width", -1, false, 0, true, 640, true, 1920},
        {"a:fl:0.5 0 3", "a", 1, true, 0.5f, true, 0, true, 3},
        {"a:float", "a", 1, false, 0, false, 0, false, 0},
        {"a:int", "a", 0, false, 0, false, 0, false, 0},
        {"a:col", "a", 2, false, 0, false, 0, false, 0},
        {"a:color", "a", 2, false, 0, false, 0, false, 0},
        {"a:br", "a", 3, false, 0, false, 0, false, 0},
        {"a:brightness:x", "a", 3, false, 0, false, 0, false, 0}, // a step that is no number
        {"a:bogus 1", "a", -1, false, 0, true, 1, false, 0},
        {"a abc 5", "a", -1, false, 0, false, 0, true, 5},        // only numbers count
        {"a 1e999 nan", "a", -1, false, 0, false, 0, false, 0},   // nor infinities and NaN
        {"\t'T.x y' \"2\"\n3", "T.x y", -1, false, 0, true, 2, true, 3},
        {"a 1 2 3 4 5 6", "a", -1, false, 0, true, 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AdjusterEntryText parsed;
        ASSERT_TRUE(ParseAdjusterEntryText(c.text, parsed));
        EXPECT_STREQ(parsed.name, c.name);
        EXPECT_EQ(parsed.type, c.type);
        EXPECT_EQ(parsed.hasStep, c.hasStep);
        if (c.hasStep) {
            EXPECT_EQ(parsed.step, c.step);
        }
        EXPECT_EQ(parsed.hasMinimum, c.hasMinimum);
        if (c.hasMinimum) {
            EXPECT_EQ(parsed.minimum, c.minimum);
        }
        EXPECT_EQ(parsed.hasMaximum, c.hasMaximum);
        if (c.hasMaximum) {
            EXPECT_EQ(parsed.maximum, c.maximum);
        }
        // Checked on each row, so the row with a name and six numbers also proves that surplus
        // words cannot push the count past the array's bound.
        EXPECT_LE(parsed.wordCount, AdjusterEntryText::kMaxWords);
    }
    AdjusterEntryText parsed;
    EXPECT_FALSE(ParseAdjusterEntryText(" \t\n", parsed));
    EXPECT_FALSE(ParseAdjusterEntryText(nullptr, parsed));
    // Only the first 127 characters are read.
    const std::string longName(300, 'n');
    // The 300 letters alone pass the limit, so the name is cut to kMaxText characters and the
    // bounds behind it are never reached.
    ASSERT_TRUE(ParseAdjusterEntryText((longName + " 1 2").c_str(), parsed));
    EXPECT_EQ(std::string(parsed.name), longName.substr(0, AdjusterEntryText::kMaxText));
    EXPECT_FALSE(parsed.hasMinimum);
}

// Items that are empty or hold only blanks are dropped, while the trailing blank of a kept item
// stays part of it, as the first expected text shows.
TEST(AdjusterTextTest, SettingsSplitIntoAtMost128ItemsOfTheFirst1023Characters) {
    AdjusterSettingsItems items;
    SplitAdjusterSettings("r_width 640 1920 ,  ,a 1 2,,b", items);
    ASSERT_EQ(items.count, 3u);
    EXPECT_STREQ(items.items[0], "r_width 640 1920 ");
    EXPECT_STREQ(items.items[1], "a 1 2");
    EXPECT_STREQ(items.items[2], "b");

    // 200 items of two characters make 400, well below 1,023, so it is the item bound and not the
    // character bound that ends this split.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "x,";
    SplitAdjusterSettings(many.c_str(), items);
    EXPECT_EQ(items.count, AdjusterSettingsItems::kMaxItems);

    // 1,020 letters and a comma fill 1,021 characters, which leaves room for two of the four b;
    // the item c lies wholly past the limit and is not counted.
    const std::string cut = std::string(1020, 'a') + ",bbbb,c";
    SplitAdjusterSettings(cut.c_str(), items);
    ASSERT_EQ(items.count, 2u);
    EXPECT_STREQ(items.items[1], "bb"); // characters past 1,023 are not read
}

// Both rewrites compare the whole first word of an item, skipping blanks before it. An add puts
// the new item in the place of the old one, or at the end when there is none, and closes it with a
// comma; a remove takes the item out together with its comma.
TEST(AdjusterTextTest, RewritesReplaceTheItemOfTheSameFirstWordOnly) {
    struct Case {
        const char* settings;
        const char* entry;
        const char* expected;
    };
    const Case cases[] = {
        {"", "r_width 640 1920 ", "r_width 640 1920 ,"},
        {"r_width 1 2 ,a 0 1 ,", "r_width 640 1920 ", "r_width 640 1920 ,a 0 1 ,"},
        {"a 0 1 ,", "r_width ", "a 0 1 ,r_width ,"},
        // An item whose name only starts with the new name stays.
        {"r_widthMore 1 2 ,", "r_width 3 ", "r_widthMore 1 2 ,r_width 3 ,"},
        {" r_width 1 2,", "r_width 3 ", "r_width 3 ,"},
    };
    char out[VarAdjuster::kSettingsSize];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " + " + c.entry);
        ASSERT_TRUE(RewriteAdjusterSettingsAdd(c.settings, c.entry, out, sizeof out));
        EXPECT_STREQ(out, c.expected);
    }
    ASSERT_TRUE(RewriteAdjusterSettingsRemove("a 0 1 ,r_width 1 2 ,r_widthMore ,", "r_width", out, sizeof out));
    EXPECT_STREQ(out, "a 0 1 ,r_widthMore ,");

    // A text that would not read back whole is refused, out unchanged.
    const std::string full = std::string(1015, 'z') + " ,";
    // A known text goes in first so that a partial write would show. The settings hold 1,017
    // characters and the entry with its comma adds 13, which makes 1,030, more than the 1,023 that
    // SplitAdjusterSettings reads.
    std::strcpy(out, "unchanged");
    EXPECT_FALSE(RewriteAdjusterSettingsAdd(full.c_str(), "another 1 2 ", out, sizeof out));
    EXPECT_STREQ(out, "unchanged");
}

// ---------------------------------------------------------------------------
// The program's adjuster.

// Screen 1024 x 768, bars from x 874 to 974, rows of 10 pixels from y 10.
class VarAdjusterTest : public ::testing::Test {
protected:
    // The bar begins 150 pixels left of the screen's right edge, 1024 - 150 = 874, and is
    // adjuster_width = 100 pixels long. Both constants hold only with the cvar values the fixture
    // sets below; a test that changes r_width has to work out its own positions.
    static constexpr float kBarLeft = 874.0f;
    static constexpr float kBarRight = 974.0f;

    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-adjuster-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }

    // The script server and the Tweaks table must exist before entries such as Tweaks.speed are
    // resolved. The table offers a number, a text and a nested table, so that both good and
    // refused script paths can be tried.
    void SetUp() override {
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        ASSERT_TRUE(GetScriptServer().ExecuteString(
            "Tweaks = { speed = 1, name = 'x', inner = { depth = 4 }, tint = 0x10203040 }", "tweaks"));
        m_adjuster = VarAdjuster::Create();
        ASSERT_NE(m_adjuster, nullptr);
        // Text drawn by the adjuster lands in m_text, where the draw test reads it. The recorder
        // is a fixture member and so outlives the adjuster, which TearDown destroys.
        m_adjuster->SetTextService(&m_text);
    }
    // The adjuster goes first: Destroy takes its callback off the settings cvar, so clearing the
    // text rebuilds nothing, and rows holding script tables are gone before the script server
    // shuts down.
    void TearDown() override {
        VarAdjuster::Destroy();
        g_cvarAdjusterSettings.SetFromString("");
        GetScriptServer().Shutdown();
    }

    // The vertical middle of a row, so that a press is clear of the row's edges: row 0 gives 15,
    // row 1 gives 25.
    static float RowY(int32_t row) { return 10.0f + 10.0f * float(row) + 5.0f; }
    // The x at fraction t of the bar, with the 100 standing for its width in pixels: t = 0.25
    // gives 899.
    static float AtT(float t) { return kBarLeft + 100.0f * t; }
    // A press of button 0 on a row. The coordinates are cut to whole pixels, so a fraction finer
    // than a hundredth of the bar is lost.
    void Press(float x, int32_t row) {
        m_adjuster->HandleEvent(PointEvent(107, 0, int(x), int(RowY(row))));
    }
    // The release carries the point 0, 0 on purpose or not at no cost to the tests: they expect
    // the value set by the press or the last move to stay, so a release must not be read as a move
    // to the left end.
    void Release() { m_adjuster->HandleEvent(PointEvent(108, 0, 0, 0)); }
    void Wheel(float x, int32_t row, int32_t steps) {
        m_adjuster->HandleEvent(PointEvent(110, steps, int(x), int(RowY(row))));
    }
    // Returns the value as text, which is why the tests compare script numbers with strings such
    // as "1.5".
    std::string Script(const char* expression) { return test::EvalScript(GetScriptServer(), expression); }

    static inline std::string s_documents;
    // These scopes are built before SetUp runs, so the adjuster is created with them in force, and
    // they end only after TearDown.
    CvarScope m_enable{"adjuster_enable", "1"};
    CvarScope m_width{"r_width", "1024"};
    CvarScope m_height{"r_height", "768"};
    CvarScope m_widthCvar{"adjuster_width", "100"};
    CvarScope m_baseColor{"adjuster_baseColor", "0 0 0 200"};
    TextStandIn m_text;
    // Points to the program's one adjuster, which VarAdjuster::Destroy ends; the fixture must not
    // delete it. A test that destroys it has to create it again or leave this pointer unused.
    VarAdjuster* m_adjuster = nullptr;
};

TEST_F(VarAdjusterTest, EntryTextsResolveToTypeBoundsAndStep) {
    struct Case {
        const char* text;
        AdjusterType type;
        float minimum;
        float maximum;
        float step;
        bool script;
    };
    // A float row without a usable step gets a hundredth of its range: 10 to 20 gives 0.1, and the
    // refused step -1 on 0 to 2 gives 0.02. Without bounds a float row runs from 0 to 100, the
    // others from 0 to 1. An int row keeps step 0 unless the text names one.
    const Case cases[] = {
        {"r_width 640 1920", AdjusterType::Int, 640, 1920, 0, false},
        {"r_width", AdjusterType::Int, 0, 1, 0, false},
        {"adjuster_width", AdjusterType::Float, 0, 100, 1, false},
        {"adjuster_width 10 20", AdjusterType::Float, 10, 20, 0.1f, false},
        {"adjuster_width:fl:0.5 0 2", AdjusterType::Float, 0, 2, 0.5f, false},
        {"adjuster_width:fl:-1 0 2", AdjusterType::Float, 0, 2, 0.02f, false},
        {"adjuster_width:int:3", AdjusterType::Int, 0, 1, 3, false},
        {"adjuster_baseColor", AdjusterType::Colour, 0, 1, 0, false},
        {"adjuster_baseColor:br", AdjusterType::Brightness, 0, 1, 0, false},
        {"r_width:bogus 1 2", AdjusterType::Int, 1, 2, 0, false}, // unknown word: the cvar's type
        {"Tweaks.speed", AdjusterType::Float, 0, 100, 1, true},
        {"Tweaks.inner.depth:int 1 9", AdjusterType::Int, 1, 9, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Rebuilding from an empty text clears the rows of the case before, so that entry 0 is the
        // one under test.
        m_adjuster->RebuildFromSettings("");
        ASSERT_TRUE(m_adjuster->ResolveEntryText(c.text));
        const VarAdjuster::Entry* entry = m_adjuster->GetEntry(0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, c.type);
        EXPECT_FLOAT_EQ(entry->minimum, c.minimum);
        EXPECT_FLOAT_EQ(entry->maximum, c.maximum);
        EXPECT_FLOAT_EQ(entry->step, c.step);
        // A row is backed either by a cvar or by a script table, so exactly one of the two
        // references is set.
        EXPECT_EQ(entry->cvar == nullptr, c.script);
        EXPECT_EQ(entry->table.IsValid(), c.script);
    }
    // The capture starts after the loop, whose own bogus case would add a second line. The unknown
    // type word is reported, yet the entry still resolves with the cvar's type.
    test::LogCapture log;
    m_adjuster->RebuildFromSettings("");
    ASSERT_TRUE(m_adjuster->ResolveEntryText("r_width:bogus"));
    EXPECT_EQ(log.Texts(LOG_CONSOLE), std::vector<std::string>{"Unsupported variable type 'bogus'\n"});
}

TEST_F(VarAdjusterTest, UnresolvedNamesPrintWhatIsMissingAndAddNothing) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The message names the part of the path where the lookup stopped, such as 'nope' in
    // Tweaks.nope.x. A path of nine parts is refused as a whole and quoted in full.
    const Case cases[] = {
        {"NoTable.x", "Can't find cVar or global script table 'NoTable'\n"},
        {"no_such_cvar 1 2", "Can't find cVar or global script table 'no_such_cvar'\n"},
        {"Tweaks.nope.x", "Can't find script table 'nope'\n"},
        {"Tweaks.speed.x", "Can't find script table 'speed'\n"}, // a number is no table
        {"Tweaks.missing", "Can't find script table value 'missing'\n"},
        {"Tweaks.name", "Can't find script table value 'name'\n"},       // a text is no number
        {"Tweaks.inner:col", "Can't find script table value 'inner'\n"}, // nor a table, as a colour too
        {"Tweaks", "Can't find script table value 'Tweaks'\n"},
        {"Tweaks.a.b.c.d.e.f.g.h", "Can't find script table value 'Tweaks.a.b.c.d.e.f.g.h'\n"}, // 9 parts
        {"adjuster_settings", "VarAdjuster: 'adjuster_settings' is a string cVar and cannot be adjusted\n"},
    };
    // One good row is there beforehand, so the count of 1 after each failure shows that nothing
    // was added and nothing lost.
    ASSERT_TRUE(m_adjuster->ResolveEntryText("r_width"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::LogCapture log;
        EXPECT_FALSE(m_adjuster->ResolveEntryText(c.text));
        EXPECT_EQ(log.Texts(LOG_CONSOLE), std::vector<std::string>{c.message});
        EXPECT_EQ(m_adjuster->GetEntryCount(), 1);
    }
}

TEST_F(VarAdjusterTest, AddCvarCommandAddsAnIntRowAndWritesTheSettings) {
    ExecuteCommandLine("adjuster_addCvar r_width 640 1920");
    ASSERT_EQ(m_adjuster->GetEntryCount(), 1);
    EXPECT_EQ(m_adjuster->GetEntry(0)->type, AdjusterType::Int);
    EXPECT_EQ(m_adjuster->GetEntry(0)->cvar, FindCvar("r_width"));
    // The blank before the comma comes from the command, which ends the text it hands on with one.
    // AddEntryText relies on that blank, so tests calling it directly write it themselves.
    EXPECT_STREQ(g_cvarAdjusterSettings.GetString(), "r_width 640 1920 ,");

    // The same cvar again: one row with the newer bounds, the item replaced.
    ExecuteCommandLine("adjuster_addCvar r_width 800 1000");
    ExecuteCommandLine("adjuster_addCvar Tweaks.speed:fl:0.5 0 3");
    // Three successful adds leave two rows, because the second r_width replaced the first in its
    // place instead of adding another.
    ASSERT_EQ(m_adjuster->GetEntryCount(), 2);
    EXPECT_EQ(m_adjuster->GetEntry(0)->minimum, 800.0f);
    EXPECT_EQ(m_adjuster->GetEntry(0)->maximum, 1000.0f);
    EXPECT_STREQ(g_cvarAdjusterSettings.GetString(), "r_width 800 1000 ,Tweaks.speed:fl:0.5 0 3 ,");

    // A text that does not resolve changes neither the rows nor the text.
    ExecuteCommandLine("adjuster_addCvar no_such_cvar 1 2");
    EXPECT_EQ(m_adjuster->GetEntryCount(), 2);
    EXPECT_STREQ(g_cvarAdjusterSettings.GetString(), "r_width 800 1000 ,Tweaks.speed:fl:0.5 0 3 ,");

    // A text without a blank never comes from the command.
    test::LogCapture log;
    // The text names a cvar that exists, so the refusal comes from the missing blank alone.
    EXPECT_FALSE(m_adjuster->AddEntryText("adjuster_width"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ERROR: Unknown error"});
    EXPECT_EQ(m_adjuster->GetEntryCount(), 2);
}

// The name picks both the row and the settings item; the rows behind the removed one move up and
// keep their order. A name that matches nothing changes neither.
TEST_F(VarAdjusterTest, RemoveCvarDropsTheRowAndItsItem) {
    ExecuteCommandLine("adjuster_addCvar r_width 640 1920");
    ExecuteCommandLine("adjuster_addCvar adjuster_width 1 2");
    ExecuteCommandLine("adjuster_addCvar adjuster_baseColor");
    ExecuteCommandLine("adjuster_removeCvar adjuster_width");
    ASSERT_EQ(m_adjuster->GetEntryCount(), 2);
    EXPECT_STREQ(m_adjuster->GetEntry(0)->name, "r_width");
    EXPECT_STREQ(m_adjuster->GetEntry(1)->name, "adjuster_baseColor");
    EXPECT_STREQ(g_cvarAdjusterSettings.GetString(), "r_width 640 1920 ,adjuster_baseColor ,");

    ExecuteCommandLine("adjuster_removeCvar nothing_like_it");
    EXPECT_EQ(m_adjuster->GetEntryCount(), 2);

    test::LogCapture log;
    // The remove command takes exactly one argument, so none and two both print its usage. The add
    // command needs at least one, since bounds may follow the name.
    ExecuteCommandLine("adjuster_removeCvar");
    ExecuteCommandLine("adjuster_removeCvar r_width extra");
    ExecuteCommandLine("adjuster_addCvar");
    EXPECT_EQ(log.Texts(LOG_CONSOLE), (std::vector<std::string>{
                                          "Usage: /adjuster_removeCvar <cvar name>\n",
                                          "Usage: /adjuster_removeCvar <cvar name>\n",
                                          "Usage: /adjuster_addCvar <cvar name> [<minvalue> <maxvalue>]\n",
                                      }));
    EXPECT_EQ(m_adjuster->GetEntryCount(), 2);
}

TEST_F(VarAdjusterTest, SettingsChangesRebuildTheRows) {
    // Setting the cvar runs the adjuster's callback, which builds the rows anew. The unknown name
    // is skipped without stopping the rest, so three items give two rows, and each row's name
    // keeps its type and step words.
    g_cvarAdjusterSettings.SetFromString("r_width 0 10,no_such_cvar,adjuster_width:fl:2 ,");
    ASSERT_EQ(m_adjuster->GetEntryCount(), 2);
    EXPECT_STREQ(m_adjuster->GetEntry(1)->name, "adjuster_width:fl:2");
    EXPECT_EQ(m_adjuster->GetEntry(1)->step, 2.0f);
    g_cvarAdjusterSettings.SetFromString("");
    EXPECT_EQ(m_adjuster->GetEntryCount(), 0);
}

TEST_F(VarAdjusterTest, The65thEntryIsRefusedWithAConsoleLine) {
    // Makes 65 values, k0 to k64, one more than the list holds. With these short names the 64
    // items take 630 characters, so the entry bound is reached before the settings text runs out
    // of room.
    ASSERT_TRUE(GetScriptServer().ExecuteString("Many = {} for i = 0, 64 do Many['k' .. i] = i end"));
    for (int i = 0; i < VarAdjuster::kMaxEntries; ++i)
        ASSERT_TRUE(m_adjuster->AddEntryText(("Many.k" + std::to_string(i) + " ").c_str())) << i;
    // Copied into a string, because a pointer to the cvar's text could not show a change made by
    // the refused add.
    const std::string settings = g_cvarAdjusterSettings.GetString();
    test::LogCapture log;
    EXPECT_FALSE(m_adjuster->AddEntryText("Many.k64 "));
    EXPECT_EQ(log.Texts(LOG_CONSOLE), std::vector<std::string>{"VarAdjuster: 64 entries already, 'Many.k64' not added\n"});
    EXPECT_EQ(m_adjuster->GetEntryCount(), VarAdjuster::kMaxEntries);
    EXPECT_EQ(g_cvarAdjusterSettings.GetString(), settings);
    // Replacing an entry still works with the list full.
    EXPECT_TRUE(m_adjuster->AddEntryText("Many.k3 5 6 "));
    // The replacement stays at index 3, so a full list does not need a free slot for it.
    EXPECT_EQ(m_adjuster->GetEntry(3)->maximum, 6.0f);
}

TEST_F(VarAdjusterTest, ScriptValueWheelsInItsStep) {
    ASSERT_TRUE(m_adjuster->AddEntryText("Tweaks.speed:fl:0.5 0 3 "));
    struct Case {
        int32_t steps;
        const char* value;
    };
    // Each case starts from the value the one before left, beginning at 1: 1 + 0.5 = 1.5, then
    // 2.5, then 4.0 held at 3, then 2.5, then -2.5 held at 0. The order of the cases matters.
    const Case cases[] = {{1, "1.5"}, {2, "2.5"}, {3, "3"}, {-1, "2.5"}, {-10, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Wheel(AtT(0.5f), 0, c.steps);
        EXPECT_EQ(Script("Tweaks.speed"), c.value);
    }
    // Left of the bar's grab margin the wheel does nothing.
    Wheel(kBarLeft - 20.0f, 0, 1);
    // One step up from 0 would give 0.5, so an unchanged 0 proves the wheel was ignored and not
    // merely clamped.
    EXPECT_EQ(Script("Tweaks.speed"), "0");
}

TEST_F(VarAdjusterTest, IntRowsFollowTheBarAndClampToTheirBounds) {
    ASSERT_TRUE(m_adjuster->AddEntryText("g_showFpsStats -10 10 "));
    Cvar* fps = FindCvar("g_showFpsStats");
    CvarScope keep("g_showFpsStats", "0");
    struct Case {
        const char* what;
        float pressX;
        int32_t value;
    };
    // The value is the minimum plus t times the range, rounded: t = 0.25 gives -10 + 5 = -5, and t
    // = 0.53 gives 0.6, which becomes 1. A press within the margins has its t clamped to 0 or 1.
    const Case cases[] = {
        {"left end", AtT(0.0f), -10},         // the minimum, with a negative range too
        {"inside the left margin", kBarLeft - 4.0f, -10},
        {"a quarter", AtT(0.25f), -5},
        {"just past a half step", AtT(0.53f), 1},
        {"inside the right margin", kBarRight + 4.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Press(c.pressX, 0);
        EXPECT_EQ(m_adjuster->GetDraggedRow(), 0);
        Release();
        EXPECT_EQ(fps->GetInt(), c.value);
    }
    // Beyond the margins: no drag.
    Press(kBarRight + 7.0f, 0);
    EXPECT_EQ(m_adjuster->GetDraggedRow(), -1);
    // A drag follows moves until the release; t is clamped.
    Press(AtT(0.5f), 0);
    // The y of 0 lies above the rows, so a started drag follows x alone and does not need the
    // mouse to stay on its row.
    m_adjuster->Move(kBarRight + 300.0f, 0.0f);
    EXPECT_EQ(fps->GetInt(), 10);
    Release();
    m_adjuster->Move(AtT(0.0f), RowY(0));
    // The move to the left end would have set -10 if the drag had outlived its release.
    EXPECT_EQ(fps->GetInt(), 10);
    // The wheel steps by one whatever the count, within the bounds.
    Wheel(AtT(0.5f), 0, 3);
    EXPECT_EQ(fps->GetInt(), 10);
    Wheel(AtT(0.5f), 0, -4);
    // Starting at 10, a wheel that used its count would reach 6; 9 shows that only the direction
    // matters for an int row.
    EXPECT_EQ(fps->GetInt(), 9);
}

TEST_F(VarAdjusterTest, ColourRowsChangeOneChannelPerThird) {
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_baseColor "));
    g_cvarAdjusterBaseColor.SetFromString("10 20 30 200");
    const uint32_t start = g_cvarAdjusterBaseColor.m_value.color;
    // The cvar text lists red, green, blue, alpha, while the packed value is alpha, red, green,
    // blue: 200, 10, 20, 30 become C8, 0A, 14, 1E.
    ASSERT_EQ(start, 0xC80A141Eu);
    // Dragged at the middle: only the green byte changes, to half.
    Press(AtT(0.5f), 0);
    Release();
    // Half of 255 is 127.5, cut to 127 = 0x7F.
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0xC80A7F1Eu);

    // The wheel moves the channel of the third under the mouse by 5 a step.
    struct Case {
        float t;
        int32_t steps;
        uint32_t colour;
    };
    // The cases build on each other from C80A7F1E. Each channel stops at its own ends, with no
    // carry into its neighbour: blue 30 - 50 stays at 0, and red 10 + 500 stays at 255.
    const Case cases[] = {
        {0.1f, 2, 0xC8147F1Eu},   // red + 10
        {0.1f, -2, 0xC80A7F1Eu},  // red - 10
        {0.9f, -10, 0xC80A7F00u}, // blue - 50, clamped at 0
        {0.1f, 100, 0xC8FF7F00u}, // red clamped at 255
        {0.5f, 1, 0xC8FF8400u},   // green + 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.steps));
        Wheel(AtT(c.t), 0, c.steps);
        EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, c.colour);
    }
}

TEST_F(VarAdjusterTest, ScriptValuesThatAreNoNumbersAreRefusedAndKept) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("Probe = { tbl = { 1 }, s = 'x', f = print, n = 2 }"));
    // A table, a text and a function are refused as numbers, and the text also as a colour.
    // Accepting one would let the first drag overwrite it with a number.
    const char* texts[] = {"Probe.tbl 0 10 ", "Probe.s 0 10 ", "Probe.f:int 0 10 ", "Probe.s:col "};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        test::LogCapture log;
        EXPECT_FALSE(m_adjuster->AddEntryText(text));
        // Asserted rather than expected, because the next line reads element 0. There, rfind with
        // position 0 tests the start of the message only, as the name quoted after it differs.
        ASSERT_EQ(log.Texts(LOG_CONSOLE).size(), 1u);
        EXPECT_EQ(log.Texts(LOG_CONSOLE)[0].rfind("Can't find script table value '", 0), 0u);
    }
    EXPECT_EQ(m_adjuster->GetEntryCount(), 0);
    EXPECT_STREQ(g_cvarAdjusterSettings.GetString(), "");
    // The same texts through the settings: no row, and clicks change nothing.
    g_cvarAdjusterSettings.SetFromString("Probe.tbl 0 10,Probe.s 0 10,Probe.n 0 10,");
    // Only Probe.n gets a row, so row 0 is that one, and the press at its left end takes it from 2
    // to its minimum 0.
    ASSERT_EQ(m_adjuster->GetEntryCount(), 1);
    Press(AtT(0.0f), 0);
    Release();
    EXPECT_EQ(Script("Probe.n"), "0");
    EXPECT_EQ(
        Script("type(Probe.tbl) == 'table' and Probe.tbl[1] == 1 and Probe.s == 'x' and Probe.f == print"),
        "true");
}

TEST_F(VarAdjusterTest, ScriptColoursKeepAnAlphaAboveTheIntRange) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("Probe = { col = 0xFF808080 }"));
    ASSERT_TRUE(m_adjuster->AddEntryText("Probe.col:col "));
    // With alpha 0xFF the value is above 2147483647, the largest signed 32-bit int, so it must be
    // read and written without passing through one.
    EXPECT_EQ(m_adjuster->GetColour(0), 0xFF808080u);
    // Dragged at the middle: only green changes; alpha, red and blue stay.
    Press(AtT(0.5f), 0);
    Release();
    EXPECT_EQ(Script("string.format('%08X', Probe.col)"), "FF807F80");
    // The wheel and an eyedropper pick (no device: the row's own colour)
    // write the whole value back too.
    Wheel(AtT(0.1f), 0, 1);
    EXPECT_EQ(Script("string.format('%08X', Probe.col)"), "FF857F80");
    Press(kBarRight + 20.0f, 0);
    ASSERT_TRUE(m_adjuster->IsEyedropperActive());
    Release();
    // Compared as a number and not as formatted text, so a value stored as negative with the same
    // bits would fail.
    EXPECT_EQ(Script("Probe.col == 0xFF857F80"), "true");
    EXPECT_EQ(m_adjuster->GetColour(0), 0xFF857F80u);
}

TEST_F(VarAdjusterTest, BrightnessKeepsHueSaturationAndAlpha) {
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_baseColor:br "));
    g_cvarAdjusterBaseColor.SetFromString("200 100 0 77");
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    // Taken from 200, 100, 0 before the press changes the colour; these are the hue and saturation
    // the row must hold through the whole drag.
    RgbToHsv(0xC86400u, hue, saturation, value);
    Press(AtT(0.5f), 0);
    // Alpha 77 is 0x4D and is put back by hand, since the HSV conversion covers only the three
    // colour bytes.
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0x4D000000u | HsvToRgb(hue, saturation, 0.5f));
    // Through black and back: the hue held at the press brings the colour back.
    m_adjuster->Move(AtT(0.0f), RowY(0));
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0x4D000000u);
    m_adjuster->Move(AtT(1.0f), RowY(0));
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0x4D000000u | HsvToRgb(hue, saturation, 1.0f));
    Release();
    // A literal check beside the one through HsvToRgb: at full value red 200 grows to 255 and
    // green to 127.5, cut to 0x7F.
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color & 0xFFFFFFu, 0xFF7F00u);
}

TEST_F(VarAdjusterTest, MouseEventsReachTheBarsOnlyWhileEnabled) {
    ASSERT_TRUE(m_adjuster->AddEntryText("g_showFpsStats 0 10 "));
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_substrateTrans 0 1 "));
    CvarScope trans("adjuster_substrateTrans", "0.3");
    {
        CvarScope off("adjuster_enable", "0");
        // The point would hit row 1, so the false return and the missing drag come from the switch
        // alone.
        EXPECT_FALSE(m_adjuster->HandleEvent(PointEvent(107, 0, int(AtT(1.0f)), int(RowY(1)))));
        EXPECT_EQ(m_adjuster->GetDraggedRow(), -1);
    }
    // Another button does not drag.
    EXPECT_FALSE(m_adjuster->HandleEvent(PointEvent(107, 1, int(AtT(1.0f)), int(RowY(1)))));
    EXPECT_TRUE(m_adjuster->HandleEvent(PointEvent(107, 0, int(AtT(1.0f)), int(RowY(1)))));
    EXPECT_FLOAT_EQ(g_cvarAdjusterSubstrateTrans.GetFloat(), 1.0f);
    // Moves come on the 1024 x 768 window space and are scaled to the screen.
    CvarScope wide("r_width", "2048");
    // At width 2048 the bar begins at 1898. The event's x is (1898 + 25) / 2 = 961.5, which
    // doubles to 1923, a quarter along the bar. The y needs no scaling while r_height is 768.
    // Moves carry floats in both parameters, not a packed point like the other mouse events.
    const float left = 2048.0f - 150.0f;
    m_adjuster->HandleEvent({109, FloatToEventParam((left + 25.0f) / 2.0f), FloatToEventParam(RowY(1))});
    EXPECT_FLOAT_EQ(g_cvarAdjusterSubstrateTrans.GetFloat(), 0.25f);
    EXPECT_FLOAT_EQ(m_adjuster->GetMouseX(), left + 25.0f);
    EXPECT_TRUE(m_adjuster->HandleEvent(PointEvent(108, 0, 0, 0)));
    EXPECT_EQ(m_adjuster->GetDraggedRow(), -1);
}

TEST_F(VarAdjusterTest, SwitchingOffEndsADragAndAPick) {
    ASSERT_TRUE(m_adjuster->AddEntryText("g_showFpsStats 0 10 "));
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_baseColor "));
    CvarScope keep("g_showFpsStats", "0");
    Cvar* fps = FindCvar("g_showFpsStats");
    Press(AtT(0.5f), 0);
    ASSERT_EQ(fps->GetInt(), 5);
    {
        // The release comes while the adjuster is off.
        CvarScope off("adjuster_enable", "0");
        // The event is not taken, yet it must not leave the drag pending, or the next move after
        // switching on would change the value with no button held.
        EXPECT_FALSE(m_adjuster->HandleEvent(PointEvent(108, 0, 0, 0)));
    }
    EXPECT_EQ(m_adjuster->GetDraggedRow(), -1);
    // Back on, plain moves drive nothing.
    m_adjuster->HandleEvent({109, FloatToEventParam(AtT(1.0f)), FloatToEventParam(RowY(0))});
    EXPECT_EQ(fps->GetInt(), 5);

    // An eyedropper switched off is dropped without setting its colour.
    g_cvarAdjusterBaseColor.SetFromString("1 2 3 4");
    Press(kBarRight + 20.0f, 1);
    ASSERT_TRUE(m_adjuster->IsEyedropperActive());
    {
        CvarScope off("adjuster_enable", "0");
        m_adjuster->HandleEvent({109, FloatToEventParam(0.0f), FloatToEventParam(0.0f)});
    }
    EXPECT_FALSE(m_adjuster->IsEyedropperActive());
    // A new colour goes in before the late release: if the pick were still pending, the release
    // would write over it and the last check would fail.
    g_cvarAdjusterBaseColor.SetFromString("9 9 9 9");
    EXPECT_FALSE(m_adjuster->HandleEvent(PointEvent(108, 0, 0, 0)));
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0x09090909u);
}

TEST_F(VarAdjusterTest, ThePressRightOfAColourBarStartsTheEyedropper) {
    ASSERT_TRUE(m_adjuster->AddEntryText("r_width 0 4000 "));
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_baseColor "));
    Press(kBarRight + 20.0f, 0); // an int row has no eyedropper
    EXPECT_FALSE(m_adjuster->IsEyedropperActive());
    // The row is bound to r_width itself, so a press that set it would also move the bars from
    // under the positions used below.
    EXPECT_EQ(FindCvar("r_width")->GetInt(), 1024);
    struct Case {
        float x;
        bool starts;
    };
    // The zone runs from 10 to 35 pixels past the bar's right end, both included; the cases test
    // each border from both sides.
    const Case cases[] = {{kBarRight + 9.0f, false}, {kBarRight + 10.0f, true}, {kBarRight + 35.0f, true},
                          {kBarRight + 36.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x - kBarRight);
        Press(c.x, 1);
        EXPECT_EQ(m_adjuster->IsEyedropperActive(), c.starts);
        // The eyedropper is a state apart from dragging, so no row counts as dragged while it is
        // active.
        EXPECT_EQ(m_adjuster->GetDraggedRow(), -1);
        Release();
        EXPECT_FALSE(m_adjuster->IsEyedropperActive());
    }
    // Without a device nothing is picked: the release keeps the colour.
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0xC8000000u);
}

TEST_F(VarAdjusterTest, DrawPrintsNamesValuesAndColours) {
    ASSERT_TRUE(m_adjuster->AddEntryText("r_width 0 4000 "));
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_width:fl 0 200 "));
    ASSERT_TRUE(m_adjuster->AddEntryText("adjuster_baseColor "));
    // Draw writes its shapes to the command stream, so the buffers must be there first; they are
    // released only after the commands and the swatch's data have been read.
    ASSERT_TRUE(rend::AllocCommandBuffers());
    rend::ResetDebugPoints();
    m_adjuster->Draw();
    // The panel, then per row the bar and its fill (three for the colour
    // row, plus its swatch), inside one blend-mode push.
    const rend::CommandStreamStats s = rend::GetCommandStreamStats();
    // The twelve commands are the push, the panel, two for each number row, five for the colour
    // row and the closing one. That order makes the panel command 1 and the swatch command 10.
    ASSERT_EQ(s.writeCount, 1u + 1u + 2u + 2u + 5u + 1u);
    // 0.3 * 255 is 76.5, cut to 76 = 0x4C. The panel takes only the colour bytes from
    // adjuster_baseColor; its own alpha of 200 plays no part.
    EXPECT_EQ(s.writeCommands[1].p2, 0x4C000000u); // "0 0 0 200" at 0.3
    const rend::CommandUnit* swatch = rend::GetCommandData(uint32_t(s.writeCommands[10].p1));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->f[0], kBarRight + 5.0f);
    EXPECT_EQ(swatch->f[2], kBarRight + 25.0f);
    rend::ReleaseCommandBuffers();
    // Each row prints its name and then its value, so row n owns texts 2n and 2n + 1.
    ASSERT_EQ(m_text.drawn.size(), 6u);
    EXPECT_EQ(m_text.drawn[0].text, "r_width");
    EXPECT_EQ(m_text.drawn[0].x, kBarLeft - 5.0f - 7.0f * 8.0f); // right-aligned 5 pixels left of the bar
    EXPECT_EQ(m_text.drawn[0].y, 10.0f);
    EXPECT_EQ(m_text.drawn[1].text, "1024");
    EXPECT_EQ(m_text.drawn[1].x, kBarRight + 5.0f);
    EXPECT_EQ(m_text.drawn[3].text, "100.000000");
    EXPECT_EQ(m_text.drawn[5].text, "000|000|000");
    // The colour's text starts 30 pixels right of the bar, clear of the swatch that ends at 25;
    // number rows have no swatch and start at 5.
    EXPECT_EQ(m_text.drawn[5].x, kBarRight + 30.0f);
    EXPECT_EQ(m_text.drawn[5].y, 30.0f);

    // Emptied so that the last check sees only what the disabled Draw prints.
    m_text.drawn.clear();
    CvarScope off("adjuster_enable", "0");
    m_adjuster->Draw();
    EXPECT_TRUE(m_text.drawn.empty());
}

TEST_F(VarAdjusterTest, CompletionsOfferNumericCvarsAndTheSettingsItems) {
    ExecuteCommandLine("adjuster_addCvar r_width 640 1920");
    ExecuteCommandLine("adjuster_addCvar Tweaks.speed:fl:0.5");
    CommandArgs args;
    CompletionList list;
    list.SetPrefix("adjuster_addCvar adjuster_");
    // The completion is called directly with empty arguments; what it offers follows from the
    // list's prefix, and each offer is the whole command line.
    FindCommand("adjuster_addCvar")->m_completion(args, list);
    std::vector<std::string> offered;
    for (uint32_t i = 0; i < list.Count(); ++i) offered.push_back(list.Get(i));
    EXPECT_NE(std::find(offered.begin(), offered.end(), "adjuster_addCvar adjuster_width"), offered.end());
    // This cvar matches the prefix but holds text, which ResolveEntryText refuses, so it must not
    // be offered.
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "adjuster_addCvar adjuster_settings"), offered.end());

    list.Clear();
    list.SetPrefix("adjuster_removeCvar ");
    FindCommand("adjuster_removeCvar")->m_completion(args, list);
    ASSERT_EQ(list.Count(), 2u);
    // The bounds of the item are left out: the offer is its first word, which is what the remove
    // command takes as its one argument.
    EXPECT_STREQ(list.Get(0), "adjuster_removeCvar r_width");
    EXPECT_STREQ(list.Get(1), "adjuster_removeCvar Tweaks.speed:fl:0.5");
}

TEST_F(VarAdjusterTest, DestroyLeavesTheKernelAndTheSettingsCallback) {
    // Read before Destroy, since the object cannot be asked for its slot afterwards.
    const int32_t slot = m_adjuster->GetKernelSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GetKernel()->GetModule(slot), m_adjuster);
    VarAdjuster::Destroy();
    EXPECT_EQ(VarAdjuster::Get(), nullptr);
    EXPECT_EQ(GetKernel()->GetModule(slot), nullptr);
    EXPECT_EQ(g_cvarAdjusterSettings.m_callback, nullptr);
    test::LogCapture log;
    // The command outlives the adjuster, so it has to cope with there being none and say so.
    ExecuteCommandLine("adjuster_addCvar r_width");
    EXPECT_EQ(log.Texts(LOG_CONSOLE), std::vector<std::string>{"VarAdjuster: not created, 'r_width' not added\n"});
    m_adjuster = VarAdjuster::Create(); // for TearDown
}

// ---------------------------------------------------------------------------
// The running game: the commands reach the adjuster the game start made, and
// the panel, the DummyMenu and its commands run over the real text service.

class AdjusterRun : public test::GameRun {};

TEST_F(AdjusterRun, TheGameMakesTheAdjusterAndTheMenuTheCommandsDrive) {
    // Frames pass with the panel and the menu shown; confirming the bundled
    // menu's last entry ("Close") closes the menu.
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd",
                   "wait 3; set adjuster_enable 1; adjuster_addCvar g_showFpsStats 0 2;"
                   " adjuster_addCvar adjuster_baseColor; cvarList adjuster_settings;"
                   " dummyMenu 1; dummyMenu_up; wait 3; dummyMenu_confirm; wait 2; cvarList dummyMenu; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    EXPECT_NE(log.find("adjuster_settings ^5= \"g_showFpsStats 0 2 ,adjuster_baseColor ,\""), std::string::npos)
        << log;
    // The 0 shows that one step up from the freshly opened menu reached the last entry and that
    // confirming it cleared the cvar.
    EXPECT_NE(log.find("dummyMenu ^5= \"0\""), std::string::npos) << log;
    EXPECT_EQ(log.find("VarAdjuster: not created"), std::string::npos);
}

} // namespace
} // namespace kyv
