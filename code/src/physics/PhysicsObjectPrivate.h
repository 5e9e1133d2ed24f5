#pragma once
// Conversions between the engine's Matrix4 (row vectors, translation in row 3)
// and the library's btTransform (basis columns, origin), used inside the
// physics layer only. Any thread.
#include <LinearMath/btTransform.h>

#include "engine/core/Math.h"

namespace kyv {

// Basis column i from matrix row i, origin from row 3.
btTransform MatrixToTransform(const Matrix4& m);
// The reverse; the fourth column becomes (0, 0, 0, 1).
Matrix4 TransformToMatrix(const btTransform& t);
// All twelve values (basis and origin) finite.
bool IsValidTransform(const btTransform& t);

} // namespace kyv
