#pragma once
// Where a vehicle would stand when set down on the ground under a transform:
// tilted to the slope under its wheels and lowered until its suspensions are
// at rest. Main thread, no physics step running.
#include "core/Math.h"

namespace kyv::ai {

class Wheeled;

// True with `out` filled when at least three wheels find ground within 100
// units and it is no steeper than 45 degrees; false otherwise (`out` is then
// not to be used). "Vehicle '%s' without physics!" for a vehicle without a
// body.
bool ComputeGroundTransform(Matrix4& out, const Matrix4& candidate, Wheeled& vehicle);

} // namespace kyv::ai
