#pragma once
// The orthographic top view: a camera whose projection is an orthographic
// box of a given width and height (world units) instead of a perspective.
// The camera manager sets width and height when the view is entered. Its
// projection, frustum and far distance are the orthographic ones while its
// orthographic flag is set, the base's otherwise (the frame's copies of the
// game's cameras, FrameCamera, follow whichever camera they copy). Plain
// data, as its base.
#include "render/Camera.h"

namespace kyv {

class OrthoCamera : public Camera {
public:
    // Bytes the state record gains: width and height.
    static constexpr uint32_t kExtraStateSize = 8;

    OrthoCamera() { m_orthographic = 1; }

    // As the base, but the far distance published is 1.0.
    void Apply() override;
    // The base record, then width and height (4 bytes each).
    void SaveState(BinaryBuffer& out) const override;
    // The base record, then width and height, each only when four bytes
    // remain; a base record cut short leaves both as they were.
    void LoadState(BinaryBuffer& in) override;
    // Left-handed and centred: [0][0] = 2/width, [1][1] = 2/height,
    // [2][2] = 1/(far-near), [3][2] = near/(near-far), [3][3] = 1.
    void GetProjectionMatrix(Matrix4& out) const override;
    // The renderer's orthographic frustum of width x height from near to far.
    const rend::Frustum& GetFrustum() override;

    float m_width = 800.0f;
    float m_height = 600.0f;
};

// A copy of another camera's view taken for the frame (the scene's
// visibility and the render task look through such copies while the game
// moves its cameras): perspective until it copies an orthographic camera.
class FrameCamera : public OrthoCamera {
public:
    FrameCamera() { m_orthographic = 0; }
    // Camera::Assign, and the width and height of an orthographic source.
    void AssignView(const Camera& other);
};

} // namespace kyv
