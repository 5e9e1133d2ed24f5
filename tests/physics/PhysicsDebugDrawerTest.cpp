// The physics debug drawer's records, colour words and error report.
#include "physics/PhysicsDebugDrawer.h"

#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kyv {
namespace {

// Keeps level, source file and text of every line.
class FileLogTarget : public LogTarget {
public:
    struct Entry {
        uint32_t level;
        std::string file;
        std::string text;
    };
    // The dispatcher has to exist before a target can be added, hence the create call first. It is
    // then handed a raw pointer to this object, so the target must stay in place for as long as it
    // is registered.
    FileLogTarget() {
        CreateLogDispatcher();
        GetLogDispatcher()->AddTarget(this, LOG_ALL);
    }
    // Unregistering here ends the capture with the enclosing scope, so the dispatcher is not left
    // holding a pointer to a dead local.
    ~FileLogTarget() override { GetLogDispatcher()->RemoveTarget(this); }
    // A null file is stored as an empty string, because building a std::string from null is
    // undefined. The text has no such guard, and the line number is dropped.
    void Write(uint32_t level, const char* file, int, const char* text) override {
        m_entries.push_back({level, file ? file : "", text});
    }
    std::vector<Entry> m_entries;
};

class PhysicsDebugDrawerTest : public ::testing::Test {
protected:
    // Buffers are reserved before any draw call. No test here puts more than two records of one
    // kind at one index, so 4 leaves room. A failed reserve ends the test before its body runs.
    void SetUp() override { ASSERT_TRUE(m_drawer.ReserveBuffers(4)); }

    // Total records over all five kinds and three buffer indices.
    uint32_t TotalRecords() const {
        const PhysicsDebugBuffers& b = m_drawer.GetBuffers();
        uint32_t total = 0;
        for (uint32_t i = 0; i < kPhysicsDebugBufferCount; ++i) {
            // Summing every kind at every index lets a test catch a stray record in a buffer it
            // does not inspect by name.
            total += b.contactPoints[i].Count() + b.lines[i].Count() + b.triangles[i].Count() +
                     b.boxes[i].Count() + b.spheres[i].Count();
        }
        return total;
    }

    PhysicsDebugDrawer m_drawer;
};

TEST(PhysicsDebugColourTest, ComponentsBecomeBytesOfTheColourWord) {
    struct Case {
        btVector3 colour;
        uint32_t word;
    };
    // The top byte is always FF, followed by x, y and z from high to low. 127.6 rounds to 128,
    // which is 0x80; 511 is 0x1FF and keeps FF; 256 is 0x100 and keeps 00; -1 wraps to FF. NaN,
    // infinity and 3e20, which is beyond even a 64-bit integer, each give a zero byte.
    const Case cases[] = {
        {btVector3(255, 255, 255), 0xFFFFFFFFu},
        {btVector3(1, 0, 0), 0xFF010000u}, // components are taken as 0..255 values
        {btVector3(0, 1, 0), 0xFF000100u},
        {btVector3(0, 0, 1), 0xFF000001u},
        {btVector3(0, 0, 0), 0xFF000000u},
        {btVector3(127.6f, 0.4f, 0.6f), 0xFF800001u}, // rounded to the nearest
        {btVector3(256, 511, 0), 0xFF00FF00u},        // low 8 bits kept
        {btVector3(-1, 0, 0), 0xFFFF0000u},
        {btVector3(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e20f),
         0xFF000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour.x() << " " << c.colour.y() << " " << c.colour.z());
        EXPECT_EQ(PhysicsDebugColour(c.colour), c.word);
    }
}

TEST_F(PhysicsDebugDrawerTest, EachCallAppendsOneRecordToTheBufferOfItsKindAndIndex) {
    // The checks below read index 2, which is this constant's value.
    m_drawer.SetBufferIndex(kPhysicsDebugStepBuffer);
    m_drawer.drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(255, 0, 0));
    m_drawer.drawLine(btVector3(0, 0, 0), btVector3(1, 1, 1), btVector3(0, 255, 0), btVector3(0, 0, 255));
    m_drawer.drawSphere(btVector3(7, 8, 9), 2.5f, btVector3(0, 0, 255));
    // The colour passed in (9, 9, 9) does not reach the record: the point is red and the segment
    // green. The segment starts at the point and runs 0.2 along the normal, so its end has y = 0 +
    // 0.2 * 1.
    m_drawer.drawContactPoint(btVector3(1, 0, 0), btVector3(0, 1, 0), 0.01f, 3, btVector3(9, 9, 9));

    const PhysicsDebugBuffers& b = m_drawer.GetBuffers();
    ASSERT_EQ(b.lines[2].Count(), 2u);
    EXPECT_EQ(b.lines[2][0].from.y, 2.0f);
    EXPECT_EQ(b.lines[2][0].to.z, 6.0f);
    EXPECT_EQ(b.lines[2][0].colour, 0xFFFF0000u);
    EXPECT_EQ(b.lines[2][1].colour, 0xFF00FF00u); // the from colour
    ASSERT_EQ(b.spheres[2].Count(), 1u);
    EXPECT_EQ(b.spheres[2][0].centre.z, 9.0f);
    EXPECT_EQ(b.spheres[2][0].radius, 2.5f);
    ASSERT_EQ(b.contactPoints[2].Count(), 1u);
    const PhysicsDebugContactPoint& point = b.contactPoints[2][0];
    EXPECT_EQ(point.point.x, 1.0f);
    EXPECT_EQ(point.pointColour, 0xFFFF0000u);
    EXPECT_EQ(point.segmentFrom.x, 1.0f);
    EXPECT_FLOAT_EQ(point.segmentTo.y, 0.2f);
    EXPECT_EQ(point.segmentColour, 0xFF00FF00u);
    EXPECT_EQ(TotalRecords(), 4u); // nothing in buffers 0 and 1

    m_drawer.ClearBuffers(kPhysicsDebugStepBuffer);
    EXPECT_EQ(TotalRecords(), 0u);
}

TEST_F(PhysicsDebugDrawerTest, TheEightArgumentTriangleGivesOneRecordAndAlphaIsIgnored) {
    const btVector3 a(1, 0, 0), b(0, 1, 0), c(0, 0, 1), colour(10, 20, 30);
    // The three normals are dropped along with the alpha, so this call must store the same bytes
    // as the five-argument one below. No index has been set, so the records land in buffer 0.
    m_drawer.drawTriangle(a, b, c, btVector3(1, 1, 1), btVector3(1, 1, 1), btVector3(1, 1, 1), colour, 0.25f);
    m_drawer.drawTriangle(a, b, c, colour, 1.0f);
    m_drawer.DrawBox(btVector3(-1, -2, -3), btVector3(1, 2, 3), colour, 0.0f);
    m_drawer.DrawBox(btVector3(-1, -2, -3), btVector3(1, 2, 3), colour, 1.0f);

    const PhysicsDebugBuffers& buffers = m_drawer.GetBuffers();
    ASSERT_EQ(buffers.triangles[0].Count(), 2u);
    const PhysicsDebugTriangle& first = buffers.triangles[0][0];
    const PhysicsDebugTriangle& second = buffers.triangles[0][1];
    EXPECT_EQ(first.colour, 0xFF0A141Eu);
    // Comparing whole records byte for byte would expose a normal or alpha stored in any field.
    EXPECT_EQ(std::memcmp(&first, &second, sizeof(first)), 0);
    EXPECT_EQ(first.corners[2].z, 1.0f);
    ASSERT_EQ(buffers.boxes[0].Count(), 2u);
    EXPECT_EQ(std::memcmp(&buffers.boxes[0][0], &buffers.boxes[0][1], sizeof(PhysicsDebugBox)), 0);
    EXPECT_EQ(buffers.boxes[0][0].min.z, -3.0f);
    // Two triangles and two boxes, and no lines: Bullet's default drawTriangle would have drawn
    // three edges instead.
    EXPECT_EQ(TotalRecords(), 4u);
}

TEST_F(PhysicsDebugDrawerTest, TextAndAnIndexOutOfRangeLeaveTheBuffersAlone) {
    m_drawer.draw3dText(btVector3(1, 2, 3), "hello");
    EXPECT_EQ(TotalRecords(), 0u);

    // Capturing starts after the text call, so the entry count below covers the index calls alone.
    FileLogTarget log;
    // A valid, non-zero index goes first, so that the refused one can be seen to leave it at 1 and
    // not reset it to 0.
    m_drawer.SetBufferIndex(1);
    m_drawer.SetBufferIndex(kPhysicsDebugBufferCount);
    EXPECT_EQ(m_drawer.GetBufferIndex(), 1u);
    // One entry for two calls: the accepted index logs nothing.
    ASSERT_EQ(log.m_entries.size(), 1u);
    EXPECT_EQ(log.m_entries[0].level, LOG_ERROR);

    m_drawer.setDebugMode(0x41);
    EXPECT_EQ(m_drawer.getDebugMode(), 0x41);
    // Releasing frees the storage and also puts the current index back from 1 to 0.
    m_drawer.ReleaseBuffers();
    EXPECT_EQ(m_drawer.GetBufferIndex(), 0u);
    EXPECT_EQ(m_drawer.GetBuffers().lines[1].Capacity(), 0u);
}

TEST(PhysicsErrorReportTest, WarningsAreLoggedAsPhysicsErrors) {
    FileLogTarget log;
    // This goes through the shared drawer, not a fixture's, and must produce the same prefix as
    // the direct call below.
    GetPhysicsDebugDrawer()->reportErrorWarning("overflow in AABB, object removed");
    // A null message is accepted and logged as the literal text "(null)".
    ReportPhysicsError(nullptr);
    ASSERT_EQ(log.m_entries.size(), 2u);
    EXPECT_EQ(log.m_entries[0].level, LOG_ERROR);
    EXPECT_EQ(log.m_entries[0].file, "physics/PhysicsPrivate");
    EXPECT_EQ(log.m_entries[0].text, "[PHYSICS ERROR] : overflow in AABB, object removed");
    EXPECT_EQ(log.m_entries[1].text, "[PHYSICS ERROR] : (null)");
}

} // namespace
} // namespace kyv
