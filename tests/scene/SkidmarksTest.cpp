// Skid marks over the generated floor level: the slot table (128 slots,
// returned slots first, stops of slots not in use) and the overlay's count
// of slots in use, reports too short or
// along the normal, the single live segment of a straight strip, the
// fade-in and fade-out of the alpha, pauses, the world wrap seam, a frame
// without request slots, and the segments of a winding strip joining
// without gaps or overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DecalSceneSupport.h"

namespace kyv::test {
namespace {

constexpr Vec3 kSkidUp{0, 1, 0};
constexpr Vec3 kSkidAlongX{1, 0, 0};
constexpr float kSkidWidth = 0.5f; // half width 0.25

bool Inside(const DecalRequest& r, const Vec3& p, float tolerance) {
    for (const DecalPlane& plane : r.m_planes)
        if (Dot(plane.m_normal, p) - plane.m_d < tolerance) return false;
    return true;
}

class SkidmarksTest : public DecalSceneFixture {
protected:
    void SetUp() override {
        DecalSceneFixture::SetUp();
        ASSERT_TRUE(LoadLevel(MakeFloorLevel()));
    }
    static int32_t Start(const Vec3& p, const Vec3& d = kSkidAlongX) {
        return Skidmarks_StartWheel(p, kSkidUp, d, kSkidWidth, "skid");
    }
    static const SkidmarkWheel& Wheel(int32_t slot) {
        static const SkidmarkWheel none{};
        const SkidmarkWheel* w = Skidmarks_GetWheel(slot);
        EXPECT_NE(w, nullptr) << slot;
        return w != nullptr ? *w : none;
    }
    // The request of the latest report that drew.
    const DecalRequest& LastRequest() const {
        const uint32_t taken = m_decals.GetRequestSlotsTaken();
        EXPECT_GT(taken, 0u);
        return m_decals.GetRequestSlot(taken > 0 ? taken - 1 : 0);
    }
};

TEST_F(SkidmarksTest, StartingAWheelSetsUpAFadingInStripAcrossThePoint) {
    EXPECT_EQ(Skidmarks_StartWheel({2, 0, 2}, kSkidUp, kSkidAlongX, kSkidWidth, "nope"), -1);
    EXPECT_EQ(Skidmarks_StartWheel({2, 0, 2}, kSkidUp, kSkidAlongX, 0.0f, "skid"), -1);
    EXPECT_EQ(Skidmarks_StartWheel({2, 0, 2}, kSkidUp, kSkidAlongX, kSkidWidth, nullptr), -1);
    EXPECT_EQ(Skidmarks_SlotsHandedOut(), 0u);
    const int32_t slot = Start({2, 0, 2});
    ASSERT_EQ(slot, 0);
    const SkidmarkWheel& w = Wheel(slot);
    EXPECT_EQ(w.m_description, m_decals.FindDescription("skid"));
    EXPECT_EQ(w.m_startPoint, (Vec3{2, 0, 2}));
    EXPECT_EQ(w.m_lastPoint, (Vec3{2, 0, 2}));
    EXPECT_EQ(w.m_halfWidth, 0.25f);
    EXPECT_EQ(w.m_alpha, 0.0f);
    EXPECT_EQ(w.m_v, 0.0f);
    EXPECT_EQ(w.m_active, 1);
    EXPECT_EQ(w.m_fadingIn, 1);
    EXPECT_EQ(w.m_fadingOut, 0);
    // Left and right of the travel direction (+X) seen from above (+Y).
    EXPECT_TRUE(Vec3::IsNear(w.m_leftEdge, {2, 0, 1.75f}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(w.m_rightEdge, {2, 0, 2.25f}, 1e-5f));
}

TEST_F(SkidmarksTest, SlotsRunOutAfter128AndAStopGivesOneBack) {
    for (int32_t i = 0; i < int32_t(kSkidmarkSlots); ++i) ASSERT_EQ(Start({2, 0, 2}), i);
    EXPECT_EQ(Start({2, 0, 2}), -1);
    Skidmarks_StopWheel(5);
    Skidmarks_StopWheel(5); // a second stop changes nothing
    EXPECT_EQ(Skidmarks_SlotsReturned(), 1u);
    EXPECT_EQ(Start({2, 0, 2}), 5);
    EXPECT_EQ(Start({2, 0, 2}), -1);
    // Slots out of range change nothing either.
    for (int32_t bad : {-1, 128, 1000}) {
        Skidmarks_StopWheel(bad);
        Skidmarks_PauseWheel(bad);
        Skidmarks_ResumeWheel(bad);
        Skidmarks_AddSegment(bad, {3, 0, 2}, kSkidUp, kSkidAlongX, true);
    }
    EXPECT_EQ(Skidmarks_SlotsReturned(), 0u);
    EXPECT_EQ(m_decals.GetRequestSlotsTaken(), 0u);
    // The scene's reset forgets every slot; slots not handed out since do
    // nothing.
    GetScene().ResetDynamic();
    EXPECT_EQ(Skidmarks_SlotsHandedOut(), 0u);
    EXPECT_EQ(Skidmarks_GetWheel(0), nullptr);
    Skidmarks_StopWheel(0);
    EXPECT_EQ(Skidmarks_SlotsReturned(), 0u);
    EXPECT_EQ(Start({2, 0, 2}), 0);
}

// The scene overlay's "skidmarks" line: the slots handed out less those
// returned and not taken again.
TEST_F(SkidmarksTest, StatsShowTheSlotsInUse) {
    const auto shown = [] {
        std::string line;
        float y = 0.0f;
        GetScene().DrawStats(
            y,
            [](void* context, float, float, uint32_t, const char* text) {
                if (std::strncmp(text, "skidmarks", 9) == 0) *static_cast<std::string*>(context) = text;
            },
            &line);
        return line;
    };
    CvarOverride showStats("scene_showStats", "1");
    EXPECT_EQ(shown(), "skidmarks   0");
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Start({2, 0, 2}), i);
    EXPECT_EQ(shown(), "skidmarks   3");
    Skidmarks_StopWheel(1);
    Skidmarks_StopWheel(2);
    EXPECT_EQ(shown(), "skidmarks   1");
    EXPECT_EQ(Start({2, 0, 2}), 2);
    EXPECT_EQ(shown(), "skidmarks   2");
    GetScene().ResetDynamic();
    EXPECT_EQ(shown(), "skidmarks   0");
}

// Reports closer than 0.1 to the segment start, or straight along the
// normal, only record the report.
TEST_F(SkidmarksTest, ShortMovesAddNothingUntilTheWheelIsPastATenth) {
    const int32_t slot = Start({2, 0, 2});
    struct Report {
        Vec3 point;
        uint32_t requests; // taken so far
    };
    const Report reports[] = {{{2.05f, 0, 2}, 0}, {{2.1f, 0, 2}, 0}, {{2, 0.5f, 2}, 0}, {{2.15f, 0, 2}, 1}};
    for (const Report& r : reports) {
        SCOPED_TRACE(r.point.x);
        Skidmarks_AddSegment(slot, r.point, kSkidUp, kSkidAlongX, false);
        EXPECT_EQ(m_decals.GetRequestSlotsTaken(), r.requests);
        EXPECT_EQ(Wheel(slot).m_lastPoint, r.point);
        EXPECT_EQ(Wheel(slot).m_startPoint, (Vec3{2, 0, 2}));
    }
    EXPECT_EQ(m_decals.GetFrameRequestCount(), 1u); // the live segment on one floor
}

TEST_F(SkidmarksTest, AStraightStripKeepsOneLiveSegmentUntilItIsClosed) {
    const int32_t slot = Start({1, 0, 2});
    for (float x = 1.5f; x <= 13.0f; x += 0.5f) {
        SCOPED_TRACE(x);
        ClearDecals(); // a new frame
        Skidmarks_AddSegment(slot, {x, 0, 2}, kSkidUp, kSkidAlongX, false);
        EXPECT_EQ(Wheel(slot).m_startPoint, (Vec3{1, 0, 2}));
        EXPECT_EQ(m_decals.GetJobCount(), 0u);
        EXPECT_EQ(m_decals.GetFrameRequestCount(), uint32_t(std::floor(x / kFloorLevelCell)) + 1);
        // Fading in: from the start's alpha 0 to 0.3 per unit.
        const DecalRequest& r = LastRequest();
        EXPECT_EQ(r.m_alphaFar, 0.0f);
        EXPECT_NEAR(r.m_alphaNear, 0.3f * (x - 1.0f), 1e-5f);
        EXPECT_NEAR(r.m_vScale, (x - 1.0f) / 0.25f, 1e-4f);
    }
    ClearDecals();
    Skidmarks_AddSegment(slot, {13, 0, 2}, kSkidUp, kSkidAlongX, true);
    EXPECT_EQ(Wheel(slot).m_startPoint, (Vec3{13, 0, 2}));
    EXPECT_EQ(m_decals.GetFrameRequestCount(), 0u);
    EXPECT_EQ(m_decals.GetJobCount(), 4u); // the four floor cells along x 1..13
}

// Finished segments of length 1: the alpha grows 0.3 a unit from 0 and
// stops growing once it is past 1.
TEST_F(SkidmarksTest, TheFadeInGrowsTheAlphaUntilItPassesOne) {
    const int32_t slot = Start({1, 0, 2});
    struct Step {
        float far, near, after;
        uint8_t fadingIn;
    };
    const Step steps[] = {{0.0f, 0.3f, 0.3f, 1},
                          {0.3f, 0.6f, 0.6f, 1},
                          {0.6f, 0.9f, 0.9f, 1},
                          {0.9f, 1.2f, 1.2f, 0},
                          {1.2f, 1.2f, 1.2f, 0}};
    float x = 1.0f;
    for (const Step& s : steps) {
        SCOPED_TRACE(x);
        x += 1.0f;
        ClearDecals();
        Skidmarks_AddSegment(slot, {x, 0, 2}, kSkidUp, kSkidAlongX, true);
        ASSERT_EQ(m_decals.GetRequestSlotsTaken(), 1u);
        EXPECT_NEAR(LastRequest().m_alphaFar, s.far, 1e-5f);
        EXPECT_NEAR(LastRequest().m_alphaNear, s.near, 1e-5f);
        EXPECT_NEAR(Wheel(slot).m_alpha, s.after, 1e-5f);
        EXPECT_EQ(Wheel(slot).m_fadingIn, s.fadingIn);
        EXPECT_GE(m_decals.GetJobCount(), 1u);
    }
    // Neither fading: the live end ramps from 0 at the wheel.
    ClearDecals();
    Skidmarks_AddSegment(slot, {x + 0.4f, 0, 2}, kSkidUp, kSkidAlongX, false);
    EXPECT_NEAR(LastRequest().m_alphaFar, 0.8f, 1e-5f);
    EXPECT_EQ(LastRequest().m_alphaNear, 0.0f);
}

// A pause closes the live segment only when it is longer than sqrt(0.1);
// the fade-out then runs with the next report, which here ends the strip
// (its alpha reaches 0), and the report after that starts it afresh.
TEST_F(SkidmarksTest, APauseFadesTheStripOutFromTheNextReport) {
    for (float before : {0.2f, 0.5f}) {
        SCOPED_TRACE(before);
        Skidmarks_Reset();
        ClearDecals();
        const int32_t slot = Start({2, 0, 2});
        Skidmarks_AddSegment(slot, {2 + before, 0, 2}, kSkidUp, kSkidAlongX, false);
        ClearDecals();
        Skidmarks_PauseWheel(slot);
        const bool closed = before * before > 0.1f;
        EXPECT_EQ(m_decals.GetJobCount() > 0, closed);
        EXPECT_EQ(Wheel(slot).m_startPoint, (Vec3{closed ? 2 + before : 2.0f, 0, 2}));
        EXPECT_EQ(Wheel(slot).m_fadingOut, 1);
        EXPECT_EQ(Wheel(slot).m_fadingIn, 0);
        EXPECT_EQ(Wheel(slot).m_active, 1);

        ClearDecals();
        Skidmarks_AddSegment(slot, {3.2f, 0, 2}, kSkidUp, kSkidAlongX, false);
        EXPECT_LE(LastRequest().m_alphaNear, 0.0f);
        EXPECT_EQ(m_decals.GetJobCount(), 1u); // finished by the fade-out
        EXPECT_EQ(Wheel(slot).m_active, 0);
        EXPECT_EQ(Wheel(slot).m_fadingOut, 0);

        ClearDecals();
        Skidmarks_AddSegment(slot, {5, 0, 2}, kSkidUp, kSkidAlongX, false);
        EXPECT_EQ(m_decals.GetRequestSlotsTaken(), 0u);
        EXPECT_EQ(Wheel(slot).m_startPoint, (Vec3{5, 0, 2}));
        Skidmarks_ResumeWheel(slot);
        EXPECT_EQ(Wheel(slot).m_active, 1);
        EXPECT_EQ(Wheel(slot).m_fadingIn, 1);
    }
}

// The level wraps every 16 in Z: a report at z 0.3 after a start at z 15.8
// continues the strip from its copy at z 16.3; once the segment is closed
// the strip goes on from the reported point, its corners beside it.
TEST_F(SkidmarksTest, AReportAcrossTheWrapSeamContinuesFromTheNearestCopy) {
    const Vec3 alongZ{0, 0, 1};
    const int32_t slot = Start({4, 0, 15.8f}, alongZ);
    Skidmarks_AddSegment(slot, {4, 0, 0.3f}, kSkidUp, alongZ, false);
    EXPECT_TRUE(Vec3::IsNear(LastRequest().m_centre, {4, 0, 16.05f}, 1e-4f));
    EXPECT_NEAR(LastRequest().m_halfSizes.y, 0.25f, 1e-4f);
    Skidmarks_AddSegment(slot, {4, 0, 0.4f}, kSkidUp, alongZ, true);
    EXPECT_TRUE(Vec3::IsNear(LastRequest().m_centre, {4, 0, 16.1f}, 1e-4f));
    const SkidmarkWheel& w = Wheel(slot);
    EXPECT_EQ(w.m_startPoint, (Vec3{4, 0, 0.4f}));
    EXPECT_TRUE(Vec3::IsNear(w.m_leftEdge, {4.25f, 0, 0.4f}, 1e-4f));
    EXPECT_TRUE(Vec3::IsNear(w.m_rightEdge, {3.75f, 0, 0.4f}, 1e-4f));
}

TEST_F(SkidmarksTest, WithoutARequestSlotAReportLeavesTheStripAsItWas) {
    const int32_t slot = Start({2, 0, 2});
    Skidmarks_AddSegment(slot, {2.5f, 0, 2}, kSkidUp, kSkidAlongX, false);
    while (m_decals.TakeRequestSlot() != nullptr) {
    }
    const SkidmarkWheel before = Wheel(slot);
    Skidmarks_AddSegment(slot, {3.5f, 0, 2.5f}, kSkidUp, Vec3{0, 0, 1}, true);
    EXPECT_EQ(std::memcmp(&before, &Wheel(slot), sizeof before), 0);
    EXPECT_EQ(m_decals.GetJobCount(), 0u);
}

// A strip along z = 8 + 2 sin(x / 2): each finished segment's sides meet
// the previous segment's end corners; every point of its path lies in one
// segment (none where two meet at a joint), points 0.15 aside too, and
// points a whole width aside in none.
TEST_F(SkidmarksTest, SegmentsOfAWindingStripJoinWithoutGapsOrOverlaps) {
    auto pathZ = [](float x) { return 8.0f + 2.0f * std::sin(0.5f * (x - 2.0f)); };
    auto pathDirection = [](float x) {
        return Vec3{1.0f, 0.0f, std::cos(0.5f * (x - 2.0f))}.GetNormalized();
    };
    const int32_t slot = Start({2, 0, pathZ(2)}, pathDirection(2));
    std::vector<DecalRequest> segments;
    const float end = 14.0f;
    for (float x = 2.2f; x <= end + 1e-3f; x += 0.2f) {
        ClearDecals();
        const SkidmarkWheel before = Wheel(slot);
        Skidmarks_AddSegment(slot, {x, 0, pathZ(x)}, kSkidUp, pathDirection(x), x > end - 1e-3f);
        if (Wheel(slot).m_startPoint == before.m_startPoint) continue;
        // A finished segment: its sides run from its start corners to its
        // end corners, where the next segment starts.
        const DecalRequest& r = LastRequest();
        const DecalPlane& left = r.m_planes[kDecalPlaneUMin];
        const DecalPlane& right = r.m_planes[kDecalPlaneUMax];
        const DecalPlane& endPlane = r.m_planes[kDecalPlaneVMax];
        for (const Vec3& corner : {before.m_leftEdge, Wheel(slot).m_leftEdge})
            EXPECT_NEAR(Dot(left.m_normal, corner), left.m_d, 1e-4f) << x;
        for (const Vec3& corner : {before.m_rightEdge, Wheel(slot).m_rightEdge})
            EXPECT_NEAR(Dot(right.m_normal, corner), right.m_d, 1e-4f) << x;
        for (const Vec3& corner : {Wheel(slot).m_leftEdge, Wheel(slot).m_rightEdge})
            EXPECT_NEAR(Dot(endPlane.m_normal, corner), endPlane.m_d, 1e-4f) << x;
        segments.push_back(r);
    }
    ASSERT_GE(segments.size(), 4u); // the strip turns: several segments
    for (float x = 2.05f; x < end - 0.05f; x += 0.01f) {
        const Vec3 centre{x, 0, pathZ(x)};
        const Vec3 direction = pathDirection(x);
        const Vec3 aside = Cross(direction, kSkidUp).GetNormalized();
        for (float offset : {0.0f, -0.15f, 0.15f}) {
            const Vec3 p = centre + aside * offset;
            uint32_t loose = 0, strict = 0;
            for (const DecalRequest& s : segments) {
                loose += Inside(s, p, -1e-4f);
                strict += Inside(s, p, 1e-4f);
            }
            EXPECT_GE(loose, 1u) << x << " " << offset;
            EXPECT_LE(strict, 1u) << x << " " << offset;
        }
        for (float offset : {-0.5f, 0.5f}) {
            const Vec3 p = centre + aside * offset;
            for (const DecalRequest& s : segments) EXPECT_FALSE(Inside(s, p, 1e-4f)) << x << " " << offset;
        }
    }
}

} // namespace
} // namespace kyv::test
