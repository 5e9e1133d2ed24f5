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

class Camera {
public:
    static constexpr float kNormEpsilon = 1.1920929e-7f;

    Camera() = default;
    virtual ~Camera() = default;
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;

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

} // namespace kyv
