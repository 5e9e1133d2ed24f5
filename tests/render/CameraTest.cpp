#include "render/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

using namespace kyv;

namespace {

constexpr float kTol = 1e-5f;

void ExpectAllFinite(const Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(m.m[r][c])) << "element " << r << "," << c;
}

Vec3 Column(const Matrix4& m, int c) {
    return {m.m[0][c], m.m[1][c], m.m[2][c]};
}

void ExpectCameraVecNear(const Vec3& a, const Vec3& b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A camera class of its own, to see that Assign leaves each object's class
// and operations in place.
class WideCamera : public Camera {
public:
    void GetProjectionMatrix(Matrix4& out) const override {
        out = Matrix4::Identity();
        out.m[0][0] = 42.0f;
    }
};

Camera MakeCamera(const Vec3& position, const Vec3& target, const Vec3& up = {0.0f, 1.0f, 0.0f}) {
    Camera camera;
    camera.m_position = position;
    camera.m_target = target;
    camera.m_up = up;
    return camera;
}

} // namespace

TEST(CameraTest, ViewMatrixTakesTheEyeToTheOriginAndTheTargetAlongZ) {
    const Camera camera = MakeCamera({3.0f, 2.0f, -4.0f}, {3.0f, 2.0f, 6.0f});
    Matrix4 view;
    camera.GetViewMatrix(view);
    ExpectCameraVecNear(view.TransformPoint(camera.m_position), {0.0f, 0.0f, 0.0f});
    ExpectCameraVecNear(view.TransformPoint(camera.m_target), {0.0f, 0.0f, 10.0f});
    // Left-handed: looking along +Z with +Y up, +X is to the right.
    ExpectCameraVecNear(view.TransformPoint({4.0f, 2.0f, -4.0f}), {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(view.m[0][3], 0.0f);
    EXPECT_EQ(view.m[1][3], 0.0f);
    EXPECT_EQ(view.m[2][3], 0.0f);
    EXPECT_EQ(view.m[3][3], 1.0f);

    // The look-at rotation holds the same axes as rows.
    Matrix4 lookAt;
    camera.BuildLookAt(lookAt);
    for (int axis = 0; axis < 3; ++axis) ExpectCameraVecNear(lookAt.GetRow(axis), Column(view, axis));
    ExpectCameraVecNear(lookAt.GetRow(3), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(lookAt.m[3][3], 1.0f);
}

TEST(CameraTest, TargetAtThePositionGivesZeroVectorsWithoutFault) {
    const Camera camera = MakeCamera({5.0f, 1.0f, 2.0f}, {5.0f, 1.0f, 2.0f});
    Matrix4 view;
    camera.GetViewMatrix(view);
    ExpectAllFinite(view);
    ExpectCameraVecNear(Column(view, 2), {0.0f, 0.0f, 0.0f}, 0.0f);
    ExpectCameraVecNear(camera.GetDirection(), {0.0f, 0.0f, 0.0f}, 0.0f);

    // The view is degenerate: its inverse is the zero matrix.
    Matrix4 inverse;
    camera.GetInverseViewMatrix(inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(inverse.m[r][c], 0.0f) << "element " << r << "," << c;
}

TEST(CameraTest, UpAlongTheViewGivesZeroRightAndUpColumns) {
    struct Case {
        const char* name;
        Vec3 target;
        Vec3 up;
    };
    const Case cases[] = {
        {"up along the view", {0.0f, 7.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"up against the view", {0.0f, -7.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {"sideways view and up", {3.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera camera = MakeCamera({0.0f, 0.0f, 0.0f}, c.target, c.up);
        Matrix4 view;
        camera.GetViewMatrix(view);
        ExpectAllFinite(view);
        ExpectCameraVecNear(Column(view, 0), {0.0f, 0.0f, 0.0f});
        ExpectCameraVecNear(Column(view, 1), {0.0f, 0.0f, 0.0f});
        ExpectCameraVecNear(Column(view, 2), camera.GetDirection());
        EXPECT_NEAR(camera.GetDirection().Length(), 1.0f, kTol);
    }
}

TEST(CameraTest, InverseViewUndoesTheView) {
    const Camera camera = MakeCamera({-2.0f, 3.0f, 9.0f}, {4.0f, -1.0f, 2.0f}, {0.2f, 1.0f, 0.1f});
    Matrix4 view;
    Matrix4 inverse;
    camera.GetViewMatrix(view);
    camera.GetInverseViewMatrix(inverse);
    const Matrix4 product = Matrix4::Multiply(view, inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f);
}

TEST(CameraTest, ProjectionHoldsOnlyTheFiveElements) {
    struct Case {
        float fov;
        float aspect;
        float nearPlane;
        float farPlane;
    };
    const Case cases[] = {
        {0.7853982f, 4.0f / 3.0f, 1.0f, 2000.0f},
        {1.5707964f, 1.0f, 0.3f, 100.0f},
        {0.2f, 2.5f, 10.0f, 11.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fov " << c.fov << " aspect " << c.aspect);
        Camera camera;
        camera.m_fov = c.fov;
        camera.m_aspect = c.aspect;
        camera.m_nearPlane = c.nearPlane;
        camera.m_farPlane = c.farPlane;
        Matrix4 projection;
        camera.GetProjectionMatrix(projection);
        const float yScale = 1.0f / std::tan(c.fov * 0.5f);
        const float q = c.farPlane / (c.farPlane - c.nearPlane);
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                float expected = 0.0f;
                if (r == 0 && col == 0) expected = yScale / c.aspect;
                if (r == 1 && col == 1) expected = yScale;
                if (r == 2 && col == 2) expected = q;
                if (r == 2 && col == 3) expected = 1.0f;
                if (r == 3 && col == 2) expected = -q * c.nearPlane;
                EXPECT_NEAR(projection.m[r][col], expected, std::fabs(expected) * 1e-6f + 1e-7f)
                    << "element " << r << "," << col;
            }
        }
        // Depth runs from 0 at the near plane to 1 at the far plane.
        const float nearDepth = c.nearPlane * q + projection.m[3][2];
        const float farDepth = c.farPlane * q + projection.m[3][2];
        EXPECT_NEAR(nearDepth / c.nearPlane, 0.0f, 1e-5f);
        EXPECT_NEAR(farDepth / c.farPlane, 1.0f, 1e-5f);
    }
}

TEST(CameraTest, FrustumHoldsWhatTheCameraSees) {
    Camera camera = MakeCamera({10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 50.0f});
    camera.m_farPlane = 100.0f;
    const rend::Frustum& frustum = camera.GetFrustum();
    EXPECT_EQ(&frustum, &camera.m_frustum);
    struct Case {
        const char* name;
        Vec3 point;
        int outsidePlane; // -1 inside every plane
    };
    const Case cases[] = {
        {"ahead on the axis", {10.0f, 0.0f, 50.0f}, -1},
        {"behind the eye", {10.0f, 0.0f, -5.0f}, 0},
        {"between the eye and the near plane", {10.0f, 0.0f, 0.5f}, 0},
        {"beyond the far plane", {10.0f, 0.0f, 150.0f}, 1},
        {"far to the right", {60.0f, 0.0f, 20.0f}, -2},
        {"far above", {10.0f, 40.0f, 20.0f}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int outside = -1;
        for (int p = 0; p < 6; ++p)
            if (frustum.planes[p].Distance(c.point) >= 0.0f) {
                outside = p;
                break;
            }
        if (c.outsidePlane == -2)
            EXPECT_GE(outside, 2); // one of the side planes
        else
            EXPECT_EQ(outside, c.outsidePlane);
    }
}

TEST(CameraTest, AssignCopiesTheViewAndKeepsEachClass) {
    Camera plain = MakeCamera({1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, {0.0f, 0.0f, 1.0f});
    plain.m_aspect = 2.0f;
    plain.m_fov = 0.5f;
    plain.m_nearPlane = 0.25f;
    plain.m_farPlane = 77.0f;
    plain.m_orthographic = 1;
    plain.m_changed = 0;
    plain.GetFrustum();

    WideCamera wide;
    wide.Assign(plain);
    EXPECT_EQ(typeid(wide), typeid(WideCamera));
    EXPECT_EQ(wide.m_aspect, 2.0f);
    EXPECT_EQ(wide.m_fov, 0.5f);
    EXPECT_EQ(wide.m_nearPlane, 0.25f);
    EXPECT_EQ(wide.m_farPlane, 77.0f);
    ExpectCameraVecNear(wide.m_position, plain.m_position, 0.0f);
    ExpectCameraVecNear(wide.m_target, plain.m_target, 0.0f);
    ExpectCameraVecNear(wide.m_up, plain.m_up, 0.0f);
    EXPECT_EQ(wide.m_orthographic, 1);
    EXPECT_EQ(wide.m_changed, 0);
    for (int p = 0; p < 6; ++p) {
        ExpectCameraVecNear(wide.m_frustum.planes[p].normal, plain.m_frustum.planes[p].normal, 0.0f);
        EXPECT_EQ(wide.m_frustum.planes[p].d, plain.m_frustum.planes[p].d);
    }
    // Its own projection stays in place.
    Matrix4 projection;
    static_cast<const Camera&>(wide).GetProjectionMatrix(projection);
    EXPECT_EQ(projection.m[0][0], 42.0f);

    // And back: a plain camera takes the view and stays plain.
    wide.m_orthographic = 0;
    wide.m_position = {9.0f, 9.0f, 9.0f};
    Camera back;
    back.Assign(wide);
    EXPECT_EQ(typeid(back), typeid(Camera));
    EXPECT_EQ(back.m_orthographic, 0);
    ExpectCameraVecNear(back.m_position, {9.0f, 9.0f, 9.0f}, 0.0f);
    back.GetProjectionMatrix(projection);
    EXPECT_NE(projection.m[0][0], 42.0f);
}

TEST(CameraTest, SetUpStoresAUnitVectorAndMarksTheCameraChanged) {
    struct Case {
        Vec3 up;
        Vec3 expected;
    };
    const Case cases[] = {
        {{0.0f, 5.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{3.0f, 0.0f, -4.0f}, {0.6f, 0.0f, -0.8f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, // zero stays zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up.x << " " << c.up.y << " " << c.up.z);
        Camera camera;
        camera.m_changed = 0;
        camera.SetUp(c.up);
        EXPECT_EQ(camera.m_changed, 1);
        ExpectCameraVecNear(camera.m_up, c.expected);
    }
}
