/*
 * Checks that an orthographic camera gives the renderer a box-shaped view, saves and loads its
 * size, and mixes with perspective cameras. The tests set the camera's public fields directly,
 * then compare matrices and frustum planes with hand-worked values, with the renderer's own helper
 * or with a second camera. Apply works on renderer state that outlives the camera, so the test
 * that calls it pops both matrices after each use.
 */
#include "cameras/OrthoCamera.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "render/RenderStates.h"

using namespace kyv;

namespace {

// Looks straight down from 100 units above the target. The up vector lies along z because the view
// direction runs along y; an up vector along y would be parallel to it and leave the look-at
// rotation undefined.
OrthoCamera MakeTopView(float width, float height) {
    OrthoCamera camera;
    camera.m_position = {10.0f, 100.0f, 20.0f};
    camera.m_target = {10.0f, 0.0f, 20.0f};
    camera.m_up = {0.0f, 0.0f, 1.0f};
    camera.m_width = width;
    camera.m_height = height;
    return camera;
}

void ExpectSameMatrix(const Matrix4& a, const Matrix4& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.m[r][c], b.m[r][c]) << r << "," << c;
}

} // namespace

TEST(OrthoCameraTest, DefaultsAndProjectionByHand) {
    OrthoCamera camera;
    EXPECT_EQ(camera.m_orthographic, 1);
    EXPECT_EQ(camera.m_width, 800.0f);
    EXPECT_EQ(camera.m_height, 600.0f);
    camera.m_farPlane = 2001.0f;
    Matrix4 projection;
    camera.GetProjectionMatrix(projection);
    // Worked from the 800 x 600 size and planes at 1 and 2001: 2/800 = 0.0025, 2/600 = 1/300,
    // 1/(2001 - 1) = 0.0005, and -1 x 0.0005 brings the near plane to depth 0.
    const float expected[4][4] = {
        {0.0025f, 0, 0, 0}, {0, 1.0f / 300.0f, 0, 0}, {0, 0, 0.0005f, 0}, {0, 0, -0.0005f, 1.0f}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(projection.m[r][c], expected[r][c], 1e-9f) << r << "," << c;
    // Through the base class too: the matrix is the override's.
    Matrix4 viaBase;
    static_cast<const Camera&>(camera).GetProjectionMatrix(viaBase);
    ExpectSameMatrix(viaBase, projection);
}

TEST(OrthoCameraTest, FrustumIsTheRenderersOrthographicBox) {
    OrthoCamera camera = MakeTopView(200.0f, 100.0f);
    camera.m_farPlane = 500.0f;
    const rend::Frustum& frustum = static_cast<Camera&>(camera).GetFrustum();
    EXPECT_EQ(&frustum, &camera.m_frustum);
    rend::Frustum expected;
    Matrix4 rotation;
    camera.BuildLookAt(rotation);
    rend::Frustum::SetOrthographic(camera.m_position, rotation, 200.0f, 100.0f, expected, 1.0f, 500.0f);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(frustum.planes[p].normal.x, expected.planes[p].normal.x) << p;
        EXPECT_EQ(frustum.planes[p].normal.y, expected.planes[p].normal.y) << p;
        EXPECT_EQ(frustum.planes[p].normal.z, expected.planes[p].normal.z) << p;
        EXPECT_EQ(frustum.planes[p].d, expected.planes[p].d) << p;
    }
    // A box, not a pyramid: a point 90 units aside, far below, is inside.
    const Vec3 aside{100.0f, -300.0f, 20.0f};
    // The camera stands at (10, 100, 20), so the point is 90 aside with a half width of 100, and
    // 400 deep between planes at 1 and 500. A negative distance means inside.
    for (int p = 0; p < 6; ++p) EXPECT_LT(frustum.planes[p].Distance(aside), 0.0f) << "plane " << p;
}

TEST(OrthoCameraTest, ApplyHandsOverTheOrthographicMatrixAndAFarDistanceOfOne) {
    OrthoCamera camera = MakeTopView(400.0f, 300.0f);
    camera.m_farPlane = 900.0f;
    static_cast<Camera&>(camera).Apply();
    EXPECT_EQ(GetAppliedFarDistance(), 1.0f);
    Matrix4 projection;
    camera.GetProjectionMatrix(projection);
    ExpectSameMatrix(rend::GetViewProjMatrix(), projection);
    Matrix4 view;
    camera.GetViewMatrix(view);
    ExpectSameMatrix(rend::GetWorldMatrix(), view);
    // Both matrices are taken off again so that the perspective camera below starts from the same
    // renderer state.
    rend::PopViewProjMatrixNow();
    rend::PopWorldMatrixNow();

    // A perspective camera publishes its far plane again.
    Camera perspective;
    perspective.m_farPlane = 900.0f;
    perspective.Apply();
    EXPECT_EQ(GetAppliedFarDistance(), 900.0f);
    rend::PopViewProjMatrixNow();
    rend::PopWorldMatrixNow();
}

TEST(OrthoCameraTest, StateCarriesWidthAndHeightWhenTheRecordHoldsThem) {
    OrthoCamera source = MakeTopView(1234.5f, 678.25f);
    source.m_nearPlane = 3.0f;
    BinaryBuffer record;
    source.SaveState(record);
    ASSERT_EQ(record.GetSize(), Camera::kStateSize + OrthoCamera::kExtraStateSize);
    uint32_t widthBits = 0;
    std::memcpy(&widthBits, record.GetData() + Camera::kStateSize, 4);
    EXPECT_EQ(widthBits, std::bit_cast<uint32_t>(1234.5f)); // little-endian after the base record

    struct Case {
        const char* name;
        uint32_t length;
        bool nearLoaded;
        float width, height;
    };
    // Seven extra bytes hold all four of the width but only three of the height, so the height
    // keeps its default of 600. One byte short of the base record still loads the near plane,
    // which is stored earlier.
    const Case cases[] = {
        {"whole record", Camera::kStateSize + 8, true, 1234.5f, 678.25f},
        {"width but no height", Camera::kStateSize + 7, true, 1234.5f, 600.0f},
        {"ends after the base fields", Camera::kStateSize, true, 800.0f, 600.0f},
        {"ends inside the base fields", Camera::kStateSize - 1, true, 800.0f, 600.0f},
        {"empty", 0, false, 800.0f, 600.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer cut;
        cut.Write(record.GetData(), c.length);
        OrthoCamera loaded;
        // Cleared first so that the check after loading proves LoadState sets it, even for the
        // empty record.
        loaded.m_changed = 0;
        loaded.LoadState(cut);
        EXPECT_EQ(loaded.m_changed, 1);
        EXPECT_EQ(loaded.m_nearPlane, c.nearLoaded ? 3.0f : 1.0f);
        EXPECT_EQ(loaded.m_width, c.width);
        EXPECT_EQ(loaded.m_height, c.height);
    }

    // A base record cut inside the frustum, followed by eight more bytes:
    // those are not taken for width and height.
    BinaryBuffer shifted;
    shifted.Write(record.GetData(), 100);
    const float stray[2] = {5.0f, 6.0f};
    // A loader that simply read on after the cut field could pick up 5 and 6 as the size.
    shifted.Write(stray, sizeof stray);
    OrthoCamera loaded;
    loaded.LoadState(shifted);
    EXPECT_EQ(loaded.m_width, 800.0f);
    EXPECT_EQ(loaded.m_height, 600.0f);
}

TEST(OrthoCameraTest, AssignWithAPerspectiveCameraCopiesTheFlagAndKeepsEachProjection) {
    OrthoCamera ortho = MakeTopView(800.0f, 600.0f);
    Camera perspective;
    perspective.m_position = {1.0f, 2.0f, 3.0f};

    perspective.Assign(ortho);
    EXPECT_EQ(perspective.m_orthographic, 1);
    EXPECT_EQ(perspective.m_position.y, 100.0f);
    Matrix4 projection;
    // The copied flag does not switch the matrix, because the base class builds a perspective one
    // regardless. Element [2][3] is 1 there and 0 in the orthographic matrix.
    perspective.GetProjectionMatrix(projection);
    EXPECT_EQ(projection.m[2][3], 1.0f) << "still a perspective matrix";

    // An orthographic camera given a perspective view draws in perspective.
    Camera other;
    ortho.Assign(other);
    EXPECT_EQ(ortho.m_orthographic, 0);
    EXPECT_EQ(ortho.m_width, 800.0f) << "width is no base field";
    // With the flag now 0 the override builds the perspective matrix, although the camera still
    // holds its width and height.
    ortho.GetProjectionMatrix(projection);
    Matrix4 expected;
    other.GetProjectionMatrix(expected);
    ExpectSameMatrix(projection, expected);
}

// The frame's copy of the current camera draws what the camera draws: the
// top view orthographically with its size, any other camera in perspective.
TEST(OrthoCameraTest, AFrameCopyFollowsTheCameraItCopies) {
    FrameCamera frame;
    Matrix4 got, want;
    frame.GetProjectionMatrix(got);
    Camera().GetProjectionMatrix(want);
    ExpectSameMatrix(got, want);

    OrthoCamera top = MakeTopView(320.0f, 240.0f);
    frame.AssignView(top);
    EXPECT_EQ(frame.m_width, 320.0f);
    EXPECT_EQ(frame.m_height, 240.0f);
    frame.GetProjectionMatrix(got);
    top.GetProjectionMatrix(want);
    ExpectSameMatrix(got, want);
    const rend::Frustum& copied = frame.GetFrustum();
    const rend::Frustum& own = top.GetFrustum();
    EXPECT_EQ(std::memcmp(&copied, &own, sizeof copied), 0);

    Camera chase;
    chase.m_fov = 1.2f;
    // The same frame held the top view a moment ago, so this also proves that a new copy drops the
    // orthographic state.
    frame.AssignView(chase);
    frame.GetProjectionMatrix(got);
    chase.GetProjectionMatrix(want);
    ExpectSameMatrix(got, want);
}
