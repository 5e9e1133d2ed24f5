// The statistics overlays: the frame-rate colours, the stacking and column
// wrapping of the engine panels, the grass warning, the heap panels at both
// detail levels, the tag tree, the texture panel, the recency colour, the
// safe frame and the file-access log switch. Text goes to a stand-in that
// keeps what is printed, where and in which colour.
#include "app/StatsOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/Services.h"
#include "app/TextService.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Math.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "QuietServices.h"

namespace kyv {
namespace {

using test::CvarScope;

// Takes the place of the real text service, so a test can read back what the overlay printed.
// Prints are kept in call order with position, colour and exact text, while starts and flushes of
// text runs are only counted. The fixture hands it to the overlay directly, and the last tests
// before the program run reach it through the game services.
class StatsTextStandIn : public test::QuietText {
public:
    struct Drawn {
        float x;
        float y;
        uint32_t colour;
        std::string text;
    };
    // The text is copied into a std::string, so the overlay may format its next line in the same
    // buffer.
    void DrawDebugText(float x, float y, uint32_t colour, const char* text) override {
        drawn.push_back({x, y, colour, text});
    }
    void BeginDebugText() override { ++begins; }
    void FlushDebugText() override { ++flushes; }

    // The first print of text, or null.
    const Drawn* Find(const std::string& text) const {
        // The whole text must match, padding and trailing spaces included, so "render" does not
        // find "render-x". The pointer leads into drawn and goes stale at the next print or clear.
        for (const Drawn& d : drawn)
            if (d.text == text) return &d;
        return nullptr;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (const Drawn& d : drawn) n += d.text == text ? 1 : 0;
        return n;
    }
    std::vector<std::string> Headers() const {
        std::vector<std::string> out;
        // rfind with position 0 is a starts-with test. "^2Stats" and "^5Overall" pass; a grass
        // warning, which starts with "^1", does not.
        for (const Drawn& d : drawn)
            if (d.text.rfind("^2", 0) == 0 || d.text.rfind("^5", 0) == 0) out.push_back(d.text);
        return out;
    }

    // DrawFrame empties this before it draws, but leaves begins and flushes running, so those two
    // cover the frames of a whole test.
    std::vector<Drawn> drawn;
    int begins = 0;
    int flushes = 0;
};

// Draws the overlay from inputs the test fills in, without a running game. The smoothed frame rate
// is static state of EngineStatsOverlay and outlives a test, so it is set before and cleared after
// each one.
class StatsOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Closing the registration and creating the kernel affect the whole process, so both are
        // skipped when an earlier suite has done them.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetKernel()) CreateKernel();
    }
    void SetUp() override { EngineStatsOverlay::SetSmoothedFps(60.0f); }
    void TearDown() override { EngineStatsOverlay::SetSmoothedFps(0.0f); }

    // One frame of every panel that is on.
    void DrawFrame() {
        // Find, Count and Headers then see a single frame. Pointers that Find gave for the frame
        // before are invalid from here on.
        m_text.drawn.clear();
        EngineStatsOverlay::Draw(m_text, m_input, m_memory);
    }
    // Every source present, so each panel that is on shows.
    void GiveEverySource() {
        // The values are picked for their printed form: 40 slots of 16 bytes are 640 bytes, or
        // 0.625 KB, and a target moved along z alone gives the direction 0 0 1.
        m_input.hasScript = true;
        m_input.scriptBytes = 2048;
        m_input.scriptStackSize = 40;
        m_input.scriptSlotSize = 16;
        m_input.hasCamera = true;
        m_input.cameraTarget[2] = 5.0f;
        m_input.hasGrass = true;
        m_input.hasDecals = true;
    }

    // As members these hold the window size for the whole test; the safe-frame test lays its own
    // pair over them for each case.
    CvarScope m_width{"r_width", "1024"};
    CvarScope m_height{"r_height", "768"};
    StatsTextStandIn m_text;
    EngineStatsInput m_input;
    MemoryStatsInput m_memory;
};

TEST_F(StatsOverlayTest, FrameRateLineIsGreenAtSixtyYellowAtFortyRedAtThirty) {
    CvarScope fps("g_showFpsStats", "1");
    struct Case {
        float rate;
        const char* line;
        uint32_t colour;
    };
    const Case cases[] = {
        {60.0f, "fps      : 60.0 ", kStatsGreen},
        {40.0f, "fps      : 40.0 ", kStatsYellow},
        {30.0f, "fps      : 30.0 ", kStatsRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Starting from zero drops the rate of the case before, and the average has to climb to
        // the new one by itself.
        EngineStatsOverlay::SetSmoothedFps(0.0f);
        m_input.frameDelta = 1.0f / c.rate;
        // A steady rate: the average settles on it.
        for (int frame = 0; frame < 300; ++frame) DrawFrame();
        EXPECT_NEAR(EngineStatsOverlay::GetSmoothedFps(), c.rate, 0.01f);
        // DrawFrame cleared the earlier frames, so a single entry means that the last of the 300
        // printed one line and no other panel.
        ASSERT_EQ(m_text.drawn.size(), 1u) << "only the frame-rate line";
        EXPECT_EQ(m_text.drawn[0].text, c.line);
        EXPECT_EQ(m_text.drawn[0].colour, c.colour);
        EXPECT_EQ(m_text.drawn[0].x, 10.0f);
        EXPECT_EQ(m_text.drawn[0].y, 10.0f);
    }
    // The counts run over the 900 frames of the three cases, so one unclosed run in any of them
    // would show here.
    EXPECT_EQ(m_text.begins, m_text.flushes) << "every run is closed";
}

// Lines are 10 pixels apart and a panel is followed by an empty line. At level 1 the one line at
// 10 puts the script panel at 30; at level 2 five lines fill 10 to 50, so it starts at 70.
TEST_F(StatsOverlayTest, FpsStatsTwoAddsTheClockLinesAndMovesTheNextPanelDown) {
    GiveEverySource();
    CvarScope script("script_showStats", "1");
    m_input.frameDelta = 0.025f;
    m_input.realTime = 12.5f;
    m_input.gameTime = 3.25f;
    m_input.timeScale = 0.5f;
    struct Case {
        const char* level;
        float scriptTop;
        uint32_t scriptColour;
    };
    // The script panel keeps the colour of the line before it.
    const Case cases[] = {{"1", 30.0f, kStatsYellow}, {"2", 70.0f, kStatsWhite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CvarScope fps("g_showFpsStats", c.level);
        // 40 matches the frame time of 0.025 s, so the average stays put and the frame-rate line
        // is yellow in both cases. At level 2 the white clock lines come after it, which is why
        // the script lines turn white.
        EngineStatsOverlay::SetSmoothedFps(40.0f);
        DrawFrame();
        const StatsTextStandIn::Drawn* header = m_text.Find("^2Script Stats");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->y, c.scriptTop);
        EXPECT_EQ(m_text.Find("free stack slots:  0")->colour, c.scriptColour);
        // 640 bytes are exactly 0.625 KB; two decimals round that tie to the even digit, 0.62.
        EXPECT_EQ(m_text.Find("stack memory used:  0.62") != nullptr, true) << "40 slots of 16 bytes";
    }
    const char* clocks[] = {"ms/frame : 25.0", "sys  time: 12.500000", "game time: 3.250000",
                            "timeScale: 0.50"};
    // m_text still holds the frame of the last case, so level 2 must stay last in the table. The
    // clock lines follow the frame-rate line at 20, 30, 40 and 50.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(clocks[i]);
        const StatsTextStandIn::Drawn* line = m_text.Find(clocks[i]);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->y, 20.0f + 10.0f * float(i));
        EXPECT_EQ(line->colour, kStatsWhite);
    }
}

TEST_F(StatsOverlayTest, WithEveryPanelOnTheLaterPanelsMoveToASecondColumn) {
    GiveEverySource();
    CvarScope fps("g_showFpsStats", "2");
    CvarScope view("g_showViewStats", "1");
    CvarScope stats("r_showStats", "1");
    CvarScope mem("r_showMemStats", "1");
    CvarScope structs("r_showStructStats", "1");
    CvarScope grass("g_showGrassStats", "1");
    CvarScope decals("g_showDecalsStats", "1");
    struct Case {
        const char* script;
        float secondColumn;
        float columnTop; // below the frame-rate, script and camera panels
    };
    // The five frame-rate lines put the next panel at 70. The camera panel takes 40 (header, two
    // lines, an empty line), which gives 110; the script panel adds 60, which gives 170. The
    // second column starts at that same height, not at the top of the screen, and lies further
    // right when the script panel is on.
    const Case cases[] = {{"0", 130.0f, 110.0f}, {"1", 210.0f, 170.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        CvarScope script("script_showStats", c.script);
        DrawFrame();
        const StatsTextStandIn::Drawn* view = m_text.Find("^2View Stats");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->colour, kStatsCyan);
        EXPECT_NE(m_text.Find("dir: 0.00 0.00 1.00"), nullptr);
        EXPECT_EQ(m_text.Find("^2Render Stats")->y, c.columnTop);
        EXPECT_EQ(m_text.Find("^2Render Memory")->x, 10.0f);
        // The three render panels still fit into the first column; grass is the first to wrap, and
        // decals then stack below it.
        EXPECT_EQ(m_text.Find("^2Render Structs")->x, 10.0f);
        const StatsTextStandIn::Drawn* grassHeader = m_text.Find("^2Grass stats");
        ASSERT_NE(grassHeader, nullptr);
        EXPECT_EQ(grassHeader->x, c.secondColumn);
        EXPECT_EQ(grassHeader->y, c.columnTop);
        const StatsTextStandIn::Drawn* decalsHeader = m_text.Find("^2Decals Stats");
        ASSERT_NE(decalsHeader, nullptr);
        EXPECT_EQ(decalsHeader->x, c.secondColumn);
        EXPECT_EQ(decalsHeader->y, c.columnTop + 60.0f) << "grass: header, four lines, an empty line";
    }
    // A taller window keeps everything in the first column.
    CvarScope script("script_showStats", "0");
    // Wrapping goes by the height in the input; the r_height variable stays at 768 here.
    m_input.screenHeight = 1200;
    DrawFrame();
    EXPECT_EQ(m_text.Find("^2Decals Stats")->x, 10.0f);
}

TEST_F(StatsOverlayTest, PanelsWithoutTheirSourceAreSkipped) {
    CvarScope script("script_showStats", "1");
    CvarScope view("g_showViewStats", "1");
    CvarScope grass("g_showGrassStats", "1");
    CvarScope decals("g_showDecalsStats", "1");
    // The switches are on, but the input still has its defaults, without script, camera, grass or
    // decals. A switch alone must not print even a header.
    DrawFrame();
    EXPECT_TRUE(m_text.drawn.empty());
    EXPECT_EQ(m_text.begins, m_text.flushes);
}

TEST_F(StatsOverlayTest, GrassVisibleLineTurnsRedAt5193NotAt5192) {
    CvarScope grass("g_showGrassStats", "1");
    m_input.hasGrass = true;
    struct Case {
        uint32_t visible;
        const char* line;
    };
    // The count is padded to five characters, hence one space after 5192 and four after 0. The
    // warning is a "^1" colour code inside the text, so it is checked in the text and not in the
    // colour argument.
    const Case cases[] = {{5192, "#instVis 5192 "}, {5193, "^1#instVis 5193 "}, {0, "#instVis 0    "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible);
        m_input.grassVisible = c.visible;
        DrawFrame();
        ASSERT_GE(m_text.drawn.size(), 2u);
        // Entry 0 is the panel's header; the visible count is the first line below it.
        EXPECT_EQ(m_text.drawn[1].text, c.line);
    }
}

TEST_F(StatsOverlayTest, RenderCountersPrintTheTrianglesPerSecondWithoutOverflow) {
    CvarScope stats("r_showStats", "1");
    CvarScope structs("r_showStructStats", "1");
    m_input.triangles = 1000;
    m_input.frameDelta = 0.02f;
    // 50 frames a second agrees with the frame time of 0.02 s, so the average does not move and
    // 1000 triangles give 50000 a second.
    EngineStatsOverlay::SetSmoothedFps(50.0f);
    m_input.quadVertices = 16384;
    m_input.cacheStatus = "OK";
    // A different value in each slot shows which count a label reads: "#matIn 113" can only be
    // count 13.
    for (int i = 0; i < kStatsStructCount; ++i) m_input.structCounts[i] = uint32_t(100 + i);
    DrawFrame();
    EXPECT_NE(m_text.Find("tris/sec  50000"), nullptr);
    EXPECT_NE(m_text.Find("cache sts OK"), nullptr);
    EXPECT_NE(m_text.Find("QdUtlz 0.50"), nullptr);
    // The panel's own order: "#vb" is count 4, "#ib" count 3.
    EXPECT_NE(m_text.Find("#vb    104"), nullptr);
    EXPECT_NE(m_text.Find("#ib    103"), nullptr);
    EXPECT_NE(m_text.Find("#matIn 113"), nullptr);

    m_input.triangles = 0xFFFFFFFFu;
    // The draw still blends in the 0.02 s frame, so the rate it prints with is below 1e9. The
    // expected text is therefore built from the rate read back after the draw, with the same
    // multiplication in double.
    EngineStatsOverlay::SetSmoothedFps(1.0e9f);
    DrawFrame();
    const std::string expected =
        "tris/sec  " +
        std::to_string((long long)(double(0xFFFFFFFFu) * double(EngineStatsOverlay::GetSmoothedFps())));
    // Requires a product of at least 19 digits, far beyond 32 bits, so the comparison below cannot
    // pass with a small number.
    EXPECT_GT(expected.size(), std::strlen("tris/sec  4000000000000000000") - 1);
    EXPECT_NE(m_text.Find(expected), nullptr) << "counted in 64 bits";
}

// Two heaps: the Global heap first, then "LuaScript".
void FillHeaps(MemoryStatsInput& memory) {
    const char* names[] = {"Global", "LuaScript"};
    for (int i = 0; i < 2; ++i) {
        std::strcpy(memory.changes[i].name, names[i]);
        std::strcpy(memory.absolute[i].name, names[i]);
        // The negative product wraps in the unsigned field: -2048 is stored as 4294965248 and must
        // be read as signed again to print -2.00 KB. The second heap gets -4096, or -4.00 KB.
        memory.changes[i].counters.bytesInUse = uint32_t(-2048 * (i + 1)); // shrank
        memory.absolute[i].counters.bytesInUse = 4096u * uint32_t(i + 1);
        memory.absolute[i].counters.allocations = 10 * (i + 1);
    }
    memory.changeCount = 2;
    memory.absoluteCount = 2;
}

TEST_F(StatsOverlayTest, MemStatsOneShowsTheTotalsAndTwoAddsABlockPerHeapInEachColumn) {
    FillHeaps(m_memory);
    {
        CvarScope mem("mem_showStats", "1");
        DrawFrame();
        // The headers are listed in print order: the totals at x 300 come first, the frame's
        // changes at x 150 after them.
        EXPECT_EQ(m_text.Headers(),
                  (std::vector<std::string>{"^2Stats", "^5Overall", "^2Frame stats", "^5Frame overall"}));
        EXPECT_EQ(m_text.Find("^2Stats")->x, 300.0f);
        EXPECT_EQ(m_text.Find("^2Frame stats")->x, 150.0f);
        // Frame overall: three sizes, a 20-pixel gap, two counts.
        EXPECT_EQ(m_text.drawn.back().text, "deallocs         0");
        EXPECT_EQ(m_text.drawn.back().y, 80.0f);
        EXPECT_EQ(m_text.drawn.back().x, 170.0f);
    }
    // The scope for level 1 has ended with its block, so just one scope holds mem_showStats at a
    // time.
    CvarScope mem("mem_showStats", "2");
    DrawFrame();
    for (const char* heap : {"^5Global", "^5LuaScript", "^5Overall custom"}) {
        SCOPED_TRACE(heap);
        ASSERT_EQ(m_text.Count(heap), 2);
        std::vector<float> xs;
        for (const StatsTextStandIn::Drawn& d : m_text.drawn)
            if (d.text == heap) xs.push_back(d.x);
        // Unlike the totals at level 1, a heap's block is printed first among the changes at 150
        // and then at 300.
        EXPECT_EQ(xs, (std::vector<float>{150.0f, 300.0f}));
    }
    // A shrinking heap reads as a negative change; the custom sums leave the
    // Global heap out.
    EXPECT_NE(m_text.Find("used         -4.00"), nullptr);
    // LuaScript changed by -4096 bytes and holds 20 allocations. With the Global heap counted in,
    // the custom sums would be -6.00 and 30, and each text would be found just once.
    EXPECT_EQ(m_text.Count("used         -4.00"), 2) << "LuaScript and the custom sum";
    EXPECT_EQ(m_text.Count("allocs          20"), 2) << "LuaScript and the custom sum";
    EXPECT_EQ(m_text.begins, m_text.flushes);
}

TEST_F(StatsOverlayTest, RecencyColourFadesFromRedToWhiteOverTwoSeconds) {
    struct Case {
        float age;
        uint32_t colour;
    };
    // Green and blue grow with the age: one second of two gives 127.5, cut to 0x7F. An age beyond
    // two seconds stays white, a time in the future stays red, and a NaN age counts as old.
    const Case cases[] = {
        {0.0f, 0xFFFF0000u}, {1.0f, 0xFFFF7F7Fu},  {2.0f, 0xFFFFFFFFu},
        {2.5f, 0xFFFFFFFFu}, {-0.5f, 0xFFFF0000u}, {NAN, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(RecencyColour(10.0f, 10.0f - c.age), c.colour);
    }
    // The Global heap's count lines take the colour of its last change.
    FillHeaps(m_memory);
    m_memory.realTime = 10.0f;
    // The last allocation is zero seconds old and the last free one second, so the two lines must
    // take the first two colours of the table above. The size lines have no such colour and stay
    // white.
    m_memory.overall.lastAllocTime = 10.0f;
    m_memory.overall.lastFreeTime = 9.0f;
    CvarScope mem("mem_showStats", "1");
    DrawFrame();
    // Find returns the first match, which is in the totals, since they are printed before the
    // frame's changes.
    EXPECT_EQ(m_text.Find("allocs           0")->colour, 0xFFFF0000u);
    EXPECT_EQ(m_text.Find("deallocs         0")->colour, 0xFFFF7F7Fu);
    EXPECT_EQ(m_text.Find("reserved      0.00")->colour, kStatsWhite);
}

TEST_F(StatsOverlayTest, TagTreeNestsChildrenAndTotalsTheirSubtrees) {
    // The records are out of order on purpose of the check: the tree has to sort them. "render-x"
    // shares the letters of "render" but not a slash, so it is no child; as '-' sorts before '/',
    // a plain sort of the names would put it between "render" and "render/tex". "audio/music" has
    // no "audio" record above it and stays a root under its full name.
    const MemoryTagRecord tags[] = {
        {"render/tex/big", 1, 0, 4096, 0.0f, 0.0f}, {"render", 2, 1, 1024, 0.0f, 0.0f},
        {"render-x", 1, 1, 0, 0.0f, 0.0f},          {"render/tex", 3, 0, 2048, 9.5f, 0.0f},
        {"audio/music", 5, 5, 0, 0.0f, 0.0f},
    };
    // The input keeps a pointer to the test's own array, so the array has to live through the
    // draws.
    m_memory.tags = tags;
    m_memory.tagCount = 5;
    m_memory.realTime = 10.0f;
    CvarScope mem("mem_showStats", "1");
    CvarScope tagsOn("mem_showTags", "1");
    DrawFrame();
    struct Row {
        const char* name;
        float x;
        float y;
        const char* values;
    };
    // The first three values are the tag's own, the last three those of its subtree. For "render"
    // that is 2 + 3 + 1 = 6, 1 + 0 + 0 = 1 and 1 + 2 + 4 = 7 KB. The name moves 20 pixels right
    // per level; the values stay at 670.
    const Row rows[] = {
        {"audio/music", 520.0f, 20.0f, "5      5      0.00      5      5      0.00     "},
        {"render", 520.0f, 30.0f, "2      1      1.00      6      1      7.00     "},
        {"tex", 540.0f, 40.0f, "3      0      2.00      4      0      6.00     "},
        {"big", 560.0f, 50.0f, "1      0      4.00      1      0      4.00     "},
        {"render-x", 520.0f, 60.0f, "1      1      0.00      1      1      0.00     "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const StatsTextStandIn::Drawn* name = m_text.Find(r.name);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->x, r.x);
        EXPECT_EQ(name->y, r.y);
        const StatsTextStandIn::Drawn* values = m_text.Find(r.values);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(values->x, 670.0f);
        EXPECT_EQ(values->y, r.y);
    }
    // "render" takes the colour of its subtree's latest change (half a second ago).
    EXPECT_EQ(m_text.Find("render")->colour, RecencyColour(10.0f, 9.5f));
    const StatsTextStandIn::Drawn* total = m_text.Find("TOTAL");
    ASSERT_NE(total, nullptr);
    // The last row is at 60; the total follows one line and 4 pixels lower. It adds each record
    // once: 12, 7 and 7 KB, not the overlapping subtree sums.
    EXPECT_EQ(total->y, 74.0f);
    EXPECT_NE(m_text.Find("                        12     7      7.00    "), nullptr);

    // Without a registry the tree is skipped.
    m_memory.tags = nullptr;
    DrawFrame();
    EXPECT_EQ(m_text.Find("TOTAL"), nullptr);
}

TEST_F(StatsOverlayTest, TexturePanelSitsThreeHundredFiftyPixelsFromTheRightEdge) {
    CvarScope tex("mem_showTexMemTags", "1");
    // Two widths show that the panel hangs on the right edge: x is 674 at 1024 and 930 at 1280,
    // while the heights stay the same.
    for (int32_t width : {1024, 1280}) {
        SCOPED_TRACE(width);
        m_memory.screenWidth = width;
        DrawFrame();
        const float x = float(width) - 350.0f;
        EXPECT_EQ(m_text.Find("^2Textures Tag")->x, x);
        EXPECT_EQ(m_text.Find("^2 texnum   num     mem(Kb)")->x, x + 150.0f);
        EXPECT_EQ(m_text.Find("UI")->y, 480.0f);
        EXPECT_EQ(m_text.Find("Total")->y, 494.0f);
        // The eight tag rows have one space more before the size than the total's line, so the
        // exact match keeps the two apart.
        EXPECT_EQ(m_text.Count("    0      0         0.00"), 8) << "no tags are recorded: zeros";
        EXPECT_NE(m_text.Find("    0      0        0.00"), nullptr);
    }
    // 7 is the last tag; an index on either side of the range gives a name and not a read outside
    // the table.
    EXPECT_STREQ(MemoryTagName(7), "UI");
    EXPECT_STREQ(MemoryTagName(8), "Undefined");
    EXPECT_STREQ(MemoryTagName(-1), "Undefined");
}

TEST_F(StatsOverlayTest, SafeFrameInsetsFollowTheScreenSize) {
    struct Case {
        const char* width;
        const char* height;
        float left, top, right, bottom;
    };
    // In both cases the top inset is a twentieth of the height, 24 of 480 and 38.4 of 768, while
    // the side inset is 38.4 at either width. Right and bottom are the size less the same inset,
    // as in 640 - 38.4 = 601.6.
    const Case cases[] = {
        {"640", "480", 38.4f, 24.0f, 601.6f, 456.0f},
        {"1024", "768", 38.4f, 38.4f, 985.6f, 729.6f},
    };
    ASSERT_TRUE(rend::AllocCommandBuffers());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CvarScope w("r_width", c.width);
        CvarScope h("r_height", c.height);
        // The debug points are shared state; emptied here, the count below belongs to this case's
        // frame alone.
        rend::ResetDebugPoints();
        DrawSafeFrame();
        // A closed polyline: the first corner again at the end.
        ASSERT_EQ(rend::GetDebugPointCount(), 5u);
        const rend::DebugPoint* p = rend::GetDebugPoints();
        const float expected[5][2] = {
            {c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}, {c.left, c.top}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(p[i].x, expected[i][0], 1e-3f) << i;
            EXPECT_NEAR(p[i].y, expected[i][1], 1e-3f) << i;
        }
    }
    rend::ReleaseCommandBuffers();
    rend::ResetDebugPoints();
}

TEST_F(StatsOverlayTest, FileLogAccessFillsAndEmptiesTheLoggerSlot) {
    InstallFileAccessLogSwitch();
    {
        // 5 switches the log on just as the 1 in the program run below does. The end of this block
        // puts the variable back, and that must empty the slot again.
        CvarScope on("file_logAccess", "5");
        const FileAccessLogger* logger = GetFileAccessLogger();
        ASSERT_NE(logger, nullptr);
        test::LogCapture capture;
        // The flag tells a write from a read: false prints "[r]", true "[w]".
        logger->Report(false, "scripts\\a.lua");
        logger->Report(true, "user.cfg");
        const std::vector<test::LogCapture::Entry> entries = capture.Entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].text, "[r] scripts\\a.lua");
        EXPECT_EQ(entries[1].text, "[w] user.cfg");

        // The file server reports its reads through the slot while it is on.
        test::LogCapture reads;
        void* buffer = nullptr;
        // The load fails, yet the access is still reported, so the log also shows names that were
        // asked for and not found.
        EXPECT_FALSE(GetFileServer()->LoadFile("scripts\\no_such_file.lua", &buffer, nullptr, nullptr));
        ASSERT_EQ(reads.Entries().size(), 1u);
        EXPECT_EQ(reads.Entries()[0].text, "[r] scripts\\no_such_file.lua");
    }
    EXPECT_EQ(GetFileAccessLogger(), nullptr);
    test::LogCapture quiet;
    void* buffer = nullptr;
    EXPECT_FALSE(GetFileServer()->LoadFile("scripts\\no_such_file.lua", &buffer, nullptr, nullptr));
    EXPECT_EQ(quiet.Entries().size(), 0u) << "the switch off stops the report";
}

namespace {
// A camera the panel reads: at (1, 2, 3) looking at (1, 2, 7).
class StatsPanelCameras : public test::QuietCameras {
public:
    bool GetGameCamera(Vec3& position, Vec3& target, Vec3& up) const override {
        // Target less position is (0, 0, 4), which the panel must print at unit length as 0 0 1.
        position = Vec3{1.0f, 2.0f, 3.0f};
        target = Vec3{1.0f, 2.0f, 7.0f};
        up = Vec3{0.0f, 1.0f, 0.0f};
        return true;
    }
};
} // namespace

TEST_F(StatsOverlayTest, TheGameDrawShowsTheCameraPanelOfTheCurrentCamera) {
    CvarScope view("g_showViewStats", "1");
    test::QuietCameras none;
    StatsPanelCameras camera;
    struct Case {
        CameraService* cameras;
        bool panel;
    };
    for (const Case& c : {Case{&none, false}, Case{&camera, true}}) {
        SCOPED_TRACE(c.panel);
        m_text = StatsTextStandIn();
        GameServices services;
        services.text = &m_text;
        services.cameras = c.cameras;
        SetGameServices(services);
        EngineStatsOverlay::Draw();
        // The services point at locals of this loop, so they are taken back before those go out of
        // scope.
        ResetGameServices();
        EXPECT_EQ(m_text.Find("^2View Stats") != nullptr, c.panel);
        EXPECT_EQ(m_text.Find("pos: 1.00 2.00 3.00") != nullptr, c.panel);
        EXPECT_EQ(m_text.Find("dir: 0.00 0.00 1.00") != nullptr, c.panel);
    }
}

TEST_F(StatsOverlayTest, TheGameDrawReadsTheProgramsHeapsAndRendererWithoutADevice) {
    CvarScope stats("r_showStats", "1");
    CvarScope mem("r_showMemStats", "1");
    CvarScope structs("r_showStructStats", "1");
    CvarScope heaps("mem_showStats", "2");
    CvarScope tex("mem_showTexMemTags", "1");
    // No render service is set: the render panels must show their headers without one.
    GameServices services;
    services.text = &m_text;
    SetGameServices(services);
    EngineStatsOverlay::Draw();
    ResetGameServices();
    for (const char* header : {"^2Render Stats", "^2Render Memory", "^2Render Structs", "^2Textures Tag"}) {
        SCOPED_TRACE(header);
        EXPECT_NE(m_text.Find(header), nullptr);
    }
    EXPECT_EQ(m_text.Count("^5Global"), 2) << "the program's Global heap heads each column";
    // One draw opens three text runs, and the flushes must match them one for one.
    EXPECT_EQ(m_text.begins, 3);
    EXPECT_EQ(m_text.flushes, 3);
}

// The real program draws every panel through its debug text for a few
// frames, headless.
using StatsOverlayRun = test::GameRun;

// Turns the panels on together in the real program, which loads the debug text far more than the
// single-panel tests. Positions are not checked here; the exit code and the log decide.
TEST_F(StatsOverlayRun, EveryPanelDrawsInTheRunningGame) {
    ASSERT_EQ(
        Run({"-logFull", "-concmd",
             "g_showFpsStats 2; script_showStats 1; g_showViewStats 1; r_showStats 1; r_showMemStats 1; "
             "r_showStructStats 1; mem_showStats 2; mem_showTags 1; mem_showTexMemTags 1; ed_safeFrame 1; "
             "g_showSmallAxis 1; file_logAccess 1; wait 5; quit"}),
        0)
        << Stderr();
    const std::string log = GameLog();
    // The bare word ERROR matches wherever it stands in a log line. The last text would mean that
    // the panels printed more quads than the debug text can hold.
    for (const char* absent : {"ERROR", "Script error", "further quads are dropped"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(log.find(absent), std::string::npos) << log;
    }
}

} // namespace
} // namespace kyv
