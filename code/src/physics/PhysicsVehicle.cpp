// kyv::PhysicsVehicle: wheel set-up, the parameter setters over the raycast
// vehicle, the torque copy, the chassis box over the wheels and the
// centre-of-mass shift. The drivetrain is in PhysicsDrivetrain.cpp.
#include "physics/PhysicsVehicle.h"

#include <btBulletDynamicsCommon.h>

#include "physics/PhysicsObject.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {

// The largest finite float. UpdateWheelBox starts its minimum here and its maximum at the
// negative, so the first wheel replaces both.
constexpr btScalar kBoxStart = btScalar(3.4028235e38);

btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
Vec3 ToVec3(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}

// The chassis compound of a raycast vehicle, or null when the chassis has
// another shape.
PhysicsCompoundShape* ChassisCompound(const PhysicsRaycastVehicle* vehicle) {
    // A chassis body without a shape gives null too, since a dynamic_cast of null is null. Both
    // callers take null as nothing to do.
    if (!vehicle || !vehicle->GetChassisBody()) return nullptr;
    return dynamic_cast<PhysicsCompoundShape*>(vehicle->GetChassisBody()->getCollisionShape());
}

} // namespace

PhysicsVehicle::PhysicsVehicle() = default;

PhysicsVehicle::~PhysicsVehicle() {
    // The raycast vehicle takes its raycaster and the chassis body with it.
    if (m_raycastVehicle) PhysicsWorld::DestroyRaycastVehicle(m_raycastVehicle);
    m_raycastVehicle = nullptr;
}

void PhysicsVehicle::SetTyreParameters(float longitudinalA, float longitudinalB, float lateralA,
                                       float lateralB) {
    // This class keeps no copy of the tyre values, so a call made without a raycast vehicle is
    // lost rather than applied later.
    if (!PhysicsWorld::IsCallAllowed() || !m_raycastVehicle) return;
    m_raycastVehicle->m_longitudinal[0] = longitudinalA;
    m_raycastVehicle->m_longitudinal[1] = longitudinalB;
    m_raycastVehicle->m_lateral[0] = lateralA;
    m_raycastVehicle->m_lateral[1] = lateralB;
}

void PhysicsVehicle::SetWheelFriction(float friction) {
    if (!PhysicsWorld::IsCallAllowed() || !m_raycastVehicle) return;
    m_raycastVehicle->m_wheelFriction = friction;
}

void PhysicsVehicle::SetRotationalDamping(float x, float y, float z) {
    if (!PhysicsWorld::IsCallAllowed() || !m_raycastVehicle) return;
    // An x of 2 is stored as -2. The construction record's m_angularDamping is negative already,
    // so passing it through here would flip its sign.
    m_raycastVehicle->m_rotationalDamping[0] = -x;
    m_raycastVehicle->m_rotationalDamping[1] = -y;
    m_raycastVehicle->m_rotationalDamping[2] = -z;
}

void PhysicsVehicle::SetHandbrakeFriction(float friction) {
    if (!PhysicsWorld::IsCallAllowed()) return;
    // The value lives in this object, so unlike the setters above this one works without a raycast
    // vehicle.
    m_handbrakeFriction = friction;
}

void PhysicsVehicle::SetWheelGrip(int index, float grip) {
    if (index < 0 || index >= kWheelCount || !PhysicsWorld::IsCallAllowed() || !m_raycastVehicle) return;
    m_raycastVehicle->GetWheel(index).m_grip = grip;
}

void PhysicsVehicle::SetWheelRadius(int index, float radius) {
    if (index < 0 || index >= kWheelCount || !IsValidFloat(radius) || radius <= 0.0f) return;
    if (!PhysicsWorld::IsCallAllowed()) return;
    m_wheels[index].m_radius = radius;
    if (m_raycastVehicle) m_raycastVehicle->GetWheel(index).m_radius = radius;
}

void PhysicsVehicle::SetWheelRollingResistance(int index, float resistance) {
    if (index < 0 || index >= kWheelCount || !IsValidFloat(resistance) || !PhysicsWorld::IsCallAllowed()) return;
    // The wheel record has no such field; the getter below reads the raycast wheel back.
    if (m_raycastVehicle) m_raycastVehicle->GetWheel(index).m_rollingResistance = resistance;
}

float PhysicsVehicle::GetWheelRollingResistance(int index) const {
    if (index < 0 || index >= kWheelCount || !m_raycastVehicle) return 0.0f;
    return float(m_raycastVehicle->GetWheel(index).m_rollingResistance);
}

void PhysicsVehicle::UpdateWheelBox() {
    PhysicsCompoundShape* compound = ChassisCompound(m_raycastVehicle);
    if (!compound) return;
    btVector3 boxMin(kBoxStart, kBoxStart, kBoxStart);
    btVector3 boxMax(-kBoxStart, -kBoxStart, -kBoxStart);
    for (int k = 0; k < kWheelCount; ++k) {
        const PhysicsRaycastWheel& wheel = m_raycastVehicle->GetWheel(k);
        // The wheel at half travel, covered over its whole travel.
        const btScalar halfTravel = wheel.m_travel * btScalar(0.5);
        // With the direction (0, -1, 0), a connection height of 0.2, a travel of 0.4 and a radius
        // of 0.3, the centre lies at height 0 and the half height is 0.5. The box then runs from
        // -0.5, the wheel's bottom at full travel, to 0.5, its top at no travel.
        const btVector3 centre = wheel.m_connectionPoint + wheel.m_direction * halfTravel;
        // The half travel is added on y alone, which fits the straight-down direction AddWheel
        // sets.
        const btVector3 half(wheel.m_radius, wheel.m_radius + halfTravel, wheel.m_radius);
        boxMin.setMin(centre - half);
        boxMax.setMax(centre + half);
    }
    // setMin and setMax work on the fourth component as well, so it is cleared before the corners
    // are handed on.
    boxMin.setW(0);
    boxMax.setW(0);
    compound->SetExtraBox(boxMin, boxMax);
}

void PhysicsVehicle::ShiftCentreOfMass(const Vec3& d) {
    if (!m_raycastVehicle) return;
    btRigidBody* body = m_raycastVehicle->GetChassisBody();
    PhysicsCompoundShape* compound = ChassisCompound(m_raycastVehicle);
    if (!body || !compound) return;
    const btVector3 shift = ToBt(d);
    // Multiplied on the right of the chassis transform, so d is turned by the chassis rotation and
    // counts in chassis space.
    const btTransform moveBy(btMatrix3x3::getIdentity(), shift);

    // The body's frame moves by d; everything given in that frame moves by
    // -d, so the car's shape stays where it is.
    const btTransform moved = m_raycastVehicle->GetChassisTransform() * moveBy;
    body->setWorldTransform(moved);
    // Bullet derives the poses it reports from this second transform; left alone, it would still
    // describe the frame before the shift.
    body->setInterpolationWorldTransform(moved);

    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        btTransform child = compound->getChildTransform(i);
        // With d = (0, -0.2, 0) a child at height 0.5 goes to 0.7 in a frame that sits 0.2 lower,
        // so in the world it has not moved.
        child.setOrigin(child.getOrigin() - shift);
        // The false puts off the compound's box update, which recalculateLocalAabb does once for
        // all children below.
        compound->updateChildTransform(i, child, false);
    }
    for (int k = 0; k < kWheelCount; ++k) {
        PhysicsRaycastWheel& wheel = m_raycastVehicle->GetWheel(k);
        wheel.m_connectionPoint -= shift;
        m_wheels[k].m_connectionPoint = ToVec3(wheel.m_connectionPoint);
    }
    // Reads the connection points, so it has to wait until the loop has moved them all.
    UpdateWheelBox();

    // The motion state reports current * offset: the offset carries the shift.
    if (auto* motionState = dynamic_cast<PhysicsMotionState*>(body->getMotionState()))
        motionState->m_offset = motionState->m_offset * moveBy;

    compound->recalculateLocalAabb();
    // A chassis without mass (made immovable) keeps its mass properties.
    const btScalar inverseMass = body->getInvMass();
    if (inverseMass == btScalar(0)) return;
    const btScalar mass = btScalar(1) / inverseMass;
    btVector3 inertia(0, 0, 0);
    compound->calculateLocalInertia(mass, inertia);
    body->setMassProps(mass, inertia);
    // setMassProps changes the local inertia only; the world-space tensor the solver uses is
    // rebuilt from it here.
    body->updateInertiaTensor();
}

void PhysicsVehicle::CopyWheelTorques() {
    if (!m_raycastVehicle) return;
    for (int k = 0; k < kWheelCount; ++k) {
        const PhysicsRaycastWheel& wheel = m_raycastVehicle->GetWheel(k);
        m_wheels[k].m_driveTorque = wheel.m_driveTorque;
        m_wheels[k].m_appliedBrakeTorque = wheel.m_brakeTorque;
        m_wheels[k].m_reservedTorque = wheel.m_reservedTorque;
    }
}

void PhysicsVehicle::AddWheel(int index, float drag, float resistance, float radius, const Vec3& point,
                              float mass, float travel, float stiffness, float damping) {
    if (index < 0 || index >= kWheelCount || !m_raycastVehicle) return;
    PhysicsRaycastWheel& wheel = m_raycastVehicle->GetWheel(index);
    wheel.m_groundBody = nullptr;
    wheel.m_connectionPoint = ToBt(point);
    wheel.m_direction = btVector3(0, -1, 0);
    wheel.m_axle = btVector3(1, 0, 0);
    wheel.m_radius = radius;
    wheel.m_travel = travel;
    wheel.m_stiffness = stiffness;
    wheel.m_damping = damping;
    // A massless wheel (or one of radius 0) has no inertia to invert.
    const btScalar inertia = btScalar(0.5) * mass * radius * radius;
    // The wheel counts as a solid disc: a mass of 20 and a radius of 0.3 give an inertia of 0.9
    // and an inverse of about 1.11.
    wheel.m_invInertia = inertia != btScalar(0) ? btScalar(1) / inertia : btScalar(0);
    wheel.m_drag = drag;
    wheel.m_rollingResistance = resistance;

    // The record repeats the geometry for the vehicle code; stiffness, damping, drag and
    // resistance stay in the raycast wheel.
    PhysicsVehicleWheel& record = m_wheels[index];
    record.m_radius = radius;
    record.m_connectionPoint = point;
    record.m_axle = Vec3{1.0f, 0.0f, 0.0f};
    record.m_direction = Vec3{0.0f, -1.0f, 0.0f};
    record.m_travel = travel;
}

} // namespace kyv
