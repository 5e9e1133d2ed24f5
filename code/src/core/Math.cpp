/*
 * Implements the scalar, vector, quaternion, matrix, plane and box arithmetic, plus the allocation
 * hooks behind the growable arrays. Results depend on the arguments and the object alone, except
 * in the two heap functions, which look up the Global heap on every call. Rotations share one
 * row-vector convention: quaternions and matrices convert into each other through ToMatrix and
 * FromMatrix, and products apply their left operand first. Planes cache two corner numbers derived
 * from their normal, and the box test reads these, so they must be current before a box is
 * classified.
 */
#include "core/Math.h"

#include "core/MemoryHeap.h"

#include <bit>
#include <cmath>

namespace kyv {

// ---------------------------------------------------------------------------
// Scalars

float Sqrt(float v) {
    return std::sqrt(v);
}
float FSin(float v) {
    return std::sin(v);
}
float FCos(float v) {
    return std::cos(v);
}
float ACos(float v) {
    return std::acos(v);
}
float FAbs(float v) {
    return std::fabs(v);
}
float Floor(float v) {
    return std::floor(v);
}

bool IsFiniteFloat(float v) {
    return std::isfinite(v);
}

// Both limits pass through unchanged, so -180 and 180 can each come back. With a single
// correction, only inputs from -540 to 540 end up in range.
float WrapAngle180(float degrees) {
    if (degrees > 180.0f) return degrees - 360.0f;
    if (degrees < -180.0f) return degrees + 360.0f;
    return degrees;
}

uint32_t WrapColorByte(float value) {
    if (!std::isfinite(value)) return 0;
    // fmod keeps the sign of its first operand, hence the correction on the next line. For example
    // 300.7 truncates to 300 and gives 44, while -1.5 truncates to -1 and gives 255.
    double wrapped = std::fmod(std::trunc(double(value)), 256.0);
    if (wrapped < 0.0) wrapped += 256.0;
    return uint32_t(wrapped) & 0xFFu;
}

// Subtracting 1 turns the trailing zeros into ones, and the mask with ~a drops all higher bits, so
// the popcount is the answer. For 8 (binary 1000) the masked value is 0111, giving 3. For 0 the
// subtraction wraps to all ones and the result is 32.
uint32_t CountTrailingZeros(uint32_t a) {
    return uint32_t(std::popcount((a - 1u) & ~a));
}

namespace CameraMath {
// The aspect ratio scales the tangent of the half angle, not the angle itself. A vertical field of
// 90 degrees at aspect 2 gives 2 * atan(1 * 2), about 126.9 degrees and not 180.
float GetHorizontalFov(float verticalFov, float aspect) {
    return 2.0f * std::atan(std::tan(verticalFov * 0.5f) * aspect);
}
} // namespace CameraMath

// ---------------------------------------------------------------------------
// Vectors

float Vec2::Length() const {
    return std::sqrt(x * x + y * y);
}

float Vec3::Length() const {
    return std::sqrt(x * x + y * y + z * z);
}

void Vec3::Normalize() {
    *this = GetNormalized();
}

// The epsilon makes the result slightly shorter than 1, which matters only for tiny vectors: at a
// length of about 0.000345, whose square equals the epsilon, the result is about 0.707 long.
Vec3 Vec3::GetNormalized() const {
    float inv = 1.0f / std::sqrt(x * x + y * y + z * z + kNormalizeEpsilon);
    return {x * inv, y * inv, z * inv};
}

Vec3 Vec3::MakeHorizontalDir(float x, float z) {
    float inv = 1.0f / std::sqrt(x * x + z * z + kNormalizeEpsilon);
    return {x * inv, 0.0f, z * inv};
}

// The comparison is strict, so a tolerance of 0 fails even for equal vectors, and a NaN component
// also gives false.
bool Vec3::IsNear(const Vec3& a, const Vec3& b, float tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
           std::fabs(a.z - b.z) < tolerance;
}

// Undoes the projection of ProjectToScreen: the pixel becomes -1..1 on each axis, with Y flipped
// because pixel rows grow downwards, and is then divided by the projection scales. Pixel (width,
// 0) gives u = 1 / projScaleX and v = 1 / projScaleY. Dotting with the rows multiplies by the
// transposed 3x3 part, which for a pure rotation reverses TransformVector of the same matrix.
void ScreenToWorldDir(const Matrix4& camera, const Vec2& pixel, Vec3& out, float projScaleX, float projScaleY,
                      float width, float height) {
    const float u = (2.0f * pixel.x / width - 1.0f) / projScaleX;
    const float v = -(2.0f * pixel.y / height - 1.0f) / projScaleY;
    const Vec3 d(u, v, 1.0f);
    out = Vec3(Dot(camera.GetRow(0), d), Dot(camera.GetRow(1), d), Dot(camera.GetRow(2), d)).GetNormalized();
}

bool ProjectToScreen(const Matrix4& view, const Vec3& point, Vec2& out, float projScaleX, float projScaleY,
                     float width, float height) {
    const Vec3 p = view.TransformPoint(point);
    if (p.z == 0.0f) return false;
    // A point behind the viewer (negative z) still gets a position here, mirrored through the
    // screen centre by the division, so out is meaningful as a visible position only when the
    // result is true.
    out.x = p.x * projScaleX * width / (2.0f * p.z) + width * 0.5f;
    out.y = height * 0.5f - projScaleY * height * p.y / (2.0f * p.z);
    return p.z > 0.0f;
}

// ---------------------------------------------------------------------------
// Quaternions

void Quat::Normalize() {
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    // No epsilon is added here as it is for vectors, so the zero case needs its own branch to
    // avoid dividing by zero.
    if (len == 0.0f) {
        *this = Identity();
        return;
    }
    const float inv = 1.0f / len;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

// In the usual Hamilton notation this is the product b * a, which is what makes a act first. The
// result is built as a new value, so MultiplyInPlace also works when its argument is the object
// itself.
Quat Quat::Multiply(const Quat& a, const Quat& b) {
    return {a.x * b.w + b.x * a.w + a.z * b.y - a.y * b.z, b.z * a.x + a.y * b.w + a.w * b.y - b.x * a.z,
            a.y * b.x + b.z * a.w + b.w * a.z - a.x * b.y, b.w * a.w - a.x * b.x - a.y * b.y - b.z * a.z};
}

void Quat::MultiplyInPlace(const Quat& b) {
    *this = Multiply(*this, b);
}

// The signs of the w terms follow the row-vector layout. A quarter turn about Z has z = w =
// 0.7071, giving m[0][1] = 1 and m[1][0] = -1, so X maps to Y as in RotationZ. A quaternion that
// is not of unit length yields a matrix that is not a rotation.
Matrix4 Quat::ToMatrix() const {
    Matrix4 r;
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + w * z);
    r.m[0][2] = 2.0f * (x * z - w * y);
    r.m[1][0] = 2.0f * (x * y - w * z);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + w * x);
    r.m[2][0] = 2.0f * (x * z + w * y);
    r.m[2][1] = 2.0f * (y * z - w * x);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return r; // row 3 and column 3 stay those of the identity
}

// Builds the full matrix on each call; to rotate many vectors by one quaternion, convert once and
// use TransformVector.
Vec3 Quat::RotateVector(const Vec3& v) const {
    return ToMatrix().TransformVector(v);
}

// The axis must already have unit length, since it is scaled by the half-angle sine without being
// normalised; otherwise the result is not a unit quaternion.
Quat Quat::FromAxisAngle(const Vec3& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

void Quat::ToAxisAngle(Vec3& axis, float& angle) const {
    const float lenSq = x * x + y * y + z * z;
    if (lenSq == 0.0f) {
        axis = Vec3(1.0f, 0.0f, 0.0f);
        angle = 0.0f;
        return;
    }
    // Rounding can leave w just outside -1..1, where acos would return NaN. A negative w gives an
    // angle above pi, so q and -q report different pairs for the same rotation.
    const float cw = w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : w);
    angle = 2.0f * std::acos(cw);
    const float inv = 1.0f / std::sqrt(lenSq);
    axis = Vec3(x * inv, y * inv, z * inv);
}

// Expanded product of three single-axis quaternions, using half angles. The first argument turns
// about Y and the second about X: with only a non-zero, the result is (0, sa, 0, ca).
Quat Quat::FromEuler(float a, float b, float c) {
    const float sa = std::sin(a * 0.5f), ca = std::cos(a * 0.5f);
    const float sb = std::sin(b * 0.5f), cb = std::cos(b * 0.5f);
    const float sc = std::sin(c * 0.5f), cc = std::cos(c * 0.5f);
    return {cc * ca * sb - sc * sa * cb, cc * sa * cb + sc * ca * sb, sc * ca * cb - cc * sa * sb,
            sc * sa * sb + cc * ca * cb};
}

Quat Quat::FromMatrix(const Matrix4& m) {
    const float trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
    // For a rotation the trace is 4w² - 1, so a positive trace means |w| is above 0.5 and r = 2|w|
    // is well clear of zero as a divisor. The differences of mirrored elements are 4wx, 4wy and
    // 4wz.
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float s = 0.5f / r;
        return {(m.m[1][2] - m.m[2][1]) * s, (m.m[2][0] - m.m[0][2]) * s, (m.m[0][1] - m.m[1][0]) * s,
                r * 0.5f};
    }
    // Largest diagonal element; ties go to the later axis.
    int i = 0;
    if (m.m[1][1] >= m.m[0][0]) i = 1;
    if (m.m[2][2] >= m.m[i][i]) i = 2;
    // i, j and k stay in cyclic order, which keeps the sign of w right. Here r is twice the
    // largest vector component. A half turn about Z has the diagonal (-1, -1, 1), so i = 2, r = 2
    // and the result is (0, 0, 1, 0).
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float r = std::sqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
    const float s = 0.5f / r;
    float q[3];
    q[i] = r * 0.5f;
    q[j] = (m.m[i][j] + m.m[j][i]) * s;
    q[k] = (m.m[i][k] + m.m[k][i]) * s;
    return {q[0], q[1], q[2], (m.m[j][k] - m.m[k][j]) * s};
}

// Expects unit quaternions, so that the dot product f is the cosine of the angle between them. The
// spherical branch runs only when f is at least 0.06 away from both 1 and -1, which keeps the sine
// it divides by above about 0.34.
Quat Quat::Slerp(const Quat& a, const Quat& b, float t) {
    float f = Dot(a, b);
    if (std::fabs(f + 1.0f) > 0.06f && std::fabs(f - 1.0f) > 0.06f) {
        Quat bb = b;
        // q and -q are the same rotation; negating b when the dot product is negative takes the
        // shorter arc.
        if (f < 0.0f) {
            bb = -bb;
            f = -f;
        }
        const float theta = std::acos(f);
        const float s = 1.0f / std::sqrt(1.0f - f * f);
        return Add(a * (std::sin(theta * (1.0f - t)) * s), bb * (std::sin(theta * t) * s));
    }
    // Nearly equal or nearly opposite: blend linearly and renormalise.
    const float g = f > 0.0f ? 1.0f - t : t - 1.0f;
    // When f is negative, g negates a rather than b, so the blend still takes the shorter way. The
    // sign of the result can therefore differ from the spherical branch, but the rotation it
    // stands for does not.
    Quat r = Add(a * g, b * t);
    r.Normalize();
    return r;
}

// ---------------------------------------------------------------------------
// Matrices

bool Matrix4::operator==(const Matrix4& o) const {
    // Exact comparison without tolerance: 0 and -0 are equal, and a NaN element makes a matrix
    // unequal even to itself.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c]) return false;
    return true;
}

// Column 3 is not read and there is no division by w, so this suits affine matrices but not a
// perspective projection.
Vec3 Matrix4::TransformPoint(const Vec3& p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

Vec3 Matrix4::TransformVector(const Vec3& v) const {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

Matrix4 Matrix4::FromTranslation(const Vec3& t) {
    Matrix4 r;
    r.SetTranslation(t);
    return r;
}

// In all three axis rotations a positive angle turns each axis towards the next in cyclic order: Y
// towards Z here, Z towards X in RotationY and X towards Y in RotationZ.
Matrix4 Matrix4::RotationX(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    Matrix4 r;
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Matrix4::RotationY(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    Matrix4 r;
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix4 Matrix4::RotationZ(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    Matrix4 r;
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix4 Matrix4::FromEulerAngles(float a, float b, float c) {
    return Multiply(Multiply(RotationY(a), RotationX(b)), RotationZ(c));
}

Vec3 Matrix4::ToEulerAngles() const {
    // Rounding can push a unit matrix's element just past 1; asin would give NaN.
    const float s = m[1][2] < -1.0f ? -1.0f : (m[1][2] > 1.0f ? 1.0f : m[1][2]);
    const float b = std::asin(s);
    // Row 1 of the FromEulerAngles product is (-cos b sin c, cos b cos c, sin b), and m[0][2] and
    // m[2][2] are -sin a cos b and cos a cos b. While cos b is positive it cancels inside atan2.
    if (b > -kHalfPi && b < kHalfPi) {
        const float c = std::atan2(-m[1][0], m[1][1]);
        const float a = std::atan2(-m[0][2], m[2][2]);
        return {a, b, c};
    }
    // With b at a quarter turn, a and c act about the same axis and only their sum (b positive) or
    // difference (b negative) can be recovered. It is all assigned to a, with c set to 0.
    float a = std::atan2(m[0][1], m[0][0]);
    if (b < 0.0f) a = -a;
    return {a, b, 0.0f};
}

Matrix4 Matrix4::FromAxisAngle(const Vec3& axis, float angle) {
    return Quat::FromAxisAngle(axis, angle).ToMatrix();
}

Matrix4 Matrix4::FromAxes(const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis) {
    Matrix4 r;
    r.SetRow(0, xAxis);
    r.SetRow(1, yAxis);
    r.SetRow(2, zAxis);
    return r;
}

Matrix4 Matrix4::FromAxesTransposed(const Vec3& column0, const Vec3& column1, const Vec3& column2) {
    Matrix4 r;
    const Vec3 columns[3] = {column0, column1, column2};
    for (int c = 0; c < 3; ++c) {
        r.m[0][c] = columns[c].x;
        r.m[1][c] = columns[c].y;
        r.m[2][c] = columns[c].z;
    }
    return r;
}

// A direction of (0, 0, -1) gives the identity. A zero direction gives zero axes, so the 3x3 part
// is then all zero and not a rotation.
Matrix4 Matrix4::FromDirection(const Vec3& d) {
    const Vec3 zAxis = (-d).GetNormalized();
    // World up, or world X when the direction is (nearly) vertical.
    const Vec3 aux = std::fabs(zAxis.y) < 0.999f ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 xAxis = Cross(aux, zAxis).GetNormalized();
    const Vec3 yAxis = Cross(zAxis, xAxis).GetNormalized();
    return FromAxes(xAxis, yAxis, zAxis);
}

Matrix4 BuildBasisFromDirection(const Vec3& d) {
    const Vec3 yAxis = d.GetNormalized();
    // The world axis least aligned with d keeps the cross product well away from zero.
    const float ax = std::fabs(yAxis.x), ay = std::fabs(yAxis.y), az = std::fabs(yAxis.z);
    // The smallest component of a unit vector is at most about 0.577, so the cross product below
    // is at least about 0.816 long. Ties prefer X, then Y: for d = (0, 1, 0) the helper is X, and
    // the rows become (0, 0, -1), (0, 1, 0) and (1, 0, 0).
    Vec3 aux(0.0f, 0.0f, 1.0f);
    if (ax <= ay && ax <= az)
        aux = Vec3(1.0f, 0.0f, 0.0f);
    else if (ay <= az)
        aux = Vec3(0.0f, 1.0f, 0.0f);
    const Vec3 xAxis = Cross(yAxis, aux).GetNormalized();
    const Vec3 zAxis = Cross(xAxis, yAxis).GetNormalized();
    return Matrix4::FromAxes(xAxis, yAxis, zAxis);
}

// For row vectors a is applied first, then b. Writing into a separate result lets operator*=
// assign over one of its own operands.
Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Matrix4 Matrix4::Transpose() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    return r;
}

// Holds only when the three axes are orthonormal; a matrix with scale or shear needs Inverse.
// Column 3 is taken to be that of the identity.
Matrix4 Matrix4::InverseRigid() const {
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    const Vec3 t = GetTranslation();
    // -t x Rᵀ: component j is -dot(t, row j of R).
    r.SetTranslation({-Dot(t, GetRow(0)), -Dot(t, GetRow(1)), -Dot(t, GetRow(2))});
    return r;
}

Matrix4 Matrix4::Inverse() const {
    // Flat row-major view: element (r, c) is a[r * 4 + c]. The inv array is filled with cofactors
    // already transposed, so it needs only the division by the determinant.
    const float* a = &m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expansion along row 0, reusing the cofactors held in column 0 of inv.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only a determinant of exactly 0 is refused, and the zero matrix is the sole sign of it, so
    // callers that may pass a singular matrix have to check for that result.
    if (det == 0.0f) return Zero();
    const float invDet = 1.0f / det;
    Matrix4 r;
    for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = inv[i] * invDet;
    return r;
}

// ---------------------------------------------------------------------------
// Planes and boxes

Plane Plane::Make(const Vec3& normal, float d) {
    Plane p;
    p.normal = normal;
    p.d = d;
    p.UpdateCorners();
    return p;
}

// The normal is stored as given; unless it has unit length, Plane::Distance returns distances
// scaled by its length.
Plane Plane::FromPointNormal(const Vec3& point, const Vec3& normal) {
    return Make(normal, Dot(normal, point));
}

// Must run after any direct change to the normal, because ClassifyPlane trusts the stored corners.
// A normal of (1, -1, 0) sets bits 0 and 2, giving positive corner 5 and, with all three bits
// flipped, negative corner 2. A zero component may pick either side, as it adds nothing to the
// distance.
void Plane::UpdateCorners() {
    // Bit set: the corner takes that axis from the box maximum.
    positiveCorner =
        uint8_t((normal.x >= 0.0f ? 1 : 0) | (normal.y >= 0.0f ? 2 : 0) | (normal.z >= 0.0f ? 4 : 0));
    negativeCorner = uint8_t(positiveCorner ^ 7);
}

float BoundingBox::Radius() const {
    return (max - min).Length() * 0.5f;
}

bool BoundingBox::IntersectsSphere(const Vec3& centre, float radius) const {
    auto outside = [](float c, float lo, float hi) {
        if (c < lo) return lo - c;
        if (c > hi) return c - hi;
        return 0.0f;
    };
    const float dx = outside(centre.x, min.x, max.x);
    const float dy = outside(centre.y, min.y, max.y);
    const float dz = outside(centre.z, min.z, max.z);
    // Written as a negation so that a NaN radius also takes this branch, and the division below
    // sees only positive radii.
    if (!(radius > 0.0f)) return dx == 0.0f && dy == 0.0f && dz == 0.0f;
    const float inv = 1.0f / radius;
    const float sx = dx * inv, sy = dy * inv, sz = dz * inv;
    return sx * sx + sy * sy + sz * sz <= 1.0f;
}

// Two corners decide for all eight: if the one farthest against the normal is in front, so are the
// rest, and likewise for the other behind. A box that just touches the plane counts as crossing.
PlaneSide BoundingBox::ClassifyPlane(const Plane& plane) const {
    if (plane.Distance(GetCorner(plane.negativeCorner)) > 0.0f) return PLANE_FRONT;
    if (plane.Distance(GetCorner(plane.positiveCorner)) < 0.0f) return PLANE_BEHIND;
    return PLANE_CROSSING;
}

// The result is in multiples of the direction's length. From height 3 looking along (0, -1, 0) at
// the plane y = 1, dist is 2 and denom -1, giving 2. A plane behind the origin gives a negative
// value, which can also be -1, so that value does not prove the ray parallel. The origin test
// comes first, so a ray lying in the plane gives 0.
float RayPlaneDistance(const Vec3& origin, const Vec3& direction, const Plane& plane) {
    const float dist = plane.Distance(origin);
    if (std::fabs(dist) < 0.00001f) return 0.0f;
    const float denom = Dot(plane.normal, direction);
    if (std::fabs(denom) < 0.00001f) return -1.0f;
    return -dist / denom;
}

bool SegmentIntersectsAabb(const Vec3& a, const Vec3& b, const BoundingBox& box) {
    const Vec3 h = (b - a) * 0.5f;
    const Vec3 e = (box.max - box.min) * 0.5f;
    // Vector from the box centre to the segment's midpoint; h and e are the half segment and the
    // half extents.
    const Vec3 d = (a + h) - (box.min + e);
    const Vec3 ah{FAbs(h.x), FAbs(h.y), FAbs(h.z)};
    if (FAbs(d.x) > e.x + ah.x) return false;
    if (FAbs(d.y) > e.y + ah.y) return false;
    if (FAbs(d.z) > e.z + ah.z) return false;
    // These three axes catch segments that pass a corner diagonally. For a box from -1 to 1 and a
    // segment from (0, 3, 0) to (3, 0, 0), every box axis overlaps, but the last test compares 4.5
    // with 3 and reports a miss.
    if (FAbs(d.y * h.z - d.z * h.y) > e.y * ah.z + e.z * ah.y) return false;
    if (FAbs(d.z * h.x - d.x * h.z) > e.x * ah.z + e.z * ah.x) return false;
    if (FAbs(d.x * h.y - d.y * h.x) > e.x * ah.y + e.y * ah.x) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Global heap arrays

namespace detail {
// Without a Global heap the answer is null, which SlotArray::Grow treats like a refused
// allocation, leaving the array as it was.
void* GlobalRealloc(void* block, size_t bytes) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? heap->Realloc(block, bytes) : nullptr;
}

// A null block is ignored, so clearing or destroying an array that never allocated is harmless.
void GlobalFree(void* block) {
    // After the Global heap is gone (program exit) its pages are released already.
    MemoryHeap* heap = GetGlobalHeap();
    if (block && heap) heap->Free(block);
}
} // namespace detail

} // namespace kyv
