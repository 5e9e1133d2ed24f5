// Jiggle bones: a damped spring on the bone's tip, stepped with RK4, and the
// bone turned toward the tip within its angle limits.
#include "physics/JiggleBones.h"

#include <cmath>

#include "core/Cvar.h"
#include "scene/Scene.h"
#include "physics/GameDebugShapes.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"

namespace kyv {

// Non-zero: every update shows its clamped angles and the resulting axes.
Cvar g_cvarJiggleDbgAxis("jiggle_dbgAxis", "0", "Show the angles and axes of jiggle bones", CVAR_NOSAVE,
                         -3.4028235e38f, 3.4028235e38f);

namespace {

constexpr float kRadiansToDegrees = 57.29578f;

Vec3 SpringAcceleration(const Vec3& x, const Vec3& v, float k, float c) {
    return x * -k - v * c;
}

// The rotation (row-vector form: row i is the image of axis i) that turns
// (1, 0, 0) into the unit vector u along the shortest arc; half a turn about
// Y when u points along -X.
Matrix4 RotationFromXTo(const Vec3& u) {
    const Vec3 cross{0.0f, -u.z, u.y}; // (1, 0, 0) x u
    const float sine = std::sqrt(cross.y * cross.y + cross.z * cross.z);
    const float cosine = u.x;
    Vec3 axis;
    float s = sine;
    float c = cosine;
    if (sine < 1e-7f) {
        if (cosine > 0.0f) return Matrix4::Identity();
        axis = Vec3{0.0f, 1.0f, 0.0f};
        s = 0.0f;
        c = -1.0f;
    } else {
        axis = cross * (1.0f / sine);
    }
    const Vec3 basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Matrix4 rotation;
    for (int row = 0; row < 3; ++row) {
        const Vec3& e = basis[row];
        rotation.SetRow(row, e * c + Cross(axis, e) * s + axis * (Dot(axis, e) * (1.0f - c)));
    }
    return rotation;
}

// Clamp that stays defined for a NaN angle (it takes the lower limit) and
// for limits the wrong way round (the lower one wins).
float ClampAngle(float angle, float lower, float upper) {
    if (!(angle <= upper)) angle = upper;
    if (!(angle >= lower)) angle = lower;
    return angle;
}

void DrawDebugAxes(const Vec3& bonePosition, const Vec3& angles, const Matrix4& out, float currentLength) {
    DrawWorldText(bonePosition, 0xFFFF0000u, 0.0f, "%.3f", double(angles.x * kRadiansToDegrees));
    DrawWorldText(bonePosition, 0xFF00FF00u, 1.0f, "%.3f", double(angles.y * kRadiansToDegrees));
    DrawWorldText(bonePosition, 0xFF0000FFu, 2.0f, "%.3f", double(angles.z * kRadiansToDegrees));
    rend::PushDepthState(0);
    rend::DebugDrawAxes(out);
    rend::DebugDrawPoint(bonePosition + out.GetRow(0) * currentLength, 0.01f, 0xFF00FF00u);
    rend::PopDepthState();
}

} // namespace

void PhysicsShared_IntegrateSpring(Vec3& x, Vec3& v, float k, float c, float h) {
    const float half = h * 0.5f;
    const Vec3 k1x = v;
    const Vec3 a1 = SpringAcceleration(x, v, k, c);
    const Vec3 k2x = v + a1 * half;
    const Vec3 a2 = SpringAcceleration(x + v * half, v + a1 * half, k, c);
    const Vec3 k3x = v + a2 * half;
    const Vec3 a3 = SpringAcceleration(x + k2x * half, v + a2 * half, k, c);
    const Vec3 k4x = v + a3 * h;
    const Vec3 a4 = SpringAcceleration(x + k3x * h, v + a3 * h, k, c);
    const float sixth = h / 6.0f;
    x = x + (k1x + k2x * 2.0f + k3x * 2.0f + k4x) * sixth;
    v = v + (a1 + a2 * 2.0f + a3 * 2.0f + a4) * sixth;
}

void PhysicsShared_UpdateJiggleBone(float now, const Matrix4& bone, const JiggleBoneDesc& desc,
                                    JiggleBoneState& state, Matrix4& out) {
    if (!std::isfinite(now)) {
        out = bone;
        return;
    }
    const Vec3 axisX = bone.GetRow(0);
    const Vec3 axisY = bone.GetRow(1);
    const Vec3 axisZ = bone.GetRow(2);
    const Vec3 position = bone.GetRow(3);
    const Vec3 target = position + axisX * desc.length;

    // A long gap (or a state that holds no usable tip) starts at rest.
    float dt = now - state.m_lastTime;
    if (!(dt <= kJiggleResetGap) || !IsFinite(state.m_tip) || !IsFinite(state.m_tipVelocity)) {
        state.m_tip = target;
        state.m_tipVelocity = Vec3{};
        state.m_currentLength = desc.length;
    }
    if (!(dt > 0.0f)) dt = 0.0f;
    const float step = dt >= kJiggleMaxStep ? kJiggleMaxStep : dt;
    state.m_lastTime = now;

    // The target copy nearest the tip, so a bone at the seam swings as if
    // the world went on.
    const Scene& scene = GetScene();
    const Vec3 d = scene.WrapNear(target, state.m_tip) - state.m_tip;
    Vec3 x{Dot(d, axisX), Dot(d, axisY), Dot(d, axisZ)};
    Vec3 v{Dot(state.m_tipVelocity, axisX), Dot(state.m_tipVelocity, axisY), Dot(state.m_tipVelocity, axisZ)};
    PhysicsShared_IntegrateSpring(x, v, desc.stiffness, desc.damping, step);
    if (!IsFinite(x) || !IsFinite(v)) { // a spring too stiff for the step: back to rest
        x = Vec3{};
        v = Vec3{};
    }

    const Vec3 p{desc.length - x.x, -x.y, -x.z};
    const float length = std::sqrt(Dot(p, p));
    state.m_currentLength = length;
    const Vec3 direction = length > kJiggleMinTipLength ? p * (1.0f / length) : Vec3{1.0f, 0.0f, 0.0f};

    Vec3 angles = RotationFromXTo(direction).ToEulerAngles();
    angles.x = ClampAngle(angles.x, desc.xMin, desc.xMax);
    angles.y = ClampAngle(angles.y, desc.yMin, desc.yMax);
    angles.z = ClampAngle(angles.z, desc.zMin, desc.zMax);
    const Matrix4 rotation = Matrix4::FromEulerAngles(angles.x, angles.y, angles.z);

    state.m_tipVelocity = axisX * v.x + axisY * v.y + axisZ * v.z;
    state.m_tip = position + axisX * p.x + axisY * p.y + axisZ * p.z; // unclamped
    out = Matrix4::Multiply(rotation, bone);
    state.m_tip = scene.WrapPosition(state.m_tip);

    if (g_cvarJiggleDbgAxis.GetFloat() != 0.0f) DrawDebugAxes(position, angles, out, state.m_currentLength);
}

} // namespace kyv
