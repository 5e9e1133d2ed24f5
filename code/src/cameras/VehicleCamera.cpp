// The chase camera (see VehicleCamera.h).
#include "cameras/VehicleCamera.h"

#include <algorithm>
#include <cmath>

#include "cameras/AnimatedCamera.h"
#include "cameras/VehicleCameraSettings.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "world/entity/BaseEntity.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {

namespace {

// Computes a chase view behind a vehicle from its transform, interpolated velocity, wheel contacts
// and boost state. Update attaches to a new vehicle first, because that loads the settings row,
// and then takes either the fixed placement or the full chase path. The chase path builds a
// look-at point and a smoothed back direction, adds spring lag and wobble to the eye, passes it
// through Collide, and finishes with the near-plane push and roll. Smoothed values live in the
// camera between frames; m_firstFrame and m_resetPending make several of them start at their goal.
constexpr float kDegrees = 57.29578f;
constexpr float kKmh = 0.2777778f;
constexpr Vec3 kChaseWorldUp{0.0f, 1.0f, 0.0f};
// The collision sweeps' groups and body kinds.
constexpr uint32_t kSweepMask = 8195;
constexpr uint32_t kSweepKinds = 3;
// The eye's offset is stretched by this before the sweeps, which place it
// back at 0.9 of their free length (0.9 x 1.1111112 = 1).
constexpr float kCollideStretch = 1.1111112f;
constexpr float kSpringStep = 1.0f / 60.0f;
// A frame longer than this many spring steps (a second) is not caught up.
constexpr int32_t kMaxSpringSteps = 60;

// The wobble path: the first camera of the wobble file played in a loop,
// its eye taken as the offset.
class AuxMotionPath final : public VehicleCameraMotion {
public:
    // A false return makes the factory below hand back null, and Update then leaves that path's
    // wobble at zero.
    bool Load(float speed) {
        if (!m_camera.LoadAuxMotion()) return false;
        m_camera.m_speed = speed;
        m_camera.m_loop = 1;
        m_camera.m_playing = 1;
        m_camera.m_time = 0.0f;
        return true;
    }
    void SetSpeed(float speed) override { m_camera.m_speed = speed; }
    Vec3 Advance(float dt) override {
        // The time moves first and Update then evaluates the path, so the returned position
        // belongs to the new time.
        m_camera.Advance(dt);
        m_camera.Update();
        return m_camera.m_position;
    }

private:
    AnimatedCamera m_camera;
};

std::unique_ptr<VehicleCameraMotion> MakeAuxMotionPath(const char* file, float speed) {
    (void)file; // the animated camera knows the wobble file
    auto path = std::make_unique<AuxMotionPath>();
    if (!path->Load(speed)) return nullptr;
    return path;
}

// The VehicleCamera constructor reads this, so a replacement affects cameras built afterwards.
VehicleCameraMotionFactory g_motionFactory = &MakeAuxMotionPath;

float Clamp01(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}
// The clamp prevents overshoot on long frames: a rate of 10 with dt 0.2 gives 2, which is cut to 1
// and lands exactly on the goal.
float Towards(float x, float goal, float amount) {
    return x + (goal - x) * Clamp01(amount);
}
Vec3 Towards(const Vec3& x, const Vec3& goal, float amount) {
    return x + (goal - x) * Clamp01(amount);
}
float Sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}
// The result lies in [-180, 180): 370 becomes 10 and -190 becomes 170. fmod keeps the sign of its
// input, hence the correction for negative remainders.
float WrapDegrees(float a) {
    a = std::fmod(a + 180.0f, 360.0f);
    if (a < 0.0f) a += 360.0f;
    return a - 180.0f;
}
// v turned about the unit axis k by angle (right-handed).
Vec3 Rotate(const Vec3& v, const Vec3& k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1.0f - c));
}

// The vehicle's velocity between the last two physics steps: the length
// interpolated linearly, the direction turned part of the way from the one
// to the other.
Vec3 InterpolatedVelocity(const ai::Vehicle& vehicle, float t) {
    const Vec3& a = vehicle.m_stepStartVelocity;
    const Vec3& b = vehicle.m_stepEndVelocity;
    const float la = a.Length(), lb = b.Length();
    const float length = la + (lb - la) * t;
    const Vec3 da = a.GetNormalized(), db = b.GetNormalized();
    const Vec3 cross = Cross(da, db);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    const float angle = std::acos(std::clamp(Dot(da, db), -1.0f, 1.0f));
    Vec3 dir;
    // Nearly parallel or opposite directions give no usable turning axis, so the direction is not
    // turned. Otherwise speeds 10 and 20 at right angles with t 0.5 give length 15, turned 45
    // degrees.
    if (cross.Length() < 0.01f || angle < 0.000001f)
        dir = la > 0.0f ? da : db; // a standing start still has the new direction
    else
        dir = Rotate(da, cross.GetNormalized(), angle * t);
    return dir * length;
}

} // namespace

void SetVehicleCameraMotionFactory(VehicleCameraMotionFactory factory) {
    g_motionFactory = factory;
}

VehicleCamera::VehicleCamera() {
    Reset();
    // Row 0 is already the value of m_presetIndex, so without force nothing would be loaded.
    ApplyPreset(0, this, false, true);
    if (g_motionFactory != nullptr) {
        // Both speeds are starting values; the chase path in Update sets them again before it
        // advances the paths.
        m_auxMotionA = g_motionFactory(kMotionFile, 1.0f);
        m_auxMotionB = g_motionFactory(kMotionFile, 50.0f);
    }
}

VehicleCamera::~VehicleCamera() {
    // A registered camera leaves the registration with its slot empty.
    VehicleCamera* first = GetVehicleCamera(0);
    // Both slots are read before registering again, so the other camera keeps its place.
    VehicleCamera* second = GetVehicleCamera(1);
    if (first == this || second == this)
        RegisterVehicleCameras(first == this ? nullptr : first, second == this ? nullptr : second);
}

void VehicleCamera::Reset() {
    m_collisionFraction = 1.0f;
    // m_resetPending restarts the field of view and distance smoothing, while m_firstFrame also
    // restarts direction, spring, suspension lift and roll.
    m_resetPending = 1;
    m_firstFrame = 1;
    m_reversing = 0;
    m_lookRotation = Quat::Identity();
    m_boostFactor = m_groundFactor = m_airTime = m_lateralShift = 0.0f;
}

void VehicleCamera::Attach(ai::BaseEntity* entity) {
    const ai::EntityId id = entity != nullptr ? entity->m_id : ai::kNoEntity;
    if (id != m_followedEntity) {
        Reset();
    } else {
        // m_firstFrame is left alone here, so direction, spring and roll carry on when the same
        // entity is attached again.
        m_collisionFraction = 1.0f;
        m_resetPending = 1;
    }
    // This has to come before ApplyPreset, which reads the row from the followed vehicle's set.
    m_followedEntity = id;
    // Each registered camera takes the row its preset cvar picks; only the
    // first mirrors it into the row cvars.
    const bool first = GetVehicleCamera(0) == this;
    int32_t row = m_presetIndex;
    if (first)
        row = g_cvarCamVehPreset.GetInt();
    else if (GetVehicleCamera(1) == this)
        row = g_cvarCamVehPreset1.GetInt();
    ApplyPreset(row, this, first, true);
}

void VehicleCamera::UpdateFixed(ai::Vehicle& vehicle) {
    const Matrix4& world = vehicle.GetWorldTransform();
    // The setting is in degrees and m_fov in radians, with the tangent of the half angle scaled by
    // 0.625: 75 degrees comes out as about 51.2 degrees.
    m_fov = 2.0f * std::atan(0.625f * std::tan(m_fovInit / kDegrees * 0.5f));
    const Vec3 eye = world.TransformPoint({m_posOffsetX, m_posOffsetY, m_posOffsetZ});
    Vec3 target = world.TransformPoint({m_aimOffsetX, m_aimOffsetY, m_aimOffsetZ});
    const Vec3 d = target - eye;
    // An aim point that coincides with the eye gives no viewing direction, so the view falls back
    // to the vehicle's negative Z axis.
    if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f)
        target = eye - world.GetRow(2);
    m_position = eye;
    m_target = target;
    SetUp(world.GetRow(1));
    m_changed = 1;
}

void VehicleCamera::Update(ai::BaseEntity* entity, float turn, bool lookBack) {
    ai::Vehicle* vehicle = KyvCast<ai::Vehicle>(entity);
    if (vehicle == nullptr) {
        Reset();
        m_followedEntity = ai::kNoEntity;
        return;
    }
    // Attaching may load another row and with it m_fixedPosition, so it must precede the test
    // below.
    if (vehicle->m_id != m_followedEntity) Attach(vehicle);
    m_lookBack = uint8_t(lookBack);

    if (m_fixedPosition) {
        UpdateFixed(*vehicle);
    } else {
        const GameTimer& timer = GetGameTimer();
        const float dt = timer.GetDelta();
        const Matrix4& world = vehicle->GetWorldTransform();
        const Vec3 axisX = world.GetRow(0).GetNormalized(), axisY = world.GetRow(1).GetNormalized(),
                   axisZ = world.GetRow(2).GetNormalized();
        const Vec3 forward = vehicle->GetDir();

        // View turn.
        float turnAngle = 0.0f;
        // With dt 0 the smoothed yaw and the look rotation keep their last values.
        if (dt != 0.0f) {
            const float goal = kDegrees * turn;
            // Wrapping the difference takes the short way round: from 170 to -170 it is 20
            // degrees, not -340.
            const float diff = WrapDegrees(goal - m_yawSmoothed);
            m_yawSmoothed = WrapDegrees(
                m_yawSmoothed + diff * Clamp01(g_cvarCamVehYawInert.GetFloat() * timer.GetRealDelta()));
            // Looking back jumps straight to half a turn, while m_yawSmoothed keeps following the
            // input and is picked up again on release.
            turnAngle = lookBack ? kPi : m_yawSmoothed / kDegrees;
            m_lookRotation = Quat::FromAxisAngle(kChaseWorldUp, turnAngle);
        }
        // This is 1 looking ahead, 0.5 at 45 degrees and 0 from 90 degrees on; it fades the speed
        // effects out as the view turns aside.
        const float lookFactor = 1.0f - Clamp01(std::fabs(turnAngle) * 2.0f / kPi);

        // Boost and air.
        m_boostFactor = vehicle->IsBoostActive() ? Towards(m_boostFactor, 1.0f, 1.7f * dt)
                                                 : Towards(m_boostFactor, 0.0f, 3.0f * dt);
        const bool airborne = vehicle->m_jump;
        m_groundFactor =
            airborne ? Towards(m_groundFactor, 0.0f, 8.0f * dt) : Towards(m_groundFactor, 1.0f, 10.0f * dt);
        // Air time moves linearly: it fills in about 2.9 seconds off the ground and drains in half
        // a second after landing.
        m_airTime = std::clamp(m_airTime + (airborne ? 0.35f * dt : -2.0f * dt), 0.0f, 1.0f);

        // Velocity.
        const Vec3 velocity = InterpolatedVelocity(*vehicle, PhysicsWorld::m_interpolationFraction);
        const float forwardSpeed = Dot(velocity, forward);
        // Driving backwards counts as speed 0, so it neither widens the view nor lengthens the
        // distance.
        const float speed = std::max(forwardSpeed, 0.0f);

        // Field of view.
        float base = m_fovInit;
        const int32_t split = CvarIntOr("r_splitScreenMode", 0);
        if (split == 1)
            base *= g_cvarCamVehFovSplitMult1.GetFloat();
        else if (split == 2)
            base *= g_cvarCamVehFovSplitMult2.GetFloat();
        float wide = base;
        if (m_fovScale != 0.0f) {
            const float minSpeed = m_fovMinSpeed * kKmh;
            // The gain starts near 0 and approaches 30 * m_fovScale. With base 75, scale 1 and 30
            // units per second above the minimum it gives 75 + 30 / e, about 86. The test also
            // keeps the divisor above zero.
            if (speed > minSpeed) wide = base + 30.0f * m_fovScale * std::exp(-30.0f / (speed - minSpeed));
            if (m_resetPending) m_fovSmoothed = wide;
            m_fovSmoothed = Towards(m_fovSmoothed, wide, m_fovInert * dt);
            wide = m_fovSmoothed;
        }
        wide = std::clamp(wide, 40.0f, 110.0f);
        // At lookFactor 0 this is the plain base. Looking ahead, full boost at intensity 0.5 adds
        // 9 degrees on top of the clamped value.
        const float fov =
            base + lookFactor * (wide + 18.0f * m_boostIntensity * m_boostFactor * lookFactor - base);
        m_fov = 2.0f * std::atan(0.625f * std::tan(fov / kDegrees * 0.5f));

        // Distance.
        float extra = 0.0f;
        if (m_backOffsScale != 0.0f) {
            const float minSpeed = m_backOffsMinSpeed * kKmh;
            float goal = m_backOffset;
            if (speed > minSpeed)
                goal = m_backOffset + m_backOffsScale * std::exp(-30.0f / (speed - minSpeed));
            if (m_resetPending) m_backSmoothed = goal;
            m_backSmoothed = Towards(m_backSmoothed, goal, m_backOffsInert * dt);
            extra = (m_backSmoothed - m_backOffset) * lookFactor;
            // The faded value is stored back, so after a look aside the distance grows again from
            // m_backOffset instead of jumping out.
            m_backSmoothed = m_backOffset + extra;
        }
        const float back = m_backOffset + extra;

        // Look-at point.
        const Vec3 boxCentre = (vehicle->m_localBoundsMin + vehicle->m_localBoundsMax) * 0.5f;
        // The height offset is left out here and added to target alone, because the eye is also
        // built from lookAt and must not rise with it.
        Vec3 lookAt =
            world.TransformPoint({boxCentre.x + m_aimOffsetX, boxCentre.y,
                                  boxCentre.z + m_aimOffsetZ - m_aimBackOffsetFactor * extra * lookFactor});

        // Axle lift: how far the front wheels' suspension stands open.
        const float axleForce = g_cvarCamVehAxleForce.GetFloat();
        if (axleForce != 0.0f && vehicle->GetPhysicsVehicle() != nullptr) {
            PhysicsVehicle* physics = vehicle->GetPhysicsVehicle();
            float v = 0.0f;
            for (int32_t i = 0; i < 2; ++i) {
                const PhysicsVehicleWheel* wheel = physics->GetWheel(i);
                // The lift is zero when the travel is half the suspension extension: an extension
                // of 0.4 with travel 0.3 gives 0.1.
                v += wheel->m_travel - 0.5f * wheel->m_suspensionExtension;
            }
            v *= 0.5f;
            if (m_firstFrame) m_suspensionLift = v;
            m_suspensionLift = Towards(m_suspensionLift, v, g_cvarCamVehSuspInterp.GetFloat() * dt);
            lookAt += axisY * (axleForce * m_suspensionLift / 3.0f);
        }
        Vec3 target = lookAt + Vec3{0.0f, m_aimOffsetY, 0.0f};

        // Direction.
        int32_t contacts = 0;
        for (const ai::WheelRecord& wheel : vehicle->m_wheels)
            if (wheel.physicsWheel != nullptr && wheel.physicsWheel->m_groundObject != nullptr) ++contacts;
        // The first frame takes the weight whole: blending up from nothing would
        // leave a standing vehicle without a direction.
        const float weightGoal = contacts > 2 ? m_dirStrength : 1.0f;
        m_dirWeight = m_firstFrame ? weightGoal : Towards(m_dirWeight, weightGoal, 3.0f * dt);
        // With more than two wheels down the weight heads for m_dirStrength, so the heading
        // dominates. At weight 20 a sideways slide of 10 turns the direction about 27 degrees, at
        // weight 1 about 84.
        Vec3 dir = forward * m_dirWeight + velocity;
        // The minimum speed of 2 keeps small backward movements near standstill from flipping the
        // view.
        m_reversing = uint8_t(velocity.Length() >= 2.0f && forwardSpeed < 0.0f);

        // Lateral shift while sliding, or the reversing direction.
        if (!m_reversing) {
            const float side = Dot(axisX, dir);
            // The rate grows with the slide beyond 0.4. The ground term is 1 with m_groundFactor
            // at 1 and a sixth with it at 0, so the shift builds slowly in the air.
            const float r =
                (std::fabs(side) - 0.4f) * (dt * 0.15f) / 7.0f * (m_groundFactor + 0.2f) * 0.8333333f;
            if (side > 0.4f)
                m_lateralShift = Towards(m_lateralShift, 0.5f, r);
            else if (side < -0.4f)
                m_lateralShift = Towards(m_lateralShift, -0.5f, r);
            else
                m_lateralShift = Towards(m_lateralShift, 0.0f, 1.35f * dt);
            m_lateralShift = std::clamp(m_lateralShift, -0.5f, 0.5f);
        } else {
            // The small sideways part gives the blend a side to swing round; between exactly
            // opposite directions it would pass through zero.
            dir += Cross(dir, kChaseWorldUp).GetNormalized() * 0.1f;
            dir -= axisY * Dot(dir, axisY);
        }

        // Smoothing.
        const float inertness = std::max(m_dirInertness, 0.01f) * (m_reversing ? 2.0f : 1.0f);
        if (m_firstFrame)
            m_smoothedDir = dir;
        else
            m_smoothedDir = Towards(m_smoothedDir.GetNormalized(), dir.GetNormalized(), dt / inertness);

        // Back direction, turned by the view.
        const Vec3 behind = -m_smoothedDir;
        // The view turn is applied in the vehicle's own axes and the result taken back to the
        // world, so it turns about the vehicle's up axis even on a slope.
        const Vec3 local =
            m_lookRotation.RotateVector({Dot(behind, axisX), Dot(behind, axisY), Dot(behind, axisZ)});
        Vec3 J = (axisX * local.x + axisY * local.y + axisZ * local.z).GetNormalized();
        // The power flattens steep views, 0.5 becoming about 0.41. It is taken of the magnitude
        // with the sign put back, since a negative base would give NaN.
        J.y = Sign(J.y) * std::pow(std::fabs(J.y), 1.3f);
        J = J.GetNormalized();
        const Vec3 side = Cross(J, kChaseWorldUp).GetNormalized();
        const Vec3 camUp = Cross(side, J);

        // Offset and the lag spring.
        const bool collide = CvarIntOr("cam_collide", 1) != 0;
        const float top = m_topOffset * (collide ? kCollideStretch : 1.0f);
        Vec3 offset = camUp * top + J * back;
        if (m_firstFrame) {
            // Starting from the current velocity prevents a false acceleration kick on the first
            // frame.
            m_prevVelocity = velocity;
            m_springVelocity = m_springOffset = Vec3{};
        }
        if (dt > 0.0f) {
            // The sign is reversed so that the eye lags: speeding up pushes it backwards. A steady
            // acceleration of 16 settles at an offset of 0.1, from the stiffness of 160.
            const Vec3 acceleration = -(velocity - m_prevVelocity) * (1.0f / dt);
            float taken = 0.0f;
            int32_t steps = 0;
            // At least one full step runs however short the frame, and a remainder is not carried
            // over: a dt of 0.06 takes three steps. The velocity is updated before the offset,
            // which keeps the spring steadier than the reverse order.
            do {
                m_springVelocity +=
                    (acceleration - m_springOffset * 160.0f - m_springVelocity * 10.0f) * kSpringStep;
                m_springOffset += m_springVelocity * kSpringStep;
                taken += kSpringStep;
            } while (dt > taken + kSpringStep && ++steps < kMaxSpringSteps);
        }
        m_prevVelocity = velocity;
        if (m_springOffset.LengthSquared() >= 0.00001f) offset += m_springOffset * 1.1f;
        // The distance starts to grow once m_airTime passes 0.1 and gains at most 36 percent of
        // m_backOffset, 4.32 for an offset of 12.
        offset += offset.GetNormalized() * (std::max(m_airTime - 0.1f, 0.0f) * m_backOffset * 0.4f);

        // Wobble in the offset's frame.
        const Vec3 backDir = offset.GetNormalized();
        const Vec3 s = Cross(backDir, kChaseWorldUp).GetNormalized();
        const Vec3 u = Cross(s, backDir);
        Vec3 pathA, pathB;
        if (m_auxMotionA) {
            // Boost and speed compete instead of adding up: at speed 50 without boost the path
            // plays at 2.3, at full boost at 7.3.
            m_auxMotionA->SetSpeed(std::max(m_boostFactor * 7.0f, Clamp01(speed * 0.01f) * 4.0f) + 0.3f);
            pathA = m_auxMotionA->Advance(dt);
        }
        if (m_auxMotionB) {
            m_auxMotionB->SetSpeed(37.0f);
            pathB = m_auxMotionB->Advance(dt);
        }
        // Without boost the second path stays silent up to a speed of 8.33, then rises steeply to
        // a weight of 4.3 at 88.33.
        const float a =
            4.3f * std::pow(std::max(speed - 8.333334f, 0.0f) * 0.0125f, 2.8f) + m_boostFactor * 0.17f;
        const Vec3 w = (pathA + pathB * a) * (lookFactor * m_groundFactor);
        const Vec3 wobble = s * w.x + u * w.y + backDir * w.z;
        // The eye shifts further than the target, 3 units against 2 at the full shift of 0.5, so a
        // slide also turns the view slightly.
        Vec3 eye = lookAt + offset + wobble + s * (m_lateralShift * 6.0f);
        target += wobble * (m_boostFactor * 2.0f + 0.7f) + s * (m_lateralShift * 4.0f);

        // Collide derives its sphere radius from m_fov, so the field of view must be set by now;
        // running after the wobble and shift lets it test the displaced eye.
        if (collide) Collide(*vehicle, side, J, eye);

        // Near-plane push.
        eye += (eye - target).GetNormalized() * m_nearPlane;
        Vec3 up = kChaseWorldUp;
        // Within about 8 degrees of straight up, the world up is almost parallel to the view, so
        // the vehicle's up axis is mixed in.
        if ((target - eye).GetNormalized().y > 0.99f) up = (kChaseWorldUp + axisY).GetNormalized();

        // Roll.
        const float k = m_roll + (0.85f - m_roll) * Clamp01(m_boostIntensity * m_boostFactor);
        if (k != 0.0f) {
            const Vec3 toEye = eye - target;
            const Vec3 flat = Vec3{Dot(toEye, axisX), 0.0f, Dot(toEye, axisZ)}.GetNormalized();
            float angle = std::acos(std::clamp(flat.z, -0.999999f, 0.999999f));
            // Folding at a quarter turn makes views from ahead and from behind roll by the same
            // amount.
            if (angle > kPi * 0.5f) angle = kPi - angle;
            const float goal = -Sign(flat.x) * angle * k;
            if (m_firstFrame) m_rollSmoothed = goal;
            m_rollSmoothed = Towards(m_rollSmoothed, goal, 1.4f * dt);
            const float limit = 15.0f / kDegrees;
            const float roll = std::clamp(m_rollSmoothed * lookFactor, -limit, limit);
            const float yaw = world.ToEulerAngles().x;
            // The roll is made about the world Z axis first and then turned to the vehicle's
            // heading; the reverse order would tilt about the wrong axis.
            up = Rotate(Rotate(kChaseWorldUp, {0.0f, 0.0f, 1.0f}, roll), kChaseWorldUp, yaw);
        }

        m_position = eye;
        m_target = target;
        SetUp(up);
    }
    m_changed = 1;

    if (g_cvarCamVehDrawAimPoint.GetInt() != 0) {
        rend::PushDepthState(0);
        rend::DebugDrawPoint(m_target, 0.05f, 0xFFFFFF00u);
        rend::PopDepthState();
    }
    // The flags are cleared last because the seeding steps above depend on them.
    m_firstFrame = 0;
    m_resetPending = 0;
}

// The eye pulled in front of whatever stands between the vehicle and it.
// The sweeps run in the pitch frame of the back direction (the world turned
// about the side axis so that horizontal becomes the back line).
void VehicleCamera::Collide(ai::Vehicle& vehicle, const Vec3& side, const Vec3& back, Vec3& eye) {
    const float nearHalf = m_nearPlane * std::tan(m_fov * 0.5f);
    const float nearHalfH = m_nearPlane * std::tan(GetHorizontalFov() * 0.5f);
    // The radius reaches from the centre of the near plane to its corner, so the sphere covers the
    // whole rectangle.
    const float radius = std::sqrt(nearHalf * nearHalf + nearHalfH * nearHalfH);
    const float pitch = std::asin(std::clamp(back.y, -1.0f, 1.0f));
    const Vec3 px = Rotate({1.0f, 0.0f, 0.0f}, side, pitch);
    const Vec3 py = Rotate({0.0f, 1.0f, 0.0f}, side, pitch);
    const Vec3 pz = Rotate({0.0f, 0.0f, 1.0f}, side, pitch);
    auto toWorld = [&](const Vec3& l) { return px * l.x + py * l.y + pz * l.z; };
    auto sweep = [&](const Vec3& start, const Vec3& path, SweepResult& result) {
        // The result is cleared for each sweep so that an earlier hit cannot carry over.
        result = SweepResult{};
        SweepSphereIgnoreEntity(&vehicle, start, radius, path, result, kSweepMask, kSweepKinds);
        return result.m_fraction;
    };

    const Vec3 c = vehicle.GetCenterPos();
    const Vec3 rel = eye - c;
    // The stretch cancels the 0.9 applied to D below, so an unobstructed eye returns to where it
    // was.
    const float x = Dot(rel, px) * kCollideStretch;
    const float y = Dot(rel, py) * kCollideStretch;
    const float z = Dot(rel, pz) * kCollideStretch;
    SweepResult hit;
    // This probes the headroom, four times the height while leaning a little away from the eye: y
    // 2 and z 10 give (0, 8, -4) in the pitch frame.
    const Vec3 A = toWorld(Vec3{-0.1f * x, y, -0.1f * z} * 4.0f);
    const float fa = sweep(c, A, hit);
    const Vec3 B = toWorld({x, 0.0f, z});
    const float fb = sweep(c, B, hit);
    const Vec3 pb = c + B * (0.9f * fb);
    float m = fa;
    // A second upward probe starts near the end of the free level path; with hardly any height
    // there is nothing to sweep. The smaller fraction decides.
    if (std::fabs(y) > 0.00001f) {
        const float fc = sweep(pb, toWorld({0.0f, 4.0f * y, 0.0f}), hit);
        m = 0.9f * std::min(fa, fc);
    }
    // The fraction does not aim below 0.5 and is smoothed over time, so the camera sinks under a
    // low ceiling instead of snapping.
    m_collisionFraction = Towards(m_collisionFraction, std::max(0.5f, m), 5.0f * GetGameTimer().GetDelta());
    const Vec3 pa = c + A * (0.9f * m_collisionFraction);
    const Vec3 D = toWorld({x, m_collisionFraction * y, z});
    const Vec3 q = c + D * 0.9f;
    // A free line from the vehicle's centre to the lowered eye is taken as it is.
    if (sweep(c, D, hit) >= 1.0f) {
        eye = q;
        return;
    }
    // Otherwise the eye is approached from the raised point pa and stops at the first hit, which
    // can clear an obstacle that blocks the direct line.
    const float fe = sweep(pa, q - pa, hit);
    eye = pa + (q - pa) * fe;
}

} // namespace kyv
