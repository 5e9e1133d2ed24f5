// The raycast vehicle: wheel rays, suspension, wheel loads, tyre forces and
// their impulses on the chassis, the differentials, wheel spin, the chassis
// rate limit with rotational damping, the locked-wheel solver rows and the
// debug lines.
//
// Divisors that a sound setup keeps away from zero (tyre slip limits, chassis
// gravity and inverse mass, axle spacing, half tracks, the step, the solver's
// steps per second, an axle's inverse inertia x radius, n . suspension
// direction): a term that would divide by zero contributes nothing, so no NaN
// or infinity ever reaches the chassis or the solver.
#include "physics/PhysicsRaycastVehicle.h"

#include <cmath>

namespace kyv {
namespace {

// v at unit length, or the zero vector when v has no length.
btVector3 UnitOrZero(const btVector3& v) {
    const btScalar length = v.length();
    if (!(length > btScalar(0))) return btVector3(0, 0, 0);
    return v / length;
}

// numerator / denominator, or 0 when the denominator is 0.
btScalar DivideOrZero(btScalar numerator, btScalar denominator) {
    return denominator != btScalar(0) ? numerator / denominator : btScalar(0);
}

// Force against a slip u for the tyre pair (a, b): grows linearly up to the
// slip a and stays at b beyond it (before grip and load). A pair whose slip
// limit is not positive gives no force.
btScalar TyreForce(btScalar u, const btScalar pair[2], btScalar grip, btScalar load) {
    const btScalar a = pair[0];
    if (!(a > btScalar(0))) return 0;
    const btScalar sign = u < btScalar(0) ? btScalar(-1) : btScalar(1);
    return -sign * (btMin(btFabs(u), a) / a) * pair[1] * grip * load;
}

// The rotation by angle about axis (taken at unit length); identity for an
// axis without length.
btMatrix3x3 RotationAbout(const btVector3& axis, btScalar angle) {
    const btVector3 unit = UnitOrZero(axis);
    btMatrix3x3 rotation = btMatrix3x3::getIdentity();
    if (unit.isZero()) return rotation;
    rotation.setRotation(btQuaternion(unit, angle));
    return rotation;
}

// The library's impulse rule without its zero-mass test.
void ApplyChassisImpulse(btRigidBody& body, const btVector3& impulse, const btVector3& lever) {
    const btVector3 linear = impulse * body.getLinearFactor();
    body.setLinearVelocity(body.getLinearVelocity() + linear * body.getInvMass());
    body.setAngularVelocity(body.getAngularVelocity() +
                            body.getInvInertiaTensorWorld() * lever.cross(linear) * body.getAngularFactor());
}

bool IsAxisIndex(int axis) {
    return axis >= 0 && axis <= 2;
}

} // namespace

PhysicsRaycastVehicle::PhysicsRaycastVehicle(btRigidBody* chassis, PhysicsWheelRaycaster* raycaster)
    : btTypedConstraint(kConstraintType, *chassis, btTypedConstraint::getFixedBody()), m_raycaster(raycaster),
      m_chassisBody(chassis) {
    // Before a wheel's first contact its ground directions read zero.
    for (int k = 0; k < kWheelCount; ++k) {
        m_groundForward[k].setZero();
        m_groundAxle[k].setZero();
    }
}

void PhysicsRaycastVehicle::updateAction(btCollisionWorld* world, btScalar step) {
    UpdateVehicle(step, world ? world->getDebugDrawer() : nullptr);
}

void PhysicsRaycastVehicle::SetCoordinateSystem(int right, int up, int forward) {
    // The indices select matrix columns: anything outside 0..2 keeps the axes.
    if (!IsAxisIndex(right) || !IsAxisIndex(up) || !IsAxisIndex(forward)) return;
    m_rightAxis = right;
    m_upAxis = up;
    m_forwardAxis = forward;
}

const btTransform& PhysicsRaycastVehicle::GetChassisTransform() const {
    return m_chassisBody->getCenterOfMassTransform();
}

void PhysicsRaycastVehicle::UpdateVehicle(btScalar step, btIDebugDraw* drawer) {
    // 1. Rays and wheel frames.
    for (int k = 0; k < kWheelCount; ++k) {
        UpdateWheelFrame(k);
        CastWheelRay(k, drawer);
        UpdateWheelTransform(k);
    }
    // 2-4. Anti-roll per axle, suspension, loads (from the accelerations the
    // previous update stored).
    ApplyAntiRoll(0, 1, step, drawer);
    ApplyAntiRoll(2, 3, step, drawer);
    for (int k = 0; k < kWheelCount; ++k) UpdateSuspension(k, step, drawer);
    UpdateLoads();

    // 5. Chassis axes; upright while the up axis' world-up component is at
    // least 0.5.
    const btMatrix3x3& basis = GetChassisTransform().getBasis();
    const btVector3 forward = basis.getColumn(m_forwardAxis);
    const btVector3 right = basis.getColumn(m_rightAxis);
    const btVector3 up = basis.getColumn(m_upAxis);
    const bool upright = up[m_upAxis] >= btScalar(0.5);

    // 6. Each wheel's impulse lands before the next wheel's forces are
    // computed: later wheels see the chassis velocity already changed.
    btVector3 total(0, 0, 0);
    for (int k = 0; k < kWheelCount; ++k) {
        btVector3 longitudinal, lateral, suspension, lever;
        ComputeWheelForces(k, step, longitudinal, lateral, suspension, lever, drawer);
        const btVector3 force =
            (!m_wheels[k].m_locked && upright) ? longitudinal + lateral + suspension : suspension;
        total += force;
        ApplyChassisImpulse(*m_chassisBody, force * step, lever);
    }

    // 7. Accelerations for the next update's loads (forward points to the
    // rear, so the sign flips to read "toward the nose").
    const btScalar invMass = m_chassisBody->getInvMass();
    m_longitudinalAcceleration = -total.dot(forward) * invMass;
    m_lateralAcceleration = total.dot(right) * invMass;

    // 8-11.
    UpdateDifferentials(step);
    UpdateWheelSpin(step);
    LimitChassisRates();
}

void PhysicsRaycastVehicle::UpdateWheelFrame(int index) {
    PhysicsRaycastWheel& wheel = m_wheels[index];
    const btTransform& chassis = GetChassisTransform();
    wheel.m_inContact = 0;
    wheel.m_hardPointWorld = chassis * wheel.m_connectionPoint;
    wheel.m_directionWorld = chassis.getBasis() * wheel.m_direction;
    wheel.m_chassisAxleWorld = chassis.getBasis() * wheel.m_axle;
}

void PhysicsRaycastVehicle::CastWheelRay(int index, btIDebugDraw* drawer) {
    PhysicsRaycastWheel& wheel = m_wheels[index];
    const btScalar radius = wheel.m_radius;
    const btScalar travel = wheel.m_travel;
    const btScalar length = travel + radius * 2;
    const btVector3 from = wheel.m_hardPointWorld;
    const btVector3 to = from + wheel.m_directionWorld * length;

    PhysicsWheelRayResult result;
    result.m_fraction = -1;
    const btRigidBody* body = m_raycaster ? m_raycaster->CastRay(from, to, wheel, drawer, result) : nullptr;
    // A raycaster that names a body but leaves the fraction outside [0, 1]
    // (or NaN) has not reported a usable hit: treated as no hit.
    const bool hit = body && result.m_fraction >= btScalar(0) && result.m_fraction <= btScalar(1);
    if (!hit) {
        wheel.m_groundBody = nullptr;
        wheel.m_contactNormal = -wheel.m_directionWorld;
        wheel.m_contactPoint = from + wheel.m_directionWorld * (radius + travel);
        wheel.m_compression = 0;
        wheel.m_inContact = 0;
        wheel.m_groundOutOfReach = 0;
        return;
    }

    wheel.m_groundBody = body;
    wheel.m_contactNormal = result.m_hitNormal;
    wheel.m_contactPoint = result.m_hitPoint;
    const btScalar distance = result.m_fraction * length;
    if (radius + travel >= distance) {
        wheel.m_compression = (btScalar(1) - result.m_fraction) * length - radius;
        wheel.m_inContact = 1;
        wheel.m_groundOutOfReach = 0;
    } else {
        wheel.m_compression = 0;
        wheel.m_inContact = 0;
        wheel.m_groundOutOfReach = 1;
    }
}

void PhysicsRaycastVehicle::UpdateWheelTransform(int index) {
    PhysicsRaycastWheel& wheel = m_wheels[index];
    const btVector3 up = -wheel.m_directionWorld;
    const btVector3& right = wheel.m_chassisAxleWorld;
    const btVector3 front = UnitOrZero(up.cross(right));

    // Columns right, front, up.
    // clang-format off
    const btMatrix3x3 base(right.x(), front.x(), up.x(),
                           right.y(), front.y(), up.y(),
                           right.z(), front.z(), up.z());
    // clang-format on
    const btMatrix3x3 steer = RotationAbout(up, wheel.m_steering);
    const btMatrix3x3 spin = RotationAbout(right, wheel.m_angle);
    wheel.m_worldTransform.setBasis(steer * spin * base);
    wheel.m_worldTransform.setOrigin(wheel.m_contactPoint - wheel.m_directionWorld * wheel.m_radius);
}

void PhysicsRaycastVehicle::ApplyAntiRoll(int a, int b, btScalar step, btIDebugDraw*) {
    const PhysicsRaycastWheel& first = m_wheels[a];
    const PhysicsRaycastWheel& second = m_wheels[b];
    if (!first.m_inContact || !second.m_inContact) return;
    const btScalar k = (first.m_compression - second.m_compression) * m_antiRoll;
    const btVector3& origin = GetChassisTransform().getOrigin();
    m_chassisBody->applyImpulse(-k * first.m_directionWorld * step, first.m_hardPointWorld - origin);
    m_chassisBody->applyImpulse(k * second.m_directionWorld * step, second.m_hardPointWorld - origin);
}

void PhysicsRaycastVehicle::UpdateSuspension(int index, btScalar, btIDebugDraw*) {
    PhysicsRaycastWheel& wheel = m_wheels[index];
    if (!wheel.m_inContact) {
        wheel.m_maxSpringForce = 0;
        wheel.m_suspensionForce = 0;
        return;
    }
    wheel.m_maxSpringForce = wheel.m_stiffness * wheel.m_travel;

    // Ground directions: the steered axle laid into the ground plane, and the
    // rolling direction (toward the nose) across it.
    const btVector3& n = wheel.m_contactNormal;
    btVector3 axle = wheel.m_worldTransform.getBasis().getColumn(m_rightAxis);
    axle -= n * n.dot(axle);
    m_groundAxle[index] = UnitOrZero(axle);
    m_groundForward[index] = UnitOrZero(n.cross(m_groundAxle[index]));

    // The spring stops growing at full travel.
    const btScalar spring = wheel.m_travel - btMax(wheel.m_travel - wheel.m_compression, btScalar(0));
    const btVector3 arm = wheel.m_contactPoint - GetChassisTransform().getOrigin();
    const btVector3 velocity =
        m_chassisBody->getLinearVelocity() + m_chassisBody->getAngularVelocity().cross(arm);
    // A suspension direction across the contact normal carries no force.
    const btScalar alongNormal = n.dot(wheel.m_directionWorld);
    wheel.m_suspensionForce =
        DivideOrZero(-(spring * wheel.m_stiffness - wheel.m_damping * n.dot(velocity)), alongNormal);
}

void PhysicsRaycastVehicle::UpdateLoads() {
    const btScalar g = m_chassisBody->getGravity().length();
    const btScalar weight = DivideOrZero(g, m_chassisBody->getInvMass());

    const btVector3& c0 = m_wheels[0].m_connectionPoint;
    const btVector3& c1 = m_wheels[1].m_connectionPoint;
    const btVector3& c2 = m_wheels[2].m_connectionPoint;
    const btVector3& c3 = m_wheels[3].m_connectionPoint;
    const btScalar a = ((c0 + c1) * btScalar(0.5)).length();
    const btScalar b = ((c2 + c3) * btScalar(0.5)).length();
    const btScalar spacing = a + b;
    const btScalar frontHalfTrack = (c1 - c0).length() * btScalar(0.5);
    const btScalar rearHalfTrack = (c3 - c2).length() * btScalar(0.5);
    const btScalar frontTransfer = m_wheels[0].m_travel * btScalar(0.5);
    const btScalar rearTransfer = m_wheels[2].m_travel * btScalar(0.5);

    m_lateralAcceleration = btClamped(m_lateralAcceleration, btScalar(-4), btScalar(4));
    const btScalar q = m_lateralAcceleration;
    const btScalar p = m_longitudinalAcceleration;

    // Accelerating toward the nose moves load to the rear axle; each axle's
    // static share follows its own distance from the centre of mass.
    const btScalar transfer = DivideOrZero(DivideOrZero(weight * p, g) * frontTransfer, spacing);
    const btScalar front = DivideOrZero(weight * a, spacing) - transfer;
    const btScalar rear = DivideOrZero(weight * b, spacing) + transfer;

    // Accelerating toward the right moves load to the left wheels (1, 3).
    const btScalar frontShift = DivideOrZero(DivideOrZero(front, g) * q * frontTransfer, frontHalfTrack);
    const btScalar rearShift = DivideOrZero(DivideOrZero(rear, g) * q * rearTransfer, rearHalfTrack);
    m_wheels[0].m_tyreLoad = front * btScalar(0.5) - frontShift;
    m_wheels[1].m_tyreLoad = front * btScalar(0.5) + frontShift;
    m_wheels[2].m_tyreLoad = rear * btScalar(0.5) - rearShift;
    m_wheels[3].m_tyreLoad = rear * btScalar(0.5) + rearShift;
}

void PhysicsRaycastVehicle::ComputeWheelForces(int index, btScalar, btVector3& longitudinal,
                                               btVector3& lateral, btVector3& suspension, btVector3& lever,
                                               btIDebugDraw*) {
    PhysicsRaycastWheel& wheel = m_wheels[index];
    longitudinal.setZero();
    lateral.setZero();
    suspension.setZero();
    wheel.m_lateralForce = 0;
    wheel.m_longitudinalForce = 0;
    wheel.m_longitudinalSlip = 0;
    wheel.m_lateralSlip = 0;

    const btVector3& centre = wheel.m_worldTransform.getOrigin();
    lever = centre - GetChassisTransform().getOrigin();
    if (!wheel.m_inContact || !(wheel.m_suspensionForce >= btScalar(0))) return;

    wheel.m_hubVelocity =
        m_chassisBody->getLinearVelocity() + m_chassisBody->getAngularVelocity().cross(lever);
    // A wheel rolling without slip has a contact patch at rest on the ground.
    const btVector3 patch =
        wheel.m_hubVelocity + wheel.m_spinRate * m_groundAxle[index].cross(wheel.m_contactPoint - centre);

    // A wheel on its side (axle along the normal) gives nothing.
    const btVector3& n = wheel.m_contactNormal;
    if (n.dot(wheel.m_chassisAxleWorld) > btScalar(0.9999)) return;

    wheel.m_longitudinalSlip = m_groundForward[index].dot(patch);
    wheel.m_lateralSlip = m_groundAxle[index].dot(patch);
    wheel.m_lateralForce = TyreForce(wheel.m_lateralSlip, m_lateral, wheel.m_grip, wheel.m_tyreLoad);
    wheel.m_longitudinalForce =
        TyreForce(wheel.m_longitudinalSlip, m_longitudinal, wheel.m_grip, wheel.m_tyreLoad);

    longitudinal = m_groundForward[index] * wheel.m_longitudinalForce;
    lateral = m_groundAxle[index] * wheel.m_lateralForce;
    suspension = n * wheel.m_suspensionForce;
}

void PhysicsRaycastVehicle::UpdateDifferentials(btScalar step) {
    // Centre: torque moves toward the axle that turns more slowly.
    if (m_bothAxleDrive) {
        const btScalar frontSpin = m_wheels[0].m_spinRate + m_wheels[1].m_spinRate;
        const btScalar rearSpin = m_wheels[2].m_spinRate + m_wheels[3].m_spinRate;
        btScalar d = DivideOrZero(frontSpin - rearSpin, step) * btScalar(0.5);
        // This transfer closes (If + Ir) of the gap between the axles in one
        // step (If, Ir: each axle's mean inverse wheel inertia). Light wheels
        // (If + Ir above 2) would overshoot by more than the gap every step
        // and spin up without bound; they only have the gap evened out.
        const btScalar inertiaSum = (m_wheels[0].m_invInertia + m_wheels[1].m_invInertia +
                                     m_wheels[2].m_invInertia + m_wheels[3].m_invInertia) *
                                    btScalar(0.5);
        if (inertiaSum > btScalar(2)) d /= inertiaSum;
        m_wheels[0].m_driveTorque -= d;
        m_wheels[1].m_driveTorque -= d;
        m_wheels[2].m_driveTorque += d;
        m_wheels[3].m_driveTorque += d;
    }

    // Axles, front then rear: torque moves toward the wheel whose contact
    // patch slips less. An axle whose first wheel has no inverse inertia
    // (a massless wheel) or no radius keeps its torques.
    for (int first = 0; first < kWheelCount; first += 2) {
        PhysicsRaycastWheel& a = m_wheels[first];
        PhysicsRaycastWheel& b = m_wheels[first + 1];
        if (!a.m_inContact || !b.m_inContact) continue;
        if (a.m_driveTorque == btScalar(0) && b.m_driveTorque == btScalar(0)) continue;
        const btScalar divisor = a.m_invInertia * a.m_radius * step;
        if (divisor == btScalar(0)) continue;
        const btScalar d = (a.m_longitudinalSlip - b.m_longitudinalSlip) / divisor * btScalar(0.5);
        a.m_driveTorque -= d;
        b.m_driveTorque += d;
    }
}

void PhysicsRaycastVehicle::UpdateWheelSpin(btScalar step) {
    for (PhysicsRaycastWheel& wheel : m_wheels) {
        if (wheel.m_locked) {
            wheel.m_spinRate = 0;
            wheel.m_netTorque = 0;
            continue;
        }
        const btScalar spin = wheel.m_spinRate;
        // The brake limit is a magnitude: a negative value (an applied torque
        // left from the previous update) brakes by its size and never pushes.
        const btScalar limit = btFabs(wheel.m_brakeTorque);
        wheel.m_reservedTorque = 0;
        const btScalar drag = -(btFabs(spin) * wheel.m_drag + wheel.m_rollingResistance) * spin;
        const btScalar brake = btClamped(wheel.m_brakeStiffness * spin, -limit, limit);
        wheel.m_brakeTorque = brake;
        wheel.m_netTorque = wheel.m_driveTorque - brake + drag;

        btScalar next = spin + wheel.m_invInertia * wheel.m_netTorque * step;
        // The torques stop a wheel; they never carry it through zero.
        if ((next < btScalar(0) && spin > btScalar(0)) || (next > btScalar(0) && spin < btScalar(0)))
            next = 0;
        wheel.m_spinRate = next;

        btScalar angle = wheel.m_angle + next * step;
        if (angle >= SIMD_2_PI || angle < btScalar(0)) angle -= std::floor(angle / SIMD_2_PI) * SIMD_2_PI;
        if (angle > SIMD_PI) angle -= SIMD_2_PI;
        wheel.m_angle = angle;
        wheel.m_netTorque = 0;
    }
}

void PhysicsRaycastVehicle::LimitChassisRates() {
    const btMatrix3x3& basis = GetChassisTransform().getBasis();
    const btVector3 forward = basis.getColumn(m_forwardAxis);
    const btVector3 up = basis.getColumn(m_upAxis);
    const btVector3 right = basis.getColumn(m_rightAxis);

    // Roll (about forward) and yaw (about up) are limited; pitch is not.
    const btVector3 rate = m_chassisBody->getAngularVelocity();
    const btScalar roll = btClamped(rate.dot(forward), -kMaxTurnRate, kMaxTurnRate);
    const btScalar yaw = btClamped(rate.dot(up), -kMaxTurnRate, kMaxTurnRate);
    const btScalar pitch = rate.dot(right);
    m_chassisBody->setAngularVelocity(forward * roll + up * yaw + right * pitch);

    // The damping values are stored negative: each torque opposes its rate.
    m_chassisBody->applyTorque(up * yaw * m_rotationalDamping[1]);
    m_chassisBody->applyTorque(forward * roll * m_rotationalDamping[2]);
    m_chassisBody->applyTorque(right * pitch * m_rotationalDamping[0]);
}

void PhysicsRaycastVehicle::getInfo1(btConstraintInfo1* info) {
    info->m_numConstraintRows = 0;
    info->nub = 0;
    if (!m_lockedWheelRows) return;
    for (const PhysicsRaycastWheel& wheel : m_wheels)
        if (wheel.m_inContact && wheel.m_locked) info->m_numConstraintRows += 2;
}

void PhysicsRaycastVehicle::getInfo2(btConstraintInfo2* info) {
    if (!m_lockedWheelRows) return;
    int held[kWheelCount];
    int heldCount = 0;
    for (int k = 0; k < kWheelCount; ++k)
        if (m_wheels[k].m_inContact && m_wheels[k].m_locked) held[heldCount++] = k;
    if (heldCount == 0) return;

    const btVector3& origin = GetChassisTransform().getOrigin();
    const int skip = info->rowskip;
    // Lateral rows of every held wheel first, then their rolling rows.
    for (int pass = 0; pass < 2; ++pass) {
        for (int h = 0; h < heldCount; ++h) {
            const PhysicsRaycastWheel& wheel = m_wheels[held[h]];
            const int row = (pass * heldCount + h) * skip;
            const btVector3 linear =
                pass == 0 ? wheel.m_chassisAxleWorld : wheel.m_chassisAxleWorld.cross(wheel.m_directionWorld);
            const btVector3 angular = UnitOrZero((wheel.m_contactPoint - origin).cross(linear));
            const btScalar limit = DivideOrZero(wheel.m_tyreLoad, info->fps) * m_wheelFriction;
            for (int i = 0; i < 3; ++i) {
                info->m_J1linearAxis[row + i] = linear[i];
                info->m_J1angularAxis[row + i] = angular[i];
            }
            info->m_constraintError[row] = 0;
            info->cfm[row] = 0;
            info->m_lowerLimit[row] = -limit;
            info->m_upperLimit[row] = limit;
        }
    }
}

void PhysicsRaycastVehicle::debugDraw(btIDebugDraw* drawer) {
    if (!drawer) return;
    for (const PhysicsRaycastWheel& wheel : m_wheels) {
        const btVector3 colour = wheel.m_inContact ? btVector3(0, 0, 255) : btVector3(255, 0, 255);
        const btVector3& centre = wheel.m_worldTransform.getOrigin();
        drawer->drawLine(centre, centre + wheel.m_worldTransform.getBasis().getColumn(m_rightAxis), colour);
        drawer->drawLine(centre, wheel.m_contactPoint, colour);
    }
}

} // namespace kyv
