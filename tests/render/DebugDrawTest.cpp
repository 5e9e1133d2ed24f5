// Debug shapes recorded into the command stream: what each records, the
// point-array limits that turn a shape into nothing or into the no-op, the
// side units of the matrix shapes, and the texture references of the
// textured shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BuffersTestSupport.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/Texture.h"

namespace kyv::rend::test {
namespace {

// Widened once here so that the checks compare it with RenderCommand::opcode without a cast.
constexpr uint32_t kNop = uint32_t(RenderOp::Nop);

// Each test records into the live write buffer and reads the records back through the stream's
// statistics. The units that a record points to are read by index through GetCommandData.
class DebugDrawTest : public BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        ASSERT_NE(GetCommandStreamStats().writeCommands, nullptr);
        ResetDebugPoints();
        // The buffer's count at this moment is the zero mark, so Recorded() gives only the test's
        // own records whatever the buffer held before. It means something only while this same
        // buffer is being written, not after a swap.
        m_base = GetCommandStreamStats().writeCount;
    }
    // Dropping the buffers also gives back the texture references held by records that were never
    // executed. The point count outlives a test, so it is reset here too.
    void TearDown() override {
        ReleaseCommandBuffers();
        ResetDebugPoints();
        BuffersTest::TearDown();
    }

    uint32_t Recorded() const { return GetCommandStreamStats().writeCount - m_base; }
    // The reference points into the write buffer, which can move when the stream grows, so read it
    // before recording anything else. At least one record must exist: with a count of zero the
    // index would wrap.
    const RenderCommand& Last() const {
        const CommandStreamStats s = GetCommandStreamStats();
        return s.writeCommands[s.writeCount - 1];
    }
    static Vec3 UnitVec(uint32_t index) {
        const CommandUnit* u = GetCommandData(index);
        return {u->f[0], u->f[1], u->f[2]};
    }
    // The fourth float of a unit, where a shape can pack a scalar beside its vector, as the
    // segment does with its width.
    static float UnitW(uint32_t index) { return GetCommandData(index)->f[3]; }
    // A matrix takes four consecutive units, one row each, so whatever a shape stores after its
    // matrix begins at first + 4.
    static Matrix4 UnitMatrix(uint32_t first) {
        Matrix4 m;
        for (int r = 0; r < 4; ++r) std::memcpy(m.m[r], GetCommandData(first + r)->f, sizeof m.m[r]);
        return m;
    }
    // Uses n points so the next shape starts at `n` used.
    static void UsePoints(uint32_t n) {
        std::vector<Vec3> pts(n);
        // An open polyline uses exactly n points, while a closed one would use n + 1. The
        // assertion leaves only this helper, so the calling test goes on even if it fails.
        DebugDrawPolyline(pts.data(), n, false, 0);
        ASSERT_EQ(GetDebugPointCount(), n);
    }

    uint32_t m_base = 0;
};

// A shape fits while used + needed stays below 4096, so 4095 points are the most a frame can hold.
// A closed triangle after 4092 needs 3 + 1 and reaches 4096, which is refused; the open one ends
// at 4095 and fits. The count 0xFFFFFFFF is closed on purpose: adding the closing point in 32 bits
// wraps to 0, which would look as if it fitted.
TEST_F(DebugDrawTest, PolylineFitsUpToTheLastFreePointAndOtherwiseBecomesTheNoOp) {
    struct Case {
        const char* name;
        uint32_t used;
        uint32_t count;
        bool closed;
        bool fits;
    };
    const Case cases[] = {
        {"4095 open, nothing used", 0, 4095, false, true},
        {"4095 closed, nothing used", 0, 4095, true, false},
        {"4094 closed, nothing used", 0, 4094, true, true},
        {"closed triangle after 4092", 4092, 3, true, false},
        {"open triangle after 4092", 4092, 3, false, true},
        {"beyond any capacity", 0, 0xFFFFFFFFu, true, false},
    };
    std::vector<Vec3> points(4095);
    // x holds the point's own index, so the check on the last copied point can tell which source
    // point it came from.
    for (uint32_t i = 0; i < points.size(); ++i) points[i] = {float(i), 1.0f, 2.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDebugPoints();
        if (c.used) UsePoints(c.used);
        // Taken after UsePoints, which records a polyline of its own.
        const uint32_t before = Recorded();
        // The huge count is refused before a single point is read.
        DebugDrawPolyline(points.data(), c.count, c.closed, 0xFF102030u);
        ASSERT_EQ(Recorded(), before + 1);
        if (!c.fits) {
            EXPECT_EQ(Last().opcode, kNop);
            EXPECT_EQ(GetDebugPointCount(), c.used); // nothing copied
            continue;
        }
        const uint32_t total = c.count + (c.closed ? 1 : 0);
        EXPECT_EQ(Last().opcode, uint32_t(kDebugOpPolyline));
        EXPECT_EQ(Last().p1, total);
        // p1 is the number of points and p2 the index of the first, so the record covers the
        // points from p2 up to p2 + p1.
        EXPECT_EQ(Last().p2, c.used);
        EXPECT_EQ(Last().p3, 0xFF102030u);
        EXPECT_EQ(GetDebugPointCount(), c.used + total);
        const DebugPoint& last = GetDebugPoints()[c.used + total - 1];
        EXPECT_EQ(last.x, c.closed ? 0.0f : float(c.count - 1)) << "closed repeats the first point";
        // A polyline keeps its colour once, in p3, and leaves the points' word at zero. A line
        // instead stores the colour in its points.
        EXPECT_EQ(last.word, 0u);
    }
}

// Unlike DebugDrawPolyline, these calls leave no no-op behind when they are refused: neither the
// record count nor the point count moves.
TEST_F(DebugDrawTest, LinesAnd2DPolylinesThatDoNotFitRecordNothing) {
    // Leaves room for exactly two points, 4093 and 4094, which is one line.
    UsePoints(4093);
    const uint32_t before = Recorded();
    DebugDrawLine({0, 0, 0}, {1, 1, 1}, 1); // 4093 + 2 < 4096: fits
    EXPECT_EQ(Recorded(), before + 1);
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpLine));
    EXPECT_EQ(GetDebugPoints()[4094].word, 1u); // the colour rides with the points
    DebugDrawLine({0, 0, 0}, {1, 1, 1}, 1);     // 4095 + 2: does not
    DebugDrawLine2D({0, 0}, {1, 1}, 1);
    const Vec2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    DebugDrawPolyline2D(square, 4, true, 1);
    // Still only the line that fitted: the second line, the 2D line and the closed square, which
    // needs five points, all added nothing.
    EXPECT_EQ(Recorded(), before + 1);
    EXPECT_EQ(GetDebugPointCount(), 4095u);

    ResetDebugPoints();
    DebugDrawPolyline2D(square, 4, true, 7);
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpPolyline2D));
    // Four corners and the first one repeated to close the square; the 2D points are stored with z
    // at 0.
    EXPECT_EQ(Last().p1, 5u);
    EXPECT_EQ(GetDebugPoints()[4].x, 0.0f);
    EXPECT_EQ(GetDebugPoints()[2].z, 0.0f);
}

// The arc takes ten segments for each half turn and one point more than it has segments. It starts
// on the matrix's +X axis and turns towards +Y: with radius 2 around x = 5, point 0 is at x = 7,
// point 5 at y = 2 and point 10 at x = 3.
TEST_F(DebugDrawTest, ArcOfPiHasTenSegmentsOnTheCircle) {
    const Matrix4 place = Matrix4::FromTranslation({5, 0, 0});
    DebugDrawArc(kPi, 2.0f, place, 3);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpPolyline));
    ASSERT_EQ(Last().p1, 11u); // ten segments
    const DebugPoint* p = GetDebugPoints();
    EXPECT_NEAR(p[0].x, 7.0f, 1e-5f);
    EXPECT_NEAR(p[5].y, 2.0f, 1e-5f); // a quarter turn half way
    EXPECT_NEAR(p[10].x, 3.0f, 1e-5f);
    for (uint32_t i = 0; i < 11; ++i) EXPECT_NEAR(std::hypot(p[i].x - 5.0f, p[i].y), 2.0f, 1e-5f);

    struct Case {
        float angle;
        uintptr_t points;
    };
    // A tiny angle still gets one segment, so two points. A quarter turn gives 5 segments and 6
    // points, a full turn 20 segments and 21 points.
    for (const Case& c : {Case{0.01f, 2}, Case{kPi * 0.5f, 6}, Case{2.0f * kPi, 21}}) {
        SCOPED_TRACE(c.angle);
        DebugDrawArc(c.angle, 1.0f, Matrix4::Identity(), 0);
        EXPECT_EQ(Last().p1, c.points);
    }
    const uint32_t before = Recorded();
    // Zero and NaN record nothing at all, not even the no-op. NaN makes every ordered comparison
    // false, so a range check written the wrong way round would let it through.
    DebugDrawArc(0.0f, 1.0f, Matrix4::Identity(), 0);
    DebugDrawArc(std::nanf(""), 1.0f, Matrix4::Identity(), 0);
    EXPECT_EQ(Recorded(), before);
    // About 3e30 segments do not fit any integer type, and converting such a float is undefined in
    // C++, so the size has to be refused while it is still a float.
    DebugDrawArc(1e30f, 1.0f, Matrix4::Identity(), 0); // too many segments to ever fit
    EXPECT_EQ(Last().opcode, kNop);
}

// The repeat is the box's extent divided by the scale: extents (4, 2, 1) at scale 2 give (2, 1,
// 0.5). With a zero or negative scale the texture is laid once along each axis, which also avoids
// the division by zero.
TEST_F(DebugDrawTest, TexturedBoxRepeatsPerUnitLengthOrOnceWithoutAPositiveScale) {
    Texture* texture = nullptr;
    AssignTexture(texture, CreateEmptyTexture());
    ASSERT_NE(texture, nullptr);
    const BoundingBox box{{1, 2, 3}, {5, 4, 4}};
    struct Case {
        float scale;
        Vec3 repeat;
    };
    for (const Case& c : {Case{2.0f, {2, 1, 0.5f}}, Case{0.0f, {1, 1, 1}}, Case{-1.0f, {1, 1, 1}}}) {
        SCOPED_TRACE(c.scale);
        DebugDrawTexturedBox(box, Matrix4::Identity(), texture, c.scale, 0.5f);
        ASSERT_EQ(Last().opcode, uint32_t(kDebugOpTexturedBox));
        EXPECT_EQ(RenderCommand::ToPointer<Texture>(Last().p1), texture);
        // The repeat follows the four matrix units.
        EXPECT_EQ(UnitVec(uint32_t(Last().p2) + 4), c.repeat);
        EXPECT_EQ(RenderCommand::ToFloat(Last().p3), 0.5f);
        // The unit box scaled to the extents and moved to the minimum.
        const Matrix4 m = UnitMatrix(uint32_t(Last().p2));
        EXPECT_EQ(m.TransformPoint({0, 0, 0}), box.min);
        EXPECT_EQ(m.TransformPoint({1, 1, 1}), box.max);
    }
    // One reference is the test's own and each of the three recorded boxes holds another.
    EXPECT_EQ(texture->refs.load(), 4);
    // The records are dropped without having run, and their three references must still come back,
    // leaving the test's one.
    ReleaseCommandBuffers();
    ASSERT_TRUE(AllocCommandBuffers());
    EXPECT_EQ(texture->refs.load(), 1);
    ReleaseTexture(texture);
}

TEST_F(DebugDrawTest, TextureReferencesComeBackWhenTheFrameIsExecuted) {
    Texture* texture = nullptr;
    AssignTexture(texture, CreateEmptyTexture());
    ASSERT_NE(texture, nullptr);
    DebugDrawTexturedBox({{0, 0, 0}, {1, 1, 1}}, Matrix4::Identity(), texture, 1.0f, 1.0f);
    DebugDrawTexture2D(texture, {10, 20, 30, 40}, 0xFF00FF00u, 1);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpTexture2D));
    EXPECT_EQ(RenderCommand::ToPointer<Texture>(Last().p1), texture);
    EXPECT_EQ(GetCommandData(uint32_t(Last().p2))->f[2], 30.0f);
    EXPECT_EQ(Last().p4, 1u);
    // The test's reference, the box's and the 2D texture's.
    EXPECT_EQ(texture->refs.load(), 3);

    DebugDrawTexture2D(nullptr, {0, 0, 1, 1}, 0, 0); // nothing to hold
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpTexture2D));

    // The swap turns the recorded frame into the one to execute, and executing it gives up the
    // references its records held.
    SwapCommandBuffers();
    ExecuteCommands();
    EXPECT_EQ(texture->refs.load(), 1);
    ReleaseTexture(texture);
}

// Values too large for a record's own fields travel in units that the record names by index, while
// colours and small values stay in the record.
TEST_F(DebugDrawTest, UnitShapesKeepTheirValuesAndColours) {
    DebugDrawSegmentWidth({1, 2, 3}, {4, 5, 6}, 0.25f, 9);
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpSegmentWidth));
    EXPECT_EQ(UnitVec(uint32_t(Last().p1) + 1), Vec3(4, 5, 6));
    EXPECT_EQ(UnitW(uint32_t(Last().p1) + 1), 0.25f);
    EXPECT_EQ(Last().p2, 9u);

    DebugDrawSolidSphere({1, 1, 1}, 3.0f, 0xFF123456u, 0.5f);
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpSolidSphere));
    // 0.5 * 255 is 127.5, cut to 127 or 0x7F. It replaces the colour's own alpha of 0xFF.
    EXPECT_EQ(Last().p2, 0x7F123456u); // alpha scaled by 255 into the top byte
    DebugDrawRect2D({0, 0, 1, 1}, 0x00ABCDEFu, 2.0f);
    // Alpha 2.0 is clamped to 0xFF. Unclamped, 510 would not fit the top byte. The 00 alpha passed
    // in the colour is ignored.
    EXPECT_EQ(Last().p2, 0xFFABCDEFu);
    DebugDrawMarkerRect({0, 0, 1, 1});
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpMarkerRect));
    EXPECT_EQ(Last().p2, kDebugMarkerColour);

    Matrix4 turned = Matrix4::RotationZ(kHalfPi);
    turned.SetTranslation({7, 7, 7});
    // The position given replaces the matrix's own translation of (7, 7, 7) and is not added to
    // it; only the rotation is kept.
    DebugDrawAxesAt(turned, {1, 2, 3});
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpAxes));
    EXPECT_EQ(UnitMatrix(uint32_t(Last().p1)).GetTranslation(), Vec3(1, 2, 3));

    // The first vector is the centre and the second the half extents. The record maps the unit box
    // from centre minus half, (9, -2, -3), to centre plus half, (11, 2, 3).
    DebugDrawOrientedBox({10, 0, 0}, {1, 2, 3}, Matrix4::Identity(), 0);
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpBox));
    const Matrix4 box = UnitMatrix(uint32_t(Last().p1));
    EXPECT_EQ(box.TransformPoint({0, 0, 0}), Vec3(9, -2, -3));
    EXPECT_EQ(box.TransformPoint({1, 1, 1}), Vec3(11, 2, 3));

    DebugDrawCylinder(2.0f, 5.0f, Matrix4::FromTranslation({0, 1, 0}), 0);
    // Radius 2 scales x and z, height 5 scales y, and the placement then lifts the result by 1, so
    // y is 1 * 5 + 1 = 6.
    EXPECT_EQ(UnitMatrix(uint32_t(Last().p1)).TransformPoint({1, 1, 1}), Vec3(2, 6, 2));
}

TEST_F(DebugDrawTest, FrustumWalksItsEdgesThroughSeventeenPoints) {
    // With a right-angle field of view and aspect 1, the half width at a distance equals that
    // distance. The near corners are therefore at x = ±1 and the far ones at ±10.
    DebugDrawFrustum(Matrix4::Identity(), kHalfPi, 1.0f, 1.0f, 10.0f, 5);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpFrustum));
    ASSERT_EQ(GetDebugPointCount(), 17u);
    const DebugPoint* p = GetDebugPoints();
    // Order 0, 1, 5, 4, 0, ...: near corner 0, near corner 1, far corner 1.
    EXPECT_NEAR(p[0].x, -1.0f, 1e-5f);
    EXPECT_NEAR(p[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(p[2].x, 10.0f, 1e-4f);
    EXPECT_NEAR(p[2].z, 10.0f, 1e-5f);
    EXPECT_EQ(p[4].x, p[0].x);
    EXPECT_EQ(p[16].x, p[12].x);

    ResetDebugPoints();
    // 4079 + 17 is 4096, one past the last allowed total, so the whole frustum turns into the
    // no-op rather than being cut short.
    UsePoints(4079);
    DebugDrawFrustum(Matrix4::Identity(), kHalfPi, 1.0f, 1.0f, 10.0f, 5);
    EXPECT_EQ(Last().opcode, kNop);
}

TEST_F(DebugDrawTest, MeshAndPointsCopyOrReferenceTheCallersArrays) {
    // The stride of 16 bytes steps over the fourth float, so the 9s must never show up as
    // coordinates.
    const float vertices[4][4] = {{0, 0, 0, 9}, {1, 0, 0, 9}, {1, 1, 0, 9}, {0, 1, 0, 9}};
    const uint16_t indices[4] = {0, 2, 3, 1};
    DebugDrawMesh(Matrix4::Identity(), vertices, 16, indices, 2, 2, 0xFFu, DebugDataMode::Copy);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpMeshCopied));
    // Two lines of two vertices each. The indices are resolved while copying, so the stored points
    // follow the index order 0, 2, 3, 1.
    EXPECT_EQ(Last().p3, 4u);
    EXPECT_EQ(GetDebugPoints()[1].y, 1.0f); // vertex 2
    EXPECT_EQ(GetDebugPoints()[3].x, 1.0f); // vertex 1

    // In this mode the record keeps the addresses, so the arrays must live until the frame has
    // run. These are locals, and TearDown drops the records unexecuted.
    DebugDrawMesh(Matrix4::Identity(), vertices, 16, indices, 2, 2, 0xFFu, DebugDataMode::Reference);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpMeshReferenced));
    const uint32_t unit = uint32_t(Last().p1);
    // The matrix takes units 0 to 3, both pointers fill the 16 bytes of unit 4, and the strides
    // follow in unit 5.
    uint64_t pointers[2] = {};
    std::memcpy(pointers, GetCommandData(unit + 4)->u, sizeof pointers);
    EXPECT_EQ(pointers[0], uint64_t(reinterpret_cast<uintptr_t>(vertices))); // whole 64-bit pointers
    EXPECT_EQ(pointers[1], uint64_t(reinterpret_cast<uintptr_t>(indices)));
    EXPECT_EQ(GetCommandData(unit + 5)->u[0], 16u);
    EXPECT_EQ(GetCommandData(unit + 5)->u[2], 2u);

    const uint32_t colours[2] = {0xFF0000FFu, 0xFF00FF00u};
    DebugDrawPoints(vertices, 16, 2, colours, 4, DebugDataMode::Reference);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpPointsReferenced));
    EXPECT_EQ(RenderCommand::ToPointer<const void>(Last().p2), static_cast<const void*>(vertices));
    EXPECT_EQ(RenderCommand::ToPointer<const uint32_t>(Last().p3), colours);
    EXPECT_EQ(GetCommandData(uint32_t(Last().p1) + 4)->f[1], 5.0f);
    EXPECT_EQ(GetCommandData(uint32_t(Last().p1) + 4)->u[2], 16u);

    // The copied mesh above already owns the first points, so the new ones are looked up from here
    // on.
    const uint32_t used = GetDebugPointCount();
    DebugDrawPoints(vertices, 16, 2, colours, 4, DebugDataMode::Copy);
    ASSERT_EQ(Last().opcode, uint32_t(kDebugOpPointsCopied));
    EXPECT_EQ(GetDebugPoints()[used + 1].word, 0xFF00FF00u);

    // Copied mesh lines may take only half of the free points.
    ResetDebugPoints();
    UsePoints(4000); // 96 free: 48 points at most
    // Fifty vertices, enough for the largest request below: 25 lines of two vertices each.
    std::vector<float> strip(3 * 50, 0.0f);
    DebugDrawMesh(Matrix4::Identity(), strip.data(), 12, nullptr, 0, 24, 0, DebugDataMode::Copy);
    EXPECT_EQ(Last().opcode, uint32_t(kDebugOpMeshCopied));
    // 24 lines need 48 points and take the whole half; 25 lines would need 50.
    DebugDrawMesh(Matrix4::Identity(), strip.data(), 12, nullptr, 0, 25, 0, DebugDataMode::Copy);
    EXPECT_EQ(Last().opcode, kNop);
    DebugDrawPoints(strip.data(), 12, 50, nullptr, 0, DebugDataMode::Copy);
    EXPECT_EQ(Last().opcode, kNop) << "4048 + 50 is past 4095";
}

// One sphere more than the capacity forces a growth to one and a half times the size. The first
// record and the last sphere's units must both still read correctly afterwards.
TEST_F(DebugDrawTest, ShapesGrowTheStreamPastItsFirstCapacity) {
    const uint32_t capacity = GetCommandStreamStats().writeCapacity;
    for (uint32_t i = 0; i < capacity + 1; ++i) DebugDrawSphere({float(i), 0, 0}, 1.0f, 0);
    const CommandStreamStats s = GetCommandStreamStats();
    EXPECT_EQ(s.writeCapacity, capacity * 3 / 2);
    EXPECT_EQ(s.writeCommands[m_base].opcode, uint32_t(kDebugOpSphere));
    EXPECT_EQ(UnitVec(uint32_t(s.writeCommands[s.writeCount - 1].p1)).x, float(capacity));
}

// Only world shapes ask for the scene's depth, and only until their frame
// runs; records dropped with the buffers are not counted.
TEST_F(DebugDrawTest, WorldShapesToRunAreThoseOfTheFrameSwappedInUntilItRuns) {
    const Vec3 a{0, 0, 0}, b{1, 1, 1};
    const struct {
        const char* name;
        void (*record)(const Vec3&, const Vec3&);
        bool world;
    } cases[] = {
        {"nothing", [](const Vec3&, const Vec3&) {}, false},
        {"sphere", [](const Vec3& p, const Vec3&) { DebugDrawSphere(p, 1.0f, 0); }, true},
        {"line", [](const Vec3& p, const Vec3& q) { DebugDrawLine(p, q, 0); }, true},
        {"screen shapes",
         [](const Vec3&, const Vec3&) {
             DebugDrawLine2D({0, 0}, {1, 1}, 0);
             DebugDrawMarkerRect({0, 0, 4, 4});
             DebugDrawRect2D({0, 0, 4, 4}, 0, 1.0f);
         },
         false},
        {"screen then world",
         [](const Vec3& p, const Vec3& q) {
             DebugDrawLine2D({0, 0}, {1, 1}, 0);
             DebugDrawSegment(p, q, 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.record(a, b);
        SwapCommandBuffers();
        EXPECT_EQ(HasWorldDebugShapesToRun(), c.world);
        ExecuteCommands();
        EXPECT_FALSE(HasWorldDebugShapesToRun()) << "the frame ran";
    }

    // A world shape recorded, then the buffers made again: only the screen
    // shape recorded after them runs.
    DebugDrawBox({a, b}, Matrix4::Identity(), 0);
    // Making the buffers again drops the box's record, so it must be taken out of the count as
    // well.
    ASSERT_TRUE(AllocCommandBuffers());
    DebugDrawLine2D({0, 0}, {1, 1}, 0);
    SwapCommandBuffers();
    EXPECT_FALSE(HasWorldDebugShapesToRun());
    // The frame after a swap of world shapes holds none of them.
    DebugDrawSphere(a, 1.0f, 0);
    // The first swap hands over the sphere's frame, and the second replaces it, unexecuted, with
    // an empty one. A count carried over between frames would answer true.
    SwapCommandBuffers();
    SwapCommandBuffers();
    EXPECT_FALSE(HasWorldDebugShapesToRun());
}

// A record whose units or points lie past what its frame recorded is
// dropped when the frame runs, with exactly one ERROR line each.
TEST_F(DebugDrawTest, RecordsReadingPastTheirFrameAreDroppedWithOneErrorEach) {
    struct Case {
        uint32_t opcode;
        uintptr_t p1, p2, p3;
    };
    const Case cases[] = {
        {kDebugOpSphere, 1000000, 0, 0},     // units
        {kDebugOpBox, 1000000, 0, 0},        // units
        {kDebugOpSegment, 1000000, 0, 0},    // units
        {kDebugOpMeshCopied, 1000000, 0, 2}, // units, points fine
        {kDebugOpMarkerRect, ~uintptr_t(0), 0, 0},
        {kDebugOpLine, 4095, 0, 0},     // points
        {kDebugOpPolyline, 3, 4094, 0}, // points
    };
    for (const Case& c : cases) {
        // The fields are filled before the next append, which may grow the stream and move this
        // record.
        RenderCommand* cmd = AppendCommand(c.opcode);
        ASSERT_NE(cmd, nullptr);
        cmd->p1 = c.p1;
        cmd->p2 = c.p2;
        cmd->p3 = c.p3;
    }
    // Only errors logged while the frame runs are counted. The total has to match the number of
    // cases, so a record reported twice fails the test just as a silent one does.
    const int before = m_log.Count(LOG_ERROR);
    SwapCommandBuffers();
    ExecuteCommands();
    EXPECT_EQ(m_log.Count(LOG_ERROR) - before, int(std::size(cases)));
}

} // namespace
} // namespace kyv::rend::test
