#pragma once
// The base of every camera: one view (eye, look-at point, up vector) and one
// perspective projection, turned into view and projection matrices and a
// view frustum. Matrices are row-vector, left-handed, translation in the
// fourth row.
//
// Normalisation everywhere divides by sqrt(x*x + y*y + z*z + 1.1920929e-7),
// so a zero vector stays zero and nothing divides by zero.
//
// Owners that assign aspect, fov, planes, position, target or up directly
// set m_changed; whoever needs the frustum rebuilds it when m_changed is set
// (clear the flag, then GetFrustum). Plain data: no heap, no thread rule of
// its own.
#include <cstdint>

#include "core/Math.h"
#include "render/Frustum.h"

namespace kyv {

class BinaryBuffer;

class Camera {
public:
    static constexpr float kNormEpsilon = 1.1920929e-7f;
    // Bytes of the state record: aspect, fov, planes, position, target, up,
    // the frustum (244 bytes) and the orthographic flag.
    static constexpr uint32_t kStateSize = 297;

    Camera() = default;
    virtual ~Camera() = default;
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;

    // Hands projection and view to the renderer as the camera of the frame
    // (change mask bits 0x212 and 0x7) and publishes the far distance.
    virtual void Apply();
    // Per-frame work of cameras that follow something; nothing here.
    virtual void Update() {}
    // The state record (kStateSize bytes), little-endian, field by field.
    virtual void SaveState(BinaryBuffer& out) const;
    // Reads it back; a field the buffer no longer holds, and those after
    // it, stay as they were. Sets m_changed in any case.
    virtual void LoadState(BinaryBuffer& in);
    // The look-at matrix of position, target and up: right, true up and
    // forward as columns 0 to 2, row 3 the negated eye projections.
    virtual void GetViewMatrix(Matrix4& out) const;
    // The general inverse of the view matrix (zero for a degenerate view).
    virtual void GetInverseViewMatrix(Matrix4& out) const;
    // Left-handed perspective: [0][0] = cot(fov/2)/aspect, [1][1] =
    // cot(fov/2), [2][2] = far/(far-near), [2][3] = 1, [3][2] = -[2][2]*near.
    virtual void GetProjectionMatrix(Matrix4& out) const;
    // Builds m_frustum from the view and returns it.
    virtual const rend::Frustum& GetFrustum();

    // Copies every field from aspect to the frustum; each object keeps its
    // own class.
    void Assign(const Camera& other);
    // Stores the vector normalised as the up vector and sets m_changed.
    void SetUp(const Vec3& up);
    // Unit vector from position to target (zero when they coincide).
    Vec3 GetDirection() const;
    // The camera-to-world rotation: rows right, true up, forward; fourth row
    // (0, 0, 0, 1), no translation.
    void BuildLookAt(Matrix4& out) const;
    // 2 atan(tan(fov / 2) aspect).
    float GetHorizontalFov() const;

    // Moves in the camera's own frame (right, true up, forward) or the
    // world's; each sets m_changed.
    void Translate(const Vec3& local);
    // Moves the eye only, never past the look-at point.
    void MoveInViewSpace(const Vec3& local);
    void TurnLocal(const Vec3& axis, float angle);
    void TurnWorld(const Vec3& axis, float angle);
    void OrbitLocal(const Vec3& axis, float angle);
    void OrbitWorld(const Vec3& axis, float angle);
    void OrbitByMatrix(const Quat& rotation);

    float m_aspect = 4.0f / 3.0f;
    float m_fov = 0.7853982f; // vertical, radians
    float m_nearPlane = 1.0f;
    float m_farPlane = 2000.0f;
    Vec3 m_position{0.0f, 0.0f, 0.0f};
    Vec3 m_target{1.0f, 0.0f, 0.0f};
    Vec3 m_up{0.0f, 1.0f, 0.0f};
    uint8_t m_orthographic = 0; // set by the orthographic camera only
    uint8_t m_changed = 1;
    rend::Frustum m_frustum{};
};

// The camera of the frame (owned by the camera manager; null for none).
void SetCurrentCamera(Camera* camera);
Camera* GetCurrentCamera();
// The current camera's view rotation without translation (its look-at
// frame transposed); identity without a current camera.
void GetCurrentViewMatrix(Matrix4& out);

} // namespace kyv
