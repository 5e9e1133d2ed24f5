#pragma once
// Math value types shared by every subsystem: vectors, quaternions, 4x4
// matrices, axis-aligned boxes and planes, plus the scalar helpers and two
// small growable arrays on the Global heap.
//
// Conventions:
// - All records are plain 32-bit floats in the order listed; their sizes are
//   fixed because they are stored in files as they are in memory.
// - Matrices are for row vectors: a point p maps to p x M. Rows 0 to 2 are the
//   X, Y and Z axes, row 3 the translation. m[r][c] is row r, column c.
// - Angles are in radians unless a name says otherwise (WrapAngle180).
// - Vector normalisation adds kNormalizeEpsilon under the square root, so a
//   zero vector normalises to zero instead of dividing by zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace kyv {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kNormalizeEpsilon = 1.1920929e-7f; // 2^-23

// ---------------------------------------------------------------------------
// Scalars: single-precision forms of the standard functions.

float Sqrt(float v);
float FSin(float v);
float FCos(float v);
float ACos(float v);
float FAbs(float v);
float Floor(float v);
// Neither NaN nor infinite.
bool IsFiniteFloat(float v);
// Degrees: above 180 loses 360, below -180 gains 360, once (540 gives 180).
float WrapAngle180(float degrees);
// A colour channel given as a float: truncated, then taken modulo 256 (a
// negative value wraps as a byte does); not finite gives 0. The conversion
// of a value outside the integer range would be undefined.
uint32_t WrapColorByte(float value);
// Number of trailing zero bits of a 32-bit word (32 for 0).
uint32_t CountTrailingZeros(uint32_t a);

// ---------------------------------------------------------------------------

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2& operator+=(const Vec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(const Vec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr bool operator==(const Vec2& o) const = default;

    float Length() const;
};

constexpr Vec2 operator*(float s, const Vec2& v) {
    return v * s;
}
constexpr float Dot(const Vec2& a, const Vec2& b) {
    return a.x * b.x + a.y * b.y;
}

// ---------------------------------------------------------------------------

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3& operator+=(const Vec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3& operator-=(const Vec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vec3& o) const = default;

    // sqrt(x² + y² + z²)
    float Length() const;
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    // v / sqrt(x² + y² + z² + 2^-23), in place; zero stays zero.
    void Normalize();
    Vec3 GetNormalized() const;
    // (x, 0, z) / sqrt(x² + z² + 2^-23)
    static Vec3 MakeHorizontalDir(float x, float z);
    // All three components are exactly 0.
    constexpr bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    // Every absolute component difference is below the tolerance.
    static bool IsNear(const Vec3& a, const Vec3& b, float tolerance);
};

constexpr Vec3 operator*(float s, const Vec3& v) {
    return v * s;
}
constexpr float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Matrix4;

// ---------------------------------------------------------------------------
// Quaternion (x, y, z, w); the identity is (0, 0, 0, 1). Multiply(a, b) is the
// rotation a followed by b, matching the row-vector matrix product
// a.ToMatrix() x b.ToMatrix().

struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    static constexpr Quat Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    constexpr Quat operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Quat operator-() const { return {-x, -y, -z, -w}; }
    constexpr bool operator==(const Quat& o) const = default;

    // q / |q|; a quaternion of zero length becomes the identity.
    void Normalize();
    // Component-wise sum.
    static constexpr Quat Add(const Quat& a, const Quat& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    static Quat Multiply(const Quat& a, const Quat& b);
    // *this = Multiply(*this, b)
    void MultiplyInPlace(const Quat& b);
    // Rotation matrix of a unit quaternion; translation 0.
    Matrix4 ToMatrix() const;
    // v x ToMatrix()
    Vec3 RotateVector(const Vec3& v) const;
    static Quat FromAxisAngle(const Vec3& axis, float angle);
    // angle = 2·acos(w) (w clamped to -1..1), axis the normalised vector part;
    // without a vector part: axis (1, 0, 0) and angle 0.
    void ToAxisAngle(Vec3& axis, float& angle) const;
    // The rotation about X by b, then about Y by a, then about Z by c (in
    // row-vector order RotationX(b) x RotationY(a) x RotationZ(c)). Note this
    // order differs from Matrix4::FromEulerAngles.
    static Quat FromEuler(float a, float b, float c);
    // Trace method; the matrix's 3x3 part must be a rotation.
    static Quat FromMatrix(const Matrix4& m);
    static Quat Slerp(const Quat& a, const Quat& b, float t);
};

constexpr float Dot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Every component is a number, neither infinite nor NaN.
inline bool IsFinite(const Vec3& v) {
    return __builtin_isfinite(v.x) && __builtin_isfinite(v.y) && __builtin_isfinite(v.z);
}
inline bool IsFinite(const Quat& q) {
    return __builtin_isfinite(q.x) && __builtin_isfinite(q.y) && __builtin_isfinite(q.z) && __builtin_isfinite(q.w);
}

// ---------------------------------------------------------------------------

struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static constexpr Matrix4 Identity() { return Matrix4{}; }
    static constexpr Matrix4 Zero() {
        Matrix4 r;
        for (auto& row : r.m)
            for (float& v : row) v = 0.0f;
        return r;
    }

    bool operator==(const Matrix4& o) const;

    Vec3 GetRow(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    void SetRow(int r, const Vec3& v) {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }
    Vec3 GetTranslation() const { return GetRow(3); }
    void SetTranslation(const Vec3& t) { SetRow(3, t); }

    // Point p x M (w = 1).
    Vec3 TransformPoint(const Vec3& p) const;
    // Direction v x M (w = 0): the 3x3 part only.
    Vec3 TransformVector(const Vec3& v) const;

    // Identity with t in row 3.
    static Matrix4 FromTranslation(const Vec3& t);
    static Matrix4 RotationX(float angle);
    static Matrix4 RotationY(float angle);
    static Matrix4 RotationZ(float angle);
    // RotationY(a) x RotationX(b) x RotationZ(c)
    static Matrix4 FromEulerAngles(float a, float b, float c);
    // The inverse of FromEulerAngles for the rotation part: (a, b, c).
    Vec3 ToEulerAngles() const;
    static Matrix4 FromAxisAngle(const Vec3& axis, float angle);
    // Rows 0 to 2 are the axes, row 3 (0, 0, 0, 1).
    static Matrix4 FromAxes(const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis);
    // Columns 0 to 2 of the 3x3 part are the vectors; row 3 and column 3 are
    // zero but for the last element, 1 (FromAxes transposed).
    static Matrix4 FromAxesTransposed(const Vec3& column0, const Vec3& column1, const Vec3& column2);
    // A rotation whose Z row is -d (d normalised), to aim an object along d;
    // X and Y complete a right-handed orthonormal frame, X horizontal where
    // possible.
    static Matrix4 FromDirection(const Vec3& d);

    // a x b
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
    Matrix4 operator*(const Matrix4& b) const { return Multiply(*this, b); }
    Matrix4& operator*=(const Matrix4& b) { return *this = Multiply(*this, b); }

    // Rows become columns.
    Matrix4 Transpose() const;
    // For a rotation with translation: transposed rotation, translation -t x Rᵀ.
    Matrix4 InverseRigid() const;
    // General inverse by cofactors; the zero matrix when the determinant is 0.
    Matrix4 Inverse() const;
};

// A rotation whose Y row is d (normalised) with X and Z rows completing a
// right-handed orthonormal frame.
Matrix4 BuildBasisFromDirection(const Vec3& d);

// Camera-space helpers. The camera matrix's first three rows R0..R2 map a view
// direction (u, v, 1) to the world as (dot(R0, d), dot(R1, d), dot(R2, d)).
void ScreenToWorldDir(const Matrix4& camera, const Vec2& pixel, Vec3& out, float projScaleX, float projScaleY,
                      float width, float height);
// Projects a point through the view matrix to screen pixels. Answers true when
// the point lies in front (view z > 0); out is left untouched when view z is 0.
bool ProjectToScreen(const Matrix4& view, const Vec3& point, Vec2& out, float projScaleX, float projScaleY,
                     float width, float height);

// ---------------------------------------------------------------------------
// Plane: points p with dot(normal, p) = d. The two corner bytes are the box
// corners (see BoundingBox::GetCorner) that lie farthest along and farthest
// against the normal; Set/UpdateCorners keep them in step with the normal.

struct Plane {
    Vec3 normal;
    float d = 0.0f;
    uint8_t positiveCorner = 7; // farthest along the normal
    uint8_t negativeCorner = 0; // farthest against the normal

    static Plane Make(const Vec3& normal, float d);
    static Plane FromPointNormal(const Vec3& point, const Vec3& normal);
    void UpdateCorners();
    // dot(normal, p) - d
    float Distance(const Vec3& p) const { return Dot(normal, p) - d; }
};

// ---------------------------------------------------------------------------
// Axis-aligned box. Corner k (0..7) takes x from max when bit 0 of k is set,
// y from max with bit 1 and z from max with bit 2, else from min.

enum PlaneSide : int {
    PLANE_FRONT = 0,    // the whole box is on the positive side
    PLANE_BEHIND = 1,   // the whole box is behind
    PLANE_CROSSING = 2, // the plane cuts the box
};

struct BoundingBox {
    Vec3 min;
    Vec3 max;

    // Inline: the frustum tests take two corners per plane and box.
    Vec3 GetCorner(int k) const {
        return {(k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z};
    }
    // Half the length of the diagonal.
    float Radius() const;
    // Sum of the squared outside distances, scaled by 1/radius, is at most 1.
    // A radius of 0 or less tests whether the centre lies in the box.
    bool IntersectsSphere(const Vec3& centre, float radius) const;
    PlaneSide ClassifyPlane(const Plane& plane) const;
};

// Distance t along the ray to the plane: 0 when the origin lies on the plane
// (within 0.00001), -1 when the ray is parallel to it (within 0.00001).
float RayPlaneDistance(const Vec3& origin, const Vec3& direction, const Plane& plane);

// Separating-axis test of the segment a-b against the box: the three box
// axes first, then the cross products of the segment with them. Strict
// comparisons without tolerance: a segment that only touches the box meets
// it; a = b meets it when the point lies inside or on the surface.
bool SegmentIntersectsAabb(const Vec3& a, const Vec3& b, const BoundingBox& box);

// Camera helpers that belong with the camera code: vertical field of view and
// aspect ratio (width / height) give the horizontal field of view.
namespace CameraMath {
float GetHorizontalFov(float verticalFov, float aspect);
} // namespace CameraMath

static_assert(sizeof(Vec2) == 8 && std::is_trivially_copyable_v<Vec2> && std::is_standard_layout_v<Vec2>);
static_assert(sizeof(Vec3) == 12 && std::is_trivially_copyable_v<Vec3> && std::is_standard_layout_v<Vec3>);
static_assert(sizeof(Quat) == 16 && std::is_trivially_copyable_v<Quat> && std::is_standard_layout_v<Quat>);
static_assert(sizeof(Matrix4) == 64 && std::is_trivially_copyable_v<Matrix4>);
static_assert(sizeof(BoundingBox) == 24 && std::is_trivially_copyable_v<BoundingBox>);
static_assert(sizeof(Plane) == 20 && std::is_trivially_copyable_v<Plane>);

// ---------------------------------------------------------------------------
// Growable arrays of plain values on the Global heap.

namespace detail {
// Realloc on the Global heap; null when the heap refuses (the old block is kept).
void* GlobalRealloc(void* block, size_t bytes);
void GlobalFree(void* block);
} // namespace detail

// An array of trivially copyable slots (the engine's lists of handles, ids and
// pointers). AddSlot doubles the capacity, starting from 1, and answers the
// new slot, or null when the heap refuses (the array is unchanged then).
template <class T> class SlotArray {
    static_assert(std::is_trivially_copyable_v<T>, "SlotArray holds plain values only");

public:
    SlotArray() = default;
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;
    ~SlotArray() { Clear(); }

    T* AddSlot() {
        if (m_count == m_capacity && !Grow(m_capacity == 0 ? 1 : m_capacity * 2)) return nullptr;
        T* slot = m_data + m_count++;
        ::new (static_cast<void*>(slot)) T{};
        return slot;
    }
    bool Add(const T& value) {
        T* slot = AddSlot();
        if (slot) *slot = value;
        return slot != nullptr;
    }
    // Sets the count; new elements take the fill value. False (and no change)
    // when the heap refuses.
    bool Resize(size_t count, const T& fill = T{}) {
        if (count > m_capacity && !Grow(count)) return false;
        for (size_t i = m_count; i < count; ++i) ::new (static_cast<void*>(m_data + i)) T(fill);
        m_count = count;
        return true;
    }
    void Clear() {
        detail::GlobalFree(m_data);
        m_data = nullptr;
        m_count = m_capacity = 0;
    }

    size_t Count() const { return m_count; }
    size_t Capacity() const { return m_capacity; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

private:
    bool Grow(size_t capacity) {
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        void* p = detail::GlobalRealloc(m_data, capacity * sizeof(T));
        if (!p) return false;
        m_data = static_cast<T*>(p);
        m_capacity = capacity;
        return true;
    }

    T* m_data = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

using Vec3Array = SlotArray<Vec3>;

} // namespace kyv
