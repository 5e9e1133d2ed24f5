/*
 * Derives view and projection matrices, a frustum and moves from an eye, a look-at point and an up
 * vector. The look-at frame is worked out afresh from those three at each use, so after a move
 * there is no stored rotation to refresh; the frustum is the one derived result that is kept. The
 * moves rewrite the vectors and raise m_changed, and GetFrustum rebuilds without reading or
 * clearing that flag. Apply pushes the matrices and publishes a far distance, while the current
 * camera is a separate pointer that Apply does not touch. Saving and loading walk the same fields
 * in the same order through the little-endian helpers.
 */
#include "render/Camera.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "render/RenderStates.h"

namespace kyv {

namespace {

// The epsilon is negligible at ordinary lengths but shortens very small vectors: one of length
// 0.001 comes out about 0.945 long, not 1.
Vec3 Normalised(const Vec3& v) {
    const float scale = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + Camera::kNormEpsilon);
    return Vec3{v.x * scale, v.y * scale, v.z * scale};
}

// Right, true up and forward of a look-at frame.
void LookAtAxes(const Camera& camera, Vec3& right, Vec3& up, Vec3& forward) {
    // The order matters: right needs forward, and the true up needs both. The default camera,
    // looking along +x with up +y, gets right (0, 0, -1) and up (0, 1, 0). With m_up parallel to
    // the view direction the cross product vanishes, so right and up both come out zero.
    forward = Normalised(camera.m_target - camera.m_position);
    right = Normalised(Cross(camera.m_up, forward));
    up = Cross(forward, right);
}

// Not owned here: the camera must outlive its time as current, or be replaced with null first.
Camera* g_currentCamera = nullptr;
// The far distance the passes read; the default camera's until one applies.
float g_appliedFarDistance = 2000.0f;

// The frustum's part of the state record: per plane its normal, distance
// and two corner bytes (18 bytes), then the eye, the four far and the four
// near corners and the plane mask (220 bytes in all), zero to 244.
constexpr uint32_t kStateFrustumBytes = 244;
constexpr uint32_t kStateFrustumUsedBytes = 6 * 18 + 12 + 48 + 48 + 4;
static_assert(kStateFrustumUsedBytes <= kStateFrustumBytes);
// 16 + 36 + 244 + 1 = 297: a field added to the record without changing kStateSize stops the
// build.
static_assert(Camera::kStateSize == 4 * 4 + 3 * 12 + kStateFrustumBytes + 1);

// Little-endian whatever the machine's order.
void StatePutU32(uint8_t*& at, uint32_t value) {
    // Moves the caller's pointer on by four, so successive puts lay fields end to end; 0x11223344
    // is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t StateGetU32(const uint8_t*& at) {
    uint32_t value = 0;
    // The cast comes before the shift because a byte promoted to int could be shifted into the
    // sign bit at 24.
    for (int i = 0; i < 4; ++i) value |= uint32_t(*at++) << (8 * i);
    return value;
}
void StatePutFloat(uint8_t*& at, float value) {
    StatePutU32(at, std::bit_cast<uint32_t>(value));
}
float StateGetFloat(const uint8_t*& at) {
    return std::bit_cast<float>(StateGetU32(at));
}
void StatePutVector(uint8_t*& at, const Vec3& v) {
    StatePutFloat(at, v.x);
    StatePutFloat(at, v.y);
    StatePutFloat(at, v.z);
}
Vec3 StateGetVector(const uint8_t*& at) {
    Vec3 v;
    v.x = StateGetFloat(at);
    v.y = StateGetFloat(at);
    v.z = StateGetFloat(at);
    return v;
}

void EncodeStateFrustum(const rend::Frustum& frustum, uint8_t (&bytes)[kStateFrustumBytes]) {
    // Clears the 24 bytes past the used 220 as well, which would otherwise carry stack contents
    // into the record.
    std::memset(bytes, 0, sizeof bytes);
    uint8_t* at = bytes;
    for (const Plane& plane : frustum.planes) {
        StatePutVector(at, plane.normal);
        StatePutFloat(at, plane.d);
        *at++ = plane.positiveCorner;
        *at++ = plane.negativeCorner;
    }
    StatePutVector(at, frustum.eye);
    for (const Vec3& corner : frustum.farCorners) StatePutVector(at, corner);
    for (const Vec3& corner : frustum.nearCorners) StatePutVector(at, corner);
    StatePutU32(at, frustum.planeMask);
}

// Any byte values are safe here: the corner bytes select box corners by
// their low three bits only.
void DecodeStateFrustum(const uint8_t (&bytes)[kStateFrustumBytes], rend::Frustum& frustum) {
    // Must read in exactly the order EncodeStateFrustum writes; the zero tail from byte 220 on is
    // ignored.
    const uint8_t* at = bytes;
    for (Plane& plane : frustum.planes) {
        plane.normal = StateGetVector(at);
        plane.d = StateGetFloat(at);
        plane.positiveCorner = *at++;
        plane.negativeCorner = *at++;
    }
    frustum.eye = StateGetVector(at);
    for (Vec3& corner : frustum.farCorners) corner = StateGetVector(at);
    for (Vec3& corner : frustum.nearCorners) corner = StateGetVector(at);
    frustum.planeMask = StateGetU32(at);
}

struct CameraStateWriter {
    BinaryBuffer& out;
    void Float(float value) {
        uint8_t bytes[4];
        uint8_t* at = bytes;
        StatePutFloat(at, value);
        out.Write(bytes, sizeof bytes);
    }
    void Vector(const Vec3& v) {
        uint8_t bytes[12];
        uint8_t* at = bytes;
        StatePutVector(at, v);
        out.Write(bytes, sizeof bytes);
    }
};

// Each read takes its field whole or leaves it (and the buffer) untouched.
struct CameraStateReader {
    BinaryBuffer& in;
    bool Float(float& value) {
        uint8_t bytes[4];
        if (!in.Read(bytes, sizeof bytes)) return false;
        const uint8_t* at = bytes;
        value = StateGetFloat(at);
        return true;
    }
    bool Vector(Vec3& v) {
        uint8_t bytes[12];
        if (!in.Read(bytes, sizeof bytes)) return false;
        const uint8_t* at = bytes;
        v = StateGetVector(at);
        return true;
    }
};

} // namespace

void Camera::GetViewMatrix(Matrix4& out) const {
    Vec3 right, up, forward;
    LookAtAxes(*this, right, up, forward);
    out = Matrix4::Zero();
    const Vec3 axes[3] = {right, up, forward};
    for (int c = 0; c < 3; ++c) {
        out.m[0][c] = axes[c].x;
        out.m[1][c] = axes[c].y;
        out.m[2][c] = axes[c].z;
        // Moves the eye to the origin of view space: with the eye at (0, 0, -10) looking along +z,
        // the forward entry is 10, so the world origin lies at depth 10.
        out.m[3][c] = -Dot(m_position, axes[c]);
    }
    out.m[3][3] = 1.0f;
}

void Camera::GetInverseViewMatrix(Matrix4& out) const {
    Matrix4 view;
    // A virtual call, so a class that overrides the view gets the inverse of its own.
    GetViewMatrix(view);
    out = view.Inverse();
}

void Camera::GetProjectionMatrix(Matrix4& out) const {
    const float yScale = 1.0f / std::tan(m_fov * 0.5f);
    // Maps depth to 0 at the near plane and 1 at the far plane after the divide by w, which is the
    // view depth. For planes 1 and 2000, q is about 1.0005. The planes must differ, and fov and
    // aspect must not be zero.
    const float q = m_farPlane / (m_farPlane - m_nearPlane);
    out = Matrix4::Zero();
    out.m[0][0] = yScale / m_aspect;
    out.m[1][1] = yScale;
    out.m[2][2] = q;
    out.m[2][3] = 1.0f;
    out.m[3][2] = -q * m_nearPlane;
}

const rend::Frustum& Camera::GetFrustum() {
    Matrix4 rotation;
    BuildLookAt(rotation);
    // Overwrites the member on each call, so a reference returned earlier shows the new frustum
    // too.
    rend::Frustum::SetPerspective(m_position, rotation, m_frustum, m_fov, m_aspect, m_nearPlane, m_farPlane);
    return m_frustum;
}

void Camera::Assign(const Camera& other) {
    m_aspect = other.m_aspect;
    m_fov = other.m_fov;
    m_nearPlane = other.m_nearPlane;
    m_farPlane = other.m_farPlane;
    m_position = other.m_position;
    m_target = other.m_target;
    m_up = other.m_up;
    m_orthographic = other.m_orthographic;
    // Copied together with the frustum, so a rebuild still due on the source is due here as well.
    m_changed = other.m_changed;
    m_frustum = other.m_frustum;
}

void Camera::SetUp(const Vec3& up) {
    // Not made perpendicular to the view here; LookAtAxes does that at each use.
    m_up = Normalised(up);
    m_changed = 1;
}

Vec3 Camera::GetDirection() const {
    return Normalised(m_target - m_position);
}

void Camera::BuildLookAt(Matrix4& out) const {
    Vec3 right, up, forward;
    LookAtAxes(*this, right, up, forward);
    out = Matrix4::FromAxes(right, up, forward);
}

void Camera::Apply() {
    ApplyWithFarDistance(m_farPlane);
}

void Camera::ApplyWithFarDistance(float farDistance) const {
    // Through the virtual slots, so that a class with its own projection
    // (the orthographic camera) hands over that one.
    Matrix4 projection;
    GetProjectionMatrix(projection);
    rend::PushViewProjMatrixNow(projection);
    Matrix4 view;
    GetViewMatrix(view);
    rend::PushWorldMatrixNow(view);
    g_appliedFarDistance = farDistance;
}

void Camera::SaveState(BinaryBuffer& out) const {
    CameraStateWriter writer{out};
    writer.Float(m_aspect);
    writer.Float(m_fov);
    writer.Float(m_nearPlane);
    writer.Float(m_farPlane);
    writer.Vector(m_position);
    writer.Vector(m_target);
    writer.Vector(m_up);
    uint8_t frustum[kStateFrustumBytes];
    // Writes the frustum as last built, without rebuilding it. m_changed is not part of the
    // record; LoadState raises it instead.
    EncodeStateFrustum(m_frustum, frustum);
    out.Write(frustum, kStateFrustumBytes);
    out.WriteByte(m_orthographic);
}

void Camera::LoadState(BinaryBuffer& in) {
    // Field by field; the first field the buffer no longer holds whole ends
    // the read, so it and every later field keep their values (a later,
    // shorter field must not be taken from the bytes of a cut one).
    m_changed = 1;
    CameraStateReader reader{in};
    // The chain stops at the first failed read. With 20 bytes left, the four floats load, then
    // position finds 4 of its 12 bytes and it, target and up stay as they were.
    if (!reader.Float(m_aspect) || !reader.Float(m_fov) || !reader.Float(m_nearPlane) ||
        !reader.Float(m_farPlane) || !reader.Vector(m_position) || !reader.Vector(m_target) ||
        !reader.Vector(m_up))
        return;
    // Read into a local array first, so a cut record cannot leave m_frustum half replaced.
    uint8_t frustum[kStateFrustumBytes];
    if (!in.Read(frustum, kStateFrustumBytes)) return;
    DecodeStateFrustum(frustum, m_frustum);
    in.ReadByte(m_orthographic);
}

float Camera::GetHorizontalFov() const {
    return CameraMath::GetHorizontalFov(m_fov, m_aspect);
}

void Camera::Translate(const Vec3& local) {
    Matrix4 frame;
    BuildLookAt(frame);
    // The rows of the frame are the camera's axes in world space, so this yields local.x * right +
    // local.y * up + local.z * forward. Adding it to both points leaves the view direction
    // unchanged.
    const Vec3 d = frame.TransformVector(local);
    m_position += d;
    m_target += d;
    m_changed = 1;
}

void Camera::MoveInViewSpace(const Vec3& local) {
    Matrix4 frame;
    BuildLookAt(frame);
    const Vec3 d = frame.TransformVector(local);
    // With the look-at point 10 units ahead, a forward step of 4 leaves 6 and is taken; a step of
    // 6 leaves 4 and is refused. m_changed is set either way.
    const Vec3 moved = m_position + d;
    // A step longer than what would remain to the look-at point is refused
    // whole, so the eye never reaches or passes it.
    if (d.LengthSquared() <= (m_target - moved).LengthSquared()) m_position = moved;
    m_changed = 1;
}

Matrix4 Camera::TurnedFrame(const Vec3& axis, float angle) const {
    Matrix4 frame;
    BuildLookAt(frame);
    // With row vectors the left factor acts first: the rotation happens in camera space, then the
    // frame carries it to the world. Swapping the factors would turn about a world axis.
    return Matrix4::Multiply(Matrix4::FromAxisAngle(axis, angle), frame);
}

void Camera::TurnLocal(const Vec3& axis, float angle) {
    const Matrix4 turned = TurnedFrame(axis, angle);
    // Taken before m_target changes; the turned frame holds directions only, so the distance has
    // to be put back by hand.
    const float distance = (m_target - m_position).Length();
    m_up = turned.GetRow(1);
    m_target = m_position + turned.GetRow(2) * distance;
    m_changed = 1;
}

void Camera::TurnWorld(const Vec3& axis, float angle) {
    const Matrix4 rotation = Matrix4::FromAxisAngle(axis, angle);
    // Turns the stored up vector rather than the true up, so its angle to the view direction is
    // kept. The offset to the target is rotated whole and needs no separate distance.
    m_up = rotation.TransformVector(m_up);
    m_target = m_position + rotation.TransformVector(m_target - m_position);
    m_changed = 1;
}

void Camera::OrbitLocal(const Vec3& axis, float angle) {
    const Matrix4 turned = TurnedFrame(axis, angle);
    const float distance = (m_target - m_position).Length();
    m_up = turned.GetRow(1);
    // The mirror of TurnLocal: the eye is placed behind the fixed target along the turned forward
    // axis.
    m_position = m_target - turned.GetRow(2) * distance;
    m_changed = 1;
}

void Camera::OrbitWorld(const Vec3& axis, float angle) {
    OrbitWith(Matrix4::FromAxisAngle(axis, angle));
}

void Camera::OrbitByMatrix(const Quat& rotation) {
    OrbitWith(rotation.ToMatrix());
}

void Camera::OrbitWith(const Matrix4& rotation) {
    m_up = rotation.TransformVector(m_up);
    // Rotates the eye-to-target offset and steps back from the target: with the target at the
    // origin and the eye at (0, 0, -10), a half turn about y puts the eye at (0, 0, 10).
    m_position = m_target - rotation.TransformVector(m_target - m_position);
    m_changed = 1;
}

void SetCurrentCamera(Camera* camera) {
    // Only records the pointer; no matrix is pushed until Apply runs.
    g_currentCamera = camera;
}
Camera* GetCurrentCamera() {
    return g_currentCamera;
}
void GetCurrentViewMatrix(Matrix4& out) {
    if (!g_currentCamera) {
        out = Matrix4::Identity();
        return;
    }
    Vec3 right, up, forward;
    // Uses the base look-at frame directly, not the virtual GetViewMatrix, so an override of the
    // view has no effect here.
    LookAtAxes(*g_currentCamera, right, up, forward);
    out = Matrix4::FromAxesTransposed(right, up, forward);
}
float GetAppliedFarDistance() {
    return g_appliedFarDistance;
}

} // namespace kyv
