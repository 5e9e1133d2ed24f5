#pragma once
// The engine's raycast vehicle: the running gear of a four-wheeled car over a
// Bullet chassis body. One suspension ray per wheel, spring, damper and
// anti-roll impulses, slip-driven tyre forces scaled by computed wheel loads,
// centre and axle differentials, wheel spin under drive, brake and drag
// torques, a limit on the chassis' roll and yaw rates with rotational
// damping, and solver rows that hold locked wheels on the ground.
//
// It is at once a Bullet action (its update runs first in every internal
// step of the engine's dynamics world) and a typed constraint (its rows join
// the sequential impulse solver later in the same step). Axes: right 0, up 1,
// forward 2 of the chassis frame, whose z points to the rear: a wheel rolling
// toward the nose spins at a negative rate, and a drive torque that pushes the
// car forward is negative. Wheel order: 0 front right, 1 front left, 2 rear
// right, 3 rear left.
//
// The update allocates nothing and reports nothing. Private to the physics
// library and its tests (includes Bullet). Threads: runs inside the step on
// the stepping thread; the owner (kyv::PhysicsVehicle) writes its inputs from
// the step's pre-step or from the main thread outside a step.
#include <btBulletDynamicsCommon.h>

#include <cstdint>

namespace kyv {

struct PhysicsRaycastWheel;

// What a wheel's ray found: filled only on a hit (the caller presets the
// fraction to -1).
struct PhysicsWheelRayResult {
    btVector3 m_hitPoint{0, 0, 0};
    btVector3 m_hitNormal{0, 0, 0};
    btScalar m_fraction = -1;
};

// Casts the wheel rays of a vehicle (PhysicsVehicleRaycaster is the world's).
class PhysicsWheelRaycaster {
public:
    virtual ~PhysicsWheelRaycaster() = default;
    // The body hit between from and to, or null (result untouched then).
    virtual const btRigidBody* CastRay(const btVector3& from, const btVector3& to, const PhysicsRaycastWheel& wheel,
                                       btIDebugDraw* drawer, PhysicsWheelRayResult& result) = 0;
};

// One wheel. Fields marked "per update" are written by every UpdateVehicle.
struct PhysicsRaycastWheel {
    PhysicsRaycastWheel() = default;

    // Per update: the ray's contact state.
    btVector3 m_contactNormal{0, 0, 0}; // -m_directionWorld without a hit
    btVector3 m_contactPoint{0, 0, 0};  // the point at full reach without a hit
    btScalar m_compression = 0;         // metres while in contact, else 0
    btVector3 m_hardPointWorld{0, 0, 0};
    btVector3 m_directionWorld{0, 0, 0};
    btVector3 m_chassisAxleWorld{0, 0, 0}; // not steered
    uint8_t m_inContact = 0;
    uint8_t m_groundOutOfReach = 0;
    const btRigidBody* m_groundBody = nullptr;
    btTransform m_worldTransform = btTransform::getIdentity(); // wheel centre and frame

    // Geometry and settings (kyv::PhysicsVehicle::AddWheel).
    btVector3 m_connectionPoint{0, 0, 0}; // chassis space, from the centre of mass
    btVector3 m_direction{0, -1, 0};      // chassis space
    btVector3 m_axle{1, 0, 0};            // chassis space
    btScalar m_radius = 0;
    btScalar m_steering = 0; // radians about the up direction
    btScalar m_travel = 0;
    btScalar m_stiffness = 0;
    btScalar m_damping = 0;
    btScalar m_invInertia = 0; // 1 / (0.5 mass radius^2); 0 for a massless wheel
    btScalar m_drag = 0;
    btScalar m_rollingResistance = 0;

    // Spin.
    btScalar m_angle = 0;    // (-pi, pi]
    btScalar m_spinRate = 0; // rad/s, negative when rolling forward
    btScalar m_netTorque = 0;
    btScalar m_brakeStiffness = 3000;
    uint8_t m_locked = 0;

    // Per update: tyre forces and slips.
    btScalar m_lateralForce = 0;
    btScalar m_longitudinalForce = 0;
    btScalar m_longitudinalSlip = 0;
    btScalar m_lateralSlip = 0;

    // Torques: drive (changed by the differentials), brake limit in / brake
    // applied out, and a third value cleared by every spin update.
    btScalar m_driveTorque = 0;
    btScalar m_brakeTorque = 0;
    btScalar m_reservedTorque = 0;

    btVector3 m_hubVelocity{0, 0, 0};
    btScalar m_maxSpringForce = 0;
    btScalar m_suspensionForce = 0;
    btScalar m_tyreLoad = 3000;
    btScalar m_grip = 1;
};

ATTRIBUTE_ALIGNED16(class) PhysicsRaycastVehicle : public btActionInterface, public btTypedConstraint {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    static constexpr int kWheelCount = 4;
    // The typed-constraint type: one the library never casts on when it
    // draws or serialises constraints (its contact-constraint type).
    static constexpr btTypedConstraintType kConstraintType = CONTACT_CONSTRAINT_TYPE;
    // Limit of the chassis' roll and yaw rates, rad/s (170 degrees/s).
    static constexpr btScalar kMaxTurnRate = btScalar(2.9670596);

    // Takes ownership of neither argument. Axes start as (0, 2, 1): the
    // creator sets (0, 1, 2).
    PhysicsRaycastVehicle(btRigidBody* chassis, PhysicsWheelRaycaster* raycaster);
    ~PhysicsRaycastVehicle() override = default;

    // btActionInterface
    void updateAction(btCollisionWorld* world, btScalar step) override;
    void debugDraw(btIDebugDraw* drawer) override;

    // The per-step update: rays, anti-roll, suspension, loads, wheel forces,
    // differentials, spin, rate limit and rotational damping.
    virtual void UpdateVehicle(btScalar step, btIDebugDraw* drawer);
    // Indices outside 0..2 are ignored (the axes stay as they were).
    virtual void SetCoordinateSystem(int right, int up, int forward);

    // btTypedConstraint: the locked-wheel rows.
    void buildJacobian() override {}
    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

    PhysicsRaycastWheel& GetWheel(int index) { return m_wheels[index]; }
    const PhysicsRaycastWheel& GetWheel(int index) const { return m_wheels[index]; }
    const btTransform& GetChassisTransform() const;
    btRigidBody* GetChassisBody() const { return m_chassisBody; }
    PhysicsWheelRaycaster* GetRaycaster() const { return m_raycaster; }

    // Steps of the update, public for the owner and the tests.
    void UpdateWheelFrame(int index);
    void UpdateWheelTransform(int index);
    void CastWheelRay(int index, btIDebugDraw* drawer);
    void ApplyAntiRoll(int a, int b, btScalar step, btIDebugDraw* drawer);
    void UpdateSuspension(int index, btScalar step, btIDebugDraw* drawer);
    // The four m_tyreLoad values from the stored accelerations (the lateral
    // one clamped to [-4, 4] and stored back).
    void UpdateLoads();
    void ComputeWheelForces(int index, btScalar step, btVector3& longitudinal, btVector3& lateral,
                            btVector3& suspension, btVector3& lever, btIDebugDraw* drawer);
    // Steps 8 to 11: centre and axle differentials, wheel spin, rate limit
    // and rotational damping.
    void UpdateDifferentials(btScalar step);
    void UpdateWheelSpin(btScalar step);
    void LimitChassisRates();

    // Per wheel, world space: rolling direction and steered axle on the
    // ground plane (kept while the wheel is off the ground).
    btVector3 m_groundForward[kWheelCount];
    btVector3 m_groundAxle[kWheelCount];
    PhysicsRaycastWheel m_wheels[kWheelCount];
    PhysicsWheelRaycaster* m_raycaster = nullptr;
    btRigidBody* m_chassisBody = nullptr;
    int32_t m_rightAxis = 0;
    int32_t m_upAxis = 2;
    int32_t m_forwardAxis = 1;
    btScalar m_longitudinal[2] = {0, 0}; // slip limit a (m/s), force factor b
    btScalar m_lateral[2] = {0, 0};
    btScalar m_wheelFriction = btScalar(0.7);
    int32_t m_lockedWheelRows = 1;
    btScalar m_longitudinalAcceleration = 0; // toward the nose, m/s^2
    btScalar m_lateralAcceleration = 0;      // along the right axis, m/s^2
    btScalar m_antiRoll = 0;
    btScalar m_rotationalDamping[3] = {0, 0, 0}; // right, up, forward; stored negative
    int32_t m_bothAxleDrive = 1;
};

} // namespace kyv
