#pragma once
// Makers of the physical attractors and the ramps, for the attractor factory.
// Internal to the particles library.

#include "particles/Attractor.h"

namespace kyv {

Attractor* NewGravityAttractor();
Attractor* NewRadialAttractor();
Attractor* NewPlaneAttractor();
Attractor* NewVortexAttractor();
Attractor* NewUnitCubeAttractor();

// The field a ramp writes from its curves over the particle's age.
enum class RampTarget { Color, Opacity, ScaleX, ScaleY, Twist, Rotation, FrameIdx, Position, Velocity };
Attractor* NewRampAttractor(RampTarget target);

} // namespace kyv
