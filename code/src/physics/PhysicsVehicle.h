#pragma once
// kyv::PhysicsVehicle: the physics side of a four-wheeled car. A chassis
// body (a compound of the collision model's non-wheel shapes plus a box over
// the wheels), the engine's raycast vehicle that owns the four wheels, and
// the steering and drivetrain state with one wheel record per wheel that the
// vehicle code reads. Also the construction record (PhysicsVehicleDesc) and
// the tabulated torque curve.
//
// Chassis space: x right, y up, z to the rear (the nose is at negative z).
// Wheel 0 front right (x > 0), 1 front left, 2 rear right, 3 rear left.
// Units: m/s, rad/s, radians; the engine integrates over the fixed sub-step
// of 1/64 s.
//
// Threads: created and deleted by kyv::PhysicsWorld (CreateVehicle,
// DeleteVehicle) on the main thread outside a step; the drivetrain and the
// torque copy run inside the step's hooks on the stepping thread. Only the
// five parameter setters test the thread guard (they do nothing off-thread
// while a step runs). Nothing is locked.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class PhysicsObject;
class PhysicsRaycastVehicle;

// A curve of `count` values lying evenly from min to max (scale = (count - 1)
// / (max - min) for the torque curve's layout).
struct PhysicsCurve {
    static constexpr int32_t kMaxValues = 20;
    int32_t m_count = 0;
    float m_values[kMaxValues] = {};
    float m_min = 0.0f;
    float m_max = 0.0f;
    float m_scale = 0.0f;
};

// Catmull-Rom lookup with x clamped to [min, max]; the end segments take
// mirrored neighbours.
float EvalCurve(const PhysicsCurve& curve, float x);

// One wheel as the vehicle code reads it. The drivetrain refreshes the
// contact, force and slip fields from the raycast vehicle at the start of
// every sub-step (so they describe the previous one); CopyWheelTorques copies
// the three torques after the step; the world's interpolation writes
// m_renderAngle. Only the vehicle code writes m_lockRequest.
struct PhysicsVehicleWheel {
    float m_radius = 1.0f;
    float m_unused = -1.0f; // not read or written here after construction
    Vec3 m_connectionPoint; // chassis space, from the centre of mass
    Vec3 m_axle{1.0f, 0.0f, 0.0f};
    Vec3 m_direction{0.0f, -1.0f, 0.0f};
    float m_travel = 0.0f;
    float m_renderAngle = 0.0f;
    float m_angle = 0.0f;
    float m_previousAngle = 0.0f; // continuous with m_angle (shifted by 2 pi)
    float m_spinRate = 0.0f;      // rad/s, positive rolling forward
    float m_suspensionExtension = 0.4f;
    PhysicsObject* m_groundObject = nullptr; // null while not in contact
    Vec3 m_contactPoint;
    Vec3 m_contactNormal;
    Vec3 m_contactVelocity;
    Vec3 m_forwardWorld;
    Vec3 m_axleWorld;
    uint8_t m_lockRequest = 0;
    uint8_t m_locked = 0;
    Vec3 m_hubVelocity;
    uint8_t m_groundOutOfReach = 0;
    float m_lateralForce = 0.0f;
    float m_longitudinalForce = 0.0f;
    float m_longitudinalSlip = 0.0f;
    float m_lateralSlip = 0.0f;
    float m_driveTorque = 0.0f;
    float m_appliedBrakeTorque = 0.0f;
    float m_reservedTorque = 0.0f;
    float m_maxSpringForce = 0.0f;
    float m_suspensionForce = 0.0f;
    float m_tyreLoad = 0.0f;
};

// One axle of the construction record: the values of its left wheel (x < 0)
// and the axle's settings.
struct PhysicsVehicleAxleDesc {
    float m_wheelRadius = 0.0f;
    float m_halfTrack = 0.0f; // |x| of the wheel
    float m_wheelHeight = 0.0f;
    float m_axleZ = 0.0f;
    float m_wheelMass = 0.0f;
    float m_wheelDrag = 0.0f;
    float m_wheelResistance = 0.0f;
    float m_suspTravel = 0.0f;
    float m_suspStiffness = 0.0f;
    float m_suspDamping = 0.0f;
};

// What a physics vehicle is built from (PhysicsShared_ValidateVehicleModel
// fills it from the collision model and the vehicle settings). Angles in
// radians, speeds in m/s, engine speeds in rad/s.
struct PhysicsVehicleDesc {
    float m_mass = 0.0f;
    Vec3 m_centerOfMassOffset;
    float m_damping = 0.0f;
    Vec3 m_angularDamping; // already negative
    float m_antiRoll = 0.0f;
    float m_longitudinal[2] = {};
    float m_lateral[2] = {};
    float m_wheelFriction = 0.0f;
    PhysicsVehicleAxleDesc m_frontAxle; // wheels with z < 0
    PhysicsVehicleAxleDesc m_rearAxle;  // wheels with z >= 0
    float m_steerLockLow = 0.0f;
    float m_steerLockHigh = 0.0f;
    float m_steerLockLowSpeed = 0.0f;
    float m_steerLockHighSpeed = 0.0f;
    float m_steerRotVelLow = 0.0f;
    float m_steerRotVelHigh = 0.0f;
    float m_steerRotVelBoost = 0.0f;
    float m_engineDrag = 0.0f;
    float m_engineInvInertia = 0.0f;
    float m_engineMaxSpeed = 0.0f;
    float m_torqueTable[20] = {};
    int32_t m_gearCount = 0;
    float m_gearRatios[5] = {};
    float m_reverseRatio = 0.0f;
    float m_gearUpSpeed = 0.0f;
    float m_gearDownSpeed = 0.0f;
    float m_clutchFriction = 0.0f;
    float m_maxBrake = 0.0f;
    float m_twSteerTorque = 0.0f;
};
static_assert(sizeof(PhysicsVehicleDesc) == 304, "PhysicsVehicleDesc: 76 words of 32 bits");

class PhysicsVehicle {
public:
    static constexpr int kWheelCount = 4;
    static constexpr int32_t kMaxGears = 5;

    // The values below; wheel records by their own defaults.
    PhysicsVehicle();
    // Destroys the raycast vehicle, when there is one, with
    // kyv::PhysicsWorld::DestroyRaycastVehicle (its raycaster and the chassis
    // body go with it).
    virtual ~PhysicsVehicle();
    PhysicsVehicle(const PhysicsVehicle&) = delete;
    PhysicsVehicle& operator=(const PhysicsVehicle&) = delete;

    // The record of index 0..3 (no range check), on every thread.
    PhysicsVehicleWheel* GetWheel(int index) { return &m_wheels[index]; }

    // Stored in the raycast vehicle; nothing off-thread during a step.
    void SetTyreParameters(float longitudinalA, float longitudinalB, float lateralA, float lateralB);
    void SetWheelFriction(float friction);
    // Stores (-x, -y, -z).
    void SetRotationalDamping(float x, float y, float z);
    // The handbrake's friction word, kept in m_handbrakeFriction for the
    // vehicle code that sets it each sub-step of a handbrake turn. The tyre
    // model does not read it: a pulled handbrake locks the rear wheels
    // (m_handbrake) whatever its value.
    void SetHandbrakeFriction(float friction);
    // The friction scale of the ground under wheel 0..3 (other indices do
    // nothing), multiplied into the tyre forces of that wheel.
    void SetWheelGrip(int index, float grip);
    // The radius of wheel 0..3 in its record and in the raycast wheel (a
    // wheel that comes off keeps a stub). Other indices, a radius that is
    // not finite or not positive, or a call off-thread during a step change
    // nothing.
    void SetWheelRadius(int index, float radius);
    // The rolling resistance of wheel 0..3 in the raycast wheel (the vehicle
    // writes it every frame; water raises it). Other indices, a value that is
    // not finite or a call off-thread during a step change nothing; the
    // getter answers 0 for other indices and without a raycast vehicle.
    void SetWheelRollingResistance(int index, float resistance);
    float GetWheelRollingResistance(int index) const;
    // Moves the centre of mass by d (chassis space) while the car's shape
    // stays where it is. No guard.
    void ShiftCentreOfMass(const Vec3& d);
    // The raycast wheels' drive, applied brake and third torques into the
    // records. No guard.
    void CopyWheelTorques();
    // Recomputes the chassis compound's extra box so it covers the four
    // wheels over their whole travel (CreateVehicle, ShiftCentreOfMass).
    void UpdateWheelBox();
    // Used by CreateVehicle only.
    void AddWheel(int index, float drag, float resistance, float radius, const Vec3& point, float mass,
                  float travel, float stiffness, float damping);

    // The drivetrain (PhysicsDrivetrain.cpp): once per sub-step before the
    // library step, after the vehicle code set m_hold and m_handbrake. Drive
    // axis a: forward positive; steering axis b; boost flag.
    void UpdateDrivetrain(float a, float b, uint8_t boost);
    void UpdateSteering(float s, uint8_t boost);
    // Wheels, gear and engine of a car rolling at `speed` m/s (negative: 0).
    void SetWheelSpeed(float speed);

    PhysicsObject* m_chassis = nullptr;
    float m_throttle = 0.0f;
    float m_brake = 0.0f;
    float m_steer = 0.0f;
    uint8_t m_handbrake = 0;
    uint8_t m_reverseRequest = 0;
    float m_steerLockHigh = 0.0f;
    float m_steerLockLow = 0.0f;
    float m_steerLockLowSpeed = 0.0f;
    float m_steerLockHighSpeed = 0.0f;
    float m_steerLock = 0.0f;
    float m_steerRotVelHigh = 0.0f;
    float m_steerRotVelLow = 0.0f;
    float m_steerRotVelBoost = 0.0f;
    float m_steerAngle = 0.0f;
    float m_wheelSteering[kWheelCount] = {};
    float m_engineThrottle = 0.0f;
    float m_reverseThrottle = 0.0f;
    float m_engineDrag = 0.0f;
    float m_engineInvInertia = 0.0f;
    PhysicsCurve m_torqueCurve;
    float m_engineSpeed = 0.0f;
    float m_engineMaxSpeed = 0.0f;
    float m_clutchFriction = 0.0f;
    float m_gearUpSpeed = 0.0f;
    float m_gearDownSpeed = 0.0f;
    int32_t m_gearCount = 1;
    float m_gearRatios[kMaxGears] = {};
    float m_reverseRatio = 0.0f;
    float m_maxBrake = 0.0f;
    float m_clutchTorque = 0.0f;
    float m_brakeTorque = 0.0f;
    int32_t m_gear = 0; // -1 reverse, 0 neutral, 1..m_gearCount
    int32_t m_drivenGear = 0;
    uint8_t m_wheelsLocked = 1;
    uint8_t m_hold = 0;
    float m_ratioScale = 1.0f;
    float m_twSteerTorque = 0.0f;
    PhysicsVehicleWheel m_wheels[kWheelCount];
    PhysicsRaycastVehicle* m_raycastVehicle = nullptr;
    uint8_t m_removed = 0;
    float m_handbrakeFriction = 0.0f; // SetHandbrakeFriction
};

} // namespace kyv
