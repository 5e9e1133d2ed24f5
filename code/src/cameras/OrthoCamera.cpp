// The orthographic camera.
#include "cameras/OrthoCamera.h"

#include <bit>

#include "core/BinaryBuffer.h"

namespace kyv {

namespace {

// Makes a camera switch between the base perspective and an orthographic box through one flag,
// which the overrides for applying, projection and frustum test before falling back to the base.
// Width and height drive both the matrix and the frustum, and follow the base record in the saved
// state as little-endian floats built byte by byte, whatever the machine's own order.
void WriteFloatLe(BinaryBuffer& out, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    out.Write(bytes, sizeof bytes);
}

bool ReadFloatLe(BinaryBuffer& in, float& value) {
    uint8_t bytes[4];
    if (!in.Read(bytes, sizeof bytes)) return false;
    value = std::bit_cast<float>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                 uint32_t(bytes[3]) << 24);
    return true;
}

} // namespace

void OrthoCamera::Apply() {
    if (!m_orthographic) {
        Camera::Apply();
        return;
    }
    // The top view publishes a far distance of 1.0, not its far plane.
    ApplyWithFarDistance(1.0f);
}

void OrthoCamera::SaveState(BinaryBuffer& out) const {
    Camera::SaveState(out);
    WriteFloatLe(out, m_width);
    WriteFloatLe(out, m_height);
}

void OrthoCamera::LoadState(BinaryBuffer& in) {
    const uint32_t start = in.GetReadPos();
    Camera::LoadState(in);
    // The base stopped at a cut field: what follows is not width and height.
    if (in.GetReadPos() - start != kStateSize) return;
    // Height comes after width in the record, so it is not tried once width has failed.
    if (!ReadFloatLe(in, m_width)) return;
    ReadFloatLe(in, m_height);
}

void OrthoCamera::GetProjectionMatrix(Matrix4& out) const {
    if (!m_orthographic) {
        Camera::GetProjectionMatrix(out);
        return;
    }
    out = Matrix4::Zero();
    out.m[0][0] = 2.0f / m_width;
    out.m[1][1] = 2.0f / m_height;
    // Depth runs from 0 at the near plane to 1 at the far one: with near 1 and far 101 the scale
    // is 0.01 and the shift -0.01, so z = 101 gives 1.
    out.m[2][2] = 1.0f / (m_farPlane - m_nearPlane);
    out.m[3][2] = m_nearPlane / (m_nearPlane - m_farPlane);
    out.m[3][3] = 1.0f;
}

const rend::Frustum& OrthoCamera::GetFrustum() {
    if (!m_orthographic) return Camera::GetFrustum();
    Matrix4 rotation;
    BuildLookAt(rotation);
    rend::Frustum::SetOrthographic(m_position, rotation, m_width, m_height, m_frustum, m_nearPlane,
                                   m_farPlane);
    return m_frustum;
}

void FrameCamera::AssignView(const Camera& other) {
    Assign(other);
    // A source that is no OrthoCamera leaves the width and height of the last copy in place.
    if (const auto* ortho = dynamic_cast<const OrthoCamera*>(&other)) {
        m_width = ortho->m_width;
        m_height = ortho->m_height;
    }
}

} // namespace kyv
