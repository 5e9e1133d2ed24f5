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

    // Makes this the camera the renderer draws through: pushes the
    // projection (slot GetProjectionMatrix) on the view-projection stack and
    // the view on the world stack, which marks the projection's and the
    // view's global parameters dirty, and publishes farPlane as the far
    // distance (GetAppliedFarDistance). The caller pops both stacks
    // (rend::PopViewProjMatrixNow, rend::PopWorldMatrixNow) when the frame
    // is drawn.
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

    // The moves of the developer cameras; each sets m_changed. "Local"
    // vectors and axes are in the camera's frame (BuildLookAt: x right, y
    // true up, z forward), the others in the world's. Angles in radians.
    //
    // Moves eye and look-at point by the local vector.
    void Translate(const Vec3& local);
    // Moves the eye only. A step longer than the distance that would remain
    // from the new eye to the look-at point is refused (the eye stays), so
    // the eye never reaches or passes the look-at point.
    void MoveInViewSpace(const Vec3& local);
    // Turn about the eye: the look-at point swings round at its distance and
    // up becomes the turned frame's true up (TurnLocal) or the turned up
    // (TurnWorld).
    void TurnLocal(const Vec3& axis, float angle);
    void TurnWorld(const Vec3& axis, float angle);
    // Orbit about the look-at point, which stays; up as for the turns.
    void OrbitLocal(const Vec3& axis, float angle);
    void OrbitWorld(const Vec3& axis, float angle);
    // OrbitWorld with the quaternion's rotation.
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

private:
    // The look-at frame turned by the rotation about the camera-space axis.
    Matrix4 TurnedFrame(const Vec3& axis, float angle) const;

protected:
    // Apply with the far distance to publish.
    void ApplyWithFarDistance(float farDistance) const;

private:
    // position and up turned by the rotation about the target.
    void OrbitWith(const Matrix4& rotation);
};

// The camera of the frame (owned by the camera manager; null for none).
void SetCurrentCamera(Camera* camera);
Camera* GetCurrentCamera();
// The current camera's view rotation without translation (its look-at
// frame transposed); identity without a current camera.
void GetCurrentViewMatrix(Matrix4& out);
// The far distance the render passes use: the far plane of the camera
// applied last (1.0 for an orthographic one); 2000 before any.
float GetAppliedFarDistance();

} // namespace kyv
