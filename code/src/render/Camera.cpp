#include "render/Camera.h"

#include <cmath>

namespace kyv {

namespace {

Vec3 Normalised(const Vec3& v) {
    const float scale = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + Camera::kNormEpsilon);
    return Vec3{v.x * scale, v.y * scale, v.z * scale};
}

// Right, true up and forward of a look-at frame.
void LookAtAxes(const Camera& camera, Vec3& right, Vec3& up, Vec3& forward) {
    forward = Normalised(camera.m_target - camera.m_position);
    right = Normalised(Cross(camera.m_up, forward));
    up = Cross(forward, right);
}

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
        out.m[3][c] = -Dot(m_position, axes[c]);
    }
    out.m[3][3] = 1.0f;
}

void Camera::GetInverseViewMatrix(Matrix4& out) const {
    Matrix4 view;
    GetViewMatrix(view);
    out = view.Inverse();
}

void Camera::GetProjectionMatrix(Matrix4& out) const {
    const float yScale = 1.0f / std::tan(m_fov * 0.5f);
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
    m_changed = other.m_changed;
    m_frustum = other.m_frustum;
}

void Camera::SetUp(const Vec3& up) {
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

// Filled in with the camera base; empty until then.
void Camera::Apply() {}
void Camera::SaveState(BinaryBuffer&) const {}
void Camera::LoadState(BinaryBuffer&) {
    m_changed = 1;
}
float Camera::GetHorizontalFov() const {
    return 0.0f;
}
void Camera::Translate(const Vec3&) {}
void Camera::MoveInViewSpace(const Vec3&) {}
void Camera::TurnLocal(const Vec3&, float) {}
void Camera::TurnWorld(const Vec3&, float) {}
void Camera::OrbitLocal(const Vec3&, float) {}
void Camera::OrbitWorld(const Vec3&, float) {}
void Camera::OrbitByMatrix(const Quat&) {}

namespace {
Camera* g_currentCamera = nullptr;
} // namespace

void SetCurrentCamera(Camera* camera) {
    g_currentCamera = camera;
}
Camera* GetCurrentCamera() {
    return g_currentCamera;
}
void GetCurrentViewMatrix(Matrix4& out) {
    out = Matrix4::Identity();
}

} // namespace kyv
