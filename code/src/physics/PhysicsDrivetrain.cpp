// kyv::PhysicsVehicle's drivetrain and steering: the drive axis becomes
// throttle, brake and reverse requests; an automatic gearbox behind a
// slipping clutch; the engine integrated over the fixed sub-step against its
// torque curve; a speed-dependent, rate-limited steering angle with Ackermann
// geometry; the wheels' torques, steering and locks; three chassis assists.
// Also the torque curve lookup. Runs on the stepping thread inside the step's
// pre-step (or on the main thread outside a step); nothing is locked.
//
// Signs: the wheel records show spin positive rolling forward, the raycast
// wheels negative; a drive torque that pushes the car forward is negative on
// the raycast wheels. Chassis z points to the rear.
#include <algorithm>
#include <cmath>

#include "physics/PhysicsObject.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsVehicle.h"

namespace kyv {

namespace {

// The engine integrates over the world's fixed sub-step.
constexpr float kSubStep = 1.0f / 64.0f;
// Below this engine speed (500 rpm) an engine without throttle stalls.
constexpr float kStallSpeed = 52.35988f;
// Near standstill: a change of direction passes through neutral.
constexpr float kStandstillSpeed = 1.0f;
// Braking below this mean wheel spin (rad/s) holds the wheels.
constexpr float kHoldSpin = 20.0f;
// Boost in third gear shortens the clutch ratio by this factor.
constexpr float kThirdGearBoostRatio = 0.9f;
// Engine drag without throttle, per rad/s of engine speed.
constexpr float kIdleDrag = 0.4f;
// An angle this close to 0 counts as centred.
constexpr float kSteerCentred = 1e-6f;
// Chassis assists.
constexpr float kAirYawTorque = 1000.0f;
constexpr float kReverseYawTorque = -2000.0f;
constexpr float kReverseSideDamping = -0.4f;

// Engine inertia factor while a forward gear is engaged and the engine has
// throttle; gears above 3 take the third gear's value.
float EngineInertiaFactor(int32_t gear, bool boost) {
    if (gear <= 1) return boost ? 1.1f : 1.0f;
    if (gear == 2) return boost ? 1.0f : 0.4f;
    return boost ? 0.8f : 0.1f;
}

Vec3 ToVec3(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}

} // namespace

float EvalCurve(const PhysicsCurve& curve, float x) {
    const int32_t count = std::min(curve.m_count, PhysicsCurve::kMaxValues);
    if (count <= 0) return 0.0f;
    if (count < 2 || curve.m_scale == 0.0f) return curve.m_values[0];

    // NaN falls to min.
    if (x > curve.m_max) x = curve.m_max;
    if (!(x >= curve.m_min)) x = curve.m_min;
    float u = (x - curve.m_min) * curve.m_scale;
    if (!(u >= 0.0f)) u = 0.0f;
    // A curve whose scale reaches count - 1 at max ends exactly on the last
    // value instead of reading past the table.
    int32_t i = 0;
    float f = 0.0f;
    if (u >= float(count - 1)) {
        i = count - 2;
        f = 1.0f;
    } else {
        i = int32_t(u);
        f = u - float(i);
        if (i > count - 2) {
            i = count - 2;
            f = 1.0f;
        }
    }

    const float p1 = curve.m_values[i];
    const float p2 = curve.m_values[i + 1];
    const float p0 = i == 0 ? 2.0f * p1 - p2 : curve.m_values[i - 1];
    const float p3 = i == count - 2 ? 2.0f * p2 - p1 : curve.m_values[i + 2];
    const float f2 = f * f;
    const float f3 = f2 * f;
    return 0.5f * ((-f + 2.0f * f2 - f3) * p0 + (2.0f - 5.0f * f2 + 3.0f * f3) * p1 +
                   (f + 4.0f * f2 - 3.0f * f3) * p2 + (f3 - f2) * p3);
}

namespace {

// ratio(g) of a forward gear; 0 outside 1..gearCount (the count clamped to
// the table's five ratios).
float GearRatio(const PhysicsVehicle& vehicle, int32_t gear) {
    const int32_t count = std::clamp(vehicle.m_gearCount, int32_t(1), PhysicsVehicle::kMaxGears);
    if (gear < 1 || gear > count) return 0.0f;
    return vehicle.m_gearRatios[gear - 1];
}

// The engine speed carried over a shift from `from` to `to`; unchanged when
// the old ratio is 0.
float ShiftedEngineSpeed(const PhysicsVehicle& vehicle, int32_t from, int32_t to) {
    const float oldRatio = GearRatio(vehicle, from);
    if (oldRatio == 0.0f) return vehicle.m_engineSpeed;
    return vehicle.m_engineSpeed * (GearRatio(vehicle, to) / oldRatio);
}

} // namespace

void PhysicsVehicle::UpdateDrivetrain(float a, float b, uint8_t boost) {
    if (!m_raycastVehicle || !m_chassis || !m_chassis->m_body) return;
    PhysicsRaycastVehicle& raycast = *m_raycastVehicle;
    btRigidBody& body = *m_chassis->m_body;

    // The wheels' results of the previous sub-step.
    int groundedWheels = 0;
    for (int k = 0; k < kWheelCount; ++k) {
        const PhysicsRaycastWheel& wheel = raycast.GetWheel(k);
        PhysicsVehicleWheel& record = m_wheels[k];
        record.m_previousAngle = record.m_angle;
        record.m_spinRate = -wheel.m_spinRate;
        record.m_angle = wheel.m_angle;
        // Keep the previous angle continuous with the new one across the
        // wrap of the raycast wheel's angle.
        if (record.m_spinRate > 0.0f) {
            if (record.m_angle > record.m_previousAngle) record.m_previousAngle += 2.0f * kPi;
        } else if (record.m_previousAngle > record.m_angle) {
            record.m_previousAngle -= 2.0f * kPi;
        }
        record.m_forwardWorld = ToVec3(raycast.m_groundForward[k]);
        record.m_axleWorld = ToVec3(raycast.m_groundAxle[k]);
        record.m_hubVelocity = ToVec3(wheel.m_hubVelocity);
        record.m_lateralForce = wheel.m_lateralForce;
        record.m_longitudinalForce = wheel.m_longitudinalForce;
        record.m_longitudinalSlip = wheel.m_longitudinalSlip;
        record.m_lateralSlip = wheel.m_lateralSlip;
        record.m_maxSpringForce = wheel.m_maxSpringForce;
        record.m_suspensionForce = wheel.m_suspensionForce;
        record.m_tyreLoad = wheel.m_tyreLoad;
        record.m_groundOutOfReach = wheel.m_groundOutOfReach;
        record.m_locked = wheel.m_locked;
        if (wheel.m_inContact) {
            record.m_groundObject =
                wheel.m_groundBody ? static_cast<PhysicsObject*>(wheel.m_groundBody->getUserPointer()) : nullptr;
            record.m_contactPoint = ToVec3(wheel.m_contactPoint);
            record.m_contactNormal = ToVec3(wheel.m_contactNormal);
            record.m_contactVelocity = m_chassis->GetVelocityAtPoint(record.m_contactPoint);
            record.m_suspensionExtension = wheel.m_travel - wheel.m_compression;
        } else {
            record.m_groundObject = nullptr;
            record.m_contactPoint = Vec3();
            record.m_contactNormal = Vec3();
            record.m_contactVelocity = Vec3();
            record.m_suspensionExtension = wheel.m_travel;
        }
        if (record.m_groundObject) ++groundedWheels;
    }

    // Forward speed: chassis z points to the rear.
    const btMatrix3x3& basis = body.getWorldTransform().getBasis();
    const btVector3 velocity = body.getLinearVelocity();
    const float v = -velocity.dot(basis.getColumn(2));

    // Inputs and steering.
    m_throttle = 0.0f;
    m_brake = 0.0f;
    m_reverseRequest = 0;
    // A NaN axis steers straight rather than reaching the chassis torques.
    m_steer = std::isnan(b) ? 0.0f : std::clamp(b, -1.0f, 1.0f);
    UpdateSteering(m_steer, boost);

    // The drive axis by gear. In neutral an input against the direction the
    // car still rolls (faster than the standstill speed) brakes: a hard stop
    // drops to neutral while the car is moving, and a gear must not engage
    // against the motion, so direction changes happen near standstill only.
    if (m_gear == 0) {
        if (a > 0.0f) {
            if (v < -kStandstillSpeed) {
                m_brake = a;
            } else {
                m_throttle = a;
            }
        } else if (a < 0.0f) {
            if (v > kStandstillSpeed) {
                m_brake = -a;
            } else {
                m_throttle = -a;
                m_reverseRequest = 1;
            }
        }
    } else if (m_gear > 0) {
        if (a > 0.0f) {
            m_throttle = a;
        } else if (a < 0.0f) {
            m_brake = -a;
        }
    } else {
        if (a > 0.0f) {
            m_brake = a;
        } else if (a < 0.0f) {
            m_throttle = -a;
        }
    }

    // Near standstill a change of direction passes through neutral.
    if (std::fabs(v) <= kStandstillSpeed) {
        if (a == 0.0f || (m_gear > 0 && a < 0.0f) || (m_gear < 0 && a > 0.0f)) m_gear = 0;
    }

    // What the engine sees; reverse keeps its own copy.
    m_engineThrottle = m_throttle;
    m_reverseThrottle = 0.0f;

    // Engagement.
    if (m_hold) {
        m_wheelsLocked = 1;
        m_gear = 0;
    } else if (m_throttle == 0.0f) {
        if (m_gear == 0) m_wheelsLocked = 1;
    } else {
        m_wheelsLocked = 0;
        if (m_gear == 0) m_gear = m_reverseRequest ? -1 : 1;
        if (m_gear < 0) m_reverseThrottle = m_throttle;
    }

    // Automatic shift, one step at most; reverse never shifts.
    if (m_gear > 0 && !m_hold) {
        const int32_t gearCount = std::clamp(m_gearCount, int32_t(1), kMaxGears);
        if (m_engineSpeed > m_gearUpSpeed && groundedWheels >= kWheelCount) {
            if (m_gear < gearCount) {
                m_engineSpeed = ShiftedEngineSpeed(*this, m_gear, m_gear + 1);
                m_gear += 1;
            }
        } else if (m_gearDownSpeed > m_engineSpeed && m_gear > 1) {
            m_engineSpeed = ShiftedEngineSpeed(*this, m_gear, m_gear - 1);
            m_gear -= 1;
        }
    }

    // The gear the clutch drives through this sub-step.
    m_drivenGear = m_gear;

    // Mean wheel spin; with the handbrake only the front pair drives.
    float meanSpin = 0.0f;
    if (m_handbrake) {
        meanSpin = (m_wheels[0].m_spinRate + m_wheels[1].m_spinRate) * 0.5f;
        raycast.m_bothAxleDrive = 0;
    } else {
        for (const PhysicsVehicleWheel& record : m_wheels) meanSpin += record.m_spinRate;
        meanSpin *= 1.0f / float(kWheelCount);
        raycast.m_bothAxleDrive = 1;
    }

    // Braking to a stop holds the wheels.
    if (std::fabs(m_brake) > 0.0f && meanSpin < kHoldSpin) {
        m_wheelsLocked = 1;
        m_drivenGear = 0;
        m_gear = 0;
    }

    // Clutch.
    float drive = 0.0f;
    if (m_drivenGear >= 1) {
        float r = GearRatio(*this, m_drivenGear);
        if (boost && m_drivenGear == 3) r *= kThirdGearBoostRatio;
        m_clutchTorque = (m_engineSpeed - m_ratioScale * r * meanSpin) * m_clutchFriction;
        drive = m_clutchTorque * r;
    } else if (m_drivenGear < 0) {
        const float r = m_reverseRatio;
        m_clutchTorque = (m_engineSpeed - r * meanSpin) * m_clutchFriction;
        drive = m_clutchTorque * r;
    } else {
        m_clutchTorque = 0.0f;
    }

    // Engine: capped at its maximum, no lower bound; without throttle it
    // stalls below 500 rpm.
    const float t = m_engineThrottle;
    float inertia = m_engineInvInertia;
    if (m_gear >= 1 && t > 0.0f) inertia *= EngineInertiaFactor(m_gear, boost != 0);
    m_engineSpeed += (EvalCurve(m_torqueCurve, m_engineSpeed) * t -
                      (m_engineDrag * t + kIdleDrag * (1.0f - t)) * m_engineSpeed - m_clutchTorque) *
                     inertia * kSubStep;
    if (m_engineSpeed > m_engineMaxSpeed) m_engineSpeed = m_engineMaxSpeed;
    if (t == 0.0f && m_engineSpeed < kStallSpeed) {
        m_engineSpeed = 0.0f;
        m_gear = 0;
    }

    m_brakeTorque = m_maxBrake * m_brake;

    // The wheels' inputs for this sub-step.
    for (int k = 0; k < kWheelCount; ++k) {
        PhysicsRaycastWheel& wheel = raycast.GetWheel(k);
        wheel.m_locked = m_wheels[k].m_lockRequest ? 1 : m_wheelsLocked;
        if (m_handbrake && k >= 2) wheel.m_locked = 1;
        wheel.m_steering = m_wheelSteering[k];
        wheel.m_driveTorque = -drive * 0.25f;
        wheel.m_brakeTorque = m_brakeTorque;
    }

    // Chassis assists: steering in the air, while reversing and while
    // driving forward.
    const btVector3 right = basis.getColumn(0);
    const btVector3 up = basis.getColumn(1);
    if (groundedWheels == 0) {
        body.applyTorque(btVector3(0, kAirYawTorque * m_steer * up.y(), 0));
    } else if (v < 0.0f) {
        body.applyTorque(up * (kReverseYawTorque * m_steer));
        const float inverseMass = body.getInvMass();
        if (inverseMass != 0.0f) {
            const float mass = 1.0f / inverseMass;
            body.applyCentralForce(right * (kReverseSideDamping * velocity.dot(right) * mass));
        }
    } else if (v > 0.0f) {
        body.applyTorque(up * (m_twSteerTorque * m_steer));
    }
}

void PhysicsVehicle::UpdateSteering(float s, uint8_t boost) {
    // Speed along the chassis' long axis, placed between the two lock
    // speeds; equal speeds take the low end.
    float c = 0.0f;
    if (m_chassis && m_chassis->m_body) {
        const btRigidBody& body = *m_chassis->m_body;
        c = std::fabs(body.getLinearVelocity().dot(body.getWorldTransform().getBasis().getColumn(2)));
    }
    c = std::max(c, m_steerLockLowSpeed);
    c = std::min(c, m_steerLockHighSpeed);
    const float span = m_steerLockHighSpeed - m_steerLockLowSpeed;
    const float u = span != 0.0f ? (c - m_steerLockLowSpeed) / span : 0.0f;

    const float rate = boost ? m_steerRotVelBoost : m_steerRotVelLow + u * (m_steerRotVelHigh - m_steerRotVelLow);
    m_steerLock = m_steerLockLow + u * (m_steerLockHigh - m_steerLockLow);
    const float step = rate * kSubStep;

    // Toward the target, at most one step per sub-step.
    if (s != 0.0f) {
        const float target = m_steerLock * s;
        const float diff = target - m_steerAngle;
        if (std::fabs(diff) <= step) {
            m_steerAngle = target;
        } else {
            m_steerAngle += diff > 0.0f ? step : -step;
        }
    } else if (std::fabs(m_steerAngle) > kSteerCentred) {
        if (step > std::fabs(m_steerAngle)) {
            m_steerAngle = 0.0f;
        } else {
            m_steerAngle += m_steerAngle > 0.0f ? -step : step;
        }
    }

    // Ackermann: the inner front wheel turns more. Front and rear axles at
    // the same z give no correction; a wheel whose divisor is 0 stays
    // straight rather than taking an infinite angle.
    const float tangent = std::tan(m_steerAngle);
    const float wheelBase = m_wheels[0].m_connectionPoint.z - m_wheels[2].m_connectionPoint.z;
    const float k = wheelBase != 0.0f ? m_wheels[0].m_connectionPoint.x / wheelBase : 0.0f;
    const float rightDivisor = 1.0f - k * tangent;
    const float leftDivisor = 1.0f + k * tangent;
    m_wheelSteering[0] = rightDivisor != 0.0f ? tangent / rightDivisor : 0.0f;
    m_wheelSteering[1] = leftDivisor != 0.0f ? tangent / leftDivisor : 0.0f;
    m_wheelSteering[2] = 0.0f;
    m_wheelSteering[3] = 0.0f;
}

void PhysicsVehicle::SetWheelSpeed(float speed) {
    // NaN counts as standing still.
    const float s = speed > 0.0f ? speed : 0.0f;
    float meanSpin = 0.0f;
    for (int k = 0; k < kWheelCount; ++k) {
        PhysicsVehicleWheel& record = m_wheels[k];
        const float spin = record.m_radius != 0.0f ? s / record.m_radius : 0.0f;
        if (m_raycastVehicle) m_raycastVehicle->GetWheel(k).m_spinRate = -spin;
        record.m_spinRate = spin;
        meanSpin += spin;
    }
    meanSpin *= 1.0f / float(kWheelCount);

    // The highest gear whose engine speed stays at or below the shift-up
    // speed, or the top gear.
    const int32_t gearCount = std::clamp(m_gearCount, int32_t(1), kMaxGears);
    int32_t gear = 1;
    float engine = GearRatio(*this, gear) * meanSpin;
    while (engine > m_gearUpSpeed && gear < gearCount) {
        ++gear;
        engine = GearRatio(*this, gear) * meanSpin;
    }

    m_engineSpeed = std::min(engine, m_engineMaxSpeed);
    m_gear = gear;
    m_drivenGear = gear;
}

} // namespace kyv
