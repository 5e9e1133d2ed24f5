// The driving model: the control inputs turned into drivetrain, tyre and
// chassis controls every physics sub-step, the wheels' contact and skid
// values after it, and the per-frame boost, air time and jump tracking.
//
// The two step hooks run on the stepping thread while the main thread runs
// the frame: they read the control fields without a lock (a sub-step sees the
// old or the new value), write only the step velocities, the wheel records'
// skid values and counts and the physics vehicle, and read the chassis'
// orientation from its body rather than from the entity's cached world
// matrix, which belongs to the main thread. Nothing here allocates; the only
// trace is the ground query of air control.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleGround.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai {

// The downward force that keeps a handicapped vehicle on the ground while it
// is not on all four wheels, scaled by how far its handicap ratio lies below
// one. Tuned with the gameplay rules' balancing, hence its prefix.
Cvar g_dbgSpeedBalanceForce("dbg_speedBalanceForce", "40000",
                            "Downward force on a handicapped vehicle not on all four wheels", CVAR_NOSAVE,
                            -FLT_MAX, FLT_MAX);

namespace {

constexpr float kRadPerSecondToRpm = 9.549296f;
constexpr float kMinEngineRpm = 1000.0f;
constexpr float kNoPhysicsMaxRpm = 8000.0f;
constexpr float kRadToDegree = 57.29578f;

// Air control: levers and gains of the righting torque, and the damping of
// the spin while it acts.
constexpr float kAirLever = 4.0f;
constexpr float kAirGainUpright = 0.02f;
constexpr float kAirGainFlipped = 0.04f;
constexpr float kAirSpinDamping = 4000.0f;
// Up axes further apart than this (cos 120 degrees) count as flipped.
constexpr float kAirFlippedCos = -0.5f;

// Handicap ratios stay within these; below kHandicapBalanceRatio a vehicle
// off some wheels is pressed down.
constexpr float kMinHandicapRatio = 0.5f, kMaxHandicapRatio = 2.0f;
constexpr float kHandicapBalanceRatio = 0.95f;

// Handbrake and assisted turns.
constexpr float kTurnForwardLimit = 0.1f;  // vz below this: moving forward or barely back
constexpr float kTurnSpeedGain = -0.2f;    // turn strength per unit of vz, clamped to 0..1
constexpr float kMaxTurnYawRate = kHalfPi; // at or above it the yaw is damped instead
constexpr float kYawDamping = -0.15f;
constexpr float kAssistMinForward = -0.01f;
constexpr float kAssistMinSteering = 0.5f;
constexpr float kAssistMinLock = 0.5f;
constexpr float kAssistTurnGain = 0.1875f;
constexpr float kAssistMinLateral = 1.0f;
constexpr float kAssistLateralGain = -0.02f;

// Skid intensity of a wheel just past its lower bound.
constexpr float kSkidFloor = 0.1f;

// Slide states.
constexpr float kSlideMinContactSpeed = 0.001f;
constexpr float kSlideFrontLimit = 0.2f, kSlideRearLimit = 0.4f;
constexpr int32_t kSlideNone = 0, kSlideUndersteer = 1, kSlideRearOut = 2, kSlideSpinOut = 3;

// Air time: upright enough to count as on the ground.
constexpr float kGroundedUpY = 0.33f;

// Landing: seconds the landing lasts after a jump.
constexpr float kLandingTime = 0.2f;

// The gameplay rules' modes whose races grip the sides of an assisted
// computer driver: offroad race, time attack and knockout race.
constexpr int32_t kModeOffroadRace = 1, kModeTimeAttack = 13, kModeKnockoutRace = 14;

float GameTime() {
    return GetGameTimer().GetGameTime();
}

float Clamp(float v, float low, float high) {
    return std::min(std::max(v, low), high);
}

// The part of a slip between the bounds (either order) as a skid intensity:
// 0 below the lower bound, then from 0.1 up to 1 at the upper one.
float SkidAmount(float slip, float boundA, float boundB) {
    const float low = std::min(boundA, boundB), high = std::max(boundA, boundB);
    if (slip < low) return 0.0f;
    // Equal bounds: a step from nothing to full skidding.
    if (high <= low) return 1.0f;
    return (Clamp(slip, low, high) - low) / (high - low) * (1.0f - kSkidFloor) + kSkidFloor;
}

// The steering angle as a fraction of the current lock (0 without a lock).
float SteeringFraction(const PhysicsVehicle& vehicle) {
    return vehicle.m_steerLock != 0.0f ? vehicle.m_steerAngle / vehicle.m_steerLock : 0.0f;
}

} // namespace

// --- Queries ------------------------------------------------------------------------------------------

bool Vehicle::IsBoostActive() const {
    if (!m_boostPressed || m_boostEmpty || m_boostFuel <= 0.0f || m_weakened || !m_boostAvailable || m_held)
        return false;
    if ((m_flags & kEntityDead) != 0 || m_wrecked || m_physicsObject == nullptr) return false;
    if (m_physicsVehicle == nullptr || m_physicsVehicle->m_gear < 0) return false;
    return !(GameTime() < m_paralyzedUntil);
}

float Vehicle::GetHandicap() const {
    return m_weakened ? m_handicap * g_vehWeaknessMult.GetFloat() : m_handicap;
}

float Vehicle::GetEngineRpm() const {
    if (m_physicsVehicle == nullptr) return kMinEngineRpm;
    const float rpm = m_physicsVehicle->m_engineSpeed * kRadPerSecondToRpm;
    return std::min(std::max(rpm, kMinEngineRpm), GetEngineMaxRpm());
}

float Vehicle::GetEngineMaxRpm() const {
    if (m_physicsVehicle == nullptr) return kNoPhysicsMaxRpm;
    return m_physicsVehicle->m_engineMaxSpeed * kRadPerSecondToRpm;
}

int32_t Vehicle::GetSlideState(float* front, float* rear) const {
    float slip[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        const PhysicsVehicleWheel* wheel = m_wheels[i].physicsWheel;
        if (wheel == nullptr || wheel->m_groundObject == nullptr) continue;
        const float speed = wheel->m_contactVelocity.Length();
        if (speed > kSlideMinContactSpeed) slip[i] = wheel->m_lateralSlip / speed;
    }
    const float f = 0.5f * (slip[0] + slip[1]);
    const float r = 0.5f * (slip[2] + slip[3]);
    if (front != nullptr) *front = f;
    if (rear != nullptr) *rear = r;
    if (std::fabs(f) <= kSlideFrontLimit && std::fabs(r) <= kSlideRearLimit) return kSlideNone;
    if (f * r < 0.0f) return kSlideSpinOut;
    return std::fabs(r) > std::fabs(f) ? kSlideRearOut : kSlideUndersteer;
}

// --- The physics sub-step ------------------------------------------------------------------------------

void Vehicle::ControlCallback() {
    PhysicsVehicle* vehicle = m_physicsVehicle;
    PhysicsObject* body = m_physicsObject;
    // The physics vehicle's records belong to the stepping thread while a
    // step runs; from any other thread nothing here may touch them.
    if (vehicle == nullptr || body == nullptr || m_settings == nullptr || m_settings->handling == nullptr ||
        !PhysicsWorld::IsCallAllowed())
        return;
    const VehicleHandling& handling = *m_settings->handling;
    const float now = GameTime();

    // 1-2. Inputs: nothing while paralysed; boost is full throttle; air
    // control cuts throttle and boost except in a jump.
    float throttle = m_throttle;
    float steering = m_steering;
    bool airControl = m_airControl;
    bool boost = IsBoostActive();
    if (now < m_paralyzedUntil) {
        throttle = 0.0f;
        steering = 0.0f;
        airControl = false;
        boost = false;
    }
    if (m_jump) {
        airControl = false;
        if (boost) throttle = 1.0f;
    } else if (airControl) {
        boost = false;
        throttle = 0.0f;
    } else if (boost) {
        throttle = 1.0f;
    }

    // 3. Drivetrain. A positive steer turns the nose toward the vehicle's
    // right (world -x for a vehicle facing -z: the views look left-handed).
    vehicle->m_hold = m_held ? 1 : 0;
    vehicle->m_handbrake = m_handbrake ? 1 : 0;
    vehicle->UpdateDrivetrain(throttle, steering, boost ? 1 : 0);

    // 4.
    m_stepStartVelocity = body->GetLinearVelocity();
    Matrix4 simulation;
    body->GetRealTransform(simulation);
    const Vec3 right = simulation.GetRow(0);
    const Vec3 up = simulation.GetRow(1);
    const int32_t wheelsInContact = m_wheelSampleCount;

    // 5. Air control: right the chassis against gravity, flipping it over
    // when it lies on its roof relative to the ground below.
    if (airControl) {
        // The ground's up comes from the frame's query (UpdateAirControlGround):
        // traces belong to the main thread.
        const Vec3 groundUp = m_airControlUp;
        const Vec3& gravity = PhysicsWorld::m_gravity;
        const Vec3 localGravity{Dot(right, gravity), Dot(up, gravity), Dot(simulation.GetRow(2), gravity)};
        Vec3 offset{0.0f, kAirLever, 0.0f};
        float gain = kAirGainUpright;
        if (Dot(up, groundUp) < kAirFlippedCos) {
            offset = Vec3{Dot(right, groundUp) >= 0.0f ? kAirLever : -kAirLever, 0.0f, 0.0f};
            gain = kAirGainFlipped;
        }
        // The lever runs from the offset point to the centre of mass, both
        // in the vehicle's own frame, so the torque does not depend on where
        // in the level the vehicle flies.
        Vec3 centre;
        body->GetLocalFrameOrigin(centre);
        body->AddLocalTorque(gain * Cross(centre - offset, localGravity));
        body->AddTorque(-kAirSpinDamping * body->GetAngularVelocity(), ForceMode::Force);
    }

    // 6.
    body->SetLinearDamping(wheelsInContact > 0 ? handling.m_damping : 0.0f);

    // 7. Handicap: slower gearing, and pressed down while not on all wheels.
    const float handicap = GetHandicap();
    const float ratio =
        handicap > 0.0f ? Clamp(1.0f / handicap, kMinHandicapRatio, kMaxHandicapRatio) : kMaxHandicapRatio;
    vehicle->m_ratioScale = ratio;
    if (ratio < kHandicapBalanceRatio && wheelsInContact < 4)
        body->AddForce(Vec3{0.0f, -(1.0f - ratio) * g_dbgSpeedBalanceForce.GetFloat(), 0.0f}, ForceMode::Force);

    // 8. Tyres: a handicapped vehicle grips harder.
    const float grip = m_handicap > 1.0f ? 1.0f + 4.0f * (m_handicap - 1.0f) : 1.0f;
    vehicle->SetTyreParameters(handling.m_lngX, handling.m_lngY * grip, handling.m_latX, handling.m_latY * grip);

    // 9. Motion in the chassis frame.
    const Vec3 velocity = body->GetLinearVelocity();
    const float lateral = Dot(velocity, right);
    const float vz = Dot(velocity, simulation.GetRow(2));
    const float yaw = Dot(body->GetAngularVelocity(), up);
    vehicle->SetWheelFriction(handling.m_wheelFriction);

    // 10. Handbrake turn: steer the yaw while it is slow, damp it once fast.
    if (m_handbrake && wheelsInContact > 0 && vz < kTurnForwardLimit) {
        const float speedGain = Clamp(kTurnSpeedGain * vz, 0.0f, 1.0f);
        if (std::fabs(yaw) < kMaxTurnYawRate)
            body->AddLocalTorque(
                Vec3{0.0f, g_vehHandbrakeTorque.GetFloat() * SteeringFraction(*vehicle) * speedGain, 0.0f});
        else
            body->AddLocalTorque(Vec3{0.0f, kYawDamping * yaw, 0.0f});
        vehicle->SetHandbrakeFriction(handling.m_handbrakeFriction);
    }

    // 11. The computer driver's help through tight turns.
    if (m_aiEnabled && !IsPlayerDriven()) {
        if (wheelsInContact > 0 && vz < kAssistMinForward && std::fabs(steering) > kAssistMinSteering) {
            const float steerAngle = vehicle->m_steerAngle;
            const float lock = std::fabs(SteeringFraction(*vehicle));
            if (std::fabs(yaw) > kMaxTurnYawRate) {
                body->AddLocalTorque(Vec3{0.0f, kYawDamping * yaw, 0.0f});
            } else if (lock > kAssistMinLock) {
                const float side = steerAngle > 0.0f ? 1.0f : (steerAngle < 0.0f ? -1.0f : 0.0f);
                const float turn = (lock - kAssistMinLock) * side * 2.0f *
                                   Clamp(kTurnSpeedGain * vz, 0.0f, 1.0f) * kAssistTurnGain;
                body->AddLocalTorque(Vec3{0.0f, turn, 0.0f});
            }
        }
        const int32_t mode = m_rulesMode;
        const bool racing = mode == kModeOffroadRace || mode == kModeTimeAttack || mode == kModeKnockoutRace;
        if (racing && wheelsInContact == 4 && std::fabs(lateral) > kAssistMinLateral)
            body->AddLocalForce(Vec3{kAssistLateralGain * lateral, 0.0f, 0.0f});
    }

    // 12. The ground's friction under each wheel.
    PhysicsVehicleWheel* const firstWheel = vehicle->GetWheel(0);
    for (const WheelRecord& wheel : m_wheels) {
        if (wheel.physicsWheel == nullptr) continue;
        const float friction = wheel.groundMaterial != nullptr ? wheel.groundMaterial->GetFriction() : 1.0f;
        vehicle->SetWheelGrip(int(wheel.physicsWheel - firstWheel), friction);
    }

    // 13. Weakened handling from its start time: looser roll and pitch and a
    // higher centre of mass, shifted once and shifted back once.
    if (now >= m_weaknessTime) {
        if (m_weakened) {
            vehicle->SetRotationalDamping(handling.m_twRotDampingX, handling.m_rotDampingY,
                                          handling.m_twRotDampingX);
            if (!m_weaknessCmassApplied) {
                vehicle->ShiftCentreOfMass(Vec3{0.0f, handling.m_twCmassOffset, 0.0f});
                m_weaknessCmassApplied = true;
            }
        } else {
            vehicle->SetRotationalDamping(handling.m_rotDampingX, handling.m_rotDampingY, handling.m_rotDampingZ);
            if (m_weaknessCmassApplied) {
                vehicle->ShiftCentreOfMass(Vec3{0.0f, -handling.m_twCmassOffset, 0.0f});
                m_weaknessCmassApplied = false;
            }
        }
    }
}

void Vehicle::UpdateWheelContacts() {
    PhysicsVehicle* vehicle = m_physicsVehicle;
    if (vehicle == nullptr || m_physicsObject == nullptr || !PhysicsWorld::IsCallAllowed()) return;
    m_stepEndVelocity = m_physicsObject->GetLinearVelocity();
    int32_t contacts = 0;
    float spin = 0.0f;
    const float fwdLow = g_vehSkiddingFwdLow.GetFloat(), fwdHigh = g_vehSkiddingFwdHigh.GetFloat();
    const float sideLow = g_vehSkiddingSideLow.GetFloat(), sideHigh = g_vehSkiddingSideHigh.GetFloat();
    for (WheelRecord& wheel : m_wheels) {
        const PhysicsVehicleWheel* physics = wheel.physicsWheel;
        if (physics == nullptr) continue;
        spin += physics->m_spinRate;
        if (physics->m_groundObject == nullptr) {
            wheel.skidding = false;
            wheel.skidIntensity = 0.0f;
            continue;
        }
        ++contacts;
        const float forward = SkidAmount(std::fabs(physics->m_longitudinalSlip), fwdLow, fwdHigh);
        const float side = SkidAmount(std::fabs(physics->m_lateralSlip), sideLow, sideHigh);
        wheel.skidding = forward > 0.0f;
        wheel.skidIntensity = std::max(forward, side);
    }
    m_wheelSampleCount = contacts;
    m_wheelSpinSum = spin;
    vehicle->CopyWheelTorques();
}

// --- Once per frame --------------------------------------------------------------------------------------

void Vehicle::UpdateAirControlGround() {
    m_airControlUp = Vec3{0.0f, 1.0f, 0.0f};
    if (!m_airControl || m_physicsObject == nullptr || m_physicsVehicle == nullptr) return;
    Matrix4 simulation;
    m_physicsObject->GetRealTransform(simulation);
    const Vec3 forward = -simulation.GetRow(2);
    Matrix4 candidate = Matrix4::RotationY(std::atan2(-forward.x, -forward.z));
    candidate.SetTranslation(simulation.GetTranslation());
    Matrix4 ground;
    if (ComputeGroundTransform(ground, candidate, *this)) m_airControlUp = ground.GetRow(1);
}

void Vehicle::UpdateBoostFuel() {
    const float delta = GetGameTimer().GetDelta();
    if (IsBoostActive()) {
        if (g_vehInfiniteBoost.GetInt() != 0) return;
        m_boostFuel -= m_boostConsumption * delta;
        if (m_boostFuel <= 0.0f) {
            m_boostFuel = 0.0f;
            m_boostEmpty = true;
        }
        return;
    }
    if (m_held || !m_boostAvailable) return;
    m_boostFuel = std::min(m_boostFuel + m_boostAccumulate * delta, 100.0f);
    if (m_boostFuel >= Wheeled::m_boostEmpty) m_boostEmpty = false;
}

void Vehicle::UpdateAirTime() {
    bool grounded = false;
    for (const WheelRecord& wheel : m_wheels)
        grounded = grounded || (wheel.physicsWheel != nullptr && wheel.physicsWheel->m_groundObject != nullptr);
    if (m_jump || (grounded && GetWorldTransform().m[1][1] >= kGroundedUpY))
        m_airTime = 0.0f;
    else
        m_airTime += GetGameTimer().GetDelta();
}

void Vehicle::UpdateJump() {
    // In a jump: no wheel down and touching nothing that stands still (the
    // level's own collision counts as standing still).
    bool inJump = true;
    for (const WheelRecord& wheel : m_wheels)
        if (wheel.physicsWheel != nullptr && wheel.physicsWheel->m_groundObject != nullptr) inJump = false;
    const BaseEntity* scene = ScenePhysicsEntity::Get();
    for (const TouchLink* link = m_touching; inJump && link != nullptr; link = link->next) {
        BaseEntity* other = EntityId::Get(link->other);
        if (other == nullptr) continue;
        if (other == scene || (other->m_physicsObject != nullptr && other->m_physicsObject->IsStaticOrKinematic()))
            inJump = false;
    }

    const float now = GameTime();
    if (m_jump && !inJump) m_landingUntil = now + kLandingTime;
    m_jump = inJump;

    const Quat rotation = GetWorldRotation();
    if (inJump) {
        const Quat inverse{-rotation.x, -rotation.y, -rotation.z, rotation.w};
        const Vec3 turned = Quat::Multiply(inverse, m_jumpRotation).ToMatrix().ToEulerAngles();
        m_jumpSpin += turned * kRadToDegree;
    } else {
        m_jumpSpin = Vec3{};
    }
    m_jumpRotation = rotation;
    m_slideState = inJump ? 0 : GetSlideState(nullptr, nullptr);
}

} // namespace kyv::ai
