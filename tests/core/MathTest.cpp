/*
 * Checks the scalar, vector, quaternion, matrix, box, plane and array code of core/Math.h with
 * GoogleTest. Each test stands alone and builds its own inputs; the shared parts are the tolerance
 * and the helpers in the unnamed namespace. Expected values come from numbers worked out by hand
 * or from a second route to the same result, such as a quaternion turned into a matrix against a
 * product of single-axis matrices. Together the tests pin the conventions callers rely on: row
 * vectors multiplied from the left, the order in which rotations apply, screen y growing downward,
 * and what degenerate input returns.
 */
#include "core/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kyv;

namespace {

// Near 1.0 this is about 84 float steps, room for a few chained operations. Tests that go through
// an inverse or a projection pass a looser 1e-4 instead.
constexpr float kTol = 1e-5f;

// Compares component by component, so a failure shows which axis is off. A tolerance of 0 turns it
// into an exact comparison.
void ExpectVecNear(const Vec3& a, const Vec3& b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Covers the full 4x4, so a wrong translation row or fourth column fails as well as a wrong
// rotation. The streamed indices name the element, which the macro text alone would not.
void ExpectMatNear(const Matrix4& a, const Matrix4& b, float tol = kTol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "element " << r << "," << c;
}

// Same rotation: q and -q are equal rotations.
void ExpectSameRotation(const Quat& a, const Quat& b, float tol = kTol) {
    // A negative dot product means the two lie in opposite hemispheres, so b is flipped before
    // comparing. For (0,0,0,1) and (0,0,0,-1) the dot is -1, s becomes -1 and all four components
    // match.
    const float s = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, tol);
    EXPECT_NEAR(a.y, s * b.y, tol);
    EXPECT_NEAR(a.z, s * b.z, tol);
    EXPECT_NEAR(a.w, s * b.w, tol);
}

// Looks only at the upper 3x3, whose rows are the frame's axes. Unit lengths and zero dot products
// would also accept a mirrored frame; the cross product at the end rules that out.
void ExpectOrthonormalRightHanded(const Matrix4& m) {
    const Vec3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
    EXPECT_NEAR(x.Length(), 1.0f, kTol);
    EXPECT_NEAR(y.Length(), 1.0f, kTol);
    EXPECT_NEAR(z.Length(), 1.0f, kTol);
    EXPECT_NEAR(Dot(x, y), 0.0f, kTol);
    EXPECT_NEAR(Dot(y, z), 0.0f, kTol);
    EXPECT_NEAR(Dot(x, z), 0.0f, kTol);
    // In a mirrored frame Cross(x, y) equals -z, so this is the check that fixes the handedness.
    ExpectVecNear(Cross(x, y), z);
}

// Lets test tables list easy numbers such as (1, 1, 0, 0) and still get a unit quaternion. Do not
// pass all zeros: Normalize turns that into the identity, and the case would silently test
// something else.
Quat UnitQuat(float x, float y, float z, float w) {
    Quat q(x, y, z, w);
    q.Normalize();
    return q;
}

} // namespace

// ---------------------------------------------------------------------------
// Scalars

TEST(MathScalar, WrapAngle180WrapsOnce) {
    struct Case {
        float in, out;
    };
    // Values outside the range move by one turn: 190 - 360 = -170 and 540 - 360 = 180. Both ends
    // stay as they are, so 180 and -180 are not folded into one another; code that compares
    // wrapped angles has to allow for both.
    const Case cases[] = {{190, -170},  {540, 180}, {-190, 170}, {-540, -180}, {180, 180},
                          {-180, -180}, {0, 0},     {359, -1},   {-359, 1}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(WrapAngle180(c.in), c.out) << c.in;
}

TEST(MathScalar, CountTrailingZeros) {
    struct Case {
        uint32_t in, out;
    };
    // Zero has no set bit and must give 32, the full width. 12 is binary 1100, so the answer is 2,
    // and 0x10100 has bits 8 and 16 set, where the lower one counts.
    const Case cases[] = {{0, 32},           {1, 0},           {2, 1},      {8, 3}, {12, 2},
                          {0x80000000u, 31}, {0xFFFFFFFFu, 0}, {0x10100, 8}};
    for (const Case& c : cases) EXPECT_EQ(CountTrailingZeros(c.in), c.out) << c.in;
}

TEST(MathScalar, IsFiniteAndBasicFunctions) {
    EXPECT_TRUE(IsFiniteFloat(1.0f));
    EXPECT_TRUE(IsFiniteFloat(std::numeric_limits<float>::max()));
    // The smallest denormal has an all-zero exponent, the opposite extreme from infinity and NaN,
    // and still counts as finite.
    EXPECT_TRUE(IsFiniteFloat(std::numeric_limits<float>::denorm_min()));
    EXPECT_FALSE(IsFiniteFloat(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(IsFiniteFloat(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(IsFiniteFloat(-std::numeric_limits<float>::infinity()));
    EXPECT_FLOAT_EQ(Sqrt(16.0f), 4.0f);
    EXPECT_FLOAT_EQ(FAbs(-2.5f), 2.5f);
    // Floor goes toward minus infinity; a plain cast to int would truncate to -1.
    EXPECT_FLOAT_EQ(Floor(-1.5f), -2.0f);
    EXPECT_NEAR(FSin(kHalfPi), 1.0f, kTol);
    EXPECT_NEAR(FCos(kPi), -1.0f, kTol);
    EXPECT_NEAR(ACos(0.0f), kHalfPi, kTol);
}

TEST(MathScalar, HorizontalFovFromVerticalAndAspect) {
    EXPECT_NEAR(CameraMath::GetHorizontalFov(kHalfPi, 1.0f), kHalfPi, kTol);
    // The aspect ratio scales the tangent of the half angle, not the angle. Half of 90 degrees has
    // tangent 1, times 2 is 2, so the result is 2 * atan(2), about 126.9 degrees rather than 180.
    EXPECT_NEAR(CameraMath::GetHorizontalFov(kHalfPi, 2.0f), 2.0f * std::atan(2.0f), kTol);
    // Widescreen 16:9 at 60 degrees vertical is about 91.5 degrees across.
    EXPECT_NEAR(CameraMath::GetHorizontalFov(kPi / 3.0f, 16.0f / 9.0f) * 180.0f / kPi, 91.4928f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Vectors

TEST(Vec3, NormalizeAddsEpsilonAndKeepsZero) {
    // A zero vector has no direction. It must stay zero instead of becoming NaN through 0 / 0, so
    // callers can normalize first and test IsZero afterwards.
    Vec3 zero;
    zero.Normalize();
    EXPECT_TRUE(zero.IsZero());

    Vec3 v(3, 0, 4);
    v.Normalize();
    // Floats near 0.6 are about 6e-8 apart, so this tolerance allows a single step at most. The
    // epsilon must therefore vanish at ordinary lengths, while the last check needs it to push the
    // divisor for a length of 1e-4 above 2e-4.
    EXPECT_NEAR(v.x, 0.6f, 1e-7f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 0.8f, 1e-7f);
    // Zero tolerance: the copying and the in-place form must agree exactly.
    ExpectVecNear(Vec3(3, 0, 4).GetNormalized(), v, 0.0f);

    // The epsilon is visible on tiny vectors: they come out shorter than 1.
    EXPECT_LT(Vec3(1e-4f, 0, 0).GetNormalized().Length(), 0.5f);
}

TEST(Vec3, HorizontalDirDropsHeight) {
    ExpectVecNear(Vec3::MakeHorizontalDir(3, 4), Vec3(0.6f, 0, 0.8f), 1e-6f);
    // With no horizontal part the result is zero, not an arbitrary direction.
    EXPECT_TRUE(Vec3::MakeHorizontalDir(0, 0).IsZero());
}

TEST(Vec3, LengthZeroAndNear) {
    EXPECT_FLOAT_EQ(Vec3(2, 3, 6).Length(), 7.0f);
    EXPECT_TRUE(Vec3(0, 0, 0).IsZero());
    EXPECT_TRUE(Vec3(-0.0f, 0, 0).IsZero());
    // The test for zero is exact. Squaring 1e-30 underflows to 0 in float, so a version based on
    // squared length would wrongly report zero here.
    EXPECT_FALSE(Vec3(0, 1e-30f, 0).IsZero());

    EXPECT_TRUE(Vec3::IsNear(Vec3(1, 2, 3), Vec3(1.05f, 1.95f, 3), 0.1f));
    EXPECT_FALSE(Vec3::IsNear(Vec3(1, 2, 3), Vec3(1, 2, 3.2f), 0.1f));
    // Strictly below the tolerance.
    EXPECT_FALSE(Vec3::IsNear(Vec3(0, 0, 0), Vec3(0.5f, 0, 0), 0.5f));
}

TEST(Vec3, OperatorsAndCross) {
    EXPECT_EQ(Vec3(1, 2, 3) + Vec3(1, 1, 1), Vec3(2, 3, 4));
    EXPECT_EQ(Vec3(1, 2, 3) - Vec3(1, 1, 1), Vec3(0, 1, 2));
    EXPECT_EQ(2.0f * Vec3(1, 2, 3), Vec3(2, 4, 6));
    EXPECT_EQ(-Vec3(1, 2, 3), Vec3(-1, -2, -3));
    EXPECT_EQ(Dot(Vec3(1, 2, 3), Vec3(4, 5, 6)), 32.0f);
    EXPECT_EQ(Cross(Vec3(1, 0, 0), Vec3(0, 1, 0)), Vec3(0, 0, 1));
    EXPECT_EQ(Vec2(1, 2) + Vec2(3, 4), Vec2(4, 6));
    EXPECT_FLOAT_EQ(Vec2(3, 4).Length(), 5.0f);
}

TEST(Vec3, ProjectToScreenAndBackGivesTheDirection) {
    const float sx = 1.2f, sy = 1.6f, w = 1280.0f, h = 720.0f;
    // A point straight ahead of an unrotated camera lands in the screen centre.
    Vec2 px;
    // ASSERT rather than EXPECT, since px is worth reading only when the projection succeeded.
    ASSERT_TRUE(ProjectToScreen(Matrix4::Identity(), Vec3(0, 0, 10), px, sx, sy, w, h));
    EXPECT_FLOAT_EQ(px.x, 640.0f);
    EXPECT_FLOAT_EQ(px.y, 360.0f);
    // Up in view space is up on screen (smaller y).
    ASSERT_TRUE(ProjectToScreen(Matrix4::Identity(), Vec3(1, 1, 10), px, sx, sy, w, h));
    EXPECT_GT(px.x, 640.0f);
    EXPECT_LT(px.y, 360.0f);
    // A point behind the camera is refused. Dividing by its negative depth would otherwise give a
    // mirrored but plausible pixel, so callers must look at the return value before using px.
    EXPECT_FALSE(ProjectToScreen(Matrix4::Identity(), Vec3(0, 0, -5), px, sx, sy, w, h));

    // The pixel of a point maps back to the direction from the camera to it.
    const Matrix4 view = Matrix4::FromEulerAngles(0.3f, -0.2f, 0.1f);
    const Vec3 points[] = {{1, 2, 3}, {-4, 0.5f, 8}, {0.2f, -0.3f, 5}};
    for (const Vec3& p : points) {
        ASSERT_TRUE(ProjectToScreen(view, p, px, sx, sy, w, h));
        Vec3 dir;
        // The view has no translation, so the camera sits at the origin and the direction to p is
        // p itself, normalized. Depth is lost in the projection, which is why only directions can
        // be compared.
        ScreenToWorldDir(view, px, dir, sx, sy, w, h);
        ExpectVecNear(dir, p.GetNormalized(), 1e-4f);
    }
}

// ---------------------------------------------------------------------------
// Quaternions

TEST(Quat, NormalizeZeroGivesIdentity) {
    Quat q(0, 0, 0, 0);
    q.Normalize();
    EXPECT_EQ(q, Quat::Identity());

    // Scaling keeps the sign: (0,0,0,-2) becomes (0,0,0,-1), although (0,0,0,1) is the same
    // rotation. Code that compares quaternions by component must handle the sign itself.
    Quat r(0, 0, 0, -2);
    r.Normalize();
    EXPECT_EQ(r, Quat(0, 0, 0, -1));
}

TEST(Quat, MultiplyComposesLikeRowMatrices) {
    const Quat a = Quat::FromAxisAngle(Vec3(1, 0, 0), 0.7f);
    // The axis is already unit length, 0.36 + 0.64 = 1. The two axes differ so that the rotations
    // do not commute and a swapped product would fail.
    const Quat b = Quat::FromAxisAngle(Vec3(0, 0.6f, 0.8f), -1.3f);
    const Quat ab = Quat::Multiply(a, b);
    ExpectMatNear(ab.ToMatrix(), a.ToMatrix() * b.ToMatrix());

    const Vec3 v(0.3f, -2.0f, 1.5f);
    // Multiply(a, b) applies a first and then b, the reading order of row matrices and the reverse
    // of the usual quaternion product.
    ExpectVecNear(ab.RotateVector(v), b.RotateVector(a.RotateVector(v)));

    Quat c = a;
    c.MultiplyInPlace(b);
    EXPECT_EQ(c, ab);
    EXPECT_EQ(Quat::Add(Quat(1, 2, 3, 4), Quat(1, 1, 1, 1)), Quat(2, 3, 4, 5));
}

TEST(Quat, AxisAngleMatchesSingleAxisRotations) {
    const float angles[] = {0.0f, 0.4f, -1.2f, 2.9f};
    for (float a : angles) {
        ExpectMatNear(Quat::FromAxisAngle(Vec3(1, 0, 0), a).ToMatrix(), Matrix4::RotationX(a));
        ExpectMatNear(Quat::FromAxisAngle(Vec3(0, 1, 0), a).ToMatrix(), Matrix4::RotationY(a));
        ExpectMatNear(Quat::FromAxisAngle(Vec3(0, 0, 1), a).ToMatrix(), Matrix4::RotationZ(a));
        ExpectMatNear(Matrix4::FromAxisAngle(Vec3(0, 1, 0), a), Matrix4::RotationY(a));
    }
    // RotationY as documented: row 1 = (cos, 0, -sin), row 3 = (sin, 0, cos).
    const Matrix4 ry = Matrix4::RotationY(0.5f);
    EXPECT_FLOAT_EQ(ry.m[0][2], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(ry.m[2][0], std::sin(0.5f));
}

TEST(Quat, ToAxisAngleRoundTripAndDegenerate) {
    const Vec3 axis = Vec3(1, -2, 0.5f).GetNormalized();
    Vec3 outAxis;
    // Starts at a value the call should not produce, so an output left unwritten is noticed.
    float outAngle = -1.0f;
    Quat::FromAxisAngle(axis, 1.1f).ToAxisAngle(outAxis, outAngle);
    ExpectVecNear(outAxis, axis);
    EXPECT_NEAR(outAngle, 1.1f, kTol);

    // The identity has no axis, as the sine of its half angle is zero. X with angle 0 is returned,
    // replacing the values left from the call above.
    Quat::Identity().ToAxisAngle(outAxis, outAngle);
    EXPECT_EQ(outAxis, Vec3(1, 0, 0));
    EXPECT_EQ(outAngle, 0.0f);

    // w slightly above 1 from rounding is clamped, not NaN.
    Quat(1e-4f, 0, 0, 1.0000001f).ToAxisAngle(outAxis, outAngle);
    EXPECT_TRUE(IsFiniteFloat(outAngle));
}

TEST(Quat, FromEulerIsXThenYThenZ) {
    const Vec3 angles[] = {{0.3f, 0.0f, 0.0f},
                           {0.0f, 0.4f, 0.0f},
                           {0.0f, 0.0f, -0.6f},
                           {0.3f, -0.7f, 1.1f},
                           {2.5f, 1.2f, -2.0f}};
    for (const Vec3& e : angles) {
        const float a = e.x, b = e.y, c = e.z;
        // The first argument turns about Y and the second about X, yet the X turn is applied
        // first. Matrix4::FromEulerAngles takes its arguments the same way but applies Y before X,
        // so the two disagree once both angles are nonzero.
        const Matrix4 expected = Matrix4::RotationX(b) * Matrix4::RotationY(a) * Matrix4::RotationZ(c);
        ExpectMatNear(Quat::FromEuler(a, b, c).ToMatrix(), expected);
        // FromMatrix may return either sign, so the components cannot be compared directly.
        ExpectSameRotation(Quat::FromEuler(a, b, c), Quat::FromMatrix(expected));
    }
    // With only one angle it agrees with the matrix Euler form.
    ExpectMatNear(Quat::FromEuler(0.8f, 0, 0).ToMatrix(), Matrix4::FromEulerAngles(0.8f, 0, 0));
    ExpectMatNear(Quat::FromEuler(0, 0.8f, 0).ToMatrix(), Matrix4::FromEulerAngles(0, 0.8f, 0));
}

TEST(Quat, FromMatrixRoundTripsEveryBranch) {
    // The trace is 4w² - 1 for a unit quaternion, so a small w makes it negative; at 3 radians it
    // is 1 + 2cos(3), about -0.98. With w at 0 the vector part cannot be found by dividing by w,
    // so the largest diagonal element has to lead. The last two rows mix all components with
    // negative traces, where a wrong sign in one branch would show.
    const Quat cases[] = {
        Quat::Identity(),                         // positive trace
        Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f), // positive trace
        Quat::FromAxisAngle(Vec3(1, 0, 0), 3.0f), // negative trace, largest m00
        Quat::FromAxisAngle(Vec3(0, 1, 0), 3.0f), // negative trace, largest m11
        Quat::FromAxisAngle(Vec3(0, 0, 1), 3.0f), // negative trace, largest m22
        Quat(1, 0, 0, 0),                         // 180 degrees about X
        Quat(0, 1, 0, 0),                         // 180 degrees about Y
        Quat(0, 0, 1, 0),                         // 180 degrees about Z
        UnitQuat(1, 1, 0, 0),                     // tie between m00 and m11
        UnitQuat(1, 1, 1, 0),                     // three-way tie, trace -1
        UnitQuat(0.3f, -0.8f, 0.5f, 0.1f),
        UnitQuat(-0.6f, 0.2f, 0.7f, -0.2f),
    };
    for (const Quat& q : cases) {
        const Quat back = Quat::FromMatrix(q.ToMatrix());
        ExpectSameRotation(back, q);
        EXPECT_NEAR(Dot(back, back), 1.0f, kTol);
    }
}

TEST(Quat, SlerpBranches) {
    // Both turn about Z, so the interpolated angle can be written down: from 0.2 to 1.6 is 1.4,
    // and t = 0.25 gives 0.55.
    const Quat a = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.2f);
    const Quat b = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.6f);
    const float ts[] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (float t : ts) {
        // Equal inputs stay put.
        ExpectSameRotation(Quat::Slerp(a, a, t), a);
        // Spherical branch: constant angular speed.
        ExpectSameRotation(Quat::Slerp(a, b, t), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.2f + 1.4f * t), 1e-4f);
        // The short way round when the second is given with the other sign.
        ExpectSameRotation(Quat::Slerp(a, -b, t), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.2f + 1.4f * t), 1e-4f);
    }
    // q and -q: the linear branch, a·(t - 1) + b·t normalised, the same rotation.
    for (float t : ts) {
        const Quat r = Quat::Slerp(a, -a, t);
        EXPECT_TRUE(IsFiniteFloat(r.x) && IsFiniteFloat(r.w));
        // The weights matter: a(t - 1) + (-a)t is -a for every t. Ordinary weights would give a(1
        // - 2t), which is zero at t = 0.5 and has no direction to normalize.
        Quat expected = Quat::Add(a * (t - 1.0f), (-a) * t);
        expected.Normalize();
        EXPECT_EQ(r, expected);
        ExpectSameRotation(r, a);
    }
}

// ---------------------------------------------------------------------------
// Matrices

TEST(Matrix4, EulerAnglesRoundTrip) {
    // The middle angle stays within a quarter turn either way, since 1.0 and -1.2 are inside
    // ±1.5708. Beyond that another triple describes the same rotation, and the angles would not
    // come back as given.
    const Vec3 cases[] = {{0.3f, 0.2f, -0.4f}, {-2.5f, 1.0f, 2.0f}, {1.0f, -1.2f, 0.1f}, {0, 0, 0}};
    for (const Vec3& e : cases) {
        const Matrix4 m = Matrix4::FromEulerAngles(e.x, e.y, e.z);
        ExpectMatNear(m, Matrix4::RotationY(e.x) * Matrix4::RotationX(e.y) * Matrix4::RotationZ(e.z));
        ExpectVecNear(m.ToEulerAngles(), e);
    }
    // Gimbal lock: c is 0 and a is recovered for both signs of b.
    const float a = 0.7f;
    // At a quarter turn of b, a and c act about the same line, so only their combination survives
    // in the matrix. The inputs use c = 0 to match the triple that extraction picks.
    ExpectVecNear(Matrix4::FromEulerAngles(a, kHalfPi, 0).ToEulerAngles(), Vec3(a, kHalfPi, 0));
    ExpectVecNear(Matrix4::FromEulerAngles(a, -kHalfPi, 0).ToEulerAngles(), Vec3(a, -kHalfPi, 0));
    // An element past 1 from rounding does not give NaN.
    Matrix4 m = Matrix4::FromEulerAngles(a, kHalfPi, 0);
    // This element holds the sine of b, and an arcsine of anything above 1 is NaN unless the input
    // is clamped.
    m.m[1][2] = 1.0000001f;
    EXPECT_TRUE(IsFiniteFloat(m.ToEulerAngles().y));
}

TEST(Matrix4, InverseOfSingularIsZeroAndOfRotationIsTranspose) {
    Matrix4 singular;
    singular.SetRow(1, Vec3(1, 0, 0)); // rows 0 and 1 equal
    // A singular matrix returns exactly zero instead of infinities, so callers can detect failure
    // by comparing with Zero.
    EXPECT_EQ(singular.Inverse(), Matrix4::Zero());

    const Matrix4 rot = Matrix4::FromEulerAngles(0.4f, -0.9f, 2.2f);
    ExpectMatNear(rot.Inverse(), rot.Transpose());
}

TEST(Matrix4, InverseAndRigidInverseUndoTheTransform) {
    Matrix4 rigid = Matrix4::FromEulerAngles(1.1f, 0.3f, -0.5f);
    rigid.SetTranslation(Vec3(4, -2, 7));
    ExpectMatNear(rigid * rigid.InverseRigid(), Matrix4::Identity());
    ExpectMatNear(rigid.InverseRigid(), rigid.Inverse());

    // Scale and shear make this matrix non-rigid, so its transpose no longer inverts the upper
    // 3x3. Only the general Inverse applies from here on.
    Matrix4 general = rigid * Matrix4::FromAxes(Vec3(2, 0, 0), Vec3(0.5f, 3, 0), Vec3(0, 0, 0.25f));
    general.m[0][3] = 0.1f; // a projective column too
    ExpectMatNear(general * general.Inverse(), Matrix4::Identity(), 1e-4f);

    const Vec3 p(1, 2, 3);
    ExpectVecNear(rigid.InverseRigid().TransformPoint(rigid.TransformPoint(p)), p, 1e-4f);
}

TEST(Matrix4, BasicsFollowRowVectorConvention) {
    const Matrix4 t = Matrix4::FromTranslation(Vec3(1, 2, 3));
    ExpectVecNear(t.TransformPoint(Vec3(1, 1, 1)), Vec3(2, 3, 4));
    // Directions ignore the translation row, while points pick it up.
    ExpectVecNear(t.TransformVector(Vec3(1, 1, 1)), Vec3(1, 1, 1));
    // Rotate then translate: p x R x T.
    const Matrix4 rt = Matrix4::RotationZ(kHalfPi) * t;
    // The turn takes (1,0,0) to (0,1,0), and adding (1,2,3) gives (1,3,3). Translating first would
    // give (-2,2,3), so a swapped order shows clearly.
    ExpectVecNear(rt.TransformPoint(Vec3(1, 0, 0)), Vec3(1, 3, 3));
    Matrix4 acc = Matrix4::RotationZ(kHalfPi);
    acc *= t;
    EXPECT_EQ(acc, rt);

    const Matrix4 axes = Matrix4::FromAxes(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9));
    EXPECT_EQ(axes.GetRow(1), Vec3(4, 5, 6));
    EXPECT_EQ(axes.m[3][3], 1.0f);
    EXPECT_EQ(axes.GetTranslation(), Vec3(0, 0, 0));
    EXPECT_EQ(axes.Transpose().m[0][1], 4.0f);
}

TEST(Matrix4, AxesTransposedAreColumnsAndSolveThreePlanes) {
    // The 10 is deliberate in effect: the determinant is -3, while a 9 would make the rows
    // dependent and leave no inverse.
    const Vec3 a(1, 2, 3), b(4, 5, 6), c(7, 8, 10);
    const Matrix4 m = Matrix4::FromAxesTransposed(a, b, c);
    EXPECT_EQ(m, Matrix4::FromAxes(a, b, c).Transpose());
    // Row 2, column 0 is a.z and row 0, column 2 is c.x, so the inputs lie in columns.
    EXPECT_EQ(m.m[2][0], 3.0f);
    EXPECT_EQ(m.m[0][2], 7.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.m[3][i], 0.0f);
        EXPECT_EQ(m.m[i][3], 0.0f);
    }
    EXPECT_EQ(m.m[3][3], 1.0f);
    // A row vector times the matrix gives the dot products with the columns:
    // the point X with a.X = 1, b.X = 2, c.X = 3 is (1, 2, 3) times the inverse.
    const Vec3 x = m.Inverse().TransformVector(Vec3(1, 2, 3));
    // The solution is (-1/3, 2/3, 0): -1/3 + 4/3 = 1 for the first plane.
    EXPECT_NEAR(Dot(a, x), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(b, x), 2.0f, 1e-4f);
    EXPECT_NEAR(Dot(c, x), 3.0f, 1e-4f);
}

TEST(Matrix4, DirectionFramesAreOrthonormal) {
    // Straight up and down are the hard cases, because a cross product with a vertical reference
    // axis vanishes there; the last entry comes close to it. Several entries are not unit length,
    // so the builders must normalize.
    const Vec3 dirs[] = {
        {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {1, 1, 1}, {-0.3f, 0.2f, -0.9f}, {0, 0.9999f, 0.01f}};
    for (const Vec3& d : dirs) {
        const Vec3 n = d.GetNormalized();
        const Matrix4 aim = Matrix4::FromDirection(d);
        ExpectOrthonormalRightHanded(aim);
        // The two builders place the direction differently: here row 2 points against it, while
        // the basis below carries it in row 1. They are not interchangeable.
        ExpectVecNear(aim.GetRow(2), -n);

        const Matrix4 basis = BuildBasisFromDirection(d);
        ExpectOrthonormalRightHanded(basis);
        ExpectVecNear(basis.GetRow(1), n);
    }
}

// ---------------------------------------------------------------------------
// Boxes and planes

TEST(BoxPlane, CornersAndPlaneCornerBytes) {
    // Corner numbers are bit masks: bit 0 picks the maximum x, bit 1 the maximum y and bit 2 the
    // maximum z. Corner 5 is thus (1, -2, 3).
    const BoundingBox box{Vec3(-1, -2, -3), Vec3(1, 2, 3)};
    EXPECT_EQ(box.GetCorner(0), Vec3(-1, -2, -3));
    EXPECT_EQ(box.GetCorner(1), Vec3(1, -2, -3));
    EXPECT_EQ(box.GetCorner(2), Vec3(-1, 2, -3));
    EXPECT_EQ(box.GetCorner(4), Vec3(-1, -2, 3));
    EXPECT_EQ(box.GetCorner(7), Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(box.Radius(), std::sqrt(14.0f));

    // Only y is positive in this normal, so the farthest corner along it has just bit 1 set,
    // giving 2. The opposite corner flips all three bits: 7 - 2 = 5.
    const Plane p = Plane::Make(Vec3(-1, 1, -1).GetNormalized(), 0);
    EXPECT_EQ(p.positiveCorner, 2);
    EXPECT_EQ(p.negativeCorner, 5);
    // The chosen corners really are the extreme ones.
    for (int k = 0; k < 8; ++k) {
        EXPECT_LE(p.Distance(box.GetCorner(k)), p.Distance(box.GetCorner(p.positiveCorner)));
        EXPECT_GE(p.Distance(box.GetCorner(k)), p.Distance(box.GetCorner(p.negativeCorner)));
    }
}

TEST(BoxPlane, ClassifyPlane) {
    const BoundingBox box{Vec3(0, 0, 0), Vec3(2, 2, 2)};
    struct Case {
        Vec3 normal;
        float d;
        PlaneSide side;
    };
    // The plane holds the points whose dot product with the normal equals d, so distance is that
    // dot product minus d. The box is in front when even its lowest corner is above zero and
    // behind when its highest is below. For normal +y and d = 3 the highest corner gives 2 - 3 =
    // -1, hence behind; a distance of exactly 0 counts as crossing.
    const Case cases[] = {
        {{0, 1, 0}, -1.0f, PLANE_FRONT},   // plane below the box, facing up
        {{0, 1, 0}, 3.0f, PLANE_BEHIND},   // plane above the box, facing up
        {{0, 1, 0}, 1.0f, PLANE_CROSSING}, // through the middle
        {{0, -1, 0}, 1.0f, PLANE_BEHIND},  // below, facing down: box behind
        {{0, 1, 0}, 0.0f, PLANE_CROSSING}, // touching the bottom face
        {Vec3(1, 1, 1).GetNormalized(), -0.1f, PLANE_FRONT},
        {Vec3(1, -1, 1).GetNormalized(), 0.5f, PLANE_CROSSING},
        {Vec3(-1, -1, -1).GetNormalized(), 0.1f, PLANE_BEHIND},
    };
    for (const Case& c : cases) EXPECT_EQ(box.ClassifyPlane(Plane::Make(c.normal, c.d)), c.side) << c.d;
}

TEST(BoxPlane, IntersectsSphere) {
    const BoundingBox box{Vec3(0, 0, 0), Vec3(1, 1, 1)};
    struct Case {
        Vec3 centre;
        float radius;
        bool hit;
    };
    // The distance runs from the centre to the nearest point of the box, and touching counts as a
    // hit. From (2, 2, 0.5) that point is (1, 1, 0.5), about 1.414 away, which lies between the
    // radii 1.4 and 1.42. Growing the box by the radius on each side would wrongly accept 1.4.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0.1f, true},                                   // inside
        {{3, 0.5f, 0.5f}, 1.9f, false},                                     // 2 away along x
        {{3, 0.5f, 0.5f}, 2.0f, true},                                      // exactly touching
        {{2, 2, 0.5f}, 1.4f, false},                                        // diagonal distance sqrt(2)
        {{2, 2, 0.5f}, 1.42f, true},      {{0.5f, 0.5f, 0.5f}, 0.0f, true}, // zero radius: point inside
        {{2, 0.5f, 0.5f}, 0.0f, false},                                     // zero radius: point outside
    };
    for (const Case& c : cases) EXPECT_EQ(box.IntersectsSphere(c.centre, c.radius), c.hit) << c.radius;
}

TEST(BoxPlane, RayPlaneDistance) {
    const Plane ground = Plane::Make(Vec3(0, 1, 0), 2.0f);
    struct Case {
        Vec3 origin, dir;
        float t;
    };
    // The distance is (d - origin·n) / (dir·n): (2 - 10) / -1 = 8, and doubling the direction
    // halves it to 4. Parallel rays give -1 and planes behind the origin are negative too, so a
    // result of zero or more marks a hit.
    const Case cases[] = {
        {{0, 10, 0}, {0, -1, 0}, 8.0f},         // straight down
        {{0, 10, 0}, {0, -2, 0}, 4.0f},         // t is in units of the direction
        {{0, 10, 0}, {1, 0, 0}, -1.0f},         // parallel
        {{0, 10, 0}, {1, 0.000001f, 0}, -1.0f}, // parallel within 0.00001
        {{5, 2, 5}, {0, 1, 0}, 0.0f},           // origin on the plane
        {{0, 10, 0}, {0, 1, 0}, -8.0f},         // plane behind the ray
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(RayPlaneDistance(c.origin, c.dir, ground), c.t);
}

// ---------------------------------------------------------------------------
// Arrays on the Global heap

TEST(MathArrays, SlotArrayDoublesFromOne) {
    SlotArray<uint32_t> a;
    EXPECT_EQ(a.Capacity(), 0u);
    // Growth happens when adding the 1st, 2nd, 3rd, 5th and 9th element, each time to the next
    // power of two.
    const size_t expectedCapacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        uint32_t* slot = a.AddSlot();
        ASSERT_NE(slot, nullptr);
        // A new slot must arrive zeroed, and the value is written through the pointer before the
        // next AddSlot can grow the storage.
        EXPECT_EQ(*slot, 0u);
        *slot = i * 10;
        EXPECT_EQ(a.Capacity(), expectedCapacity[i]);
    }
    ASSERT_EQ(a.Count(), 9u);
    // Reading back after five growths shows that earlier elements are carried over.
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(a[i], i * 10);
    a.Clear();
    EXPECT_EQ(a.Count(), 0u);
    // Clear gives up the storage as well as the count.
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(MathArrays, Vec3ArrayResizeFills) {
    Vec3Array a;
    ASSERT_TRUE(a.Resize(3, Vec3(1, 2, 3)));
    ASSERT_TRUE(a.Add(Vec3(9, 9, 9)));
    // The fill value applies only to the new elements: going from 4 to 6 writes indices 4 and 5
    // and leaves the first four alone.
    ASSERT_TRUE(a.Resize(6, Vec3(-1, 0, 1)));
    ASSERT_EQ(a.Count(), 6u);
    EXPECT_EQ(a[0], Vec3(1, 2, 3));
    EXPECT_EQ(a[2], Vec3(1, 2, 3));
    EXPECT_EQ(a[3], Vec3(9, 9, 9));
    EXPECT_EQ(a[4], Vec3(-1, 0, 1));
    EXPECT_EQ(a[5], Vec3(-1, 0, 1));
    // Shrinking keeps the front; growing again fills afresh.
    ASSERT_TRUE(a.Resize(1));
    // Index 1 held (1, 2, 3) before the shrink. It must now show the new fill, not the old value
    // still lying in unused capacity.
    ASSERT_TRUE(a.Resize(2, Vec3(7, 7, 7)));
    EXPECT_EQ(a[0], Vec3(1, 2, 3));
    EXPECT_EQ(a[1], Vec3(7, 7, 7));
}
