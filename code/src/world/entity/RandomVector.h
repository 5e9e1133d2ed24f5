#pragma once
// Random vectors between two bounds, for the scattering of the entity
// library (gibs and debris). Draws from kyv::Rand, so a seed repeats them.
// Main thread only (the generator's state is per thread).
#include "core/Math.h"

namespace kyv::ai {

// x, y and z in this order, each b + r (a - b) / 32767 for a fresh draw r of
// Rand() (0..32767): b for r = 0, a for r = 32767. The bounds may come in
// either order; a component never leaves the closed range between them.
Vec3 RandomVectorInRange(float a, float b);

} // namespace kyv::ai
