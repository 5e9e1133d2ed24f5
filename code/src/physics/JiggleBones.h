#pragma once
// Jiggle bones: bones a model marks (antennas, aerials, flags, loose parts)
// lag behind the animation and swing back like a damped spring. The bone's
// tip is a point mass on a spring in the bone's local frame, stepped with one
// fourth-order Runge-Kutta step per update (at most 0.02 s of game time), and
// the bone is turned to point at the tip within per-axis angle limits. The
// tip lives in world space and follows the world's wrap seams.
//
// Limits: a state not updated for more than 0.5 s of game time snaps back to
// the rest position. No allocation.
// Threads: main thread (the scene's wrap and, with jiggle_dbgAxis, the debug
// drawing of the frame being recorded).
#include <cfloat>
#include <cstdint>

#include "core/Math.h"
#include "render/RenderModel.h"

namespace kyv {

// The model's description of one jiggle bone (its `jigglebone` block):
// bone index, tip length along the bone's X axis, spring stiffness and
// damping, and the limits in radians of the three Euler angles.
using JiggleBoneDesc = ModelJiggleBone;

// The state an entity keeps per jiggle bone (32 bytes). A default state is
// reset by its first update.
struct JiggleBoneState {
    float m_lastTime = -FLT_MAX;  // game time of the last update
    float m_currentLength = 0.0f; // distance of the tip from the bone origin
    Vec3 m_tip;                   // world position of the simulated tip
    Vec3 m_tipVelocity;           // world velocity of the tip
};
static_assert(sizeof(JiggleBoneState) == 32);

// Gap after which an update resets the state, and the longest step.
constexpr float kJiggleResetGap = 0.5f;
constexpr float kJiggleMaxStep = 0.02f;
// Tips closer than this to the bone origin point along the bone's X axis.
constexpr float kJiggleMinTipLength = 0.001f;

// Advances the state to game time now for the bone's animated world matrix
// bone (rows 0 to 2 the axes, row 3 the position) and writes the bone's new
// world matrix to out. A non-finite time leaves the state as it was and
// writes out = bone; a spring that integrates to a non-finite tip (a
// stiffness too high for the step) is put back to rest.
void PhysicsShared_UpdateJiggleBone(float now, const Matrix4& bone, const JiggleBoneDesc& desc,
                                    JiggleBoneState& state, Matrix4& out);

// One classic RK4 step of x'' = -k x - c v, per component, in place.
void PhysicsShared_IntegrateSpring(Vec3& x, Vec3& v, float k, float c, float h);

} // namespace kyv
