// VehicleDriver: activities from the vehicle's state, the pose parameters
// and the seat's spring.
#include "entities/CabDriver.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsVehicle.h"
#include "render/Camera.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameViews.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kRadToDeg = 57.29578f;

kyvUnk* CreateVehicleDriver() {
    return new VehicleDriver();
}

// The camera of the first view; the current camera when no view source is
// installed. Null without either.
const Camera* FirstViewCamera() {
    const Camera* camera = GetViewRenderCamera(0);
    return camera != nullptr ? camera : GetCurrentCamera();
}

// Stops at the target instead of passing it: with a step of 6 toward 60, 10 becomes 16 and 58
// becomes 60. A step of 0 leaves the value as it is.
float MoveToward(float value, float target, float maxStep) {
    if (target > value) return std::min(target, value + maxStep);
    return std::max(target, value - maxStep);
}

// An activity named by the vehicle definition's key; IDLE for a missing,
// empty or unknown name.
int32_t ActivityFromDef(const ScriptDict& table, const char* key) {
    const char* name = nullptr;
    if (!table.GetString(key, name) || name == nullptr || name[0] == '\0') return kActivityIdle;
    const int32_t activity = LookupActivity(name);
    return activity == kActivityNone ? kActivityIdle : activity;
}

} // namespace

ClassInfo& VehicleDriver::ClassRecord() {
    // The name has to match the one InstallVehicleDriverClass registers, and that call has to come
    // before the first driver is constructed.
    static ClassInfo& record = *FindGameClass("VehicleDriver");
    return record;
}

VehicleDriver* VehicleDriver::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<VehicleDriver*>(object) : nullptr;
}

VehicleDriver::VehicleDriver() {
    SetClass(&ClassRecord());
}

void VehicleDriver::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
    if (GetModel() == nullptr) {
        const char* defName = GetDefName();
        // A null name is replaced by an empty one, because printing null through %s is undefined.
        KYV_LOG_ERROR("%s: Driver has not model", defName != nullptr ? defName : "");
        SetUpdating(false);
        Remove();
        return;
    }
    m_state = kStateIdle;
    EnsureActivity(m_activityIdle, true, true);
    if (m_sequence != nullptr) ApplyCurrentPose();
    const int32_t head = FindBone("Head");
    m_headBone = head >= 0 ? head : 0;
}

void VehicleDriver::SetActivitiesFromDef(Vehicle* vehicle, BaseEntity* driver) {
    VehicleDriver* self = Cast(driver);
    // Cast gives null for a driver of another class, which is then left untouched.
    if (vehicle == nullptr || self == nullptr || vehicle->m_def == nullptr) return;
    const ScriptDict& table = vehicle->m_def->m_table;
    // Only the ids change here; DriveFrame starts the new activities when it next picks one.
    self->m_activityIdle = ActivityFromDef(table, "driver_act_idle");
    self->m_activityLookBack = ActivityFromDef(table, "driver_act_look_back");
    self->m_activityGearShift = ActivityFromDef(table, "driver_act_gearshift");
}

DriverVehicleReading VehicleDriver::ReadVehicle(Vehicle& vehicle) {
    DriverVehicleReading reading;
    reading.speedKmh = vehicle.GetSpeedKmh();
    reading.driveInput = vehicle.m_throttle;
    const PhysicsVehicle* drivetrain = vehicle.GetPhysicsVehicle();
    if (drivetrain == nullptr) {
        // Without a drivetrain the gear and the wheel angle keep their zeros, so the head eases
        // back to the middle and only the steering pose follows the vehicle.
        reading.steerRatio = std::clamp(vehicle.m_steering, -1.0f, 1.0f);
        return reading;
    }
    reading.gear = drivetrain->m_gear;
    reading.steerAngleDeg = drivetrain->m_steerAngle * kRadToDeg;
    // The lock shrinks with speed; a lock of 0 steers nothing.
    const float lock = drivetrain->m_steerLock;
    // An angle of 0.2 under a lock of 0.4 gives 0.5.
    reading.steerRatio = lock > 0.0f ? std::clamp(drivetrain->m_steerAngle / lock, -1.0f, 1.0f) : 0.0f;
    return reading;
}

void VehicleDriver::Update() {
    auto* vehicle = KyvCast<Vehicle>(GetParent());
    if (vehicle == nullptr || vehicle->IsRemoved() || (vehicle->m_flags & kEntityDead) != 0) return;
    // Without a camera the distance stays 0, so the driver keeps animating.
    float distance = 0.0f;
    if (const Camera* camera = FirstViewCamera())
        distance = (GetWorldPosition() - camera->m_position).Length();
    DriveFrame(ReadVehicle(*vehicle), distance);
}

void VehicleDriver::DriveFrame(const DriverVehicleReading& vehicle, float cameraDistance) {
    const float dt = GetGameTimer().GetDelta();
    // Both conditions are needed: a vehicle rolling back at -20 km/h without backward input leaves
    // the driver idle, and so does backward input at -5 km/h.
    const bool reversing = vehicle.speedKmh < kReverseSpeedKmh && vehicle.driveInput < 0.0f;

    // m_lastGear starts at 0, so a first reading in any other gear counts as a shift. A further
    // change while the shift activity is current updates m_lastGear without restarting it.
    if (vehicle.gear != m_lastGear) {
        m_state = kStateShifting;
        if (m_currentActivity != m_activityGearShift) SetActivity(m_activityGearShift, false, true, false);
        m_lastGear = vehicle.gear;
    }
    const int32_t wanted = reversing ? m_activityLookBack : m_activityIdle;
    // The wanted activity is not forced every frame, as that would cut off a gear shift just
    // started above. A driver left without a sequence gets one here.
    if (m_sequence == nullptr || IsActivityFinished() || (m_queuedCycleFlag && m_currentActivity != wanted)) {
        m_state = reversing ? kStateLookingBack : kStateIdle;
        EnsureActivity(wanted, true, true);
    }

    const float steer = vehicle.steerRatio;
    SetPoseParameter(kPoseVehicleSteer, steer);
    // 1 with the wheels straight, 0 at full lock: hard steering fades out both the lean and the
    // head turn.
    const float t = 1.0f - std::fabs(steer);
    Lean(t, dt);
    TurnHead(vehicle.steerAngleDeg, t, dt);
    // With no time passed the spring is left alone; Lean and TurnHead hold their values by
    // themselves, since their step is then 0.
    if (dt != 0.0f) Bounce(dt);

    // The negated test also treats a NaN distance as too far. It comes after the pose parameters,
    // so the seat's reference keeps following the vehicle while the animation is stopped.
    if (!(cameraDistance <= kAnimationDistance)) {
        // Skips the call once the driver has neither a sequence nor an activity.
        if (m_sequence != nullptr || m_currentActivity != kActivityNoneId)
            SetActivity(kActivityNoneId, false, true, false);
        return;
    }
    UpdateAnimation();
}

void VehicleDriver::Lean(float t, float dt) {
    // The y of the sideways axis is the sine of the roll. Rounding can push it just past 1, where
    // asin would answer NaN, hence the clamp.
    const float r = std::clamp(GetWorldTransform().GetRow(0).y, -1.0f, 1.0f);
    // A sine of 0.5 is 30 degrees, so the target is -30 with straight wheels and -15 at half lock.
    const float target = -std::asin(r) * kRadToDeg * t;
    SetPoseParameter(kPoseMoveRoll, MoveToward(GetPoseParameter(kPoseMoveRoll), target, kRollRateDeg * dt));
}

void VehicleDriver::TurnHead(float steerAngleDeg, float t, float dt) {
    // Past the cutoff the head returns to the middle instead of stopping at its limit: 95 degrees
    // counts as 0.
    const float angle = std::fabs(steerAngleDeg) > kSteerAngleCutoffDeg ? 0.0f : steerAngleDeg;
    // The fade makes the turn largest at half lock. With a lock of 40 degrees, 20 gives 20 * 0.5 =
    // 10, and the full 40 gives 0.
    const float target = std::clamp(angle * t, -kHeadLimitDeg, kHeadLimitDeg);
    SetPoseParameter(kPoseHeadYaw, MoveToward(GetPoseParameter(kPoseHeadYaw), target, kHeadRateDeg * dt));
}

void VehicleDriver::StepBounce(float& position, float& velocity, float dt) {
    // Pulls toward 0 and slows the motion: an offset of 0.1 at rest gives an acceleration of -10.
    const auto accel = [](float x, float v) { return -kBounceStiffness * x - kBounceDamping * v; };
    const float x = position, v = velocity, h = dt * 0.5f;
    const float k1x = v, k1v = accel(x, v);
    const float k2x = v + h * k1v, k2v = accel(x + h * k1x, v + h * k1v);
    const float k3x = v + h * k2v, k3v = accel(x + h * k2x, v + h * k2v);
    const float k4x = v + dt * k3v, k4v = accel(x + dt * k3x, v + dt * k3v);
    position = x + dt / 6.0f * (k1x + 2.0f * k2x + 2.0f * k3x + k4x);
    velocity = v + dt / 6.0f * (k1v + 2.0f * k2v + 2.0f * k3v + k4v);
    // Acts as a stop that the seat rebounds from: 0.52 with velocity 2 becomes 0.5 with velocity
    // -2.
    if (position > kBounceLimit || position < -kBounceLimit) {
        position = std::clamp(position, -kBounceLimit, kBounceLimit);
        velocity = -velocity;
    }
}

void VehicleDriver::Bounce(float dt) {
    const Matrix4& world = GetWorldTransform();
    const Vec3 position = world.GetTranslation();
    const Vec3 up = world.GetRow(1);
    // The seat starts at rest where the driver first bounces: a reference
    // left at the origin would throw the spring to its limit with a speed
    // of the driver's whole distance from it.
    if (!m_referenceSet) {
        m_reference = position;
        m_referenceSet = true;
    }
    float x = -Dot(GetScene().WrapNear(position, m_reference) - m_reference, up);
    StepBounce(x, m_bounceVelocity, dt);
    // Stored so that the next frame reads the same x back if the driver has not moved. Only the
    // offset along up is carried over, so sideways travel does not build up.
    m_reference = position + up * x;
    // Shifts -0.5..0.5 to 0..1, which puts the seat at rest at 0.5.
    SetPoseParameter(kPoseHeight, x + kBounceLimit);
}

void VehicleDriver::UpdateModelIfVisible() {
    if (!m_alwaysDrawn) {
        const Camera* camera = FirstViewCamera();
        if (camera != nullptr) {
            const Vec3 line = GetWorldPosition() - camera->m_position;
            const float length = line.Length();
            // The line runs from the camera to the driver, so a camera straight behind gives a
            // cosine of 1 and the update is skipped, while one in front gives -1 and it goes on.
            // The length test avoids dividing by zero when the camera sits exactly at the driver,
            // who is then drawn.
            if (length > 0.0f && !(Dot(GetDir(), line) / length < kFacingCosine)) return;
        }
    }
    AnimatedEntity::UpdateModelIfVisible();
}

bool InstallVehicleDriverClass() {
    SetDriverActivitiesReader(&VehicleDriver::SetActivitiesFromDef);
    return InstallGameClass("VehicleDriver", sizeof(VehicleDriver), &CreateVehicleDriver, nullptr, nullptr);
}

} // namespace kyv::game
