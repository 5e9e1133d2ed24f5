#pragma once
// The orthographic top view: a camera whose projection is an orthographic
// box of a given width and height instead of a perspective.
#include "render/Camera.h"

namespace kyv {

class OrthoCamera : public Camera {
public:
    OrthoCamera() { m_orthographic = 1; }

    float m_width = 800.0f;
    float m_height = 600.0f;
};

} // namespace kyv
