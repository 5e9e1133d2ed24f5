// Render statistics over the recording device: draw calls and primitives by
// primitive kind, switches counted only when they reach the device, the
// frame end that publishes the counters, the counts records of live
// resources, and the time stamps of default report names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BuffersTestSupport.h"
#include "render/RenderStates.h"
#include "render/RenderStats.h"

namespace kyv::rend::test {
namespace {

// Fixture for tests that read the shared render counters. Each geometry built through Make is
// recorded in m_geometries, so a test may stop at a failed ASSERT and still have it destroyed.
class RenderStatsTest : public BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        // Comes after the base set-up, so that nothing counted there shows up in a test's figures.
        ResetRenderCounters();
    }
    void TearDown() override {
        // The geometries go before the base fixture is torn down, and the list is emptied so that
        // no pointer to a destroyed geometry stays behind.
        for (Geometry* g : m_geometries) DestroyGeometry(g);
        m_geometries.clear();
        // Drops TestClock even when the stamp test stopped half-way; otherwise later tests would
        // read its fixed time.
        SetStampClock(nullptr);
        BuffersTest::TearDown();
    }

    // A static geometry of the kX format with every index written in order.
    Geometry* Make(uint32_t vertices, uint32_t indices, uint32_t primitive, bool dynamic = false) {
        Geometry* g = dynamic ? CreateGeometryRewrite(vertices, indices, primitive, kX)
                              : CreateGeometry(vertices, indices, primitive, kX);
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        // Recorded before the lock, so a geometry whose Lock fails is still destroyed in TearDown.
        m_geometries.push_back(g);
        // A geometry without indices asks for 0 of them instead of -1. The loops below run over
        // the counts the writer reports, not over the arguments of Make.
        GeometryWriter* w = g->Lock(-1, 0, 0, indices ? -1 : 0, 0);
        EXPECT_NE(w, nullptr);
        if (!w) return g;
        for (uint32_t i = 0; i < w->VerticesLocked(); ++i) w->WriteElement(kSlotPosition, float(i), 0, 0, 1);
        // The modulo keeps each index below the vertex count: 6 indices over 4 vertices become 0,
        // 1, 2, 3, 0, 1. A caller that asks for indices must therefore pass at least one vertex.
        for (uint32_t i = 0; i < w->IndicesLocked(); ++i) w->WriteIndex(uint16_t(i % vertices));
        g->Unlock();
        return g;
    }

    std::vector<Geometry*> m_geometries;
};

// Each row draws one geometry once and checks which draw counter rose and how many primitives were
// added. Both the index count and the vertex count can decide the number of primitives, depending
// on whether the geometry is indexed.
TEST_F(RenderStatsTest, DrawCallsCountTheirPrimitivesByKind) {
    struct Case {
        const char* name;
        uint32_t primitive;
        uint32_t vertices, indices;
        uint32_t drawCount; // 0: the whole geometry
        bool indexed;
        uint32_t primitives;
    };
    // Lists divide and drop the remainder: 7 vertices give 7 / 3 = 2 triangles, 5 give 5 / 2 = 2
    // lines. Strips lose their lead-in: 5 - 2 = 3 triangles, 4 - 1 = 3 lines. Indexed rows count
    // indices, so 6 give 2 triangles although there are only 4 vertices.
    const Case cases[] = {
        {"indexed triangle list", kPrimTriangleList, 4, 6, 0, true, 2},
        {"part of an indexed list", kPrimTriangleList, 4, 6, 3, true, 1},
        {"plain triangle list", kPrimTriangleList, 7, 0, 0, false, 2},
        {"triangle strip", kPrimTriangleStrip, 5, 0, 0, false, 3},
        {"line strip", kPrimLineStrip, 4, 0, 0, false, 3},
        {"line list", kPrimLineList, 5, 0, 0, false, 2},
        {"point list", kPrimPointList, 5, 0, 0, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters add up over draws, so each row starts from zero and can expect absolute
        // numbers.
        ResetRenderCounters();
        Geometry* g = Make(c.vertices, c.indices, c.primitive);
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->Draw(kPrimOwn, 0, c.drawCount));
        const RenderCounters counters = GetRunningCounters();
        EXPECT_EQ(counters.indexedDraws, c.indexed ? 1u : 0u);
        EXPECT_EQ(counters.plainDraws, c.indexed ? 0u : 1u);
        EXPECT_EQ(counters.Draws(), 1u);
        EXPECT_EQ(counters.primitives, c.primitives);
    }
    // A draw that does not reach the device counts nothing.
    ResetRenderCounters();
    // Two vertices make 2 / 3 = 0 triangles, so Draw returns false and neither draw counter may
    // move.
    Geometry* pair = Make(2, 0, kPrimTriangleList);
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(pair->Draw(kPrimOwn, 0, 0));
    EXPECT_EQ(GetRunningCounters().Draws(), 0u);
}

TEST_F(RenderStatsTest, TheFrameEndPublishesTheCountersAndStartsAgainAtZero) {
    Geometry* g = Make(4, 6, kPrimTriangleList);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0));
    ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0));
    EXPECT_EQ(GetFrameCounters().Draws(), 0u) << "nothing is published before the frame ends";

    // Moves the running counters to the published ones: two draws of 6 indices are 2 indexed draws
    // and 2 * 2 = 4 triangles.
    EndFrame();
    RenderCounters last = GetFrameCounters();
    EXPECT_EQ(last.indexedDraws, 2u);
    EXPECT_EQ(last.primitives, 4u);
    EXPECT_EQ(GetRunningCounters().Draws(), 0u);
    EXPECT_EQ(GetRunningCounters().primitives, 0u);

    // The published values must be replaced by zeros here, not kept from the frame before.
    EndFrame(); // an empty frame
    last = GetFrameCounters();
    EXPECT_EQ(last.Draws(), 0u);
    EXPECT_EQ(last.primitives, 0u);
}

TEST_F(RenderStatsTest, SwitchesCountOnlyWhatReachesTheDevice) {
    // A state left in the cache by earlier code could equal the first value set below, which would
    // then not be sent. Forgetting states and bindings first makes the expected counts independent
    // of what ran before, and the counters are reset last.
    InvalidateRenderStateCache();
    M().ResetBindings();
    ResetRenderCounters();

    SetRenderStateCached(1, gfx::RS_ZEnable);
    SetRenderStateCached(1, gfx::RS_ZEnable); // cached: not sent
    SetRenderStateCached(0, gfx::RS_ZEnable);
    SetSamplerStateCached(0, 1, 2);
    SetSamplerStateCached(0, 1, 2);
    const float constant[4] = {1, 2, 3, 4};
    // Constants are counted per call: one vertex call, then two pixel calls with the same data but
    // a different second argument.
    SetVertexShaderConstants(constant, 0, 1);
    SetPixelShaderConstants(constant, 0, 1);
    SetPixelShaderConstants(constant, 1, 1);

    Geometry* g = Make(4, 6, kPrimTriangleList);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0));
    ASSERT_TRUE(g->Draw(kPrimOwn, 0, 0)); // streams, indices and declaration stay bound

    const RenderCounters counters = GetRunningCounters();
    struct Case {
        RenderSwitch which;
        uint32_t expected;
    };
    // RenderState is 2 because the values 1, 1, 0 hold one repeat, and SamplerState is 1 because
    // its second call repeats the first. The two draws bind their buffers and declaration once.
    // Count is no real switch, and reading it must give 0.
    const Case cases[] = {
        {RenderSwitch::RenderState, 2}, {RenderSwitch::SamplerState, 1}, {RenderSwitch::VsConstant, 1},
        {RenderSwitch::PsConstant, 2},  {RenderSwitch::IndexBuffer, 1},  {RenderSwitch::VertexBuffer, 1},
        {RenderSwitch::VertexDecl, 1},  {RenderSwitch::Matrix, 0},       {RenderSwitch::Count, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.which));
        EXPECT_EQ(counters.Switch(c.which), c.expected);
    }
    CountRenderSwitch(RenderSwitch::Count); // ignored, nothing written past the table
    EXPECT_EQ(GetRunningCounters().Switch(RenderSwitch::QueryUsed), 0u);
}

// Compares differences against a snapshot taken first, so resources that already exist do not
// matter.
TEST_F(RenderStatsTest, TheCountsRecordsFollowTheLiveResources) {
    StructStats before;
    GetStructStats(before);
    RenderMemoryStats memoryBefore;
    GetRenderMemoryStats(memoryBefore);

    ASSERT_NE(Make(100, 6, kPrimTriangleList), nullptr);
    ASSERT_NE(Make(50, 0, kPrimTriangleList), nullptr);  // shares the 12-byte vertex pool
    ASSERT_NE(Make(30, 0, kPrimTriangleList, true), nullptr); // a ring buffer of its own

    StructStats after;
    GetStructStats(after);
    EXPECT_EQ(after.geometries, before.geometries + 3);
    EXPECT_EQ(after.staticBufferPools, before.staticBufferPools + 2); // one vertex pool, one index pool
    EXPECT_EQ(after.dynamicBuffers, before.dynamicBuffers + 1);

    RenderMemoryStats memory;
    GetRenderMemoryStats(memory);
    EXPECT_EQ(memory.staticVertexBuffers, memoryBefore.staticVertexBuffers + 1);
    // A static pool counts with its full capacity, however little is used: the 100 and 50 vertices
    // share one buffer of kStaticVertexCapacity vertices at 12 bytes each.
    EXPECT_EQ(memory.staticVertexBytes, memoryBefore.staticVertexBytes + uint64_t(kStaticVertexCapacity) * 12);
    EXPECT_EQ(memory.staticIndexBytes, memoryBefore.staticIndexBytes + uint64_t(kStaticIndexCapacity) * 2);
    EXPECT_EQ(memory.dynamicVertexBuffers, memoryBefore.dynamicVertexBuffers + 1);
    // The dynamic buffer is only as large as its geometry: 30 * 12 = 360 bytes.
    EXPECT_EQ(memory.dynamicVertexBytes, memoryBefore.dynamicVertexBytes + 30u * 12);

    // Destroyed here and not left to TearDown, so that the drop in the counts can be checked. The
    // list must be cleared afterwards, or TearDown would destroy the same geometries again.
    for (Geometry* g : m_geometries) DestroyGeometry(g);
    m_geometries.clear();
    GetStructStats(after);
    EXPECT_EQ(after.geometries, before.geometries);
    EXPECT_EQ(after.staticBufferPools, before.staticBufferPools);
    EXPECT_EQ(after.dynamicBuffers, before.dynamicBuffers);
}

// The clock the stamp tests set.
StampTime g_testTime;
// SetStampClock takes a plain function, so the time to report is passed through g_testTime.
StampTime TestClock() {
    return g_testTime;
}

TEST_F(RenderStatsTest, StampsCountTheMonthFromZero) {
    struct Case {
        StampTime time;
        const char* stamp;
    };
    // The month is printed as stored, so March (2) appears as 02, while the day is printed as
    // people count it.
    const Case cases[] = {
        {{2, 9, 14, 5}, "02.09-14.05"},   // 9 March, 14:05
        {{0, 1, 0, 0}, "00.01-00.00"},    // 1 January, midnight
        {{11, 31, 23, 59}, "11.31-23.59"}, // 31 December
    };
    SetStampClock(&TestClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        g_testTime = c.time;
        // A stamp has 11 characters, so 12 bytes are enough with the terminator.
        char stamp[16];
        ASSERT_TRUE(FormatDumpStamp(stamp, sizeof stamp));
        EXPECT_STREQ(stamp, c.stamp);
        char name[128];
        ASSERT_TRUE(FormatStampedName(name, sizeof name, "r_dumpTexturesStats", "texStats"));
        // For the first row the full name is "r_dumpTexturesStats texStats-02.09-14.05.log".
        EXPECT_EQ(std::string(name), std::string("r_dumpTexturesStats texStats-") + c.stamp + ".log");
    }

    // A buffer too small, or a missing argument, gives an empty text.
    g_testTime = cases[0].time;
    // The prefix r_dumpVbStats alone has 13 characters, so the name cannot fit.
    char small[12];
    EXPECT_FALSE(FormatStampedName(small, sizeof small, "r_dumpVbStats", "vbStats"));
    EXPECT_STREQ(small, "");
    // Exactly one byte short: the 11 characters would fit, but not their terminator.
    char tight[11];
    EXPECT_FALSE(FormatDumpStamp(tight, sizeof tight));
    EXPECT_STREQ(tight, "");
    // Starts non-empty, so the check below proves that the call itself clears the text.
    char name[64] = "x";
    EXPECT_FALSE(FormatStampedName(name, sizeof name, nullptr, "vbStats"));
    EXPECT_STREQ(name, "");

    // Without a test clock the stamp reads the local time.
    SetStampClock(nullptr);
    // The real time is unknown to the test, so only its ranges are checked.
    const StampTime now = GetStampTime();
    EXPECT_GE(now.month, 0);
    EXPECT_LE(now.month, 11);
    EXPECT_GE(now.day, 1);
}

} // namespace
} // namespace kyv::rend::test
