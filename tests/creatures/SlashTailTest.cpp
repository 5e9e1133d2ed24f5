// The slash tail without a renderer: the segments of successive swings, the
// still blade, feeding past the end, the smoothing sample on a fast turn,
// the ring's wrap-around, the strip's 47-sample cap and the save image.
#include <gtest/gtest.h>

#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "creatures/weapons/SlashTail.h"

namespace kyv::game {
namespace {

constexpr float kStep = 0.012f;

class SlashTailTest : public ::testing::Test {
protected:
    void SetUp() override { m_savedTime = GetGameTimer().GetGameTime(); }
    void TearDown() override { GetGameTimer().SetGameTime(m_savedTime); }

    // One melee step at game time `time`: the game clock is there too.
    static void Feed(SlashTail& tail, const Vec3& nearEdge, const Vec3& farEdge, float time) {
        GetGameTimer().SetGameTime(time);
        tail.Update(nearEdge, farEdge, time, kStep);
    }
    // A swing whose blade moves 0.5 along x each step (every step after the
    // first adds a smoothing sample: steps + 2 samples in all), from x0,
    // `steps` steps dt apart from time t0; stopped at the end.
    static void Swing(SlashTail& tail, float t0, int steps, float x0 = 0.0f, float dt = kStep) {
        tail.Begin(t0 + 1.0f);
        for (int i = 0; i < steps; ++i) {
            const float x = x0 + 0.5f * float(i);
            Feed(tail, Vec3{x, 0.0f, 0.0f}, Vec3{x, 1.0f, 0.0f}, t0 + dt * float(i));
        }
        tail.Stop();
    }
    static uint32_t Samples(const SlashTail::StripRun* runs, uint32_t count) {
        uint32_t vertices = 0;
        for (uint32_t r = 0; r < count; ++r) vertices += runs[r].count;
        return vertices / 2;
    }

    float m_savedTime = 0.0f;
    SlashTail::StripVertex m_vertices[SlashTail::kMaxDrawnSamples * 2];
    SlashTail::StripRun m_runs[SlashTail::kSegmentCount];
};

TEST_F(SlashTailTest, ANewTailIsStoppedWithEveryRingSampleZeroAndDrawsNothing) {
    SlashTail tail;
    EXPECT_FALSE(tail.IsActive());
    EXPECT_EQ(tail.GetColor(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(tail.GetLifetime(), 0.3f);
    EXPECT_FALSE(tail.HasRenderResources());
    for (int32_t i = 0; i < SlashTail::kSampleCount; ++i) {
        EXPECT_EQ(tail.GetNearPoint(i), Vec3{});
        EXPECT_EQ(tail.GetSampleTime(i), 0.0f);
    }
    for (int32_t s = 0; s < SlashTail::kSegmentCount; ++s)
        EXPECT_EQ(tail.GetSegment(s).lastTime, SlashTail::kSegmentEnded);
    EXPECT_EQ(tail.BuildStrip(0.0f, m_vertices, m_runs), 0u);
    tail.Draw(); // no renderer: nothing happens
}

TEST_F(SlashTailTest, ANewSwingWithinTheLifetimeKeepsTheOldSegmentVisibleUntilItFades) {
    SlashTail tail;
    Swing(tail, 10.0f, 5);                  // last fed at 10.048
    Swing(tail, 10.1f, 4, 10.0f);           // a second swing 0.052 s later
    EXPECT_EQ(tail.GetCurrentSegment(), 2); // each stop moved on by one
    struct Case {
        float now;
        uint32_t runs;
        uint32_t samples;
    };
    // The first swing holds 2 + 5 samples, the second 2 + 4.
    const Case cases[] = {
        {10.14f, 2, 13},         // both visible, the new one first
        {10.34f, 2, 13},         // the old one still shows
        {10.36f, 1, 6},          // the old one has faded; the new one is left
        {10.136f + 0.31f, 0, 0}, // both have faded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const uint32_t runs = tail.BuildStrip(c.now, m_vertices, m_runs);
        ASSERT_EQ(runs, c.runs);
        EXPECT_EQ(Samples(m_runs, runs), c.samples);
        if (runs > 0) {
            // The newest swing comes first and ends at the newest sample.
            EXPECT_EQ(m_runs[0].count, 12u);
            EXPECT_EQ(m_vertices[11].position, tail.GetFarPoint(tail.GetNewestIndex()));
        }
    }
}

TEST_F(SlashTailTest, AStillBladeAddsNoSmoothingSampleAndOnlyRewritesTheNewest) {
    SlashTail tail;
    tail.Begin(20.0f);
    const Vec3 nearEdge{1.0f, 2.0f, 3.0f}, farEdge{1.0f, 3.0f, 3.0f};
    Feed(tail, nearEdge, farEdge, 10.0f);
    const int32_t newest = tail.GetNewestIndex();
    EXPECT_EQ(newest, 3); // the start at 1 and 2, the moving end at 3
    EXPECT_EQ(tail.GetSegment(0).firstSample, 1);
    for (int i = 1; i <= 10; ++i) {
        // A tremble well under the smoothing distance.
        Feed(tail, nearEdge, farEdge + Vec3{0.01f * float(i % 2), 0.0f, 0.0f}, 10.0f + kStep * float(i));
        EXPECT_EQ(tail.GetNewestIndex(), newest);
    }
    EXPECT_FLOAT_EQ(tail.GetSampleTime(newest), 10.0f + kStep * 10.0f);
    EXPECT_FLOAT_EQ(tail.GetSampleTime(newest - 1), 10.0f);
    EXPECT_FLOAT_EQ(tail.GetSegment(0).lastTime, 10.0f + kStep * 10.0f);
}

TEST_F(SlashTailTest, FeedingAfterTheEndTimeStopsWithoutAddingASample) {
    SlashTail tail;
    tail.Begin(10.05f);
    Feed(tail, Vec3{}, Vec3{0.0f, 1.0f, 0.0f}, 10.0f);
    Feed(tail, Vec3{}, Vec3{0.0f, 1.0f, 0.0f}, 10.05f); // at the end time: still fed
    ASSERT_TRUE(tail.IsActive());
    const int32_t newest = tail.GetNewestIndex();
    Feed(tail, Vec3{5.0f, 0.0f, 0.0f}, Vec3{5.0f, 1.0f, 0.0f}, 10.06f);
    EXPECT_FALSE(tail.IsActive());
    EXPECT_EQ(tail.GetNewestIndex(), newest);
    EXPECT_EQ(tail.GetFarPoint(newest), (Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(tail.GetSampleTime(newest), 10.05f);
    // The next segment is ended; the fed one stays visible.
    EXPECT_EQ(tail.GetCurrentSegment(), 1);
    EXPECT_EQ(tail.GetSegment(1).lastTime, SlashTail::kSegmentEnded);
    EXPECT_EQ(tail.BuildStrip(10.1f, m_vertices, m_runs), 1u);
    // Further feeding, and a second stop, change nothing.
    Feed(tail, Vec3{6.0f, 0.0f, 0.0f}, Vec3{6.0f, 1.0f, 0.0f}, 10.07f);
    tail.Stop();
    EXPECT_EQ(tail.GetNewestIndex(), newest);
    EXPECT_EQ(tail.GetCurrentSegment(), 1);
}

// The curve in its polynomial form, written apart from the tail's.
Vec3 CatmullRomReference(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
    const Vec3 a = p1 * 2.0f;
    const Vec3 b = p2 - p0;
    const Vec3 c = p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3;
    const Vec3 d = p1 * 3.0f - p0 - p2 * 3.0f + p3;
    return (a + b * t + c * (t * t) + d * (t * t * t)) * 0.5f;
}

void ExpectNear(const Vec3& got, const Vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST_F(SlashTailTest, AFastTurnInsertsASampleOnTheCatmullRomCurve) {
    SlashTail tail;
    tail.Begin(20.0f);
    // The blade points along +z from its near edge (near minus far).
    const Vec3 start{0.0f, 0.0f, 0.0f}, startFar{0.0f, 0.0f, -1.0f};
    Feed(tail, start, startFar, 10.0f);
    const int32_t first = tail.GetSegment(0).firstSample;

    struct Move {
        Vec3 nearEdge, farEdge;
        bool inserts;
    };
    // Far-edge moves just under and just over the square root of 0.025,
    // then two turns whose near edges move partly along the blade.
    const Move moves[] = {
        {Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.15f, 0.0f, -1.0f}, false},
        {Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.16f, 0.0f, -1.0f}, true},
        {Vec3{0.3f, 0.0f, 0.3f}, Vec3{0.6f, 0.0f, -0.9f}, true},
        {Vec3{0.9f, 0.2f, 0.4f}, Vec3{1.5f, 0.1f, -0.5f}, true},
    };
    float time = 10.0f;
    for (const Move& m : moves) {
        SCOPED_TRACE(m.farEdge.x);
        time += kStep;
        const int32_t newest = tail.GetNewestIndex();
        const int32_t previous = newest - 1, before = newest - 2;
        const Vec3 p0 = tail.GetNearPoint(before), p1 = tail.GetNearPoint(previous);
        const Vec3 f0 = tail.GetFarPoint(before), f1 = tail.GetFarPoint(previous);
        Feed(tail, m.nearEdge, m.farEdge, time);
        if (!m.inserts) {
            EXPECT_EQ(tail.GetNewestIndex(), newest);
            continue;
        }
        ASSERT_EQ(tail.GetNewestIndex(), newest + 1);
        const Vec3 blade = p0 - f0, moved = m.nearEdge - p0;
        const float lengths = blade.Length() * moved.Length();
        const float t = 1.0f - 0.9f * (lengths > 0.0f ? Dot(blade, moved) / lengths : 0.0f);
        const Vec3 nearLead = m.nearEdge + (m.nearEdge - p1) * 0.05f;
        const Vec3 farLead = m.farEdge + (m.farEdge - f1) * 0.05f;
        ExpectNear(tail.GetNearPoint(newest), CatmullRomReference(p0, p1, m.nearEdge, nearLead, t));
        ExpectNear(tail.GetFarPoint(newest), CatmullRomReference(f0, f1, m.farEdge, farLead, 1.0f));
        EXPECT_FLOAT_EQ(tail.GetSampleTime(newest), time - kStep);
        // The fed point is the new moving end.
        EXPECT_EQ(tail.GetNearPoint(newest + 1), m.nearEdge);
        EXPECT_FLOAT_EQ(tail.GetSampleTime(newest + 1), time);
    }
    EXPECT_EQ(tail.GetSegment(0).firstSample, first);
}

TEST_F(SlashTailTest, TheRingWrapsPastFortyEightSamplesAndDrawsTheNewest) {
    SlashTail tail;
    Swing(tail, 10.0f, 60); // 2 start samples + 59 smoothing samples + the moving end
    EXPECT_EQ(tail.GetNewestIndex(), (1 + 2 + 59) % SlashTail::kSampleCount);
    const int32_t newest = tail.GetNewestIndex();
    EXPECT_EQ(tail.GetNearPoint(newest), (Vec3{29.5f, 0.0f, 0.0f}));
    const uint32_t runs = tail.BuildStrip(10.0f + kStep * 59.0f, m_vertices, m_runs);
    ASSERT_EQ(runs, 1u);
    // The run goes from the segment's first index round to the newest: the
    // samples the ring still holds there, each older one before a newer one.
    EXPECT_LE(Samples(m_runs, runs), uint32_t(SlashTail::kMaxDrawnSamples));
    const uint32_t last = m_runs[0].first + m_runs[0].count - 1;
    EXPECT_EQ(m_vertices[last].position, tail.GetFarPoint(newest));
    for (uint32_t v = 2; v <= last; v += 2) EXPECT_LE(m_vertices[v].u, m_vertices[v - 2].u);
}

TEST_F(SlashTailTest, TheStripStopsAtFortySevenSamplesNewestSegmentFirst) {
    SlashTail tail;
    Swing(tail, 10.0f, 20, 0.0f, 0.005f);  // 22 samples, to 10.095
    Swing(tail, 10.1f, 30, 20.0f, 0.005f); // 32 samples, to 10.245
    const float now = 10.1f + 0.005f * 29.0f;
    const uint32_t runs = tail.BuildStrip(now, m_vertices, m_runs);
    ASSERT_EQ(runs, 2u);
    EXPECT_EQ(m_runs[0].first, 0u);
    EXPECT_EQ(m_runs[0].count, 64u);
    EXPECT_EQ(m_runs[1].first, 64u);
    EXPECT_EQ(m_runs[1].count, 2u * (47u - 32u)); // the old swing's first 15
    // Near edge then far edge, u the age over the lifetime.
    const int32_t first = tail.GetSegment(0).firstSample;
    EXPECT_EQ(m_vertices[64].position, tail.GetNearPoint(first));
    EXPECT_EQ(m_vertices[65].position, tail.GetFarPoint(first));
    EXPECT_FLOAT_EQ(m_vertices[64].u, (now - tail.GetSampleTime(first)) / 0.3f);
    EXPECT_EQ(m_vertices[64].v, 0.0f);
    EXPECT_EQ(m_vertices[65].v, 1.0f);
    // A longer lifetime changes only the coordinates.
    tail.SetLifetime(0.5f);
    ASSERT_EQ(tail.BuildStrip(now, m_vertices, m_runs), 2u);
    EXPECT_FLOAT_EQ(m_vertices[64].u, (now - tail.GetSampleTime(first)) / 0.5f);
}

// A tail in the middle of its second swing, with a colour.
void MakeBusyTail(SlashTail& tail) {
    tail.SetColor(0x70101015u);
    tail.Begin(11.0f);
    for (int i = 0; i < 6; ++i) {
        GetGameTimer().SetGameTime(10.0f + kStep * float(i));
        tail.Update(Vec3{float(i), 0.0f, 0.0f}, Vec3{float(i), 1.0f, 0.0f}, 10.0f + kStep * float(i), kStep);
    }
    tail.Stop();
    tail.Begin(12.0f);
    GetGameTimer().SetGameTime(10.2f);
    tail.Update(Vec3{0.0f, 0.0f, 1.0f}, Vec3{0.0f, 1.0f, 1.0f}, 10.2f, kStep);
}

TEST_F(SlashTailTest, TheSaveImageHoldsEveryFieldInOrderAndReadsBackWhole) {
    SlashTail tail;
    MakeBusyTail(tail);
    BinaryBuffer image;
    ASSERT_TRUE(tail.SaveState(image));
    ASSERT_EQ(image.GetSize(), SlashTail::kStateBytes);
    EXPECT_EQ(image.GetSize(), 1390u);
    const uint8_t* b = image.GetData();
    const auto i32 = [b](uint32_t at) {
        int32_t v;
        std::memcpy(&v, b + at, 4);
        return v;
    };
    const auto f32 = [b](uint32_t at) {
        float v;
        std::memcpy(&v, b + at, 4);
        return v;
    };
    EXPECT_EQ(b[0], 1); // active
    EXPECT_EQ(b[1], 0); // visible-start, taken by the update
    EXPECT_FLOAT_EQ(f32(2), 12.0f);
    EXPECT_FLOAT_EQ(f32(6), 0.3f);
    EXPECT_EQ(uint32_t(i32(10)), 0x70101015u);
    EXPECT_EQ(i32(14), tail.GetNewestIndex());
    const int32_t newest = tail.GetNewestIndex();
    EXPECT_FLOAT_EQ(f32(18 + 12 * newest + 8), 1.0f);       // its near point's z
    EXPECT_FLOAT_EQ(f32(18 + 576 + 12 * newest + 4), 1.0f); // its far point's y
    EXPECT_FLOAT_EQ(f32(18 + 1152 + 4 * newest), 10.2f);    // its time
    EXPECT_EQ(i32(1362), 1);                                // current segment
    EXPECT_FLOAT_EQ(f32(1366), 10.0f + kStep * 5.0f);       // segment 0: last fed
    EXPECT_EQ(i32(1370), 1);                                // its first sample
    EXPECT_FLOAT_EQ(f32(1374), 10.2f);                      // segment 1
    EXPECT_EQ(i32(1378), tail.GetSegment(1).firstSample);
    EXPECT_EQ(f32(1382), SlashTail::kSegmentEnded); // segment 2

    SlashTail back;
    ASSERT_TRUE(back.RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_TRUE(back.IsActive());
    EXPECT_EQ(back.GetColor(), 0x70101015u);
    BinaryBuffer again;
    ASSERT_TRUE(back.SaveState(again));
    ASSERT_EQ(again.GetSize(), image.GetSize());
    EXPECT_EQ(std::memcmp(again.GetData(), image.GetData(), image.GetSize()), 0);
    // The restored tail goes on where the saved one was.
    const uint32_t runs = back.BuildStrip(10.21f, m_vertices, m_runs);
    EXPECT_EQ(runs, tail.BuildStrip(10.21f, m_vertices, m_runs));
}

TEST_F(SlashTailTest, ARestoreRefusesIndicesOutOfRangeAndLeavesTheTailStopped) {
    SlashTail source;
    MakeBusyTail(source);
    BinaryBuffer image;
    ASSERT_TRUE(source.SaveState(image));
    struct Case {
        const char* what;
        uint32_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {"newest 48", 14, 48},    {"newest -1", 14, -1},         {"segment 3", 1362, 3},
        {"segment -1", 1362, -1}, {"first sample 48", 1370, 48}, {"last first sample -5", 1386, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer bad;
        ASSERT_TRUE(bad.Write(image.GetData(), image.GetSize()));
        std::memcpy(bad.GetData() + c.offset, &c.value, 4);
        SlashTail tail;
        MakeBusyTail(tail);
        EXPECT_FALSE(tail.RestoreState(bad));
        EXPECT_FALSE(tail.IsActive());
        EXPECT_EQ(tail.GetNewestIndex(), 0);
        EXPECT_EQ(tail.GetCurrentSegment(), 0);
        for (int32_t s = 0; s < SlashTail::kSegmentCount; ++s) {
            EXPECT_EQ(tail.GetSegment(s).lastTime, SlashTail::kSegmentEnded);
            EXPECT_EQ(tail.GetSegment(s).firstSample, 0);
        }
        EXPECT_EQ(tail.BuildStrip(10.21f, m_vertices, m_runs), 0u);
        // Fed again, it starts a clean swing.
        tail.Begin(20.0f);
        GetGameTimer().SetGameTime(10.3f);
        tail.Update(Vec3{}, Vec3{0.0f, 1.0f, 0.0f}, 10.3f, kStep);
        EXPECT_EQ(tail.GetNewestIndex(), 3);
    }
}

TEST_F(SlashTailTest, ACutImageKeepsWhatItHoldsAndAnswersFalse) {
    SlashTail source;
    MakeBusyTail(source);
    BinaryBuffer image;
    ASSERT_TRUE(source.SaveState(image));
    const uint32_t lengths[] = {0, 1, 14, 18, 600, 1366, 1389};
    for (const uint32_t length : lengths) {
        SCOPED_TRACE(length);
        BinaryBuffer cut;
        ASSERT_TRUE(cut.Write(image.GetData(), length));
        SlashTail tail;
        EXPECT_FALSE(tail.RestoreState(cut));
        EXPECT_LE(cut.GetReadPos(), length);
        // The items before the cut are taken.
        EXPECT_EQ(tail.GetColor(), length >= 14 ? 0x70101015u : 0xFFFFFFFFu);
        EXPECT_EQ(tail.GetNewestIndex(), length >= 18 ? source.GetNewestIndex() : 0);
        EXPECT_EQ(tail.GetCurrentSegment(), length >= 1366 ? 1 : 0);
    }
}

} // namespace
} // namespace kyv::game
