// Scene bounds and the world wrap: the seam rules (inclusive lower bound,
// exclusive upper bound, one shift per axis, half a world not shifted), the
// height step that goes with the X seam, and the bounds a level gets.
#include <gtest/gtest.h>

#include <string>

#include "SceneTestSupport.h"

namespace kyv {
namespace {

using test::SceneMemoryFixture;

class SceneWrapTest : public SceneMemoryFixture {
protected:
    // A 200 x 50 x 400 world from (-100, 0, -200), height step 5 across X.
    static void SetTestWorld(float heightStep) {
        Scene& scene = GetScene();
        scene.m_bounds = BoundingBox{Vec3{-100.0f, 0.0f, -200.0f}, Vec3{100.0f, 50.0f, 200.0f}};
        scene.SetWrapFromBounds(heightStep);
    }
};

void ExpectVec(const Vec3& got, const Vec3& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

TEST_F(SceneWrapTest, WrapPositionShiftsEachAxisOnceAcrossItsSeam) {
    SetTestWorld(5.0f);
    struct Case {
        const char* what;
        Vec3 in;
        Vec3 want;
    };
    const Case cases[] = {
        {"max.x becomes min.x, one step down", {100, 10, 0}, {-100, 5, 0}},
        {"min.x stays", {-100, 10, 0}, {-100, 10, 0}},
        {"just below min.x comes in one step up", {-101, 10, 0}, {99, 15, 0}},
        {"two worlds beyond comes back only one", {500, 10, 0}, {300, 5, 0}},
        {"two worlds below comes back only one", {-500, 10, 0}, {-300, 15, 0}},
        {"max.z becomes min.z, no height step", {0, 10, 200}, {0, 10, -200}},
        {"min.z stays", {0, 10, -200}, {0, 10, -200}},
        {"both axes at once", {100, 10, -201}, {-100, 5, 199}},
        {"inside stays", {99.5f, 10, 199.5f}, {99.5f, 10, 199.5f}},
    };
    const Scene& scene = GetScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectVec(scene.WrapPosition(c.in), c.want);
        // The one-axis forms follow the same rule without the height step.
        EXPECT_FLOAT_EQ(scene.WrapX(c.in.x), c.want.x);
        EXPECT_FLOAT_EQ(scene.WrapZ(c.in.z), c.want.z);
    }
}

TEST_F(SceneWrapTest, WrapNearTakesTheNearestCopyAndKeepsExactlyHalfAWorld) {
    SetTestWorld(5.0f);
    struct Case {
        const char* what;
        Vec3 point;
        Vec3 reference;
        Vec3 near;
        bool shifted;
    };
    const Case cases[] = {
        {"past the seam seen from before it: one step down", {99, 10, 0}, {-99, 0, 0}, {-101, 5, 0}, true},
        {"before the seam seen from past it: one step up", {-99, 10, 0}, {99, 0, 0}, {101, 15, 0}, true},
        {"exactly half a world ahead along X", {100, 10, 0}, {0, 0, 0}, {100, 10, 0}, false},
        {"exactly half a world behind along X", {-100, 10, 0}, {0, 0, 0}, {-100, 10, 0}, false},
        {"exactly half a world along Z", {0, 10, 200}, {0, 0, 0}, {0, 10, 200}, false},
        {"just over half a world along Z", {0, 10, 201}, {0, 0, 0}, {0, 10, -199}, true},
        {"near on both axes", {30, 10, -150}, {-60, 0, 40}, {30, 10, -150}, false},
        {"far on both axes", {90, 10, 190}, {-90, 0, -190}, {-110, 5, -210}, true},
    };
    const Scene& scene = GetScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectVec(scene.WrapNear(c.point, c.reference), c.near);
        ExpectVec(scene.WrapDelta(c.point, c.reference), c.near - c.reference);
        EXPECT_FLOAT_EQ(scene.WrapNearX(c.point.x, c.reference.x), c.near.x);
        Vec3 offset{7, 7, 7};
        EXPECT_EQ(scene.WrapOffset(c.point, c.reference, offset), c.shifted);
        ExpectVec(offset, c.near - c.point);
    }
}

TEST_F(SceneWrapTest, ALevelThatWrapsOnlyAlongXStillGetsZWrapped) {
    Scene& scene = GetScene();
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    scene.m_wrapOnlyX = true;
    // The two zones' boxes: (0, 0, 0) to (20, 10, 10).
    ExpectVec(scene.WrapPosition(5, 1, 10), {5, 1, 0});
    ExpectVec(scene.WrapNear({5, 1, 9}, {5, 1, 1}), {5, 1, -1});
}

TEST_F(SceneWrapTest, BoundsComeFromTheZonesOrTheFixedBoxWithoutThem) {
    Scene& scene = GetScene();
    // Start-up, no level: the fixed box, a 2000 x 1050 x 2000 world.
    scene.SetWrapFromBounds(0.0f);
    ExpectVec(scene.m_bounds.min, {-1000, -50, -1000});
    ExpectVec(scene.m_bounds.max, {1000, 1000, 1000});
    ExpectVec(scene.m_worldSize, {2000, 1050, 2000});
    ExpectVec(scene.WrapPosition(1000, 0, 1000), {-1000, 0, -1000});

    // A level: the union of its zones' root boxes, set by the load.
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    ExpectVec(scene.m_bounds.min, {0, 0, 0});
    ExpectVec(scene.m_bounds.max, {20, 10, 10});
    ExpectVec(scene.m_worldSize, {20, 10, 10});
    EXPECT_FLOAT_EQ(scene.m_wrapMinX, 0.0f);
    EXPECT_FLOAT_EQ(scene.m_wrapMaxX, 20.0f);
    EXPECT_FLOAT_EQ(scene.m_wrapMinZ, 0.0f);
    EXPECT_FLOAT_EQ(scene.m_wrapMaxZ, 10.0f);
    EXPECT_FLOAT_EQ(scene.m_wrapHeightStep, 0.0f);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

} // namespace
} // namespace kyv
