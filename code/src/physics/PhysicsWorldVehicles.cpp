// kyv::PhysicsWorld's vehicles: a physics vehicle built from a collision
// model body and its construction record (chassis compound, body, raycast
// vehicle, chassis object, wheels), its deletion, and the raycast vehicle's
// own creator and destroyer. A failed step of the construction takes back
// everything made before it, so a null result leaves nothing behind.
#include <btBulletDynamicsCommon.h>

#include <new>

#include "core/Log.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsQueriesPrivate.h"
#include "physics/PhysicsRaycastVehicle.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

static_assert(sizeof(PhysicsVehicle) <= PhysicsWorld::kVehicleRecordSize,
              "PhysicsWorld: a vehicle record must hold a PhysicsVehicle");
static_assert(alignof(PhysicsVehicle) <= 16, "PhysicsWorld: vehicle records are 16-byte aligned");

namespace {

// Margin of the chassis' child shapes.
constexpr float kChassisMargin = 0.04f;
// The ray filter of a vehicle's wheels: static bodies of groups 0 and 1.
constexpr uint32_t kWheelRayKinds = 1;
constexpr uint32_t kWheelRayMask = 3;
// A chassis falls faster than loose bodies: its world gravity times this.
constexpr btScalar kChassisGravityScale = btScalar(1.5);
constexpr float kTorqueCurveTop = 0.001f;

// Removes the first occurrence of value by moving the last element into it.
template <class T> void RemoveSwapValue(PhysicsArray<T>& array, const T& value) {
    for (uint32_t i = 0; i < array.Count(); ++i) {
        if (array[i] == value) {
            array.RemoveSwap(i);
            return;
        }
    }
}

// The chassis compound: every shape of the body but the wheels, placed
// relative to the centre of mass. Shapes of kinds that build nothing are
// left out; a body without them gives a compound without children.
PhysicsCompoundShape* BuildChassisShape(const CollisionModelBody& body, const btVector3& centreOfMass) {
    auto* compound = NewAligned<PhysicsCompoundShape>();
    if (!compound) return nullptr;
    const uint32_t count = body.shapes ? body.shapeCount : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CollisionModelShape& shape = body.shapes[i];
        if (shape.kind == int32_t(CollisionShapeKind::Wheel)) continue;
        btCollisionShape* child = CreateShapeFromModelShape(shape, kChassisMargin);
        if (!child) continue;
        btTransform place = ModelTransformToTransform(shape.transform);
        place.setOrigin(place.getOrigin() - centreOfMass);
        compound->addChildShape(place, child);
    }
    return compound;
}

void CopyDesc(PhysicsVehicle& vehicle, const PhysicsVehicleDesc& desc) {
    vehicle.m_steerLockHigh = desc.m_steerLockHigh;
    vehicle.m_steerLockLow = desc.m_steerLockLow;
    vehicle.m_steerLockLowSpeed = desc.m_steerLockLowSpeed;
    vehicle.m_steerLockHighSpeed = desc.m_steerLockHighSpeed;
    vehicle.m_steerRotVelHigh = desc.m_steerRotVelHigh;
    vehicle.m_steerRotVelLow = desc.m_steerRotVelLow;
    vehicle.m_steerRotVelBoost = desc.m_steerRotVelBoost;
    vehicle.m_engineDrag = desc.m_engineDrag;
    vehicle.m_engineInvInertia = desc.m_engineInvInertia;
    vehicle.m_engineMaxSpeed = desc.m_engineMaxSpeed;

    // The table's values lie evenly from engine speed 0 to the maximum.
    PhysicsCurve& curve = vehicle.m_torqueCurve;
    curve.m_count = PhysicsCurve::kMaxValues;
    for (int32_t i = 0; i < PhysicsCurve::kMaxValues; ++i) curve.m_values[i] = desc.m_torqueTable[i];
    curve.m_min = 0.0f;
    curve.m_max = desc.m_engineMaxSpeed - kTorqueCurveTop;
    // Without a top speed the curve has no extent: the lookup reads its first value.
    curve.m_scale =
        desc.m_engineMaxSpeed > 0.0f ? float(PhysicsCurve::kMaxValues - 1) / desc.m_engineMaxSpeed : 0.0f;

    vehicle.m_gearCount = desc.m_gearCount;
    for (int32_t i = 0; i < PhysicsVehicle::kMaxGears; ++i) vehicle.m_gearRatios[i] = desc.m_gearRatios[i];
    vehicle.m_reverseRatio = desc.m_reverseRatio;
    vehicle.m_gearUpSpeed = desc.m_gearUpSpeed;
    vehicle.m_gearDownSpeed = desc.m_gearDownSpeed;
    vehicle.m_clutchFriction = desc.m_clutchFriction;
    vehicle.m_maxBrake = desc.m_maxBrake;
    vehicle.m_twSteerTorque = desc.m_twSteerTorque;

    PhysicsRaycastVehicle& raycast = *vehicle.m_raycastVehicle;
    raycast.m_longitudinal[0] = desc.m_longitudinal[0];
    raycast.m_longitudinal[1] = desc.m_longitudinal[1];
    raycast.m_lateral[0] = desc.m_lateral[0];
    raycast.m_lateral[1] = desc.m_lateral[1];
    raycast.m_wheelFriction = desc.m_wheelFriction;
    raycast.m_antiRoll = desc.m_antiRoll;
    // Already negative in the record.
    raycast.m_rotationalDamping[0] = desc.m_angularDamping.x;
    raycast.m_rotationalDamping[1] = desc.m_angularDamping.y;
    raycast.m_rotationalDamping[2] = desc.m_angularDamping.z;
}

// Wheels 0 and 1 (2 and 3) from the front (rear) axle: the right wheel at
// +|half track|, the left one mirrored, both relative to the centre of mass.
void AddAxleWheels(PhysicsVehicle& vehicle, int first, const PhysicsVehicleAxleDesc& axle, const Vec3& c) {
    const float x = (axle.m_halfTrack < 0.0f ? -axle.m_halfTrack : axle.m_halfTrack) - c.x;
    const Vec3 right{x, axle.m_wheelHeight - c.y, axle.m_axleZ - c.z};
    const Vec3 left{-x, right.y, right.z};
    vehicle.AddWheel(first, axle.m_wheelDrag, axle.m_wheelResistance, axle.m_wheelRadius, right,
                     axle.m_wheelMass, axle.m_suspTravel, axle.m_suspStiffness, axle.m_suspDamping);
    vehicle.AddWheel(first + 1, axle.m_wheelDrag, axle.m_wheelResistance, axle.m_wheelRadius, left,
                     axle.m_wheelMass, axle.m_suspTravel, axle.m_suspStiffness, axle.m_suspDamping);
}

} // namespace

PhysicsVehicle* PhysicsWorld::CreateVehicle(const Matrix4& start, const CollisionModelBody* body,
                                            const PhysicsVehicleDesc& desc, PhysicsMaterial* material) {
    // Whatever the thread: nothing may be allocated or added while a step runs.
    if (m_simulating.load()) return nullptr;
    if (!m_world || !body) return nullptr;
    // The record first: every later failure can then give back what it took.
    void* record = m_vehiclePool.Allocate();
    if (!record) {
        KYV_LOG_ERROR("PhysicsWorld: no record for a physics vehicle (heap exhausted)");
        return nullptr;
    }

    const btVector3 centreOfMass(desc.m_centerOfMassOffset.x, desc.m_centerOfMassOffset.y,
                                 desc.m_centerOfMassOffset.z);
    auto* motionState = NewAligned<PhysicsMotionState>(MatrixToTransform(start),
                                                       btTransform(btMatrix3x3::getIdentity(), centreOfMass));
    PhysicsCompoundShape* compound = BuildChassisShape(*body, centreOfMass);
    if (!material) material = GetMaterialByIndex(kDefaultPhysicsMaterialIndex);
    btRigidBody* chassisBody =
        motionState && compound ? CreateRigidBody(motionState, material, compound, desc.m_mass) : nullptr;
    if (!chassisBody) {
        delete motionState;
        DestroyShape(compound);
        m_vehiclePool.Free(record);
        return nullptr;
    }
    chassisBody->setDamping(desc.m_damping, 0.0f);
    chassisBody->setActivationState(DISABLE_DEACTIVATION);
    chassisBody->setCollisionFlags(chassisBody->getCollisionFlags() |
                                   btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);

    PhysicsRaycastVehicle* raycastVehicle = CreateRaycastVehicle(m_world, chassisBody);
    if (!raycastVehicle) {
        DestroyBody(chassisBody);
        m_vehiclePool.Free(record);
        return nullptr;
    }
    PhysicsObject* chassis = AddBody(chassisBody, m_world, kPhysicsGroupVehicle);
    if (!chassis) {
        DestroyRaycastVehicle(raycastVehicle); // the chassis body goes with it
        m_vehiclePool.Free(record);
        return nullptr;
    }
    // After the attach, which clears the flag.
    chassis->m_flags |= PHYSOBJ_VEHICLE;

    auto* vehicle = new (record) PhysicsVehicle();
    vehicle->m_removed = 0;
    vehicle->m_raycastVehicle = raycastVehicle;

    m_world->addAction(raycastVehicle);
    // The world gave the body its gravity when it was added.
    chassisBody->setGravity(chassisBody->getGravity() * kChassisGravityScale);
    m_world->addConstraint(raycastVehicle, false);

    vehicle->m_chassis = chassis;
    CopyDesc(*vehicle, desc);
    AddAxleWheels(*vehicle, 0, desc.m_frontAxle, desc.m_centerOfMassOffset);
    AddAxleWheels(*vehicle, 2, desc.m_rearAxle, desc.m_centerOfMassOffset);

    for (int k = 0; k < PhysicsVehicle::kWheelCount; ++k) {
        raycastVehicle->UpdateWheelFrame(k);
        raycastVehicle->UpdateWheelTransform(k);
    }
    vehicle->UpdateWheelBox();
    compound->m_vehicle = raycastVehicle;
    compound->recalculateLocalAabb();

    m_vehicles.PushBack(vehicle);
    return vehicle;
}

void PhysicsWorld::DeleteVehicle(PhysicsVehicle* vehicle) {
    // A second delete of a queued vehicle would run its destructor twice.
    if (!vehicle || vehicle->m_removed) return;
    PhysicsObject* chassis = vehicle->m_chassis;
    PhysicsRaycastVehicle* raycastVehicle = vehicle->m_raycastVehicle;
    // A joint on the chassis (the picker's, say) must not outlive its body.
    DeleteJointsOf(chassis);
    if (chassis) RemoveSwapValue(m_activeObjects, chassis);
    RemoveSwapValue(m_vehicles, vehicle);

    vehicle->m_removed = 1;
    if (chassis) chassis->m_removed = 1;

    if (m_world) {
        if (chassis && chassis->m_body) m_world->removeRigidBody(chassis->m_body);
        if (raycastVehicle) {
            m_world->removeAction(raycastVehicle);
            m_world->removeConstraint(raycastVehicle);
        }
    }

    m_deletedVehicles.PushBack(vehicle);
    if (chassis) {
        // The body now belongs to the raycast vehicle's destruction.
        chassis->m_flags &= ~PHYSOBJ_VEHICLE;
        chassis->m_body = nullptr;
        m_deletedObjects.PushBack(chassis);
    }
}

PhysicsRaycastVehicle* PhysicsWorld::CreateRaycastVehicle(PhysicsDynamicsWorld* world, btRigidBody* chassis) {
    if (m_simulating.load()) return nullptr;
    if (!chassis) return nullptr;
    auto* raycaster = NewAligned<PhysicsVehicleRaycaster>(world, kWheelRayKinds, kWheelRayMask);
    if (!raycaster) return nullptr;
    // The vehicle's own aligned allocator; checked before it is constructed.
    void* memory = PhysicsRaycastVehicle::operator new(sizeof(PhysicsRaycastVehicle));
    if (!memory) {
        raycaster->~PhysicsVehicleRaycaster();
        btAlignedFree(raycaster);
        return nullptr;
    }
    auto* vehicle = new (memory) PhysicsRaycastVehicle(chassis, raycaster);
    vehicle->SetCoordinateSystem(0, 1, 2);
    return vehicle;
}

void PhysicsWorld::DestroyRaycastVehicle(PhysicsRaycastVehicle* vehicle) {
    if (!vehicle) return;
    PhysicsWheelRaycaster* raycaster = vehicle->GetRaycaster();
    btRigidBody* chassis = vehicle->GetChassisBody();
    // A vehicle still in the world would leave it dangling action and
    // constraint entries; both removals are harmless when it is not there.
    if (m_world) {
        m_world->removeAction(vehicle);
        m_world->removeConstraint(vehicle);
    }
    vehicle->~PhysicsRaycastVehicle();
    PhysicsRaycastVehicle::operator delete(vehicle);
    if (raycaster) {
        raycaster->~PhysicsWheelRaycaster();
        btAlignedFree(raycaster);
    }
    DestroyBody(chassis);
}

} // namespace kyv
