// The path record: the 48-point window, pops and lastId, joins, the
// remaining length, the point ahead and the save record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/BinaryBuffer.h"
#include "tests/world/ai/NavTestSupport.h"
#include "world/ai/NavMesh.h"

namespace kyv::ai {
namespace {

// A path of points along X at x = 10 * i, each with id 100 + i (or -1).
NavPath PathAlongX(int32_t count, bool withIds = true) {
    NavPath path;
    // Point 0 is the far end of the route and the last point pushed is the mover's end, so the
    // length (distance left to the far end) grows with the index: 0, 10, 20 and so on.
    for (int32_t i = 0; i < count; ++i)
        path.PushBack(Vec3{10.0f * float(i), 0.0f, 0.0f}, withIds ? 100 + i : -1, 10.0f * float(i),
                      i == 0 ? kNavPointFarEnd : 0);
    return path;
}

TEST(NavPathTest, PushBackPastFortyEightDropsTheFarEnd) {
    NavPath path;
    for (int32_t i = 0; i < 50; ++i) path.PushBack(Vec3{float(i), 0.0f, 0.0f}, i, float(i), 0);
    ASSERT_EQ(path.m_count, kNavPathPoints);
    // Fifty pushes into 48 slots have dropped ids 0 and 1, so index i now holds pushed point i +
    // 2. That puts x = 12 at index 10.
    EXPECT_EQ(path.m_points[0].id, 2);
    EXPECT_EQ(path.m_points[kNavPathPoints - 1].id, 49);
    EXPECT_FLOAT_EQ(path.m_points[10].position.x, 12.0f);
}

TEST(NavPathTest, PopBackKeepsTheLastIdOfPointsWithoutOne) {
    NavPath path;
    path.PushBack(Vec3{}, 7, 0.0f, 0);
    path.PushBack(Vec3{}, -1, 0.0f, 0);
    path.PushBack(Vec3{}, 5, 0.0f, 0);
    // PopBack records the id of the point it removes in m_lastId, unless that id is -1. The three
    // pops remove 5, -1 and 7, so m_lastId reads 5, 5, 7.
    path.PopBack();
    EXPECT_EQ(path.m_lastId, 5);
    path.PopBack(); // id -1
    EXPECT_EQ(path.m_lastId, 5);
    path.PopBack();
    EXPECT_EQ(path.m_lastId, 7);
    path.PopBack(); // empty: nothing happens
    EXPECT_EQ(path.m_count, 0);
    EXPECT_EQ(path.m_lastId, 7);
}

TEST(NavPathTest, GetPreviousAndLengthFromOnShortPaths) {
    navtest::SceneGrid grid(0.0f, 0.0f, 256.0f, 256.0f);
    NavPath path;
    EXPECT_FLOAT_EQ(path.LengthFrom(Vec3{1.0f, 2.0f, 3.0f}), 0.0f);
    (void)path.GetPrevious(); // readable, not outside the record
    path.PushBack(Vec3{10.0f, 0.0f, 10.0f}, 3, 20.0f, 0);
    // With a single point there is nothing before the last one, so GetPrevious falls back to that
    // point. With two it gives the second from the end, which here is the same id 3.
    EXPECT_EQ(path.GetPrevious().id, 3);
    path.PushBack(Vec3{13.0f, 50.0f, 14.0f}, 4, 25.0f, 0);
    EXPECT_EQ(path.GetPrevious().id, 3);
    // Horizontal distance (3, 4) plus the last point's length; Y ignored.
    EXPECT_FLOAT_EQ(path.LengthFrom(Vec3{10.0f, 0.0f, 10.0f}), 30.0f);
    // Measured to the nearest image across the seam.
    path.PushBack(Vec3{2.0f, 0.0f, 100.0f}, 5, 1.0f, 0);
    // In this 256-unit world x = 250 is 6 short of the seam and the last point is 2 past it: 8
    // units, plus that point's own length of 1, gives 9. The direct way would be 248.
    EXPECT_FLOAT_EQ(path.LengthFrom(Vec3{250.0f, 0.0f, 100.0f}), 9.0f);
}

TEST(NavPathTest, AssignCopiesLastIdAndCopyPointsDoesNot) {
    NavPath source = PathAlongX(3);
    source.m_lastId = 42;
    NavPath assigned;
    assigned.Assign(source);
    NavPath copied;
    // A marker value: it must survive CopyPoints, which takes over the points and the count but
    // leaves the link history of the receiving path alone.
    copied.m_lastId = 9;
    copied.CopyPoints(source);
    EXPECT_EQ(assigned.m_count, 3);
    EXPECT_EQ(assigned.m_lastId, 42);
    EXPECT_EQ(copied.m_count, 3);
    EXPECT_EQ(copied.m_lastId, 9);
    EXPECT_EQ(copied.m_points[2].id, 102);
}

TEST(NavPathTest, JoinAppendsTheOtherPathWithoutDuplicatingTheMeetingPoint) {
    navtest::SceneGrid grid(-500.0f, -500.0f, 1000.0f, 1000.0f);
    struct Case {
        const char* name;
        int32_t lastId;        // id of this path's last point
        int32_t otherFirstId;  // id of the other's point 0
        float otherFirstX;     // x of the other's point 0 (this path ends at x = 20)
        int32_t expectedCount; // 3 + 2 others, less one when merged
    };
    // The meeting point is merged when both ids are the same link, or when an id is missing and
    // the two points lie within 0.1. Two different real ids stay separate even at the same
    // position, as in the second case.
    const Case cases[] = {
        {"same link id", 7, 7, 20.0f, 4},
        {"different ids", 7, 8, 20.0f, 5},
        {"no id, within 0.1", -1, 8, 20.05f, 4},
        {"no id, apart", 7, -1, 20.5f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavPath path;
        path.PushBack(Vec3{0.0f, 0.0f, 0.0f}, -1, 0.0f, kNavPointFarEnd);
        path.PushBack(Vec3{10.0f, 0.0f, 0.0f}, 3, 10.0f, 0);
        path.PushBack(Vec3{20.0f, 0.0f, 0.0f}, c.lastId, 20.0f, 0);
        NavPath other;
        other.PushBack(Vec3{c.otherFirstX, 0.0f, 0.0f}, c.otherFirstId, 0.0f, kNavPointFarEnd);
        // This point carries the far-end flag as well, to show that Join clears that one bit on
        // later appended points too while take-off survives.
        other.PushBack(Vec3{c.otherFirstX, 0.0f, 6.0f}, 11, 6.0f, kNavPointFarEnd | kNavPointTakeOff);
        other.m_lastId = 99;
        path.m_lastId = 1;
        path.Join(other);
        ASSERT_EQ(path.m_count, c.expectedCount);
        EXPECT_EQ(path.m_lastId, 1);
        // Appended lengths are raised by this path's last length plus the gap between the ends.
        // For the last case that is 20 + 0.5, so the other's final 6 becomes 26.5.
        const float offset = 20.0f + (c.otherFirstX - 20.0f);
        const NavPathPoint& last = path.m_points[path.m_count - 1];
        EXPECT_EQ(last.id, 11);
        EXPECT_NEAR(last.length, 6.0f + offset, 1e-4f);
        EXPECT_EQ(last.flags, kNavPointTakeOff); // far-end flag cleared
        // Five points means nothing was merged, so the other's point 0 sits at index 3, right
        // after this path's three.
        if (c.expectedCount == 5) {
            EXPECT_EQ(path.m_points[3].id, c.otherFirstId);
            EXPECT_NEAR(path.m_points[3].length, offset, 1e-4f);
            EXPECT_EQ(path.m_points[3].flags, 0);
        }
    }
}

TEST(NavPathTest, JoinOntoAnEmptyPathCopiesTheOther) {
    NavPath other = PathAlongX(4);
    other.m_lastId = 12;
    NavPath path;
    // With no points to join onto, the other's m_lastId and far-end flag are taken over too. A
    // path that has points keeps its own m_lastId and strips the flag from what it appends.
    path.Join(other);
    EXPECT_EQ(path.m_count, 4);
    EXPECT_EQ(path.m_lastId, 12);
    EXPECT_EQ(path.m_points[0].flags, kNavPointFarEnd);
}

TEST(NavPathTest, GetLinkIdsFindsTheNearestIdFromTheBack) {
    struct Case {
        const char* name;
        std::vector<int32_t> ids; // from point 0
        int32_t lastId;
        bool expected;
        int32_t expectedNext;
    };
    // The result is true only when both ids are real. In the first case the search from the back
    // skips -1 and stops at 5 before reaching 4.
    const Case cases[] = {
        {"both", {4, 5, -1}, 3, true, 5},
        {"no lastId", {4, 5, -1}, -1, false, 5},
        {"no point with an id", {-1, -1}, 3, false, -1},
        {"empty", {}, 3, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavPath path;
        for (const int32_t id : c.ids) path.PushBack(Vec3{}, id, 0.0f, 0);
        path.m_lastId = c.lastId;
        // Starting at 0 rather than -1 shows that both outputs are written even when the call
        // returns false.
        int32_t last = 0;
        int32_t next = 0;
        EXPECT_EQ(path.GetLinkIds(last, next), c.expected);
        EXPECT_EQ(last, c.lastId);
        EXPECT_EQ(next, c.expectedNext);
    }
}

TEST(NavPathTest, PointAheadWalksFromThePositionTowardPointZero) {
    navtest::SceneGrid grid(-500.0f, -500.0f, 1000.0f, 1000.0f);
    // Points 0 (far end) .. 2 at x = 0, 10, 20; the mover stands at x = 30.
    const NavPath path = PathAlongX(3);
    const Vec3 from{30.0f, 0.0f, 0.0f};
    // Distance is used up leg by leg from x = 30. For 15, the leg to x = 20 takes 10 and the
    // remaining 5 leads to x = 15. At 30 the walk reaches point 0, and 100 stops there too.
    const struct {
        float distance;
        float expectedX;
    } cases[] = {{0.0f, 30.0f}, {5.0f, 25.0f}, {15.0f, 15.0f}, {30.0f, 0.0f}, {100.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(path.PointAhead(from, c.distance).x, c.expectedX, 1e-4f);
    }
    NavPath empty;
    EXPECT_EQ(empty.PointAhead(from, 5.0f), from);
}

TEST(NavPathTest, WriteAndReadRoundTrip) {
    NavPath path = PathAlongX(kNavPathPoints);
    path.m_points[3].flags = kNavPointLanding;
    path.m_lastId = 77;
    BinaryBuffer buffer;
    path.Write(buffer);
    // The header is m_lastId and the count, 4 bytes each. A point takes 24: 12 for the position
    // and 4 each for id, length and flags, so 48 points make 1160 bytes.
    EXPECT_EQ(buffer.GetSize(), 8u + 24u * uint32_t(kNavPathPoints));
    NavPath read;
    read.Read(buffer);
    ASSERT_EQ(read.m_count, kNavPathPoints);
    EXPECT_EQ(read.m_lastId, 77);
    for (int32_t i = 0; i < kNavPathPoints; ++i) {
        EXPECT_EQ(read.m_points[i].position, path.m_points[i].position);
        EXPECT_EQ(read.m_points[i].id, path.m_points[i].id);
        EXPECT_EQ(read.m_points[i].length, path.m_points[i].length);
        EXPECT_EQ(read.m_points[i].flags, path.m_points[i].flags);
    }
    EXPECT_EQ(buffer.GetRemaining(), 0u);
}

// A record of lastId, count and `points` whole points (of `stored` claimed),
// cut to `size` bytes.
void WritePathRecord(BinaryBuffer& buffer, int32_t lastId, int32_t stored, int32_t points) {
    // The field order here must match NavPath::Read: last id, count, then position, id, length and
    // flags for each point.
    buffer.WriteValue(lastId);
    buffer.WriteValue(stored);
    for (int32_t i = 0; i < points; ++i) {
        const float fields[3] = {float(i), 1.0f, 2.0f};
        buffer.Write(fields, sizeof(fields));
        buffer.WriteValue(int32_t(i));
        buffer.WriteValue(float(i));
        buffer.WriteValue(int32_t(0));
    }
}

TEST(NavPathTest, ReadTakesOnlyWholeFieldsAndAtMostFortyEightPoints) {
    struct Case {
        const char* name;
        int32_t stored;  // count in the record
        int32_t written; // points actually present
        uint32_t cut;    // bytes removed from the end
        int32_t expectedCount;
        int32_t expectedLastId;
    };
    // A point counts only if all 24 bytes are there. Three points make 80 bytes; cutting 5 leaves
    // 19 of the third, so two are read. Cutting 12 from two points leaves just the second's
    // position, so one is read.
    const Case cases[] = {
        {"empty buffer", 3, 0, 8, 0, -1},
        {"lastId only", 3, 0, 4, 0, 5},
        {"count only", 3, 0, 0, 0, 5},
        {"negative count", -7, 2, 0, 0, 5},
        {"cut inside the third point", 3, 3, 5, 2, 5},
        {"cut after a position", 2, 2, 12, 1, 5},
        {"claims more than it holds", 10, 4, 0, 4, 5},
        {"over 48 reads 48", 60, 60, 0, kNavPathPoints, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer buffer;
        WritePathRecord(buffer, 5, c.stored, c.written);
        ASSERT_TRUE(buffer.Resize(buffer.GetSize() - c.cut));
        // The path starts with five points and another m_lastId, so anything Read failed to
        // replace would show, even for the empty buffer, which must give 0 points and -1.
        NavPath path = PathAlongX(5);
        path.m_lastId = 1;
        path.Read(buffer);
        EXPECT_EQ(path.m_count, c.expectedCount);
        EXPECT_EQ(path.m_lastId, c.expectedLastId);
        // Ids equal the stored index, so this also proves that an oversized record yields its
        // first 48 points, whereas PushBack keeps the newest 48.
        for (int32_t i = 0; i < path.m_count; ++i) EXPECT_EQ(path.m_points[i].id, i);
    }
}

} // namespace
} // namespace kyv::ai
