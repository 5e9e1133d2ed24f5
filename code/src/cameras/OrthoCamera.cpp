// The orthographic camera.
#include "cameras/OrthoCamera.h"

namespace kyv {} // namespace kyv
