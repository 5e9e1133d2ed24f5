/*
 * Checks a left-handed camera for row vectors by setting its fields directly and comparing
 * matrices, frustum, moves and the saved record with values worked out independently. A view is
 * built from position, target and up, so the tests pick vectors whose axes are easy to name and
 * then probe the degenerate ones. The frustum lives inside the camera and GetFrustum fills it, so
 * tests that copy or save it call that first. The changed flag is cleared before an operation, so
 * that a 1 afterwards can only come from the operation. The last group needs a device and follows
 * the matrices from Apply through the matrix stacks to the uploaded shader constants.
 */
#include "render/Camera.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "RenderTestSupport.h"
#include "core/BinaryBuffer.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"

using namespace kyv;

namespace {

// Absolute, not relative: near 10 a float step is about 1e-6, so this leaves room for a few
// roundings at the coordinates used here.
constexpr float kTol = 1e-5f;

// A division by a zero length would show up as NaN or infinity, which is what the degenerate
// cameras are checked for.
void ExpectAllFinite(const Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(m.m[r][c])) << "element " << r << "," << c;
}

// Takes the upper three rows only. With row vectors a view matrix keeps the camera's right, up and
// forward axes in columns 0, 1 and 2, and its translation in row 3, which is left out here.
Vec3 Column(const Matrix4& m, int c) {
    return {m.m[0][c], m.m[1][c], m.m[2][c]};
}

// A tolerance of 0 asks for equal values, though 0 and -0 still pass as equal. A NaN fails at any
// tolerance.
void ExpectCameraVecNear(const Vec3& a, const Vec3& b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A camera class of its own, to see that Assign leaves each object's class
// and operations in place.
class WideCamera : public Camera {
public:
    // 42 is a marker that tells this override from the base projection. The base value at this
    // place is cot(fov / 2) / aspect, far smaller for the cameras compared with it.
    void GetProjectionMatrix(Matrix4& out) const override {
        out = Matrix4::Identity();
        out.m[0][0] = 42.0f;
    }
};

// Sets the three view vectors only. Lens values and flags keep the constructor's defaults, so a
// test that depends on a certain plane or field of view has to set it itself.
Camera MakeCamera(const Vec3& position, const Vec3& target, const Vec3& up = {0.0f, 1.0f, 0.0f}) {
    Camera camera;
    camera.m_position = position;
    camera.m_target = target;
    camera.m_up = up;
    return camera;
}

} // namespace

TEST(CameraTest, ViewMatrixTakesTheEyeToTheOriginAndTheTargetAlongZ) {
    // The eye is 10 units behind the target along +Z, so the view must take the target to (0, 0,
    // 10): distance is kept, not scaled.
    const Camera camera = MakeCamera({3.0f, 2.0f, -4.0f}, {3.0f, 2.0f, 6.0f});
    Matrix4 view;
    camera.GetViewMatrix(view);
    ExpectCameraVecNear(view.TransformPoint(camera.m_position), {0.0f, 0.0f, 0.0f});
    ExpectCameraVecNear(view.TransformPoint(camera.m_target), {0.0f, 0.0f, 10.0f});
    // Left-handed: looking along +Z with +Y up, +X is to the right.
    ExpectCameraVecNear(view.TransformPoint({4.0f, 2.0f, -4.0f}), {1.0f, 0.0f, 0.0f});
    // The fourth column must be exactly 0, 0, 0, 1, so that a transformed point keeps w = 1 and
    // needs no division.
    EXPECT_EQ(view.m[0][3], 0.0f);
    EXPECT_EQ(view.m[1][3], 0.0f);
    EXPECT_EQ(view.m[2][3], 0.0f);
    EXPECT_EQ(view.m[3][3], 1.0f);

    // The look-at rotation holds the same axes as rows.
    Matrix4 lookAt;
    camera.BuildLookAt(lookAt);
    // Row i of the look-at matrix equals column i of the view, so it is the transpose of the
    // view's rotation. Its translation row must stay zero, as the eye position plays no part in
    // it.
    for (int axis = 0; axis < 3; ++axis) ExpectCameraVecNear(lookAt.GetRow(axis), Column(view, axis));
    ExpectCameraVecNear(lookAt.GetRow(3), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(lookAt.m[3][3], 1.0f);
}

// With the target on the eye the view direction has length zero. Normalizing it has to give the
// zero vector; dividing by the length would spread NaN through the matrix.
TEST(CameraTest, TargetAtThePositionGivesZeroVectorsWithoutFault) {
    const Camera camera = MakeCamera({5.0f, 1.0f, 2.0f}, {5.0f, 1.0f, 2.0f});
    Matrix4 view;
    camera.GetViewMatrix(view);
    ExpectAllFinite(view);
    ExpectCameraVecNear(Column(view, 2), {0.0f, 0.0f, 0.0f}, 0.0f);
    ExpectCameraVecNear(camera.GetDirection(), {0.0f, 0.0f, 0.0f}, 0.0f);

    // The view is degenerate: its inverse is the zero matrix.
    Matrix4 inverse;
    // A zero column makes the determinant 0, so no inverse exists. Callers get a matrix of zeros,
    // not infinities, and can't expect view times inverse to be the identity here.
    camera.GetInverseViewMatrix(inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(inverse.m[r][c], 0.0f) << "element " << r << "," << c;
}

// Right and up come from cross products, which vanish when up is parallel to the view, whatever
// the sign or length. Only the forward column survives, still of unit length.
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
    // This up is neither of unit length nor square to the view, so the view matrix has to
    // straighten it before its rotation can be undone cleanly.
    const Camera camera = MakeCamera({-2.0f, 3.0f, 9.0f}, {4.0f, -1.0f, 2.0f}, {0.2f, 1.0f, 0.1f});
    Matrix4 view;
    Matrix4 inverse;
    camera.GetViewMatrix(view);
    camera.GetInverseViewMatrix(inverse);
    // The tolerance below is wider than kTol because the rounding of both matrices and of the
    // product adds up, with a translation of several units in play.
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
        // The cotangent of half the vertical field of view. The height uses it as it is and the
        // width divides it by the aspect, so the field of view is the vertical one.
        const float yScale = 1.0f / std::tan(c.fov * 0.5f);
        // Scales depth so that the range between the planes maps to 0 to 1. For near 10 and far
        // 11, q is 11 and the offset -q * near is -110.
        const float q = c.farPlane / (c.farPlane - c.nearPlane);
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                float expected = 0.0f;
                if (r == 0 && col == 0) expected = yScale / c.aspect;
                if (r == 1 && col == 1) expected = yScale;
                if (r == 2 && col == 2) expected = q;
                if (r == 2 && col == 3) expected = 1.0f;
                if (r == 3 && col == 2) expected = -q * c.nearPlane;
                // The relative part follows the size of the element, and the small absolute part
                // keeps the tolerance above zero where the expected value is 0.
                EXPECT_NEAR(projection.m[r][col], expected, std::fabs(expected) * 1e-6f + 1e-7f)
                    << "element " << r << "," << col;
            }
        }
        // Depth runs from 0 at the near plane to 1 at the far plane.
        const float nearDepth = c.nearPlane * q + projection.m[3][2];
        const float farDepth = c.farPlane * q + projection.m[3][2];
        // The terms above are clip-space z; since element [2][3] is 1, w equals the view depth,
        // and dividing by it gives the final depth. For near 10 and far 11: (10 * 11 - 110) / 10 =
        // 0 and (11 * 11 - 110) / 11 = 1.
        EXPECT_NEAR(nearDepth / c.nearPlane, 0.0f, 1e-5f);
        EXPECT_NEAR(farDepth / c.farPlane, 1.0f, 1e-5f);
    }
}

TEST(CameraTest, FrustumHoldsWhatTheCameraSees) {
    Camera camera = MakeCamera({10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 50.0f});
    // Only the far plane is set. The point 0.5 ahead of the eye needs a default near distance no
    // smaller than that, and the side cases need a default field of view narrower than their
    // slopes of 50 / 20 and 40 / 20.
    camera.m_farPlane = 100.0f;
    const rend::Frustum& frustum = camera.GetFrustum();
    // The returned reference is to the camera's own member, so it lasts only as long as the camera
    // and a later refresh shows through it.
    EXPECT_EQ(&frustum, &camera.m_frustum);
    struct Case {
        const char* name;
        Vec3 point;
        // 0 is the near plane and 1 the far one. -2 stands for one of planes 2 to 5, as the test
        // doesn't fix the order of the sides.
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
        // Plane normals point outward, so a distance of 0 or more is outside. The first such plane
        // wins: a point behind the eye is outside the sides as well, but is reported as 0 because
        // the near plane is tried first.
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
    // Fills the frustum from the values above, so that the plane comparison further down has real
    // planes to compare.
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
    // Assign leaves the source's flag value here, 0, where the moves and LoadState set it to 1.
    EXPECT_EQ(wide.m_changed, 0);
    for (int p = 0; p < 6; ++p) {
        ExpectCameraVecNear(wide.m_frustum.planes[p].normal, plain.m_frustum.planes[p].normal, 0.0f);
        EXPECT_EQ(wide.m_frustum.planes[p].d, plain.m_frustum.planes[p].d);
    }
    // Its own projection stays in place.
    Matrix4 projection;
    // Calling through a base reference goes by virtual dispatch, so the marker shows that the
    // object kept its own operations and took over only the data.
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
    // With fov 0.5 and aspect 2 taken over from the wide camera, the base projection gives
    // cot(0.25) / 2, about 1.96.
    back.GetProjectionMatrix(projection);
    EXPECT_NE(projection.m[0][0], 42.0f);
}

// The vector is divided by its length: (3, 0, -4) has length 5 and is stored as (0.6, 0, -0.8). A
// zero vector is stored as zero and still marks the camera changed.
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

// ---------------------------------------------------------------------------
// State record

namespace {

// The bits of one field of the state record, in record order (0 aspect ...
// 7 frustum, 8 orthographic flag); padding never enters.
std::vector<uint32_t> StateFieldBits(const Camera& camera, int field) {
    // Bits are compared, not floats: a NaN never equals itself, and 0 and -0 would count as equal
    // though their bytes differ.
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    auto vec = [&](const Vec3& v) { return std::vector<uint32_t>{bits(v.x), bits(v.y), bits(v.z)}; };
    switch (field) {
    case 0: return {bits(camera.m_aspect)};
    case 1: return {bits(camera.m_fov)};
    case 2: return {bits(camera.m_nearPlane)};
    case 3: return {bits(camera.m_farPlane)};
    case 4: return vec(camera.m_position);
    case 5: return vec(camera.m_target);
    case 6: return vec(camera.m_up);
    case 7: {
        const rend::Frustum& f = camera.m_frustum;
        std::vector<uint32_t> out;
        for (const Plane& p : f.planes) {
            for (uint32_t b : vec(p.normal)) out.push_back(b);
            out.push_back(bits(p.d));
            // Packs the two corner bytes into one word, the positive one in bits 0 to 7 and the
            // negative one in bits 8 to 15, so a swap of the two can't go unnoticed unless they
            // are equal.
            out.push_back(p.positiveCorner | uint32_t(p.negativeCorner) << 8);
        }
        for (const Vec3* v : {&f.eye, &f.farCorners[0], &f.farCorners[1], &f.farCorners[2], &f.farCorners[3],
                              &f.nearCorners[0], &f.nearCorners[1], &f.nearCorners[2], &f.nearCorners[3]})
            for (uint32_t b : vec(*v)) out.push_back(b);
        out.push_back(f.planeMask);
        return out;
    }
    default: return {camera.m_orthographic};
    }
}

// Must match the cases of StateFieldBits, 0 to 8. A larger index would fall into the default
// branch and compare the orthographic flag again.
constexpr int kStateFieldCount = 9;

// Joins the bytes by shifts, so the result doesn't depend on the byte order of the host. There is
// no bounds check: offset + 4 must not pass the end of the buffer.
uint32_t LittleEndianAt(const BinaryBuffer& buffer, uint32_t offset) {
    const uint8_t* b = buffer.GetData() + offset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

} // namespace

TEST(CameraTest, StateRecordRoundTripsBitForBitAndACutRecordKeepsWhatItLacks) {
    Camera source = MakeCamera({1.0f, -2.0f, 3.5f}, {40.0f, 5.0f, -6.0f}, {0.0f, 0.6f, 0.8f});
    source.m_aspect = 1.5f;
    source.m_fov = 0.9f;
    source.m_nearPlane = 0.5f;
    source.m_farPlane = 750.0f;
    // Has to come before the odd values below, which are written over single fields of the
    // computed frustum.
    source.GetFrustum();
    source.m_frustum.planeMask = 0x2Au;
    source.m_frustum.planes[5].positiveCorner = 0xC3; // any byte travels as it is
    source.m_frustum.planes[4].d = std::bit_cast<float>(0x7FC01234u); // a NaN with a payload
    source.m_orthographic = 1;

    BinaryBuffer record;
    source.SaveState(record);
    ASSERT_EQ(record.GetSize(), Camera::kStateSize);
    // Little-endian, no padding, the frustum at 52 with its unused tail zero.
    EXPECT_EQ(LittleEndianAt(record, 0), 0x3FC00000u) << "aspect 1.5";
    // Four floats come first, aspect, fov, near and far, so the position starts at byte 16.
    EXPECT_EQ(LittleEndianAt(record, 16), 0x3F800000u) << "position.x 1.0";
    EXPECT_EQ(LittleEndianAt(record, 52), std::bit_cast<uint32_t>(source.m_frustum.planes[0].normal.x));
    // A plane takes 18 bytes, four floats and two corner bytes. Plane 5 starts at 52 + 90 = 142
    // and its positive corner is 16 bytes further, at 158.
    EXPECT_EQ(record.GetData()[52 + 5 * 18 + 16], 0xC3);
    // Past the six planes (108 bytes), the eye (12) and the eight corners (96), the mask lies at
    // byte 268.
    EXPECT_EQ(LittleEndianAt(record, 52 + 108 + 12 + 96), 0x2Au) << "plane mask";
    // The mask ends at byte 272, and the 24 bytes from there up to the orthographic flag at 296
    // must be written as zeros, not left with stray memory.
    for (uint32_t i = 52 + 220; i < 296; ++i) EXPECT_EQ(record.GetData()[i], 0u) << "byte " << i;
    EXPECT_EQ(record.GetData()[296], 1u);

    // The record cut at each length: the fields wholly inside it load, the
    // first cut field and every later one keep the reader's values.
    struct Case {
        uint32_t length;
        // Counts fields from the front. At 15 bytes three floats are whole and the far plane is
        // cut; at 27 the position, bytes 16 to 27, lacks its last byte; the frustum loads only
        // once its tail is there too, at 296.
        int fieldsLoaded;
    };
    const Case cases[] = {
        {0, 0}, {3, 0}, {4, 1}, {15, 3}, {16, 4}, {27, 4}, {52, 7}, {100, 7}, {295, 7}, {296, 8}, {297, 9},
    };
    // The view vectors and lens values differ from the source's, so a field loaded by mistake or
    // skipped by mistake shows up in the comparison.
    Camera sentinel = MakeCamera({9.0f, 9.0f, 9.0f}, {8.0f, 8.0f, 8.0f}, {1.0f, 0.0f, 0.0f});
    sentinel.m_aspect = 3.0f;
    sentinel.m_fov = 0.1f;
    sentinel.m_nearPlane = 2.0f;
    sentinel.m_farPlane = 20.0f;
    sentinel.GetFrustum();
    sentinel.m_orthographic = 2; // neither the saved flag nor a byte of the frustum tail
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record of " << c.length << " bytes");
        BinaryBuffer cut;
        cut.Write(record.GetData(), c.length);
        Camera loaded;
        loaded.Assign(sentinel);
        loaded.m_changed = 0;
        loaded.LoadState(cut);
        // Loading marks the camera changed even when the record is empty and no field was taken
        // from it.
        EXPECT_EQ(loaded.m_changed, 1);
        for (int field = 0; field < kStateFieldCount; ++field) {
            const Camera& expected = field < c.fieldsLoaded ? source : sentinel;
            EXPECT_EQ(StateFieldBits(loaded, field), StateFieldBits(expected, field)) << "field " << field;
        }
    }
}

// ---------------------------------------------------------------------------
// Frame hand-over, horizontal fov and the current camera

TEST(CameraTest, PerspectiveProjectionByHand) {
    Camera camera;
    camera.m_fov = 1.5707964f; // 90 degrees: cot(fov / 2) = 1
    camera.m_aspect = 2.0f;
    camera.m_nearPlane = 1.0f;
    camera.m_farPlane = 11.0f;
    Matrix4 projection;
    camera.GetProjectionMatrix(projection);
    // By hand: 1 / aspect = 0.5, q = 11 / (11 - 1) = 1.1, and -q * near = -1.1. Fixed numbers
    // catch an error that a formula repeated in the test would share.
    const float expected[4][4] = {{0.5f, 0, 0, 0}, {0, 1.0f, 0, 0}, {0, 0, 1.1f, 1.0f}, {0, 0, -1.1f, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(projection.m[r][c], expected[r][c], 1e-6f) << r << "," << c;
}

// The aspect scales the tangent of the half angle, not the angle: 90 degrees at aspect 2 gives 2 *
// atan(2), about 127 degrees and not 180. A zero angle stays zero.
TEST(CameraTest, HorizontalFovWidensTheVerticalOneByTheAspect) {
    struct Case {
        float fov, aspect, expected;
    };
    const Case cases[] = {
        {1.5707964f, 1.0f, 1.5707964f},
        {1.5707964f, 2.0f, 2.0f * std::atan(2.0f)},
        {0.7853982f, 4.0f / 3.0f, 2.0f * std::atan(std::tan(0.3926991f) * 4.0f / 3.0f)},
        {0.0f, 1.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fov " << c.fov << " aspect " << c.aspect);
        Camera camera;
        camera.m_fov = c.fov;
        camera.m_aspect = c.aspect;
        EXPECT_NEAR(camera.GetHorizontalFov(), c.expected, 1e-6f);
    }
}

TEST(CameraTest, CurrentViewMatrixIsTheCurrentCamerasRotationWithoutTranslation) {
    Matrix4 out;
    SetCurrentCamera(nullptr);
    // Spoils the matrix first, so the check passes only if the call really writes the identity
    // when there is no current camera.
    out.m[1][2] = 5.0f;
    GetCurrentViewMatrix(out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.m[r][c], r == c ? 1.0f : 0.0f) << "no camera: identity";

    Camera camera = MakeCamera({3.0f, 4.0f, 5.0f}, {-1.0f, 2.0f, 9.0f}, {0.1f, 1.0f, 0.0f});
    SetCurrentCamera(&camera);
    EXPECT_EQ(GetCurrentCamera(), &camera);
    GetCurrentViewMatrix(out);
    Matrix4 view;
    camera.GetViewMatrix(view);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.m[r][c], view.m[r][c], kTol) << r << "," << c;
    // The camera stands away from the origin, so a translation left in row 3 would show here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.m[3][i], 0.0f);
        EXPECT_EQ(out.m[i][3], 0.0f);
    }
    EXPECT_EQ(out.m[3][3], 1.0f);
    // The current camera is held as a plain pointer to a local object. It must be cleared before
    // the test ends, or it would dangle for whoever asks next.
    SetCurrentCamera(nullptr);
}

// ---------------------------------------------------------------------------
// Moves

TEST(CameraTest, EveryMoveMarksTheCameraChanged) {
    struct Case {
        const char* name;
        void (*move)(Camera&);
    };
    const Case cases[] = {
        {"Translate", [](Camera& c) { c.Translate({1.0f, 0.0f, 0.0f}); }},
        {"MoveInViewSpace refused", [](Camera& c) { c.MoveInViewSpace({0.0f, 0.0f, 50.0f}); }},
        {"TurnLocal", [](Camera& c) { c.TurnLocal({0.0f, 1.0f, 0.0f}, 0.3f); }},
        {"TurnWorld", [](Camera& c) { c.TurnWorld({0.0f, 1.0f, 0.0f}, 0.3f); }},
        {"OrbitLocal", [](Camera& c) { c.OrbitLocal({1.0f, 0.0f, 0.0f}, 0.3f); }},
        {"OrbitWorld", [](Camera& c) { c.OrbitWorld({1.0f, 0.0f, 0.0f}, 0.3f); }},
        {"OrbitByMatrix", [](Camera& c) { c.OrbitByMatrix(Quat::FromAxisAngle({0.0f, 1.0f, 0.0f}, 0.3f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = MakeCamera({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
        // Cleared by hand so the flag can only come from the move. The refused step, 50 ahead with
        // the target at 10, must set it too although nothing moves.
        camera.m_changed = 0;
        c.move(camera);
        EXPECT_EQ(camera.m_changed, 1);
    }
}

TEST(CameraTest, TranslateMovesEyeAndTargetAlongTheCamerasAxes) {
    // Looking along +X with +Y up: right is -Z, forward +X.
    Camera camera = MakeCamera({1.0f, 2.0f, 3.0f}, {11.0f, 2.0f, 3.0f});
    // Right 2, up 1 and forward 4 become 2 * (0, 0, -1) + (0, 1, 0) + 4 * (1, 0, 0) = (4, 1, -2)
    // in the world. Eye and target both get it, so direction and distance stay as they were.
    camera.Translate({2.0f, 1.0f, 4.0f});
    ExpectCameraVecNear(camera.m_position, {5.0f, 3.0f, 1.0f});
    ExpectCameraVecNear(camera.m_target, {15.0f, 3.0f, 1.0f});
}

// A step is refused when it is longer than the distance that would remain. With the target at 10,
// a step of 5 leaves 5 and moves; 6 would leave 4 and is dropped whole, not shortened. Going back
// 20 leaves 30, so it moves.
TEST(CameraTest, MoveInViewSpaceNeverTakesTheEyePastTheTarget) {
    struct Case {
        const char* name;
        Vec3 step; // camera space; the target lies 10 ahead
        float expectedZ;
    };
    const Case cases[] = {
        {"a short step forward moves", {0.0f, 0.0f, 3.0f}, 3.0f},
        {"a step onto the half way moves", {0.0f, 0.0f, 5.0f}, 5.0f},
        {"a step longer than what would remain is refused", {0.0f, 0.0f, 6.0f}, 0.0f},
        {"a step past the target is refused", {0.0f, 0.0f, 12.0f}, 0.0f},
        {"a long step back moves", {0.0f, 0.0f, -20.0f}, -20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = MakeCamera({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
        camera.MoveInViewSpace(c.step);
        ExpectCameraVecNear(camera.m_position, {0.0f, 0.0f, c.expectedZ});
        ExpectCameraVecNear(camera.m_target, {0.0f, 0.0f, 10.0f}, 0.0f);
    }
}

TEST(CameraTest, TurnsKeepTheEyeAndOrbitsKeepTheTarget) {
    // Upright at the origin looking along +Z, a quarter turn about Y swings
    // +Z to +X (to the right); the camera frame is the world's, so local and
    // world axes agree.
    const float quarter = 1.5707964f;
    const Vec3 yAxis{0.0f, 1.0f, 0.0f};
    struct Case {
        const char* name;
        void (*move)(Camera&, const Vec3&, float);
        Vec3 position;
        Vec3 target;
    };
    // A turn swings the target about the eye, from (0, 0, 10) to (10, 0, 0). An orbit swings the
    // eye about the target: its offset (0, 0, -10) becomes (-10, 0, 0), which puts it at (-10, 0,
    // 10).
    const Case cases[] = {
        {"TurnLocal", [](Camera& c, const Vec3& a, float r) { c.TurnLocal(a, r); }, {0, 0, 0}, {10, 0, 0}},
        {"TurnWorld", [](Camera& c, const Vec3& a, float r) { c.TurnWorld(a, r); }, {0, 0, 0}, {10, 0, 0}},
        {"OrbitLocal", [](Camera& c, const Vec3& a, float r) { c.OrbitLocal(a, r); }, {-10, 0, 10}, {0, 0, 10}},
        {"OrbitWorld", [](Camera& c, const Vec3& a, float r) { c.OrbitWorld(a, r); }, {-10, 0, 10}, {0, 0, 10}},
        {"OrbitByMatrix",
         [](Camera& c, const Vec3& a, float r) { c.OrbitByMatrix(Quat::FromAxisAngle(a, r)); },
         {-10, 0, 10},
         {0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = MakeCamera({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
        c.move(camera, yAxis, quarter);
        ExpectCameraVecNear(camera.m_position, c.position, 1e-4f);
        ExpectCameraVecNear(camera.m_target, c.target, 1e-4f);
        ExpectCameraVecNear(camera.m_up, yAxis, 1e-5f);
    }
}

TEST(CameraTest, LocalMovesTurnAboutTheCamerasOwnAxes) {
    // Looking along +X: the camera's right axis is -Z. Pitching about it
    // tips the view, keeps the distance and brings up along with it.
    Camera turned = MakeCamera({2.0f, 0.0f, 0.0f}, {6.0f, 0.0f, 0.0f});
    turned.TurnLocal({1.0f, 0.0f, 0.0f}, 0.5f);
    ExpectCameraVecNear(turned.m_position, {2.0f, 0.0f, 0.0f}, 0.0f);
    const Vec3 direction = turned.m_target - turned.m_position;
    EXPECT_NEAR(direction.Length(), 4.0f, 1e-5f);
    // The local X axis is the world's -Z here, and a rotation about it can't change z. Turning
    // about the world's X axis would leave this view where it was.
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f) << "the turn stays in the vertical plane of the view";
    EXPECT_NEAR(std::acos(direction.x / 4.0f), 0.5f, 1e-5f);
    EXPECT_NEAR(Dot(turned.m_up, direction), 0.0f, 1e-5f) << "up stays square to the view";

    Camera orbited = MakeCamera({2.0f, 0.0f, 0.0f}, {6.0f, 0.0f, 0.0f});
    orbited.OrbitLocal({1.0f, 0.0f, 0.0f}, 0.5f);
    ExpectCameraVecNear(orbited.m_target, {6.0f, 0.0f, 0.0f}, 0.0f);
    // The offset starts as (-4, 0, 0), the negative of the turned camera's view, so the same
    // rotation must give the exact opposite vector.
    const Vec3 back = orbited.m_position - orbited.m_target;
    EXPECT_NEAR(back.Length(), 4.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-6f);
    // The eye goes the opposite way of the turned view: down when the view tips up.
    EXPECT_NEAR(back.y, -direction.y, 1e-5f);
}

// Even a turn by 0 rebuilds up: the part of (0, 1, 1) along the view +Z is removed and the rest
// has unit length, giving (0, 1, 0). The eye must stay exactly in place, while the target may pick
// up rounding.
TEST(CameraTest, ZeroAngleTurnKeepsTheViewAndSquaresUp) {
    Camera camera = MakeCamera({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 9.0f}, {0.0f, 1.0f, 1.0f});
    camera.TurnLocal({0.0f, 1.0f, 0.0f}, 0.0f);
    ExpectCameraVecNear(camera.m_position, {1.0f, 1.0f, 1.0f}, 0.0f);
    ExpectCameraVecNear(camera.m_target, {1.0f, 1.0f, 9.0f}, 1e-5f);
    ExpectCameraVecNear(camera.m_up, {0.0f, 1.0f, 0.0f}, 1e-6f);
}

// ---------------------------------------------------------------------------
// Apply on the recording device

namespace {

class CameraApplyTest : public rend::test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        ASSERT_TRUE(rend::CreateDevice(640, 480, false));
        rend::InitGlobalParams();
        // The combined matrix in vertex registers 0 to 3.
        rend::SetGlobalParamBinding(rend::PARAM_ViewProjMatrix, rend::MakeBinding(rend::kNoRegister, 0, 0, 4));
        // Uploads what the set-up left pending and clears the dirty bits, so a test starts from 0
        // and sees only the bits its own calls raise.
        rend::UpdateGlobalConstants();
    }
};


TEST_F(CameraApplyTest, ApplyPushesViewAndProjectionAndPublishesTheFarPlane) {
    Camera camera = MakeCamera({5.0f, 2.0f, -3.0f}, {0.0f, 1.0f, 8.0f});
    camera.m_farPlane = 640.0f;
    // A reference, so the depths read after Apply are current. The starting depths are saved
    // because the stacks need not be empty.
    const rend::RenderStateTables& tables = rend::Globals().states;
    const uint32_t worldDepth = tables.world.depth;
    const uint32_t viewProjDepth = tables.viewProj.depth;
    EXPECT_EQ(rend::Globals().globalParamsDirty, 0u);

    camera.Apply();
    // Apply pushes one entry on each of the two stacks and leaves them there, so its caller has to
    // pop both.
    EXPECT_EQ(tables.world.depth, worldDepth + 1);
    EXPECT_EQ(tables.viewProj.depth, viewProjDepth + 1);
    // The view's parameters (bits 0x7) and the projection's (0x212).
    EXPECT_EQ(rend::Globals().globalParamsDirty, 0x7u | 0x212u);
    EXPECT_EQ(GetAppliedFarDistance(), 640.0f);

    Matrix4 view;
    Matrix4 projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The view goes into the world slot and the projection alone into the combined slot.
            // They are multiplied only when the constants are updated, so neither slot holds the
            // product here.
            EXPECT_EQ(rend::GetWorldMatrix().m[r][c], view.m[r][c]) << "view " << r << "," << c;
            EXPECT_EQ(rend::GetViewProjMatrix().m[r][c], projection.m[r][c]) << "projection " << r << "," << c;
        }

    // The next draw uploads view x projection.
    Rec()->ClearCalls();
    rend::UpdateGlobalConstants();
    // A single call carries the four registers bound in SetUp. They are read back from the device,
    // so the check covers the values and also the row order in which they arrive.
    ASSERT_EQ(Rec()->CountCalls(gfx::Call::SetVertexShaderConstantF), 1u);
    float uploaded[16] = {};
    ASSERT_EQ(Dev()->GetVertexShaderConstantF(0, uploaded, 4), gfx::kOk);
    const Matrix4 expected = Matrix4::Multiply(view, projection);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(uploaded[r * 4 + c], expected.m[r][c], 1e-5f) << r << "," << c;

    // Takes back both pushes of Apply; without this the stacks would stay one entry deeper after
    // the test.
    rend::PopViewProjMatrixNow();
    rend::PopWorldMatrixNow();
    EXPECT_EQ(tables.world.depth, worldDepth);
    EXPECT_EQ(tables.viewProj.depth, viewProjDepth);
}

} // namespace
